/*
 * Draws the sky behind the scene, then the stars, then six more instances from the star buffer.
 * create builds the map texture, pipelines and star buffer; when a valid map is given,
 * generateStars adds stars where the map is bright. buildCells sorts the stars by patch of sky, so
 * that each patch is one run of instances in the buffer. When draw is given a frame, visibleCells
 * turns the patches in view into a few instance ranges; otherwise all stars are drawn. create must
 * have succeeded before draw, and destroy releases everything, even after a create that threw
 * partway.
 */
#include "render/sky.hpp"

#include "assets/sky_map_file.hpp"
#include "render/pipeline_layouts.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace render {

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

// Bands run from pole to pole in declination. The cell count follows the cosine at the middle of
// the band, so cells keep a similar width on the sky: 36 at most near the equator, 18 at 60
// degrees, and at least 1 at the poles.
int starCellsInBand(int band) {
    const double mid = ((band + 0.5) / kStarBands - 0.5) * kPi;
    return std::max(1, int(std::lround(std::cos(mid) * 36.0)));
}

int starCellIndex(float ra, float dec) {
    // Clamped before the conversion: a star read from a file may hold anything.
    const double bandF = std::floor((double(dec) / kPi + 0.5) * kStarBands);
    // A declination of exactly pi/2 gives kStarBands, one past the last band, so it is clamped
    // back. NaN and infinity go to band 0.
    const int b = std::isfinite(bandF) ? int(std::clamp(bandF, 0.0, double(kStarBands - 1))) : 0;
    const int n = starCellsInBand(b);
    // fmod keeps the sign of its input, so negative angles are shifted up by a full turn below. In
    // a band of 36 cells, 1.0 rad falls in column 5, and -1.0 becomes 5.28 and falls in column 30.
    double a = std::fmod(double(ra), 2.0 * kPi);
    if (!std::isfinite(a))
        a = 0.0;
    if (a < 0.0)
        a += 2.0 * kPi;
    const double col = std::floor(a / (2.0 * kPi) * n);
    // A tiny negative angle can round to a full turn after the shift, which would give column n
    // without the clamp.
    const int c = int(std::clamp(col, 0.0, double(n - 1)));
    // The stride is 36 even for bands with fewer cells, which leaves some slots empty. buildCells
    // undoes it with / 36 and % 36, so both must change together.
    return b * 36 + c;
}

// Turns a map texel into a weight for placing stars. Values up to 57 give 0, 100 gives about 0.42,
// and 140 or more give 1.
float starDensity(uint8_t v) {
    const float x = v / 255.0f;
    return std::clamp((x * x - 0.05f) * 4.0f, 0.0f, 1.0f);
}

// Unit vector with the celestial pole on +z and right ascension 0 on +x.
glm::vec3 starDirection(float ra, float dec) {
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// glm indexes the column first, so a row takes element i of each column.
glm::vec4 matrixRow(const glm::mat4& m, int i) { return {m[0][i], m[1][i], m[2][i], m[3][i]}; }

double splitmixUnit(SplitMix& s) {
    s.state += 0x9E3779B97F4A7C15ull;
    uint64_t z = s.state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) * (1.0 / 9007199254740992.0);
}

// Places at most n stars in a single walk over the map, with a chance proportional to each texel's
// weight. The same map, size, n and seed give the same stars. A null or empty map, or one too dim
// to have any weight, gives none.
std::vector<Star> Sky::generateStars(uint32_t w, uint32_t h, const uint8_t* map, uint32_t n,
                                     uint64_t seed) {
    std::vector<Star> stars;
    if (!map || w == 0 || h == 0 || n == 0)
        return stars;
    std::vector<double> rowWeight(h);
    double total = 0.0;
    for (uint32_t i = 0; i < h; ++i) {
        // Each row spans the full circle, but rows near the poles cover less sky, so texels are
        // weighted by the cosine of the row's declination. Row 0 is the north end.
        rowWeight[i] = std::cos((0.5 - (i + 0.5) / h) * kPi);
        for (uint32_t j = 0; j < w; ++j)
            total += rowWeight[i] * starDensity(map[size_t(i) * w + j]);
    }
    if (total <= 0.0)
        return stars;
    SplitMix rng(seed);
    // The running sums of n + 1 random exponential gaps, scaled to the total weight, act as n
    // sorted uniform thresholds, so no sort is needed. Gaps 1, 2, 1 with a total of 8 give a scale
    // of 2 and thresholds 2 and 6. The extra gap also keeps gaps[stars.size()] in range after the
    // last star.
    std::vector<double> gaps(size_t(n) + 1);
    double sum = 0.0;
    for (double& g : gaps) {
        g = -std::log(1.0 - splitmixUnit(rng));
        sum += g;
    }
    const double scale = total / sum;
    double threshold = scale * gaps[0];
    double acc = 0.0;
    stars.reserve(n);
    for (uint32_t i = 0; i < h && stars.size() < n; ++i) {
        // Declination is later picked evenly between the sines of the row's edges, which spreads
        // stars evenly over the row's area on the sphere.
        const double sTop = std::sin((0.5 - double(i) / h) * kPi);
        const double sBottom = std::sin((0.5 - double(i + 1) / h) * kPi);
        for (uint32_t j = 0; j < w && stars.size() < n; ++j) {
            acc += rowWeight[i] * starDensity(map[size_t(i) * w + j]);
            // A loop rather than a test, since one heavy texel can pass several thresholds.
            while (acc > threshold && stars.size() < n) {
                // Each star takes four numbers in this order; changing the order or the number of
                // draws changes all the stars that follow.
                const double u1 = splitmixUnit(rng), u2 = splitmixUnit(rng);
                const double u3 = splitmixUnit(rng), u4 = splitmixUnit(rng);
                // Right ascension falls from pi at the left edge of the map to -pi at the right,
                // and negatives wrap. With w = 4, j = 3 and u1 = 0.5 this is -0.75 pi, stored as
                // 1.25 pi.
                double ra = (0.5 - (u1 + j) / w) * 2.0 * kPi;
                if (ra < 0.0)
                    ra += 2.0 * kPi;
                const double dec = std::asin(std::clamp(sBottom + u2 * (sTop - sBottom), -1.0, 1.0));
                // Since 2.1 / 0.35 = 6 and 3.15 / 0.35 = 9, the result lies between 106 and 109.
                // Picking evenly before the logarithm favours the upper end: u3 = 0.5 gives about
                // 108.2.
                const double lo = std::pow(10.0, 2.1), hi = std::pow(10.0, 3.15);
                const double mag = 100.0 + std::log10(lo + u3 * (hi - lo)) / 0.35;
                stars.push_back({float(ra), float(dec), float(mag), float(0.2 + 0.6 * u4)});
                threshold += scale * gaps[stars.size()];
            }
        }
    }
    return stars;
}

// Counting sort by cell. It reorders the caller's stars in place, so indices taken earlier no
// longer apply, and returns the non-empty cells in slot order with back-to-back ranges.
std::vector<StarCell> Sky::buildCells(std::vector<Star>& stars) {
    std::vector<uint32_t> counts(kStarCellSlots, 0);
    std::vector<int> index(stars.size());
    for (size_t i = 0; i < stars.size(); ++i) {
        index[i] = starCellIndex(stars[i].rightAscension, stars[i].declination);
        ++counts[size_t(index[i])];
    }
    // First star of each slot: counts 2, 0, 3 give starts 0, 2, 2. A copy is advanced while
    // placing stars, because the starts are needed again for the cells.
    std::vector<uint32_t> start(kStarCellSlots, 0);
    for (int c = 1; c < kStarCellSlots; ++c)
        start[size_t(c)] = start[size_t(c - 1)] + counts[size_t(c - 1)];
    std::vector<Star> sorted(stars.size());
    std::vector<uint32_t> next = start;
    for (size_t i = 0; i < stars.size(); ++i)
        sorted[next[size_t(index[i])]++] = stars[i];
    stars.swap(sorted);

    std::vector<StarCell> cells;
    for (int c = 0; c < kStarCellSlots; ++c) {
        if (counts[size_t(c)] == 0)
            continue;
        const int b = c / 36, col = c % 36;
        const int n = starCellsInBand(b);
        const double decLo = (double(b) / kStarBands - 0.5) * kPi;
        const double decHi = (double(b + 1) / kStarBands - 0.5) * kPi;
        const double raLo = 2.0 * kPi * col / n, raHi = 2.0 * kPi * (col + 1) / n;
        StarCell cell;
        cell.centre = starDirection(float((raLo + raHi) / 2), float((decLo + decHi) / 2));
        // Nine points along each of the four edges are compared with the centre. The smallest dot
        // product belongs to the farthest one, whose angle becomes the radius, plus half a degree
        // of slack.
        double w = 1.0;
        for (int k = 0; k <= 8; ++k) {
            const double t = k / 8.0;
            const double ra = raLo + (raHi - raLo) * t, dec = decLo + (decHi - decLo) * t;
            const glm::vec3 edges[4] = {starDirection(float(ra), float(decLo)),
                                        starDirection(float(ra), float(decHi)),
                                        starDirection(float(raLo), float(dec)),
                                        starDirection(float(raHi), float(dec))};
            for (const glm::vec3& e : edges)
                w = std::min(w, double(glm::dot(cell.centre, e)));
        }
        cell.radius = float(std::acos(std::clamp(w, -1.0, 1.0)) + 0.008726646259971648);
        cell.first = start[size_t(c)];
        cell.count = counts[size_t(c)];
        cells.push_back(cell);
    }
    return cells;
}

// Replaces the contents of ranges with the instance runs that may be in view. It errs towards
// keeping a cell; margin, in radians, widens each one further.
void Sky::visibleCells(const CelestialFrame& F, const PushConstants& push, const glm::vec3& eye,
                       std::vector<StarRange>& ranges, float margin) const {
    ranges.clear();
    const glm::mat4& M = push.matrix;
    // Left, right, bottom and top clip planes from the rows of the matrix, with the inside
    // positive. They are normalised below so that a dot product is a distance; the lower bound
    // avoids dividing by zero.
    glm::vec4 planes[4] = {matrixRow(M, 3) + matrixRow(M, 0), matrixRow(M, 3) - matrixRow(M, 0),
                           matrixRow(M, 3) + matrixRow(M, 1), matrixRow(M, 3) - matrixRow(M, 1)};
    for (glm::vec4& p : planes)
        p /= std::max(glm::length(glm::vec3(p)), 1e-12f);
    for (const StarCell& cell : cells) {
        const float a = margin + cell.radius;
        // Cells with a wider angle skip both tests and are always kept. Below 1.5, just under
        // pi/2, the sine still grows with the angle, which the next test needs.
        if (a < 1.5f) {
            const glm::vec3 d = F.x * cell.centre.x + F.y * cell.centre.y + F.pole * cell.centre.z;
            // d.y is the sine of the centre's height above the horizontal, so this drops cells
            // that lie wholly below it. With a = 0.1, a centre at -0.2 rad is dropped and one at
            // -0.05 is kept.
            if (d.y < -std::sin(a))
                continue;
            const glm::vec3 p = eye + 100.0f * d;
            bool outside = false;
            // The cell is treated as a sphere around a point 100 units from the eye. Its radius is
            // the chord for angle a, 2 * 100 * sin(a / 2), about 20 units for a = 0.2.
            for (const glm::vec4& pl : planes)
                if (glm::dot(glm::vec3(pl), p) + pl.w < -200.0f * std::sin(a / 2.0f))
                    outside = true;
            if (outside)
                continue;
        }
        // Neighbouring cells share one draw: a range of 5 stars from 0 followed by a cell of 3
        // from 5 becomes 8 from 0. This works because buildCells emits cells in buffer order.
        if (!ranges.empty() && ranges.back().first + ranges.back().count == cell.first)
            ranges.back().count += cell.count;
        else
            ranges.push_back({cell.first, cell.count});
    }
}

// Shader modules are needed only while the pipeline is being created, so they are destroyed on
// success and on each failure path. desc is a copy, so the caller's description keeps its own
// shaders.
VkPipeline Sky::buildPipeline(vkcore::Context& ctx, const std::string& dir, const char* vert,
                              const char* frag, vkcore::PipelineDesc desc) {
    desc.vertexShader = loadShaderFile(ctx, dir, vert);
    try {
        desc.fragmentShader = loadShaderFile(ctx, dir, frag);
    } catch (...) {
        vkDestroyShaderModule(ctx.device, desc.vertexShader, nullptr);
        throw;
    }
    VkPipeline p = VK_NULL_HANDLE;
    try {
        p = ctx.createGraphicsPipeline(desc);
    } catch (...) {
        vkDestroyShaderModule(ctx.device, desc.vertexShader, nullptr);
        vkDestroyShaderModule(ctx.device, desc.fragmentShader, nullptr);
        throw;
    }
    vkDestroyShaderModule(ctx.device, desc.vertexShader, nullptr);
    vkDestroyShaderModule(ctx.device, desc.fragmentShader, nullptr);
    return p;
}

// Each handle goes into a member as soon as it exists, so after a throw destroy can release what
// was made. Nothing old is freed here, so call destroy before creating again.
void Sky::create(vkcore::Context& ctx, const vkcore::PipelineDesc& base, const std::string& shaderDir,
                 const StarField& field, const assets::SkyMap* map, uint32_t generatedCount) {
    // A map that fails validation counts as no map: a single zero texel is uploaded, the shaders
    // without a map are chosen and no stars are generated.
    hasMap = map && assets::validateSkyMap(*map);
    vkcore::ImageDesc d;
    d.format = VK_FORMAT_R8_UNORM;
    d.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    const uint8_t zero = 0;
    if (hasMap) {
        d.width = map->width;
        d.height = map->height;
        d.mipLevels = map->mipCount;
    }
    skyMap = ctx.createImage(d);
    if (hasMap)
        ctx.uploadImage(skyMap, map->texels.data(), map->texels.size(), 1);
    else
        ctx.uploadImage(skyMap, &zero, 1, 1);

    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // The map wraps around in right ascension but ends at the poles, so only U repeats.
    si.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    si.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.maxLod = 1000.0f;
    if (vkCreateSampler(ctx.device, &si, nullptr, &skyMapSampler) != VK_SUCCESS) {
        skyMapSampler = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create the sky map sampler");
    }

    VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                   VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    lci.bindingCount = 1;
    lci.pBindings = &b;
    if (vkCreateDescriptorSetLayout(ctx.device, &lci, nullptr, &skyMapSetLayout) != VK_SUCCESS) {
        skyMapSetLayout = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create the sky map set layout");
    }

    // draw binds only set 1 and counts on set 0 having been bound already. That binding survives
    // only while this layout and the renderer's agree on set 0 and on the push constant range.
    setLayout0 = createSetLayout(ctx.device);
    const VkDescriptorSetLayout sets[2] = {setLayout0, skyMapSetLayout};
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, kPushBytes};
    VkPipelineLayoutCreateInfo pci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pci.setLayoutCount = 2;
    pci.pSetLayouts = sets;
    pci.pushConstantRangeCount = 1;
    pci.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(ctx.device, &pci, nullptr, &skyPipelineLayout) != VK_SUCCESS) {
        skyPipelineLayout = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create the sky's pipeline layout");
    }

    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo poolci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolci.maxSets = 1;
    poolci.poolSizeCount = 1;
    poolci.pPoolSizes = &ps;
    if (vkCreateDescriptorPool(ctx.device, &poolci, nullptr, &pool) != VK_SUCCESS) {
        pool = VK_NULL_HANDLE;
        throw std::runtime_error("failed to create the sky map pool");
    }
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &skyMapSetLayout;
    if (vkAllocateDescriptorSets(ctx.device, &ai, &skyMapSet) != VK_SUCCESS) {
        skyMapSet = VK_NULL_HANDLE;
        throw std::runtime_error("failed to allocate the sky map set");
    }
    VkDescriptorImageInfo ii{skyMapSampler, skyMap.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = skyMapSet;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    vkUpdateDescriptorSets(ctx.device, 1, &w, 0, nullptr);

    vkcore::PipelineDesc sky = base;
    sky.vertexBindings.clear();
    sky.vertexAttributes.clear();
    sky.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    sky.polygonMode = VK_POLYGON_MODE_FILL;
    sky.cullMode = VK_CULL_MODE_NONE;
    sky.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Tested but not written: the sky hides behind nearer geometry, and a fragment at depth 1.0
    // still passes where the depth buffer holds 1.0.
    sky.depthTest = true;
    sky.depthWrite = false;
    sky.depthCompare = VK_COMPARE_OP_LESS_OR_EQUAL;
    sky.depthBiasConstant = sky.depthBiasSlope = 0.0f;
    sky.blend = false;
    sky.blendOverride = nullptr;
    sky.layout = skyPipelineLayout;
    skyPipeline = buildPipeline(ctx, shaderDir, "sky.vert.spv",
                                hasMap ? "sky.frag.spv" : "sky_plain.frag.spv", sky);
    rayPipeline = buildPipeline(ctx, shaderDir, "sky_ray.vert.spv",
                                hasMap ? "sky_ray_map.frag.spv" : "sky_ray.frag.spv", sky);

    vkcore::PipelineDesc stars = sky;
    stars.layout = base.layout;
    // One Star per instance, read as a single vec4, so the stride of 16 must match sizeof(Star).
    stars.vertexBindings = {{0, 16, VK_VERTEX_INPUT_RATE_INSTANCE}};
    stars.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0}};
    VkPipelineColorBlendAttachmentState additive{};
    additive.blendEnable = VK_TRUE;
    additive.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    additive.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
    additive.colorBlendOp = VK_BLEND_OP_ADD;
    // Colour adds to what is there, while these alpha factors leave the target's alpha unchanged.
    additive.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    additive.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    additive.alphaBlendOp = VK_BLEND_OP_ADD;
    additive.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                              VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // Points at a local, which has to live until buildPipeline returns.
    stars.blendOverride = &additive;
    starPipeline = buildPipeline(ctx, shaderDir, "sky_stars.vert.spv", "sky_stars.frag.spv", stars);

    std::vector<Star> all = field.stars;
    if (hasMap && generatedCount > 0) {
        // Level 1, when present, has a quarter of the texels to walk: 4096 x 2048 becomes 2048 x
        // 1024. The fixed seed gives the same stars on each run for the same map.
        const uint32_t level = map->mipCount > 1 ? 1 : 0;
        const uint32_t w = level ? std::max(1u, map->width / 2) : map->width;
        const uint32_t h = level ? std::max(1u, map->height / 2) : map->height;
        const auto generated = generateStars(w, h, map->texels.data() + map->levelOffset(level),
                                             generatedCount, 1);
        all.insert(all.end(), generated.begin(), generated.end());
    }
    // Must come before the upload, because the cells' ranges index the sorted order. The count is
    // taken before the padding below, so padding entries are not drawn as stars.
    cells = buildCells(all);
    starCount = static_cast<uint32_t>(all.size());
    if (starCount > 0) {
        // The planet draw reads six instances from this buffer too.
        if (all.size() < 6)
            all.resize(6);
        ctx.uploadBuffer(all.data(), all.size() * sizeof(Star), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                         starBuffer, starAllocation);
    }
}

// Must be recorded inside a rendering pass with the renderer's set 0 bound. A null frame skips
// culling, and fast selects the ray pipeline if it exists.
void Sky::draw(VkCommandBuffer cmd, VkPipelineLayout rendererLayout, const PushConstants& push,
               VkExtent2D extent, const CelestialFrame* frame, bool fast) {
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    PushConstants p = push;
    p.stream = 0.0f;
    p.width = float(extent.width);
    p.height = float(extent.height);
    vkCmdPushConstants(cmd, rendererLayout, stages, 0, sizeof p, &p);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, fast && rayPipeline ? rayPipeline : skyPipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, skyPipelineLayout, 1, 1, &skyMapSet,
                            0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    if (starCount > 0) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, starPipeline);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &starBuffer, &offset);
        if (frame) {
            // The range vector is a member, so its memory is reused from frame to frame.
            visibleCells(*frame, p, glm::vec3(push.eye), visibleRanges, 0.02f);
            for (const StarRange& r : visibleRanges)
                vkCmdDraw(cmd, 6, r.count, 0, r.first);
        } else {
            vkCmdDraw(cmd, 6, starCount, 0, 0);
        }
        // Uses the star pipeline and buffer still bound from above, now with stream 1. It sits
        // inside this block because without stars there is no buffer to read.
        p.stream = 1.0f;
        vkCmdPushConstants(cmd, rendererLayout, stages, 0, sizeof p, &p);
        vkCmdDraw(cmd, 6, 6, 0, 0);
    }
    // Puts the caller's constants back, since stream, width and height were changed for the sky.
    vkCmdPushConstants(cmd, rendererLayout, stages, 0, sizeof push, &push);
}

// The GPU must be done with all of these objects. The null checks let it run after a partial
// create, and clearing the handles lets it run twice.
void Sky::destroy(vkcore::Context& ctx) {
    if (!ctx.device)
        return;
    if (skyPipeline)
        vkDestroyPipeline(ctx.device, skyPipeline, nullptr);
    if (rayPipeline)
        vkDestroyPipeline(ctx.device, rayPipeline, nullptr);
    if (starPipeline)
        vkDestroyPipeline(ctx.device, starPipeline, nullptr);
    if (starBuffer || starAllocation)
        ctx.destroyBuffer(starBuffer, starAllocation);
    if (pool)
        vkDestroyDescriptorPool(ctx.device, pool, nullptr);
    if (skyPipelineLayout)
        vkDestroyPipelineLayout(ctx.device, skyPipelineLayout, nullptr);
    if (skyMapSetLayout)
        vkDestroyDescriptorSetLayout(ctx.device, skyMapSetLayout, nullptr);
    if (setLayout0)
        vkDestroyDescriptorSetLayout(ctx.device, setLayout0, nullptr);
    if (skyMapSampler)
        vkDestroySampler(ctx.device, skyMapSampler, nullptr);
    ctx.destroyImage(skyMap);
    skyPipeline = rayPipeline = starPipeline = VK_NULL_HANDLE;
    setLayout0 = skyMapSetLayout = VK_NULL_HANDLE;
    skyPipelineLayout = VK_NULL_HANDLE;
    pool = VK_NULL_HANDLE;
    // Freed together with its pool, so the handle only needs clearing.
    skyMapSet = VK_NULL_HANDLE;
    skyMapSampler = VK_NULL_HANDLE;
    hasMap = false;
    starCount = 0;
    cells.clear();
    visibleRanges.clear();
}

} // namespace render
