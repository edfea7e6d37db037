/*
 * Copies buffer contents and mipmapped image pixels into GPU resources through a temporary staging
 * buffer. An upload fills the staging memory, records its copies into a command buffer from
 * beginOneShot and passes that to endOneShot, which submits it and blocks until the graphics queue
 * is idle. That wait is what allows the staging buffer to be released when the upload leaves its
 * scope.
 */
#include "vkcore/resources.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vkcore {

VkCommandBuffer Context::beginOneShot() {
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = commandPool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device, &ai, &cmd) != VK_SUCCESS)
        throw std::runtime_error("failed to allocate a one-shot command buffer");
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(cmd, &bi) != VK_SUCCESS) {
        vkFreeCommandBuffers(device, commandPool, 1, &cmd);
        throw std::runtime_error("failed to begin a one-shot command buffer");
    }
    return cmd;
}

// Frees cmd on success and failure alike, so the caller must not use it afterwards. An error is
// kept as text until the buffer is freed, and thrown last.
void Context::endOneShot(VkCommandBuffer cmd) {
    const char* failure = nullptr;
    if (vkEndCommandBuffer(cmd) != VK_SUCCESS) {
        failure = "failed to record one-shot commands";
    } else {
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cmd;
        if (vkQueueSubmit(graphicsQueue, 1, &si, VK_NULL_HANDLE) != VK_SUCCESS)
            failure = "failed to submit one-shot commands";
        else if (vkQueueWaitIdle(graphicsQueue) != VK_SUCCESS)
            failure = "one-shot commands did not finish";
    }
    vkFreeCommandBuffers(device, commandPool, 1, &cmd);
    if (failure)
        throw std::runtime_error(failure);
}

namespace {

// A host-visible staging buffer that frees itself.
struct Staging {
    Context& ctx;
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation allocation = nullptr;
    Staging(Context& c, const void* data, VkDeviceSize size) : ctx(c) {
        AllocationInfo info;
        ctx.createBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         AllocMapped | AllocHostSequentialWrite, buffer, allocation, &info);
        // The destructor does not run when the constructor throws, so the buffer has to be
        // released by hand here.
        if (!info.mapped) {
            ctx.destroyBuffer(buffer, allocation);
            throw std::runtime_error("staging buffer is not mapped");
        }
        std::memcpy(info.mapped, data, static_cast<size_t>(size));
        // Without the flush, writes to memory that is not host-coherent may stay invisible to the
        // GPU.
        ctx.allocator.flush(allocation, 0, VK_WHOLE_SIZE);
    }
    ~Staging() { ctx.destroyBuffer(buffer, allocation); }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
};

} // namespace

void Context::uploadBuffer(const void* data, VkDeviceSize size, VkBufferUsageFlags usage,
                           VkBuffer& buffer, Allocation& allocation) {
    // Clearing the outputs first keeps the catch block from destroying a buffer the caller passed
    // in; such a buffer is not released here either.
    buffer = VK_NULL_HANDLE;
    allocation = nullptr;
    if (!data || size == 0)
        throw std::runtime_error("failed to upload buffer: no data");
    try {
        // Declared inside the try block so that it outlives endOneShot, which waits for the copy,
        // and is also destroyed when a later step throws.
        Staging staging(*this, data, size);
        createBuffer(size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT, 0, buffer, allocation);
        VkCommandBuffer cmd = beginOneShot();
        VkBufferCopy copy{0, 0, size};
        vkCmdCopyBuffer(cmd, staging.buffer, buffer, 1, &copy);
        endOneShot(cmd);
    } catch (const std::exception& e) {
        destroyBuffer(buffer, allocation);
        throw std::runtime_error(std::string("failed to upload buffer: ") + e.what());
    }
}

// Levels follow each other without padding, and both sides halve each time, rounding down but not
// below 1. For 4 by 2 pixels, 3 levels and 4 bytes per pixel, the offsets are 0, 32 and 40 and the
// sizes 32, 8 and 4, 44 bytes in total. Zero levels give an empty list.
std::vector<MipCopy> mipChainCopies(uint32_t width, uint32_t height, uint32_t levels,
                                    uint32_t bytesPerPixel) {
    std::vector<MipCopy> out;
    VkDeviceSize offset = 0;
    uint32_t w = std::max(1u, width), h = std::max(1u, height);
    for (uint32_t i = 0; i < levels; ++i) {
        MipCopy c;
        c.level = i;
        c.offset = offset;
        c.width = w;
        c.height = h;
        // Widening first keeps the product from overflowing 32 bits on large images.
        c.bytes = VkDeviceSize(w) * h * bytesPerPixel;
        out.push_back(c);
        offset += c.bytes;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return out;
}

void Context::uploadImage(const GpuImage& image, const void* data, VkDeviceSize size,
                          uint32_t bytesPerPixel) {
    const auto copies = mipChainCopies(image.width, image.height, image.mipLevels, bytesPerPixel);
    const VkDeviceSize needed = copies.empty() ? 0 : copies.back().offset + copies.back().bytes;
    // Surplus data is accepted, but too little would make the copies read past the staging buffer.
    // Zero mip levels or zero bytes per pixel leave needed at 0 and are rejected.
    if (!data || !image.image || size < needed || needed == 0)
        throw std::runtime_error("failed to upload image: " + std::to_string(size) +
                                 " bytes given for " + std::to_string(needed));
    try {
        Staging staging(*this, data, size);
        VkCommandBuffer cmd = beginOneShot();
        imageBarrier(cmd, image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_IMAGE_ASPECT_COLOR_BIT, image.mipLevels);
        for (const MipCopy& c : copies) {
            VkBufferImageCopy region{};
            region.bufferOffset = c.offset;
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, c.level, 0, 1};
            region.imageExtent = {c.width, c.height, 1};
            vkCmdCopyBufferToImage(cmd, staging.buffer, image.image,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        }
        // Makes the copied texels visible to sampling in fragment shaders; a first read in another
        // stage would need that stage named here.
        imageBarrier(cmd, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_IMAGE_ASPECT_COLOR_BIT, image.mipLevels);
        endOneShot(cmd);
    } catch (const std::exception& e) {
        // Unlike in uploadBuffer, the target is left alive on failure, because the caller created
        // it.
        throw std::runtime_error(std::string("failed to upload image: ") + e.what());
    }
}

} // namespace vkcore
