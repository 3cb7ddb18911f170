/*
 * Moves UDP datagrams between loopback sockets on a background thread, either through a stage that
 * injects faults or out to a list of ports. In the relay each new sender address gets an upstream
 * socket of its own, so the socket an answer arrives on tells which caller it belongs to. Both
 * directions meet in Impl::forward, which decides on outage, loss and reordering before it sends.
 * The mutex covers what other threads reach, the outage's end and the counts; the caller list and
 * the random generator belong to the thread once it runs. Each destructor joins its thread before
 * closing sockets.
 */
#include "flow/tests/fault_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace flow_test {

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the kernel pick a free port, which boundPort then reads back. The caller owns the
// descriptor; -1 means that no socket is left open.
int boundSocket(int port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int boundPort(int s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Carries its own socket and destination, so that a held datagram can be sent later without
// looking up its caller again. The descriptor is borrowed from the relay.
struct Datagram {
    std::vector<uint8_t> bytes;
    int socket = -1;
    sockaddr_in to{};
};

} // namespace

struct FaultRelay::Impl {
    Faults faults;
    int downstream = -1; // where callers send
    sockaddr_in host{};
    struct Caller {
        sockaddr_in address{};
        int upstream = -1; // where the host answers this caller
    };
    // Only grows while the relay runs. Caller i is polled in slot i + 1, because slot 0 is the
    // downstream socket.
    std::vector<Caller> callers;
    std::mt19937 random;
    // One datagram of each direction held back to be sent after the next (0 toward the host).
    Datagram held[2];
    bool holding[2] = {false, false};
    Clock::time_point heldAt[2];
    std::mutex lock; // guards the outage and the counts
    Clock::time_point cutUntil{};
    Counts counts;

    // With 5 percent the remainders 0 to 4 of 100 hit; 100 always hits. A percentage of 0 draws no
    // random number, so a fault that is switched off does not shift the seeded sequence of the
    // others.
    bool chance(int percent) { return percent > 0 && int(random() % 100) < percent; }
    void send(const Datagram& d) {
        ::sendto(d.socket, d.bytes.data(), d.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
    }
    void release(int direction) {
        if (!holding[direction]) return;
        holding[direction] = false;
        send(held[direction]);
    }
    void forward(int direction, Datagram d) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (Clock::now() < cutUntil) {
                ++counts.cut;
                return;
            }
            if (chance(faults.lossPercent)) {
                ++counts.dropped;
                return;
            }
            // Counts a datagram once when it has passed the outage and the loss, even if it is
            // then held back or sent twice.
            ++counts.forwarded;
        }
        const bool twice = chance(faults.duplicatePercent);
        // At most one datagram per direction is held. If A is held and B arrives, B cannot be held
        // too: it is sent below and release() then sends A, so the receiver sees B, A.
        if (!holding[direction] && chance(faults.reorderPercent)) {
            std::lock_guard<std::mutex> hold(lock);
            ++counts.reordered;
            held[direction] = d;
            holding[direction] = true;
            heldAt[direction] = Clock::now();
            return;
        }
        send(d);
        if (twice) {
            std::lock_guard<std::mutex> hold(lock);
            ++counts.duplicated;
        }
        if (twice) send(d);
        release(direction);
    }
};

FaultRelay::FaultRelay(int hostPort, const Faults& faults) : impl_(new Impl) {
    impl_->faults = faults;
    impl_->random.seed(faults.seed);
    impl_->host.sin_family = AF_INET;
    impl_->host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    impl_->host.sin_port = htons(uint16_t(hostPort));
    impl_->downstream = boundSocket(0);
    port_ = impl_->downstream >= 0 ? boundPort(impl_->downstream) : 0;
    // Started last, because run() uses the sockets and settings prepared above.
    thread_ = std::thread([this] { run(); });
}

FaultRelay::~FaultRelay() {
    // The thread sees the flag after at most one poll timeout of 10 ms or the pass in hand.
    // Closing the sockets before the join would pull them from under poll.
    stop_ = true;
    thread_.join();
    if (impl_->downstream >= 0) ::close(impl_->downstream);
    for (const Impl::Caller& c : impl_->callers)
        ::close(c.upstream);
    delete impl_;
}

void FaultRelay::cutFor(std::chrono::milliseconds length) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // A new call replaces the end of a running outage, so a shorter length can also end it sooner.
    impl_->cutUntil = Clock::now() + length;
}

FaultRelay::Counts FaultRelay::counts() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->counts;
}

void FaultRelay::run() {
    Impl& r = *impl_;
    uint8_t buffer[2048];
    while (!stop_ && r.downstream >= 0) {
        // Rebuilt on every pass, since a first datagram from a new address adds a caller.
        std::vector<pollfd> fds;
        fds.push_back({r.downstream, POLLIN, 0});
        for (const Impl::Caller& c : r.callers)
            fds.push_back({c.upstream, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 10);
        // A datagram held back for reordering goes out once nothing followed it for a while.
        for (int direction = 0; direction < 2; ++direction)
            if (r.holding[direction] &&
                Clock::now() - r.heldAt[direction] > std::chrono::milliseconds(30))
                r.release(direction);
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = ::recvfrom(r.downstream, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &n);
            if (got > 0) {
                Impl::Caller* caller = nullptr;
                for (Impl::Caller& c : r.callers)
                    if (sameAddress(c.address, from)) caller = &c;
                // If no upstream socket can be had, this datagram is lost and the next one from
                // the same address tries again.
                if (!caller) {
                    const int upstream = boundSocket(0);
                    if (upstream >= 0) {
                        r.callers.push_back({from, upstream});
                        caller = &r.callers.back();
                    }
                }
                if (caller) {
                    Datagram d;
                    d.bytes.assign(buffer, buffer + got);
                    d.socket = caller->upstream;
                    d.to = r.host;
                    r.forward(0, std::move(d));
                }
            }
        }
        // Bounded by fds, not by callers: a caller added in this pass has no poll slot yet.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0) continue;
            Datagram d;
            d.bytes.assign(buffer, buffer + got);
            // Answers leave through the downstream socket, so the caller sees them come from the
            // port it sends to.
            d.socket = r.downstream;
            d.to = r.callers[i - 1].address;
            r.forward(1, std::move(d));
        }
    }
}

// Everything goes out through the one socket, so receivers see the fan-out's port as the source.
// The sender is told apart by port alone, which is enough while all runs share the loopback
// address.
UdpFanOut::UdpFanOut(std::vector<int> ports) : ports_(std::move(ports)) {
    socket_ = boundSocket(0);
    port_ = socket_ >= 0 ? boundPort(socket_) : 0;
    thread_ = std::thread([this] {
        uint8_t buffer[2048];
        while (!stop_ && socket_ >= 0) {
            pollfd fd{socket_, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0) continue;
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &n);
            if (got <= 0) continue;
            for (int port : ports_) {
                if (port == ntohs(from.sin_port)) continue; // not back to its sender
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(uint16_t(port));
                ::sendto(socket_, buffer, size_t(got), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
            }
        }
    });
}

UdpFanOut::~UdpFanOut() {
    stop_ = true;
    thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

} // namespace flow_test
