/*
 * Exercises the ping probe by replacing the finder that resolves socket library calls, so that
 * socket, bind, sendto and setsockopt reach the wrappers here first. Requests on the probe's own
 * handle end up in gSent, while replies are hand-built packets sent over loopback to whatever port
 * the probe was given. Wrappers and tests share the file-level variables, which SetUp resets
 * before it installs the finder and opens the probe. The tests then compare the recorded bytes and
 * the results of NetPing_receive.
 */
#include <memory>

#include "net/net_ping.h"
#include "net/tests/net_test_support.h"

using nettest::kLoopback;
using nettest::NetFixture;
using nettest::UdpSink;

namespace {

// The socket interface as the probe's tests see it: a raw socket is a datagram socket on an
// ephemeral port (no privilege needed), and what goes out is recorded.
struct Sent {
    std::vector<uint8_t> bytes;
    uint32_t to;
};
std::vector<Sent> gSent;
// Stays -1 until a time-to-live option is seen, so a probe that never sets one is noticed.
int gTtl = -1;
bool gRefuseRaw = false;

// Asks the system finder directly. Going through the installed probeFinder would return the
// wrapper again, and it would call itself without end.
template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(WSOCK_systemFinder("ws2_32.dll", name));
}
int rawAsDatagram(int family, int type, int protocol) {
    if (type == WSOCK_SOCK_RAW) {
        // Fails the way the system call does, with the error code set and -1 returned, so
        // NetPing_open meets an ordinary refusal.
        if (gRefuseRaw) {
            WSOCK_setLastError(WSOCK_EACCES);
            return -1;
        }
        type = WSOCK_SOCK_DGRAM;
        protocol = WSOCK_IPPROTO_UDP;
    }
    return real<WsockSocketFn>("socket")(family, type, protocol);
}
// The probe binds port 1; its stand-in takes a free loopback port.
int bindAnyPort(int handle, const WsockAddr* a, int length) {
    if (NET_sockaddrPort(*a) != 1) return real<WsockAddrFn>("bind")(handle, a, length);
    // Port 0 lets the system choose, so SetUp has to ask the socket afterwards where it landed.
    WsockAddr ephemeral = NET_makeSockaddr(kLoopback, 0);
    return real<WsockAddrFn>("bind")(handle, &ephemeral, length);
}
int gPingHandle = -1;
int recordSend(int handle, const void* data, int length, int flags, const WsockAddr* to,
               int toLength) {
    // Only the probe's handle is recorded; sends on other sockets really go out.
    if (handle != gPingHandle)
        return real<WsockSendToFn>("sendto")(handle, data, length, flags, to, toLength);
    auto* b = static_cast<const uint8_t*>(data);
    gSent.push_back({std::vector<uint8_t>(b, b + length), NET_sockaddrAddress(*to)});
    // Claims the whole length was sent, as a successful sendto would.
    return length;
}
int recordTtl(int handle, int level, int name, const void* value, int length) {
    if (level == WSOCK_IPPROTO_IP && name == WSOCK_IP_TTL) std::memcpy(&gTtl, value, sizeof gTtl);
    return real<WsockSetOptFn>("setsockopt")(handle, level, name, value, length);
}
WsockProc probeFinder(const char* library, const char* function) {
    // A null function name must skip the comparisons, because a std::string cannot be built from
    // null.
    if (function) {
        std::string f = function;
        if (f == "socket") return reinterpret_cast<WsockProc>(&rawAsDatagram);
        if (f == "bind") return reinterpret_cast<WsockProc>(&bindAnyPort);
        if (f == "sendto") return reinterpret_cast<WsockProc>(&recordSend);
        if (f == "setsockopt") return reinterpret_cast<WsockProc>(&recordTtl);
    }
    return WSOCK_systemFinder(library, function);
}

class EchoProbe : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        gSent.clear();
        gTtl = -1;
        gRefuseRaw = false;
        WsockData data;
        // The finder has to be in place before startup, and both before the probe opens, or its
        // socket calls would miss the wrappers.
        WSOCK_setFinder(&probeFinder);
        ASSERT_EQ(WSOCK_startup(0x0002, &data), 0);
        ping = NetPing_open();
        ASSERT_NE(ping, nullptr);
        gPingHandle = ping->socket->handle;
        WsockAddr bound{};
        NET_socketQuery(ping->socket, NET_QUERY_BIND, &bound, sizeof bound);
        port = NET_sockaddrPort(bound);
        peer = std::make_unique<UdpSink>();
    }
    void TearDown() override {
        peer.reset();
        NetPing_close(ping);
        NetFixture::TearDown();
    }
    // A reply as the raw socket reads it: the IPv4 header in front of the ICMP message.
    static std::vector<uint8_t> reply(uint32_t from, int type, uint16_t sequence, uint32_t sentAgo,
                                      const std::string& payload, const char* magic = "sPSg") {
        // The 36 fixed bytes are 20 of IPv4 header, 8 of ICMP header, 4 of magic and 4 of send
        // time. Whatever is not set below stays zero, the ICMP checksum and identifier included.
        std::vector<uint8_t> b(36 + payload.size(), 0);
        // Version 4 with a header of five 32-bit words, which puts the ICMP message at byte 20.
        b[0] = 0x45;
        b[12] = uint8_t(from >> 24), b[13] = uint8_t(from >> 16), b[14] = uint8_t(from >> 8);
        b[15] = uint8_t(from);
        b[20] = uint8_t(type);
        b[26] = uint8_t(sequence >> 8), b[27] = uint8_t(sequence);
        std::memcpy(&b[28], magic, 4);
        // Backdating the send time sets the round trip the probe will work out: with sentAgo 25
        // and a clock that stands still, it is 25 ms.
        uint32_t sent = NET_now() - sentAgo;
        // Low byte first, unlike the address and sequence above, to match the order the request
        // test reads back.
        for (int i = 0; i < 4; ++i)
            b[32 + i] = uint8_t(sent >> (8 * i));
        std::memcpy(b.data() + 36, payload.data(), payload.size());
        return b;
    }
    void deliver(const std::vector<uint8_t>& b) {
        peer->sendTo(kLoopback, port, b.data(), int(b.size()));
    }
    NetPing* ping = nullptr;
    int port = 0;
    std::unique_ptr<UdpSink> peer;
};

TEST_F(EchoProbe, RequestsCarryTheirChecksumAndPaddedPayload) {
    struct Case {
        const char* payload;
        int length;
        // Sixteen header bytes plus the payload rounded up to a multiple of four: 5 bytes give 16
        // + 8 = 24.
        size_t onTheLine;
    } cases[] = {{"ABCD", 4, 20}, {"ABCDE", 5, 24}, {"abc", -1, 20}, {"", 0, 16}};
    // Raised before the comparison, so the first request is expected to be number 2.
    int counter = 1;
    for (const Case& c : cases) {
        gSent.clear();
        EXPECT_EQ(NetPing_send(ping, 0x0A000009u, c.payload, c.length), ++counter);
        ASSERT_EQ(gSent.size(), 1u);
        const std::vector<uint8_t>& m = gSent[0].bytes;
        ASSERT_EQ(m.size(), c.onTheLine) << c.payload;
        EXPECT_EQ(gSent[0].to, 0x0A000009u);
        EXPECT_EQ(m[0], 8);
        EXPECT_EQ(m[1], 0);
        // The sum includes the stored checksum field, so an intact message comes out as 0.
        EXPECT_EQ(NetPing_checksum(m.data(), int(m.size())), 0)
            << "the checksum makes the sum whole";
        EXPECT_EQ(m[4] << 8 | m[5], counter) << "identifier";
        EXPECT_EQ(m[6] << 8 | m[7], counter) << "sequence";
        EXPECT_EQ(std::string(m.begin() + 8, m.begin() + 12), "sPSg");
        uint32_t sent =
            uint32_t(m[12]) | uint32_t(m[13]) << 8 | uint32_t(m[14]) << 16 | uint32_t(m[15]) << 24;
        // Exact equality holds only while the clock does not move between the send and this check.
        EXPECT_EQ(sent, NET_now());
        // A negative length means a C string sent with its terminator: "abc" counts as 4 bytes.
        size_t n = c.length < 0 ? std::strlen(c.payload) + 1 : size_t(c.length);
        EXPECT_EQ(std::string(m.begin() + 16, m.begin() + 16 + long(n)), std::string(c.payload, n));
        for (size_t i = 16 + n; i < m.size(); ++i)
            EXPECT_EQ(m[i], 0) << "padding";
    }
    EXPECT_EQ(gTtl, 64);
    gSent.clear();
    // An oversized payload is cut to the maximum and still sent, not refused.
    std::string big(2000, 'x');
    NetPing_send(ping, 0x0A000009u, big.data(), int(big.size()));
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].bytes.size(), 16u + NETPING_MAX_PAYLOAD);
    EXPECT_EQ(NetPing_send(nullptr, 1, "x", 1), -1);
}

TEST_F(EchoProbe, RepliesAreMatchedTimedAndHandedOutOldestFirst) {
    char payload[8] = "-------";
    int length = 3;
    NetPingInfo info;
    // A recognisable fill shows whether an empty receive writes to the record.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(NetPing_receive(ping, payload, &length, &info), 0u);
    EXPECT_EQ(length, 3) << "untouched when nothing is queued";
    EXPECT_EQ(static_cast<unsigned char>(info.text[0]), 0x5A);

    // This first request gets sequence 2, which the first reply below echoes.
    NetPing_send(ping, 0x0A000009u, "ABCD", 4);
    deliver(reply(0x0A000009u, 0, 2, 25, "ABCD"));
    deliver(reply(0x0A000009u, 0, 3, 5, "ABCD", "XXXX")); // another program's echo
    // Type 11 comes from a router on the way, so its sender differs from the address pinged.
    deliver(reply(0x0A000001u, 11, 4, 0, ""));
    deliver(reply(0x0A000009u, 0, 0, 0, ""));
    deliver(std::vector<uint8_t>(27, 0)); // too short to be a reply

    EXPECT_EQ(NetPing_receive(ping, payload, &length, &info), 25u);
    EXPECT_EQ(std::string(payload, 7), "ABC----") << "at most the room asked for";
    EXPECT_EQ(length, 3);
    // The text holds the address bytes in reverse: 0x0A000009 is written as 0900000a.
    EXPECT_STREQ(info.text, "$0900000a");
    EXPECT_EQ(info.address, 0x0A000009u);
    EXPECT_EQ(info.roundTrip, 25u);
    EXPECT_EQ(info.sequence, 2u);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.isTarget, 1u);

    length = 8;
    // The return value alone does not tell this report from an empty queue; the type in info does.
    EXPECT_EQ(NetPing_receive(ping, payload, &length, &info), 0u) << "a time-exceeded report";
    EXPECT_EQ(info.type, 11u);
    EXPECT_EQ(info.isTarget, 0u);
    EXPECT_EQ(length, 0);

    // Payload and length may both be null when only the record is wanted. An age of 0 ms is raised
    // to 1, which keeps 0 free to mean that no echo was there.
    EXPECT_EQ(NetPing_receive(ping, nullptr, nullptr, &info), 1u) << "an echo is never 0 ms";
    EXPECT_EQ(info.sequence, 1u) << "sequence 0 reads as 1";
    EXPECT_EQ(NetPing_receive(ping, nullptr, nullptr, &info), 0u);
}

TEST_F(EchoProbe, RepliesBeyondEightWaitingAreDropped) {
    for (uint16_t i = 1; i <= 9; ++i)
        deliver(reply(0x0A000009u, 0, i, 10, "p"));
    // No receive call comes between the deliveries, so all nine meet a queue with room for eight.
    // The newest is lost, not the oldest.
    pump(5001); // the probe's own service reads them
    std::vector<uint32_t> sequences;
    NetPingInfo info;
    while (NetPing_receive(ping, nullptr, nullptr, &info) != 0)
        sequences.push_back(info.sequence);
    EXPECT_EQ(sequences, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(EchoProbe, ARefusedRawSocketMeansNoProbe) {
    // SetUp has already opened one probe; the refusal applies only to the second open below.
    gRefuseRaw = true;
    EXPECT_EQ(NetPing_open(), nullptr);
    NetPing_close(nullptr);
}

} // namespace
