// Random bytes that no one can predict, for session keys and the like (not for the game's own
// generators, which must repeat).
#pragma once
#include <cstddef>

namespace port {

// Fills the buffer from the operating system's random source; false when it gave too little
// (the buffer's contents are then not to be used).
bool secureRandom(void* out, size_t length);

} // namespace port
