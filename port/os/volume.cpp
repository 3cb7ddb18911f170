/*
 * Tells whether a path sits on a disc file system mounted read-only. The name is resolved to an
 * existing file and made absolute, then matched against the mount points the system lists; the
 * closest one decides, and a failure on the way answers false.
 */
#include "port/os/volume.h"

#include "port/os/file_lookup.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace volume_detail {

// Compares whole comma-separated items, so "ro" is found in "ro,nosuid" but not inside
// "errors=remount-ro".
bool hasOption(const char* options, const char* option) {
    const size_t n = std::strlen(option);
    for (const char* p = options; p && *p;) {
        const char* comma = std::strchr(p, ',');
        const size_t length = comma ? size_t(comma - p) : std::strlen(p);
        if (length == n && std::strncmp(p, option, n) == 0) return true;
        p = comma ? comma + 1 : nullptr;
    }
    return false;
}

} // namespace volume_detail

namespace port {

bool isOnReadOnlyDisc(const char* path) {
    if (!path) return false;
    std::string found = resolveCaseInsensitive(path);
    if (found.empty()) return false;
    char real[PATH_MAX];
    if (!realpath(found.c_str(), real)) return false;
    std::FILE* mounts = std::fopen("/proc/mounts", "r");
    if (!mounts) return false;
    char line[1024];
    size_t best = 0;
    bool disc = false;
    while (std::fgets(line, sizeof line, mounts)) {
        char device[256], point[512], type[64], options[256];
        if (std::sscanf(line, "%255s %511s %63s %255s", device, point, type, options) != 4)
            continue;
        const size_t length = std::strlen(point);
        const bool covers =
            std::strcmp(point, "/") == 0 ||
            (std::strncmp(real, point, length) == 0 && (real[length] == '/' || real[length] == 0));
        // The deepest mount point wins: for /mnt/cd/a, /mnt/cd beats /mnt. At equal length the
        // later line replaces the earlier, since a later mount hides the one beneath it.
        if (!covers || length < best) continue;
        best = length;
        disc = (std::strcmp(type, "iso9660") == 0 || std::strcmp(type, "udf") == 0) &&
               volume_detail::hasOption(options, "ro");
    }
    std::fclose(mounts);
    return disc;
}

} // namespace port
