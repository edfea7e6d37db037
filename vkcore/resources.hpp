#pragma once
// Buffers, images, shader modules, dynamic-rendering pipelines, one-shot
// uploads and the one image barrier the renderer records.
#include "vkcore/context.hpp"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vkcore {

struct ImageDesc {
    uint32_t width = 1;
    uint32_t height = 1;
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    uint32_t mipLevels = 1;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    VkImageCreateFlags createFlags = 0;
    bool dedicated = false;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

struct GpuImage {
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation = nullptr;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
};

struct PipelineDesc {
    VkShaderModule vertexShader = VK_NULL_HANDLE;
    VkShaderModule fragmentShader = VK_NULL_HANDLE;
    std::vector<VkVertexInputBindingDescription> vertexBindings;
    std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
    VkCullModeFlags cullMode = VK_CULL_MODE_NONE;
    VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    bool depthTest = true;
    bool depthWrite = true;
    float depthBiasConstant = 0.0f;
    float depthBiasSlope = 0.0f;
    VkCompareOp depthCompare = VK_COMPARE_OP_LESS;
    bool blend = false;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkFormat colorFormat = VK_FORMAT_UNDEFINED;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkFormat stencilFormat = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    bool stencilTest = false;
    const VkPipelineColorBlendAttachmentState* blendOverride = nullptr;
    float blendConstants[4] = {0, 0, 0, 0};
};

// Every create-info a pipeline needs, filled from a description; the
// structures point into each other, so the record must not be copied.
struct PipelineState {
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    VkPipelineVertexInputStateCreateInfo vertexInput{};
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
    VkPipelineViewportStateCreateInfo viewport{};
    VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    VkPipelineRasterizationStateCreateInfo raster{};
    VkPipelineMultisampleStateCreateInfo multisample{};
    VkPipelineDepthStencilStateCreateInfo depthStencil{};
    VkPipelineColorBlendAttachmentState blendAttachment{};
    VkPipelineColorBlendStateCreateInfo colorBlend{};
    VkFormat colorFormat = VK_FORMAT_UNDEFINED;
    VkPipelineRenderingCreateInfo rendering{};
    VkGraphicsPipelineCreateInfo pipeline{};

    PipelineState() = default;
    PipelineState(const PipelineState&) = delete;
    PipelineState& operator=(const PipelineState&) = delete;
};
void fillPipelineState(const PipelineDesc& desc, PipelineState& state);

// One copy region of a tightly packed mip chain.
struct MipCopy {
    uint32_t level = 0;
    VkDeviceSize offset = 0;
    VkDeviceSize bytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
std::vector<MipCopy> mipChainCopies(uint32_t width, uint32_t height, uint32_t levels,
                                    uint32_t bytesPerPixel);

// Checks what a shader module may be made from: a non-empty whole number of
// 32-bit words starting with the SPIR-V magic number.
bool looksLikeSpirv(const std::vector<char>& code);

// A layout transition of the first `levels` mip levels of one layer.
void imageBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout oldLayout,
                  VkImageLayout newLayout, VkPipelineStageFlags2 srcStage,
                  VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
                  VkAccessFlags2 dstAccess, VkImageAspectFlags aspect, uint32_t levels = 1);

std::vector<char> readFile(const std::string& path);

} // namespace vkcore
