/*
 * Records the match as a chain of packed frame differences in a ring buffer and plays it back from
 * there. While live, a step captures a frame, packs its change since the last one and evicts the
 * oldest records when room runs short. Playback starts at the newest record and walks a pair of
 * unpacked frames backward or forward through the ring, and recording stops meanwhile. Readers get
 * positions and poses blended between the two frames of the current pair. All of this state hangs
 * off one manager that REPLAY_create must make first; without it the calls do nothing or give
 * empty answers.
 */
#include "pres/replay.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/control/player_controller.h"
#include "anim/figures/official_bodies.h"
#include "anim/replay/replay_record.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/officials/official_body.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "players/player_bodies.h"
#include "pres/replay_manager.h"
#include "pres/replay_pack.h"
#include "system/game_maths.h"

namespace replay_detail {

using namespace PRES;

constexpr int kEventPlaybackStarts = 141;
constexpr int kEventPlaybackEnds = 142;

ReplayManager* gManager = nullptr;
const ReplayWorldHooks kNoWorldHooks{};
// Points at the empty table rather than null when no hooks are set, so callers test just the
// member they want to call.
const ReplayWorldHooks* gWorldHooks = &kNoWorldHooks;

// Low byte first: the bytes 0x2C 0x01 give 300. The size stands in a record's first two bytes and
// again in its last two, which lets the ring be walked both ways.
uint16_t sizeAt(const ReplayRing& r, uint32_t at) {
    return uint16_t(r.base[at] | (r.base[at + 1] << 8));
}

// The first frame after a reset counts in frames but writes no record, so a count of 1 still means
// there is nothing to step through.
bool ringEmpty(const ReplayRing& r) {
    return r.frames <= 1 || r.oldest == r.write;
}

// ---- Capture ---------------------------------------------------------------------------------

void putPosition(ReplayFrame* f, int slot, const Vector3& at) {
    f->position[slot][0] = at.x;
    f->position[slot][1] = at.y;
    f->position[slot][2] = at.z;
}

// The controller's state block: its record when it fits the block, else nothing (the pose then
// falls back to the live one).
void putState(ReplayFrame* f, int slot, const Animation::PlayerController* c) {
    // The slot's state stays all zero, as capture cleared the whole frame beforehand.
    if (!c) return;
    Animation::RecordWriter w(f->state[slot], kReplayStateBytes);
    Animation::WriteControllerRecord(c->Root(), &w);
    // A record cut off at the block's end could not be read back, so the part already written is
    // wiped.
    if (w.full) std::memset(f->state[slot], 0, kReplayStateBytes);
}

// Fills a frame from the capture hook or, without one, from the running match. The range check,
// net, camera and cut mark that follow apply to both sources.
void capture(ReplayManager* m, ReplayFrame* f) {
    std::memset(f, 0, sizeof *f);
    if (gWorldHooks->capture) {
        gWorldHooks->capture(f);
    } else {
        const AI::BallState& ball = AI::BALL_get();
        f->ball[0] = ball.position.x;
        f->ball[1] = ball.position.y;
        f->ball[2] = ball.position.z;
        f->ballOrientation[0] = ball.shownOrientation.x;
        f->ballOrientation[1] = ball.shownOrientation.y;
        f->ballOrientation[2] = ball.shownOrientation.z;
        f->ballOrientation[3] = ball.shownOrientation.w;
        int counts[2];
        for (int side = 0; side < 2; ++side) {
            counts[side] = AI::PEOPLE_playersOnPitch(side);
            // The count must stay within 0 to 11: a side owns 11 slots, and the count is packed
            // into four bits.
            if (counts[side] < 0) counts[side] = 0;
            if (counts[side] > 11) counts[side] = 11;
        }
        // Bits 0-3 and 4-7 hold the two player counts, 8-11 the touch kind, 12-15 the net state,
        // and the owner goes in from bit 16. With 11 and 10 players, touch kind 2 and net state 1
        // this gives 0x12AB.
        f->flags = uint32_t(counts[0]) | uint32_t(counts[1]) << 4 |
                   (uint32_t(ball.touchKind) & 15u) << 8 | (uint32_t(ball.netState) & 15u) << 12;
        if (ball.owner) {
            // The low six bits are the player's index. The owned bit is needed because index 0 on
            // side 1 would otherwise look the same as no owner.
            uint32_t owner = (uint32_t(AI::PEOPLE_indexOf(ball.owner)) & 0x3Fu) | kReplayOwnerOwned;
            if (AI::PEOPLE_sideOf(ball.owner) == 0) owner |= kReplayOwnerSide0;
            f->flags |= owner << 16;
        }
        f->tick = uint32_t(AI::MATCH_state().tick);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < counts[side]; ++i) {
                const AI::MatchPlayer* p = AI::PEOPLE_playerAt(side, i);
                if (!p) continue;
                const Animation::PlayerController* c = AI::PLAYER_animController(p);
                putPosition(f, side * 11 + i, c ? c->GetPosition() : p->body.position);
                putState(f, side * 11 + i, c);
            }
        const int figures[4] = {AI::FIGURE_REFEREE, AI::FIGURE_LINESMAN_0, AI::FIGURE_LINESMAN_1,
                                AI::FIGURE_MANAGER};
        for (int k = 0; k < 4; ++k) {
            // The slot is the referee's plus k, so the order of figures must match the order of
            // the slot constants that buildView reads by name.
            const int slot = kReplaySlotReferee + k;
            const Animation::PlayerController* c = AI::FIGURES_controller(figures[k]);
            putPosition(f, slot, c ? c->GetPosition() : AI::OFFICIALS_body().position(figures[k]));
            putState(f, slot, c);
        }
    }
    // Characters too far out to be real are put at the hidden place, whoever filled the frame.
    for (int slot = 0; slot < kReplaySlots; ++slot) {
        float* at = f->position[slot];
        // A NaN fails every greater-than test, so the self-comparisons are what catch it.
        if (std::fabs(at[0]) > kReplayHiddenLimit || std::fabs(at[2]) > kReplayHiddenLimit ||
            !(at[0] == at[0]) || !(at[2] == at[2])) {
            at[0] = at[2] = kReplayHiddenCoordinate;
            at[1] = 0.0f;
        }
    }
    if (gWorldHooks->netState) gWorldHooks->netState(f->net);
    if (gWorldHooks->cameraView) gWorldHooks->cameraView(f->camera);
    if (m->cutPending) f->cut = 1;
}

// ---- Ring --------------------------------------------------------------------------------------

void append(ReplayManager* m) {
    // Packs the change from liveA to liveB at the write position. After a reset the first call
    // just counts the frame, since there is no earlier one to differ from.
    ReplayRing& r = m->ring;
    if (r.frames == 0) {
        r.frames = 1;
        return;
    }
    const uint32_t written = r.write;
    r.write += uint32_t(REPLAYPACK_encode(*m->liveA, *m->liveB, r.base + written));
    r.frames += 1;
    // A record may start anywhere below endLimit, because one maximum record still fits behind it.
    // Once the write position reaches that limit the next record goes to the start.
    if (r.write >= r.endLimit) {
        r.write = r.start;
        r.top = r.start;
    }
    // top is the offset of the last record before the wrap, where RING_previous goes from the
    // start of the ring. In a later lap it keeps naming the old lap's last record until that one
    // is evicted.
    if (r.top < written) r.top = written;
    // With the oldest record behind the write position, the space ahead up to endLimit is unused
    // and nothing needs evicting.
    if (r.oldest < r.write) return;
    // One maximum record of room always stays free ahead of the write position.
    while (r.write + kMaxDeltaRecord >= r.oldest) {
        // The old lap's last record is about to go, so top moves to the newest record, which is
        // now the highest in the ring.
        if (r.oldest == r.top && r.write != r.start) r.top = r.write - sizeAt(r, r.write - 2);
        r.oldest += sizeAt(r, r.oldest);
        if (r.oldest >= r.endLimit) r.oldest = r.start;
        r.frames -= 1;
        // The oldest position has wrapped to the start and lies behind the write position again,
        // so the room ahead is free.
        if (r.oldest < r.write) break;
    }
}

// Swaps the pair so that the older frame's memory takes the new capture, leaving a as the previous
// frame and b as the current one. While paused it fills the pause pair and leaves the ring alone.
void record(ReplayManager* m) {
    const bool live = !m->paused && !m->playing;
    ReplayFrame*& a = live ? m->liveA : m->pauseA;
    ReplayFrame*& b = live ? m->liveB : m->pauseB;
    std::swap(a, b);
    (live ? m->liveValid : m->pauseValid) = 1;
    capture(m, b);
    // A jump: the ring takes a record of zero duration to the new state, then one that only
    // moves the tick, and the pair never blends across the jump. The first frame after a reset
    // has nothing to jump from: it is the base the next record follows.
    if (m->discontinuity && !(live && m->ring.frames == 0)) {
        // For a jump from tick 500 to 506, the first record changes the state with both ticks at
        // 500, and the second goes from 500 to 506 with the state unchanged. Blending inside the
        // second therefore shows no movement.
        const uint32_t tick = b->tick;
        b->tick = a->tick;
        if (live) append(m);
        std::memcpy(a, b, sizeof *a);
        b->tick = tick;
    } else if (live && m->ring.frames == 0) {
        std::memcpy(a, b, sizeof *a);
    }
    if (live) {
        append(m);
        // Moves on recorded frames alone, so it stands still during a pause or a playback.
        m->lastTick = int32_t(b->tick);
    }
}

void resetManager(ReplayManager* m) {
    // Clears the part of the buffer ahead of the ring, where the unpacked frames lie. Old ring
    // bytes may stay, because the positions and the zero count put them out of reach.
    std::memset(m->buffer, 0, kReplayRingOffset);
    m->ring.oldest = m->ring.write = m->ring.top = m->ring.start;
    m->ring.frames = 0;
    m->liveValid = m->pauseValid = m->highlightValid = 0;
    m->discontinuity = 1;
}

// The frame pair readers see and where between them the current time lies.
void pairOf(const ReplayManager* m, const ReplayFrame** a, const ReplayFrame** b) {
    // Highlight mode comes first, then playback even when the match is paused, because playback
    // steps the live pair. The pause pair serves just a pause with no replay running.
    if (m->highlightMode) {
        *a = m->highlightA;
        *b = m->highlightB;
    } else if (m->playing || !m->paused) {
        *a = m->liveA;
        *b = m->liveB;
    } else {
        *a = m->pauseA;
        *b = m->pauseB;
    }
}

// Playing time 103 between ticks 100 and 106 gives 0.5. A pair with no duration gives 1, which
// shows its newer frame and avoids dividing by zero. Outside playback the fraction comes from the
// sub-step hook.
float fractionOf(const ReplayManager* m, const ReplayFrame& a, const ReplayFrame& b) {
    if (m->highlightMode || m->playing) {
        if (int32_t(b.tick) <= int32_t(a.tick)) return 1.0f;
        return (m->time - float(a.tick)) / float(int32_t(b.tick - a.tick));
    }
    return gWorldHooks->subStepFraction ? gWorldHooks->subStepFraction() : 1.0f;
}

// The cursor names the record that turns liveA into liveB. Going back, the older frame becomes the
// newer one and the previous record is undone on liveA, so the cursor and the pair must move
// together.
void stepBack(ReplayManager* m) {
    ReplayRing& r = m->ring;
    m->cursor = RING_previous(r, m->cursor);
    std::memcpy(m->liveB, m->liveA, sizeof *m->liveA);
    REPLAYPACK_apply(m->liveA, r.base + m->cursor, true);
}

void stepForward(ReplayManager* m) {
    ReplayRing& r = m->ring;
    m->cursor = RING_next(r, m->cursor);
    std::memcpy(m->liveA, m->liveB, sizeof *m->liveA);
    REPLAYPACK_apply(m->liveB, r.base + m->cursor, false);
}

// The frames playback moves through: the live pair, or the highlight pair in highlight mode.
struct PlaybackPair {
    // Lends the highlight pair to stepBack and stepForward, which know just the live pointers, and
    // puts the pointers back when the scope ends. Highlight mode must not change during its life,
    // since the destructor tests it again.
    ReplayManager* m;
    ReplayFrame* savedA;
    ReplayFrame* savedB;
    explicit PlaybackPair(ReplayManager* manager) : m(manager), savedA(m->liveA), savedB(m->liveB) {
        if (m->highlightMode) {
            m->liveA = m->highlightA;
            m->liveB = m->highlightB;
        }
    }
    ~PlaybackPair() {
        if (m->highlightMode) {
            m->highlightA = m->liveA;
            m->highlightB = m->liveB;
            m->liveA = savedA;
            m->liveB = savedB;
        }
    }
};

// These two guard the steps: going past the oldest or newest record would apply bytes that are not
// part of the chain.
bool canStepBack(const ReplayManager* m) {
    return !ringEmpty(m->ring) && m->cursor != m->ring.oldest;
}
bool canStepForward(const ReplayManager* m) {
    return !ringEmpty(m->ring) && RING_next(m->ring, m->cursor) != m->ring.write;
}

// Moves the pair until it encloses t. False means the time lies inside the pair; true means it was
// held at an end of the recording, or that nothing plays. With a newest tick of 600, asking for
// 650 sets 600 and returns true.
bool seek(ReplayManager* m, float t) {
    if (!m->playing) return true;
    {
        PlaybackPair pair(m);
        while (t < float(m->liveA->tick) && canStepBack(m))
            stepBack(m);
        while (t > float(m->liveB->tick) && canStepForward(m))
            stepForward(m);
    }
    if (gWorldHooks->managerReactionActive && gWorldHooks->managerReactionActive() &&
        gWorldHooks->managerStep)
        gWorldHooks->managerStep(t - m->time);
    m->viewCached = 0;
    const ReplayFrame *a, *b;
    pairOf(m, &a, &b);
    if (t < float(a->tick)) {
        m->time = float(a->tick);
        return true;
    }
    if (t > float(b->tick)) {
        m->time = float(b->tick);
        return true;
    }
    m->time = t;
    return false;
}

// Moves by frames rather than ticks. From time 103 in the pair 100 to 106, a step of 1 gives f =
// 1.5; one step forward leaves 0.5, and if the next pair is 106 to 112 the time becomes 109.
// Returns as seek does.
bool stepFrames(ReplayManager* m, float d) {
    if (!m->playing) return true;
    float f;
    {
        PlaybackPair pair(m);
        const ReplayFrame& a = *m->liveA;
        const ReplayFrame& b = *m->liveB;
        float current;
        // A pair with no duration counts as already crossed in the direction of travel, so
        // playback does not spend a share of the step on it.
        if (a.tick == b.tick)
            current = d > 0.0f ? 1.0f : 0.0f;
        else
            current = (m->time - float(a.tick)) / float(int32_t(b.tick - a.tick));
        f = d + current;
        while (f < 0.0f && canStepBack(m)) {
            stepBack(m);
            f += 1.0f;
        }
        while (f > 1.0f && canStepForward(m)) {
            stepForward(m);
            f -= 1.0f;
        }
    }
    m->viewCached = 0;
    const ReplayFrame *a, *b;
    pairOf(m, &a, &b);
    if (f < 0.0f) {
        m->time = float(a->tick);
        return true;
    }
    if (f > 1.0f) {
        m->time = float(b->tick);
        return true;
    }
    m->time = float(a->tick) + f * float(int32_t(b->tick - a->tick));
    return false;
}

// Returns 0 when nothing plays, 1 when it stopped the replay, and the running id when a different
// one was named. An id of -1 on either side matches.
int stopPlayback(ReplayManager* m, int id) {
    if (!m->playing) return 0;
    if (id != -1 && m->playingId != -1 && id != m->playingId) return m->playingId;
    // Runs the pair to the newest record, because the next recorded frame is packed against liveB
    // and the chain would break if liveB were an older state. It has to come before playing is
    // cleared, or seek would return at once.
    seek(m, m->time + 9.0e9f);
    m->viewCached = 0;
    if (gWorldHooks->managerReactionActive && gWorldHooks->managerReactionActive() &&
        gWorldHooks->managerStopReaction)
        gWorldHooks->managerStopReaction();
    if (m->highlightMode) HIGHLIGHT_leaveMode(m);
    for (int i = 0; i < kReplayPlayerSlots; ++i)
        m->remap[i] = i;
    MatchEventBus::Fire(kEventPlaybackEnds);
    m->playing = 0;
    return 1;
}

// ---- View
// ----------------------------------------------------------------------------------------

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

void lerp3(const float* a, const float* b, float t, float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = lerp(a[i], b[i], t);
}

// Heading and pitch from eye and target, and the planes kept usable, as the cameras keep them.
void settleCamera(float* c) {
    const float dx = c[0] - c[3], dy = c[1] - c[4], dz = c[2] - c[5];
    // Directly above or below the target there is no heading to derive, so it becomes 0 and the
    // pitch is a quarter turn: 4.712389 is the same angle as -1.5707964, looking down. Otherwise
    // an eye 10 above and 10 away gives about -0.785.
    if (dx != 0.0f || dz != 0.0f) {
        c[10] = std::atan2(dx, dz);
        c[11] = std::atan2(-dy, std::sqrt(dx * dx + dz * dz));
    } else {
        c[10] = 0.0f;
        c[11] = dy > 0.0f ? 4.712389f : 1.5707964f;
    }
    if (c[6] < 1.0e-7f) c[6] = 1.0e-7f;
    if (c[8] < 5.0f) c[8] = 5.0f;
    if (c[9] < c[8]) c[9] = c[8];
}

// Blends what moves and takes the rest whole from one frame: counts, ball state and net from the
// older, ownership from the newer. Player places beyond a side's count stay zero.
void buildView(ReplayManager* m, const ReplayFrame& a, const ReplayFrame& b, float t) {
    ReplayView& v = m->view;
    std::memset(&v, 0, sizeof v);
    lerp3(a.ball, b.ball, t, v.ball);
    Quaternion qa{a.ballOrientation[0], a.ballOrientation[1], a.ballOrientation[2],
                  a.ballOrientation[3]};
    Quaternion qb{b.ballOrientation[0], b.ballOrientation[1], b.ballOrientation[2],
                  b.ballOrientation[3]};
    Quaternion q;
    QUAT_nlerp(t, &qa, &qb, &q);
    v.ballOrientation[0] = q.x;
    v.ballOrientation[1] = q.y;
    v.ballOrientation[2] = q.z;
    v.ballOrientation[3] = q.w;
    v.ballState[0] = int32_t((a.flags >> 8) & 15u);
    v.ballState[1] = int32_t((a.flags >> 12) & 15u);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < a.SideCount(side) && i < 11; ++i) {
            int slot = m->remap[side * 11 + i];
            // An entry outside the player slots falls back to the player's own slot.
            if (slot < 0 || slot >= kReplayPlayerSlots) slot = side * 11 + i;
            lerp3(a.position[slot], b.position[slot], t, v.players[side][i]);
        }
    lerp3(a.position[kReplaySlotLinesman0], b.position[kReplaySlotLinesman0], t, v.linesmen[0]);
    lerp3(a.position[kReplaySlotLinesman1], b.position[kReplaySlotLinesman1], t, v.linesmen[1]);
    lerp3(a.position[kReplaySlotReferee], b.position[kReplaySlotReferee], t, v.referee);
    lerp3(a.position[kReplaySlotManager], b.position[kReplaySlotManager], t, v.manager);
    // Only the first ten values are blended; heading and pitch follow from the blended eye and
    // target in settleCamera.
    for (int i = 0; i < 10; ++i)
        v.camera[i] = lerp(a.camera[i], b.camera[i], t);
    settleCamera(v.camera);
    const uint32_t owner = b.flags >> 16;
    v.ballOwned = (owner & kReplayOwnerOwned) ? 1 : 0;
    // This is 0 for side 0 and also when nobody owns the ball, so ballOwned must be read first.
    v.ownerSide = v.ballOwned && !(owner & kReplayOwnerSide0) ? 1 : 0;
    std::memcpy(v.net, a.net, sizeof v.net);
}

} // namespace replay_detail

namespace PRES {

using namespace replay_detail;

ReplayManager* REPLAY_manager() {
    return gManager;
}

const ReplayWorldHooks& REPLAY_hooks() {
    return *gWorldHooks;
}

uint32_t RING_previous(const ReplayRing& r, uint32_t at) {
    // Nothing lies before the start, so the walk goes on from the last record at the far end.
    if (at == r.start) return r.top;
    return at - sizeAt(r, at - 2);
}

uint32_t RING_next(const ReplayRing& r, uint32_t at) {
    const uint32_t next = at + sizeAt(r, at);
    if (next == r.write) return next;
    // If the newest record was the last before the wrap, this yields the start, which equals the
    // write position, and canStepForward ends there too.
    return next >= r.endLimit ? r.start : next;
}

uint32_t RING_newest(const ReplayRing& r) {
    if (ringEmpty(r)) return r.oldest;
    // The write position has just wrapped, so the newest record is the one at the far end.
    if (r.write == r.start) return r.top;
    return r.write - sizeAt(r, r.write - 2);
}

// Starts at the end of the recording, where the live pair already stands, and a caller seeks back
// from there. Returns the frame count, 0 when nothing was recorded.
int REPLAY_startOnRing(ReplayManager* m, int id) {
    if (m->playing) stopPlayback(m, -1);
    m->playingId = id;
    // Set before pairOf runs, so that the live pair is chosen even if the match is paused.
    m->playing = 1;
    m->cursor = RING_newest(m->ring);
    m->viewCached = 0;
    const ReplayFrame *a, *b;
    pairOf(m, &a, &b);
    m->time = float(b->tick);
    if (gWorldHooks->managerReplayStart) gWorldHooks->managerReplayStart(m->time);
    MatchEventBus::Fire(kEventPlaybackStarts);
    HIGHLIGHT_notePlaybackStart(m, m->time);
    return m->ring.frames;
}

} // namespace PRES

using namespace replay_detail;
using PRES::ReplayManager;

// The pointer is kept, not the table's contents, so the table must outlive its use here. Null goes
// back to no hooks.
void REPLAY_setWorldHooks(const ReplayWorldHooks* hooks) {
    gWorldHooks = hooks ? hooks : &kNoWorldHooks;
}

void REPLAY_create(int bufferSize, int memtype) {
    REPLAY_destroy();
    // The ring holds at least three of the largest records, so that eviction always leaves the
    // newest ones in place.
    if (bufferSize < PRES::kReplayRingOffset + 4 * PRES::kMaxDeltaRecord) {
        PRINT_printf("REPLAY_create - a buffer of %d bytes cannot hold a replay; no replays\n",
                     bufferSize);
        return;
    }
    void* block = MEM_allocquiet("PRES::ReplayManager", int(sizeof(ReplayManager)), 0);
    uint8_t* buffer = static_cast<uint8_t*>(
        MEM_allocquiet("PRES::ReplayManager::Buffer", bufferSize, MemType(memtype) | 0x400u));
    if (!block || !buffer) {
        PRINT_printf("REPLAY_create - no memory for the replay buffer; no replays\n");
        MEM_free(block);
        MEM_free(buffer);
        return;
    }
    // Built in place in memory from MEM_allocquiet, so REPLAY_destroy has to call the destructor
    // itself before freeing the block.
    ReplayManager* m = new (block) ReplayManager();
    m->buffer = buffer;
    m->bufferSize = bufferSize;
    auto* slots = reinterpret_cast<PRES::ReplayFrame*>(buffer);
    m->liveA = slots + 0;
    m->liveB = slots + 1;
    m->pauseA = slots + 2;
    m->pauseB = slots + 3;
    m->ring.base = buffer;
    m->ring.start = PRES::kReplayRingOffset;
    // Leaves one maximum record behind the last allowed start, so that append can pack a record
    // without testing its size first.
    m->ring.endLimit = uint32_t(bufferSize - PRES::kMaxDeltaRecord);
    PRES::REPLAYPACK_tables();
    for (int i = 0; i < PRES::kReplayPlayerSlots; ++i)
        m->remap[i] = i;
    gManager = m;
    PRES::HIGHLIGHT_createStore(m);
    // Needs the buffer and ring.start set above, since it clears the one and puts the ring
    // positions at the other.
    resetManager(m);
    REPLAY_dropHighlights();
}

void REPLAY_destroy() {
    ReplayManager* m = gManager;
    if (!m) return;
    PRES::HIGHLIGHT_destroyStore(m);
    MEM_free(m->buffer);
    gManager = nullptr;
    m->~ReplayManager();
    MEM_free(m);
}

bool REPLAY_exists() {
    return gManager != nullptr;
}

void REPLAY_reset() {
    if (gManager) resetManager(gManager);
}

// Saved highlights are about to be handed over (REPLAY_loadSaved): the frames of the match
// before are of no use to them.
int REPLAY_prepareHighlightPlayback() {
    // Left alone during playback, which is still walking the ring this would empty.
    if (gManager && !gManager->playing) resetManager(gManager);
    return 0;
}

// Advances recording by one frame. During playback it records nothing and seeks to the present
// time, which leaves the time as it is but drops the cached view.
void REPLAY_stepFrame() {
    ReplayManager* m = gManager;
    if (!m) return;
    if (m->playing) {
        seek(m, m->time);
        return;
    }
    record(m);
    HIGHLIGHT_liveFrame(m);
    // The two marks are cleared after a frame has been recorded, so one set during playback waits
    // for the next recorded frame.
    m->discontinuity = 0;
    m->cutPending = 0;
    m->viewCached = 0;
}

void REPLAY_markDiscontinuity() {
    if (gManager) gManager->discontinuity = 1;
}

void REPLAY_markCut() {
    if (gManager) gManager->cutPending = 1;
}

// The result points into the manager and is overwritten when the next view is built, so copy what
// must last. Null without a manager.
const PRES::ReplayView* REPLAY_getView() {
    ReplayManager* m = gManager;
    if (!m) return nullptr;
    const PRES::ReplayFrame *a, *b;
    pairOf(m, &a, &b);
    float t = fractionOf(m, *a, *b);
    // Holds the older frame for the whole step, so the picture changes at once when the pair moves
    // on.
    if (b->cut) t = 0.0f;
    // An equal fraction can also occur in another pair, which is why recording and seeking clear
    // viewCached.
    if (m->viewCached && std::fabs(t - m->cachedFraction) < 1.0e-7f) return &m->view;
    buildView(m, *a, *b, t);
    m->cachedFraction = t;
    m->viewCached = 1;
    return &m->view;
}

bool REPLAY_poseCharacter(int slot, Animation::Pose* out, float head[3]) {
    ReplayManager* m = gManager;
    if (!m || !out || !head || slot < 0 || slot >= PRES::kReplaySlots) return false;
    // Follows the same choice as pairOf, so the flag tested belongs to the pair that is read
    // below.
    const bool valid = m->highlightMode             ? m->highlightValid
                       : (m->paused && !m->playing) ? m->pauseValid
                                                    : m->liveValid;
    if (!valid) return false;
    if (slot < PRES::kReplayPlayerSlots && m->remap[slot] >= 0 &&
        m->remap[slot] < PRES::kReplayPlayerSlots)
        slot = m->remap[slot];
    const PRES::ReplayFrame *a, *b;
    pairOf(m, &a, &b);
    // The same fraction and cut rule as in REPLAY_getView, so that body poses and positions show
    // the same moment.
    float t = fractionOf(m, *a, *b);
    if (b->cut) t = 0.0f;
    return Animation::EvaluateReplayPose(out, a->state[slot], PRES::kReplayStateBytes,
                                         b->state[slot], PRES::kReplayStateBytes, t, nullptr, head);
}

void REPLAY_setPoseBlend(float seconds) {
    if (gManager) gManager->poseBlend = seconds;
}

bool REPLAY_isRecording() {
    return gManager && !gManager->paused && !gManager->playing;
}

void REPLAY_setPaused(int paused) {
    ReplayManager* m = gManager;
    // Repeating the present state does nothing; a second pause would otherwise copy the live pair
    // over newer paused frames.
    if (!m || uint8_t(paused != 0) == m->paused) return;
    if (paused) {
        // The pause starts from the last live frames, so the picture carries on without a gap
        // while the live pair stays where the ring ends.
        std::memcpy(m->pauseA, m->liveA, sizeof *m->liveA);
        std::memcpy(m->pauseB, m->liveB, sizeof *m->liveB);
    }
    m->paused = paused != 0;
    // Set in both directions: after a pause the match may have moved on from the last recorded
    // frame, and blending across that gap would show a false movement.
    m->discontinuity = 1;
}

bool REPLAY_isPausable() {
    return gManager && !gManager->paused && !gManager->playing;
}

int REPLAY_getAvailableLength() {
    return REPLAY_getRecordedFrames();
}

int32_t REPLAY_getLastTick() {
    return gManager ? gManager->lastTick : 0;
}

bool REPLAY_isPlaying() {
    return gManager && gManager->playing;
}

int REPLAY_startPlayback(int replay) {
    return gManager ? PRES::REPLAY_startOnRing(gManager, replay) : 0;
}

int REPLAY_stopPlayback(int replay) {
    return gManager ? stopPlayback(gManager, replay) : 0;
}

float REPLAY_getTime() {
    return gManager ? gManager->time : 0.0f;
}

// True means the time was held at an end of the recording or no replay plays. Without a manager
// the answer is false, the same as for an ordinary step.
bool REPLAY_stepTime(float ticks) {
    return gManager && seek(gManager, gManager->time + ticks);
}

bool REPLAY_stepFrames(float frames) {
    return gManager && stepFrames(gManager, frames);
}

bool REPLAY_stepBy(float frames) {
    return REPLAY_stepFrames(frames);
}

bool REPLAY_seek(float tick) {
    return gManager && seek(gManager, tick);
}

void REPLAY_updateManagerReaction() {
    if (gManager && gWorldHooks->managerStartPending)
        gWorldHooks->managerStartPending(gManager->time);
}

bool REPLAY_isHighlightMode() {
    return gManager && gManager->highlightMode;
}

int REPLAY_getRecordedFrames() {
    ReplayManager* m = gManager;
    if (!m) return 0;
    // In highlight mode the live ring's count is read from savedLive, so the answer still speaks
    // of the live recording.
    return m->highlightMode ? m->savedLive.frames : m->ring.frames;
}
