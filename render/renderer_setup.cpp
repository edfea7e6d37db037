/*
 * Brings up the renderer's GPU objects, rebuilds the ones tied to the window's size, and tears
 * everything down. init works in dependency order: device, swapchain, layouts, textures and
 * buffers, the descriptor sets that point at them, and pipelines last. During frames, stream
 * buffers grow through ensureStreamCapacity, which parks the old buffer in a retired list until no
 * frame in flight can read it, and shadingPipeline fills a cache of lit pipelines on demand.
 * recreateSwapchain and shutdown wait for the device to go idle before they destroy anything.
 */
#include "render/renderer.hpp"

#include "assets/font_atlas.hpp"
#include "platform/log.hpp"
#include "render/pipeline_layouts.hpp"
#include "render/vertex_layouts.hpp"
#include "window/window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace render {

namespace {

// Shared by the depth image and the pipelines, which must agree on it because dynamic rendering
// has no render pass to tie them together.
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

} // namespace

glm::vec2 Renderer::screenSize() const {
    return {float(swapchain.extent.width), float(swapchain.extent.height)};
}

// The memory is meant for front to back writing by the CPU; reading it back can be very slow. The
// caller owns the result and ends its life with retireBuffer or destroyBuffer.
HostBuffer Renderer::createHostBuffer(uint64_t size, VkBufferUsageFlags usage) {
    HostBuffer b;
    vkcore::AllocationInfo info;
    context.createBuffer(size, usage, vkcore::AllocMapped | vkcore::AllocHostSequentialWrite, b.buffer,
                         b.allocation, &info);
    b.mapped = info.mapped;
    b.size = size;
    // Callers write through the pointer without testing it, so a buffer that could not be mapped
    // is given back and reported as a failure here.
    if (!b.mapped) {
        context.destroyBuffer(b.buffer, b.allocation);
        throw std::runtime_error("failed to create buffer");
    }
    return b;
}

// Takes over the buffer: the caller must forget its own copy of the handles afterwards, or they
// would be destroyed twice. An empty buffer is ignored.
void Renderer::retireBuffer(const HostBuffer& buffer) {
    if (!buffer.buffer)
        return;
    retiredBuffers.push_back({buffer, frameCounter});
}

// Destroys what is old enough and slides the survivors to the front of the same vector, keeping
// their order. With force the age is ignored, which is only right when the device is idle.
void Renderer::collectRetiredBuffers(bool force) {
    auto keep = retiredBuffers.begin();
    for (auto it = retiredBuffers.begin(); it != retiredBuffers.end(); ++it) {
        // A buffer retired at count 10 survives 11 and 12 and goes at 13, when both frames in
        // flight have moved past the last one that could have used it.
        if (force || it->frame + 3 <= frameCounter)
            context.destroyBuffer(it->buffer.buffer, it->buffer.allocation);
        else
            *keep++ = *it;
    }
    retiredBuffers.erase(keep, retiredBuffers.end());
}

// Makes the slot hold at least that many bytes. Growing does not carry the old contents over, so
// call it before writing the frame's vertices and before recording a bind of the buffer.
void Renderer::ensureStreamCapacity(uint32_t frame, uint32_t slot, uint64_t bytes) {
    HostBuffer& b = streamBuffers[frame][slot];
    if (b.size >= bytes && b.buffer)
        return;
    retireBuffer(b);
    // Cleared before the new buffer is made: should that throw, the slot must not still hold
    // handles the retired list now owns.
    b = HostBuffer{};
    // Half as much again, so that a slowly growing stream does not reallocate every frame: 100000
    // bytes give 150000, while 40000 would give 60000 and is raised to the floor of 65536.
    const uint64_t grown = bytes * 3 / 2;
    b = createHostBuffer(grown < 65536 ? 65536 : grown, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
}

VkShaderModule Renderer::loadShader(const std::string& name) {
    return loadShaderFile(context, shaderDir, name);
}

// Follows the swapchain's current extent, so it must be made after the swapchain and made again
// whenever that is replaced.
vkcore::GpuImage Renderer::createDepthImage() {
    vkcore::ImageDesc d;
    d.width = swapchain.extent.width;
    d.height = swapchain.extent.height;
    d.format = kDepthFormat;
    d.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    d.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    d.dedicated = true;
    return context.createImage(d);
}

// Composes one RGBA image from three font bakes and a white strip, fills glyphTables with
// coordinates into it, and uploads it. One texture then serves text and plain shapes alike, so the
// whole 2D list can go out in a single draw.
void Renderer::bakeAtlas(const std::string& bodyFont, const std::string& displayFont) {
    std::vector<uint8_t> texels(size_t(kAtlasWidth) * kAtlasHeight * 4, 0);
    // Colour is white everywhere and only alpha carries the glyph shape, so linear filtering at a
    // glyph's edge cannot mix in a dark fringe.
    for (size_t i = 0; i < texels.size(); i += 4)
        texels[i] = texels[i + 1] = texels[i + 2] = 255;
    // The last four rows, below all the glyph boxes, are opaque; whiteTexel points into them.
    for (uint32_t y = 3072; y < kAtlasHeight; ++y)
        for (uint32_t x = 0; x < kAtlasWidth; ++x)
            texels[(size_t(y) * kAtlasWidth + x) * 4 + 3] = 255;

    struct Bake {
        const std::string* path;
        float px;
        uint32_t size, x, y;
        int table;
    };
    // The 96 px bake fills the top 2048 x 2048 texels; the two 1024 squares sit side by side below
    // it, ending at row 3072. Changing a size or corner means checking the others, kAtlasWidth and
    // kAtlasHeight.
    const Bake bakes[3] = {{&bodyFont, 40.0f, 1024, 0, 2048, 0},
                           {&bodyFont, 96.0f, 2048, 0, 0, 1},
                           {&displayFont, 64.0f, 1024, 1024, 2048, 2}};
    for (const Bake& b : bakes) {
        assets::FontAtlas atlas;
        std::string err;
        GlyphTable& table = glyphTables[b.table];
        // Emptied first, so a font that fails leaves an empty table and the loop goes on with the
        // next one.
        table = GlyphTable{};
        if (!assets::bakeFont(*b.path, b.px, b.size, atlas, &err, 32, 224)) {
            std::fprintf(stderr, "font %s: %s\n", platform::printable(*b.path).c_str(), platform::printable(err).c_str());
            continue;
        }
        // The bake holds one coverage byte per texel; it goes into the alpha byte of the same
        // texel, moved to this bake's corner.
        for (uint32_t k = 0; k < atlas.size; ++k)
            for (uint32_t l = 0; l < atlas.size; ++l)
                texels[(size_t(b.y + k) * kAtlasWidth + (b.x + l)) * 4 + 3] =
                    atlas.bitmap[size_t(k) * atlas.size + l];
        table.glyphs.resize(atlas.glyphs.size());
        for (size_t i = 0; i < atlas.glyphs.size(); ++i) {
            const assets::BakedGlyph& g = atlas.glyphs[i];
            Glyph& o = table.glyphs[i];
            // From texels in the bake's own square to 0..1 across the whole atlas: x0 = 10 in the
            // display font's square becomes (10 + 1024) / 2048, about 0.505. Width and height
            // below stay in texels.
            o.u0 = float(g.x0 + b.x) / kAtlasWidth;
            o.v0 = float(g.y0 + b.y) / kAtlasHeight;
            o.u1 = float(g.x1 + b.x) / kAtlasWidth;
            o.v1 = float(g.y1 + b.y) / kAtlasHeight;
            o.xoff = g.xoff;
            o.yoff = g.yoff;
            o.width = float(g.x1 - g.x0);
            o.height = float(g.y1 - g.y0);
            o.advance = g.advance;
        }
        table.pixelHeight = atlas.pixelHeight;
        table.ascent = atlas.ascent;
    }

    vkcore::ImageDesc d;
    d.width = kAtlasWidth;
    d.height = kAtlasHeight;
    d.format = VK_FORMAT_R8G8B8A8_SRGB;
    d.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    fontAtlas = context.createImage(d);
    context.uploadImage(fontAtlas, texels.data(), texels.size(), 4);
    // The corner shared by four texels in the middle of the four-row strip: linear filtering there
    // reads rows 3073 and 3074, both opaque white, and no glyph.
    whiteTexel = {2.0f / kAtlasWidth, 3074.0f / kAtlasHeight};
}

namespace {

// The lit shaders loop over the frame's light count rounded up to one of
// these, so a handful of pipelines covers every count.
constexpr int kSlotCounts[Renderer::kSlotSteps] = {0, 1, 2, 4, 8};
constexpr size_t kMaxLights = 8; // light slots of each kind in the uniform block

// An exponent the shaders can take as products (a whole number below 256),
// or 0 to have them use pow.
int wholePower(float e) {
    // The range tests run first, so the cast to int cannot overflow, and NaN fails them and gives
    // 0. An exponent of 32 stays 32, while 32.5 gives 0.
    return e >= 1.0f && e < 256.0f && e == float(int(e)) ? int(e) : 0;
}

// Gives an index into kSlotCounts, not a count: the first step with room for the lights. Three
// lights pass 0, 1 and 2 and stop at index 3, which is 4 slots; more than 8 end at the last index.
int slotStep(size_t lights) {
    int i = 0;
    while (i + 1 < Renderer::kSlotSteps && size_t(kSlotCounts[i]) < lights)
        ++i;
    return i;
}

} // namespace

// Builds one lit pipeline from the shadingDesc template, with the slot counts and exponents fixed
// as specialization constants. createPipelines must have filled the template and loaded the shader
// modules first.
VkPipeline Renderer::createShadingPipeline(int lit, int pointSlots, int spotSlots) {
    vkcore::PipelineDesc v = shadingDesc;
    if (lit != kLitSolid) { // left out of the depth pass
        v.depthWrite = true;
        v.depthCompare = VK_COMPARE_OP_LESS;
    }
    v.vertexShader = meshShader;
    v.fragmentShader = litShaders[lit == kLitSea ? 1 : 0];
    // The state is expanded here instead of through createGraphicsPipeline, because the constants
    // have to be hung on the fragment stage before the pipeline is made.
    vkcore::PipelineState st;
    vkcore::fillPipelineState(v, st);
    const int32_t constants[4] = {pointSlots, spotSlots, wholePower(8.0f * kShininess), wholePower(kSeaGloss)};
    // Constant ids 0 to 3, each a 4-byte integer at the matching offset in the array above. Order
    // and ids have to match the fragment shaders' declarations.
    const VkSpecializationMapEntry entries[4] = {{0, 0, 4}, {1, 4, 4}, {2, 8, 4}, {3, 12, 4}};
    const VkSpecializationInfo spec{4, entries, sizeof constants, constants};
    for (VkPipelineShaderStageCreateInfo& stage : st.stages)
        if (stage.stage == VK_SHADER_STAGE_FRAGMENT_BIT)
            stage.pSpecializationInfo = &spec;
    VkPipeline p = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(context.device, VK_NULL_HANDLE, 1, &st.pipeline, nullptr, &p) !=
        VK_SUCCESS)
        throw std::runtime_error("failed to create graphics pipeline");
    return p;
}

// Unlit streams have one fixed pipeline, whatever the lights. For the lit ones the light counts
// pick a cache entry: 3 point lights and 1 spot light give the pipeline with 4 and 1 slots. The
// details flag means nothing for the sea.
VkPipeline Renderer::shadingPipeline(int stream, size_t pointLights, size_t spotLights, bool details) {
    if (stream != StreamSolid && stream != StreamSea)
        return streamPipelines[stream];
    const int lit = stream == StreamSea ? kLitSea : details ? kLitDetails : kLitSolid;
    const int ps = slotStep(std::min<size_t>(pointLights, kMaxLights));
    const int ss = slotStep(std::min<size_t>(spotLights, kMaxLights));
    // A reference, so the new pipeline lands in the cache, where shutdown finds it. If creation
    // throws, the entry stays null and a later call tries again.
    VkPipeline& p = litPipelines[lit][ps][ss];
    if (!p) // made on first use: most counts never come up
        p = createShadingPipeline(lit, kSlotCounts[ps], kSlotCounts[ss]);
    return p;
}

// Loads the shaders and builds the pipelines a frame needs from the start, each description a
// changed copy of an earlier one. It needs pipelineLayout and the swapchain's format.
void Renderer::createPipelines() {
    VkShaderModule world = VK_NULL_HANDLE, ui = VK_NULL_HANDLE, variant = VK_NULL_HANDLE, depthOnly = VK_NULL_HANDLE;
    // Frees the modules needed only during this function, on success and on failure alike.
    // meshShader and litShaders are not among them: shadingPipeline still builds from them during
    // later frames.
    auto release = [&] {
        for (VkShaderModule m : {world, ui, variant, depthOnly})
            if (m)
                vkDestroyShaderModule(context.device, m, nullptr);
    };
    try {
        meshShader = loadShader("mesh.vert.spv");
        world = loadShader("world.frag.spv");
        ui = loadShader("ui.frag.spv");

        const VertexLayout layout = staticVertexLayout();
        vkcore::PipelineDesc base;
        base.vertexBindings = layout.bindings;
        base.vertexAttributes = layout.attributes;
        base.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        base.polygonMode = VK_POLYGON_MODE_FILL;
        base.cullMode = VK_CULL_MODE_NONE;
        base.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        base.depthTest = true;
        base.depthWrite = true;
        base.depthCompare = VK_COMPARE_OP_LESS;
        base.blend = false;
        base.layout = pipelineLayout;
        base.colorFormat = swapchain.format;
        base.depthFormat = kDepthFormat;
        base.samples = VK_SAMPLE_COUNT_1_BIT;

        vkcore::PipelineDesc w = base;
        w.vertexShader = meshShader;
        w.fragmentShader = world;
        worldPipeline = context.createGraphicsPipeline(w);

        // What a frame draws with: a depth pass over every stream, then each
        // pixel shaded once, by the shader built for its stream alone. The
        // depth pass reads positions only and hands nothing on.
        depthOnly = loadShader("mesh_depth.vert.spv");
        vkcore::PipelineDesc d = w;
        d.vertexShader = depthOnly;
        // Keeps the first attribute, the position. The vertex binding stays as it was, so the same
        // buffers are read with the same stride.
        d.vertexAttributes.resize(1);
        d.fragmentShader = VK_NULL_HANDLE;
        // All zero means an empty colour write mask: the depth pass runs with the colour
        // attachment bound but leaves it untouched.
        VkPipelineColorBlendAttachmentState noColour{};
        d.blendOverride = &noColour;
        depthPipeline = context.createGraphicsPipeline(d);
        shadingDesc = w;
        // Only a fragment whose depth equals the stored one is shaded. That needs mesh.vert and
        // mesh_depth.vert to compute exactly the same position; the slightest difference would
        // drop pixels.
        shadingDesc.depthWrite = false;
        shadingDesc.depthCompare = VK_COMPARE_OP_EQUAL;
        shadingDesc.vertexShader = shadingDesc.fragmentShader = VK_NULL_HANDLE;
        litShaders[0] = loadShader("world_solid.frag.spv");
        litShaders[1] = loadShader("world_sea.frag.spv");
        // Indexed by stream. The null entries are the lit streams, which get their pipelines from
        // shadingPipeline.
        static const char* const kUnlit[StreamCount] = {nullptr, "world_glow.frag.spv", nullptr,
                                                        "world_ghost.frag.spv", "world_column.frag.spv"};
        vkcore::PipelineDesc v = shadingDesc;
        v.vertexShader = meshShader;
        for (int s = 0; s < StreamCount; ++s) {
            if (!kUnlit[s])
                continue;
            variant = loadShader(kUnlit[s]);
            v.fragmentShader = variant;
            streamPipelines[s] = context.createGraphicsPipeline(v);
            vkDestroyShaderModule(context.device, variant, nullptr);
            // Nulled because release would otherwise destroy the module a second time.
            variant = VK_NULL_HANDLE;
        }
        // Without lights, as the title and the deck by day draw.
        shadingPipeline(StreamSolid, 0, 0);
        shadingPipeline(StreamSolid, 0, 0, true);
        shadingPipeline(StreamSea, 0, 0);

        vkcore::PipelineDesc u = w;
        u.fragmentShader = ui;
        // Without depth the 2D list is layered purely by its order: later triangles blend over
        // earlier ones.
        u.depthTest = false;
        u.depthWrite = false;
        u.blend = true;
        uiPipeline = context.createGraphicsPipeline(u);

        sky.create(context, base, shaderDir, StarField{}, nullptr, 0);
    } catch (...) {
        // Pipelines already stored in members are left for shutdown to destroy.
        release();
        throw;
    }
    release();
}

// The order of the steps matters, since each uses what came before. A throw leaves the renderer
// partly built, with the finished objects in its members.
void Renderer::init(window::Window& window, const std::string& shaders, const std::string& bodyFont,
                    const std::string& displayFont, bool validation) {
    shaderDir = shaders;
    vkcore::ContextConfig cfg;
    cfg.applicationName = "Varnolet";
    cfg.validation = validation;
    cfg.deviceExtensions = {"VK_KHR_swapchain"};
    cfg.fillModeNonSolid = false;
    context.init(window.handle(), cfg);

    swapchain.create(context, window.handle(), true, true);
    frames.create(context, swapchain, kFramesInFlight);
    depthImage = createDepthImage();

    setLayout = createSetLayout(context.device);
    pipelineLayout = createPipelineLayout(context.device, setLayout);
    sampler = createLinearSampler(context.device);

    vkcore::ImageDesc wd;
    wd.format = VK_FORMAT_R8G8B8A8_UNORM;
    wd.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    whiteTexture = context.createImage(wd);
    // Four bytes, a single white texel; it fills the texture slots that have no image of their
    // own.
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    context.uploadImage(whiteTexture, white, 4, 4);

    bakeAtlas(bodyFont, displayFont);

    shadowMap.create(context, 16);
    // Clears the shadow map once, on a one-shot command buffer, before any frame can sample it.
    VkCommandBuffer cmd = context.beginOneShot();
    shadowMap.beginClear(cmd);
    shadowMap.endClear(cmd);
    context.endOneShot(cmd);

    boneBuffers.create(context, 1, kFramesInFlight);

    // Enough for one set per frame in flight. A set takes one uniform buffer, one storage buffer
    // and eight samplers (bindings 1 and 3 to 9), so two sets use 16 of the 18. A new binding or
    // another frame in flight must be counted here too.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2},
                                     {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 18}};
    VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pci.maxSets = 2;
    pci.poolSizeCount = 3;
    pci.pPoolSizes = sizes;
    if (vkCreateDescriptorPool(context.device, &pci, nullptr, &descriptorPool) != VK_SUCCESS) {
        descriptorPool = VK_NULL_HANDLE;
        throw std::runtime_error("pool");
    }
    for (uint32_t f = 0; f < kFramesInFlight; ++f) {
        // One buffer and one set per frame in flight, so the CPU can write the next frame's
        // uniforms while the GPU still reads the previous ones.
        uniformBuffers[f] = createHostBuffer(kUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        std::memset(uniformBuffers[f].mapped, 0, kUniformBytes);
        VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ai.descriptorPool = descriptorPool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &setLayout;
        if (vkAllocateDescriptorSets(context.device, &ai, &descriptorSets[f]) != VK_SUCCESS) {
            descriptorSets[f] = VK_NULL_HANDLE;
            throw std::runtime_error("set 0");
        }
        VkDescriptorBufferInfo ub{uniformBuffers[f].buffer, 0, kUniformBytes};
        VkDescriptorBufferInfo bones = boneBuffers.bufferInfo(f);
        VkDescriptorImageInfo shadow = shadowMap.imageInfo();
        VkDescriptorImageInfo white{sampler, whiteTexture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkDescriptorImageInfo atlas{sampler, fontAtlas.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // The loop treats all ten bindings as images, and the two buffer bindings are corrected
        // after it. The writes only point at the info structs above, which must live until
        // vkUpdateDescriptorSets returns.
        VkWriteDescriptorSet w[10]{};
        for (uint32_t i = 0; i < 10; ++i) {
            w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            w[i].dstSet = descriptorSets[f];
            w[i].dstBinding = i;
            w[i].descriptorCount = 1;
            w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            w[i].pImageInfo = i == 1 ? &shadow : i == 9 ? &atlas : &white;
        }
        w[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w[0].pImageInfo = nullptr;
        w[0].pBufferInfo = &ub;
        w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w[2].pImageInfo = nullptr;
        w[2].pBufferInfo = &bones;
        vkUpdateDescriptorSets(context.device, 10, w, 0, nullptr);
    }

    createPipelines();
}

// Replaces the swapchain and the depth image that shares its size. Pipelines and descriptor sets
// stay, as viewport and scissor are set anew in each frame.
void Renderer::recreateSwapchain(window::Window& window) {
    int w = 0, h = 0;
    window.framebufferSize(w, h);
    if (w == 0 || h == 0) {
        resizePending = true; // try again once the window has a size
        return;
    }
    // Frames in flight may still use the old images, so nothing may be destroyed before this
    // returns.
    vkDeviceWaitIdle(context.device);
    frames.dropPending(); // its image goes with the old swapchain
    context.destroyImage(depthImage);
    swapchain.destroy(context);
    swapchain.create(context, window.handle(), true, true);
    frames.recreateRenderFinished(context, swapchain);
    depthImage = createDepthImage();
    // The swapchain just made already has the new size; a flag left standing would make the next
    // drawFrame rebuild it again.
    window.takeResized();
    resizePending = false;
}

// Also copes with an init that stopped halfway, since raw handles are tested before they are
// destroyed. The device goes last, as everything else is released through it.
void Renderer::shutdown() {
    if (!context.device)
        return;
    vkDeviceWaitIdle(context.device);
    // Forcing is right here because the device is idle.
    collectRetiredBuffers(true);
    if (keptBuffer.buffer)
        context.destroyBuffer(keptBuffer.buffer, keptBuffer.allocation);
    // Handles, generation and vertex count are reset together, so none of them describes a buffer
    // that is gone.
    keptBuffer = HostBuffer{};
    keptGeneration = 0;
    keptVertices = 0;
    for (uint32_t f = 0; f < kFramesInFlight; ++f) {
        if (uniformBuffers[f].buffer)
            context.destroyBuffer(uniformBuffers[f].buffer, uniformBuffers[f].allocation);
        uniformBuffers[f] = HostBuffer{};
        for (HostBuffer& b : streamBuffers[f]) {
            if (b.buffer)
                context.destroyBuffer(b.buffer, b.allocation);
            b = HostBuffer{};
        }
    }
    sky.destroy(context);
    boneBuffers.destroy(context);
    shadowMap.destroy(context);
    context.destroyImage(whiteTexture);
    context.destroyImage(fontAtlas);
    if (sampler)
        vkDestroySampler(context.device, sampler, nullptr);
    sampler = VK_NULL_HANDLE;
    if (worldPipeline)
        vkDestroyPipeline(context.device, worldPipeline, nullptr);
    if (depthPipeline)
        vkDestroyPipeline(context.device, depthPipeline, nullptr);
    depthPipeline = VK_NULL_HANDLE;
    for (VkPipeline& p : streamPipelines) {
        if (p)
            vkDestroyPipeline(context.device, p, nullptr);
        p = VK_NULL_HANDLE;
    }
    for (auto& byPoints : litPipelines)
        for (auto& bySpots : byPoints)
            for (VkPipeline& p : bySpots) {
                if (p)
                    vkDestroyPipeline(context.device, p, nullptr);
                p = VK_NULL_HANDLE;
            }
    // The modules live this long because a new light count could ask for another pipeline in any
    // frame.
    for (VkShaderModule& m : litShaders) {
        if (m)
            vkDestroyShaderModule(context.device, m, nullptr);
        m = VK_NULL_HANDLE;
    }
    if (meshShader)
        vkDestroyShaderModule(context.device, meshShader, nullptr);
    meshShader = VK_NULL_HANDLE;
    if (uiPipeline)
        vkDestroyPipeline(context.device, uiPipeline, nullptr);
    // Destroying the pool frees its descriptor sets with it, so those are only set to null below.
    if (descriptorPool)
        vkDestroyDescriptorPool(context.device, descriptorPool, nullptr);
    if (pipelineLayout)
        vkDestroyPipelineLayout(context.device, pipelineLayout, nullptr);
    if (setLayout)
        vkDestroyDescriptorSetLayout(context.device, setLayout, nullptr);
    worldPipeline = uiPipeline = VK_NULL_HANDLE;
    descriptorPool = VK_NULL_HANDLE;
    descriptorSets[0] = descriptorSets[1] = VK_NULL_HANDLE;
    pipelineLayout = VK_NULL_HANDLE;
    setLayout = VK_NULL_HANDLE;
    context.destroyImage(depthImage);
    frames.destroy(context);
    swapchain.destroy(context);
    context.destroy();
}

} // namespace render
