// Poisoning of the scene layer's own pools, so that the address sanitizer sees a block used
// after it went back to its pool or outside what a pool handed out.
#pragma once
#include <cstddef>

#if defined(PITCHSIDE_ASAN) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
inline void SCENE_poison(const void* p, size_t n) {
    if (n) __asan_poison_memory_region(p, n);
}
inline void SCENE_unpoison(const void* p, size_t n) {
    if (n) __asan_unpoison_memory_region(p, n);
}
#else
inline void SCENE_poison(const void*, size_t) {}
inline void SCENE_unpoison(const void*, size_t) {}
#endif
