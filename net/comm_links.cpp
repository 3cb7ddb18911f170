// The comm layer's machines and links: the machine table, links made and lost, dead machines
// dropped, the transport started and shut.
#include "net/comm_layer_core.h"

#include "platform/error.h"

#include <cstdio>
#include <cstring>

namespace Comm {

// Keeps the table of four machine records and opens and shuts the transport beneath it. A record
// goes from free to new when a link is made, to connected once acceptConnections takes it up, to
// dead when the link is lost, and back to free in dropDead, which closes the link and returns
// queued packets to the pool. Ids move between records by swapping, so machines are looked up by
// id or link, not by array position. init builds the pool before a session, start opens one,
// shutLinks takes it down and close also frees the pool.
Layer::Core::Core(Environment& e, LinkSet& l) : env(e), links(l) {
    for (int i = 0; i < kMaxMachines; ++i)
        machines[i].id = i;
    local = &machines[0];
    local->list = LIST_LOCAL;
}

// Ids are swapped between records, so array order is not id order; the outer loop over ids does
// the sorting. The caller's array must have room for kMaxMachines pointers.
int Layer::Core::machinesIn(MachineList list, Machine** out) {
    int n = 0;
    for (int id = 0; id < kMaxMachines; ++id)
        for (Machine& m : machines)
            if (m.id == id && m.list == list) out[n++] = &m;
    return n;
}

// A dead record still holds its link until dropDead, but is not matched here, so a second loss
// report for the same link finds nothing.
Machine* Layer::Core::machineOfLink(int link) {
    if (link == kNoLink) return nullptr;
    for (Machine& m : machines)
        if (m.link == link && (m.list == LIST_CONNECTED || m.list == LIST_NEW)) return &m;
    return nullptr;
}

Machine* Layer::Core::machineWithId(int id) {
    for (Machine& m : machines)
        if (m.id == id) return &m;
    return nullptr;
}

void Layer::Core::updatePresentMask() {
    // The host and peer-mode machines work the mask out themselves; elsewhere it is left as it
    // stands. With local id 0 and machines 1 and 2 connected, 0b0110 becomes 0b0111.
    if (isHost() || peerMode) presentMask = uint8_t(connectedMask | 1u << local->id);
}

// Touches neither the machine lists, the queues nor the recorded loss: callers clear those
// separately.
void Layer::Core::resetSession() {
    busy = 0;
    peerMode = false;
    state = 0;
    idReceived = false;
    hostId = 0;
    errors = 0;
    outOfSync = 0;
    connectedMask = 0;
    presentMask = 0;
    receivedPresentMask = 0;
    local->barrier = 0;
    hostTrouble = false;
    lag = 0;
}

void Layer::Core::newConnection(int link) {
    Machine* record = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        std::printf("COMMCONN_allocNewConnection\n");
        if (machineOfLink(link)) {
            std::printf("COMMCONN_allocNewConnection: connection already exist, do nothing\n");
            return;
        }
        if (creator) {
            std::printf("COMMCONN_allocNewConnection: Creator\n");
        } else {
            // A joining machine becomes id 1 and hands its old id to the record that had it, so
            // ids stay unique. From id 0, the other record becomes 0, sorts first among the free
            // ones and so stands for the host (hostId 0).
            if (local->id != 1) {
                if (Machine* one = machineWithId(1)) one->id = local->id;
                local->id = 1;
            }
            std::printf("COMMCONN_allocNewConnection: Not Creator\n");
        }
        Machine* freeList[kMaxMachines];
        if (machinesIn(LIST_FREE, freeList) == 0) {
            // Every record is taken: the link is closed rather than left open with no machine.
            ++faults.refusedLinks;
            PRINT_channel(PRINT_CHANNEL_CONNECTION,
                          "COMMCONN_allocNewConnection: no free machine, link %d closed\n", link);
            links.close(link);
            return;
        }
        record = freeList[0];
        record->list = LIST_NEW;
    }
    record->barrier = 0;
    record->leaving = false;
    record->link = link;
    // connected() is true from here on, though the record is still new and its bit enters
    // connectedMask only in acceptConnections.
    state = 3;
    lastActivity = env.ticks();
    std::printf("COMMCONN_allocNewConnection: COMM_CONNECTION_OK\n");
}

void Layer::Core::connectionLost(int link) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Machine* m = machineOfLink(link);
    if (!m) return;
    // A machine that said it leaves the game is not lost.
    if (loss.kind == LOSS_NONE && !m->leaving) {
        loss = LossRecord{};
        // The watchdog's reason, silence and address count only if they were noted for this very
        // link; otherwise the loss is a plain LOSS_LINK with reason 0.
        const bool noted = droppingLink == link;
        loss.kind = noted && droppingThisMachine ? LOSS_STALLED : LOSS_LINK;
        loss.machine = m->id;
        loss.reason = noted ? droppingReason : 0;
        loss.silenceMs = noted ? droppingSilence : 0;
        if (noted) std::memcpy(loss.address, droppingAddress, sizeof loss.address);
    }
    // Forgotten at once, so that an old note cannot be attached to a later loss.
    droppingLink = kNoLink;
    m->list = LIST_DEAD;
    connectedMask &= uint8_t(~(1u << m->id));
    updatePresentMask();
    Machine* list[kMaxMachines];
    if (machinesIn(LIST_CONNECTED, list) + machinesIn(LIST_NEW, list) == 0) {
        // A LAN host outside peer mode keeps its session open with nobody left; any other machine
        // falls back to state 0 with the error bit set.
        if (!(transport == TRANSPORT_LAN && isHost() && !peerMode)) {
            state = 0;
            errors = ERROR_LAST_MACHINE_LOST;
            // The game goes on alone and reads no more lockstep frames, but the trouble test
            // counts them while not connected: left queued they would hold its ticks for good
            // (what is still waiting to be sent is dropped as the pump reaches it).
            releaseAll(gameQueue);
            releaseAll(local->input);
        }
        // Alone again, this machine takes id 0 back by the same kind of swap as in newConnection.
        if (local->id != 0) {
            if (Machine* zero = machineWithId(0)) zero->id = local->id;
            local->id = 0;
        }
    }
}

// The first scan lets the usual call, with nothing dead, return without polling or locking.
void Layer::Core::dropDead() {
    bool any = false;
    for (const Machine& m : machines)
        any = any || m.list == LIST_DEAD;
    if (!any) return;
    env.poll();
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (Machine& m : machines) {
        if (m.list != LIST_DEAD) continue;
        if (m.link != kNoLink) links.close(m.link);
        m.link = kNoLink;
        m.list = LIST_FREE;
        // Queued records are pool elements: without this they would be missing from the pool for
        // good.
        releaseAll(m.input);
        m.pending.reset();
    }
}

void Layer::Core::acceptConnections() {
    Machine* fresh[kMaxMachines];
    int n;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        n = machinesIn(LIST_NEW, fresh);
    }
    for (int i = 0; i < n; ++i) {
        Machine& m = *fresh[i];
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            m.list = LIST_CONNECTED;
            state = 3;
            lastActivity = env.ticks();
            connectedMask |= uint8_t(1u << m.id);
            // Cleared before the first request goes out, so only an id that arrives after this
            // point ends the wait below.
            idReceived = false;
        }
        if (!creator) {
            const uint32_t begin = env.ticks();
            // Starting 20 ticks back makes the first round ask at once. Requests then go out every
            // 20 ticks until 1000 have passed, about 50 in ten seconds.
            uint32_t lastAsk = begin - 20;
            while (!idReceived) {
                if (env.ticks() - begin >= 1000) {
                    std::lock_guard<std::recursive_mutex> hold(lock);
                    PRINT_channel(PRINT_CHANNEL_CONNECTION,
                                  "COMM: no machine id from the creator; connection dropped\n");
                    state = 0;
                    // Only marked here; the dropDead at the end of this method closes the link and
                    // frees the record.
                    m.list = LIST_DEAD;
                    connectedMask &= uint8_t(~(1u << m.id));
                    break;
                }
                if (env.ticks() - lastAsk >= 20) {
                    queueControl(CONTROL_MACHINE_ID, m.id, uint8_t(1u << m.id));
                    lastAsk = env.ticks();
                }
                env.poll();
                if (!idReceived) env.idle();
            }
        }
        std::lock_guard<std::recursive_mutex> hold(lock);
        // The machine's bit may have moved with a new local id.
        connectedMask = 0;
        Machine* list[kMaxMachines];
        const int c = machinesIn(LIST_CONNECTED, list);
        for (int k = 0; k < c; ++k)
            connectedMask |= uint8_t(1u << list[k]->id);
        updatePresentMask();
    }
    dropDead();
}

// Answers 1 at once when already connected, leaving the session alone. Otherwise it begins a fresh
// one and answers 0 if no transport is chosen or it cannot be opened.
int Layer::Core::start() {
    lostFlag = false;
    if (connected()) return 1;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        loss = LossRecord{};
        resetSession();
    }
    flushQueues();
    state = 1;
    // Must follow resetSession, which clears peerMode, and come before updatePresentMask, which
    // reads it.
    peerMode = transport == TRANSPORT_ONLINE;
    int result = 0;
    if (transport != TRANSPORT_NONE) {
        if (!transportOpen) {
            transportOpen = links.open();
            if (transportOpen) localAddress = links.localAddress();
        }
        result = transportOpen ? 1 : 0;
    }
    updatePresentMask();
    return result;
}

void Layer::Core::shutLinks() {
    if (!initialised) return;
    // Links still carrying the last packets get a moment; with no session there is none.
    if (state != 0) env.wait(20);
    state = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        for (Machine& m : machines)
            if (m.list == LIST_NEW || m.list == LIST_CONNECTED) m.list = LIST_DEAD;
    }
    dropDead();
    if (transport == TRANSPORT_LAN || transport == TRANSPORT_ONLINE) {
        if (transportOpen) links.closeTransport();
        transportOpen = false;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        resetSession();
    }
    // With state 0 the checkpoint neither sends nor waits: it just clears the stamps and flushes
    // the queues.
    checkpoint(nullptr, 0, 0);
    dropDead();
    links.closeAll();
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Restores the numbering: the local record gets 0 and the free ones 1, 2, 3 in array order.
    // Ids 1, 0, 2, 3 after joining a game become 0, 1, 2, 3 again.
    int next = 1;
    for (Machine& m : machines) {
        if (&m == local)
            m.id = 0;
        else if (m.list == LIST_FREE)
            m.id = next++;
    }
}

// More than 4 waiting frames is trouble in any state. The queueSpread and low-lag tests apply only
// while lag is under 3 and at most 10 packets are outgoing, so a lag of 5 with a spread of 6 is
// not trouble by itself. A LAN machine that is not the host is also in trouble with more than 3
// records in flight.
bool Layer::Core::trouble() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!connected()) return gameQueue.size() > 4;
    bool troubled = hostTrouble;
    if (outgoing.size() > 10) {
        troubled = true;
    } else if (lag < 3) {
        if (queueSpread > 3) troubled = true;
        if (!(transport == TRANSPORT_LAN && isHost()) && lag < -3) troubled = true;
    }
    if (transport == TRANSPORT_LAN && !isHost() && recordsInFlight > 3) return true;
    if (!troubled) return gameQueue.size() > 4;
    return true;
}

void Layer::Core::init() {
    if (initialised) return;
    links.closeAll();
    pool = std::make_unique<Element[]>(kPoolPackets);
    std::memset(pool.get(), 0, sizeof(Element) * kPoolPackets);
    for (int i = 0; i < kMaxMachines; ++i) {
        machines[i].id = i;
        machines[i].list = LIST_FREE;
        machines[i].link = kNoLink;
        machines[i].input = Ring();
    }
    local = &machines[0];
    local->list = LIST_LOCAL;
    freePool = gameQueue = outgoing = keptBroadcasts = Ring();
    // The other rings were just emptied, so each index from 0 to 1023 sits in exactly one ring.
    // Ring has no overflow check and relies on that.
    for (int i = 0; i < kPoolPackets; ++i)
        freePool.pushBack(uint16_t(i));
    resetSession();
    flushQueues();
    initialised = true;
}

void Layer::Core::close() {
    if (!initialised) return;
    // Has to run while initialised is still true, since shutLinks returns at once otherwise; the
    // pool goes last, after the queues that index into it.
    shutLinks();
    links.closeAll();
    std::lock_guard<std::recursive_mutex> hold(lock);
    flushQueues();
    initialised = false;
    pool.reset();
}

} // namespace Comm
