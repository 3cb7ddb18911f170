/*
 * Turns game paths into host paths and reads, writes and measures whole files through them.
 * Separators are normalised first; the lookup then tries the path as spelled and, failing that,
 * walks it part by part, listing folders to find each stored name. The existence test, the size
 * query and the reader build on that lookup. The one piece of shared state is the program folder,
 * which overrides the executable's own.
 */
#include "port/os/file_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace port {
namespace file_lookup_detail {

std::string gProgramFolder;

// An empty path stands for the working folder. stat follows symbolic links, so a link whose target
// is missing counts as missing.
bool statPath(const std::string& path, struct stat* info) {
    return ::stat(path.empty() ? "." : path.c_str(), info) == 0;
}

// The entry of `folder` whose name equals `name` without regard to case; empty when none.
std::string findFolded(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        // When several names differ only in case, the first one readdir gives wins; the caller has
        // already tried the exact spelling.
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace file_lookup_detail

std::string shownPath(const char* path) {
    std::string shown = path ? path : "";
    for (char& c : shown)
        if (c == '\\') c = '/';
    return shown;
}

std::string normaliseSeparators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : shownPath(path.c_str())) {
        // "data\cmn//x" becomes "data/cmn/x"; a separator at the end stays, as a single one.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

std::string resolveCaseInsensitive(const std::string& path) {
    std::string wanted = normaliseSeparators(path);
    if (wanted.empty()) return std::string();
    struct stat info;
    // An exact match needs no folder listing, and it wins over names that differ only in case.
    if (file_lookup_detail::statPath(wanted, &info)) return wanted;

    std::string built;
    size_t pos = 0;
    if (wanted[0] == '/') {
        built = "/";
        pos = 1;
    }
    // With "Data/cmn" stored, "DATA/CMN" goes like this: "DATA" is missing, so the working folder
    // is listed and built becomes "Data/"; then "Data/CMN" is missing, "Data" is listed and built
    // becomes "Data/cmn".
    while (pos < wanted.size()) {
        size_t slash = wanted.find('/', pos);
        std::string part = wanted.substr(pos, slash == std::string::npos ? slash : slash - pos);
        pos = (slash == std::string::npos) ? wanted.size() : slash + 1;
        if (part.empty() || part == ".") continue;
        std::string folder = built;
        if (!folder.empty() && folder.back() == '/' && folder.size() > 1) folder.pop_back();
        std::string candidate = built + part;
        if (part != ".." && !file_lookup_detail::statPath(candidate, &info)) {
            std::string found = file_lookup_detail::findFolded(folder, part);
            if (found.empty()) return std::string();
            candidate = built + found;
        }
        built = candidate;
        if (pos < wanted.size()) built += '/';
    }
    // A skipped last part leaves a slash behind: "DATA/." arrives here as "Data/".
    if (!built.empty() && built.size() > 1 && built.back() == '/') built.pop_back();
    return file_lookup_detail::statPath(built, &info) ? built : std::string();
}

bool pathExists(const std::string& path) {
    return !resolveCaseInsensitive(path).empty();
}

int64_t wholeFileSize(const std::string& path) {
    std::string found = resolveCaseInsensitive(path);
    struct stat info;
    if (found.empty() || !file_lookup_detail::statPath(found, &info) || !S_ISREG(info.st_mode))
        return -1;
    return int64_t(info.st_size);
}

unsigned char* readWholeFile(const std::string& path, size_t* outSize) {
    std::string found = resolveCaseInsensitive(path);
    if (found.empty()) return nullptr;
    int fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Asking the open descriptor, not the path, ties type and size to the very file that is read.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    size_t size = size_t(info.st_size);
    // The extra byte holds the closing zero and also gives an empty file a non-null block.
    unsigned char* data = new (std::nothrow) unsigned char[size + 1];
    if (!data) {
        ::close(fd);
        return nullptr;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // A file that shrank meanwhile ends early; the short block is then dropped and outSize
        // stays untouched.
        if (got <= 0) break;
        done += size_t(got);
    }
    ::close(fd);
    if (done != size) {
        delete[] data;
        return nullptr;
    }
    data[size] = 0;
    if (outSize) *outSize = size;
    return data;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    std::string target = normaliseSeparators(path);
    // O_TRUNC drops the old content before the first write, so a false result can leave the file
    // empty or cut short.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += size_t(put);
    }
    // close can report a write error that came late, so its result counts.
    bool closed = ::close(fd) == 0;
    return closed && done == size;
}

bool makeFolders(const std::string& path) {
    std::string target = normaliseSeparators(path);
    if (target.empty()) return false;
    // "a/b" is cut at i = 1 ("a") and i = 3 ("a/b"), so parents are made first. Starting at 1
    // keeps a leading "/" from giving an empty part.
    for (size_t i = 1; i <= target.size(); ++i) {
        if (i < target.size() && target[i] != '/') continue;
        std::string part = target.substr(0, i);
        struct stat info;
        if (file_lookup_detail::statPath(part, &info)) continue;
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // A regular file already at the full path gets through the loop and is refused here.
    struct stat info;
    return file_lookup_detail::statPath(target, &info) && S_ISDIR(info.st_mode);
}

std::string workingFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (!::getcwd(buffer.data(), buffer.size())) return ".";
    return std::string(buffer.data());
}

std::string programFolder() {
    if (!file_lookup_detail::gProgramFolder.empty()) return file_lookup_detail::gProgramFolder;
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return workingFolder();
    std::string exe(buffer.data(), size_t(length));
    size_t slash = exe.rfind('/');
    // "/opt/game/run" gives "/opt/game", and "/run" gives "/".
    return slash == std::string::npos ? workingFolder() : exe.substr(0, slash == 0 ? 1 : slash);
}

// An empty folder brings back the lookup through the running executable.
void setProgramFolder(const std::string& folder) {
    file_lookup_detail::gProgramFolder = normaliseSeparators(folder);
}

} // namespace port
