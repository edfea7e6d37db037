/*
 * Makes the Vulkan objects that fix how shaders reach their data: the set layout goes into the
 * pipeline layout, and pipelines are then built against that. The creators hand back a raw handle
 * that the caller owns and must destroy before the device, and throw std::runtime_error when
 * Vulkan refuses. No state is kept between calls.
 */
#include "render/pipeline_layouts.hpp"

#include "vkcore/resources.hpp"

#include <stdexcept>

namespace render {

VkDescriptorSetLayout createSetLayout(VkDevice device) {
    VkDescriptorSetLayoutBinding b[10]{};
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // An entry reads binding, type, count, stages, immutable samplers. Numbers and types must
    // agree with the shaders and with the descriptor writes in Renderer::init.
    b[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, vf, nullptr};
    b[1] = {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    b[2] = {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
    for (uint32_t i = 3; i <= 9; ++i)
        b[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.bindingCount = 10;
    ci.pBindings = b;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(device, &ci, nullptr, &layout) != VK_SUCCESS)
        throw std::runtime_error("failed to create descriptor set layout");
    return layout;
}

VkPipelineLayout createPipelineLayout(VkDevice device, VkDescriptorSetLayout setLayout) {
    // One range serves both stages, so a vkCmdPushConstants call with this layout must name vertex
    // and fragment together, as drawFrame does.
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, kPushBytes};
    VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    ci.setLayoutCount = 1;
    ci.pSetLayouts = &setLayout;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vkCreatePipelineLayout(device, &ci, nullptr, &layout) != VK_SUCCESS)
        throw std::runtime_error("failed to create pipeline layout");
    return layout;
}

VkSampler createLinearSampler(VkDevice device) {
    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    si.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Far above any real mip chain, so the smaller levels are never cut off; a limit of 0 would
    // pin sampling to the base level.
    si.maxLod = 1000.0f;
    VkSampler s = VK_NULL_HANDLE;
    if (vkCreateSampler(device, &si, nullptr, &s) != VK_SUCCESS)
        throw std::runtime_error("sampler");
    return s;
}

VkShaderModule loadShaderFile(vkcore::Context& ctx, const std::string& folder, const std::string& name) {
    return ctx.createShaderModule(vkcore::readFile(folder + "/" + name));
}

} // namespace render
