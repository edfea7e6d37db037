// The pure choices of the Vulkan core over synthetic records.
#include "vkcore/context.hpp"
#include "vkcore/memory.hpp"
#include "vkcore/resources.hpp"
#include "vkcore/swapchain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vkcore;

namespace {

// Meets every requirement with the smallest counts that do, so that a test can spoil one fact and
// know it alone caused the result.
DeviceFacts goodDevice(uint32_t maxDim, VkPhysicalDeviceType type) {
    DeviceFacts f;
    f.apiVersion = VK_API_VERSION_1_3;
    f.type = type;
    f.maxImageDimension2D = maxDim;
    f.queuesComplete = f.hasExtensions = f.dynamicRendering = f.synchronization2 = true;
    f.surfaceFormats = 1;
    f.presentModes = 1;
    return f;
}

} // namespace

TEST(DeviceScore, EachRequirementAndTheTypeBonus) {
    const DeviceFacts base = goodDevice(16384, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU);
    EXPECT_EQ(scoreFacts(base), 16384u);
    DeviceFacts discrete = goodDevice(8192, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    // The largest 2D image size is the score, and a discrete GPU adds 10000: 8192 + 10000 = 18192.
    EXPECT_EQ(scoreFacts(discrete), 18192u);

    // The lambdas capture nothing and so convert to plain function pointers. Each one spoils a
    // single fact. In the version case the high patch number 198 doesn't make up for the minor
    // version 2.
    struct Case { const char* what; void (*spoil)(DeviceFacts&); };
    const Case cases[] = {
        {"no queues", [](DeviceFacts& f) { f.queuesComplete = false; }},
        {"no extensions", [](DeviceFacts& f) { f.hasExtensions = false; }},
        {"Vulkan 1.2", [](DeviceFacts& f) { f.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 198); }},
        {"no dynamic rendering", [](DeviceFacts& f) { f.dynamicRendering = false; }},
        {"no synchronization2", [](DeviceFacts& f) { f.synchronization2 = false; }},
        {"no surface format", [](DeviceFacts& f) { f.surfaceFormats = 0; }},
        {"no present mode", [](DeviceFacts& f) { f.presentModes = 0; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that spoiled facts don't add up.
        DeviceFacts f = base;
        c.spoil(f);
        EXPECT_EQ(scoreFacts(f), 0u) << c.what;
    }
}

TEST(DeviceScore, PickingTheBest) {
    // The result is an index into the scores, or -1 when no device is usable, which includes an
    // empty list.
    EXPECT_EQ(pickDevice({5, 5}), 0) << "first of equal scores";
    EXPECT_EQ(pickDevice({0, 0}), -1) << "a score of 0 is never chosen";
    EXPECT_EQ(pickDevice({}), -1);
    EXPECT_EQ(pickDevice({0, 3, 7, 7}), 2);
    // Discrete against integrated: the 10000 bonus decides within its reach.
    const auto discrete = scoreFacts(goodDevice(8192, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU));
    // The discrete device scores 18192. That beats 16384 but loses to the integrated one with
    // 20000, so the bonus is a strong preference and not an absolute one.
    const auto closeIntegrated = scoreFacts(goodDevice(16384, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU));
    const auto bigIntegrated = scoreFacts(goodDevice(20000, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU));
    EXPECT_EQ(pickDevice({closeIntegrated, discrete}), 1);
    EXPECT_EQ(pickDevice({discrete, bigIntegrated}), 1);
    EXPECT_EQ(versionText(VK_MAKE_API_VERSION(0, 1, 3, 230)), "1.3.230");
}

TEST(QueueFamilies, Table) {
    // Element i of both vectors describes family i. The expected indices are compared only when
    // the matching family was found, and the queue count only when the choice is complete;
    // otherwise those columns hold fillers.
    struct Case {
        std::vector<VkQueueFlags> flags;
        std::vector<bool> present;
        bool complete;
        uint32_t graphics, presentFamily;
        size_t queues;
    };
    const VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, T = VK_QUEUE_TRANSFER_BIT;
    // In the second case families 0 and 1 would do as a pair, but family 2 does both jobs and is
    // taken for both, leaving one queue to create. Where no family does both, the last match of
    // each kind wins: the final case yields graphics family 1, not 0.
    const Case cases[] = {
        {{G, T}, {false, true}, true, 0, 1, 2},         // graphics only, present only
        {{G, T, G}, {false, true, true}, true, 2, 2, 1}, // one that does both, after others
        {{G | T}, {true}, true, 0, 0, 1},
        {{T, T}, {true, true}, false, 0, 1, 0},          // no graphics at all
        {{G, G}, {false, false}, false, 1, 0, 0},        // last graphics family, no present
    };
    for (const Case& c : cases) {
        const QueueFamilies q = pickQueueFamilies(c.flags, c.present);
        EXPECT_EQ(q.complete(), c.complete);
        if (q.hasGraphics) {
            EXPECT_EQ(q.graphics, c.graphics);
        }
        if (q.hasPresent) {
            EXPECT_EQ(q.present, c.presentFamily);
        }
        if (q.complete()) {
            EXPECT_EQ(uniqueFamilies(q).size(), c.queues);
        }
    }
    QueueFamilies q;
    // The indices go in as 3 and 1 and come out in ascending order. The found flags aren't set
    // here, so this checks only how the two indices are gathered.
    q.graphics = 3;
    q.present = 1;
    EXPECT_EQ(uniqueFamilies(q), (std::vector<uint32_t>{1, 3}));
}

TEST(SurfaceFormat, Table) {
    const VkColorSpaceKHR nl = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    const VkColorSpaceKHR other = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    struct Case { std::vector<VkSurfaceFormatKHR> offered; bool srgb; VkFormat want; };
    // The wanted format is found wherever it stands in the list, but only together with the
    // nonlinear sRGB colour space. In the third case the sRGB format comes with another colour
    // space, so the choice falls back to the first format offered. An empty list gives an
    // undefined format instead of reading a first element that isn't there.
    const Case cases[] = {
        {{{VK_FORMAT_B8G8R8A8_UNORM, nl}, {VK_FORMAT_B8G8R8A8_SRGB, nl}}, true, VK_FORMAT_B8G8R8A8_SRGB},
        {{{VK_FORMAT_B8G8R8A8_SRGB, nl}, {VK_FORMAT_B8G8R8A8_UNORM, nl}}, false, VK_FORMAT_B8G8R8A8_UNORM},
        {{{VK_FORMAT_R8G8B8A8_UNORM, nl}, {VK_FORMAT_B8G8R8A8_SRGB, other}}, true, VK_FORMAT_R8G8B8A8_UNORM},
        {{}, true, VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSurfaceFormat(c.offered, c.srgb).format, c.want);
}

TEST(PresentMode, Table) {
    using M = std::vector<VkPresentModeKHR>;
    const auto F = VK_PRESENT_MODE_FIFO_KHR, R = VK_PRESENT_MODE_FIFO_RELAXED_KHR,
               I = VK_PRESENT_MODE_IMMEDIATE_KHR, X = VK_PRESENT_MODE_MAILBOX_KHR;
    struct Case { M offered; bool vsync; VkPresentModeKHR want; };
    // With vsync, relaxed FIFO beats plain FIFO, and immediate and mailbox are passed over even
    // when they are listed first. Without vsync the order is immediate, mailbox, FIFO. Every case
    // offers FIFO because Vulkan requires surfaces to support it, which makes it the fallback both
    // ways.
    const Case cases[] = {
        {{F}, true, F}, {{F, R}, true, R}, {{I, X, F}, true, F},
        {{F, X, I}, false, I}, {{F, X}, false, X}, {{F}, false, F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choosePresentMode(c.offered, c.vsync), c.want);
    EXPECT_STREQ(presentModeName(F), "FIFO");
    EXPECT_STREQ(presentModeName(R), "FIFO_RELAXED (adaptive vsync)");
    EXPECT_STREQ(presentModeName(I), "IMMEDIATE (no vsync)");
    EXPECT_STREQ(presentModeName(X), "MAILBOX");
}

TEST(Extent, CurrentOrClampedFramebuffer) {
    VkSurfaceCapabilitiesKHR caps{};
    // A surface that reports a definite size dictates it, so the requested 1234 is ignored.
    caps.currentExtent = {800, 600};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 4096};
    EXPECT_EQ(chooseExtentFor(caps, 1234, 567).width, 800u);
    // In Vulkan this value means that the surface takes its size from the swapchain. Only then
    // does the framebuffer size count, clamped to the allowed range.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    caps.maxImageExtent = {1920, 1080};
    VkExtent2D e = chooseExtentFor(caps, 5000, 4000);
    EXPECT_EQ(e.width, 1920u);
    EXPECT_EQ(e.height, 1080u);
    caps.minImageExtent = {64, 64};
    // Each axis is clamped on its own: 10 rises to the minimum of 64, while 700 already lies
    // between 64 and 1080 and stays.
    e = chooseExtentFor(caps, 10, 700);
    EXPECT_EQ(e.width, 64u);
    EXPECT_EQ(e.height, 700u);
}

TEST(ImageCount, Table) {
    struct Case { uint32_t min, max, want; };
    // The choice is one image more than the minimum, capped by the maximum: 3 with a limit of 8
    // gives 4, but 2 with a limit of 2 stays 2. A maximum of 0 means no limit in Vulkan, so 2 with
    // 0 must give 3; treating the 0 as a cap would break that.
    for (const Case& c : {Case{2, 2, 2}, Case{2, 0, 3}, Case{3, 8, 4}, Case{1, 3, 2}}) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.minImageCount = c.min;
        caps.maxImageCount = c.max;
        EXPECT_EQ(chooseImageCount(caps), c.want) << c.min << " " << c.max;
    }
}

TEST(MemoryType, RequiredAndPreferredProperties) {
    // Bit i of the mask passed below allows memory type i, so 0xF allows all four types and 0x6
    // only types 1 and 2.
    VkPhysicalDeviceMemoryProperties p{};
    const auto DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
               HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    p.memoryTypeCount = 4;
    p.memoryTypes[0].propertyFlags = DL;
    p.memoryTypes[1].propertyFlags = HV | HC;
    p.memoryTypes[2].propertyFlags = HV | HC | CA;
    p.memoryTypes[3].propertyFlags = DL | HV | HC;
    EXPECT_EQ(chooseMemoryType(p, 0xF, 0), 0u) << "device-local first";
    // Type 3 is the only one both device-local and host-visible, so it wins for sequential writes.
    // Once the mask excludes it, the choice falls to type 1 and not to the cached type 2.
    EXPECT_EQ(chooseMemoryType(p, 0xF, AllocMapped | AllocHostSequentialWrite), 3u);
    EXPECT_EQ(chooseMemoryType(p, 0x6, AllocMapped | AllocHostSequentialWrite), 1u);
    // For random access, cached memory outweighs device-local memory, so type 2 is taken over type
    // 3.
    EXPECT_EQ(chooseMemoryType(p, 0xF, AllocMapped | AllocHostRandom), 2u) << "cached for reads";
    // Host visibility is a requirement for mapped memory, unlike the preferences above: type 0 is
    // allowed but can't be mapped, so the search fails with UINT32_MAX.
    EXPECT_EQ(chooseMemoryType(p, 0x1, AllocMapped), UINT32_MAX) << "nothing host-visible allowed";
    EXPECT_EQ(chooseMemoryType(p, 0x0, 0), UINT32_MAX);
    EXPECT_EQ(chooseMemoryType(p, 0x2, 0), 1u) << "any allowed type beats none";
}

TEST(Pipeline, StateFromDescription) {
    PipelineDesc d;
    // No device exists in this test, so the handles are made-up nonzero values that only have to
    // differ from null.
    d.vertexShader = reinterpret_cast<VkShaderModule>(uintptr_t(1));
    d.colorFormat = VK_FORMAT_B8G8R8A8_SRGB;
    d.depthFormat = VK_FORMAT_D32_SFLOAT;
    {
        PipelineState s;
        fillPipelineState(d, s);
        EXPECT_EQ(s.pipeline.stageCount, 1u) << "no fragment shader";
        EXPECT_EQ(s.colorBlend.attachmentCount, 1u);
        EXPECT_EQ(s.rendering.colorAttachmentCount, 1u);
        EXPECT_EQ(s.rendering.pColorAttachmentFormats[0], VK_FORMAT_B8G8R8A8_SRGB);
        EXPECT_EQ(s.raster.depthBiasEnable, VK_FALSE);
        EXPECT_EQ(s.blendAttachment.blendEnable, VK_FALSE);
        EXPECT_EQ(s.blendAttachment.colorWriteMask, 0xFu);
        EXPECT_EQ(s.dynamic.dynamicStateCount, 2u);
        // The create info points into the same PipelineState object, so the state has to stay in
        // place from the time it is filled until the pipeline is created.
        EXPECT_EQ(s.pipeline.pNext, &s.rendering);
    }
    d.fragmentShader = reinterpret_cast<VkShaderModule>(uintptr_t(2));
    d.colorFormat = VK_FORMAT_UNDEFINED; // depth only
    // The slope factor alone is enough to switch depth bias on.
    d.depthBiasSlope = 1.5f;
    d.stencilTest = true;
    d.blend = true;
    {
        PipelineState s;
        fillPipelineState(d, s);
        EXPECT_EQ(s.pipeline.stageCount, 2u);
        EXPECT_EQ(s.stages[0].stage, VK_SHADER_STAGE_VERTEX_BIT);
        EXPECT_EQ(s.stages[1].stage, VK_SHADER_STAGE_FRAGMENT_BIT);
        // With no colour format, the blend state and the rendering info must both say zero
        // attachments. The blend attachment itself is still filled in, as the factors checked
        // below show.
        EXPECT_EQ(s.colorBlend.attachmentCount, 0u);
        EXPECT_EQ(s.rendering.colorAttachmentCount, 0u);
        EXPECT_EQ(s.raster.depthBiasEnable, VK_TRUE);
        // Passing only on equality and then counting up means that a pixel whose stencil value
        // starts at the reference is drawn once; later fragments there no longer match.
        EXPECT_EQ(s.depthStencil.front.passOp, VK_STENCIL_OP_INCREMENT_AND_CLAMP);
        EXPECT_EQ(s.depthStencil.back.compareOp, VK_COMPARE_OP_EQUAL);
        EXPECT_EQ(s.blendAttachment.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
        EXPECT_EQ(s.blendAttachment.srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
    }
    // Zero-initialised, so its colour write mask is 0. The mask of 0 below proves that nothing
    // from the description is merged in; whoever supplies an override has to set the write mask
    // too.
    VkPipelineColorBlendAttachmentState additive{};
    additive.blendEnable = VK_TRUE;
    additive.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
    d.blendOverride = &additive;
    PipelineState s;
    fillPipelineState(d, s);
    EXPECT_EQ(s.blendAttachment.dstColorBlendFactor, VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(s.blendAttachment.colorWriteMask, 0u) << "the override replaces the state whole";
}

TEST(Upload, MipChainOffsets) {
    // A 4x2 image with three levels at 4 bytes per pixel: 4*2*4 = 32 bytes, then 2x1 with 8 bytes,
    // then 1x1 with 4. The offsets are the running sums 0, 32 and 40. The last height stays at 1,
    // since halving it again would give 0 and an empty copy.
    const auto c = mipChainCopies(4, 2, 3, 4);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].offset, 0u);
    EXPECT_EQ(c[0].bytes, 32u);
    EXPECT_EQ(c[1].offset, 32u);
    EXPECT_EQ(c[1].bytes, 8u);
    EXPECT_EQ(c[1].width, 2u);
    EXPECT_EQ(c[1].height, 1u);
    EXPECT_EQ(c[2].offset, 40u);
    EXPECT_EQ(c[2].bytes, 4u);
}

TEST(ShaderFile, ReadAndCheck) {
    const auto dir = std::filesystem::path(VN_TEST_TMP) / "vkcore_shader_file";
    std::filesystem::create_directories(dir);
    const auto empty = (dir / "empty.spv").string();
    // Opening and closing the stream creates a file of zero bytes. Reading it succeeds with an
    // empty result, while the missing file further down throws.
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_TRUE(readFile(empty).empty());
    EXPECT_FALSE(looksLikeSpirv(readFile(empty)));
    // Caught by hand because the message is checked as well as the type; FAIL covers the case
    // where nothing is thrown.
    try {
        readFile((dir / "missing.spv").string());
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "failed to open " + (dir / "missing.spv").string());
    }
    // Uses a compiled shader from the program's own folder, so the shaders have to be built before
    // this test runs.
    const auto real = readFile(std::string(VN_PROGRAM_DIR) + "/shaders/mesh.vert.spv");
    EXPECT_TRUE(looksLikeSpirv(real));
    // SPIR-V is a stream of 4-byte words. Dropping one byte leaves the magic number intact, so
    // only the length check can refuse this copy.
    auto cut = real;
    cut.pop_back();
    EXPECT_FALSE(looksLikeSpirv(cut)) << "not a whole number of words";
    // 24 bytes is a whole number of words and longer than the five-word SPIR-V header, which
    // leaves the magic number as the only reason to refuse it.
    auto text = std::vector<char>(24, 'x');
    EXPECT_FALSE(looksLikeSpirv(text)) << "no magic number";
}

TEST(Validation, IgnoredMessages) {
    const auto W = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    // These two message ids are ignored even as warnings, and an info message is ignored whatever
    // its id.
    EXPECT_TRUE(ignoredValidationMessage("VUID-VkSwapchainCreateInfoKHR-imageFormat-01778", W));
    EXPECT_TRUE(ignoredValidationMessage("VUID-VkImageViewCreateInfo-usage-02275", W));
    EXPECT_TRUE(ignoredValidationMessage("anything", VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT));
    // A message can arrive without an id. It must not be ignored for that, nor may the null
    // pointer be compared as text.
    EXPECT_FALSE(ignoredValidationMessage(nullptr, W));
    EXPECT_FALSE(ignoredValidationMessage("VUID-other", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT));
    const auto info = debugMessengerInfo();
    // 0x1100 is the warning bit 0x100 plus the error bit 0x1000, so info and verbose messages
    // aren't requested at all. The type mask 7 is general, validation and performance together.
    EXPECT_EQ(info.messageSeverity, 0x1100u);
    EXPECT_EQ(info.messageType, 7u);
}
