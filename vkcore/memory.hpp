#pragma once
// A small GPU memory layer: one device-memory block per buffer or image,
// chosen among the device's memory types by what the caller needs of it.
#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace vkcore {

// Allocation-create flags. The bit values are those of the well-known
// allocator interface this layer stands in for, so callers can pass the
// same numbers (mapped + sequential write = 0x404).
enum AllocFlag : uint32_t {
    AllocDedicated = 0x1,             // its own block (always true here)
    AllocMapped = 0x4,                // persistently mapped for its whole life
    AllocHostSequentialWrite = 0x400, // the host writes it front to back
    AllocHostRandom = 0x800,          // the host reads it back
};

// Everything known about one allocation; the handle points at one of these.
struct AllocationRecord {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    uint32_t flags = 0;
    bool coherent = true;
    void* mapped = nullptr;
};
using Allocation = AllocationRecord*;

struct AllocationInfo {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    void* mapped = nullptr;
};

// Picks the memory type for an allocation: the required properties must all
// be present; among those, the most preferred properties win and the lowest
// index breaks ties. Gives UINT32_MAX when no type fits.
uint32_t chooseMemoryType(const VkPhysicalDeviceMemoryProperties& props, uint32_t typeBits,
                          uint32_t allocFlags);

class MemoryAllocator {
public:
    MemoryAllocator() = default;
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    // Reads the device's memory types. Answers false when it has none.
    bool init(VkPhysicalDevice physicalDevice, VkDevice device);
    // Frees every allocation still live (reported on standard error).
    void destroy();
    bool ready() const { return device_ != VK_NULL_HANDLE; }

    // Gives null when no memory type fits or the device refuses.
    Allocation allocate(const VkMemoryRequirements& req, uint32_t allocFlags);
    void free(Allocation a);
    AllocationInfo info(Allocation a) const;

    // Make host writes visible to the device / device writes visible to the
    // host; nothing to do on coherent memory.
    void flush(Allocation a, VkDeviceSize offset, VkDeviceSize size) const;
    void invalidate(Allocation a, VkDeviceSize offset, VkDeviceSize size) const;

    size_t liveCount() const { return live_.size(); }
    VkDeviceSize liveBytes() const { return liveBytes_; }
    const VkPhysicalDeviceMemoryProperties& properties() const { return props_; }

private:
    VkMappedMemoryRange range(Allocation a, VkDeviceSize offset, VkDeviceSize size) const;

    VkDevice device_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties props_{};
    VkDeviceSize atom_ = 1;
    std::unordered_set<AllocationRecord*> live_;
    VkDeviceSize liveBytes_ = 0;
};

} // namespace vkcore
