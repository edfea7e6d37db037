/*
 * Makes a square depth texture with a comparison sampler, and one mapped storage buffer of
 * matrices for each frame index. For the texture, beginClear opens a depth-only pass that clears
 * it, and endClear closes the pass and moves the image to the layout that imageInfo reports. A
 * clear must therefore have been recorded before a shader samples the map through that descriptor.
 * For the matrices, create sizes the buffers, bufferInfo describes one for a descriptor set and
 * upload writes into one slot of it.
 */
#include "render/shadow_map.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace render {

void ShadowMap::create(vkcore::Context& ctx, uint32_t mapSize, VkImageUsageFlags extraUsage) {
    vkcore::ImageDesc d;
    d.width = mapSize;
    d.height = mapSize;
    d.format = VK_FORMAT_D32_SFLOAT;
    d.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | extraUsage;
    d.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    d.dedicated = true;
    image = ctx.createImage(d);
    size = mapSize;

    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // A lookup yields 1 where the reference depth is at most the stored one, so a map holding only
    // the clear value 1.0 passes for each reference up to 1.0.
    si.compareEnable = VK_TRUE;
    si.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    si.minLod = 0.0f;
    si.maxLod = 0.0f;
    si.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    if (vkCreateSampler(ctx.device, &si, nullptr, &sampler) != VK_SUCCESS) {
        // The handle stays null after a failure, so destroy skips the sampler and still releases
        // the image made above.
        sampler = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create shadow sampler");
    }
}

void ShadowMap::beginClear(VkCommandBuffer cmd) const {
    // Starting from UNDEFINED drops the old contents, which the clear replaces anyway. The source
    // stage makes the clear wait for earlier fragment shaders; they only read the map, so no
    // source access is needed.
    vkcore::imageBarrier(cmd, image.image, VK_IMAGE_LAYOUT_UNDEFINED,
                         VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_NONE,
                         VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
                             VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                         VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                         VK_IMAGE_ASPECT_DEPTH_BIT);
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = image.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {size, size}};
    ri.layerCount = 1;
    ri.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &ri);
    // Viewport and scissor cover the whole map, ready for draws recorded between beginClear and
    // endClear.
    VkViewport vp{0.0f, 0.0f, float(size), float(size), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    VkRect2D sc{{0, 0}, {size, size}};
    vkCmdSetScissor(cmd, 0, 1, &sc);
}

void ShadowMap::endClear(VkCommandBuffer cmd) const {
    vkCmdEndRendering(cmd);
    // Depth writes, the attachment store included, finish in the late fragment tests, so fragment
    // shader reads wait for that stage.
    vkcore::imageBarrier(cmd, image.image, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                         VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                         VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                         VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
}

// Records a pass without draws, which leaves each texel at 1.0. It must be recorded outside any
// other rendering pass, because they cannot nest.
void ShadowMap::clear(VkCommandBuffer cmd) const {
    beginClear(cmd);
    endClear(cmd);
}

VkDescriptorImageInfo ShadowMap::imageInfo() const {
    return {sampler, image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

void ShadowMap::destroy(vkcore::Context& ctx) {
    ctx.destroyImage(image);
    if (sampler)
        vkDestroySampler(ctx.device, sampler, nullptr);
    sampler = VK_NULL_HANDLE;
    size = 0;
}

// Frees earlier buffers first, so it can be called again for a new size once the GPU no longer
// uses the old ones. Each buffer holds all slots: 4 slots take 4 * 8192 = 32768 bytes.
void BoneBuffers::create(vkcore::Context& ctx, uint32_t slotCount, uint32_t frames) {
    destroy(ctx);
    slots = slotCount;
    // upload keeps using this pointer, so the context has to outlive these buffers and stay at the
    // same address.
    allocator = &ctx.allocator;
    buffers.resize(frames);
    for (Entry& e : buffers) {
        vkcore::AllocationInfo info;
        ctx.createBuffer(VkDeviceSize(slots) * kSlotBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                         vkcore::AllocMapped | vkcore::AllocHostSequentialWrite, e.buffer,
                         e.allocation, &info);
        e.mapped = info.mapped;
        // The buffer is already stored in its entry, so destroy can still free it after this
        // throw.
        if (!e.mapped)
            throw std::runtime_error("bone buffer: not mapped");
    }
}

void BoneBuffers::destroy(vkcore::Context& ctx) {
    for (Entry& e : buffers)
        if (e.buffer)
            ctx.destroyBuffer(e.buffer, e.allocation);
    buffers.clear();
    slots = 0;
}

VkDescriptorBufferInfo BoneBuffers::bufferInfo(uint32_t frame) const {
    // A frame past the end, or any frame after destroy, gives a null buffer with a zero range.
    if (frame >= buffers.size())
        return {VK_NULL_HANDLE, 0, 0};
    return {buffers[frame].buffer, 0, VkDeviceSize(slots) * kSlotBytes};
}

void BoneBuffers::upload(uint32_t frame, uint32_t slot, const glm::mat4* matrices, uint32_t count) {
    if (frame >= buffers.size() || slot >= slots || !matrices || !buffers[frame].mapped)
        return;
    const size_t n = std::min<uint32_t>(count, kMatricesPerSlot);
    // Slot 2 starts at byte 16384. With a count of 200 only 128 matrices are copied; with a
    // smaller count the rest of the slot keeps its old contents. Nothing here waits for the GPU,
    // so the caller must know that it has finished reading this frame's slot.
    std::memcpy(static_cast<char*>(buffers[frame].mapped) + slot * kSlotBytes, matrices, n * 64);
    if (allocator)
        allocator->flush(buffers[frame].allocation, slot * kSlotBytes, n * 64);
}

} // namespace render
