// A UDP relay on loopback that stands between two runs of the program and damages their traffic
// as a poor network would: it drops, repeats and reorders datagrams and can cut the line for a
// while. The calling machine is given the relay's port in place of the host's; the relay forwards
// each caller's datagrams to the host from a socket of its own and the host's answers back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace flow_test {

struct RelayFaults {
    int lossPercent = 0;      // datagrams dropped
    int duplicatePercent = 0; // datagrams sent twice
    int reorderPercent = 0;   // datagrams held back and sent after the next one
    uint32_t seed = 1;
};

class FaultRelay {
  public:
    using Faults = RelayFaults;
    struct Counts {
        uint64_t forwarded = 0;
        uint64_t dropped = 0;
        uint64_t duplicated = 0;
        uint64_t reordered = 0;
        uint64_t cut = 0; // dropped by an outage
    };

    // Relays to 127.0.0.1:hostPort; port() is where callers send.
    explicit FaultRelay(int hostPort, const Faults& faults = Faults());
    ~FaultRelay();
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    int port() const { return port_; }
    // Drops every datagram, both ways, from now for the given time.
    void cutFor(std::chrono::milliseconds length);
    Counts counts();

  private:
    struct Impl;
    void run();
    Impl* impl_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Repeats every datagram it takes to each of the given loopback ports but its sender's: the
// broadcast of a LAN game list, for several runs on one host (each list sends to one address
// only, the fan-out's, and believes adverts from there).
class UdpFanOut {
  public:
    explicit UdpFanOut(std::vector<int> ports);
    ~UdpFanOut();
    UdpFanOut(const UdpFanOut&) = delete;
    UdpFanOut& operator=(const UdpFanOut&) = delete;
    int port() const { return port_; }

  private:
    std::vector<int> ports_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace flow_test
