/*
 * Fills a buffer from the kernel's random source, first by getrandom and then, for whatever is
 * still lacking, from the random device.
 */
#include "port/os/random.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace port {

bool secureRandom(void* out, size_t length) {
    auto* bytes = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < length) {
        // One call may give fewer bytes than asked, so done carries the progress, also into the
        // fallback below. A length of 0 skips the loop and succeeds.
        const ssize_t n = getrandom(bytes + done, length - done, 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        // A signal that interrupts the call is no failure; other errors end the loop.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (done == length) return true;
    // A kernel without the call: the random device serves.
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (done < length) {
        const ssize_t n = ::read(fd, bytes + done, length - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    return done == length;
}

} // namespace port
