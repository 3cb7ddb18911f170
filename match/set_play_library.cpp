#include "match/set_play_library.h"

// Least bodies until the set-play module is built: the data are not read.
namespace AI {
void SetPlayLibrary::setLibrary(const void*, const void*) {}
void SetPlayLibrary::free() {}
} // namespace AI
