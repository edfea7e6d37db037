#pragma once
// The three vertex formats the mesh shader stage can be built for.
#include <vulkan/vulkan.h>

#include <vector>

namespace render {

struct VertexLayout {
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
};

// Exactly render::Vertex: position, normal, colour.
VertexLayout staticVertexLayout();
// A 44-byte model vertex plus three vec4 per instance.
VertexLayout instancedVertexLayout();
// A 60-byte skinned vertex: bone indices, weights and region after the colour.
VertexLayout skinnedVertexLayout();

} // namespace render
