/*
 * Queues match commands as packed bytes in one static stream and runs them in the order written
 * once an end-of-frame code arrives. AICMD_write appends to the buffer and copies the same bytes
 * into the recording; runQueued passes the buffer to AICMD_executeFrame, which decodes the
 * commands and hands them to AICMD_execute, where the match is changed. AICMD_playFrame feeds a
 * recorded frame back through AICMD_write, so playback takes the same path as live input.
 * AICMD_init has to run first, since writes are refused while the stream is inactive.
 */
#include "match/aicmd.h"

#include <cstring>
#include <vector>

#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/match_hooks.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "system/game_random.h"

namespace aicmd_detail {

// write and queued move together: the first write bytes of buffer hold exactly queued commands,
// and both return to 0 when the frame has run.
struct Stream {
    uint8_t* buffer;
    bool ownsBlock; // the buffer came from the memory classes
    int write;      // offset of the next command
    int queued;
    int active;
    int flushes;
    bool recording;
    std::vector<uint8_t> record;
};

Stream g_stream;
// Used when the memory classes are not set up (unit tests, early start-up).
uint8_t g_fallback[AI::AICMD_FRAME_BYTES];

// AICMD_write refuses these codes before storing or recording them. AICMD_payloadLength still
// gives a length for 29 to 32, so a byte stream that contains them can be stepped over.
bool isDroppedCode(int code) {
    return code == 25 || code == 29 || code == 30 || code == 31 || code == 32;
}

void recordBytes(const uint8_t* bytes, int n) {
    if (g_stream.recording && n > 0)
        g_stream.record.insert(g_stream.record.end(), bytes, bytes + n);
}

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter: bytes 2C 01 00 00 give 300.
int32_t readInt(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

// Runs and empties what is queued.
void runQueued() {
    Stream& s = g_stream;
    // Passing buffer + write as the end keeps the walk inside the bytes in use, so leftovers of an
    // earlier, longer frame are not decoded.
    if (s.queued > 0) AI::AICMD_executeFrame(s.buffer, s.queued, s.buffer + s.write);
    s.queued = 0;
    s.write = 0;
}

// Controller assignment: unbind the slot, then bind it to a player of the side when given one.
void bindController(int slot, int side) {
    // A side other than 0 or 1 only unbinds the slot. While play is stopped the restart taker is
    // preferred, if he is on this side and has no controller yet; otherwise the side's player
    // nearest the ball is chosen.
    AI::ControllerRecord* record = AI::CONTROL_get(slot);
    if (!record) return;
    if (record->player) AI::CONTROL_unbind(record);
    if (side == 0 || side == 1) {
        AI::MatchState& ms = AI::MATCH_state();
        AI::MatchPlayer* chosen = nullptr;
        AI::MatchPlayer* taker = ms.restartTaker;
        if (ms.phase != AI::PHASE_IN_PLAY && taker && AI::PLAYER_sideOf(taker) == side &&
            !AI::PLAYER_hasController(taker))
            chosen = taker;
        if (!chosen) chosen = AI::MATCH_teamHooks().findNearestToBall(side);
        if (chosen) AI::MATCH_teamHooks().controlBind(record, chosen);
    }
    // Reached even when no player was bound, so the control state is also reset for a slot that
    // was just released.
    AI::MATCH_state().holdFlags |= AI::HOLD_DIFFICULTY;
    AI::CONTROL_resetControlState(record);
}

} // namespace aicmd_detail

namespace AI {

// Writer, executor and playback all use zero or nonzero here to decide whether a command has a
// length field; the length itself is read from the stream. Switching a code between the two makes
// older recordings decode differently.
int AICMD_payloadLength(int code) {
    if (code >= 0 && code <= 19) return 96;
    switch (code) {
    case 20:
        return 16;
    case 21:
        return 8;
    case 24:
        return 4;
    case 26:
        return 12;
    case 27:
        return 16384;
    case 28:
        return 4;
    case 29:
        return 16384;
    case 30:
        return 12;
    case 31:
    case 32:
    case 33:
    case 34:
        return 4;
    case 36:
        return 64;
    default:
        return 0;
    }
}

// Code 24 with 4 payload bytes takes 3 + 4 = 7 bytes; code 22 takes 1 whatever n is.
int AICMD_commandSize(int code, int n) {
    return AICMD_payloadLength(code) ? 3 + n : 1;
}

void AICMD_allocFrameBuffer() {
    aicmd_detail::Stream& s = aicmd_detail::g_stream;
    if (s.buffer) return;
    void* block = MEM_allocquiet("AI::AICMD_FRAME_DATA", AICMD_FRAME_BYTES, MEM_defaultmemtype);
    s.ownsBlock = block != nullptr;
    s.buffer = block ? static_cast<uint8_t*>(block) : aicmd_detail::g_fallback;
}

void AICMD_init() {
    aicmd_detail::Stream& s = aicmd_detail::g_stream;
    // An active stream keeps its queue, which is why AICMD_RESTART calls AICMD_shutdown before
    // this.
    if (s.active) return;
    if (!s.buffer) AICMD_allocFrameBuffer();
    s.active = 1;
    s.queued = 0;
    s.write = 0;
    s.flushes = 0;
    std::memset(s.buffer, 0, AICMD_FRAME_BYTES);
}

// Only lowers the flag: the buffer and the recording stay, and the next AICMD_init zeroes the
// counters.
void AICMD_shutdown() {
    aicmd_detail::g_stream.active = 0;
}

void AICMD_freeFrameBuffer() {
    aicmd_detail::Stream& s = aicmd_detail::g_stream;
    // The static fallback buffer must not reach MEM_free; ownsBlock tells the two apart.
    if (s.buffer && s.ownsBlock) MEM_free(s.buffer);
    s.buffer = nullptr;
    s.ownsBlock = false;
    s.active = 0;
    s.queued = 0;
    s.write = 0;
    s.recording = false;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(s.record);
}

bool AICMD_isActive() {
    return aicmd_detail::g_stream.active != 0;
}
int AICMD_queuedCount() {
    return aicmd_detail::g_stream.queued;
}
int AICMD_queuedBytes() {
    return aicmd_detail::g_stream.write;
}
int AICMD_flushCount() {
    return aicmd_detail::g_stream.flushes;
}

int AICMD_write(int code, const void* payload, int n) {
    aicmd_detail::Stream& s = aicmd_detail::g_stream;
    if (!s.active || !s.buffer) return AICMD_INACTIVE;
    if (code < 0 || code > 255) return AICMD_BAD_ARGS;
    if (aicmd_detail::isDroppedCode(code)) return AICMD_DROPPED;

    // These two marks take no room in the buffer, so ending a frame cannot fail because it is
    // full.
    if (code == AICMD_END_FRAME || code == AICMD_RESTART) {
        const uint8_t mark = static_cast<uint8_t>(code);
        aicmd_detail::recordBytes(&mark, 1);
        aicmd_detail::runQueued();
        // The queue has to run before this, because the restart goes through AICMD_init, which
        // wipes the buffer and the counters.
        if (code == AICMD_RESTART) AICMD_execute(AICMD_RESTART, nullptr, 0);
        return AICMD_OK;
    }

    const bool hasPayload = AICMD_payloadLength(code) != 0;
    if (hasPayload && (n < 0 || (n > 0 && !payload))) return AICMD_BAD_ARGS;
    // The length field has 16 bits. Testing here also keeps 3 + n from overflowing for a huge n.
    if (hasPayload && n > 0xFFFF) return AICMD_TOO_LARGE;
    const int size = AICMD_commandSize(code, hasPayload ? n : 0);
    // A frame holds fewer than AICMD_FRAME_BYTES bytes.
    if (size >= AICMD_FRAME_BYTES) return AICMD_TOO_LARGE;

    int result = AICMD_OK;
    // A 96-byte controller state takes 99 bytes, so 165 of them fill 16335; the next would reach
    // 16434, so the queue runs first and the new command lands at offset 0.
    if (s.write + size >= AICMD_FRAME_BYTES) {
        // Dropping the command would lose input and let replays and networked machines drift
        // apart. No world update runs between writes and the next end of frame, so running the
        // queued commands now gives the same match as running them at that end of frame.
        aicmd_detail::runQueued();
        ++s.flushes;
        result = AICMD_FLUSHED;
    }

    uint8_t* p = s.buffer + s.write;
    p[0] = static_cast<uint8_t>(code);
    if (hasPayload) {
        p[1] = static_cast<uint8_t>(n & 0xFF);
        p[2] = static_cast<uint8_t>((n >> 8) & 0xFF);
        if (n > 0) std::memcpy(p + 3, payload, static_cast<size_t>(n));
    }
    // A flush leaves no mark in the recording, so the commands on both sides of it still belong to
    // one recorded frame.
    aicmd_detail::recordBytes(p, size);
    s.write += size;
    ++s.queued;
    return result;
}

int AICMD_executeFrame(const uint8_t* start, int count, const uint8_t* end) {
    const uint8_t* p = start;
    for (int i = 0; i < count; ++i) {
        if (end && p >= end) break;
        const int code = p[0];
        if (AICMD_payloadLength(code)) {
            // The header is checked before its length bytes are read, and the payload before it is
            // executed, so a truncated command is neither run nor counted in the result.
            if (end && p + 3 > end) break;
            const int n = p[1] | p[2] << 8;
            if (end && p + 3 + n > end) break;
            AICMD_execute(code, p + 3, n);
            p += 3 + n;
        } else {
            AICMD_execute(code, nullptr, 0);
            p += 1;
        }
    }
    return static_cast<int>(p - start);
}

void AICMD_execute(int code, const void* payload, int n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    if (code >= 0 && code <= 19) {
        ControllerRecord* record = CONTROL_get(code);
        if (!record) return;
        CONTROL_flipStateSelector(record);
        // A short or missing payload leaves zeroes in the rest of the state instead of old input;
        // bytes past 96 are ignored.
        uint8_t state[96] = {};
        if (bytes && n > 0) std::memcpy(state, bytes, static_cast<size_t>(n < 96 ? n : 96));
        std::memcpy(record->state, state, sizeof(record->state));
        return;
    }
    switch (code) {
    case AICMD_BIND:
        if (bytes && n >= 8)
            aicmd_detail::bindController(aicmd_detail::readInt(bytes),
                                         aicmd_detail::readInt(bytes + 4));
        break;
    case AICMD_USER_INTERRUPT:
        MatchEventBus::Fire(16);
        break;
    case AICMD_PRACTICE_RESUMED:
        MatchEventBus::Fire(160);
        break;
    case AICMD_SEED:
        if (bytes && n >= 4) {
            const uint32_t seed = static_cast<uint32_t>(aicmd_detail::readInt(bytes));
            GAMERAND_seed(seed);
            RAND_seed(seed);
        }
        break;
    case AICMD_SUBSTITUTE:
        // The last two arguments are swapped against the payload order: the id at byte 8 is passed
        // before the id at byte 4.
        if (bytes && n >= 12)
            MATCH_teamHooks().substitute(aicmd_detail::readInt(bytes),
                                         aicmd_detail::readInt(bytes + 8),
                                         aicmd_detail::readInt(bytes + 4));
        break;
    case AICMD_FORMATION:
        if (bytes && n >= 4) MATCH_teamHooks().applySheetFormation(aicmd_detail::readInt(bytes));
        break;
    case AICMD_RESTART:
        AICMD_shutdown();
        AICMD_init();
        break;
    default:
        break; // reserved codes and 45 do nothing
    }
}

void AICMD_startRecording() {
    aicmd_detail::g_stream.record.clear();
    aicmd_detail::g_stream.recording = true;
}

void AICMD_stopRecording() {
    aicmd_detail::g_stream.recording = false;
}

// The pointer leads into the vector, so a later recorded command may invalidate it; fetch it again
// after more writes.
const uint8_t* AICMD_recordingData() {
    return aicmd_detail::g_stream.record.data();
}

int AICMD_recordingSize() {
    return static_cast<int>(aicmd_detail::g_stream.record.size());
}

int AICMD_playFrame(const uint8_t* data, int size, int* offset) {
    if (!data || !offset || *offset < 0 || *offset > size) return -1;
    int at = *offset;
    if (at == size) return 0;
    // Check the whole frame before feeding any of it.
    int scan = at;
    while (true) {
        if (scan >= size) return -1;
        const int code = data[scan];
        // Payloads are skipped by their length, so a byte of value 45 inside one is not taken for
        // the end of the frame.
        if (code == AICMD_END_FRAME) break;
        if (AICMD_payloadLength(code)) {
            if (scan + 3 > size) return -1;
            const int n = data[scan + 1] | data[scan + 2] << 8;
            if (scan + 3 + n > size) return -1;
            scan += 3 + n;
        } else {
            scan += 1;
        }
    }
    // On -1 nothing has been written and *offset is unchanged. For bytes 22, 45 at offset 0, scan
    // stops at 1, one command is written and the offset ends at 2.
    while (at < scan) {
        const int code = data[at];
        if (AICMD_payloadLength(code)) {
            const int n = data[at + 1] | data[at + 2] << 8;
            AICMD_write(code, data + at + 3, n);
            at += 3 + n;
        } else {
            AICMD_write(code, nullptr, 0);
            at += 1;
        }
    }
    *offset = scan + 1;
    return 1;
}

} // namespace AI
