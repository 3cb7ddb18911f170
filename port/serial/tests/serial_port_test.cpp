// Serial lines over pseudo-terminals: bytes pass unchanged both ways, the settings a
// pseudo-terminal cannot honour are tolerated, and waits end on data or on the waker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/serial/serial_port.h"

namespace {

struct PseudoLine {
    int master = -1;
    char path[64] = {};
    PseudoLine() { master = port::serialOpenPseudo(path, sizeof path); }
    ~PseudoLine() { port::serialClose(master); }
};

TEST(SerialPort, BytesPassBothWaysUnchanged) {
    PseudoLine pty;
    ASSERT_GE(pty.master, 0);
    const int line = port::serialOpen(pty.path);
    ASSERT_GE(line, 0);
    port::SerialSettings settings;
    settings.baud = 57600;
    settings.ctsFlow = true;
    EXPECT_EQ(port::serialConfigure(line, settings), 0);
    // Every byte value, line ends and the flow-control characters among them, arrives as sent.
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = uint8_t(i);
    EXPECT_EQ(port::serialWrite(line, all, 256), 256);
    uint8_t got[300];
    int n = 0;
    for (int i = 0; i < 1000 && n < 256; ++i) {
        port::serialWait(pty.master, false, -1, 10);
        n += port::serialRead(pty.master, got + n, int(sizeof got) - n);
    }
    ASSERT_EQ(n, 256);
    EXPECT_EQ(std::memcmp(got, all, 256), 0);
    EXPECT_EQ(port::serialWrite(pty.master, "\r\nOK\r\n", 6), 6);
    ASSERT_EQ(port::serialWait(line, false, -1, 1000), 1);
    EXPECT_EQ(port::serialRead(line, got, sizeof got), 6);
    EXPECT_EQ(std::memcmp(got, "\r\nOK\r\n", 6), 0);
    EXPECT_EQ(port::serialRead(line, got, sizeof got), 0);
    // A pseudo-terminal has no modem-control lines.
    EXPECT_FALSE(port::serialSetDtr(line, true));
    EXPECT_EQ(port::serialCarrier(line), -1);
    port::serialClose(line);
}

TEST(SerialPort, OpeningIsRefusedForWhatIsNoFreeTerminal) {
    EXPECT_EQ(port::serialOpen("/nonexistent/ttyS9"), -1);
    EXPECT_EQ(port::serialOpen("/dev/null"), -1); // not a terminal
    EXPECT_EQ(port::serialOpen(""), -1);
    EXPECT_FALSE(port::serialCanOpen("/nonexistent/ttyS9"));
    PseudoLine pty;
    EXPECT_TRUE(port::serialCanOpen(pty.path));
}

TEST(SerialPort, AWaitEndsOnTheWaker) {
    PseudoLine pty;
    const int line = port::serialOpen(pty.path);
    const int waker = port::serialWakerCreate();
    ASSERT_GE(waker, 0);
    port::serialWake(waker);
    EXPECT_EQ(port::serialWait(line, false, waker, 60000), 0); // woken, nothing to read
    EXPECT_EQ(port::serialWait(line, true, waker, 1000), 1);   // room to write
    port::serialWakerClose(waker);
    port::serialClose(line);
}

} // namespace
