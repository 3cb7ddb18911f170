/*
 * Carries a network connection over a telephone call. A thread talks to the modem in AT commands,
 * one step at a time, to dial a number or answer a ring. When the call connects, its line goes to
 * an inner serial transport, and sending and receiving pass straight through to that. If the
 * carrier drops, the thread sets up a new call for the same inner transport, so an established
 * connection can outlast the drop. Listen and connect just set state and phase under the lock and
 * wake the thread, which does the work.
 */
#include "net/net_modem.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/net_serial.h"
#include "net/net_transport.h"
#include "port/os/thread.h"
#include "port/serial/serial_port.h"

namespace {

// Devices 0 to 3 are COM1 to COM4. modemListDevices copies four characters for each name, so the
// numbers must stay at one digit.
constexpr int kModemDevices = 4;
constexpr uint32_t kModemPollMs = 20;

// What the dialogue with the modem waits for.
enum ModemPhase : int {
    PHASE_CLOSED = 0, // nothing to do (ready, failed, in a call, or disconnected)
    PHASE_OPEN = 1,   // open the line and reset the modem
    PHASE_RESET = 2,  // "OK" to the reset
    PHASE_DIAL = 3,   // the result of the dial
    PHASE_RING = 4,   // an incoming call
    PHASE_ANSWER = 5, // the result of the answer
};

struct NetModem {
    // Must stay the first member: asModem casts the NetTransport pointer straight to NetModem.
    NetTransport base;
    // Owned. It is set before the thread starts and destroyed after the thread ends, so the
    // pointer can be read without the lock.
    NetTransport* inner;
    int device;
    // One more than the highest device that opened at creation, not a count: if COM3 alone opens,
    // it is 3.
    int deviceCount;
    int line; // the modem's line while no call holds it, -1 otherwise
    int state;
    int phase;
    char number[48]; // empty on the answering side
    port::Thread* thread;
    // Everything above and below is shared by the caller and the modem thread under this lock;
    // the flags set from the inner transport's thread are atomic.
    port::CriticalSection lock;
    std::atomic<bool> quit;
    std::atomic<bool> carrierLost;
    int matched; // bytes of "NO CARRIER" matched so far (inner transport's thread only)
    int waker;
    char reply[128];
    int replyFill;
    uint32_t deadline;
    int redialLimit;
    int failedDials; // dials in a row that ended without a connection
    int dials;
    int drops;
    char lastResult[64];
};

NetModem* asModem(NetTransport* t) {
    return reinterpret_cast<NetModem*>(t);
}

const char* modemDevicePath(int device, char* out, int room) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", device + 1);
    return NetSerial_devicePath(name, out, room);
}

bool modemDeviceOpens(int device) {
    char path[128];
    return modemDevicePath(device, path, sizeof path) && port::serialCanOpen(path);
}

// The bytes of the call's line: the modem's "NO CARRIER" result when the call drops, or a line
// that failed. The result code stands between line ends, as a modem sends it.
void modemLineWatch(void* user, const uint8_t* bytes, int length) {
    // Runs on the inner transport's thread, so it just raises the atomic flag and leaves the
    // reaction to modemStep.
    NetModem* m = static_cast<NetModem*>(user);
    if (length < 0) {
        m->carrierLost = true;
        return;
    }
    static const char kNoCarrier[] = "\r\nNO CARRIER\r\n";
    for (int i = 0; i < length; ++i) {
        // The match carries over between calls, so a result split across two reads is still found.
        // A wrong byte starts over but may itself be the first "\r", so "\r\r\nNO CARRIER\r\n"
        // matches too.
        if (char(bytes[i]) == kNoCarrier[m->matched])
            ++m->matched;
        else
            m->matched = char(bytes[i]) == kNoCarrier[0] ? 1 : 0;
        if (m->matched == int(sizeof kNoCarrier) - 1) {
            m->matched = 0;
            m->carrierLost = true;
        }
    }
}

// Short writes are continued for at most 100 tries, with a wait of up to 10 ms between them. The
// call also drops any partial reply and sets the command deadline, so a caller that wants another
// deadline must set it afterwards.
void modemCommand(NetModem* m, const char* command) {
    char text[80];
    const int n = std::snprintf(text, sizeof text, "%s\r", command);
    int at = 0;
    for (int tries = 0; at < n && tries < 100 && m->line >= 0; ++tries) {
        const int w = port::serialWrite(m->line, text + at, n - at);
        if (w < 0) break;
        at += w;
        if (at < n) port::serialWait(m->line, true, -1, 10);
    }
    m->replyFill = 0;
    m->deadline = NET_now() + NETMODEM_COMMAND_MS;
}

// Hangs up before closing. During a call the line is -1 here and nothing is sent, so failure paths
// may call this more than once.
void modemCloseLine(NetModem* m) {
    if (m->line >= 0) {
        port::serialWrite(m->line, "ATH0\r", 5);
        port::serialClose(m->line);
    }
    m->line = -1;
}

bool modemOpenLine(NetModem* m) {
    char path[128];
    if (!modemDevicePath(m->device, path, sizeof path)) return false;
    m->line = port::serialOpen(path);
    if (m->line < 0) return false;
    port::serialSetDtr(m->line, true); // none on a pseudo-terminal: tolerated
    if (port::serialConfigure(m->line, port::SerialSettings{}) != 0) {
        modemCloseLine(m);
        return false;
    }
    // Bytes left from earlier use would otherwise be read as the answer to the reset.
    port::serialPurge(m->line);
    m->replyFill = 0;
    return true;
}

// The next line of text from the modem, without its line ends; false when none is complete.
bool modemReadReply(NetModem* m, char* out, int room) {
    // Takes lines off the front of the buffer and reads more when none is complete. From
    // "\r\nOK\r\n" two blank lines are skipped and "OK" is returned; the last "\n" stays and is
    // skipped by the next call.
    for (;;) {
        for (int i = 0; i < m->replyFill; ++i) {
            if (m->reply[i] != '\r' && m->reply[i] != '\n') continue;
            const int n = i < room - 1 ? i : room - 1;
            std::memcpy(out, m->reply, size_t(n));
            out[n] = 0;
            std::memmove(m->reply, m->reply + i + 1, size_t(m->replyFill - i - 1));
            m->replyFill -= i + 1;
            if (n > 0 && std::strncmp(out, "AT", 2) != 0) return true; // skip blanks and echoes
            i = -1;
        }
        if (m->replyFill == int(sizeof m->reply)) m->replyFill = 0; // a line no modem sends
        if (m->line < 0) return false;
        const int n =
            port::serialRead(m->line, m->reply + m->replyFill, int(sizeof m->reply) - m->replyFill);
        if (n <= 0) return false;
        m->replyFill += n;
    }
}

bool modemIsFailure(const char* reply) {
    static const char* const kFailures[] = {"BUSY",  "NO CARRIER",  "NO ANSWER",
                                            "ERROR", "NO DIALTONE", "NO DIAL TONE"};
    for (const char* f : kFailures)
        if (std::strcmp(reply, f) == 0) return true;
    return false;
}

bool modemDialling(const NetModem* m) {
    return m->state == NETMODEM_DIALLING || m->state == NETMODEM_REDIALLING;
}

void modemFail(NetModem* m) {
    modemCloseLine(m);
    m->phase = PHASE_CLOSED;
    m->state = NETMODEM_FAILED;
}

// A dial that ended without a connection: again, until the limit.
void modemDialFailed(NetModem* m) {
    modemCloseLine(m);
    // With a limit of 3 the third failed dial in a row gives up. Below the limit the state stays
    // as it is, so the thread reopens the line, resets the modem and dials again.
    if (++m->failedDials >= m->redialLimit) {
        std::fprintf(stderr, "NetModem: %d dials without a connection; giving up\n",
                     m->failedDials);
        modemFail(m);
        return;
    }
    m->phase = PHASE_OPEN;
}

// The call is connected: its line goes to the inner serial transport.
void modemConnected(NetModem* m) {
    char text[32];
    std::snprintf(text, sizeof text, "TAPI%d:", m->line);
    const int handle = m->line;
    m->line = -1;
    m->matched = 0;
    m->carrierLost = false;
    // Set after the flags are cleared and before the line is handed over, so that an early drop is
    // not missed.
    NetSerial_setLineWatch(m->inner, &modemLineWatch, m);
    int result;
    // A first call starts the inner transport as caller or listener. After a drop it still has its
    // connection and just needs the new line.
    if (m->state == NETMODEM_DIALLING)
        result = m->inner->ops->connect(m->inner, text);
    else if (m->state == NETMODEM_WAITING)
        result = m->inner->ops->listen(m->inner, text);
    else
        result = NetSerial_openLine(m->inner, text);
    if (result != 0) {
        port::serialClose(handle);
        modemFail(m);
        return;
    }
    m->failedDials = 0;
    m->phase = PHASE_CLOSED;
    m->state = NETMODEM_IN_CALL;
}

void modemCallDropped(NetModem* m) {
    ++m->drops;
    // If the two ends had met, the inner connection is kept and the new state still reads as
    // connected in modemStatus. A stored number means that this side dialled, so it dials again;
    // the other side waits for a ring.
    const bool resumable = NetSerial_info(m->inner).state == NETSERIAL_CONNECTED;
    const bool dialling = m->number[0] != 0;
    if (resumable) {
        NetSerial_openLine(m->inner, nullptr);
        m->state = dialling ? NETMODEM_REDIALLING : NETMODEM_WAITING_AGAIN;
    } else {
        // The call dropped before the two ends met: start again from the beginning.
        m->inner->ops->stop(m->inner);
        m->state = dialling ? NETMODEM_DIALLING : NETMODEM_WAITING;
    }
    m->carrierLost = false;
    m->phase = PHASE_OPEN;
}

// One step of the dialogue with the modem (under the lock).
void modemStep(NetModem* m) {
    const uint32_t now = NET_now();
    if (m->state == NETMODEM_IN_CALL) {
        if (m->carrierLost) modemCallDropped(m);
        return;
    }
    char reply[64];
    switch (m->phase) {
    case PHASE_OPEN:
        if (!modemOpenLine(m)) {
            modemFail(m);
            return;
        }
        // E0 turns the echo off and V1 asks for results as words, which the string comparisons
        // below need.
        modemCommand(m, "ATE0V1");
        m->phase = PHASE_RESET;
        return;
    case PHASE_RESET:
        if (modemReadReply(m, reply, sizeof reply)) {
            std::snprintf(m->lastResult, sizeof m->lastResult, "%s", reply);
            if (std::strcmp(reply, "OK") != 0) return;
            if (modemDialling(m)) {
                char command[64];
                std::snprintf(command, sizeof command, "ATDT%s", m->number);
                modemCommand(m, command);
                m->deadline = now + NETMODEM_CONNECT_MS;
                ++m->dials;
                m->phase = PHASE_DIAL;
            } else {
                m->phase = PHASE_RING;
            }
        } else if (int32_t(now - m->deadline) > 0) {
            // No modem answers on this line.
            modemFail(m);
        }
        return;
    case PHASE_DIAL:
    case PHASE_ANSWER:
        if (modemReadReply(m, reply, sizeof reply)) {
            std::snprintf(m->lastResult, sizeof m->lastResult, "%s", reply);
            // Matched as a prefix because a modem may add the speed, as in "CONNECT 9600"; the
            // failure results must match in full.
            if (std::strncmp(reply, "CONNECT", 7) == 0)
                modemConnected(m);
            else if (modemIsFailure(reply) && m->phase == PHASE_DIAL)
                modemDialFailed(m);
            else if (modemIsFailure(reply))
                m->phase = PHASE_RING;
        } else if (int32_t(now - m->deadline) > 0) {
            // A dial without an answer counts towards the redial limit. A failed answer does not:
            // ATH0 hangs up, and the same open line waits for the next ring.
            if (m->phase == PHASE_DIAL) {
                modemDialFailed(m);
            } else {
                modemCommand(m, "ATH0");
                m->phase = PHASE_RING;
            }
        }
        return;
    case PHASE_RING:
        // There is no deadline here: the waiting side stays until a ring comes, and other lines
        // are read and ignored.
        if (modemReadReply(m, reply, sizeof reply) && std::strcmp(reply, "RING") == 0) {
            std::snprintf(m->lastResult, sizeof m->lastResult, "%s", reply);
            modemCommand(m, "ATA");
            m->deadline = now + NETMODEM_CONNECT_MS;
            m->phase = PHASE_ANSWER;
        }
        return;
    default:
        return;
    }
}

void modemThread(void* argument) {
    NetModem* m = static_cast<NetModem*>(argument);
    while (!m->quit) {
        m->lock.enter();
        modemStep(m);
        // Copied so that the wait runs without the lock and does not hold up callers. During a
        // call the line is -1, and the 20 ms timeout is what gets carrierLost looked at.
        const int line = m->line;
        m->lock.leave();
        port::serialWait(line, false, m->waker, kModemPollMs);
    }
}

void modemDestroy(NetTransport* t) {
    NetModem* m = asModem(t);
    m->lock.enter();
    m->state = NETMODEM_SHUTTING_DOWN;
    m->lock.leave();
    // The thread uses the inner transport, the line, the waker and the lock, so it must have ended
    // before they go.
    m->quit = true;
    port::serialWake(m->waker);
    port::threadWait(m->thread, port::kWaitInfinite);
    port::threadClose(m->thread);
    m->inner->ops->destroy(m->inner);
    modemCloseLine(m);
    port::serialWakerClose(m->waker);
    // The lock was built by placement new in memory from NET_alloc, so its destructor must be
    // called by hand.
    m->lock.~CriticalSection();
    NetTransport_releaseBase(&m->base);
    NET_free(m);
}

int modemListDevices(NetTransport* t, const char* name, char* out, int room, int separator) {
    const int checked = NetTransport_checkDeviceList(name, out, room);
    if (checked != 0) return checked;
    // "localhost" lists the devices that open, such as "COM1,COM3" with a comma as separator.
    // Another name gives the device number as text, "com2" giving "1", or an empty text without a
    // match. The output ends in two zero bytes, so a full list of four takes 21 bytes.
    const bool all = std::strcmp(name, "localhost") == 0;
    int at = 0;
    for (int d = 0; d < asModem(t)->deviceCount && d < kModemDevices; ++d) {
        if (!modemDeviceOpens(d)) continue;
        char line[16];
        std::snprintf(line, sizeof line, "COM%d", d + 1);
        if (!all) {
            if (strcasecmp(name, line) != 0) continue;
            std::snprintf(out, size_t(room), "%d", d);
            out[std::strlen(out) + 1] = 0;
            return 1;
        }
        if (at > 0) out[at++] = char(separator);
        std::memcpy(out + at, line, 4);
        at += 4;
    }
    out[at] = out[at + 1] = 0;
    return 1;
}

void modemUnused(NetTransport*) {}

int modemLeadingDevice(const char* text) {
    int device = 0;
    // The limit stops the loop before the number can overflow: the result is at most 9999.
    for (const char* p = text; *p >= '0' && *p <= '9' && device < 1000; ++p)
        device = device * 10 + (*p - '0');
    return device;
}

// The device a listen or connect text begins with: its leading digits, or a line name ("COM2",
// up to a ':'); a name that no device has gives device 0.
int modemDeviceOf(NetTransport* t, const char* text) {
    // Digits count from 0 but names from 1, so "1:" and "COM2:" mean the same device.
    if (text[0] >= '0' && text[0] <= '9') return modemLeadingDevice(text);
    char name[32] = {};
    const char* colon = std::strchr(text, ':');
    const size_t n = colon ? size_t(colon - text) : std::strlen(text);
    if (n == 0 || n >= sizeof name) return 0;
    std::memcpy(name, text, n);
    char found[64];
    return modemListDevices(t, name, found, sizeof found, 0) == 1 && found[0] >= '0' &&
                   found[0] <= '9'
               ? std::atoi(found)
               : 0;
}

int modemListen(NetTransport* t, const char* text) {
    NetModem* m = asModem(t);
    if (!text) text = "";
    // Worked out before the lock is taken, since the look-up may try ports and would keep the
    // thread and other callers waiting.
    const int device = modemDeviceOf(t, text);
    m->lock.enter();
    int result = -2;
    // READY is set at creation and nowhere else, so a transport accepts one listen or connect; a
    // later one gets -2.
    if (m->state == NETMODEM_READY) {
        m->device = device;
        m->number[0] = 0;
        m->failedDials = 0;
        m->state = NETMODEM_WAITING;
        m->phase = PHASE_OPEN;
        result = 0;
    }
    m->lock.leave();
    port::serialWake(m->waker);
    return result;
}

// A telephone number goes into a dial command: only the characters a dial string holds are
// taken, so that a number cannot carry further commands.
bool modemNumberValid(const char* number) {
    const size_t n = std::strlen(number);
    // At most 47 characters, so the copy in modemConnect cannot cut the number short.
    if (n == 0 || n >= sizeof(NetModem::number)) return false;
    for (const char* p = number; *p; ++p)
        if (!std::isdigit(uint8_t(*p)) && !std::strchr("*#,+-() WwPpTt!@", *p)) return false;
    return true;
}

// The text is a device, a colon and a number: "COM2:5551234" dials 5551234 on device 1. It returns
// -2 when not ready and -3 for a missing colon or a bad number, and neither changes the state.
int modemConnect(NetTransport* t, const char* text) {
    NetModem* m = asModem(t);
    if (!text) text = "";
    const int device = modemDeviceOf(t, text);
    m->lock.enter();
    int result = 0;
    const char* colon = std::strchr(text, ':');
    if (m->state != NETMODEM_READY)
        result = -2;
    else if (!colon || !modemNumberValid(colon + 1))
        result = -3;
    if (result == 0) {
        m->device = device;
        std::snprintf(m->number, sizeof m->number, "%s", colon + 1);
        m->failedDials = 0;
        m->state = NETMODEM_DIALLING;
        m->phase = PHASE_OPEN;
    }
    m->lock.leave();
    port::serialWake(m->waker);
    return result;
}

int modemStop(NetTransport* t) {
    NetModem* m = asModem(t);
    return m->inner->ops->stop(m->inner);
}

int modemDisconnect(NetTransport* t) {
    NetModem* m = asModem(t);
    m->lock.enter();
    // In a call the inner transport holds the line, and after failed redials it may still have its
    // old connection, so both states stop it. modemCloseLine then deals with a line held here.
    if (m->state == NETMODEM_IN_CALL || m->state == NETMODEM_FAILED) m->inner->ops->stop(m->inner);
    if (m->state == NETMODEM_DIALLING || m->state == NETMODEM_IN_CALL ||
        m->state == NETMODEM_FAILED) {
        modemCloseLine(m);
        m->phase = PHASE_CLOSED;
    }
    m->lock.leave();
    return 0;
}

void modemSetNotify(NetTransport*, NetTransportHandler) {}

int modemStatus(NetTransport* t) {
    NetModem* m = asModem(t);
    m->lock.enter();
    int status;
    // A failed modem reads as idle, which lets NetGameUtilLost count it as lost. A call being set
    // up again reads as connected, so the caller does not see the drop.
    switch (m->state) {
    case NETMODEM_READY:
    case NETMODEM_FAILED:
        status = NET_TRANSPORT_IDLE;
        break;
    case NETMODEM_DIALLING:
    case NETMODEM_WAITING:
        status = NET_TRANSPORT_PENDING;
        break;
    case NETMODEM_IN_CALL:
        status = m->inner->ops->status(m->inner);
        break;
    case NETMODEM_REDIALLING:
    case NETMODEM_WAITING_AGAIN:
        status = NET_TRANSPORT_CONNECTED;
        break;
    default:
        status = NET_TRANSPORT_FAILED;
    }
    m->lock.leave();
    return status;
}

uint32_t modemNow(NetTransport*) {
    return NET_now();
}

int modemSend(NetTransport* t, const void* data, int length, int unreliable) {
    NetTransport* inner = asModem(t)->inner;
    return inner->ops->send(inner, data, length, unreliable);
}

int modemPeek(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    NetTransport* inner = asModem(t)->inner;
    return inner->ops->peek(inner, buffer, room, arrival);
}

int modemReceive(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    NetTransport* inner = asModem(t)->inner;
    return inner->ops->receive(inner, buffer, room, arrival);
}

// Filled by position, so the entries must follow the field order of NetTransportOps.
const NetTransportOps kModemOps = {
    &NetModem_create, &modemDestroy, &modemListDevices, &modemUnused,    &modemListen,
    &modemStop,       &modemConnect, &modemDisconnect,  &modemSetNotify, &modemStatus,
    &modemNow,        &modemSend,    &modemPeek,        &modemReceive,
};

} // namespace

NetTransport* NetModem_create(int maxPacket, int receiveEntries, int sendEntries) {
    int devices = 0;
    for (int d = 0; d < kModemDevices; ++d)
        if (modemDeviceOpens(d)) devices = d + 1;
    if (devices == 0) return nullptr;
    NetTransport* inner = NetSerial_create(maxPacket, receiveEntries, sendEntries);
    if (!inner) return nullptr;
    auto* m = static_cast<NetModem*>(NET_alloc(sizeof(NetModem)));
    // Must come before the base and the placement news, which it would otherwise wipe out.
    std::memset(static_cast<void*>(m), 0, sizeof(NetModem));
    NetTransport_initBase(&m->base, &kModemOps, "TAPI");
    new (&m->lock) port::CriticalSection();
    new (&m->quit) std::atomic<bool>(false);
    new (&m->carrierLost) std::atomic<bool>(false);
    m->inner = inner;
    m->deviceCount = devices;
    m->line = -1;
    m->redialLimit = NETMODEM_DEFAULT_REDIALS;
    m->waker = port::serialWakerCreate();
    m->state = NETMODEM_READY;
    // Started last, because the thread uses the lock, the waker and the fields set above at once.
    m->thread = port::threadCreate(&modemThread, m, 0, port::kPriorityNormal);
    if (!m->thread) {
        inner->ops->destroy(inner);
        port::serialWakerClose(m->waker);
        m->lock.~CriticalSection();
        NetTransport_releaseBase(&m->base);
        NET_free(m);
        return nullptr;
    }
    return &m->base;
}

void NetModem_register() {
    NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_MODEM, &NetModem_create);
}

void NetModem_setRedialLimit(NetTransport* t, int dials) {
    NetModem* m = asModem(t);
    m->lock.enter();
    // A limit of 1 means no redial. It is compared after each failed dial, so a change also
    // affects dialling already under way.
    m->redialLimit = dials < 1 ? 1 : dials;
    m->lock.leave();
}

NetModemInfo NetModem_info(NetTransport* t) {
    NetModem* m = asModem(t);
    m->lock.enter();
    NetModemInfo info{};
    info.state = m->state;
    info.device = m->device;
    info.dials = m->dials;
    info.drops = m->drops;
    std::snprintf(info.number, sizeof info.number, "%s", m->number);
    std::snprintf(info.lastResult, sizeof info.lastResult, "%s", m->lastResult);
    m->lock.leave();
    return info;
}

// The modem still owns the result and destroys it in modemDestroy, so the caller must not use it
// after that.
NetTransport* NetModem_inner(NetTransport* t) {
    return asModem(t)->inner;
}
