/*
 * Builds the vertex input descriptions for static, instanced and skinned meshes. All three begin
 * with the same 36 bytes in binding 0 and then append their own attributes, so strides, offsets
 * and shader locations must change together.
 */
#include "render/vertex_layouts.hpp"

namespace render {

namespace {

VkVertexInputAttributeDescription attr(uint32_t location, uint32_t binding, VkFormat format,
                                       uint32_t offset) {
    return {location, binding, format, offset};
}

// Three packed vec3s, 12 bytes each, fill locations 0 to 2; extra per-vertex data therefore starts
// at offset 36.
void addPositionNormalColor(VertexLayout& l) {
    l.attributes.push_back(attr(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0));
    l.attributes.push_back(attr(1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12));
    l.attributes.push_back(attr(2, 0, VK_FORMAT_R32G32B32_SFLOAT, 24));
}

} // namespace

VertexLayout staticVertexLayout() {
    VertexLayout l;
    l.bindings.push_back({0, 36, VK_VERTEX_INPUT_RATE_VERTEX});
    addPositionNormalColor(l);
    return l;
}

VertexLayout instancedVertexLayout() {
    VertexLayout l;
    l.bindings.push_back({0, 44, VK_VERTEX_INPUT_RATE_VERTEX});
    // Three vec4s, advanced once per instance.
    l.bindings.push_back({1, 48, VK_VERTEX_INPUT_RATE_INSTANCE});
    addPositionNormalColor(l);
    l.attributes.push_back(attr(3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0));
    l.attributes.push_back(attr(4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 16));
    l.attributes.push_back(attr(5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 32));
    // Per-vertex despite its late location: these 8 bytes bring the stride to 44.
    l.attributes.push_back(attr(6, 0, VK_FORMAT_R32G32_SFLOAT, 36));
    return l;
}

VertexLayout skinnedVertexLayout() {
    VertexLayout l;
    // 36 shared bytes + 4 + 16 + 4.
    l.bindings.push_back({0, 60, VK_VERTEX_INPUT_RATE_VERTEX});
    addPositionNormalColor(l);
    l.attributes.push_back(attr(3, 0, VK_FORMAT_R8G8B8A8_UINT, 36));
    l.attributes.push_back(attr(4, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 40));
    l.attributes.push_back(attr(5, 0, VK_FORMAT_R32_UINT, 56));
    return l;
}

} // namespace render
