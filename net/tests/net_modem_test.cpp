// The modem transport against a fake exchange: dialling, ringing, answering, connecting, a call
// that drops and is made again, the limit on redials, and what connect and listen refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/net_modem.h"
#include "net/net_serial.h"
#include "net/net_transport.h"
#include "net/tests/fake_exchange.h"
#include "net/tests/net_test_support.h"
#include "net/tests/transport_test_support.h"

namespace {

using serialtest::FakeExchange;

// Two modem transports joined by one FakeExchange. wire() has to run before make(), because
// creating a transport needs at least one device it can open, and gives null otherwise.
class ModemTransport : public transporttest::TransportFixture {
  protected:
    // The game's machine on line 0 has its modem on COM1; the other machine's on COM2 (so its
    // device is 1).
    void wire(FakeExchange& exchange) {
        NetSerial_setDevicePath(1, exchange.path(0));
        NetSerial_setDevicePath(2, exchange.path(1));
    }
    // Hides the base's make, hence the qualified call. A null from NetModem_create comes through
    // as null.
    NetTransport* make() { return TransportFixture::make(NetModem_create(254, 32, 32)); }
    // Time moves while nothing else does; the threads are woken to see it.
    void pump(int idle, NetTransport* a, NetTransport* b) {
        // For the first 63 idle rounds the thread only yields, so the clock stands still while
        // data is moving. After that each round adds 50 ms of test time for about one real
        // millisecond.
        if (idle < 64) return port::threadYield();
        advanceMs(50);
        NetSerial_wake(NetModem_inner(a));
        NetSerial_wake(NetModem_inner(b));
        port::sleepMs(1);
    }
    // Machine b answers on COM2, machine a dials line 1 from COM1; both connected.
    std::pair<NetTransport*, NetTransport*> call(FakeExchange& exchange) {
        wire(exchange);
        NetTransport* a = make();
        NetTransport* b = make();
        EXPECT_TRUE(a && b);
        // ASSERT macros cannot be used in a function that returns a value, so the nulls go back
        // and each caller asserts on the pair.
        if (!a || !b) return {a, b};
        // The answering side listens first, so that it is ready when the call rings.
        EXPECT_EQ(b->ops->listen(b, "COM2"), 0);
        // The text is the device index, a colon and the number to dial; 0 is the modem on COM1.
        EXPECT_EQ(a->ops->connect(a, (std::string("0:") + FakeExchange::kNumbers[1]).c_str()), 0);
        int idle = 0;
        EXPECT_TRUE(transporttest::pollUntil(
            [&] {
                pump(++idle, a, b);
                return a->ops->status(a) == NET_TRANSPORT_CONNECTED &&
                       b->ops->status(b) == NET_TRANSPORT_CONNECTED;
            },
            20000));
        EXPECT_EQ(NetModem_info(b).device, 1);
        return {a, b};
    }
};

TEST_F(ModemTransport, TenThousandRecordsArriveOnceAndInOrderAcrossADroppedCall) {
    FakeExchange exchange;
    const auto ab = call(exchange);
    NetTransport *a = ab.first, *b = ab.second;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(NetModem_info(a).state, NETMODEM_IN_CALL);
    EXPECT_STREQ(NetModem_info(a).lastResult, "CONNECT 9600");
    bool dropped = false;
    EXPECT_TRUE(transporttest::streamRecords(
        a, b, 10000,
        [&](int idle) {
            // The call is cut once b has taken in more than 3100 of the 10000 records, well inside
            // the stream. The condition stays true afterwards, so the flag is what keeps it to one
            // drop.
            if (!dropped && NetSerial_info(NetModem_inner(b)).nextExpected > 3100) {
                exchange.dropCall();
                dropped = true;
            }
            pump(idle, a, b);
        },
        120));
    EXPECT_TRUE(dropped);
    EXPECT_EQ(NetModem_info(a).drops, 1);
    EXPECT_EQ(NetModem_info(b).drops, 1);
    EXPECT_EQ(exchange.dials(0), 2); // the first call and the redial
    EXPECT_EQ(NetModem_info(a).state, NETMODEM_IN_CALL);
}

TEST_F(ModemTransport, TwoCommLayersKeepLockstepOverACall) {
    FakeExchange exchange;
    const auto ab = call(exchange);
    NetTransport *a = ab.first, *b = ab.second;
    ASSERT_TRUE(a && b);
    // The clock is moved by this object at every idle step; pump() is not used once the call is
    // up.
    serialtest::ScaledClock clock(5);
    transporttest::lockstepSession(a, b, 254, 200, [&] {
        port::threadYield();
        clock.tick();
    });
}

TEST_F(ModemTransport, ADialThatNeverConnectsIsRepeatedOnlyUpToTheLimit) {
    FakeExchange exchange;
    wire(exchange);
    // Busy for far more calls than the limit allows, so it is the limit that ends the dialling and
    // not a line that becomes free.
    exchange.busyFor(1000);
    NetTransport* a = make();
    ASSERT_TRUE(a);
    NetModem_setRedialLimit(a, 3);
    // Starting to dial succeeds even though the line is busy; the failure shows only later, in the
    // state and the status.
    ASSERT_EQ(a->ops->connect(a, (std::string("0:") + FakeExchange::kNumbers[1]).c_str()), 0);
    EXPECT_EQ(a->ops->status(a), NET_TRANSPORT_PENDING);
    ASSERT_TRUE(
        transporttest::pollUntil([&] { return NetModem_info(a).state == NETMODEM_FAILED; }));
    // The limit counts every dial, the first included: 3 means three dials in all, not one and
    // three more.
    EXPECT_EQ(exchange.dials(0), 3);
    EXPECT_STREQ(NetModem_info(a).lastResult, "BUSY");
    EXPECT_EQ(a->ops->status(a), NET_TRANSPORT_IDLE);
    // A real pause, so that a dial made after the failure would show in the second count.
    port::sleepMs(100);
    EXPECT_EQ(exchange.dials(0), 3);
}

TEST_F(ModemTransport, ConnectAndListenTextsAreChecked) {
    FakeExchange exchange;
    wire(exchange);
    NetTransport* t = make();
    ASSERT_TRUE(t);
    struct Case {
        const char* text;
        int result;
    };
    // Refused are a text without a colon, an empty number, and a number with a semicolon or a
    // carriage return in it, which could otherwise carry a further modem command. The state stays
    // ready, so each case starts like the one before.
    for (Case c : {Case{"0", -3}, Case{"05550199", -3}, Case{"0:", -3}, Case{"0:555;ATH", -3},
                   Case{"0:555\rATZ", -3}}) {
        EXPECT_EQ(t->ops->connect(t, c.text), c.result) << c.text;
        EXPECT_EQ(NetModem_info(t).state, NETMODEM_READY) << c.text;
    }
    char out[64];
    EXPECT_EQ(t->ops->listDevices(t, "localhost", out, sizeof out, ';'), 1);
    EXPECT_STREQ(out, "COM1;COM2");
    // A line name is matched without regard to case and answered with its device index, so com2
    // gives 1.
    EXPECT_EQ(t->ops->listDevices(t, "com2", out, sizeof out, ';'), 1);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(t->ops->listDevices(t, "", out, sizeof out, ';'), -1);
    // A line name no device has opens device 0.
    EXPECT_EQ(t->ops->listen(t, "Fax Line"), 0);
    EXPECT_EQ(NetModem_info(t).device, 0);
    EXPECT_EQ(NetModem_info(t).state, NETMODEM_WAITING);
    // The text is well formed, so the -2 comes from the state: a transport that is already waiting
    // takes neither a connect nor a second listen.
    EXPECT_EQ(t->ops->connect(t, "0:5550199"), -2);
    EXPECT_EQ(t->ops->listen(t, "0"), -2);
}

TEST_F(ModemTransport, NoModemNoTransport) {
    // All four ports point to a path that does not exist, so no device can be opened and creation
    // gives null.
    for (int com = 1; com <= 4; ++com)
        NetSerial_setDevicePath(com, "/nonexistent/tty");
    EXPECT_EQ(make(), nullptr);
}

} // namespace
