// The modem transport ("TAPI"): play over a telephone line. A data modem on a serial port is
// driven with Hayes AT commands to place or answer the call; once connected, the call's line is
// handed to an inner serial transport, which carries the packets. When the call drops, the
// dialling side redials (a limited number of times) and the answering side waits for the call
// again; the inner serial transport's packet stream goes on across the drop.
#pragma once
#include <cstdint>

struct NetTransport;

// Transport states.
enum : int {
    NETMODEM_STARTING = 0,
    NETMODEM_ENDED = 1,
    NETMODEM_READY = 2,
    NETMODEM_DIALLING = 3,
    NETMODEM_WAITING = 4,
    NETMODEM_IN_CALL = 5,
    NETMODEM_REDIALLING = 6,
    NETMODEM_WAITING_AGAIN = 7,
    NETMODEM_FAILED = 8,
    NETMODEM_SHUTTING_DOWN = 9,
};

// The devices are the COM ports (device n is COM n+1, see NetSerial_devicePath) that can be
// opened when the transport is made; null when there is none.
NetTransport* NetModem_create(int maxPacket, int receiveEntries, int sendEntries);
void NetModem_register();

// Dials in a row that may end without a connection before the transport gives up (failed).
constexpr int NETMODEM_DEFAULT_REDIALS = 5;
void NetModem_setRedialLimit(NetTransport* t, int dials);
// How long the modem may take to answer a command, and to connect a call, in milliseconds.
constexpr uint32_t NETMODEM_COMMAND_MS = 5000;
constexpr uint32_t NETMODEM_CONNECT_MS = 60000;

struct NetModemInfo {
    int state;
    int device;
    int dials; // dials placed, redials included
    int drops; // calls that dropped while in play
    char number[48];
    char lastResult[64]; // the modem's last result code
};
NetModemInfo NetModem_info(NetTransport* t);
// The inner serial transport (null before it is made).
NetTransport* NetModem_inner(NetTransport* t);
