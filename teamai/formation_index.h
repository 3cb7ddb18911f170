// The formation index table: which formations exist and where their data lies.
#pragma once

namespace AI {
void FORMATION_allocIndex();
void FORMATION_loadIndex(const void* data, int size);
void FORMATION_freeIndex();
} // namespace AI
