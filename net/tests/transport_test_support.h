// Shared checks of the transport kinds: waiting for a pair to connect, a long run of records
// through a pair, and two comm layers in lockstep over a pair.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/comm_layer.h"
#include "net/net_serial.h"
#include "net/net_transport.h"
#include "net/tests/net_test_support.h"
#include "port/os/clock.h"
#include "port/os/thread.h"

namespace transporttest {

// The network fixture, destroying the transports a test made and forgetting the COM ports it set.
class TransportFixture : public nettest::NetFixture {
  protected:
    void TearDown() override {
        for (NetTransport* t : made)
            if (t) t->ops->destroy(t);
        for (int com = 1; com <= 4; ++com)
            NetSerial_setDevicePath(com, nullptr);
        NetFixture::TearDown();
    }
    NetTransport* make(NetTransport* t) {
        made.push_back(t);
        return t;
    }
    std::vector<NetTransport*> made;
};

// Calls `done` until it holds, yielding a millisecond between calls; false after `tries` calls.
template <class Done> bool pollUntil(Done done, int tries = 3000) {
    for (int i = 0; i < tries; ++i) {
        if (done()) return true;
        port::sleepMs(1);
    }
    return false;
}

// Updates both (moving the manual clock) until both report connected.
inline bool connectBoth(NetTransport* a, NetTransport* b, void (*update)(NetTransport*)) {
    return pollUntil([&] {
        port::manualClockAdvance(20 * 1000000ull);
        if (update) {
            update(a);
            update(b);
        }
        return a->ops->status(a) == NET_TRANSPORT_CONNECTED &&
               b->ops->status(b) == NET_TRANSPORT_CONNECTED;
    });
}

// The bytes of record n: its number, then a length that varies with it.
inline std::vector<uint8_t> record(int n, int room) {
    const int length = 4 + (n * 37) % (room - 3);
    std::vector<uint8_t> r(static_cast<size_t>(length));
    std::memcpy(r.data(), &n, 4);
    for (int i = 4; i < length; ++i)
        r[size_t(i)] = uint8_t(n * 7 + i);
    return r;
}

// Sends `count` records from one transport to the other, receiving as they come; every record
// must arrive once, whole and in order, and nothing after the last. `pump(idle)` runs between
// rounds, told how many rounds in a row moved nothing (time may then move on); 20000 such
// rounds end the run.
template <class Pump>
bool streamRecords(NetTransport* from, NetTransport* to, int count, Pump pump, int room = 200) {
    int sent = 0, received = 0, idle = 0;
    uint8_t buffer[512];
    while (received < count && idle < 20000) {
        bool progress = false;
        while (sent < count) {
            const std::vector<uint8_t> r = record(sent, room);
            const int result = from->ops->send(from, r.data(), int(r.size()), 0);
            if (result <= 0) {
                EXPECT_EQ(result, 0) << "record " << sent;
                if (result < 0) return false;
                break;
            }
            ++sent;
            progress = true;
        }
        pump(idle);
        for (int n; (n = to->ops->receive(to, buffer, sizeof buffer, nullptr)) >= 0;) {
            const std::vector<uint8_t> want = record(received, room);
            if (n != int(want.size()) || std::memcmp(buffer, want.data(), want.size()) != 0) {
                ADD_FAILURE() << "record " << received << " arrived as " << n << " bytes";
                return false;
            }
            ++received;
            progress = true;
        }
        idle = progress ? 0 : idle + 1;
    }
    for (int i = 0; i < 20; ++i)
        pump(1000);
    EXPECT_EQ(to->ops->peek(to, nullptr, 0, nullptr), -7);
    EXPECT_EQ(received, count);
    return received == count;
}

// The link set of one machine over one connected transport: link 0 carries the comm layer's
// packets, each cut into pieces of at most the transport's room less one byte (a leading byte
// says whether more pieces follow).
class TransportLinks final : public Comm::LinkSet {
  public:
    TransportLinks(NetTransport* t, int room) : t_(t), piece_(room - 1) {}
    bool open() override { return true; }
    void closeTransport() override {}
    uint32_t localAddress() override { return 0x7F000001u; }
    void completePendingLinks(Comm::LinkEvents& events) override {
        if (!made_ && t_->ops->status(t_) == NET_TRANSPORT_CONNECTED) {
            made_ = true;
            events.linkMade(0);
        }
    }
    void service(Comm::LinkEvents& events) override {
        flush();
        uint8_t piece[600];
        for (int n; made_ && (n = t_->ops->receive(t_, piece, sizeof piece, nullptr)) >= 0;) {
            if (n < 1 || assembled_.size() + size_t(n - 1) > size_t(Comm::kPacketBytes)) {
                ADD_FAILURE() << "a piece of " << n << " bytes";
                assembled_.clear();
                continue;
            }
            assembled_.insert(assembled_.end(), piece + 1, piece + n);
            if (piece[0]) continue;
            events.linkReceived(0, assembled_.data(), assembled_.size());
            assembled_.clear();
        }
    }
    bool send(int link, const uint8_t* bytes, size_t length) override {
        if (link != 0 || !made_ || !flush()) return false;
        for (size_t at = 0; at < length; at += size_t(piece_)) {
            const size_t n = length - at < size_t(piece_) ? length - at : size_t(piece_);
            std::vector<uint8_t> p(n + 1);
            p[0] = at + n < length;
            std::memcpy(p.data() + 1, bytes + at, n);
            pending_.push_back(std::move(p));
        }
        flush();
        return true;
    }
    void close(int) override { made_ = false; }
    void closeAll() override { made_ = false; }

  private:
    // Puts waiting pieces on the transport; true when none is left.
    bool flush() {
        while (!pending_.empty()) {
            std::vector<uint8_t>& p = pending_.front();
            if (t_->ops->send(t_, p.data(), int(p.size()), 0) <= 0) return false;
            pending_.erase(pending_.begin());
        }
        return true;
    }
    NetTransport* t_;
    int piece_;
    bool made_ = false;
    std::vector<uint8_t> assembled_;
    std::vector<std::vector<uint8_t>> pending_;
};

// Two machines' comm layers over a connected pair of transports exchange `frames` input
// records each in lockstep; both must take the same frames, each holding both machines'
// records in order. `pump` moves the transports (and clocks) between rounds.
template <class Pump>
void lockstepSession(NetTransport* host, NetTransport* guest, int room, int frames, Pump pump) {
    struct Machine final : Comm::Environment {
        uint32_t ticks_ = 1000;
        void (*step)(void*) = nullptr;
        void* stepArg = nullptr;
        uint32_t ticks() override { return ticks_; }
        void poll() override { step(stepArg); }
        int setting(const char* key) override { return std::strcmp(key, "ENABLE_ONLINE") == 0; }
        void attachServiceTick(Comm::Layer&) override {}
        void detachServiceTick(Comm::Layer&) override {}
    };
    struct Pair {
        Machine hostEnv, guestEnv;
        TransportLinks hostLinks, guestLinks;
        Comm::Layer hostLayer{hostEnv, hostLinks}, guestLayer{guestEnv, guestLinks};
        Pump* pump;
        Pair(NetTransport* h, NetTransport* g, int room, Pump* p)
            : hostLinks(h, room), guestLinks(g, room), pump(p) {}
        static void stepBoth(void* arg) {
            auto* self = static_cast<Pair*>(arg);
            (*self->pump)();
            ++self->hostEnv.ticks_;
            ++self->guestEnv.ticks_;
            self->hostLayer.serviceTick();
            self->guestLayer.serviceTick();
        }
    };
    Pair p(host, guest, room, &pump);
    p.hostEnv.step = p.guestEnv.step = &Pair::stepBoth;
    p.hostEnv.stepArg = p.guestEnv.stepArg = &p;
    Comm::Layer* layers[2] = {&p.hostLayer, &p.guestLayer};
    for (Comm::Layer* l : layers) {
        l->command(0, nullptr, 0);
        l->command(3, nullptr, Comm::TRANSPORT_ONLINE);
        l->command(4, nullptr, l == &p.hostLayer);
        ASSERT_EQ(l->command(6, nullptr, 0), 1);
    }
    for (int i = 0;
         i < 3000 && !(p.hostLayer.command(11, nullptr, 0) && p.guestLayer.command(11, nullptr, 0));
         ++i) {
        p.hostLayer.command(2, nullptr, 0);
        p.guestLayer.command(2, nullptr, 0);
        Pair::stepBoth(&p);
        if (i % 16 == 15) port::sleepMs(1);
    }
    ASSERT_EQ(p.hostLayer.command(11, nullptr, 0), 1);
    ASSERT_EQ(p.guestLayer.command(11, nullptr, 0), 1);

    std::vector<std::vector<uint8_t>> taken[2];
    int sent[2] = {0, 0};
    uint8_t packet[Comm::kPacketBytes];
    for (int rounds = 0;
         (taken[0].size() < size_t(frames) || taken[1].size() < size_t(frames)) && rounds < 400000;
         ++rounds) {
        for (int m = 0; m < 2; ++m) {
            Comm::Layer& l = *layers[m];
            if (sent[m] < frames && !l.command(14, nullptr, 0)) {
                uint8_t r[Comm::kOnlineRecordBytes] = {};
                r[0] = uint8_t(m + 1);
                std::memcpy(r + 1, &sent[m], 4);
                if (l.command(18, r, sizeof r)) ++sent[m];
            }
            while (l.command(19, packet, 0) == Comm::PACKET_FRAME)
                taken[m].emplace_back(packet + Comm::kHeaderBytes, packet + Comm::kPacketBytes);
        }
        Pair::stepBoth(&p);
        if (rounds % 64 == 63) port::sleepMs(1);
    }
    ASSERT_EQ(taken[0].size(), size_t(frames)) << "sent " << sent[0];
    ASSERT_EQ(taken[1].size(), size_t(frames)) << "sent " << sent[1];
    EXPECT_TRUE(taken[0] == taken[1]);
    for (int step = 0; step < frames; ++step) {
        int h = -1, g = -1;
        std::memcpy(&h, taken[0][size_t(step)].data() + 1, 4);
        std::memcpy(&g, taken[0][size_t(step)].data() + Comm::kOnlineRecordBytes + 1, 4);
        ASSERT_EQ(h, step);
        ASSERT_EQ(g, step);
    }
    for (Comm::Layer* l : layers) {
        l->command(7, nullptr, 0);
        l->command(1, nullptr, 0);
    }
}

} // namespace transporttest
