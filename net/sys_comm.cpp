/*
 * Links this machine to the others of a game, carries the comm layer's packets over those links,
 * and decides who is to blame when one fails. A slot first holds a pending connection, then a
 * link, and is shown to the comm layer only after the greetings have been exchanged. From then on
 * service() receives packets and runs the watchdog, which drops silent or closed links and asks
 * the connection probe whether this machine's own network still answers. Blame, reason and probe
 * status gather in one shared disconnect report. COMM_connectDirect runs the whole sequence for a
 * two-machine game, from the transport settings to the sealed link.
 */
#include "net/sys_comm.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/comm.h"
#include "net/input_comm.h"
#include "net/net_game_link.h"
#include "net/online_flow_services.h"
#include "net/net_ping.h"
#include "net/net_serial.h"
#include "net/net_transport.h"
#include "net/net_udp.h"
#include "platform/error.h"
#include "port/os/clock.h"
#include "port/os/random.h"
#include "system/settings_database.h"

#include <strings.h>

namespace {

// Record kinds of comm packets on a link: a whole packet (or the last piece of one), and a
// leading piece of a packet too long for one record.
constexpr int kKindPacket = NETLINK_COMM;
// The kind byte is shared with NETLINK_COMM, so the three values must differ, and both machines
// must use the same ones.
constexpr int kKindPiece = 7;
// The greeting that opens every link.
constexpr int kKindGreeting = 8;
constexpr uint8_t kGreetingMagic[4] = {'P', 'S', 'H', 'L'};
// takeGreeting refuses any other version, so two programs that differ here cannot link.
constexpr uint8_t kGreetingVersion = 1;
constexpr uint8_t kSideHost = 0;
constexpr uint8_t kSideCaller = 1;

bool gReportZeroed = false;
DisconnectReport gReport{};

bool isLanGame() {
    return SettingsDatabase::Instance().GetInt("IS_PC_LAN_GAME") != 0;
}

// The signed difference keeps the comparison right when the millisecond count wraps: a now of 5
// against a deadline of 0xFFFFFFFB gives 10, which is later. It holds while the two are less than
// 2^31 ms apart. Equal times do not count as after.
bool after(uint32_t now, uint32_t deadline) {
    return int32_t(now - deadline) > 0;
}

} // namespace

// The same object is returned on each call, so blame set by the watchdog and a probe status set by
// Step add up until DisconnectReport_reset clears them.
DisconnectReport& DisconnectReport_get() {
    if (!gReportZeroed) {
        gReport = DisconnectReport{};
        gReportZeroed = true;
    }
    return gReport;
}

void DisconnectReport_reset() {
    gReport = DisconnectReport{};
    gReportZeroed = true;
}

// ---- the connection probe ----

ConnectionProbe& ConnectionProbe::Instance() {
    static ConnectionProbe probe;
    return probe;
}

// Stop comes first because it releases the lookup and the echo socket; forgetting the address
// makes the next probe look the host up again.
void ConnectionProbe::Reset() {
    Stop();
    address_ = 0;
    result_ = NONE;
    limits_ = configured_ = ProbeLimits{};
}

// A null or empty name turns the probe off: Step then ends with NONE. The address belongs to the
// old name and is dropped with it.
void ConnectionProbe::SetTestHost(const char* name) {
    std::snprintf(host_, sizeof host_, "%s", name ? name : "");
    address_ = 0;
}

// Both copies are set, so an earlier halving is forgotten.
void ConnectionProbe::Configure(const ProbeLimits& limits) {
    limits_ = configured_ = limits;
}

// Halved from the configured values, never from already halved ones: episode after episode the
// limits stay at half what was configured instead of drifting to zero.
void ConnectionProbe::HalveAfterEpisode() {
    // With 10000 configured the limit becomes 5000 after the first episode and is 5000 again after
    // the second. The link wait time, the global inactivity time and the idle delay are not
    // halved.
    limits_.linkInactivityLimit = configured_.linkInactivityLimit / 2;
    limits_.lookupTimeout = configured_.lookupTimeout / 2;
    limits_.echoWait = configured_.echoWait / 2;
    limits_.retryDelay = configured_.retryDelay / 2;
    limits_.resendWait = configured_.resendWait / 2;
}

// The address found earlier is kept, so the next probe goes straight to its echo without a lookup.
void ConnectionProbe::Stop() {
    if (lookup_) {
        lookup_->release(lookup_);
        lookup_ = nullptr;
    }
    if (ping_) {
        NetPing_close(ping_);
        ping_ = nullptr;
    }
    deadline_ = 0;
    state_ = IDLE;
}

// The send time is the payload and the sequence number is remembered. Together they let Step tell
// this echo's reply from an older one. ping_ must already be open.
void ConnectionProbe::sendEcho() {
    sentTime_ = NET_now();
    uint8_t payload[4];
    std::memcpy(payload, &sentTime_, 4);
    lastSend_ = NetPing_send(ping_, address_, payload, 4);
}

// Lookup and echo socket are given up here, but the verdict stays readable: the next Step still
// returns it from FINISHED, and the one after that clears it in RESTING.
void ConnectionProbe::finish(int result) {
    result_ = result;
    if (lookup_) {
        lookup_->release(lookup_);
        lookup_ = nullptr;
    }
    NetPing_close(ping_);
    ping_ = nullptr;
    state_ = FINISHED;
}

// Moves the probe on by at most one state and never waits, so it has to be called again and again.
// NONE means undecided or no judgement. A known host gets two echoes; if both go unanswered,
// UNREACHABLE comes after about echoWait, retryDelay and resendWait together. A rest of idleDelay
// follows before a new round starts.
int ConnectionProbe::Step() {
    const uint32_t now = NET_now();
    auto replied = [&] {
        uint8_t payload[64];
        int length = sizeof payload;
        NetPingInfo info{};
        while (NetPing_receive(ping_, payload, &length, &info) != 0) {
            // Only 16 bits are compared because the sequence field of an echo packet is that wide.
            // A late reply to the first echo fails this test once the second has been sent, since
            // sendEcho has replaced both values.
            if (length >= 4 && int(info.sequence & 0xFFFF) == (lastSend_ & 0xFFFF) &&
                std::memcmp(payload, &sentTime_, 4) == 0)
                return true;
            // The receive call gets the length by pointer, so the full room is put back before the
            // next one.
            length = sizeof payload;
        }
        return false;
    };
    switch (state_) {
    case IDLE:
        result_ = NONE;
        deadline_ = 0;
        // Without a test host, or without an echo probe (raw sockets refused), nothing can be
        // learnt about this machine's network: the probe gives no judgement.
        if (host_[0] == 0 || !(ping_ = NetPing_open())) {
            finish(NONE);
            break;
        }
        if (address_ == 0) {
            // One second more than the lookup itself is given, so that it can report its own
            // time-out before this deadline cuts it off.
            deadline_ = now + uint32_t(limits_.lookupTimeout) + 1000;
            lookup_ = NET_lookupHost(host_, limits_.lookupTimeout);
            if (!lookup_) {
                // A lookup that cannot even start counts against this machine's network, unlike
                // the missing test host above, which gives no verdict.
                DisconnectReport_get().probeStatus = PROBE_STATUS_LOOKUP_NOT_STARTED;
                finish(UNREACHABLE);
                break;
            }
            state_ = LOOKUP;
        } else {
            deadline_ = now + uint32_t(limits_.echoWait);
            sendEcho();
            state_ = AWAIT;
        }
        break;
    case LOOKUP: {
        const int32_t s = lookup_->poll(lookup_);
        if (s == NET_LOOKUP_FOUND) {
            address_ = lookup_->address;
            lookup_->release(lookup_);
            lookup_ = nullptr;
            deadline_ = now + uint32_t(limits_.echoWait);
            sendEcho();
            state_ = AWAIT;
        } else if (s != NET_LOOKUP_PENDING) {
            DisconnectReport_get().probeStatus = PROBE_STATUS_LOOKUP_FAILED;
            finish(UNREACHABLE);
        } else if (after(now, deadline_)) {
            DisconnectReport_get().probeStatus = PROBE_STATUS_LOOKUP_TIMED_OUT;
            finish(UNREACHABLE);
        }
        break;
    }
    case AWAIT:
        if (replied()) {
            finish(ANSWERED);
        } else if (after(now, deadline_)) {
            // The first silence is not yet a verdict: the probe pauses for retryDelay, without
            // reading replies, and then sends a second echo.
            deadline_ = now + uint32_t(limits_.retryDelay);
            state_ = RETRY;
        }
        break;
    case RETRY:
        if (after(now, deadline_)) {
            deadline_ = now + uint32_t(limits_.resendWait);
            sendEcho();
            state_ = AWAIT_SECOND;
        }
        break;
    case AWAIT_SECOND:
        if (replied()) {
            finish(ANSWERED);
        } else if (after(now, deadline_)) {
            DisconnectReport_get().probeStatus = PROBE_STATUS_NO_SECOND_REPLY;
            finish(UNREACHABLE);
        }
        break;
    case FINISHED:
        deadline_ = now + uint32_t(limits_.idleDelay);
        state_ = RESTING;
        break;
    case RESTING:
        result_ = NONE;
        // after() is false for equal times, so the second test lets a rest of zero length end
        // within the same millisecond.
        if (after(now, deadline_) || now == deadline_) state_ = IDLE;
        break;
    }
    return result_;
}

// ---- the game links ----

SysCommLinks::SysCommLinks() {
    newIdentity();
}

SysCommLinks::~SysCommLinks() {
    // CloseLink ends by calling listenForRoom, which on a host would open a new listener in the
    // slot just closed.
    multiLink_ = false; // nothing listens again
    sealed_ = true;
    for (int i = 0; i < kSlots; ++i)
        CloseLink(i);
}

// Starts a connection attempt and returns without waiting for the other end; CheckCreateLink later
// turns it into a link. A slot that already has an attempt returns 1 and is left alone. 0 means a
// bad slot number or that no transport could be started.
int SysCommLinks::ConnectIP(int slot, bool hosting, const char* address) {
    if (slot < 0 || slot >= kSlots) return 0;
    Slot& s = slots_[slot];
    if (s.util) return 1;
    s.util = NetGameUtilCreate();
    if (!s.util) return 0;
    s.lastReceived = NET_now();
    std::printf("SysComm::ConnectIP: Opening Connection \n");
    // Each kind's text: a serial line's port; a modem's port, with the number a joiner dials;
    // the socket kinds' address and ports, with the session key behind a '#' when there is one.
    const uint32_t kinds = transport_.kinds & NETGAMEUTIL_KINDS;
    // With base port 6000 and no override both port fields read 6000; an override of 6001 changes
    // only the second.
    char text[128];
    if (kinds & NETGAMEUTIL_SERIAL)
        std::snprintf(text, sizeof text, "%s", transport_.device);
    else if ((kinds & NETGAMEUTIL_MODEM) && hosting)
        std::snprintf(text, sizeof text, "%s", transport_.device);
    else if (kinds & NETGAMEUTIL_MODEM)
        std::snprintf(text, sizeof text, "%s:%s", transport_.device, transport_.number);
    else
        std::snprintf(text, sizeof text, "%s:%d:%d%s%s", address ? address : "", basePort_,
                      portOverride_ ? portOverride_ : basePort_, key_[0] ? "#" : "", key_);
    const int started = NetGameUtilConnect(s.util,
                                           (hosting ? NETGAMEUTIL_HOST : NETGAMEUTIL_JOIN) |
                                               (kinds ? kinds : NETGAMEUTIL_DATAGRAM),
                                           text);
    // The key is not shown: what follows the '#' stays between the machines.
    if (char* hash = std::strchr(text, '#')) std::strcpy(hash, "#(key)");
    std::printf("%s\nSysComm::ConnectIP: returned from NetGameUtilConnect\n", text);
    // The override serves a single attempt and is cleared whether or not that attempt started.
    portOverride_ = 0;
    // The slot is emptied again, so listenForRoom sees it as free and a later attempt can use it.
    if (started < 0) {
        std::printf("SysComm: no transport could be started for \"%s\"\n", text);
        NetGameUtilDestroy(s.util);
        s.util = nullptr;
        return 0;
    }
    return 1;
}

// Starts a fresh session: no key, a new nonce, no set capacity, not sealed. The nonce goes into
// the greeting, where takeGreeting uses it to notice a link that leads back to this machine.
void SysCommLinks::newIdentity() {
    key_[0] = 0;
    session_ = 0;
    if (!port::secureRandom(nonce_, sizeof nonce_))
        SYS_fatal("The system's random source gives nothing: no session key can be made");
    capacity_ = 0;
    sealed_ = false;
}

// Stores the key and derives the session number that greetings carry. The '#' is put in front
// because the number is read from the same form of text that ConnectIP builds. A null or empty key
// leaves session_ at 0, which elsewhere means that no session is known yet.
void SysCommLinks::SetSessionKey(const char* key) {
    std::memset(key_, 0, sizeof key_);
    session_ = 0;
    if (!key || !*key) return;
    std::snprintf(key_, sizeof key_, "%s", key);
    char text[SYSCOMM_KEY_CHARS + 2];
    std::snprintf(text, sizeof text, "#%s", key_);
    session_ = NetTransport_sessionFromText(text, 0);
}

// A host makes a random key unless one is already set, so calling again keeps the session, and
// then lets listenForRoom pick the slot. A guest uses slot 0 alone, and its peer address is turned
// back into text for ConnectIP.
int SysCommLinks::Connect(bool hosting, uint32_t peerAddress) {
    hosting_ = hosting;
    if (hosting) {
        if (!key_[0]) {
            uint8_t random[SYSCOMM_KEY_CHARS / 2];
            if (!port::secureRandom(random, sizeof random))
                SYS_fatal("The system's random source gives nothing: no session key can be made");
            char key[SYSCOMM_KEY_CHARS + 1];
            // A random byte becomes two hex digits. The limit of 3 counts the terminator, which
            // the next pair overwrites, so the last one ends the key.
            for (size_t i = 0; i < sizeof random; ++i)
                std::snprintf(key + 2 * i, 3, "%02x", random[i]);
            SetSessionKey(key);
        }
        hostPeer_ = peerAddress;
        listenForRoom();
        return HasConnection() ? 1 : 0;
    }
    return ConnectIP(0, false, NET_addrToText(peerAddress).text);
}

// The number of other machines, without this one. A set value comes first; otherwise it is the
// game's maximum less one, or 1 when multiple links are off.
int SysCommLinks::capacity() const {
    return capacity_ > 0 ? capacity_ : multiLink_ ? Comm::kMaxMachines - 1 : 1;
}

// Keeps one rule for a host: a single slot listens while there is room, and none when the game is
// full or sealed. With a capacity of 3, two links leave one listener open and the third link
// closes it. Links that have not greeted yet count as taken. Guests return at once.
void SysCommLinks::listenForRoom() {
    if (!hosting_) return;
    int linked = 0, listening = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].link)
            ++linked;
        else if (slots_[i].util)
            listening = i;
    }
    if (sealed_ || linked >= capacity()) {
        // Full, or under way: no slot answers anyone any more.
        for (Slot& s : slots_) {
            // A linked slot keeps its util until CloseLink, so only slots without a link are torn
            // down here.
            if (s.link || !s.util) continue;
            NetGameUtilDestroy(s.util);
            s.util = nullptr;
        }
        return;
    }
    if (listening >= 0) return;
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].link || slots_[i].util) continue;
        ConnectIP(i, true, NET_addrToText(hostPeer_).text);
        // One slot is tried per call, even if it fails to open; completePendingLinks calls here
        // again and so repeats the attempt.
        return;
    }
}

// Closes the waiting listener and leaves existing links alone. The seal lasts until newIdentity
// lifts it.
void SysCommLinks::Seal() {
    sealed_ = true;
    listenForRoom();
}

// Asks whether the slot's attempt has reached another machine and, if so, builds the link on that
// transport. It returns 1 for a slot that has a link, greeted or not, and 0 while there is none.
int SysCommLinks::CheckCreateLink(int slot, Comm::LinkEvents&) {
    Slot& s = slots_[slot];
    if (s.link) return 1;
    if (!s.util) return 0;
    NetTransport* endpoint = NetGameUtilComplete(s.util);
    if (!endpoint) {
        // A machine that called and went (or was cut off) before its link was taken leaves the
        // slot's listener idle: a host listens again (on the slot that has room).
        if (hosting_ && NetGameUtilLost(s.util)) {
            std::printf("SysComm: the caller on slot %d went before its link was taken; "
                        "listening again\n",
                        slot);
            NetGameUtilDestroy(s.util);
            s.util = nullptr;
            listenForRoom();
        }
        return 0;
    }
    std::printf("CheckCreateLink: NetGameUtilComplete done\n");
    s.lastReceived = NET_now();
    s.link = NetGameLinkCreate(endpoint, 0, 9084);
    if (!s.link) return 0;
    std::printf("CheckCreateLink: NetGameLinkCreate done\n");
    NET_formatAddr(endpoint->peerAddress, s.remoteAddress, sizeof s.remoteAddress);
    std::memset(s.remoteName, 0, sizeof s.remoteName);
    // Leftovers of an earlier link on this slot must not be joined to the new one's bytes.
    s.pendingLength = s.pendingOffset = s.assembled = 0;
    s.transport = endpoint;
    s.greeted = false;
    // The time allowed for the other end's greeting runs from here.
    s.linkedAt = NET_now();
    // The comm layer hears of the link once the other end has greeted it (takeGreeting).
    sendGreeting(slot);
    return 1;
}

// After the record header come four magic bytes, the version at 4, the side at 5, the session at 8
// to 11 and the nonce from 12; bytes 6 and 7 stay zero. The session is written low byte first
// whatever the machine's own order: 0x11223344 goes out as 44 33 22 11.
bool SysCommLinks::sendGreeting(int slot) {
    Slot& s = slots_[slot];
    uint32_t session = session_;
    // A caller without a key that the datagram transport's host answered holds it there.
    if (session == 0 && !hosting_ && std::strncmp(s.transport->kind, "UDP", 3) == 0)
        session = NetUdp_info(s.transport).session;
    uint8_t record[NETLINK_RECORD_HEADER + SYSCOMM_GREETING_BYTES + NETLINK_SEND_SPARE] = {};
    NetGameLinkRecordHeader(record, SYSCOMM_GREETING_BYTES, kKindGreeting);
    uint8_t* g = record + NETLINK_RECORD_HEADER;
    std::memcpy(g, kGreetingMagic, 4);
    g[4] = kGreetingVersion;
    g[5] = hosting_ ? kSideHost : kSideCaller;
    for (int i = 0; i < 4; ++i)
        g[8 + i] = uint8_t(session >> (8 * i));
    std::memcpy(g + 12, nonce_, sizeof nonce_);
    return NetGameLinkSend(s.link, record, 1) > 0;
}

// Counts the refusal and closes the slot, on which a host may at once listen again. The caller
// must not go on using the link afterwards.
void SysCommLinks::refuseLink(int slot, const char* why) {
    Slot& s = slots_[slot];
    ++refusedLinks_;
    std::printf("SysComm: the link on slot %d from %s is refused: %s\n", slot,
                s.remoteAddress[0] ? s.remoteAddress : "the other end", why);
    CloseLink(slot);
}

// Checks the other end's first record and returns true only in the call that accepts it. False
// means either that nothing has come yet or that the link was refused and closed.
bool SysCommLinks::takeGreeting(int slot, Comm::LinkEvents& events) {
    Slot& s = slots_[slot];
    const int status = s.transport->ops->status(s.transport);
    if (status == NET_TRANSPORT_IDLE || status == NET_TRANSPORT_FAILED) {
        refuseLink(slot, "it went before it greeted");
        return false;
    }
    uint8_t record[1024];
    // One record is read and no more, so packets sent right behind the greeting stay queued for
    // receive().
    const int got = NetGameLinkRecv(s.link, record, 1);
    if (got <= 0) {
        if (NET_now() - s.linkedAt > SYSCOMM_GREETING_MS)
            refuseLink(slot, "it did not greet within 5 seconds");
        return false;
    }
    // The record header holds the length low byte first: 0x2C and 0x01 make 300.
    const int length = int(record[4] | record[5] << 8);
    const int kind = record[6];
    const uint8_t* g = record + NETLINK_RECORD_HEADER;
    if (kind != kKindGreeting) {
        refuseLink(slot, "it spoke before it greeted");
        return false;
    }
    // The length is tested first, so the fields behind it are compared only when they really
    // arrived.
    if (length != SYSCOMM_GREETING_BYTES || length + NETLINK_RECORD_HEADER > got ||
        std::memcmp(g, kGreetingMagic, 4) != 0 || g[4] != kGreetingVersion) {
        refuseLink(slot, "its greeting is not one of this game's");
        return false;
    }
    const uint32_t session =
        uint32_t(g[8]) | uint32_t(g[9]) << 8 | uint32_t(g[10]) << 16 | uint32_t(g[11]) << 24;
    if (std::memcmp(g + 12, nonce_, sizeof nonce_) == 0) {
        refuseLink(slot, "it is this machine itself");
        return false;
    }
    const bool udp = std::strncmp(s.transport->kind, "UDP", 3) == 0;
    if (hosting_) {
        if (g[5] != kSideCaller) {
            refuseLink(slot, "it is no caller");
            return false;
        }
        // A caller that had no key (the stream and serial kinds carry none) takes it from this
        // greeting; one that names a key (on the datagram transport it always has it) must name
        // this session's.
        if ((session != 0 || udp) && session != session_) {
            refuseLink(slot, "it called with another game's key");
            return false;
        }
    } else {
        if (g[5] != kSideHost) {
            refuseLink(slot, "it is no host");
            return false;
        }
        // A host must always name a session. A guest that has a key insists on its own, and over
        // UDP the greeting must also agree with the session the transport was answered with.
        if (session == 0 || (session_ != 0 && session != session_) ||
            (udp && NetUdp_info(s.transport).session != session)) {
            refuseLink(slot, "it answered with another game's key");
            return false;
        }
        // A guest that joined without a key learns the session here and holds later greetings to
        // it.
        session_ = session;
    }
    // Set before linkMade, so that LinkCount already includes this link if the handler asks.
    s.greeted = true;
    s.lastReceived = NET_now();
    std::printf("SysComm: slot %d greeted: %s plays this session over %s\n", slot,
                s.remoteAddress[0] ? s.remoteAddress : "the other end", s.transport->kind);
    events.linkMade(slot);
    return true;
}

// Empties the slot, whatever stage it has reached. It returns 0 only for a slot number out of
// range, so closing an empty slot still gives 1.
int SysCommLinks::CloseLink(int slot) {
    if (slot < 0 || slot >= kSlots) return 0;
    Slot& s = slots_[slot];
    if (s.link) {
        // The status belongs to the link, so its figures are copied out before the link is
        // destroyed.
        const NetLinkStatus* st = NetGameLinkStatus(s.link);
        const uint32_t snapshot[5] = {st->roundTrip, st->otherLatency, st->bytesPerSecond,
                                      st->packetsPerSecond, st->lineBytesPerSecond};
        std::memcpy(closedStatus_, snapshot, sizeof snapshot);
        NetGameLinkDestroy(s.link);
        s.link = nullptr;
    }
    if (s.util) {
        NetGameUtilDestroy(s.util);
        s.util = nullptr;
    }
    s.pendingLength = s.pendingOffset = s.assembled = 0;
    s.transport = nullptr;
    s.greeted = false;
    // On a host the freed slot may start listening here. Callers that do not want that set sealed_
    // beforehand.
    listenForRoom();
    return 1;
}

void SysCommLinks::closeAll() {
    sealed_ = true; // nothing listens again while the slots close
    for (int i = 0; i < kSlots; ++i)
        CloseLink(i);
    // This has to follow the loop: it lifts the seal, and with the seal gone closing a slot could
    // start a new listener.
    newIdentity();
}

bool SysCommLinks::open() {
    NET_init();
    NetTransport_registerKinds();
    return true;
}

uint32_t SysCommLinks::localAddress() {
    return NET_localAddress();
}

// Counts links the comm layer has been told of. HasConnection is broader: it is also true for a
// link still waiting for its greeting and for a transport still pending.
int SysCommLinks::LinkCount() const {
    int n = 0;
    for (const Slot& s : slots_)
        n += s.link && s.greeted ? 1 : 0;
    return n;
}

bool SysCommLinks::HasConnection() const {
    for (const Slot& s : slots_) {
        if (s.link) return true;
        if (!s.util) continue;
        for (const NetGameUtilSlot& t : s.util->slots) {
            const int status = t.transport ? t.transport->ops->status(t.transport) : 0;
            if (status == NET_TRANSPORT_PENDING || status == NET_TRANSPORT_CONNECTED) return true;
        }
    }
    return false;
}

const char* SysCommLinks::LinkName(int slot) const {
    return link(slot) ? slots_[slot].remoteName : "";
}

const char* SysCommLinks::LinkAddress(int slot) const {
    return link(slot) ? slots_[slot].remoteAddress : "";
}

// The field is zeroed first and one byte is held back, so a name that is too long is cut and still
// terminated.
void SysCommLinks::SetLinkName(int slot, const char* name) {
    if (!link(slot)) return;
    std::memset(slots_[slot].remoteName, 0, sizeof slots_[slot].remoteName);
    if (name) std::strncpy(slots_[slot].remoteName, name, sizeof slots_[slot].remoteName - 1);
}

void SysCommLinks::SetLocalMachineName(const char* name) {
    std::memset(localName_, 0, sizeof localName_);
    if (name) std::strncpy(localName_, name, 32);
}

// Switching on restarts the activity clock, so idle time before that moment is not counted.
// Switching off also forgets that data has arrived, which stops the silence checks until the next
// packet.
void SysCommLinks::SetInactivityCheck(bool on, Comm::Layer* layer) {
    inactivityCheck_ = on;
    if (on && layer) layer->touchActivity();
    if (!on) dataReceived_ = false;
}

// One record of a packet's bytes; a leading piece says more follows.
bool SysCommLinks::sendPiece(int slot, const uint8_t* bytes, int length, bool last) {
    uint8_t record[NETLINK_RECORD_HEADER + kPieceBytes + NETLINK_SEND_SPARE];
    NetGameLinkRecordHeader(record, length, last ? kKindPacket : kKindPiece);
    std::memcpy(record + NETLINK_RECORD_HEADER, bytes, size_t(length));
    return NetGameLinkSend(slots_[slot].link, record, 1) > 0;
}

// Sends what is left of a long packet, piece by piece. False means the link took no more: the
// offset stays at the first unsent byte and the next call goes on from there.
bool SysCommLinks::flushPending(int slot) {
    Slot& s = slots_[slot];
    while (s.pendingOffset < s.pendingLength) {
        const int left = s.pendingLength - s.pendingOffset;
        const int n = left > kPieceBytes ? kPieceBytes : left;
        if (!sendPiece(slot, s.pending + s.pendingOffset, n, n == left)) return false;
        s.pendingOffset += n;
    }
    s.pendingLength = s.pendingOffset = 0;
    return true;
}

// A packet longer than one record goes out in pieces. Once its first piece is taken the packet
// counts as sent: the rest waits in the slot and goes before anything else, so a long packet
// never blocks the layer's queue and never goes out twice.
bool SysCommLinks::send(int link, const uint8_t* bytes, size_t length) {
    if (!this->link(link)) return false;
    // An empty packet or one longer than kPacketBytes is refused, as the receiving side has no
    // room to assemble more.
    if (length == 0 || length > size_t(Comm::kPacketBytes)) return false;
    Slot& s = slots_[link];
    if (!flushPending(link)) return false;
    const int n = int(length) > kPieceBytes ? kPieceBytes : int(length);
    if (!sendPiece(link, bytes, n, n == int(length))) return false;
    if (n < int(length)) {
        // The whole packet is copied, so the caller's buffer is not needed after the return. If a
        // piece held 500 bytes, a packet of 1200 would wait here with offset 500, then go out as
        // another 500 and a last 200.
        std::memcpy(s.pending, bytes, length);
        s.pendingLength = int(length);
        s.pendingOffset = n;
        flushPending(link);
    }
    return true;
}

void SysCommLinks::receive(int slot, Comm::LinkEvents& events) {
    Slot& s = slots_[slot];
    if (!s.link || !s.greeted) return; // a new link's first record is its greeting
    // The rest of a long packet moves on with each service, even when the layer has nothing new to
    // send.
    flushPending(slot);
    uint8_t record[1024];
    for (;;) {
        const int got = NetGameLinkRecv(s.link, record, 1);
        if (got <= 0) break;
        const int length = int(record[4] | record[5] << 8);
        const int kind = record[6];
        // A record whose stated length exceeds what arrived, or is zero, ends reading for this
        // service.
        if (length + NETLINK_RECORD_HEADER > got || length < 1) break;
        const uint8_t* data = record + NETLINK_RECORD_HEADER;
        // The last piece has the kind of a whole packet, so what has been assembled decides:
        // pieces of 500 and 500 followed by a packet record of 200 make one packet of 1200.
        if (kind == kKindPiece || (kind == kKindPacket && s.assembled > 0)) {
            if (s.assembled + length > Comm::kPacketBytes) {
                // More pieces than a packet holds: the packet is refused whole.
                ++refusedPieces_;
                s.assembled = 0;
                continue;
            }
            std::memcpy(s.assembly + s.assembled, data, size_t(length));
            s.assembled += length;
            if (kind == kKindPiece) continue;
            data = s.assembly;
        } else if (kind != kKindPacket) {
            break;
        }
        const int whole = kind == kKindPacket && data == s.assembly ? s.assembled : length;
        // Cleared before the packet is handed on, so the next one starts fresh; data may still
        // point into the assembly buffer, whose bytes stay in place during the call.
        s.assembled = 0;
        // A packet of a single byte is not handed on, and it ends reading for this service.
        if (whole <= 1) break;
        dataReceived_ = true;
        s.lastReceived = NET_now();
        events.linkReceived(slot, data, size_t(whole));
        if (!s.link) break; // the layer closed it
    }
}

// Gives 0 until 21 samples have been taken, and the first 20 are left out of the sums. A short
// measuring time therefore reports 0 to ConfigureTimeouts, which lands in the first step unless
// that threshold is negative.
int SysCommLinks::LinkQualityMetric() const {
    if (sampleCount_ < 21) return 0;
    int64_t sum = 0, squares = 0;
    for (int i = 20; i < sampleCount_; ++i) {
        sum += samples_[i];
        squares += int64_t(samples_[i]) * samples_[i];
    }
    const int64_t m = sum / sampleCount_;
    const int64_t v = squares / sampleCount_;
    const int64_t d = v - m * m;
    return int(m + 2 * int64_t(std::sqrt(double(d > 0 ? d : 0))));
}

// Both machines exchange their metric and the larger one counts, so they settle on the same step.
// With thresholds of 100 and 300, a host at 80 and a guest at 220 both take the hybrid times. The
// middle step also sets IS_MODEM_GAME to 1.
void SysCommLinks::ConfigureTimeouts(Exchange exchange) {
    // A failed exchange leaves this machine's own value, never whatever the buffer held.
    const int32_t mine = LinkQualityMetric();
    int32_t host = mine, other = mine;
    if (!exchange(&host, 4, true)) host = mine;
    if (!exchange(&other, 4, false)) other = mine;
    const int c = host > other ? host : other;
    SettingsDatabase& db = SettingsDatabase::Instance();
    const char* inactivity;
    const char* wait;
    int modem;
    if (c <= db.GetInt("STEP1_THRESHOLD")) {
        inactivity = "MAX_BROADBAND_INACTIVITY_TIME";
        wait = "MAX_BROADBAND_WAIT_TIME";
        modem = 0;
    } else if (c <= db.GetInt("STEP2_THRESHOLD")) {
        inactivity = "MAX_HYBRID_INACTIVITY_TIME";
        wait = "MAX_HYBRID_WAIT_TIME";
        modem = 1;
    } else {
        inactivity = "MAX_MODEM_INACTIVITY_TIME";
        wait = "MAX_MODEM_WAIT_TIME";
        modem = 1;
    }
    ConnectionProbe& probe = ConnectionProbe::Instance();
    // The limits in force are the starting point, so the ones not set here are carried over.
    ProbeLimits limits = probe.limits();
    limits.linkInactivityLimit = db.GetInt(inactivity);
    limits.linkWaitTime = db.GetInt(wait);
    probe.Configure(limits);
    db.SetInt("IS_MODEM_GAME", modem);
}

void SysCommLinks::sampleQuality(const Comm::LinkWatch& w) {
    ++serviceTicks_;
    if (!w.connected || w.transport != Comm::TRANSPORT_ONLINE) return;
    // Takes a sample at every 25th service and stops at 100, so the series covers at least 2500
    // services. Slot 0 alone is measured.
    if (serviceTicks_ % 25 != 0 || sampleCount_ >= 100 || !slots_[0].link) return;
    samples_[sampleCount_++] = int(NetGameLinkStatus(slots_[0].link)->otherLatency);
}

// The report has two blame entries, for machines 0 and 1, so any other id is passed over. A LAN
// game records no blame at all.
void SysCommLinks::blameThisMachine(const Comm::LinkWatch& w) {
    DisconnectReport& r = DisconnectReport_get();
    if (!isLanGame() && w.localId >= 0 && w.localId < 2) r.blame[w.localId] = 1;
}

// This treats the game as two machines: machine 0 blames 1, and any other id blames 0.
void SysCommLinks::blameOtherMachine(const Comm::LinkWatch& w) {
    DisconnectReport& r = DisconnectReport_get();
    if (!isLanGame()) r.blame[w.localId != 0 ? 0 : 1] = 1;
}

// Ends a link that failed. Callers set the blame first, since it is printed here. The layer is
// given the address and told of the loss while the link still exists; then the link is closed, and
// only after that is the disconnection reported. A slot without a link is skipped, so the watchdog
// can call this for every slot.
void SysCommLinks::drop(int slot, Comm::LinkEvents& events, int reason, int silenceMs,
                        bool thisMachine) {
    if (!slots_[slot].link) return;
    DisconnectReport& r = DisconnectReport_get();
    r.reason = reason;
    std::printf("SysComm: link %d dropped: disconnect reason %d, blame machine 0 %d, machine 1 %d, "
                "probe status %d\n",
                slot, reason, r.blame[0], r.blame[1], r.probeStatus);
    events.clearFocusLost();
    events.noteLoss(slot, reason, silenceMs, thisMachine, slots_[slot].remoteAddress);
    events.linkLost(slot);
    CloseLink(slot);
    events.reportDisconnect();
}

// A service that comes long after the last one: this machine stood still (stopped by a debugger
// or a signal, suspended), not its links. Noted on every service, since the watchdog below acts
// only every tenth.
void SysCommLinks::noteStall() {
    const uint32_t now = NET_now();
    // Zero marks the first service, which has no earlier one to compare with. The stall's length
    // and end are kept for the watchdog, which may run several services later.
    if (lastServiceMs_ != 0 && int32_t(now - lastServiceMs_) > kStallMs) {
        stalledMs_ = int(now - lastServiceMs_);
        resumedMs_ = now;
        std::printf("SysComm: this machine stood still for %d ms\n", stalledMs_);
    }
    lastServiceMs_ = now;
}

// Judges the links every ten ticks. A long stall or global inactivity drops all links at once.
// Otherwise the first matching case decides for each link: its machine said it leaves, the focus
// was lost, the other end closed, the silence passed the wait time, or the silence is long enough
// to question this machine's own network.
void SysCommLinks::watchdog(Comm::LinkEvents& events) {
    const Comm::LinkWatch w = events.watch();
    if (w.ticks - lastWatch_ < 10) return;
    lastWatch_ = w.ticks;
    ConnectionProbe& probe = ConnectionProbe::Instance();
    const ProbeLimits& limits = probe.limits();
    const uint32_t nowMs = NET_now();
    // Stood still for longer than the others wait: they have given this machine up, and the
    // silence its links show is its own doing, not theirs.
    if (stalledMs_ > limits.linkWaitTime && (inactivityCheck_ || dataReceived_)) {
        // Copied and cleared first, so the same stall is not judged a second time. With a wait
        // time of 10000, a stall of 12000 ms ends the links here, while one of 4000 ms gives them
        // 10000 ms to be heard again.
        const int stalled = stalledMs_;
        stalledMs_ = 0;
        blameThisMachine(w);
        for (int i = 0; i < kSlots; ++i)
            drop(i, events, DISCONNECT_STALLED, stalled, true);
        return;
    }
    // After a shorter stall the silence it caused is not held against the links: the others'
    // packets wait in the socket and arrive now.
    const bool recovering = resumedMs_ != 0 && int32_t(nowMs - resumedMs_) < limits.linkWaitTime;
    if (!recovering) stalledMs_ = 0;
    // The limit is in milliseconds and the activity is counted in ticks, hence the division: 60000
    // becomes 6000 ticks.
    if (w.connected && inactivityCheck_ &&
        w.ticks - w.lastActivity > uint32_t(limits.globalInactivityTime / 10)) {
        blameOtherMachine(w);
        for (int i = 0; i < kSlots; ++i)
            drop(i, events, DISCONNECT_GLOBAL_INACTIVITY);
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[i];
        // A link that has not greeted is timed by takeGreeting, not here.
        if (!s.link || !s.greeted) continue;
        const NetLinkStatus* st = NetGameLinkStatus(s.link);
        s.silence = int(st->clock - st->lastReceive);
        // Silence is counted from the end of the stall at the earliest: a link quiet for 9000 ms
        // is taken as quiet for 3000 if the machine resumed 3000 ms ago.
        if (recovering && s.silence > int(nowMs - resumedMs_)) s.silence = int(nowMs - resumedMs_);
        // A machine that said it leaves the game takes its link down: closed in order, with no
        // one to blame and nothing to report.
        if (events.linkLeaving(i) && (!st->up || s.silence > limits.linkWaitTime)) {
            std::printf("SysComm: link %d closed: its machine left the game\n", i);
            events.linkLost(i);
            CloseLink(i);
            continue;
        }
        const bool background = background_ && background_();
        // Losing the focus ends the game only while links are watched for silence: with the
        // check off (menus, lobbies) switching windows must not drop anyone.
        if (inactivityCheck_ && (w.focusLost || background)) {
            blameThisMachine(w);
            drop(i, events, DISCONNECT_FOCUS_LOST);
        } else if (!st->up && (inactivityCheck_ || dataReceived_)) {
            // The other end closed the link (it left, or its transport gave up): its silence
            // need not be waited for.
            blameOtherMachine(w);
            drop(i, events, DISCONNECT_CLOSED, s.silence);
        } else if (dataReceived_ && s.silence > limits.linkWaitTime) {
            blameOtherMachine(w);
            drop(i, events, DISCONNECT_LINK_SILENT, s.silence);
        } else if (inactivityCheck_ && s.silence > limits.linkInactivityLimit) {
            // The other end is quiet but the wait time has not run out, or no data has come yet.
            // If the probe finds the test host unreachable, the fault is on this side. If the host
            // answers, the link is left to wait.
            if (probe.Step() == ConnectionProbe::UNREACHABLE) {
                blameThisMachine(w);
                drop(i, events, DISCONNECT_PROBE_FAILED);
            }
            episode_ = true;
        } else {
            // The link is heard again after a quiet spell: outside LAN play the probe's limits are
            // halved, so the next silence is questioned sooner.
            if (episode_ && w.transport != Comm::TRANSPORT_LAN) {
                probe.HalveAfterEpisode();
                episode_ = false;
            }
            probe.Stop();
        }
    }
}

// Takes each slot from attempt to link to greeted link, and may do several steps in one pass. The
// listener is looked after last, because a slot that has just become a link leaves no one
// listening for the next machine.
void SysCommLinks::completePendingLinks(Comm::LinkEvents& events) {
    for (int i = 0; i < kSlots; ++i) {
        CheckCreateLink(i, events);
        if (slots_[i].link && !slots_[i].greeted) takeGreeting(i, events);
    }
    listenForRoom();
}

// The order matters: a stall must be noted before the watchdog judges silence, and packets already
// waiting must be read before it does, or they would not count as a sign of life.
void SysCommLinks::service(Comm::LinkEvents& events) {
    noteStall();
    sampleQuality(events.watch());
    for (int i = 0; i < kSlots; ++i)
        receive(i, events);
    watchdog(events);
}

SysCommLinks& SysComm_instance() {
    // Never destroyed: links may still be closing while static objects are torn down.
    static SysCommLinks* links = new SysCommLinks();
    return *links;
}

void COMM_useGameLinks() {
    COMM_installLinks(&SysComm_instance());
}

namespace SysComm {
// Offline there is no other machine to agree with and no link to time.
void ConfigureTimeouts() {
    if (COMM_isNetworkGame()) SysComm_instance().ConfigureTimeouts(&COMM_exchangeBlock);
}
} // namespace SysComm

namespace {

struct TransportName {
    const char* name;
    uint32_t kind;
};
constexpr TransportName kTransportNames[] = {
    {"UDP", NETGAMEUTIL_DATAGRAM},        {"TCP", NETGAMEUTIL_STREAM},
    {"SRP", NETGAMEUTIL_SIMPLE_DATAGRAM}, {"SERIAL", NETGAMEUTIL_SERIAL},
    {"MODEM", NETGAMEUTIL_MODEM},
};
// These two run over a port instead of an address, and COMM_connectDirect treats them apart.
constexpr uint32_t kLineKinds = NETGAMEUTIL_SERIAL | NETGAMEUTIL_MODEM;

// "COM1".."COM4" in any case, or a device path.
bool isPortName(const char* text) {
    char path[128];
    return text && *text && NetSerial_devicePath(text, path, sizeof path) != nullptr;
}

} // namespace

// Reads a comma-separated list of transports, where "tcp,UDP" sets both bits and an unset or empty
// setting means UDP. The caller's struct is written only on success, so after a refusal it still
// holds what it held before.
bool SysComm_transportFromSettings(SysCommTransport* out, bool socketsOnly) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    const char* names = db.GetStringDefault("NET_TRANSPORT", "");
    const char* device = db.GetStringDefault("NET_DEVICE", "");
    SysCommTransport t;
    t.kinds = 0;
    const char* p = names && *names ? names : "UDP";
    for (;;) {
        const char* end = std::strchr(p, ',');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        uint32_t kind = 0;
        // The lengths must match first, or "TC" would pass as TCP. An empty name between two
        // commas, or one with a blank, matches nothing and fails the whole setting.
        for (const TransportName& k : kTransportNames)
            if (std::strlen(k.name) == n && strncasecmp(k.name, p, n) == 0) kind = k.kind;
        if (kind == 0) {
            std::printf("Network: NET_TRANSPORT \"%s\" names no transport (UDP, TCP, SRP, "
                        "SERIAL or MODEM)\n",
                        names);
            return false;
        }
        t.kinds |= kind;
        if (!end) break;
        p = end + 1;
    }
    // "SERIAL,TCP" fails because another kind is mixed in, and "SERIAL,MODEM" because both line
    // kinds are set.
    if ((t.kinds & kLineKinds) && (t.kinds & ~kLineKinds || (t.kinds & kLineKinds) == kLineKinds)) {
        std::printf("Network: NET_TRANSPORT \"%s\": a serial line or a modem serves alone\n",
                    names);
        return false;
    }
    if (socketsOnly && (t.kinds & kLineKinds)) {
        std::printf("Network: NET_TRANSPORT \"%s\": this game is played over the network "
                    "(UDP, TCP or SRP)\n",
                    names);
        return false;
    }
    // The device is checked whenever one is set, so a bad name refuses a socket game too.
    if (device && *device) {
        if (!isPortName(device)) {
            std::printf("Network: NET_DEVICE \"%s\" is no serial port (COM1 to COM4)\n", device);
            return false;
        }
        std::snprintf(t.device, sizeof t.device, "%s", device);
    }
    *out = t;
    return true;
}

// Names appear in the table's order, not the setting's: "TCP,UDP" comes out as "UDP,TCP".
void SysComm_transportName(const SysCommTransport& transport, char* out, int room) {
    if (room < 1) return;
    out[0] = 0;
    int at = 0;
    for (const TransportName& k : kTransportNames) {
        if (!(transport.kinds & k.kind)) continue;
        // snprintf returns the length it wanted, so reaching room means the text was cut. The loop
        // must stop there, or the remaining room would turn negative.
        at += std::snprintf(out + at, size_t(room - at), "%s%s", at ? "," : "", k.name);
        if (at >= room) break;
    }
}

// Blocks until a two-machine game is linked or timeoutMs has passed. Settings, address and port
// are checked before the comm layer is touched, so a bad value fails early; a failure after the
// network is open sends command 7 before returning.
bool COMM_connectDirect(bool hosting, const char* address, int port, uint32_t timeoutMs) {
    SysCommTransport transport;
    if (!SysComm_transportFromSettings(&transport, false)) return false;
    const bool line = (transport.kinds & kLineKinds) != 0;
    uint32_t peer = 0;
    if (!hosting && !line) {
        peer = NET_textToAddr(address);
        if (peer == 0) {
            std::printf("COMM_connectDirect: \"%s\" is no address to join\n",
                        address ? address : "");
            return false;
        }
    }
    if (!hosting && (transport.kinds & NETGAMEUTIL_MODEM)) {
        // A joining modem dials the number given.
        std::snprintf(transport.number, sizeof transport.number, "%s", address ? address : "");
        if (!transport.number[0]) {
            std::printf("COMM_connectDirect: a modem needs a number to dial\n");
            return false;
        }
    } else if (!hosting && (transport.kinds & NETGAMEUTIL_SERIAL) && isPortName(address)) {
        // A joiner on a serial line may name the port in place of an address, and that wins over
        // NET_DEVICE.
        std::snprintf(transport.device, sizeof transport.device, "%s", address);
    }
    // A line has no port number, so there any value passes and an unusable one is replaced by the
    // default below.
    if (!line && (port <= 0 || port > 65535)) {
        std::printf("COMM_connectDirect: port %d is out of range\n", port);
        return false;
    }
    COMM_useGameLinks();
    SysCommLinks& links = SysComm_instance();
    links.setBasePort(port > 0 && port <= 65535 ? port : SysCommLinks::kDefaultPort);
    links.setMultiLink(hosting);
    CommCommand(0, nullptr, 0);
    CommCommand(3, nullptr, Comm::TRANSPORT_ONLINE);
    CommCommand(4, nullptr, hosting ? 1 : 0);
    if (!CommCommand(6, nullptr, 0)) {
        std::printf("COMM_connectDirect: the network could not be opened\n");
        return false;
    }
    // Transport and capacity must be in place before Connect, because ConnectIP reads the kinds
    // and listenForRoom the capacity.
    links.SetTransport(transport);
    links.SetCapacity(1); // two machines: once one other is linked, nothing listens
    char name[32];
    SysComm_transportName(transport, name, sizeof name);
    std::printf("COMM_connectDirect: %s over %s%s%s\n", hosting ? "hosting" : "joining", name,
                line ? " on " : "", line ? transport.device : "");
    if (!links.Connect(hosting, peer)) {
        std::printf("COMM_connectDirect: the %s transport could not be started\n", name);
        CommCommand(7, nullptr, 0);
        return false;
    }
    const uint32_t start = NET_now();
    uint32_t lastCall = start;
    // Polled about every 10 ms until the layer reports the link. The elapsed times are unsigned
    // differences, so they stay right when the clock wraps.
    while (CommCommand(2, nullptr, 0) == 0) {
        // A guest whose link was refused (it answered as no host of this game) calls again.
        if (!hosting && !links.HasConnection() && NET_now() - lastCall >= 1000) {
            lastCall = NET_now();
            links.Connect(false, peer);
        }
        if (NET_now() - start > timeoutMs) {
            std::printf("COMM_connectDirect: no %s within %u ms\n",
                        hosting ? "machine joined" : "host answered", timeoutMs);
            CommCommand(7, nullptr, 0);
            return false;
        }
        port::sleepMs(10);
    }
    // From here a lost link is not replaced: its slot stays closed instead of listening during the
    // match.
    links.Seal();
    // With this at 0 the watchdog records blame; a LAN game would leave the entries empty.
    SettingsDatabase::Instance().SetInt("IS_PC_LAN_GAME", 0);
    // Blame and reasons from an earlier game must not show up in this one's report.
    DisconnectReport_reset();
    std::printf("COMM_connectDirect: linked as machine %d of %d\n", COMM_getLocalMachineId(),
                COMM_getMachineCount());
    return true;
}
