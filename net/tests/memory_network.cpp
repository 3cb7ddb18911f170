/*
 * Carries packets between the layers of several machines through queues in memory, over a wire
 * that drops, delays and copies them. A packet accepted by send waits in its direction's unacked
 * queue; each step puts due packets on the wire, sorts arrivals back into sequence and leaves them
 * ready for the receiver's next service. The clock moves only in step, called directly or through
 * poll. All nodes share the wire state under wireMutex_, which is released before any layer is
 * called.
 */
#include "net/tests/memory_network.h"

#include <cstring>
#include <string>

namespace commtest {

namespace {
constexpr size_t kWindow = 16;       // packets a link holds unacknowledged before refusing more
// A faultless packet and its acknowledgement take 2 ticks, so only loss or delay leads to a
// resend.
constexpr uint32_t kResendAfter = 6; // ticks
} // namespace

Node::Node(World& w, int i)
    : world(w), index(i), layer_(std::make_unique<Comm::Layer>(*this, *this)) {}

uint32_t Node::ticks() {
    return world.now();
}
void Node::poll() {
    world.poll();
}
int Node::setting(const char* key) {
    return std::string(key) == "ENABLE_ONLINE" ? enableOnline : 0;
}
void Node::completePendingLinks(Comm::LinkEvents& events) {
    service(events);
}
// The queues are emptied first and the events raised afterwards, without wireMutex_ held, so a
// handler may send or close a link. New links are told before packets, lost ones last.
void Node::service(Comm::LinkEvents& events) {
    std::vector<std::pair<int, Bytes>> packets;
    std::vector<int> made, lost;
    world.takeReady(index, packets, made, lost);
    for (int link : made)
        events.linkMade(link);
    for (auto& [link, bytes] : packets)
        events.linkReceived(link, bytes.data(), bytes.size());
    for (int link : lost)
        events.linkLost(link);
}
bool Node::send(int link, const uint8_t* bytes, size_t length) {
    if (refuseSends) return false;
    if (!world.send(index, link, bytes, length)) return false;
    if (keepSent) sent.emplace_back(bytes, bytes + length);
    return true;
}
void Node::close(int link) {
    if (link >= 0 && link < world.size()) world.cut(index, link);
}
void Node::closeAll() {
    for (int i = 0; i < world.size(); ++i)
        if (i != index) world.cut(index, i);
}

// The 64 directions are 8 by 8, indexed from * 8 + to, so a world holds at most 8 machines.
World::World(int machines, double faultRate, uint32_t seed)
    : dirs_(64), made_(size_t(machines)), lost_(size_t(machines)), faultRate_(faultRate),
      rng_(seed) {
    for (int i = 0; i < machines; ++i)
        nodes_.push_back(std::make_unique<Node>(*this, i));
}
World::~World() {
    for (auto& n : nodes_)
        n->layer().command(1, nullptr, 0);
}

void World::put(Direction& d, Flight f) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (chance(rng_) < faultRate_) return; // lost
    f.arrive = now_ + 1;
    // Adds 1 to 6 ticks: the packet arrives 2 to 7 ticks from now instead of 1.
    if (chance(rng_) < faultRate_) f.arrive += 1 + rng_() % 6; // overtaken by later packets
    if (chance(rng_) < faultRate_) {
        Flight copy = f;
        copy.arrive += rng_() % 4;
        d.flights.push_back(std::move(copy));
    }
    d.flights.push_back(std::move(f));
}

void World::moveWires() {
    std::lock_guard<std::mutex> hold(wireMutex_);
    ++now_;
    const int n = size();
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            if (from == to) continue;
            Direction& d = dir(from, to);
            Direction& back = dir(to, from);
            if (!d.open) continue;
            for (Sent& s : d.unacked) {
                // lastSent starts at 0, so without everSent a new packet would be held back during
                // the first ticks.
                if (s.everSent && now_ - s.lastSent < kResendAfter) continue;
                s.everSent = true;
                s.lastSent = now_;
                put(d, Flight{0, false, s.seq, s.bytes});
            }
            std::vector<Flight> still;
            std::vector<Flight> arrived;
            for (Flight& f : d.flights)
                (f.arrive <= now_ ? arrived : still).push_back(std::move(f));
            d.flights = std::move(still);
            for (Flight& f : arrived) {
                // An acknowledgement carries the next number expected, so one with 5 releases 0 to
                // 4 and makes up for earlier ones lost.
                if (f.ack) {
                    // Acknowledgements travel on d too: they release back's sent packets.
                    while (!back.unacked.empty() && back.unacked.front().seq < f.seq)
                        back.unacked.pop_front();
                    continue;
                }
                // With 3 expected and 4 and 5 held early, the arrival of 3 readies all three and 6
                // is expected next.
                if (f.seq == d.expected) {
                    d.ready.push_back(std::move(f.bytes));
                    ++d.expected;
                    for (auto it = d.early.find(d.expected); it != d.early.end();
                         it = d.early.find(d.expected)) {
                        d.ready.push_back(std::move(it->second));
                        d.early.erase(it);
                        ++d.expected;
                    }
                } else if (f.seq > d.expected) {
                    d.early.emplace(f.seq, std::move(f.bytes));
                }
                // Old duplicates are acknowledged too; otherwise a lost acknowledgement would
                // leave the sender resending without end.
                put(back, Flight{0, true, d.expected, {}});
            }
        }
    }
}

void World::step() {
    std::lock_guard<std::recursive_mutex> hold(stepMutex_);
    moveWires();
    for (auto& n : nodes_)
        if (n->ticking) n->layer().serviceTick();
}

void World::poll() {
    std::unique_lock<std::mutex> hold(turnMutex_);
    if (participants_ <= 1) {
        step();
        return;
    }
    const uint64_t generation = generation_;
    if (++arrived_ >= participants_) {
        arrived_ = 0;
        step();
        ++generation_;
        turn_.notify_all();
        return;
    }
    // Waits on the generation, not on arrived_, which may be counting the next turn by the time
    // this thread wakes.
    turn_.wait(hold, [&] { return generation_ != generation; });
}

// A leaver may be the one the others wait for: with 3 taking part and 2 waiting, its going
// completes the turn, so it must run the step itself.
void World::leave() {
    std::lock_guard<std::mutex> hold(turnMutex_);
    --participants_;
    if (arrived_ > 0 && arrived_ >= participants_) {
        arrived_ = 0;
        step();
        ++generation_;
        turn_.notify_all();
    }
}

void World::connect(int a, int b) {
    std::lock_guard<std::mutex> hold(wireMutex_);
    dir(a, b) = Direction();
    dir(b, a) = Direction();
    dir(a, b).open = dir(b, a).open = true;
    made_[size_t(a)].push_back(b);
    made_[size_t(b)].push_back(a);
}

// Packets not yet taken are dropped with the link. A second cut finds it closed, so each end is
// told once.
void World::cut(int a, int b) {
    std::lock_guard<std::mutex> hold(wireMutex_);
    if (!dir(a, b).open) return;
    dir(a, b) = Direction();
    dir(b, a) = Direction();
    lost_[size_t(a)].push_back(b);
    lost_[size_t(b)].push_back(a);
}

bool World::send(int from, int to, const uint8_t* bytes, size_t length) {
    std::lock_guard<std::mutex> hold(wireMutex_);
    if (to < 0 || to >= size() || to == from) return false;
    Direction& d = dir(from, to);
    if (!d.open || d.unacked.size() >= kWindow) return false;
    d.unacked.push_back(Sent{d.nextSeq++, Bytes(bytes, bytes + length), 0, false});
    return true;
}

// made and lost must come in empty, since the swap puts their old contents in the machine's own
// lists.
void World::takeReady(int to, std::vector<std::pair<int, Bytes>>& out, std::vector<int>& made,
                      std::vector<int>& lost) {
    std::lock_guard<std::mutex> hold(wireMutex_);
    made.swap(made_[size_t(to)]);
    lost.swap(lost_[size_t(to)]);
    for (int from = 0; from < size(); ++from) {
        if (from == to) continue;
        Direction& d = dir(from, to);
        while (!d.ready.empty()) {
            out.emplace_back(from, std::move(d.ready.front()));
            d.ready.pop_front();
        }
    }
}

void World::startSession(int transport) {
    for (int i = 0; i < size(); ++i) {
        Node& n = node(i);
        n.command(0);
        n.command(3, nullptr, transport);
        n.command(4, nullptr, i == 0);
        n.command(6);
    }
    for (int i = 1; i < size(); ++i)
        connect(0, i);
    node(0).command(2);
    for (int i = 1; i < size(); ++i)
        node(i).command(2);
    // The creator accepts links made after its first look.
    node(0).command(2);
}

} // namespace commtest
