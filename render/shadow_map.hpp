#pragma once
// A square depth texture at binding 1, cleared to 1.0 once and sampled with
// a comparison sampler; and the per-frame bone matrix buffers at binding 2.
#include "vkcore/context.hpp"
#include "vkcore/resources.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace render {

struct ShadowMap {
    vkcore::GpuImage image;
    VkSampler sampler = VK_NULL_HANDLE;
    uint32_t size = 0;

    // extraUsage adds image usages (a test reads the map back with transfer-source).
    void create(vkcore::Context& ctx, uint32_t size, VkImageUsageFlags extraUsage = 0);
    void beginClear(VkCommandBuffer cmd) const;
    void endClear(VkCommandBuffer cmd) const;
    void clear(VkCommandBuffer cmd) const;
    VkDescriptorImageInfo imageInfo() const;
    void destroy(vkcore::Context& ctx);
};

struct BoneBuffers {
    static constexpr uint32_t kMatricesPerSlot = 128;
    static constexpr VkDeviceSize kSlotBytes = kMatricesPerSlot * 64; // 8192

    struct Entry {
        VkBuffer buffer = VK_NULL_HANDLE;
        vkcore::Allocation allocation = nullptr;
        void* mapped = nullptr;
    };
    std::vector<Entry> buffers;
    uint32_t slots = 0;
    const vkcore::MemoryAllocator* allocator = nullptr; // to flush non-coherent memory

    void create(vkcore::Context& ctx, uint32_t slots, uint32_t frames);
    void destroy(vkcore::Context& ctx);
    VkDescriptorBufferInfo bufferInfo(uint32_t frame) const;
    // Copies at most one slot's worth of matrices; out-of-range does nothing.
    void upload(uint32_t frame, uint32_t slot, const glm::mat4* matrices, uint32_t count);
};

} // namespace render
