#pragma once
// The window's swapchain and the frames in flight with their acquire,
// record, submit and present cycle.
#include "vkcore/context.hpp"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

struct GLFWwindow;

namespace vkcore {

struct Swapchain {
    VkSwapchainKHR handle = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkImageUsageFlags usage = 0; // what the images were made for (transfer source or not)
    std::vector<VkImage> images;
    std::vector<VkImageView> imageViews;

    void create(Context& ctx, GLFWwindow* window, bool vsync, bool srgb);
    void destroy(Context& ctx);
};

struct FrameInfo {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    uint32_t frameIndex = 0;
    uint32_t imageIndex = 0;
    VkFence fence = VK_NULL_HANDLE;
    double fenceWait = 0.0;
};

struct Frames {
    std::vector<VkCommandBuffer> commandBuffers;
    std::vector<VkSemaphore> imageAvailable;
    std::vector<VkFence> inFlight;
    std::vector<VkSemaphore> renderFinished;
    uint32_t currentFrame = 0;
    uint32_t imageIndex = 0;
    // A submitted frame whose image waits for presentPending.
    bool pending = false;
    uint32_t pendingImage = 0;

    void create(Context& ctx, const Swapchain& swapchain, uint32_t frameCount);
    void recreateRenderFinished(Context& ctx, const Swapchain& swapchain);
    bool begin(Context& ctx, const Swapchain& swapchain, FrameInfo& info);
    // submit, then presentPending.
    VkResult end(Context& ctx, const Swapchain& swapchain);
    // end in two steps, so that a frame can be presented only once the next
    // one is recorded: submit queues the frame and leaves its image pending;
    // presentPending presents it (VK_SUCCESS when none is pending).
    void submit(Context& ctx);
    VkResult presentPending(Context& ctx, const Swapchain& swapchain);
    // Forgets the pending image (its swapchain is being re-created).
    void dropPending() { pending = false; }
    void destroy(Context& ctx);
    uint32_t count() const { return static_cast<uint32_t>(commandBuffers.size()); }
};

VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats, bool srgb);
VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& modes, bool vsync);
VkExtent2D chooseExtent(const VkSurfaceCapabilitiesKHR& caps, GLFWwindow* window);
// The same choice with the framebuffer size given.
VkExtent2D chooseExtentFor(const VkSurfaceCapabilitiesKHR& caps, int framebufferWidth,
                           int framebufferHeight);
uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& caps);
const char* presentModeName(VkPresentModeKHR mode);
VkSemaphore createSemaphore(VkDevice device);

} // namespace vkcore
