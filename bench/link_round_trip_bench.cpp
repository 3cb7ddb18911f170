// One lockstep frame's round trip between two machines on loopback, over the game's links
// (datagram transport, game link, link set), against the same bytes bounced over two plain UDP
// sockets; and the CPU the network worker thread takes while input records cross both ways at the
// comm layer's 100 Hz service rate.
//
// The frame is an online input record packet (8 header bytes and 110 data bytes): the guest sends
// it, the host's service hands it over and sends it back, the guest's service takes it. Prints the
// median round trip of both sides (real time: a latency) and their processor time per round trip
// (the ratio of the same work on both sides).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_socket.h"
#include "net/net_udp.h"
#include "net/sys_comm.h"
#include "platform/mem/mem.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrameBytes = 8 + 110;

struct Echo final : Comm::LinkEvents {
    SysCommLinks* links = nullptr; // answers every packet on this link set, when set
    std::atomic<int> received{0};
    uint32_t ticks = 0;
    void linkReceived(int link, const uint8_t* bytes, size_t length) override {
        if (links) links->send(link, bytes, length);
        received.fetch_add(1, std::memory_order_release);
    }
    void linkMade(int) override {}
    void linkLost(int) override {}
    Comm::LinkWatch watch() override {
        Comm::LinkWatch w;
        w.connected = true;
        w.ticks = ticks;
        w.lastActivity = ticks;
        return w;
    }
};

struct Pair {
    SysCommLinks host, guest;
    Echo hostEvents, guestEvents;
    bool ok = false;
    Pair() {
        if (!MEMCLASS_get(0)) MEM_initmalloc(64 << 20);
        host.open();
        guest.open();
        // A port the system picks for a moment and gives back.
        NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
        WsockAddr any = NET_makeSockaddr(0, 0), bound{};
        NET_socketBind(s, &any, sizeof any);
        NET_socketQuery(s, NET_QUERY_BIND, &bound, sizeof bound);
        NET_socketClose(s);
        host.setBasePort(NET_sockaddrPort(bound));
        guest.setBasePort(NET_sockaddrPort(bound));
        host.Connect(true, 0);
        guest.Connect(false, 0x7F000001u);
        hostEvents.links = &host;
        for (int i = 0; i < 5000 && !(host.LinkCount() && guest.LinkCount()); ++i) {
            host.completePendingLinks(hostEvents);
            guest.completePendingLinks(guestEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ok = host.LinkCount() == 1 && guest.LinkCount() == 1;
    }
    ~Pair() {
        host.closeAll();
        guest.closeAll();
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double gMedianLinks = 0, gMedianPlain = 0;
// Processor time of the whole process per round trip, each side (microseconds).
double gCpuLinks = 0, gCpuPlain = 0;

void report(benchmark::State& state, const std::vector<double>& us, double* median) {
    *median = percentile(us, 0.5);
    state.counters["median_us"] = *median;
    state.counters["p99_us"] = percentile(us, 0.99);
}

// Both machines' services run back to back on this thread: the time is the links' own.
void BM_FrameRoundTrip_GameLinks(benchmark::State& state) {
    Pair pair;
    if (!pair.ok) {
        state.SkipWithError("the two link sets did not connect on loopback");
        return;
    }
    uint8_t frame[kFrameBytes];
    std::memset(frame, 0x5A, sizeof frame);
    frame[0] = 0x09;
    std::vector<double> us;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        const int before = pair.guestEvents.received.load();
        const auto start = Clock::now();
        while (!pair.guest.send(0, frame, sizeof frame))
            pair.guest.service(pair.guestEvents);
        while (pair.guestEvents.received.load() == before) {
            pair.host.service(pair.hostEvents);
            pair.guest.service(pair.guestEvents);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    gCpuLinks = 1e6 * (processCpuSeconds() - cpu0) / double(us.size());
    report(state, us, &gMedianLinks);
}
BENCHMARK(BM_FrameRoundTrip_GameLinks)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// The plain baseline: the same bytes bounced between two UDP sockets.
void BM_FrameRoundTrip_PlainUdp(benchmark::State& state) {
    if (!MEMCLASS_get(0)) MEM_initmalloc(64 << 20);
    NET_init();
    NetSocket* a = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    NetSocket* b = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    WsockAddr any = NET_makeSockaddr(0x7F000001u, 0), aAddr{}, bAddr{};
    NET_socketBind(a, &any, sizeof any);
    NET_socketBind(b, &any, sizeof any);
    NET_socketQuery(a, NET_QUERY_BIND, &aAddr, sizeof aAddr);
    NET_socketQuery(b, NET_QUERY_BIND, &bAddr, sizeof bAddr);
    aAddr = NET_makeSockaddr(0x7F000001u, NET_sockaddrPort(aAddr));
    bAddr = NET_makeSockaddr(0x7F000001u, NET_sockaddrPort(bAddr));
    uint8_t frame[kFrameBytes + 9], in[600];
    std::memset(frame, 0x5A, sizeof frame);
    std::vector<double> us;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        const auto start = Clock::now();
        NET_socketSend(a, frame, sizeof frame, 0, &bAddr, sizeof bAddr);
        WsockAddr from{};
        int fromLength = sizeof from, n;
        while ((n = NET_socketRecv(b, in, sizeof in, 0, &from, &fromLength)) <= 0) {
        }
        NET_socketSend(b, in, n, 0, &aAddr, sizeof aAddr);
        while (NET_socketRecv(a, in, sizeof in, 0, &from, &fromLength) <= 0) {
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    gCpuPlain = 1e6 * (processCpuSeconds() - cpu0) / double(us.size());
    report(state, us, &gMedianPlain);
    NET_socketClose(a);
    NET_socketClose(b);
}
BENCHMARK(BM_FrameRoundTrip_PlainUdp)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// As in a match: each machine's service runs 100 times a second on a thread of its own (the
// core timer's), and each queues one input record per service. The network worker's share is
// the process's CPU less what the two service threads and this one used, over the wall time.
// Also given: the round trip of a frame at that rate (the service tick bounds it).
void BM_NetworkThreadShareAt100Hz(benchmark::State& state) {
    Pair pair;
    if (!pair.ok) {
        state.SkipWithError("the two link sets did not connect on loopback");
        return;
    }
    pair.hostEvents.links = nullptr;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<double> serviceCpu{0.0};
        uint8_t frame[kFrameBytes];
        std::memset(frame, 0x33, sizeof frame);
        auto machine = [&](SysCommLinks& links, Echo& events) {
            const double cpu0 = threadCpuSeconds();
            auto next = Clock::now();
            while (!stop.load()) {
                links.send(0, frame, sizeof frame);
                links.service(events);
                ++events.ticks;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
            double add = threadCpuSeconds() - cpu0;
            double old = serviceCpu.load();
            while (!serviceCpu.compare_exchange_weak(old, old + add)) {
            }
        };
        const double process0 = processCpuSeconds();
        const double main0 = threadCpuSeconds();
        const auto wall0 = Clock::now();
        std::thread h(machine, std::ref(pair.host), std::ref(pair.hostEvents));
        std::thread g(machine, std::ref(pair.guest), std::ref(pair.guestEvents));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        stop = true;
        h.join();
        g.join();
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const double worker =
            processCpuSeconds() - process0 - serviceCpu.load() - (threadCpuSeconds() - main0);
        state.counters["worker_cpu_share_pct"] = 100.0 * worker / wall;
        state.counters["service_threads_cpu_share_pct"] = 100.0 * serviceCpu.load() / wall;
        state.counters["records_received"] =
            double(pair.hostEvents.received.load() + pair.guestEvents.received.load());
        state.counters["records_sent"] = 2.0 * wall * 100.0;
    }
}
BENCHMARK(BM_NetworkThreadShareAt100Hz)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gMedianLinks > 0 && gMedianPlain > 0)
        std::printf("frame round trip, median: game links %.1f us, plain UDP %.1f us, ratio %.2f\n",
                    gMedianLinks, gMedianPlain, gMedianLinks / gMedianPlain);
    // The same work on both sides in processor time, which a loaded machine does not stretch.
    if (gCpuLinks > 0 && gCpuPlain > 0)
        std::printf("processor time per round trip (whole process): game links %.1f us, plain UDP "
                    "%.1f us, ratio %.2f\n",
                    gCpuLinks, gCpuPlain, gCpuLinks / gCpuPlain);
    return 0;
}
