#pragma once
// The sky: a full-screen dome painted from the frame uniforms, an optional
// 8-bit sky map, a star field drawn as one instanced quad per star (sorted
// into cells so that a visible region is a few instance ranges), and six
// planet sprites.
#include "assets/sky_map.hpp"
#include "assets/star.hpp"
#include "render/scene.hpp"
#include "vkcore/context.hpp"
#include "vkcore/resources.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace render {

using Star = assets::Star;
using StarField = assets::StarField;

struct StarCell {
    glm::vec3 centre{0.0f}; // unit vector, celestial coordinates
    float radius = 0.0f;    // angular radius, radians
    uint32_t first = 0;
    uint32_t count = 0;
};
static_assert(sizeof(StarCell) == 24);

struct StarRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// The three world-space axes of the celestial sphere.
struct CelestialFrame {
    glm::vec3 x{1, 0, 0};
    glm::vec3 y{0, 1, 0};
    glm::vec3 pole{0, 0, 1};
};

constexpr int kStarBands = 18;
constexpr int kStarCellSlots = kStarBands * 36; // 648 indices, with gaps
int starCellsInBand(int band);
int starCellIndex(float rightAscension, float declination);
float starDensity(uint8_t texel);
glm::vec3 starDirection(float rightAscension, float declination);
glm::vec4 matrixRow(const glm::mat4& m, int i);

// The splitmix64 stream behind star generation.
struct SplitMix {
    uint64_t state;
    explicit SplitMix(uint64_t seed) : state((seed + 1) * 0x9E3779B97F4A7C15ull) {}
};
double splitmixUnit(SplitMix& s);

class Sky {
public:
    VkPipeline skyPipeline = VK_NULL_HANDLE;
    // The same dome with less work for each pixel (sky_ray.vert).
    VkPipeline rayPipeline = VK_NULL_HANDLE;
    VkPipeline starPipeline = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout0 = VK_NULL_HANDLE;
    VkDescriptorSetLayout skyMapSetLayout = VK_NULL_HANDLE;
    VkPipelineLayout skyPipelineLayout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet skyMapSet = VK_NULL_HANDLE;
    vkcore::GpuImage skyMap;
    VkSampler skyMapSampler = VK_NULL_HANDLE;
    bool hasMap = false;
    VkBuffer starBuffer = VK_NULL_HANDLE;
    vkcore::Allocation starAllocation = nullptr;
    uint32_t starCount = 0;
    std::vector<StarCell> cells;
    std::vector<StarRange> visibleRanges;

    void create(vkcore::Context& ctx, const vkcore::PipelineDesc& base, const std::string& shaderDir,
                const StarField& field, const assets::SkyMap* map, uint32_t generatedCount);
    // fast: the dome through rayPipeline.
    void draw(VkCommandBuffer cmd, VkPipelineLayout rendererLayout, const PushConstants& push,
              VkExtent2D extent, const CelestialFrame* frame, bool fast = false);
    void destroy(vkcore::Context& ctx);

    static std::vector<Star> generateStars(uint32_t width, uint32_t height, const uint8_t* map,
                                           uint32_t count, uint64_t seed);
    // Sorts the stars by cell (stable) and gives the non-empty cells in index order.
    static std::vector<StarCell> buildCells(std::vector<Star>& stars);
    void visibleCells(const CelestialFrame& frame, const PushConstants& push, const glm::vec3& eye,
                      std::vector<StarRange>& ranges, float margin) const;

private:
    VkPipeline buildPipeline(vkcore::Context& ctx, const std::string& dir, const char* vert,
                             const char* frag, vkcore::PipelineDesc desc);
};

} // namespace render
