// The serial transport over pseudo-terminals: frames as a hand-driven peer writes and reads
// them, what the reader skips, the device list and options, and long runs over a noisy cable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_serial.h"
#include "net/net_transport.h"
#include "net/tests/net_test_support.h"
#include "net/tests/serial_line_support.h"
#include "net/tests/transport_test_support.h"
#include "platform/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;
using serialtest::PseudoEnd;

Bytes frame(uint32_t a, uint32_t b, const Bytes& data = {}) {
    Bytes f(data.size() + NETSERIAL_FRAME_OVERHEAD);
    NetSerial_buildFrame(f.data(), a, b, data.data(), int(data.size()));
    return f;
}

class SerialTransport : public transporttest::TransportFixture {
  protected:
    // The session the test's peer calls with, and the numbers it sets: the peer's packets from
    // `in`, the listener's from `out`.
    static constexpr uint32_t kSession = 0x1234;
    const uint32_t in = NetTransport_firstSequence(kSession, NET_SIDE_CALLER);
    const uint32_t out = NetTransport_firstSequence(kSession, NET_SIDE_LISTENER);
    NetTransport* make() { return TransportFixture::make(NetSerial_create(254, 32, 32)); }
    // What the peer's side of the line has heard since the last call, as frames.
    std::vector<Bytes> heard(PseudoEnd& end, size_t want = 1, int tries = 1000) {
        std::vector<Bytes> frames;
        transporttest::pollUntil(
            [&] {
                uint8_t b[1024];
                const int n = port::serialRead(end.master, b, sizeof b);
                if (n > 0) line_.insert(line_.end(), b, b + n);
                while (line_.size() >= 16 && line_.size() >= size_t(line_[2]) + 16) {
                    const size_t total = size_t(line_[2]) + 16;
                    frames.emplace_back(line_.begin(), line_.begin() + long(total));
                    line_.erase(line_.begin(), line_.begin() + long(total));
                }
                return frames.size() >= want;
            },
            tries);
        return frames;
    }
    // Nothing comes for a while.
    bool quiet(PseudoEnd& end) { return heard(end, 1, 150).empty(); }
    void tell(PseudoEnd& end, const Bytes& bytes) {
        ASSERT_TRUE(serialtest::writeAll(end.master, bytes.data(), bytes.size()));
    }
    // A transport listening on a pseudo-terminal, connected by the test playing the peer.
    NetTransport* connectedListener(PseudoEnd& end, uint32_t session = kSession) {
        NetTransport* t = make();
        EXPECT_EQ(t->ops->listen(t, (std::string(end.path) + ":57600").c_str()), 0);
        tell(end, frame(NETSERIAL_CONNECT, session));
        auto got = heard(end);
        EXPECT_EQ(got.size(), 1u);
        if (!got.empty()) {
            EXPECT_EQ(got[0], frame(NETSERIAL_ACCEPT, session));
        }
        EXPECT_EQ(t->ops->status(t), NET_TRANSPORT_CONNECTED);
        return t;
    }
    // Waits until the transport holds `count` packets.
    static int waitPackets(NetTransport* t, uint32_t frames) {
        transporttest::pollUntil([&] { return NetSerial_info(t).framesRead >= frames; }, 1000);
        return int(NetSerial_info(t).framesRead);
    }
    Bytes line_;
};

// What the frame reader makes of the bytes before a good frame: each case is followed by the
// first frame of the session, "ok", which must still be found and delivered alone.
TEST_F(SerialTransport, BadFramesAndNoiseAreSkippedAndTheNextGoodFrameIsFound) {
    const Bytes payload{'x', 'y'};
    Bytes badChecksum = frame(101, 100, payload);
    badChecksum[14] ^= 1;
    Bytes badComplement = frame(101, 100, payload);
    badComplement[3] ^= 0x10;
    Bytes badEnd = frame(101, 100, payload);
    badEnd[17] = 'X';
    // A frame that checks out but is longer than any packet (255 data bytes).
    Bytes tooLong(255 + 16);
    {
        Bytes data(255, 'z');
        tooLong[0] = 'G';
        tooLong[1] = 'S';
        tooLong[2] = 255;
        tooLong[3] = 0;
        BYTES_putLe32(&tooLong[4], 101);
        BYTES_putLe32(&tooLong[8], 100);
        std::memcpy(&tooLong[12], data.data(), 255);
        BYTES_putLe16(&tooLong[267], NetSerial_checksum(&tooLong[4], 8 + 255));
        tooLong[269] = '\r';
        tooLong[270] = '\n';
    }
    struct Case {
        const char* name;
        Bytes before;
    };
    const Case cases[] = {
        {"noise", {'a', 'G', 'G', 'S', 0x03, 0x00, 'S', 0xFF, '\r', '\n'}},
        {"checksum", badChecksum},
        {"complement", badComplement},
        {"end bytes", badEnd},
        {"too long", tooLong},
    };
    for (const Case& c : cases) {
        PseudoEnd end;
        NetTransport* t = connectedListener(end);
        Bytes wire = c.before;
        const Bytes good = frame(in, out - 1, {'o', 'k'});
        wire.insert(wire.end(), good.begin(), good.end());
        tell(end, wire);
        waitPackets(t, 2);
        uint8_t got[300];
        EXPECT_EQ(t->ops->receive(t, got, sizeof got, nullptr), 2) << c.name;
        EXPECT_EQ(std::memcmp(got, "ok", 2), 0) << c.name;
        EXPECT_EQ(t->ops->receive(t, got, sizeof got, nullptr), -7) << c.name;
        EXPECT_EQ(NetSerial_info(t).framesRead, 2u) << c.name; // the connect and the good one
    }
}

TEST_F(SerialTransport, ALostFrameIsAskedForOnceAndDeliveredInOrder) {
    PseudoEnd end;
    NetTransport* t = connectedListener(end);
    tell(end, frame(in + 1, out - 1, {2}));
    auto got = heard(end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], frame(NETSERIAL_RESEND, in));
    tell(end, frame(in + 2, out - 1, {3})); // the same gap: no second request
    tell(end, frame(in, out - 1, {1}));
    tell(end, frame(in + 1, out - 1, {2}));
    waitPackets(t, 5);
    uint8_t b[4];
    for (uint8_t want : {1, 2}) {
        ASSERT_EQ(t->ops->receive(t, b, 4, nullptr), 1);
        EXPECT_EQ(b[0], want);
    }
    EXPECT_EQ(t->ops->receive(t, b, 4, nullptr), -7);
    EXPECT_EQ(NetSerial_info(t).nextExpected, in + 2);
}

// The last frame of a burst is lost and nothing follows it: no resend request can come, so the
// sender puts it on the line again once its acknowledgement is a second late.
TEST_F(SerialTransport, AFrameWhoseAcknowledgementNeverComesGoesAgain) {
    PseudoEnd end;
    NetTransport* t = connectedListener(end);
    const uint8_t one = 1;
    ASSERT_EQ(t->ops->send(t, &one, 1, 0), 1);
    auto got = heard(end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], frame(out, in - 1, {1}));
    advanceMs(900);
    NetSerial_wake(t);
    EXPECT_TRUE(quiet(end));
    advanceMs(200);
    NetSerial_wake(t);
    got = heard(end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], frame(out, in - 1, {1}));
    tell(end, frame(in, out)); // the peer's bare acknowledgement
    transporttest::pollUntil([&] { return NetSerial_info(t).unacknowledged == 0; });
    advanceMs(1100);
    NetSerial_wake(t);
    got = heard(end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], frame(out + 1, in - 1)); // only its own bare acknowledgement now
}

TEST_F(SerialTransport, SendsAreCheckedAgainstStateAndRoom) {
    NetTransport* idle = make();
    const Bytes data(300, 1);
    EXPECT_EQ(idle->ops->send(idle, data.data(), 4, 0), -2);
    EXPECT_EQ(idle->ops->connect(idle, nullptr), -2);
    EXPECT_EQ(idle->ops->connect(idle, "COM7:9600"), -4); // no such port
    EXPECT_EQ(idle->ops->connect(idle, "/nonexistent/tty:9600"), -4);
    EXPECT_EQ(idle->ops->status(idle), NET_TRANSPORT_IDLE);
    PseudoEnd end;
    NetTransport* t = connectedListener(end);
    EXPECT_EQ(t->ops->listen(t, end.path), -2);
    EXPECT_EQ(t->ops->send(t, data.data(), 255, 0), -6);
    EXPECT_EQ(t->ops->send(t, data.data(), 254, 0), 1);
    auto got = heard(end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], frame(out, in - 1, Bytes(254, 1)));
    EXPECT_EQ(t->ops->send(t, data.data(), 0, 0), 2); // one unacknowledged, plus one
}

TEST_F(SerialTransport, OptionTextsGiveTheLineSettings) {
    struct Case {
        const char* text;
        int baud;
        bool rts, cts;
    };
    for (Case c : {Case{"COM2:+CTS,57600", 57600, false, true}, Case{"COM1", 0, false, false},
                   Case{"COM1:+RTS,-CTS,9600", 9600, true, false},
                   Case{"COM3:19200,-RTS#game", 19200, false, false}}) {
        port::SerialSettings s = NetSerial_parseOptions(c.text);
        EXPECT_EQ(s.baud, c.baud) << c.text;
        EXPECT_EQ(s.rtsHandshake, c.rts) << c.text;
        EXPECT_EQ(s.ctsFlow, c.cts) << c.text;
    }
}

TEST_F(SerialTransport, TheDeviceListNamesThePortsThatOpen) {
    NetTransport* t = make();
    char out[64];
    EXPECT_EQ(t->ops->listDevices(t, "", out, sizeof out, ','), -1);
    EXPECT_STREQ(out, "*");
    EXPECT_EQ(t->ops->listDevices(t, "localhost", out, 63, ','), -6);
    EXPECT_STREQ(out, "*");
    for (int com = 1; com <= 4; ++com)
        NetSerial_setDevicePath(com, "/nonexistent/tty");
    EXPECT_EQ(t->ops->listDevices(t, "localhost", out, sizeof out, ','), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    PseudoEnd two, four;
    NetSerial_setDevicePath(2, two.path);
    NetSerial_setDevicePath(4, four.path);
    EXPECT_EQ(t->ops->listDevices(t, "localhost", out, sizeof out, ','), 1);
    EXPECT_STREQ(out, "COM2,COM4");
    EXPECT_EQ(t->ops->listDevices(t, "COM9", out, sizeof out, ','), 1);
    EXPECT_STREQ(out, "COM9");
    // A COM name opens the path set for it.
    EXPECT_EQ(t->ops->listen(t, "COM2:9600"), 0);
    EXPECT_EQ(t->ops->status(t), NET_TRANSPORT_PENDING);
}

// A listener set up for one game's session is not connected by a request of another session.
TEST_F(SerialTransport, OnlyTheSessionBeingSetUpConnects) {
    PseudoEnd end;
    NetTransport* t = make();
    ASSERT_EQ(t->ops->listen(t, (std::string(end.path) + ":9600#cup final").c_str()), 0);
    const uint32_t wanted = NetTransport_sessionFromText("#cup final", 0);
    tell(end, frame(NETSERIAL_CONNECT, wanted + 1));
    EXPECT_TRUE(quiet(end));
    EXPECT_EQ(NetSerial_info(t).state, NETSERIAL_LISTENING);
    tell(end, frame(NETSERIAL_CONNECT, wanted));
    auto got = heard(end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], frame(NETSERIAL_ACCEPT, wanted));
    EXPECT_EQ(NetSerial_info(t).state, NETSERIAL_CONNECTED);
}

TEST_F(SerialTransport, FortyFiveSilentSecondsEndTheConnection) {
    PseudoEnd end;
    NetTransport* t = connectedListener(end);
    advanceMs(44000);
    NetSerial_wake(t);
    port::sleepMs(20);
    EXPECT_EQ(NetSerial_info(t).state, NETSERIAL_CONNECTED);
    advanceMs(1001);
    transporttest::pollUntil([&] { return NetSerial_info(t).state != NETSERIAL_CONNECTED; });
    EXPECT_EQ(NetSerial_info(t).state, NETSERIAL_DISCONNECTED);
    const Bytes goodbye = frame(NETSERIAL_DISCONNECT, 0x1234);
    bool said = false;
    for (int i = 0; i < 20 && !said; ++i)
        for (const Bytes& f : heard(end))
            said = said || f == goodbye;
    EXPECT_TRUE(said);
}

class SerialPair : public SerialTransport {
  protected:
    std::pair<NetTransport*, NetTransport*> connect(serialtest::NoisyCable& cable) {
        NetTransport* a = make();
        NetTransport* b = make();
        EXPECT_EQ(a->ops->listen(a, cable.pathA()), 0);
        EXPECT_EQ(b->ops->connect(b, (std::string(cable.pathB()) + ":+CTS,57600").c_str()), 0);
        EXPECT_TRUE(transporttest::pollUntil([&] {
            pump();
            return a->ops->status(a) == NET_TRANSPORT_CONNECTED &&
                   b->ops->status(b) == NET_TRANSPORT_CONNECTED;
        }));
        return {a, b};
    }
    void pump() {
        port::threadYield();
        clock_.tick();
    }
    serialtest::ScaledClock clock_{5};
};

TEST_F(SerialPair, TenThousandRecordsCrossANoisyLineOnceAndInOrder) {
    serialtest::NoisyCable cable(0.05, 0.02, 140);
    const auto ab = connect(cable);
    NetTransport *a = ab.first, *b = ab.second;
    EXPECT_TRUE(transporttest::streamRecords(
        b, a, 10000,
        [&](int idle) {
            // Time moves only while nothing moves: the threads have answered all they had.
            if (idle < 64) return port::threadYield();
            advanceMs(50);
            NetSerial_wake(a);
            NetSerial_wake(b);
            port::sleepMs(1);
        },
        60));
    EXPECT_GT(cable.noiseBursts(), 0u);
    EXPECT_GT(cable.corruptions(), 0u);
}

TEST_F(SerialPair, TwoCommLayersKeepLockstepOverANoisyLine) {
    serialtest::NoisyCable cable(0.05, 0.02, 141);
    const auto ab = connect(cable);
    NetTransport *a = ab.first, *b = ab.second;
    transporttest::lockstepSession(a, b, 254, 200, [&] { pump(); });
}

TEST_F(SerialPair, StopSaysGoodbyeToThePeer) {
    serialtest::NoisyCable cable(0.0, 0.0, 1);
    const auto ab = connect(cable);
    NetTransport *a = ab.first, *b = ab.second;
    EXPECT_EQ(b->ops->stop(b), 0);
    EXPECT_EQ(b->ops->status(b), NET_TRANSPORT_IDLE);
    EXPECT_TRUE(transporttest::pollUntil(
        [&] { return NetSerial_info(a).state == NETSERIAL_DISCONNECTED; }));
}

} // namespace
