// Machines of a network game in one test process: each machine's comm layer runs over links
// held in memory, on one virtual 100 Hz clock that every wait of every layer advances. The links
// may lose, duplicate and reorder packets on their wire; like the game links they deliver each
// packet once and in order, by sequence numbers, acknowledgements and resending.
#pragma once
#include "net/comm_layer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace commtest {

using Bytes = std::vector<uint8_t>;

class World;

class Node final : public Comm::Environment, public Comm::LinkSet {
  public:
    Node(World& world, int index);
    Comm::Layer& layer() { return *layer_; }
    int command(int code, void* pointer = nullptr, int value = 0) {
        return layer_->command(code, pointer, value);
    }

    // Environment
    uint32_t ticks() override;
    void poll() override;
    int setting(const char* key) override;
    void barrierDone() override { ++barriersDone; }
    void attachServiceTick(Comm::Layer&) override { ticking = true; }
    void detachServiceTick(Comm::Layer&) override { ticking = false; }

    // LinkSet: link n is the link to machine n of the world.
    bool open() override { return openable; }
    void closeTransport() override {}
    uint32_t localAddress() override { return 0x0A000001u + uint32_t(index); }
    void completePendingLinks(Comm::LinkEvents& events) override;
    void service(Comm::LinkEvents& events) override;
    bool send(int link, const uint8_t* bytes, size_t length) override;
    void close(int link) override;
    void closeAll() override;

    World& world;
    int index;
    bool ticking = false;
    bool openable = true;
    // The links refuse every packet (as a link whose records are full would).
    bool refuseSends = false;
    int enableOnline = 1;
    int barriersDone = 0;
    // Every packet this machine put on a link, when asked to keep them.
    bool keepSent = false;
    std::vector<Bytes> sent;

  private:
    std::unique_ptr<Comm::Layer> layer_;
};

class World {
  public:
    // faultRate: the share of wire packets lost, and of those left the share duplicated and the
    // share delayed past later ones.
    explicit World(int machines, double faultRate = 0.0, uint32_t seed = 1);
    ~World();
    Node& node(int i) { return *nodes_[size_t(i)]; }
    int size() const { return int(nodes_.size()); }
    uint32_t now() const { return now_; }

    // One tick: the wires move, then every started layer runs its service tick.
    void step();
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            step();
    }
    // Waits poll the world. With machines on threads of their own, set how many take part: the
    // clock then moves only when every one of them has polled (a thread the scheduler holds back
    // does not see 30 virtual seconds pass in a moment); each leaves when it is done.
    void poll();
    void setParticipants(int n) { participants_ = n; }
    void leave();
    // Makes the link between two machines (each is told at its next service).
    void connect(int a, int b);
    // Drops the link; both ends are told.
    void cut(int a, int b);
    // Makes every machine's layer (command 0, transport, creator = machine 0) and connects the
    // machines: a star around machine 0, then accepts (command 2) on every machine.
    void startSession(int transport);

    // Wire side, used by the nodes.
    bool send(int from, int to, const uint8_t* bytes, size_t length);
    void takeReady(int to, std::vector<std::pair<int, Bytes>>& out, std::vector<int>& made,
                   std::vector<int>& lost);

  private:
    struct Flight {
        uint32_t arrive;
        bool ack;
        uint32_t seq;
        Bytes bytes;
    };
    struct Sent {
        uint32_t seq;
        Bytes bytes;
        uint32_t lastSent;
        bool everSent;
    };
    struct Direction {
        bool open = false;
        uint32_t nextSeq = 0;
        std::deque<Sent> unacked;
        uint32_t expected = 0;
        std::map<uint32_t, Bytes> early;
        std::deque<Bytes> ready;
        std::vector<Flight> flights;
    };
    Direction& dir(int from, int to) { return dirs_[size_t(from * 8 + to)]; }
    void put(Direction& d, Flight f);
    void moveWires();

    std::recursive_mutex stepMutex_;
    std::mutex turnMutex_;
    std::condition_variable turn_;
    int participants_ = 1;
    int arrived_ = 0;
    uint64_t generation_ = 0;
    std::mutex wireMutex_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Direction> dirs_;
    std::vector<std::vector<int>> made_, lost_;
    uint32_t now_ = 0;
    double faultRate_;
    std::mt19937 rng_;
};

} // namespace commtest
