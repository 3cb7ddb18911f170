// The set-play library as match initialisation and shut-down see it.
#pragma once

namespace AI {
struct SetPlayLibrary {
    // Gives the library its tables: the resident blocks "setplays.bin" and "setplays.big"
    // (either may be null when the file is absent).
    static void setLibrary(const void* table, const void* archive);
    static void free();
};
} // namespace AI
