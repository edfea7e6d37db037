/*
 * Turns a PipelineDesc into the linked Vulkan create-info structs that one graphics pipeline
 * needs, then creates the pipeline from them. The filling step makes no Vulkan call, so its result
 * can be examined without a device. The filled state points into itself and into the vectors of
 * the description, so both must stay in place and unchanged until vkCreateGraphicsPipelines has
 * returned. Attachment formats are given through dynamic rendering, with no render pass object.
 */
#include "vkcore/resources.hpp"

#include <stdexcept>

namespace vkcore {

void fillPipelineState(const PipelineDesc& d, PipelineState& s) {
    s.stages.clear();
    // Called only for non-null modules, so a depth-only pipeline can go without a fragment shader.
    auto stage = [&](VkShaderStageFlagBits bit, VkShaderModule module) {
        VkPipelineShaderStageCreateInfo st{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        st.stage = bit;
        st.module = module;
        st.pName = "main";
        s.stages.push_back(st);
    };
    if (d.vertexShader)
        stage(VK_SHADER_STAGE_VERTEX_BIT, d.vertexShader);
    if (d.fragmentShader)
        stage(VK_SHADER_STAGE_FRAGMENT_BIT, d.fragmentShader);

    s.vertexInput = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    s.vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(d.vertexBindings.size());
    s.vertexInput.pVertexBindingDescriptions = d.vertexBindings.data();
    s.vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(d.vertexAttributes.size());
    s.vertexInput.pVertexAttributeDescriptions = d.vertexAttributes.data();

    s.inputAssembly = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    s.inputAssembly.topology = d.topology;
    s.inputAssembly.primitiveRestartEnable = VK_FALSE;

    // Only counts are given: Vulkan accepts null viewport and scissor pointers only when both are
    // dynamic states, which are then set while recording commands.
    s.viewport = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    s.viewport.viewportCount = 1;
    s.viewport.scissorCount = 1;
    s.dynamic = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    s.dynamic.dynamicStateCount = 2;
    s.dynamic.pDynamicStates = s.dynamicStates;

    s.raster = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    s.raster.polygonMode = d.polygonMode;
    s.raster.cullMode = d.cullMode;
    s.raster.frontFace = d.frontFace;
    s.raster.lineWidth = 1.0f;
    // Either factor alone turns the bias on: constant 0 with slope 1.5 enables it, both 0 leave it
    // off.
    s.raster.depthBiasEnable = (d.depthBiasConstant != 0.0f || d.depthBiasSlope != 0.0f);
    s.raster.depthBiasConstantFactor = d.depthBiasConstant;
    s.raster.depthBiasSlopeFactor = d.depthBiasSlope;
    s.raster.depthBiasClamp = 0.0f;

    s.multisample = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    s.multisample.rasterizationSamples = d.samples;

    s.depthStencil = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    s.depthStencil.depthTestEnable = d.depthTest;
    s.depthStencil.depthWriteEnable = d.depthWrite;
    s.depthStencil.depthCompareOp = d.depthCompare;
    s.depthStencil.stencilTestEnable = d.stencilTest;
    // Relies on the stencil being cleared to 0 beforehand. The first fragment to pass at a pixel
    // raises it to 1; the next compares 0 with 1, fails and keeps it. A fragment that fails only
    // the depth test leaves 0, so a later one can still draw.
    if (d.stencilTest) {
        // A pixel is drawn only while its stencil is 0, and each draw raises it.
        VkStencilOpState op{};
        op.failOp = VK_STENCIL_OP_KEEP;
        op.passOp = VK_STENCIL_OP_INCREMENT_AND_CLAMP;
        op.depthFailOp = VK_STENCIL_OP_KEEP;
        op.compareOp = VK_COMPARE_OP_EQUAL;
        op.compareMask = 0xFF;
        op.writeMask = 0xFF;
        op.reference = 0;
        s.depthStencil.front = op;
        s.depthStencil.back = op;
    }

    s.blendAttachment = {};
    // Needed even with blending off, as a zero mask would write no channel.
    s.blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                       VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (d.blend) {
        s.blendAttachment.blendEnable = VK_TRUE;
        s.blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        s.blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        s.blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
        // Factor ONE lets alpha accumulate: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where
        // SRC_ALPHA would give 0.5.
        s.blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        s.blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        s.blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    // Replaces the whole attachment state, write mask included, so d.blend no longer matters.
    if (d.blendOverride)
        s.blendAttachment = *d.blendOverride;

    // An undefined format means no colour attachment. The blend state and the rendering info both
    // take their count from this flag, because the two must agree.
    const bool hasColor = d.colorFormat != VK_FORMAT_UNDEFINED;
    s.colorBlend = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    s.colorBlend.logicOpEnable = VK_FALSE;
    s.colorBlend.attachmentCount = hasColor ? 1 : 0;
    s.colorBlend.pAttachments = hasColor ? &s.blendAttachment : nullptr;
    for (int i = 0; i < 4; ++i)
        s.colorBlend.blendConstants[i] = d.blendConstants[i];

    s.colorFormat = d.colorFormat;
    s.rendering = {VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    s.rendering.viewMask = 0;
    s.rendering.colorAttachmentCount = hasColor ? 1 : 0;
    s.rendering.pColorAttachmentFormats = hasColor ? &s.colorFormat : nullptr;
    s.rendering.depthAttachmentFormat = d.depthFormat;
    s.rendering.stencilAttachmentFormat = d.stencilFormat;

    s.pipeline = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    s.pipeline.pNext = &s.rendering;
    s.pipeline.stageCount = static_cast<uint32_t>(s.stages.size());
    // Taken after the last push_back, which could have moved the array.
    s.pipeline.pStages = s.stages.data();
    s.pipeline.pVertexInputState = &s.vertexInput;
    s.pipeline.pInputAssemblyState = &s.inputAssembly;
    s.pipeline.pViewportState = &s.viewport;
    s.pipeline.pRasterizationState = &s.raster;
    s.pipeline.pMultisampleState = &s.multisample;
    s.pipeline.pDepthStencilState = &s.depthStencil;
    s.pipeline.pColorBlendState = &s.colorBlend;
    s.pipeline.pDynamicState = &s.dynamic;
    s.pipeline.layout = d.layout;
    // With a null render pass, the chained rendering info supplies the formats, and these must
    // match the attachments in use when drawing.
    s.pipeline.renderPass = VK_NULL_HANDLE;
    s.pipeline.subpass = 0;
    s.pipeline.basePipelineHandle = VK_NULL_HANDLE;
    s.pipeline.basePipelineIndex = -1;
}

// The state can live on the stack because Vulkan keeps no pointer to it after the call. The caller
// owns the returned pipeline.
VkPipeline Context::createGraphicsPipeline(const PipelineDesc& desc) {
    PipelineState s;
    fillPipelineState(desc, s);
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &s.pipeline, nullptr, &pipeline) !=
        VK_SUCCESS)
        throw std::runtime_error("failed to create graphics pipeline");
    return pipeline;
}

} // namespace vkcore
