/*
 * Answers process-level questions from system calls and environment variables, where a variable
 * set to an empty text counts as unset.
 */
#include "port/os/process.h"

#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace port {

bool pinProcessToFirstProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    // Id 0 means the calling thread; threads it starts later inherit the mask.
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

std::string documentsFolder() {
    if (const char* d = std::getenv("PITCHSIDE_DOCUMENTS_DIR"); d && *d) return d;
    if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/Documents";
}

std::string hostName() {
    char name[256] = {};
    // The last byte is kept out of the call, so the name ends in zero even when cut.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

bool displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace port
