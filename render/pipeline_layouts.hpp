#pragma once
// The renderer's descriptor set 0, its pipeline layout and shared sampler,
// and the shader loader; the sky builds its own copies from the same code.
#include "vkcore/context.hpp"

#include <vulkan/vulkan.h>

#include <string>

namespace render {

constexpr uint32_t kUniformBytes = 1392;
constexpr uint32_t kPushBytes = 112;

// Binding 0 the frame uniforms, 1 the shadow map, 2 the bone matrices,
// 3 to 8 texture slots, 9 the font atlas.
VkDescriptorSetLayout createSetLayout(VkDevice device);
VkPipelineLayout createPipelineLayout(VkDevice device, VkDescriptorSetLayout setLayout);
VkSampler createLinearSampler(VkDevice device);
// Reads folder + "/" + name and makes a module of it.
VkShaderModule loadShaderFile(vkcore::Context& ctx, const std::string& folder, const std::string& name);

} // namespace render
