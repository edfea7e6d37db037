#pragma once

// Heap bytes in use by the whole process. Under a sanitizer its allocator
// keeps freed blocks in quarantine, so the resident size says little there.

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define VN_SANITIZED 1
#endif

inline size_t heapInUse() {
#ifdef VN_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
