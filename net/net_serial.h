// The serial transport ("SERIAL"): a reliable, ordered packet service over a serial line (a COM
// port, or the data line of a modem call), in checksummed frames, run by a thread of its own.
#pragma once
#include <cstdint>

#include "port/serial/serial_port.h"

struct NetTransport;

// Transport states.
enum : int {
    NETSERIAL_STOPPED = 0,
    NETSERIAL_IDLE = 1,
    NETSERIAL_CONNECTING = 2,
    NETSERIAL_LISTENING = 3,
    NETSERIAL_CONNECTED = 4,
    NETSERIAL_LINE_OPEN = 5,
    NETSERIAL_DISCONNECT_REQUESTED = 6,
    NETSERIAL_DISCONNECTED = 7,
    NETSERIAL_CLOSE_REQUESTED = 8,
    NETSERIAL_DESTROY_REQUESTED = 9,
};

// Word A of a frame: codes, or a sequence number from 101.
enum : uint32_t {
    NETSERIAL_CONNECT = 1,
    NETSERIAL_ACCEPT = 2,
    NETSERIAL_DISCONNECT = 3,
    NETSERIAL_RESEND = 4,
    NETSERIAL_FIRST_SEQUENCE = 101,
};

constexpr int NETSERIAL_FRAME_OVERHEAD = 16;

// A packet carries at most maxPacket data bytes (at most 254). Null for sizes out of range or
// when the thread cannot be started.
NetTransport* NetSerial_create(int maxPacket, int receiveEntries, int sendEntries);
// Registers the kind with the connection set-up (a serial line of its own, flag 0x1000).
void NetSerial_register();

// The device of a port name: "COM1".."COM4" are the paths set in the settings "SERIAL_COM1"..
// "SERIAL_COM4" (else /dev/ttyS0../dev/ttyS3), or a path set here (null clears it); a name that
// is itself a device path ("/dev/...") is taken as it stands. Null for any other name.
void NetSerial_setDevicePath(int com, const char* path);
const char* NetSerial_devicePath(const char* name, char* out, int room);
// The line settings of an option text "name:opt,opt,...": "+RTS", "-RTS", "+CTS", "-CTS" and a
// baud rate.
port::SerialSettings NetSerial_parseOptions(const char* text);

// Builds one frame into out (room for length + 16 bytes); its size.
int NetSerial_buildFrame(uint8_t* out, uint32_t wordA, uint32_t wordB, const void* data,
                         int length);
uint16_t NetSerial_checksum(const uint8_t* bytes, int length);

// Every byte read from the line (length -1: the line failed), handed over on the transport's
// thread as it comes; the modem transport listens for its modem's result codes in them (a
// result code may arrive in the middle of a frame cut short by the call's end).
using NetSerialLineWatch = void (*)(void* user, const uint8_t* bytes, int length);
void NetSerial_setLineWatch(NetTransport* t, NetSerialLineWatch watch, void* user);
// Opens the line as listen and connect do, without changing the state they set: "TAPI<handle>:"
// takes over a modem call's line; a null text closes the line of a connected transport whose
// call dropped (it waits, line closed, until the call's line is opened again, then goes on
// where it stopped). -8 in any other state.
int NetSerial_openLine(NetTransport* t, const char* text);

// Wakes the transport's thread for a pass now (its wait on the line ends early), as tests do
// after moving a manual clock.
void NetSerial_wake(NetTransport* t);

struct NetSerialInfo {
    int state;
    uint32_t session;
    int unacknowledged;
    int queued;
    uint32_t nextExpected;
    uint32_t nextSequence; // the number the next packet queued gets
    uint32_t framesRead;
    uint32_t badFrames;    // complete frames refused (complement, checksum, end bytes, length)
    uint32_t skippedBytes; // bytes passed over between frames
    uint32_t resendRequests;
};
NetSerialInfo NetSerial_info(NetTransport* t);
