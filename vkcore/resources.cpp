/*
 * Creates and destroys the Context's buffers, images, views and shader modules, and adds an image
 * barrier helper and a file reader. A buffer or image follows one path: create the handle, ask for
 * its memory needs, allocate a block of its own, bind it at offset 0. When a Vulkan step or the
 * allocation fails, the earlier steps are undone before the throw, so the caller has nothing to
 * release. readFile returns bytes in the form createShaderModule takes, which checks the header
 * before calling Vulkan.
 */
#include "vkcore/resources.hpp"

#include "platform/read_file.hpp"

#include <cstring>
#include <stdexcept>

namespace vkcore {

// Both outputs are nulled first and again on failure, so after a throw they can go to
// destroyBuffer without effect. info is filled only on success.
void Context::createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, uint32_t allocFlags,
                           VkBuffer& buffer, Allocation& allocation, AllocationInfo* info) {
    buffer = VK_NULL_HANDLE;
    allocation = nullptr;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Vulkan does not allow zero-sized buffers, so that case is turned away before the call.
    if (size == 0 || !device || vkCreateBuffer(device, &ci, nullptr, &buffer) != VK_SUCCESS) {
        buffer = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create buffer");
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, buffer, &req);
    allocation = allocator.allocate(req, allocFlags);
    if (!allocation || vkBindBufferMemory(device, buffer, allocation->memory, 0) != VK_SUCCESS) {
        allocator.free(allocation);
        vkDestroyBuffer(device, buffer, nullptr);
        buffer = VK_NULL_HANDLE;
        allocation = nullptr;
        throw std::runtime_error("failed to create buffer");
    }
    if (info)
        *info = allocator.info(allocation);
}

// The GPU must have finished with the buffer. Nulling the caller's handles makes a second call do
// nothing.
void Context::destroyBuffer(VkBuffer& buffer, Allocation& allocation) {
    if (buffer)
        vkDestroyBuffer(device, buffer, nullptr);
    allocator.free(allocation);
    buffer = VK_NULL_HANDLE;
    allocation = nullptr;
}

VkImageView Context::createImageView(VkImage image, VkFormat format, VkImageAspectFlags aspect,
                                     uint32_t levels) {
    VkImageViewCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    ci.image = image;
    ci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    ci.format = format;
    ci.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                     VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    // Covers mip levels 0 to levels - 1 of a single array layer.
    ci.subresourceRange = {aspect, 0, levels, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(device, &ci, nullptr, &view) != VK_SUCCESS)
        throw std::runtime_error("failed to create image view");
    return view;
}

GpuImage Context::createImage(const ImageDesc& desc) {
    GpuImage out;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.flags = desc.createFlags;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = desc.format;
    ci.extent = {desc.width, desc.height, 1};
    ci.mipLevels = desc.mipLevels;
    ci.arrayLayers = 1;
    ci.samples = desc.samples;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = desc.usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image has no defined contents yet, and a barrier must move it out of this layout before
    // shaders or attachments can use it.
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!device || desc.width == 0 || desc.height == 0 || desc.mipLevels == 0 ||
        vkCreateImage(device, &ci, nullptr, &out.image) != VK_SUCCESS)
        throw std::runtime_error("failed to create image");
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device, out.image, &req);
    // Both values lead to the same choice, device-local preferred, as wantsFor looks only at the
    // host and mapped bits.
    out.allocation = allocator.allocate(req, desc.dedicated ? AllocDedicated : 0u);
    if (!out.allocation ||
        vkBindImageMemory(device, out.image, out.allocation->memory, 0) != VK_SUCCESS) {
        allocator.free(out.allocation);
        vkDestroyImage(device, out.image, nullptr);
        throw std::runtime_error("failed to create image");
    }
    // createImageView throws on failure, and until the return only the local out holds the image
    // and its block, so they are released here before rethrowing.
    try {
        out.view = createImageView(out.image, desc.format, desc.aspect, desc.mipLevels);
    } catch (...) {
        vkDestroyImage(device, out.image, nullptr);
        allocator.free(out.allocation);
        throw;
    }
    out.format = desc.format;
    out.width = desc.width;
    out.height = desc.height;
    out.mipLevels = desc.mipLevels;
    return out;
}

void Context::destroyImage(GpuImage& image) {
    // The view refers to the image, so it goes first.
    if (image.view)
        vkDestroyImageView(device, image.view, nullptr);
    if (image.image)
        vkDestroyImage(device, image.image, nullptr);
    allocator.free(image.allocation);
    image = GpuImage{};
}

bool looksLikeSpirv(const std::vector<char>& code) {
    if (code.size() < 20 || code.size() % 4 != 0)
        return false; // a SPIR-V header alone is five words
    uint32_t magic = 0;
    // Compared in the host's byte order, so a module stored in the opposite order is refused.
    // memcpy avoids a misaligned read.
    std::memcpy(&magic, code.data(), 4);
    return magic == 0x07230203u;
}

VkShaderModule Context::createShaderModule(const std::vector<char>& code) {
    if (!looksLikeSpirv(code))
        throw std::runtime_error("failed to create shader module");
    // Vulkan reads the code as 32-bit words: give it an aligned copy.
    std::vector<uint32_t> words(code.size() / 4);
    std::memcpy(words.data(), code.data(), code.size());
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Counted in bytes, not words: a bare header is 20 here but only 5 elements of words.
    ci.codeSize = code.size();
    ci.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device, &ci, nullptr, &module) != VK_SUCCESS)
        throw std::runtime_error("failed to create shader module");
    return module;
}

// Records a layout change for the first mip levels of layer 0; it takes effect when cmd executes.
// Work in srcStage finishes, and its srcAccess writes become visible, before dstStage performs
// dstAccess. An oldLayout of UNDEFINED allows the old contents to be discarded.
void imageBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout oldLayout,
                  VkImageLayout newLayout, VkPipelineStageFlags2 srcStage,
                  VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
                  VkAccessFlags2 dstAccess, VkImageAspectFlags aspect, uint32_t levels) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = srcStage;
    b.srcAccessMask = srcAccess;
    b.dstStageMask = dstStage;
    b.dstAccessMask = dstAccess;
    b.oldLayout = oldLayout;
    b.newLayout = newLayout;
    // Ignored on both sides, so no queue family ownership moves.
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, levels, 0, 1};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cmd, &dep);
}

std::vector<char> readFile(const std::string& path) {
    // Shader programs take kilobytes; a pipe or a device beside them must not
    // hold the start-up.
    constexpr size_t kMaxBytes = size_t{16} << 20;
    std::string bytes;
    std::string why;
    platform::ReadFailure failure{};
    // A missing file gets a fixed wording, while other failures carry the reader's own reason from
    // why.
    if (!platform::readFile(path, kMaxBytes, bytes, why, &failure))
        throw std::runtime_error(failure == platform::ReadFailure::Missing ? "failed to open " + path
                                                                          : path + " " + why);
    return std::vector<char>(bytes.begin(), bytes.end());
}

} // namespace vkcore
