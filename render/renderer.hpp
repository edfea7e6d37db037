#pragma once
// The one Vulkan renderer: owns every GPU object of the program, draws one
// scene per frame (sky, five world streams, the 2D list), takes screenshots,
// and offers the 2D drawing calls that append to a caller-owned list.
#include "render/frame_uniforms.hpp"
#include "render/scene.hpp"
#include "render/shadow_map.hpp"
#include "render/sky.hpp"
#include "vkcore/context.hpp"
#include "vkcore/resources.hpp"
#include "vkcore/swapchain.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace window {
class Window;
}

namespace render {

// A buffer in host-visible, persistently mapped memory; empty when null.
struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    vkcore::Allocation allocation = nullptr;
    void* mapped = nullptr;
    uint64_t size = 0;
};

struct RetiredBuffer {
    HostBuffer buffer;
    uint64_t frame = 0; // the frame counter when it was retired
};

struct Glyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0; // atlas coordinates of the box
    float xoff = 0, yoff = 0;             // pen on the baseline to the box, pixels at the baked size
    float width = 0, height = 0;
    float advance = 0;
};
static_assert(sizeof(Glyph) == 9 * sizeof(float));

// Glyphs of code points 32 to 255 (index = code point - 32); empty when the
// font failed to bake.
struct GlyphTable {
    std::vector<Glyph> glyphs;
    float pixelHeight = 0.0f;
    float ascent = 0.0f;
};

constexpr uint32_t kAtlasWidth = 2048;
constexpr uint32_t kAtlasHeight = 3076;
constexpr uint32_t kFramesInFlight = 2;
constexpr uint32_t kStreamSlots = 7; // 0-4 world, 5 the 2D list, 6 spare
constexpr int kFontBody = 0;
constexpr int kFontDisplay = 1;

// The passes of a frame, in the order the renderer draws them.
enum class Pass : int { Clear, Depth, Shading, Sky, Overlay };

class Renderer {
public:
    Renderer() = default;
    ~Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Builds everything for the window; throws std::runtime_error on any GPU
    // failure. A font that cannot be baked is reported and its text stays empty.
    void init(window::Window& window, const std::string& shaderDir, const std::string& bodyFont,
              const std::string& displayFont, bool validation);
    // Releases every GPU object; does nothing without a device.
    void shutdown();
    void drawFrame(window::Window& window, const Scene& scene);
    void recreateSwapchain(window::Window& window);
    glm::vec2 screenSize() const;

    // 2D calls: they only append to the list.
    void fillRect(DrawList& list, float x, float y, float w, float h, const glm::vec4& color) const;
    void fillCircle(DrawList& list, const glm::vec2& centre, float radius, const glm::vec4& color,
                    int segments) const;
    void drawLine(DrawList& list, const glm::vec2& a, const glm::vec2& b, float thickness,
                  const glm::vec4& color) const;
    void drawText(DrawList& list, float x, float y, std::string_view text, const glm::vec4& color,
                  float size, int font = kFontBody) const;
    void drawTextOutlined(DrawList& list, float x, float y, std::string_view text,
                          const glm::vec4& color, float size, float outline, int font = kFontBody) const;
    float measureText(std::string_view text, float size, int font = kFontBody) const;
    const GlyphTable& fontFor(int font, float size) const;

    // Buffers that may grow while a frame in flight still reads the old ones.
    HostBuffer createHostBuffer(uint64_t size, VkBufferUsageFlags usage);
    void retireBuffer(const HostBuffer& buffer);
    void collectRetiredBuffers(bool force);
    void ensureStreamCapacity(uint32_t frame, uint32_t slot, uint64_t bytes);
    VkShaderModule loadShader(const std::string& name);
    vkcore::GpuImage createDepthImage();

    // Members, in the order they are built.
    vkcore::Context context;
    vkcore::Swapchain swapchain;
    vkcore::Frames frames;
    vkcore::GpuImage depthImage;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline worldPipeline = VK_NULL_HANDLE; // every stream in one shader: the reference drawing
    VkPipeline depthPipeline = VK_NULL_HANDLE; // depth only, every stream
    // The shading pass: the unlit streams (glow, ghosts, light columns) here;
    // the solid stream, the sea and the solid stream's details by the frame's
    // point and spot light counts, each rounded up to 0, 1, 2, 4 or 8 slots
    // (made on first use, see shadingPipeline). The sea and the details test
    // LESS and write depth: they have no depth pass.
    VkPipeline streamPipelines[StreamCount] = {};
    static constexpr int kSlotSteps = 5;
    static constexpr int kLitSolid = 0, kLitSea = 1, kLitDetails = 2;
    VkPipeline litPipelines[3][kSlotSteps][kSlotSteps] = {};
    VkShaderModule meshShader = VK_NULL_HANDLE;
    VkShaderModule litShaders[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE}; // solid, sea
    vkcore::PipelineDesc shadingDesc;
    VkPipeline uiPipeline = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSets[kFramesInFlight] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    HostBuffer uniformBuffers[kFramesInFlight];
    HostBuffer streamBuffers[kFramesInFlight][kStreamSlots];
    ShadowMap shadowMap;
    BoneBuffers boneBuffers;
    Sky sky;
    vkcore::GpuImage whiteTexture;
    vkcore::GpuImage fontAtlas;
    VkSampler sampler = VK_NULL_HANDLE;
    std::vector<RetiredBuffer> retiredBuffers;
    uint64_t frameCounter = 0;
    std::string screenshotRequest; // a path: the next drawn frame is saved there
    std::string lastScreenshot;
    bool lastScreenshotOk = false;
    GlyphTable glyphTables[3]; // body 40 px, body 96 px, display 64 px
    glm::vec2 whiteTexel{0.0f, 0.0f};
    std::string shaderDir;
    // Set while a swapchain re-creation is owed (the window's flag is taken
    // at once, so a re-creation that has to wait keeps it here).
    bool resizePending = false;
    // Draws as the plain design does (sky first, one world shader, no depth
    // pass), to check the faster drawing against it.
    bool referenceDrawing = false;
    // CPU seconds of the last frame's own work, and its fence wait.
    double lastFrameCpuSeconds = 0.0;
    double lastFenceWait = 0.0;
    // Of that work, the copies into the stream buffers; and the seconds spent
    // presenting the frame before and submitting this one (lavapipe's present
    // waits until the frame before is drawn).
    double lastUploadSeconds = 0.0;
    double lastPresentSeconds = 0.0;
    // A frame leaves out the passes after this one: the benchmark times each
    // pass by what leaving it out saves.
    Pass drawUpTo = Pass::Overlay;
    // The scene's kept triangles (render/kept_mesh.cpp): the last mesh shown,
    // in a device-local buffer, and which contents it holds.
    HostBuffer keptBuffer;
    uint64_t keptGeneration = 0;
    uint32_t keptVertices = 0;

private:
    void bakeAtlas(const std::string& bodyFont, const std::string& displayFont);
    void createPipelines();
    VkPipeline createShadingPipeline(int lit, int pointSlots, int spotSlots);
    std::vector<uint8_t> detailFlags; // splitOccluders' scratch, kept from frame to frame

public:
    // The shading pass's pipeline for a stream with that many lights; for the
    // solid stream's details when `details` is set.
    VkPipeline shadingPipeline(int stream, size_t pointLights, size_t spotLights, bool details = false);
    // Uploads the scene's kept mesh when it is new to the renderer.
    void prepareKept(const Scene& scene);
    // Whether the scene draws kept triangles in that stream this frame.
    bool keptDrawn(const Scene& scene, int stream) const;
    // Draws them, with the pipeline and push constants already bound.
    void recordKept(VkCommandBuffer cmd, const Scene& scene, int stream) const;
    // A solid triangle covering less than this share of the screen is a
    // detail: it hides too little to pay for its place in the depth pass
    // (in the dive at 1280 x 720 this takes near a third off lavapipe's queue
    // thread, which sets up and bins every triangle).
    float detailShare = 1.0f / 3000.0f;
    void takeScreenshot(const vkcore::FrameInfo& fi, VkBuffer buffer, vkcore::Allocation mem, void* mapped);
};

// A 2D vertex as the GPU gets it: the normal slot carries (u, v, alpha).
inline Vertex uiToVertex(const UiVertex& v) { return {{v.x, v.y, 0.0f}, {v.u, v.v, v.a}, {v.r, v.g, v.b}}; }

// Next code point of a UTF-8 text; bad bytes give '?', U+2019 gives '\''.
uint32_t nextCodepoint(std::string_view text, size_t& pos);
// Whether screenshots can be read back from a swapchain of this format.
bool screenshotFormat(VkFormat format);
// Tightly packed RGB from mapped swapchain pixels (BGRA formats swapped).
void swapchainToRgb(const uint8_t* pixels, uint32_t width, uint32_t height, VkFormat format,
                    std::vector<uint8_t>& rgb);

} // namespace render
