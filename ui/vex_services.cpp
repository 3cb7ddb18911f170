#include "ui/vex_services.h"

#include <cstdio>
#include <cstring>

// Least bodies until the UI runtime is built: no movie is ever loading, so a movie reports
// itself loaded at once and the loading screen does not wait.
int VEX_loadMovie(const char*, const char*) {
    return 1;
}

int VEX_getVariable(const char* path, char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize == 0) return 0;
    const bool loaded = path && std::strcmp(path, "isLoaded") == 0;
    std::snprintf(buffer, bufferSize, "%s", loaded ? "1" : "");
    return loaded ? 1 : 0;
}
