/*
 * Sets up and tears down the Vulkan instance, surface, device, queues, allocator and command pool
 * that a Context holds. init creates them in dependency order and throws std::runtime_error at the
 * first required step that fails; destroy releases children before their parents and tests each
 * Vulkan handle first. Choosing a GPU is split in two: gatherFacts and findQueueFamilies ask the
 * driver, while scoreFacts, pickQueueFamilies and pickDevice decide from plain values and need no
 * device. Validation messages come in through debugCallback and are added to one counter for the
 * whole process.
 */
#include "vkcore/context.hpp"

#include <GLFW/glfw3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace vkcore {

namespace {

// Atomic because the callback runs on whichever thread made the Vulkan call. Nothing here resets
// it, so it adds up over all contexts.
std::atomic<uint32_t> g_validationMessages{0};

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

} // namespace

uint32_t validationMessageCount() { return g_validationMessages.load(); }

// The patch number takes the low 12 bits, the minor number the 10 above them, and the rest is the
// major number: 4206597 = (1 << 22) + (3 << 12) + 5 becomes "1.3.5".
std::string versionText(uint32_t v) {
    return std::to_string(v >> 22) + "." + std::to_string((v >> 12) & 0x3FF) + "." +
           std::to_string(v & 0xFFF);
}

bool validationLayerAvailable() {
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    // The second call rewrites count with the number it filled in, which can be smaller than the
    // first answer; the resize drops entries left unfilled. The other enumerations below follow
    // the same pattern.
    layers.resize(count);
    for (const auto& l : layers)
        if (std::strcmp(l.layerName, kValidationLayer) == 0)
            return true;
    return false;
}

// Later families overwrite earlier ones until a single family does both jobs, which ends the
// search. With graphics in 0 and 2 and presentation only in 1, the result is graphics 2 and
// present 1; if family 2 could present too, both would be 2.
QueueFamilies pickQueueFamilies(const std::vector<VkQueueFlags>& flags,
                                const std::vector<bool>& canPresent) {
    QueueFamilies q;
    for (size_t i = 0; i < flags.size(); ++i) {
        const auto idx = static_cast<uint32_t>(i);
        if (flags[i] & VK_QUEUE_GRAPHICS_BIT) {
            q.graphics = idx;
            q.hasGraphics = true;
        }
        // A family beyond the end of canPresent counts as unable to present, so the two lists may
        // differ in length.
        if (i < canPresent.size() && canPresent[i]) {
            q.present = idx;
            q.hasPresent = true;
        }
        if (q.complete() && q.graphics == idx && q.present == idx)
            break;
    }
    return q;
}

QueueFamilies findQueueFamilies(VkPhysicalDevice device, VkSurfaceKHR surface) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> props(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, props.data());
    props.resize(count);
    std::vector<VkQueueFlags> flags;
    std::vector<bool> present;
    QueueFamilies q;
    // Ask about presentation family by family and stop where the pure rule stops.
    for (uint32_t i = 0; i < props.size(); ++i) {
        flags.push_back(props[i].queueFlags);
        // Starts as VK_FALSE so that a query that leaves it untouched counts as no support.
        VkBool32 ok = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &ok);
        present.push_back(ok == VK_TRUE);
        // The rule is applied again to all families seen so far, so the result equals one call
        // over the complete lists. The stop test must stay the same as the one in
        // pickQueueFamilies.
        q = pickQueueFamilies(flags, present);
        if (q.complete() && q.graphics == i && q.present == i)
            break;
    }
    return q;
}

// One family doing both jobs yields one element. init relies on this, because Vulkan wants each
// family index at most once among the queue requests.
std::vector<uint32_t> uniqueFamilies(const QueueFamilies& families) {
    std::set<uint32_t> s{families.graphics, families.present};
    return {s.begin(), s.end()};
}

bool deviceHasExtensions(VkPhysicalDevice device, const std::vector<const char*>& required) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> ext(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, ext.data());
    ext.resize(count);
    // Holds strings rather than pointers, so names are compared by their text. Each offered
    // extension is crossed off; an empty requirement list passes on any device.
    std::set<std::string> missing(required.begin(), required.end());
    for (const auto& e : ext)
        missing.erase(e.extensionName);
    return missing.empty();
}

SwapchainSupport querySwapchainSupport(VkPhysicalDevice device, VkSurfaceKHR surface) {
    SwapchainSupport s;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device, surface, &s.capabilities);
    uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &n, nullptr);
    s.formats.resize(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &n, s.formats.data());
    s.formats.resize(n);
    n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &n, nullptr);
    s.presentModes.resize(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &n, s.presentModes.data());
    s.presentModes.resize(n);
    return s;
}

// 0 means unusable; any other value ranks the device by its largest 2D image size plus a bonus.
uint64_t scoreFacts(const DeviceFacts& f) {
    if (!f.queuesComplete || !f.hasExtensions)
        return 0;
    if (f.apiVersion < VK_API_VERSION_1_3)
        return 0;
    if (!f.dynamicRendering || !f.synchronization2)
        return 0;
    if (f.surfaceFormats == 0 || f.presentModes == 0)
        return 0;
    uint64_t score = f.maxImageDimension2D;
    // The bonus is a weight and not a strict preference: a discrete GPU with 16384 scores 26384,
    // ahead of an integrated one with 16384 but behind one with 32768.
    if (f.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)
        score += 10000;
    return score;
}

namespace {

DeviceFacts gatherFacts(VkPhysicalDevice device, VkSurfaceKHR surface,
                        const std::vector<const char*>& required) {
    DeviceFacts f;
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(device, &p);
    f.name = p.deviceName;
    f.apiVersion = p.apiVersion;
    f.type = p.deviceType;
    f.maxImageDimension2D = p.limits.maxImageDimension2D;
    // Each test only runs once the earlier ones pass, as the score reads them.
    f.queuesComplete = findQueueFamilies(device, surface).complete();
    // Returning early is fine because scoreFacts gives 0 for the very fact that failed here,
    // whatever the remaining ones hold. A new test must keep that pairing.
    if (!f.queuesComplete)
        return f;
    f.hasExtensions = deviceHasExtensions(device, required);
    if (!f.hasExtensions || f.apiVersion < VK_API_VERSION_1_3)
        return f;
    // This structure belongs to Vulkan 1.3, so the version test above has to come before the query
    // that chains it.
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    f2.pNext = &v13;
    vkGetPhysicalDeviceFeatures2(device, &f2);
    f.dynamicRendering = v13.dynamicRendering == VK_TRUE;
    f.synchronization2 = v13.synchronization2 == VK_TRUE;
    if (!f.dynamicRendering || !f.synchronization2)
        return f;
    const SwapchainSupport s = querySwapchainSupport(device, surface);
    f.surfaceFormats = s.formats.size();
    f.presentModes = s.presentModes.size();
    return f;
}

} // namespace

uint64_t scoreDevice(VkPhysicalDevice device, VkSurfaceKHR surface,
                     const std::vector<const char*>& required) {
    return scoreFacts(gatherFacts(device, surface, required));
}

// Returns -1 for an empty list or when all scores are 0. The comparison is strict, so on a tie the
// device listed first wins.
int pickDevice(const std::vector<uint64_t>& scores) {
    int best = -1;
    uint64_t bestScore = 0;
    for (size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] > bestScore) {
            bestScore = scores[i];
            best = static_cast<int>(i);
        }
    }
    return best;
}

bool ignoredValidationMessage(const char* messageIdName,
                              VkDebugUtilsMessageSeverityFlagBitsEXT severity) {
    // The severity bits grow in value with importance, so one comparison drops both verbose and
    // info messages.
    if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        return true;
    // A message without an ID becomes "", matches neither name and is therefore counted.
    const char* id = messageIdName ? messageIdName : "";
    return std::strcmp(id, "VUID-VkSwapchainCreateInfoKHR-imageFormat-01778") == 0 ||
           std::strcmp(id, "VUID-VkImageViewCreateInfo-usage-02275") == 0;
}

VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void*) {
    if (ignoredValidationMessage(data ? data->pMessageIdName : nullptr, severity))
        return VK_FALSE;
    g_validationMessages.fetch_add(1);
    std::fprintf(stderr, "[validation] %s\n", data && data->pMessage ? data->pMessage : "");
    // VK_FALSE lets the Vulkan call that triggered the message go on; VK_TRUE would ask the layer
    // to abort it.
    return VK_FALSE;
}

// Used twice by init, for the instance's own creation and for the lasting messenger, so both
// report the same kinds of message.
VkDebugUtilsMessengerCreateInfoEXT debugMessengerInfo() {
    VkDebugUtilsMessengerCreateInfoEXT ci{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    ci.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    ci.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    ci.pfnUserCallback = debugCallback;
    return ci;
}

// A throw leaves the members created so far in place, and destroy is what releases them. The
// window must be usable for a Vulkan surface, which is made before any GPU is judged.
void Context::init(GLFWwindow* window, const ContextConfig& config) {
    const bool validation = config.validation && validationLayerAvailable();
    if (config.validation && !validation)
        std::fprintf(stderr, "Validation layer not found; continuing without it.\n");

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = config.applicationName;
    app.applicationVersion = VK_MAKE_VERSION(0, 1, 0);
    app.pEngineName = "None";
    app.engineVersion = VK_MAKE_VERSION(0, 1, 0);
    app.apiVersion = VK_API_VERSION_1_3;

    uint32_t glfwCount = 0;
    const char** glfwExt = glfwGetRequiredInstanceExtensions(&glfwCount);
    std::vector<const char*> extensions;
    // GLFW returns null when it can't name the extensions for a surface; the loop then adds none.
    // The strings belong to GLFW, and only their pointers are kept.
    for (uint32_t i = 0; glfwExt && i < glfwCount; ++i)
        extensions.push_back(glfwExt[i]);
    if (validation)
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = debugMessengerInfo();
    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    ci.ppEnabledExtensionNames = extensions.data();
    if (validation) {
        ci.enabledLayerCount = 1;
        ci.ppEnabledLayerNames = &kValidationLayer;
        // The messenger created later exists only between instance creation and destruction.
        // Chaining its settings here lets messages from vkCreateInstance and vkDestroyInstance
        // reach the callback as well.
        ci.pNext = &messengerInfo;
    }
    if (vkCreateInstance(&ci, nullptr, &instance) != VK_SUCCESS) {
        // The handle is put back to null on failure because destroy decides by it what there is to
        // release. The later failure branches do the same.
        instance = VK_NULL_HANDLE;
        throw std::runtime_error("vkCreateInstance failed");
    }
    std::printf("Vulkan instance created%s\n", validation ? " (validation enabled)" : "");

    if (validation) {
        // An extension function has to be looked up through the instance. If it is absent or
        // fails, init carries on without a messenger.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create && create(instance, &messengerInfo, nullptr, &debugMessenger) != VK_SUCCESS)
            debugMessenger = VK_NULL_HANDLE;
    }

    // Needed before the device loop, since the scores depend on which families can present to this
    // surface and on its formats and present modes.
    if (glfwCreateWindowSurface(instance, window, nullptr, &surface) != VK_SUCCESS) {
        surface = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create window surface");
    }

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    devices.resize(count);
    if (devices.empty())
        throw std::runtime_error("no Vulkan-capable GPU found");
    std::printf("GPUs:\n");
    std::vector<uint64_t> scores;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(d, &p);
        scores.push_back(scoreDevice(d, surface, config.deviceExtensions));
        std::printf("  %s (Vulkan %s)%s\n", p.deviceName, versionText(p.apiVersion).c_str(),
                    scores.back() == 0 ? " - not suitable" : "");
    }
    const int chosen = pickDevice(scores);
    // A negative index means no GPU scored above 0, so the cast below only sees a valid position.
    if (chosen < 0)
        throw std::runtime_error("no suitable GPU found");
    physicalDevice = devices[static_cast<size_t>(chosen)];
    {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(physicalDevice, &p);
        std::printf("Using: %s\n", p.deviceName);
    }

    // The chosen device has a score above 0, so both families were found for it and the indexes
    // are meaningful.
    const QueueFamilies families = findQueueFamilies(physicalDevice, surface);
    graphicsFamily = families.graphics;
    presentFamily = families.present;
    std::printf("Queue families: graphics=%u present=%u\n", graphicsFamily, presentFamily);

    // The queue requests store only the address of this value, so it is declared outside the loop
    // and must live until vkCreateDevice returns.
    const float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queues;
    for (uint32_t family : uniqueFamilies(families)) {
        VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        q.queueFamilyIndex = family;
        q.queueCount = 1;
        q.pQueuePriorities = &priority;
        queues.push_back(q);
    }

    VkPhysicalDeviceFeatures features{};
    fillModeNonSolid = false;
    if (config.fillModeNonSolid) {
        VkPhysicalDeviceFeatures supported{};
        vkGetPhysicalDeviceFeatures(physicalDevice, &supported);
        // Asking for an unsupported feature would make vkCreateDevice fail, so the driver's answer
        // is passed on. The member records the outcome, which can be false although the config
        // asked for it.
        features.fillModeNonSolid = supported.fillModeNonSolid;
        fillModeNonSolid = supported.fillModeNonSolid == VK_TRUE;
    }
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Both can be requested without another query, because a device lacking either one scores 0.
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;

    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.pNext = &v13;
    dci.queueCreateInfoCount = static_cast<uint32_t>(queues.size());
    dci.pQueueCreateInfos = queues.data();
    dci.pEnabledFeatures = &features;
    dci.enabledExtensionCount = static_cast<uint32_t>(config.deviceExtensions.size());
    dci.ppEnabledExtensionNames = config.deviceExtensions.data();
    if (vkCreateDevice(physicalDevice, &dci, nullptr, &device) != VK_SUCCESS) {
        device = VK_NULL_HANDLE;
        throw std::runtime_error("vkCreateDevice failed");
    }
    // Each family got a single queue, hence index 0. When graphics and presentation share a
    // family, both members refer to the same queue.
    vkGetDeviceQueue(device, graphicsFamily, 0, &graphicsQueue);
    vkGetDeviceQueue(device, presentFamily, 0, &presentQueue);
    std::printf("Logical device created\n");

    if (!allocator.init(physicalDevice, device))
        throw std::runtime_error("failed to create GPU memory allocator");

    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets command buffers from this pool be reset one by one instead of only all together with
    // the pool.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = graphicsFamily;
    if (vkCreateCommandPool(device, &pool, nullptr, &commandPool) != VK_SUCCESS) {
        commandPool = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create command pool");
    }
    // Pushes the lines above out at once, even when stdout is a file or a pipe and therefore
    // buffered.
    std::fflush(stdout);
}

// The pool and the allocator go before the device they were created from, and the surface before
// the instance.
void Context::destroy() {
    if (commandPool)
        vkDestroyCommandPool(device, commandPool, nullptr);
    allocator.destroy();
    if (device)
        vkDestroyDevice(device, nullptr);
    // Comes after the device's destruction, so messages caused by that step still reach the
    // callback.
    if (debugMessenger && instance) {
        auto destroyFn = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroyFn)
            destroyFn(instance, debugMessenger, nullptr);
    }
    if (surface && instance)
        vkDestroySurfaceKHR(instance, surface, nullptr);
    if (instance)
        vkDestroyInstance(instance, nullptr);
    // With the handles null again, a second call skips each Vulkan release above.
    instance = VK_NULL_HANDLE;
    debugMessenger = VK_NULL_HANDLE;
    surface = VK_NULL_HANDLE;
    physicalDevice = VK_NULL_HANDLE;
    device = VK_NULL_HANDLE;
    graphicsQueue = VK_NULL_HANDLE;
    presentQueue = VK_NULL_HANDLE;
    graphicsFamily = 0;
    presentFamily = 0;
    commandPool = VK_NULL_HANDLE;
    fillModeNonSolid = false;
}

} // namespace vkcore
