/*
 * Hands out GPU memory as one device-memory block per request. The request's flags become required
 * and preferred property bits, the memory types the resource permits are filtered and scored
 * against them, and the winner is allocated and, if asked, mapped for its whole life. The set of
 * live records drives both free and destroy, so destroy has to run while the VkDevice still
 * exists. Flush and invalidate widen their ranges to the device's atom size before calling Vulkan.
 */
#include "vkcore/memory.hpp"

#include <algorithm>
#include <cstdio>

namespace vkcore {

namespace {

struct Wants {
    VkMemoryPropertyFlags required = 0;
    VkMemoryPropertyFlags preferred[2] = {0, 0}; // first counts more than second
};

Wants wantsFor(uint32_t flags) {
    Wants w;
    // Host reads are tested first, so mapped plus random (0x804) prefers cached memory: reading
    // uncached memory from the host is slow.
    if (flags & AllocHostRandom) {
        w.required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        w.preferred[0] = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        w.preferred[1] = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    } else if (flags & (AllocHostSequentialWrite | AllocMapped)) {
        w.required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        w.preferred[0] = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        w.preferred[1] = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    } else {
        w.preferred[0] = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    }
    return w;
}

} // namespace

// Drops types outside typeBits or without the required properties, then scores 2 for the first
// preference and 1 for the second. With flags 0x404 a host-visible, coherent type scores 2 and one
// that is also device-local scores 3, so the latter wins even at a higher index.
uint32_t chooseMemoryType(const VkPhysicalDeviceMemoryProperties& props, uint32_t typeBits,
                          uint32_t allocFlags) {
    const Wants w = wantsFor(allocFlags);
    uint32_t best = UINT32_MAX;
    // Starting below zero lets a type that meets only the requirements win with score 0.
    int bestScore = -1;
    const uint32_t count = std::min<uint32_t>(props.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    for (uint32_t i = 0; i < count; ++i) {
        if (!(typeBits & (1u << i)))
            continue;
        const VkMemoryPropertyFlags f = props.memoryTypes[i].propertyFlags;
        if ((f & w.required) != w.required)
            continue;
        // Lazily allocated memory cannot back anything the renderer reads back
        // or keeps, and protected memory needs a protected queue.
        if (f & (VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT | VK_MEMORY_PROPERTY_PROTECTED_BIT))
            continue;
        int score = 0;
        // An unused preference slot is 0, and masking with 0 would match every type, hence the
        // first test.
        if (w.preferred[0] && (f & w.preferred[0]) == w.preferred[0])
            score += 2;
        if (w.preferred[1] && (f & w.preferred[1]) == w.preferred[1])
            score += 1;
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

bool MemoryAllocator::init(VkPhysicalDevice physicalDevice, VkDevice device) {
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &props_);
    if (props_.memoryTypeCount == 0)
        return false;
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(physicalDevice, &p);
    atom_ = std::max<VkDeviceSize>(1, p.limits.nonCoherentAtomSize);
    // Set last, so when a first init fails device_ stays null and allocate and free do nothing.
    device_ = device;
    return true;
}

void MemoryAllocator::destroy() {
    if (!device_)
        return;
    if (!live_.empty())
        std::fprintf(stderr, "gpu memory: %zu allocations (%llu bytes) still live at shutdown\n",
                     live_.size(), static_cast<unsigned long long>(liveBytes_));
    for (AllocationRecord* a : live_) {
        if (a->mapped)
            vkUnmapMemory(device_, a->memory);
        vkFreeMemory(device_, a->memory, nullptr);
        delete a;
    }
    live_.clear();
    liveBytes_ = 0;
    device_ = VK_NULL_HANDLE;
    props_ = {};
    atom_ = 1;
}

Allocation MemoryAllocator::allocate(const VkMemoryRequirements& req, uint32_t allocFlags) {
    if (!device_ || req.size == 0)
        return nullptr;
    const uint32_t type = chooseMemoryType(props_, req.memoryTypeBits, allocFlags);
    if (type == UINT32_MAX)
        return nullptr;
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(device_, &ai, nullptr, &memory) != VK_SUCCESS)
        return nullptr;
    const VkMemoryPropertyFlags f = props_.memoryTypes[type].propertyFlags;
    void* mapped = nullptr;
    if ((allocFlags & AllocMapped) && (f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        if (vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
            // The block is not in live_ yet, so destroy would never find it; it has to be released
            // here.
            vkFreeMemory(device_, memory, nullptr);
            return nullptr;
        }
    }
    auto* a = new AllocationRecord;
    a->memory = memory;
    a->size = req.size;
    a->memoryType = type;
    a->flags = allocFlags;
    a->coherent = (f & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    a->mapped = mapped;
    live_.insert(a);
    liveBytes_ += req.size;
    return a;
}

void MemoryAllocator::free(Allocation a) {
    if (!a || !device_)
        return;
    // Looked up by pointer value before any field is read, since a record freed earlier has
    // already been deleted.
    auto it = live_.find(a);
    if (it == live_.end())
        return; // not ours, or freed already
    if (a->mapped)
        vkUnmapMemory(device_, a->memory);
    vkFreeMemory(device_, a->memory, nullptr);
    liveBytes_ -= a->size;
    live_.erase(it);
    delete a;
}

AllocationInfo MemoryAllocator::info(Allocation a) const {
    AllocationInfo i;
    if (!a)
        return i;
    i.memory = a->memory;
    i.size = a->size;
    i.memoryType = a->memoryType;
    i.mapped = a->mapped;
    return i;
}

VkMappedMemoryRange MemoryAllocator::range(Allocation a, VkDeviceSize offset, VkDeviceSize size) const {
    // Non-coherent ranges must be aligned to the device's atom size.
    VkDeviceSize begin = offset / atom_ * atom_;
    VkDeviceSize end = size == VK_WHOLE_SIZE ? a->size : std::min(a->size, offset + size);
    // With atom 64 and a 1000-byte block, offset 100 and size 50 give begin 64 and end 150,
    // rounded up to 192. The min keeps the rounding from passing the end of the block.
    end = std::min(a->size, (end + atom_ - 1) / atom_ * atom_);
    VkMappedMemoryRange r{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    r.memory = a->memory;
    r.offset = begin;
    // A range that reaches the end may have a length that is no multiple of the atom; Vulkan
    // accepts VK_WHOLE_SIZE there.
    r.size = end == a->size ? VK_WHOLE_SIZE : end - begin;
    return r;
}

void MemoryAllocator::flush(Allocation a, VkDeviceSize offset, VkDeviceSize size) const {
    // Blocks allocated without AllocMapped have no mapped pointer and are skipped too.
    if (!a || a->coherent || !a->mapped)
        return;
    const VkMappedMemoryRange r = range(a, offset, size);
    vkFlushMappedMemoryRanges(device_, 1, &r);
}

void MemoryAllocator::invalidate(Allocation a, VkDeviceSize offset, VkDeviceSize size) const {
    if (!a || a->coherent || !a->mapped)
        return;
    const VkMappedMemoryRange r = range(a, offset, size);
    vkInvalidateMappedMemoryRanges(device_, 1, &r);
}

} // namespace vkcore
