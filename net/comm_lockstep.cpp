// The comm layer's lockstep: input records stamped and merged step by step, the out-of-sync
// check, checkpoints and barriers that hold every machine at the same point.
#include "net/comm_layer_core.h"

#include "platform/error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Comm {

// Turns the input records queued per machine into one frame per step and holds the machines at
// common points. outOfSyncCheck compares the front records' stamps and has to see them before
// merge pops them; merge then joins one record from each machine into a frame and queues it for
// sending. barrier waits until the connected machines report the same count, then runs checkpoint,
// which alternates messages and waits around clearing stamps and queues. A wait that times out
// inside barrier sets lostFlag, and later barriers then answer 0 until start clears it.
int Layer::Core::maxRecordBytes() const {
    return transport == TRANSPORT_LAN ? kLanRecordBytes : kOnlineRecordBytes;
}

bool Layer::Core::stamp(uint8_t* packet, int kind, int slot) {
    const int header = headerByte(local->id, kind, slot);
    if (header < 0) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "COMM: packet not sent: machine id %d, kind %d or slot %d does not fit "
                      "its header\n",
                      local->id, kind, slot);
        return false;
    }
    packet[0] = uint8_t(header);
    // Bytes 2 and 3 are the pair outOfSyncCheck compares. The length in byte 4 is not written
    // here, so merge can set it beforehand.
    packet[2] = savedCounter;
    packet[3] = savedCheck;
    packet[5] = presentMask;
    return true;
}

void Layer::Core::merge() {
    const int a = local->input.size();
    int smallest = a;
    bool walkEndedEmpty = false;
    Machine* list[kMaxMachines];
    const int n = connected() ? machinesIn(LIST_CONNECTED, list) : 0;
    for (int i = 0; i < n; ++i) {
        const int len = list[i]->input.size();
        smallest = std::min(smallest, len);
        if (len == 0) {
            walkEndedEmpty = true;
            break;
        }
    }
    // Set even when nothing can be merged, because trouble reads it. Own queue 5 and others 3 and
    // 4 give 2; an empty queue among the others gives the full 5.
    queueSpread = a - smallest;
    // Nothing is popped until every queue has a record, which keeps the fronts of the queues on
    // the same step.
    if (a == 0 || walkEndedEmpty) return;
    // Taken before any record is popped, so an empty pool leaves the records queued for a later
    // call.
    const int e = takeFree();
    if (e < 0) return;
    uint8_t* frame = packetOf(uint16_t(e));
    // Byte 0 only carries the callback's status to the stamp call below, which reads it back with
    // slotOf and writes the real header. Just the low two bits survive: 2 stays 2, 5 becomes 1.
    frame[0] = uint8_t(callCallback(0, 0, 0) << 6);
    auto place = [&](Machine& m) {
        const uint16_t r = m.input.popFront();
        const uint8_t* record = packetOf(r);
        // Record lengths were checked on arrival (at most 110 bytes), so id * length + length
        // stays inside the 504 data bytes for every id 0-3.
        const int len = record[4];
        std::memcpy(frame + kHeaderBytes + m.id * len, record + kHeaderBytes, size_t(len));
        release(r);
        return len;
    };
    const int len = place(*local);
    // A LAN frame covers four places however many machines play: 4 * 62 = 248, which still fits
    // the single length byte. Places without a machine stay zero because takeFree zeroes the
    // element.
    frame[4] = uint8_t(connected() && transport == TRANSPORT_LAN ? len * 4 : len);
    bool all = true;
    for (int i = 0; i < n; ++i) {
        if (list[i]->input.empty()) {
            all = false;
            break;
        }
        place(*list[i]);
    }
    if (!all) {
        release(uint16_t(e));
        return;
    }
    if (!stamp(frame, PACKET_FRAME, slotOf(frame))) {
        release(uint16_t(e));
        return;
    }
    pool[e].pending = connectedMask;
    outgoing.pushBack(uint16_t(e));
}

void Layer::Core::outOfSyncCheck() {
    if (local->input.empty()) return;
    const uint8_t* mine = packetOf(local->input.front());
    Machine* list[kMaxMachines];
    const int n = machinesIn(LIST_CONNECTED, list);
    for (int i = 0; i < n; ++i) {
        if (list[i]->input.empty()) continue;
        const uint8_t* theirs = packetOf(list[i]->input.front());
        // Checks are compared only for equal stamps: 7 against 8 says nothing, 7 against 7 with
        // different checks is a mismatch. Stamp 0, the value after clearStamp, is skipped.
        if (mine[2] == theirs[2] && mine[2] != 0 && mine[3] != theirs[3]) {
            errors |= ERROR_OUT_OF_SYNC;
            outOfSync = 1;
            if (loss.kind == LOSS_NONE) {
                loss = LossRecord{};
                loss.kind = LOSS_OUT_OF_SYNC;
                loss.machine = list[i]->id;
            }
            PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: machine %d is out of sync at stamp %d\n",
                          list[i]->id, mine[2]);
            callCallback(2, 0, 0);
            return;
        }
    }
}

// An unset or out-of-range slot answers 0, which merge uses as the frame's slot value. Slot 0 is
// not logged, as merge calls it for every frame.
int Layer::Core::callCallback(int slot, int a, int b) {
    if (slot < 0 || slot > 2 || !callbacks[slot]) return 0;
    if (slot != 0) std::printf("COMMMISC_callCallback: msgCode <%d> msgParam <%d>\n", slot, b);
    return callbacks[slot](slot, a, b);
}

// Waits until every connected machine has reached the checkpoint; false (reported) when 3000
// ticks pass first.
bool Layer::Core::waitAll() {
    if (!connected()) return true;
    const uint32_t begin = env.ticks();
    uint32_t lastLook = begin;
    bool ok = true;
    for (;;) {
        env.poll();
        const uint32_t now = env.ticks();
        if (now - lastLook < 2) {
            env.idle();
            continue;
        }
        lastLook = now;
        PRINT_channel(PRINT_CHANNEL_CONNECTION, "-");
        std::lock_guard<std::recursive_mutex> hold(lock);
        Machine* list[kMaxMachines];
        const int n = machinesIn(LIST_CONNECTED, list);
        bool all = true;
        for (int i = 0; i < n; ++i)
            all = all && list[i]->checkpoint;
        // If the last machine is lost during the wait, there is nobody left to wait for and the
        // result is still true.
        if (all || n == 0) break;
        if (now - begin >= uint32_t(kWaitLimitTicks)) {
            ++faults.gaveUpWaits;
            PRINT_channel(PRINT_CHANNEL_CONNECTION,
                          "COMM: checkpoint wait gave up after %d ticks\n", kWaitLimitTicks);
            ok = false;
            break;
        }
        env.idle();
    }
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Cleared at the end rather than at the start, so a checkpoint message that came in before the
    // wait began still counts, while the next wait needs a new one.
    for (Machine& m : machines)
        if (m.list == LIST_CONNECTED) m.checkpoint = false;
    return ok;
}

void Layer::Core::sendCheckpoint() {
    if (!connected()) return;
    queueControlAll(CONTROL_CHECKPOINT, 0);
    env.wait(5);
}

// The two branches interlock. The others send first; the host answers; they send again; the host
// clears and sends; only then do they clear and send a last message, which the host waits for. So
// the host has cleared before any other machine does.
bool Layer::Core::checkpoint(void (*function)(int, int), int x, int y) {
    ++busy;
    if (connected()) env.wait(5);
    bool ok = true;
    auto clearAll = [&] {
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            clearStamp();
        }
        flushQueues();
        if (function) function(x, y);
    };
    if (isHost()) {
        // waitAll stands on the left so that it runs even after an earlier wait has failed; the
        // message order is kept and one failure still makes the result false.
        ok = waitAll() && ok;
        sendCheckpoint();
        ok = waitAll() && ok;
        clearAll();
        sendCheckpoint();
        ok = waitAll() && ok;
    } else {
        sendCheckpoint();
        ok = waitAll() && ok;
        sendCheckpoint();
        ok = waitAll() && ok;
        clearAll();
        sendCheckpoint();
    }
    --busy;
    return ok;
}

int Layer::Core::barrier() {
    if (lostFlag) return 0;
    if (!connected()) {
        checkpoint(nullptr, 0, 0);
        return 0;
    }
    int counter;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        counter = local->barrier + 1;
        // Counts run from 1 to 31 and then return to 1. A new connection's record starts at 0, so
        // it cannot match before its machine has reported.
        if (counter >= 32) counter = 1;
        local->barrier = counter;
    }
    // The others announce their arrival first; the host announces its own below, once all of them
    // are in, and that releases them.
    if (!isHost()) queueControlAll(CONTROL_BARRIER, counter);
    const uint32_t begin = env.ticks();
    uint32_t lastLook = begin;
    // Set 15 ticks back so that the first round draws the loading screen at once.
    uint32_t lastScreen = begin - 15;
    int answer = 0;
    for (;;) {
        env.poll();
        const uint32_t now = env.ticks();
        if (!env.inactivityCheck() && now - lastScreen >= 15) {
            env.refreshScreen();
            lastScreen = now;
        }
        if (now - lastLook < 2) {
            env.idle();
            continue;
        }
        lastLook = now;
        bool all;
        int n;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            Machine* list[kMaxMachines];
            n = machinesIn(LIST_CONNECTED, list);
            // Unlike waitAll, having no machines left is no success here: the loop ends below with
            // answer 0.
            all = n > 0;
            for (int i = 0; i < n; ++i)
                all = all && list[i]->barrier == counter;
        }
        if (all) {
            if (isHost()) queueControlAll(CONTROL_BARRIER, counter);
            if (checkpoint(nullptr, 0, 0)) {
                answer = 1;
            } else {
                // A checkpoint that ran out of time leaves the machines out of step.
                lostFlag = true;
            }
            break;
        }
        if (now - begin >= uint32_t(kWaitLimitTicks)) {
            PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: barrier gave up after %d ticks\n",
                          kWaitLimitTicks);
            lostFlag = true;
        }
        if (n == 0 || lostFlag) break;
        env.idle();
    }
    // Reached however the loop ends, but not by the early returns at the top.
    env.barrierDone();
    return answer;
}

} // namespace Comm
