/*
 * Drives terminal devices through termios, poll and ioctl on plain file descriptors opened
 * non-blocking. A handle comes from serialOpen or serialOpenPseudo, serialConfigure sets its mode,
 * and serialWait then paces serialRead and serialWrite, which return 0 when nothing could be
 * moved. An eventfd serves as the waker that ends a wait early. No state is kept here beyond the
 * descriptors, so the caller owns each handle and must close it.
 */
#include "port/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace port {

namespace {

// Gives 0 for a rate that is not listed. That is also the value of B0, which means hang up, so
// serialConfigure must not set it and leaves the device's rate alone.
speed_t serialSpeed(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return 0;
    }
}

void makeRaw(termios& t) {
    cfmakeraw(&t);
    // CLOCAL makes the line ignore carrier, so a device that raises no modem signals can still be
    // used.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cflag &= ~(CSTOPB | PARENB);
    // With both at zero a read returns at once, even when no byte waits.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

} // namespace

int serialOpen(const char* path) {
    if (!path || !*path) return -1;
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Not shared: a second opener is refused, as the port's own open would be.
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void serialClose(int handle) {
    if (handle >= 0) ::close(handle);
}

bool serialCanOpen(const char* path) {
    const int fd = serialOpen(path);
    serialClose(fd);
    return fd >= 0;
}

int serialConfigure(int handle, const SerialSettings& s) {
    termios t{};
    if (tcgetattr(handle, &t) != 0) return -1;
    makeRaw(t);
    // One termios flag covers both directions, so either setting turns on RTS and CTS together.
    if (s.rtsHandshake || s.ctsFlow)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~tcflag_t(CRTSCTS);
    // Must come after makeRaw, which clears IXON.
    if (s.xonXoff) t.c_iflag |= IXON | IXOFF;
    if (const speed_t speed = serialSpeed(s.baud)) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    return tcsetattr(handle, TCSANOW, &t) == 0 ? 0 : -1;
}

int serialRead(int handle, void* buffer, int room) {
    if (room <= 0) return 0;
    const ssize_t n = ::read(handle, buffer, size_t(room));
    if (n > 0) return int(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // End of file on a terminal, or EIO: the other side hung up.
    return n == 0 ? 0 : -1;
}

// May take only part of the data; the caller keeps the rest and offers it again.
int serialWrite(int handle, const void* data, int length) {
    if (length <= 0) return 0;
    const ssize_t n = ::write(handle, data, size_t(length));
    if (n >= 0) return int(n);
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

int serialWait(int handle, bool forWrite, int waker, uint32_t timeoutMs) {
    pollfd p[2] = {{handle, short(POLLIN | (forWrite ? POLLOUT : 0)), 0}, {waker, POLLIN, 0}};
    const int r = ::poll(p, waker >= 0 ? 2 : 1, int(timeoutMs));
    if (r <= 0) return 0;
    if (waker >= 0 && (p[1].revents & POLLIN)) {
        // Reading sets the eventfd's count back to zero; left as it is, it would end the following
        // waits at once too.
        uint64_t count;
        if (::read(waker, &count, sizeof count) < 0) {
        }
    }
    // Hang-up and error count as ready, so a dead line does not run out the timeout. When line and
    // waker are ready together the answer is 1 and the wake is used up.
    return (p[0].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) ? 1 : 0;
}

void serialPurge(int handle) {
    tcflush(handle, TCIOFLUSH);
}

void serialCloseAfterSending(int handle, uint32_t drainMs) {
    if (handle < 0) return;
    tcflush(handle, TCIFLUSH);
    int waiting = 0;
    // Each turn sleeps about a millisecond, so waited stands for the milliseconds gone by. With
    // drainMs 0, output still queued is dropped at once; a failing ioctl also ends the loop.
    for (uint32_t waited = 0; ioctl(handle, TIOCOUTQ, &waiting) == 0 && waiting > 0; ++waited) {
        if (waited >= drainMs) {
            tcflush(handle, TCOFLUSH);
            break;
        }
        ::usleep(1000);
    }
    ::close(handle);
}

bool serialSetDtr(int handle, bool on) {
    int bits = TIOCM_DTR;
    return ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

int serialCarrier(int handle) {
    int bits = 0;
    if (ioctl(handle, TIOCMGET, &bits) != 0) return -1;
    return (bits & TIOCM_CD) ? 1 : 0;
}

// Wakes add up in one counter, so three calls of serialWake before a wait end just one wait.
int serialWakerCreate() {
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void serialWake(int waker) {
    const uint64_t one = 1;
    if (waker >= 0 && ::write(waker, &one, sizeof one) < 0) {
        // Already signalled to its limit: the waiter wakes anyway.
    }
}

void serialWakerClose(int waker) {
    if (waker >= 0) ::close(waker);
}

int serialOpenPseudo(char* path, int room) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    char name[64];
    // The name must fit with its terminating zero: 10 characters need a room of at least 11.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
        int(std::strlen(name)) >= room) {
        ::close(fd);
        return -1;
    }
    std::snprintf(path, size_t(room), "%s", name);
    // The other side starts raw, so that what one side writes reaches the other unchanged even
    // before it is opened and configured.
    const int other = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0) {
        termios t{};
        if (tcgetattr(other, &t) == 0) {
            makeRaw(t);
            tcsetattr(other, TCSANOW, &t);
        }
        ::close(other);
    }
    return fd;
}

} // namespace port
