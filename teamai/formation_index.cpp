#include "teamai/formation_index.h"

// Least bodies: the formation data is not built yet.
namespace AI {
void FORMATION_allocIndex() {}
void FORMATION_loadIndex(const void*, int) {}
void FORMATION_freeIndex() {}
} // namespace AI
