// The Vulkan core on lavapipe under Xvfb, with validation on.
#include "tests/vkcore/gpu_env.hpp"
#include "vkcore/context.hpp"
#include "vkcore/resources.hpp"
#include "vkcore/swapchain.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace vkcore;

namespace {

// Runs the Vulkan context, swapchain, frame loop and resource code against a real window and a
// software driver. The fixture opens one context per test and keeps what it printed; teardown
// waits for the device, checks that no GPU memory is still allocated, then destroys the context. A
// test therefore frees its own buffers, images and swapchains before it ends. The last test stands
// outside the fixture because it must change the loader's environment before a context is opened.
class Gpu : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here skips the test body, but TearDown still runs, with a context that was
        // never opened.
        ASSERT_NE(window.handle, nullptr) << "no window (is DISPLAY set?)";
        testing::internal::CaptureStdout();
        ctx.init(window.handle, vntest::testConfig());
        log = testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // The device is null when SetUp failed early or when the test destroyed the context
        // itself; waiting on a null handle would be invalid.
        if (ctx.device)
            vkDeviceWaitIdle(ctx.device);
        EXPECT_EQ(ctx.allocator.liveCount(), 0u) << "GPU memory left behind";
        ctx.destroy();
    }

    // Members are destroyed in reverse order, so the context goes before the guard that watches
    // its messages and before the window its surface was made for.
    vntest::TestWindow window{320, 240};
    vntest::ValidationGuard guard;
    Context ctx;
    std::string log;
};

} // namespace

TEST_F(Gpu, ContextOpensOnLavapipe) {
    EXPECT_NE(log.find("Vulkan instance created (validation enabled)"), std::string::npos) << log;
    // The name must directly follow the heading, so llvmpipe has to be the first GPU listed.
    EXPECT_NE(log.find("GPUs:\n  llvmpipe"), std::string::npos) << log;
    EXPECT_NE(log.find("Using: llvmpipe"), std::string::npos) << log;
    EXPECT_NE(log.find("Queue families: graphics=0 present=0"), std::string::npos) << log;
    EXPECT_NE(log.find("Logical device created"), std::string::npos) << log;
    EXPECT_NE(ctx.debugMessenger, VK_NULL_HANDLE);
    EXPECT_NE(ctx.commandPool, VK_NULL_HANDLE);
    // The same device is scored twice with only the extension changed, so the zero can only come
    // from the missing extension.
    EXPECT_GT(scoreDevice(ctx.physicalDevice, ctx.surface, {"VK_KHR_swapchain"}), 0u);
    EXPECT_EQ(scoreDevice(ctx.physicalDevice, ctx.surface, {"VK_KHR_no_such_extension"}), 0u);
    std::cout << log; // the device line, for the record
}

TEST_F(Gpu, DestroyTwiceIsHarmless) {
    ctx.destroy();
    EXPECT_EQ(ctx.device, VK_NULL_HANDLE);
    EXPECT_EQ(ctx.instance, VK_NULL_HANDLE);
    // TearDown calls destroy once more, on the same emptied context.
    ctx.destroy();
}

TEST_F(Gpu, SwapchainCyclesAndResize) {
    Swapchain sc;
    Frames frames;
    sc.create(ctx, window.handle, true, true);
    EXPECT_EQ(sc.extent.width, 320u);
    EXPECT_EQ(sc.extent.height, 240u);
    EXPECT_EQ(sc.images.size(), sc.imageViews.size());
    EXPECT_EQ(sc.format, VK_FORMAT_B8G8R8A8_SRGB);
    frames.create(ctx, sc, 2);
    EXPECT_EQ(frames.count(), 2u);
    EXPECT_EQ(frames.renderFinished.size(), sc.images.size());

    // Acquires and records a frame; false when the swapchain is out of date.
    auto record = [&](float red) {
        FrameInfo fi{};
        if (!frames.begin(ctx, sc, fi))
            return false;
        VkImage img = sc.images[fi.imageIndex];
        // UNDEFINED drops the image's former content, which is fine because the clear overwrites
        // it, and it suits images never used before. With nothing earlier to keep, the source
        // access is NONE.
        imageBarrier(fi.commandBuffer, img, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_NONE,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color.imageView = sc.imageViews[fi.imageIndex];
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.clearValue.color = {{red, 0.2f, 0.3f, 1.0f}};
        VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
        ri.renderArea = {{0, 0}, sc.extent};
        ri.layerCount = 1;
        ri.colorAttachmentCount = 1;
        ri.pColorAttachments = &color;
        // There is no draw between begin and end: the load op clears the image and the store op
        // keeps the result, so no pipeline is needed.
        vkCmdBeginRendering(fi.commandBuffer, &ri);
        vkCmdEndRendering(fi.commandBuffer);
        // An image must be in the PRESENT_SRC layout when it is presented. No later command in
        // this buffer reads it, hence no destination access.
        imageBarrier(fi.commandBuffer, img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT,
                     VK_ACCESS_2_NONE, VK_IMAGE_ASPECT_COLOR_BIT);
        return true;
    };
    // A failed acquire skips end and reports out of date, which the assertions on the result treat
    // as a failure.
    auto cycle = [&](float red) { return record(red) ? frames.end(ctx, sc) : VK_ERROR_OUT_OF_DATE_KHR; };

    for (int i = 0; i < 20; ++i) {
        const uint32_t before = frames.currentFrame;
        const VkResult r = cycle(i / 20.0f);
        // A suboptimal result still presented the image, so it counts as success.
        ASSERT_TRUE(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) << r;
        // With two frame slots the index runs 0, 1, 0, 1.
        EXPECT_EQ(frames.currentFrame, (before + 1) % 2);
    }

    // Each frame presented only once the next is acquired and recorded: two
    // images held at once, which the swapchain allows.
    EXPECT_FALSE(frames.pending);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(record(i / 20.0f));
        // Kept before submit, to check that the image submitted is the one that becomes pending.
        const uint32_t image = frames.imageIndex;
        // Nothing waits in round 0; from round 1 on, the frame submitted the round before is still
        // unpresented while the new one is already recorded.
        EXPECT_EQ(frames.pending, i > 0);
        const VkResult r = frames.presentPending(ctx, sc);
        ASSERT_TRUE(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) << r;
        EXPECT_FALSE(frames.pending);
        frames.submit(ctx);
        EXPECT_TRUE(frames.pending);
        EXPECT_EQ(frames.pendingImage, image);
    }
    // The loop ends right after a submit, so its last frame is still waiting here.
    EXPECT_EQ(frames.presentPending(ctx, sc), VK_SUCCESS);
    EXPECT_EQ(frames.presentPending(ctx, sc), VK_SUCCESS); // nothing left: nothing to do

    ASSERT_TRUE(window.resize(400, 300));
    // The old swapchain's images may still be in use by submitted frames, so the device must be
    // idle before they are destroyed.
    vkDeviceWaitIdle(ctx.device);
    sc.destroy(ctx);
    EXPECT_EQ(sc.handle, VK_NULL_HANDLE);
    sc.create(ctx, window.handle, true, true);
    // There is one renderFinished entry per swapchain image, not per frame slot, and the new
    // swapchain may have another number of images.
    frames.recreateRenderFinished(ctx, sc);
    EXPECT_EQ(sc.extent.width, 400u);
    EXPECT_EQ(sc.extent.height, 300u);
    EXPECT_EQ(frames.renderFinished.size(), sc.images.size());
    for (int i = 0; i < 4; ++i) {
        const VkResult r = cycle(0.5f);
        ASSERT_TRUE(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) << r;
    }
    vkDeviceWaitIdle(ctx.device);
    frames.destroy(ctx);
    sc.destroy(ctx);
    sc.destroy(ctx); // harmless when empty
    EXPECT_TRUE(frames.commandBuffers.empty());
}

TEST_F(Gpu, FrameCountZeroMeansOne) {
    Swapchain sc;
    sc.create(ctx, window.handle, false, false);
    // With both flags false the format is UNORM, where the test above got SRGB with both true.
    EXPECT_EQ(sc.format, VK_FORMAT_B8G8R8A8_UNORM);
    Frames frames;
    frames.create(ctx, sc, 0);
    EXPECT_EQ(frames.count(), 1u);
    EXPECT_EQ(frames.inFlight.size(), 1u);
    frames.destroy(ctx);
    sc.destroy(ctx);
}

TEST_F(Gpu, BufferUploadAndReadBack) {
    std::vector<uint32_t> words(1000);
    // Values run from 7 to 1006, all different, so a shifted or partial copy shows in the
    // comparison.
    std::iota(words.begin(), words.end(), 7u);
    VkBuffer device;
    Allocation deviceMem;
    ctx.uploadBuffer(words.data(), words.size() * 4, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                                         VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                     device, deviceMem);
    VkBuffer host;
    Allocation hostMem;
    AllocationInfo info;
    ctx.createBuffer(words.size() * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, AllocMapped | AllocHostRandom,
                     host, hostMem, &info);
    ASSERT_NE(info.mapped, nullptr);
    VkCommandBuffer cmd = ctx.beginOneShot();
    VkBufferCopy copy{0, 0, words.size() * 4};
    vkCmdCopyBuffer(cmd, device, host, 1, &copy);
    ctx.endOneShot(cmd);
    // Makes the GPU's writes visible to the CPU where the memory is not coherent; it must come
    // after the copy and before the compare.
    ctx.allocator.invalidate(hostMem, 0, VK_WHOLE_SIZE);
    EXPECT_EQ(std::memcmp(info.mapped, words.data(), words.size() * 4), 0);
    // One allocation for each buffer; a staging buffer left behind by the upload would make it
    // three.
    EXPECT_EQ(ctx.allocator.liveCount(), 2u);
    ctx.destroyBuffer(device, deviceMem);
    ctx.destroyBuffer(host, hostMem);
    EXPECT_EQ(host, VK_NULL_HANDLE);

    EXPECT_THROW(ctx.createBuffer(0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 0, host, hostMem),
                 std::runtime_error);
    try {
        // The failed calls must leave no allocation either, as TearDown counts them.
        ctx.uploadBuffer(nullptr, 16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, host, hostMem);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("failed to upload buffer"), std::string::npos);
    }
}

TEST_F(Gpu, ImageUploadWithMipsAndReadBack) {
    ImageDesc d;
    d.width = 4;
    d.height = 2;
    d.mipLevels = 3;
    d.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
              VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    GpuImage img = ctx.createImage(d);
    EXPECT_EQ(img.mipLevels, 3u);
    EXPECT_NE(img.view, VK_NULL_HANDLE);
    // The whole chain at 4 bytes a texel: 4x2 is 32 bytes, 2x1 is 8 and 1x1 is 4, together 44.
    std::vector<uint8_t> texels(44);
    std::iota(texels.begin(), texels.end(), uint8_t(1));
    ctx.uploadImage(img, texels.data(), texels.size(), 4);
    // The layout passed is the one the upload leaves the image in.
    const auto level0 = vntest::readImage(ctx, img.image, 4, 2, 4,
                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                          VK_IMAGE_ASPECT_COLOR_BIT);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 32), level0);

    // Too few bytes for the whole chain is refused before anything is copied.
    try {
        // 40 bytes cover the first two levels (32 + 8) but not the last 4.
        ctx.uploadImage(img, texels.data(), 40, 4);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("failed to upload image"), std::string::npos);
    }
    ctx.destroyImage(img);
    EXPECT_EQ(img.image, VK_NULL_HANDLE);
    // Destroying resets the description too, and the second destroy below then meets an empty
    // image.
    EXPECT_EQ(img.mipLevels, 1u);
    ctx.destroyImage(img);
}

TEST_F(Gpu, ShaderModulesAreChecked) {
    EXPECT_THROW(ctx.createShaderModule({}), std::runtime_error);
    // SPIR-V is made of 32-bit words, and 21 is not a multiple of four.
    EXPECT_THROW(ctx.createShaderModule(std::vector<char>(21, 0)), std::runtime_error);
    const auto code = readFile(std::string(VN_PROGRAM_DIR) + "/shaders/sky.vert.spv");
    VkShaderModule m = ctx.createShaderModule(code);
    EXPECT_NE(m, VK_NULL_HANDLE);
    vkDestroyShaderModule(ctx.device, m, nullptr);
}

TEST_F(Gpu, ValidationMessagesAreCounted) {
    // A buffer without usage is invalid: the guard of every other test relies
    // on such a message being seen.
    const uint32_t before = validationMessageCount();
    testing::internal::CaptureStderr();
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = 16;
    ci.usage = 0;
    VkBuffer b = VK_NULL_HANDLE;
    // The driver may create the buffer despite the message, and then it has to be destroyed.
    if (vkCreateBuffer(ctx.device, &ci, nullptr, &b) == VK_SUCCESS)
        vkDestroyBuffer(ctx.device, b, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    const uint32_t seen = validationMessageCount() - before;
    EXPECT_GE(seen, 1u);
    EXPECT_NE(err.find("[validation] "), std::string::npos);
    // Tells the guard that exactly these messages were provoked on purpose.
    guard.accept(seen);
}

TEST(GpuNoLayer, ValidationAskedForWithoutTheLayer) {
    // An empty layer folder hides the validation layer from the loader.
    const std::string empty = vntest::scratchDir("vkcore_no_layer");
    const char* old = std::getenv("VK_LAYER_PATH");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer only
    // tells whether the variable was set at all, so that it is restored or unset accordingly.
    const std::string saved = old ? old : "";
    vntest::TestWindow window{64, 64};
    ASSERT_NE(window.handle, nullptr);
    setenv("VK_LAYER_PATH", empty.c_str(), 1);
    // Also turns off layers the loader would find by other ways than the path.
    setenv("VK_LOADER_LAYERS_DISABLE", "~all~", 1);
    // Asked while the layer is hidden, but checked only once the environment is restored.
    const bool available = validationLayerAvailable();
    Context ctx;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ctx.init(window.handle, vntest::testConfig());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    if (old)
        setenv("VK_LAYER_PATH", saved.c_str(), 1);
    else
        unsetenv("VK_LAYER_PATH");
    unsetenv("VK_LOADER_LAYERS_DISABLE");
    EXPECT_FALSE(available);
    EXPECT_NE(err.find("Validation layer not found; continuing without it.\n"), std::string::npos) << err;
    // The newline right after "created" rules out the "(validation enabled)" form of the line.
    EXPECT_NE(out.find("Vulkan instance created\n"), std::string::npos) << out;
    EXPECT_EQ(ctx.debugMessenger, VK_NULL_HANDLE);
    EXPECT_NE(ctx.device, VK_NULL_HANDLE);
    ctx.destroy();
    EXPECT_TRUE(validationLayerAvailable()); // back for the other tests
}
