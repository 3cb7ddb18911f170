/*
 * Keeps a std::recursive_mutex in a CriticalSection's raw byte array; initialisation must come
 * before the first enter, and deletion must wait until no thread holds the lock.
 */
#include "platform/critical_section.h"

#include <cstring>
#include <mutex>
#include <new>

namespace critical_section_detail {
static_assert(sizeof(std::recursive_mutex) <= sizeof(CriticalSection::lock));
// The literal 16 repeats the alignas of the lock array, so both must change together.
static_assert(alignof(std::recursive_mutex) <= 16);
inline std::recursive_mutex* mutexOf(CriticalSection* section) {
    return std::launder(reinterpret_cast<std::recursive_mutex*>(section->lock));
}
} // namespace critical_section_detail

void SYS_initcritical(CriticalSection* section) {
    section->word = 0;
    new (section->lock) std::recursive_mutex();
}

void SYS_deletecritical(CriticalSection* section) {
    critical_section_detail::mutexOf(section)->~recursive_mutex();
    std::memcpy(&section->word, "Ftum", 4);
}

void SYS_entercritical(CriticalSection* section) {
    critical_section_detail::mutexOf(section)->lock();
}

void SYS_leavecritical(CriticalSection* section) {
    critical_section_detail::mutexOf(section)->unlock();
}
