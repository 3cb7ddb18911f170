// Serial lines: terminal devices (a COM port's device, or a data modem on one) opened without
// blocking, set to raw 8-bit bytes, read and written as far as they take, and waited on.
//
// The same calls serve pseudo-terminals, which tests and headless runs use in place of a cable:
// there the baud rate and flow control mean nothing, and the modem-control lines do not exist
// (setting them fails and is tolerated; reading them says "unknown").
#pragma once
#include <cstdint>

namespace port {

struct SerialSettings {
    int baud = 0;              // 0 keeps the device's rate
    bool rtsHandshake = false; // RTS/CTS hardware handshaking in both directions
    bool ctsFlow = false;      // output held while CTS is off
    bool xonXoff = false;      // software flow control
};

// Opens a device for reading and writing, exclusively; the handle, or -1 when it cannot be
// opened (missing, busy, not a terminal).
int serialOpen(const char* path);
void serialClose(int handle);
// True when the device can be opened now (it is opened and closed again).
bool serialCanOpen(const char* path);
// Raw binary bytes, 8 data bits, one stop bit, no parity, no echo or translation, reads that
// return at once; then the settings. 0, or -1 when the handle is no terminal.
int serialConfigure(int handle, const SerialSettings& settings);
// Bytes read (at most room), 0 when none wait, -1 when the line is gone (hang-up or error).
int serialRead(int handle, void* buffer, int room);
// Bytes the line took (0 when it takes none now), -1 when the line is gone.
int serialWrite(int handle, const void* data, int length);
// Waits until bytes can be read (or written, when asked), the waker is woken, or the time is
// up. 1 when the line is ready, 0 otherwise.
int serialWait(int handle, bool forWrite, int waker, uint32_t timeoutMs);
// Throws away what waits in both directions.
void serialPurge(int handle);
// Closes a line whose last words must still reach the other end: what waits to be read is
// thrown away, what was written has up to drainMs to leave (the rest is then thrown away, so a
// line held by flow control cannot hold the close).
void serialCloseAfterSending(int handle, uint32_t drainMs);
// Raises or drops DTR; false where the line has no modem control (a pseudo-terminal).
bool serialSetDtr(int handle, bool on);
// 1 carrier present, 0 carrier lost, -1 unknown (no modem-control lines).
int serialCarrier(int handle);

// A waker: something a serialWait returns early for (-1 when none can be made).
int serialWakerCreate();
void serialWake(int waker);
void serialWakerClose(int waker);

// A pseudo-terminal pair: the controlling side's handle (open, raw, non-blocking), and the
// device path of the other side, which serialOpen opens as it would a COM port. -1 on failure.
int serialOpenPseudo(char* path, int room);

} // namespace port
