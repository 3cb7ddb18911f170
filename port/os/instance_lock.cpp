/*
 * Keeps an exclusive flock on a lock file through one open descriptor; gFd is -1 and gPath empty
 * while no lock is held.
 */
#include "port/os/instance_lock.h"

#include "port/os/file_lookup.h"
#include "port/os/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instance_lock_detail {
int gFd = -1;
std::string gPath;
} // namespace instance_lock_detail

namespace port {

InstanceLockResult acquireInstanceLock(const std::string& name, const std::string& folder) {
    using namespace instance_lock_detail;
    const std::string dir = folder.empty() ? configFolder() : folder;
    if (dir.empty() || !makeFolders(dir)) return INSTANCE_UNKNOWN;
    const std::string path = dir + "/" + (name.empty() ? std::string("instance") : name) + ".lock";
    // A new descriptor's flock would clash with the one already held here, so a repeated request
    // is answered before opening.
    if (gFd >= 0 && path == gPath) return INSTANCE_ACQUIRED;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return INSTANCE_UNKNOWN;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return INSTANCE_RUNNING;
    }
    // The new lock is already held when one under another path goes, so a failed attempt keeps the
    // old one.
    releaseInstanceLock();
    gFd = fd;
    gPath = path;
    return INSTANCE_ACQUIRED;
}

void releaseInstanceLock() {
    using namespace instance_lock_detail;
    if (gFd >= 0) ::close(gFd);
    gFd = -1;
    gPath.clear();
}

} // namespace port
