/*
 * Picks the surface settings, builds the swapchain with its image views, and drives a ring of
 * frame slots through acquire, record, submit and present. Frames sizes its per-image semaphores
 * from the swapchain, so the swapchain has to be created first. In a cycle, begin waits for the
 * slot's fence and acquires an image, submit queues the commands and moves to the next slot, and
 * presentPending shows the image. There is room for one pending image, so present it before
 * submitting again.
 */
#include "vkcore/swapchain.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace vkcore {

// If the wanted format is missing, the first listed one is used, so the result may not honour
// srgb; Swapchain::format tells what was really chosen.
VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats, bool srgb) {
    const VkFormat want = srgb ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM;
    for (const auto& f : formats)
        if (f.format == want && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return f;
    if (formats.empty())
        return {VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    return formats.front();
}

VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& modes, bool vsync) {
    auto has = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    // Relaxed FIFO shows a late frame at once, possibly tearing, instead of holding it for another
    // refresh. Plain FIFO needs no lookup because Vulkan requires its support.
    if (vsync)
        return has(VK_PRESENT_MODE_FIFO_RELAXED_KHR) ? VK_PRESENT_MODE_FIFO_RELAXED_KHR
                                                     : VK_PRESENT_MODE_FIFO_KHR;
    if (has(VK_PRESENT_MODE_IMMEDIATE_KHR))
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (has(VK_PRESENT_MODE_MAILBOX_KHR))
        return VK_PRESENT_MODE_MAILBOX_KHR;
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D chooseExtentFor(const VkSurfaceCapabilitiesKHR& caps, int fbw, int fbh) {
    // A width of 0xFFFFFFFF means the surface takes its size from the swapchain; any other value
    // is a size the swapchain has to match.
    if (caps.currentExtent.width != 0xFFFFFFFFu)
        return caps.currentExtent;
    VkExtent2D e;
    // Negative sizes become 0 before the cast, since -1 would turn into 4294967295 and clamp to
    // the maximum. With limits of 1 to 4096, 5000 gives 4096 and -1 gives 1.
    e.width = std::clamp(static_cast<uint32_t>(std::max(fbw, 0)), caps.minImageExtent.width,
                         caps.maxImageExtent.width);
    e.height = std::clamp(static_cast<uint32_t>(std::max(fbh, 0)), caps.minImageExtent.height,
                          caps.maxImageExtent.height);
    return e;
}

VkExtent2D chooseExtent(const VkSurfaceCapabilitiesKHR& caps, GLFWwindow* window) {
    int w = 0, h = 0;
    if (caps.currentExtent.width == 0xFFFFFFFFu && window)
        glfwGetFramebufferSize(window, &w, &h);
    return chooseExtentFor(caps, w, h);
}

// One image above the minimum makes acquiring less likely to block. A maxImageCount of 0 means no
// limit: minimum 2 and maximum 0 give 3, while minimum 2 and maximum 2 give 2.
uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& caps) {
    uint32_t n = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && n > caps.maxImageCount)
        n = caps.maxImageCount;
    return n;
}

const char* presentModeName(VkPresentModeKHR mode) {
    switch (mode) {
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "FIFO_RELAXED (adaptive vsync)";
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE (no vsync)";
    default: return "FIFO";
    }
}

VkSemaphore createSemaphore(VkDevice device) {
    VkSemaphoreCreateInfo ci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    if (vkCreateSemaphore(device, &ci, nullptr, &s) != VK_SUCCESS)
        throw std::runtime_error("failed to create semaphore");
    return s;
}

// Overwrites handle and appends to imageViews, so an existing swapchain has to go through destroy
// first. If creating a view throws, the members already hold what was made so far, and destroy can
// release it.
void Swapchain::create(Context& ctx, GLFWwindow* window, bool vsync, bool srgb) {
    const SwapchainSupport support = querySwapchainSupport(ctx.physicalDevice, ctx.surface);
    const VkSurfaceFormatKHR sf = chooseSurfaceFormat(support.formats, srgb);
    const VkPresentModeKHR mode = choosePresentMode(support.presentModes, vsync);
    const VkExtent2D ext = chooseExtent(support.capabilities, window);
    const uint32_t count = chooseImageCount(support.capabilities);

    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = ctx.surface;
    ci.minImageCount = count;
    ci.imageFormat = sf.format;
    ci.imageColorSpace = sf.colorSpace;
    ci.imageExtent = ext;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (support.capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
        ci.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT; // screenshots copy from it
    const uint32_t families[2] = {ctx.graphicsFamily, ctx.presentFamily};
    if (ctx.graphicsFamily == ctx.presentFamily) {
        ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    } else {
        ci.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        ci.queueFamilyIndexCount = 2;
        ci.pQueueFamilyIndices = families;
    }
    ci.preTransform = support.capabilities.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    ci.oldSwapchain = VK_NULL_HANDLE;
    if (vkCreateSwapchainKHR(ctx.device, &ci, nullptr, &handle) != VK_SUCCESS) {
        handle = VK_NULL_HANDLE;
        throw std::runtime_error("vkCreateSwapchainKHR failed");
    }
    // The requested count was just a minimum, so the real one is queried before the handles; the
    // second resize trims the vector if fewer were written.
    uint32_t n = 0;
    vkGetSwapchainImagesKHR(ctx.device, handle, &n, nullptr);
    images.resize(n);
    vkGetSwapchainImagesKHR(ctx.device, handle, &n, images.data());
    images.resize(n);
    format = sf.format;
    extent = ext;
    presentMode = mode;
    usage = ci.imageUsage;
    std::printf("Swapchain created: %ux%u, %zu images, present mode %s\n", extent.width,
                extent.height, images.size(), presentModeName(mode));
    for (VkImage img : images)
        imageViews.push_back(ctx.createImageView(img, format, VK_IMAGE_ASPECT_COLOR_BIT, 1));
    std::printf("Image views created: %zu\n", imageViews.size());
    std::fflush(stdout);
}

// Views go before the swapchain whose images they refer to. The images belong to the swapchain, so
// their handles are merely forgotten. The GPU must be done with them.
void Swapchain::destroy(Context& ctx) {
    for (VkImageView v : imageViews)
        vkDestroyImageView(ctx.device, v, nullptr);
    imageViews.clear();
    images.clear();
    if (handle)
        vkDestroySwapchainKHR(ctx.device, handle, nullptr);
    handle = VK_NULL_HANDLE;
}

void Frames::create(Context& ctx, const Swapchain& swapchain, uint32_t frameCount) {
    // At least one slot is needed, because submit takes a modulo by count().
    if (frameCount == 0)
        frameCount = 1;
    commandBuffers.resize(frameCount);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = ctx.commandPool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = frameCount;
    if (vkAllocateCommandBuffers(ctx.device, &ai, commandBuffers.data()) != VK_SUCCESS) {
        // Emptying the vector keeps destroy from freeing handles that were not allocated.
        commandBuffers.clear();
        throw std::runtime_error("failed to allocate command buffers");
    }
    for (uint32_t i = 0; i < frameCount; ++i) {
        imageAvailable.push_back(createSemaphore(ctx.device));
        VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // begin waits on the fence before anything was submitted with it; created unsignalled,
        // that first wait would not end.
        fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        VkFence f = VK_NULL_HANDLE;
        if (vkCreateFence(ctx.device, &fi, nullptr, &f) != VK_SUCCESS)
            throw std::runtime_error("failed to create fence");
        inFlight.push_back(f);
    }
    currentFrame = 0;
    recreateRenderFinished(ctx, swapchain);
}

// There is one semaphore per swapchain image, not per frame slot: acquiring the same image again
// shows that its earlier present is done with the semaphore, which a slot's fence does not. Call
// this after re-creating the swapchain, as the image count may differ, and when the old semaphores
// are no longer in use.
void Frames::recreateRenderFinished(Context& ctx, const Swapchain& swapchain) {
    for (VkSemaphore s : renderFinished)
        vkDestroySemaphore(ctx.device, s, nullptr);
    renderFinished.clear();
    for (size_t i = 0; i < swapchain.images.size(); ++i)
        renderFinished.push_back(createSemaphore(ctx.device));
}

bool Frames::begin(Context& ctx, const Swapchain& swapchain, FrameInfo& info) {
    const VkFence fence = inFlight[currentFrame];
    const auto t0 = std::chrono::steady_clock::now();
    // Once the fence is signalled, the slot's previous submission is finished, and its command
    // buffer and acquire semaphore can be used again.
    vkWaitForFences(ctx.device, 1, &fence, VK_TRUE, UINT64_MAX);
    info.fenceWait = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    uint32_t index = 0;
    const VkResult r = vkAcquireNextImageKHR(ctx.device, swapchain.handle, UINT64_MAX,
                                             imageAvailable[currentFrame], VK_NULL_HANDLE, &index);
    // Returning before the fence is reset leaves it signalled, so the next begin on this slot does
    // not block. A suboptimal image was still acquired, so that frame goes ahead.
    if (r == VK_ERROR_OUT_OF_DATE_KHR)
        return false;
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR)
        throw std::runtime_error("failed to acquire swapchain image");
    imageIndex = index;

    // From here on the slot has to reach submit, because the submission is what signals the fence
    // again; otherwise a later begin on this slot would wait forever.
    vkResetFences(ctx.device, 1, &fence);
    VkCommandBuffer cmd = commandBuffers[currentFrame];
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(cmd, &bi) != VK_SUCCESS)
        throw std::runtime_error("failed to begin command buffer");
    info.commandBuffer = cmd;
    info.frameIndex = currentFrame;
    info.imageIndex = imageIndex;
    info.fence = fence;
    return true;
}

VkResult Frames::end(Context& ctx, const Swapchain& swapchain) {
    submit(ctx);
    return presentPending(ctx, swapchain);
}

void Frames::submit(Context& ctx) {
    VkCommandBuffer cmd = commandBuffers[currentFrame];
    if (vkEndCommandBuffer(cmd) != VK_SUCCESS)
        throw std::runtime_error("failed to record command buffer");

    VkSemaphoreSubmitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    wait.semaphore = imageAvailable[currentFrame];
    // Just colour output waits for the acquired image, so earlier stages such as vertex work can
    // start sooner.
    wait.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = renderFinished[imageIndex];
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkCommandBufferSubmitInfo cb{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    cb.commandBuffer = cmd;
    VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    si.waitSemaphoreInfoCount = 1;
    si.pWaitSemaphoreInfos = &wait;
    si.commandBufferInfoCount = 1;
    si.pCommandBufferInfos = &cb;
    si.signalSemaphoreInfoCount = 1;
    si.pSignalSemaphoreInfos = &signal;
    if (vkQueueSubmit2(ctx.graphicsQueue, 1, &si, inFlight[currentFrame]) != VK_SUCCESS)
        throw std::runtime_error("failed to submit draw commands");
    // The index is copied because the next begin may overwrite imageIndex before this image is
    // presented. The slot then advances, with two slots as 0, 1, 0, so currentFrame now refers to
    // the next frame.
    pending = true;
    pendingImage = imageIndex;
    currentFrame = (currentFrame + 1) % count();
}

VkResult Frames::presentPending(Context& ctx, const Swapchain& swapchain) {
    if (!pending)
        return VK_SUCCESS;
    // Cleared before presenting, so the image is not presented again even if the call below fails.
    pending = false;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &renderFinished[pendingImage];
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain.handle;
    pi.pImageIndices = &pendingImage;
    const VkResult r = vkQueuePresentKHR(ctx.presentQueue, &pi);
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR && r != VK_ERROR_OUT_OF_DATE_KHR)
        throw std::runtime_error("failed to present swapchain image");
    return r;
}

// The GPU must have finished with these objects, and ctx.commandPool must still exist, since the
// buffers go back to it.
void Frames::destroy(Context& ctx) {
    for (VkSemaphore s : renderFinished)
        vkDestroySemaphore(ctx.device, s, nullptr);
    for (VkSemaphore s : imageAvailable)
        vkDestroySemaphore(ctx.device, s, nullptr);
    for (VkFence f : inFlight)
        vkDestroyFence(ctx.device, f, nullptr);
    if (!commandBuffers.empty())
        vkFreeCommandBuffers(ctx.device, ctx.commandPool,
                             static_cast<uint32_t>(commandBuffers.size()), commandBuffers.data());
    renderFinished.clear();
    imageAvailable.clear();
    inFlight.clear();
    commandBuffers.clear();
    currentFrame = 0;
    imageIndex = 0;
    pending = false;
}

} // namespace vkcore
