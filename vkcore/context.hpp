#pragma once
// The Vulkan context: instance, optional validation messenger, window
// surface, the chosen GPU, the logical device with its queues, the GPU
// memory layer and the command pool. Everything else in vkcore takes it.
#include "vkcore/memory.hpp"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;

namespace vkcore {

struct ImageDesc;
struct GpuImage;
struct PipelineDesc;

struct ContextConfig {
    const char* applicationName = "vkcore app";
    bool validation = false;
    std::vector<const char*> deviceExtensions{"VK_KHR_swapchain"};
    bool fillModeNonSolid = false;
};

struct QueueFamilies {
    uint32_t graphics = 0;
    bool hasGraphics = false;
    uint32_t present = 0;
    bool hasPresent = false;
    bool complete() const { return hasGraphics && hasPresent; }
};

struct SwapchainSupport {
    VkSurfaceCapabilitiesKHR capabilities{};
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> presentModes;
};

// What the device score looks at, gathered from one physical device.
struct DeviceFacts {
    std::string name;
    uint32_t apiVersion = 0;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    uint32_t maxImageDimension2D = 0;
    bool queuesComplete = false;
    bool hasExtensions = false;
    bool dynamicRendering = false;
    bool synchronization2 = false;
    size_t surfaceFormats = 0;
    size_t presentModes = 0;
};

class Context {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    VkQueue presentQueue = VK_NULL_HANDLE;
    uint32_t graphicsFamily = 0;
    uint32_t presentFamily = 0;
    MemoryAllocator allocator;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    bool fillModeNonSolid = false;

    void init(GLFWwindow* window, const ContextConfig& config);
    void destroy();

    // Resources (the memory flags are vkcore::AllocFlag bits).
    void createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, uint32_t allocFlags,
                      VkBuffer& buffer, Allocation& allocation, AllocationInfo* info = nullptr);
    void destroyBuffer(VkBuffer& buffer, Allocation& allocation);
    GpuImage createImage(const ImageDesc& desc);
    void destroyImage(GpuImage& image);
    VkImageView createImageView(VkImage image, VkFormat format, VkImageAspectFlags aspect,
                                uint32_t levels);
    VkShaderModule createShaderModule(const std::vector<char>& code);
    VkPipeline createGraphicsPipeline(const PipelineDesc& desc);

    // One-shot commands, used during set-up only; endOneShot returns once the
    // GPU has finished and throws when anything on the way failed.
    VkCommandBuffer beginOneShot();
    void endOneShot(VkCommandBuffer cmd);
    void uploadBuffer(const void* data, VkDeviceSize size, VkBufferUsageFlags usage,
                      VkBuffer& buffer, Allocation& allocation);
    void uploadImage(const GpuImage& image, const void* data, VkDeviceSize size,
                     uint32_t bytesPerPixel);
};

bool validationLayerAvailable();
QueueFamilies findQueueFamilies(VkPhysicalDevice device, VkSurfaceKHR surface);
bool deviceHasExtensions(VkPhysicalDevice device, const std::vector<const char*>& required);
SwapchainSupport querySwapchainSupport(VkPhysicalDevice device, VkSurfaceKHR surface);
uint64_t scoreDevice(VkPhysicalDevice device, VkSurfaceKHR surface,
                     const std::vector<const char*>& required);
VkDebugUtilsMessengerCreateInfoEXT debugMessengerInfo();
VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT types,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void* user);

// The pure choices behind the calls above, over plain records.
uint64_t scoreFacts(const DeviceFacts& facts);
// Index of the best device (first of equal scores; never a score of 0), or -1.
int pickDevice(const std::vector<uint64_t>& scores);
// Families in index order: the graphics flag and whether each can present.
QueueFamilies pickQueueFamilies(const std::vector<VkQueueFlags>& flags,
                                const std::vector<bool>& canPresent);
// The distinct family indices to create queues on, ascending.
std::vector<uint32_t> uniqueFamilies(const QueueFamilies& families);
// Whether a validation message is one of the known harmless ones.
bool ignoredValidationMessage(const char* messageIdName, VkDebugUtilsMessageSeverityFlagBitsEXT severity);
std::string versionText(uint32_t apiVersion);

// Validation messages printed since start (tests fail on any).
uint32_t validationMessageCount();

} // namespace vkcore
