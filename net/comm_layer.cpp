// The comm layer's interface: the Layer object over its machinery (comm_layer_core.h) and the
// command entry that the game reaches it through.
#include "net/comm_layer_core.h"

#include "platform/byte_order.h"
#include "platform/checksum.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace Comm {

uint16_t blockCrc(const uint8_t* data, size_t length) {
    return SYS_crc16(data, length, kBlockCrcStart);
}

Layer::Layer(Environment& environment, LinkSet& links)
    : core_(std::make_unique<Core>(environment, links)) {}

// A layer that is still started must come off the timer, or the next tick would run on a destroyed
// object.
Layer::~Layer() {
    if (core_->initialised) core_->env.detachServiceTick(*this);
}

int Layer::callCallback(int slot, int a, int b) {
    return core_->callCallback(slot, a, b);
}
int Layer::errorBits() const {
    return core_->errors;
}
int Layer::localId() const {
    return core_->local ? core_->local->id : 0;
}
int Layer::state() const {
    return core_->state;
}
bool Layer::lost() const {
    return core_->lostFlag;
}
Faults Layer::faults() const {
    return core_->faults;
}
// Kinds match the modes of sendBlock; anything outside 0 to 2 is answered like an empty list.
int Layer::takeBlockFrom(int kind, void* destination, int capacity, int* senderLink,
                         int* senderId) {
    if (!core_->initialised || kind < 0 || kind > 2) return 0;
    return core_->takeBlock(kind, static_cast<uint8_t*>(destination), capacity, senderLink,
                            senderId);
}
bool Layer::checkpoint(void (*function)(int, int), int x, int y) {
    if (!core_->initialised) return false;
    return core_->checkpoint(function, x, y);
}

// The link set calls this and the two functions below back, since serviceTick hands it the layer
// as its event sink. They then run with the core's lock already held, which works because the lock
// is recursive.
void Layer::linkReceived(int link, const uint8_t* bytes, size_t length) {
    core_->dispatch(link, bytes, length);
}
void Layer::linkMade(int link) {
    if (core_->initialised) core_->newConnection(link);
}
void Layer::linkLost(int link) {
    if (core_->initialised) core_->connectionLost(link);
}

LinkWatch Layer::watch() {
    Core& c = *core_;
    LinkWatch w;
    w.connected = c.connected();
    w.focusLost = c.focusLost;
    w.localId = c.local ? c.local->id : 0;
    w.transport = c.transport;
    // From the same clock as lastActivity, so the difference of the two is the time without
    // activity.
    w.ticks = c.env.ticks();
    w.lastActivity = c.lastActivity;
    return w;
}
void Layer::clearFocusLost() {
    core_->focusLost = false;
}
void Layer::reportDisconnect() {
    callCallback(1, 0, 0);
}
void Layer::touchActivity() {
    core_->lastActivity = core_->env.ticks();
}

// Notes why a link is about to be dropped, ahead of the handling of the drop itself. The address
// is copied, so the caller's text need not last; null becomes an empty text.
void Layer::noteLoss(int link, int reason, int silenceMs, bool thisMachine, const char* address) {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    std::snprintf(c.droppingAddress, sizeof c.droppingAddress, "%s", address ? address : "");
    c.droppingLink = link;
    c.droppingReason = reason;
    c.droppingSilence = silenceMs;
    c.droppingThisMachine = thisMachine;
}

// Returns a copy made under the lock, so the tick cannot change the record while the caller reads
// it.
LossRecord Layer::loss() const {
    std::lock_guard<std::recursive_mutex> hold(core_->lock);
    return core_->loss;
}

void Layer::clearLoss() {
    std::lock_guard<std::recursive_mutex> hold(core_->lock);
    core_->loss = LossRecord{};
}

void Layer::announceMatchEnded(int kind, int machine, uint32_t step) {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    if (!c.initialised || !c.connected() || c.connectedMask == 0) return;
    // Ahead of the records still queued: the machines are about to part.
    c.queueControl(CONTROL_MATCH_ENDED, matchEndedValue(kind, machine, step), c.connectedMask,
                   true);
}

void Layer::announceLeaving() {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    if (!c.initialised || !c.connected() || c.connectedMask == 0) return;
    c.queueControl(CONTROL_LEAVING, 0, c.connectedMask, true);
}

// A link that belongs to no known machine counts as not leaving.
bool Layer::linkLeaving(int link) {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    const Machine* m = c.machineOfLink(link);
    return m && m->leaving;
}

bool Layer::waitForService(int timeoutMs) {
    Core& c = *core_;
    std::unique_lock<std::mutex> hold(c.serviceMutex);
    // Comparing counts makes a spurious wake-up go back to sleep, and a tick that finished before
    // the call does not count. The caller must not hold the core's lock: the tick needs it, and
    // the wait would only time out.
    const uint64_t seen = c.serviceCount;
    return c.serviceRan.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return c.serviceCount != seen; });
}

// One round of the layer's work, in a fixed order: arrivals come in first, the host or a peer then
// checks and merges them, and the pump runs last so that it can send in the same tick what the
// merge queued.
void Layer::serviceTick() {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    if (!c.initialised) return;
    c.links.service(*this);
    // Only an out-of-sync already reported stops the check: a lost packet or another error bit
    // must not hide a later divergence.
    if (c.connected() && (c.isHost() || c.peerMode) && !(c.errors & ERROR_OUT_OF_SYNC))
        c.outOfSyncCheck();
    if (c.isHost() || c.peerMode) c.merge();
    c.sendPump();
    {
        // Counted under the mutex the waiters use, so the change cannot slip in between a waiter's
        // test and its falling asleep.
        std::lock_guard<std::mutex> counted(c.serviceMutex);
        ++c.serviceCount;
    }
    c.serviceRan.notify_all();
}

// Settles which side sends. With "ENABLE_ONLINE" 0 this machine does; on a LAN the host does,
// whatever hostSends says; otherwise hostSends decides. With hostSends false off a LAN, the host
// receives and the other machine sends.
int Layer::exchangeBlock(void* buffer, int length, bool hostSends) {
    Core& c = *core_;
    if (!c.initialised || !c.connected()) return 0;
    bool send;
    if (!c.env.setting("ENABLE_ONLINE"))
        send = true;
    else if (c.transport == TRANSPORT_LAN)
        send = c.isHost();
    else
        send = hostSends ? c.isHost() : !c.isHost();
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (send) return c.sendBlock(1, bytes, length);
    // A start marker where a value is expected is skipped; the answer says only whether the
    // bytes arrived, never what they hold.
    if (!c.receiveBlock(bytes, length)) return 0;
    // The marker is four bytes long, so shorter blocks are not tested for it. Only one marker is
    // skipped; the next block is taken as it comes.
    if (length >= 4 && BYTES_getLe32(bytes) == kStartMarker) return c.receiveBlock(bytes, length);
    return 1;
}

// Codes outside 0 to 33 answer 1 and do nothing. What the result means depends on the code: a
// success flag, a state, an id, a count or an address.
int Layer::command(int code, void* pointer, int value) {
    Core& c = *core_;
    if (code >= 34 || code < 0) return 1;
    // These codes work on links, queues or blocks that exist only after command 0, and answer 0
    // before it. The remaining codes read or set plain state, or check for themselves.
    const bool needsQueues =
        code == 2 || code == 6 || code == 7 || code == 15 || (code >= 18 && code <= 26);
    if (needsQueues && !c.initialised) return 0;
    // Read only by the commands that depend on it: the match asks whether it is a network game
    // many times a step.
    const auto online = [&c] { return c.env.setting("ENABLE_ONLINE") != 0; };
    switch (code) {
    // Sent again to a started layer, this only clears the focus flag; the tick is not attached
    // twice.
    case 0:
        c.focusLost = false;
        if (!c.initialised) {
            c.init();
            c.env.attachServiceTick(*this);
        }
        return 1;
    case 1:
        if (c.initialised) {
            c.close();
            c.env.detachServiceTick(*this);
        }
        return 1;
    case 2: {
        // Under the lock: the service tick reads the same links on the timer thread.
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        c.links.completePendingLinks(*this);
    }
        c.acceptConnections();
        return c.connected() ? 1 : 0;
    case 3:
        c.transport = value;
        return 1;
    case 4:
        c.creator = value != 0;
        return 1;
    case 5:
        return c.transport;
    case 6:
        return c.start();
    case 7:
        c.shutLinks();
        return 1;
    // With "ENABLE_ONLINE" 0 codes 8, 9 and 10 describe a lone machine: host id 0, own id 0, and
    // it is the host.
    case 8:
        return online() ? c.hostId : 0;
    case 9:
        return online() ? (c.local ? c.local->id : 0) : 0;
    case 10:
        // Online, but without a machine of its own yet, the layer still answers as host.
        return online() ? (c.local ? c.local->id == c.hostId : 1) : 1;
    case 11:
        return c.connected() ? 1 : 0;
    case 12: {
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        Machine* list[kMaxMachines];
        return c.machinesIn(LIST_CONNECTED, list);
    }
    case 13:
        if (!c.connected()) return 1;
        if (c.peerMode) return 2;
        // One bit per machine in the low four bits: a mask of 0x0B has bits 0, 1 and 3 set and
        // gives 3.
        return __builtin_popcount(c.receivedPresentMask & 0x0F);
    case 14:
        return c.initialised && c.trouble() ? 1 : 0;
    case 15:
        if (c.isHost() && c.connected()) c.queueControlAll(CONTROL_HOST_TROUBLE, value != 0);
        return 1;
    // Offline there is nobody to wait for, so the barrier passes at once.
    case 16:
        if (!online()) return 1;
        return c.initialised ? c.barrier() : 0;
    case 17: {
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        // Saves before the new value is stored, so at counter 30 the saved check is the value
        // stamped at counter 29. The counter is one byte: after the save at 240 it wraps, and the
        // next save comes at 0, 16 stamps later.
        if (c.stampCounter % 30 == 0) {
            c.savedCounter = c.stampCounter;
            c.savedCheck = c.stampLast;
        }
        c.stampCounter = uint8_t(c.stampCounter + 1);
        c.stampLast = uint8_t(value);
        return 1;
    }
    case 18: {
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        if (c.busy != 0 || !pointer || value <= 0 || value > c.maxRecordBytes()) return 0;
        const int e = c.takeFree();
        if (e < 0) return 0;
        uint8_t* p = c.packetOf(uint16_t(e));
        p[4] = uint8_t(value);
        std::memcpy(p + kHeaderBytes, pointer, size_t(value));
        // Callback 0 supplies the slot for the header. If the header cannot be stamped, the pool
        // entry must go back, as no queue holds it yet.
        if (!c.stamp(p, PACKET_INPUT, c.callCallback(0, 0, 0))) {
            c.release(uint16_t(e));
            return 0;
        }
        // Every link connected now still has to get the record.
        c.pool[e].pending = c.connectedMask;
        c.outgoing.pushBack(uint16_t(e));
        return 1;
    }
    case 19: {
        if (!pointer) return 0;
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        if (c.gameQueue.empty()) return 0;
        const uint16_t e = c.gameQueue.popFront();
        const uint8_t* p = c.packetOf(e);
        // Copies the whole packet, header included, so the destination must hold kPacketBytes
        // whatever the record's length.
        std::memcpy(pointer, p, kPacketBytes);
        const int kind = kindOf(p);
        // A relayed packet is no record for the game. Its pool entry moves to keptBroadcasts
        // instead of being released.
        if (kind == PACKET_RELAY) {
            c.keptBroadcasts.pushBack(e);
            return 0;
        }
        // Byte 5 tells which machines are present, and code 13 counts from it. On a LAN only the
        // host's word is taken; in peer mode the sender does not matter.
        if (c.peerMode || (c.transport == TRANSPORT_LAN && senderOf(p) == c.hostId))
            c.receivedPresentMask = p[5];
        c.release(e);
        return kind;
    }
    // Each send code has its take code right after it: 20 and 21 move kind 1, 23 and 24 kind 2, 25
    // and 26 kind 0.
    case 20:
    case 23:
    case 25:
        return c.sendBlock(code == 20   ? 1
                           : code == 23 ? 2
                                        : 0,
                           static_cast<const uint8_t*>(pointer), value);
    case 21:
    case 24:
    case 26:
        return c.takeBlock(code == 21   ? 1
                           : code == 24 ? 2
                                        : 0,
                           static_cast<uint8_t*>(pointer), value);
    // The blocking partner of code 20: it waits for a block of kind 1, where code 21 looks once.
    case 22:
        return c.receiveBlock(static_cast<uint8_t*>(pointer), value);
    case 27: {
        c.localAddress = c.links.localAddress();
        if (!pointer) return int(c.localAddress);
        char text[64] = {};
        const uint32_t a = c.localAddress;
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                      a & 255);
        // Writes all 64 bytes, so the caller's buffer must be at least that long.
        std::memcpy(pointer, text, sizeof text);
        return 1;
    }
    case 28: {
        c.peerAddress = 0;
        if (pointer) {
            unsigned parts[4];
            char tail;
            // The extra %c catches trailing text: a clean address fills four fields, one with
            // something behind it fills five and is refused. A refused text leaves the address 0.
            if (std::sscanf(static_cast<const char*>(pointer), "%u.%u.%u.%u%c", &parts[0],
                            &parts[1], &parts[2], &parts[3], &tail) == 4 &&
                parts[0] < 256 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256)
                c.peerAddress = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
        }
        // A nonzero number wins over the text.
        if (value != 0) c.peerAddress = uint32_t(value);
        return 1;
    }
    case 29:
        // Null is ignored here; removing a callback takes code 30.
        if (pointer && value >= 0 && value <= 2)
            c.callbacks[value] = reinterpret_cast<Callback>(pointer);
        return 1;
    case 30:
        if (value >= 0 && value <= 2) c.callbacks[value] = nullptr;
        return 1;
    case 31:
        return c.outOfSync;
    case 32:
        c.focusLost = value != 0;
        return c.focusLost;
    case 33:
        return c.focusLost;
    default:
        return 1;
    }
}

} // namespace Comm
