#pragma once
// Shared by the GPU tests: lavapipe as the one driver, a GLFW window under
// the test's own Xvfb, and a check that validation stayed silent.
#include "vkcore/context.hpp"
#include "vkcore/resources.hpp"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <string>

namespace vntest {

inline void useLavapipe() {
    const char* icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    setenv("VK_DRIVER_FILES", icd, 1);
    setenv("VK_ICD_FILENAMES", icd, 1);
    // Keep the driver and the layer loaded for the whole run, so that what
    // they keep for themselves is reported against their names (and
    // suppressed) instead of against unloaded code.
    for (const char* lib : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

// A bare GLFW window without a client API; GLFW stays initialised for the
// whole test program.
struct TestWindow {
    GLFWwindow* handle = nullptr;
    explicit TestWindow(int w = 320, int h = 240, bool visible = true) {
        static bool inited = [] {
            useLavapipe();
            return glfwInit() == GLFW_TRUE;
        }();
        if (!inited)
            return;
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
        handle = glfwCreateWindow(w, h, "vn test", nullptr, nullptr);
    }
    ~TestWindow() {
        if (handle)
            glfwDestroyWindow(handle);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Resizes and waits (bounded) until the framebuffer reports the new size.
    bool resize(int w, int h) {
        glfwSetWindowSize(handle, w, h);
        for (int i = 0; i < 200; ++i) {
            glfwWaitEventsTimeout(0.01);
            int fw = 0, fh = 0;
            glfwGetFramebufferSize(handle, &fw, &fh);
            if (fw == w && fh == h)
                return true;
        }
        return false;
    }
};

inline vkcore::ContextConfig testConfig() {
    vkcore::ContextConfig c;
    c.applicationName = "Varnolet tests";
    c.validation = true;
    return c;
}

// Fails the test when validation printed anything while it ran.
class ValidationGuard {
public:
    ValidationGuard() : start_(vkcore::validationMessageCount()) {}
    ~ValidationGuard() {
        EXPECT_EQ(vkcore::validationMessageCount(), start_) << "validation reported problems";
    }

    // A test that provokes messages on purpose accounts for them here.
    void accept(uint32_t n) { start_ += n; }

private:
    uint32_t start_;
};

// Copies level 0 of a colour or depth image (left in the given layout) into
// host memory.
inline std::vector<uint8_t> readImage(vkcore::Context& ctx, VkImage image, uint32_t w, uint32_t h,
                                      uint32_t bpp, VkImageLayout layout, VkImageAspectFlags aspect) {
    using namespace vkcore;
    VkBuffer buf;
    Allocation mem;
    AllocationInfo info;
    const VkDeviceSize size = VkDeviceSize(w) * h * bpp;
    ctx.createBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, AllocMapped | AllocHostRandom, buf, mem, &info);
    VkCommandBuffer cmd = ctx.beginOneShot();
    imageBarrier(cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                 VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, aspect);
    VkBufferImageCopy region{};
    region.imageSubresource = {aspect, 0, 0, 1};
    region.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    imageBarrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout,
                 VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_NONE,
                 VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_NONE, aspect);
    ctx.endOneShot(cmd);
    ctx.allocator.invalidate(mem, 0, VK_WHOLE_SIZE);
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), info.mapped, size);
    ctx.destroyBuffer(buf, mem);
    return out;
}

inline std::string scratchDir(const std::string& name) {
    std::filesystem::path p = std::filesystem::path(VN_TEST_TMP) / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

} // namespace vntest
