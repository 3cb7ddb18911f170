/*
 * Answers where the ball will be, and when it bounces, crosses a line or passes a height, from a
 * ring of simulated flight steps. Events and bounces are stored as steps since the launch, while
 * position queries count ticks ahead, 1 being the entry at readIndex; step s therefore lies s -
 * ticksSinceLaunch entries past readIndex. Position queries first cap the tick for a ball coming
 * to rest, then extend the ring through BALL_simulate if allowed, then read it. The height scan
 * keeps its progress in one shared record, so it must be begun before it is stepped.
 */
#include "match/ball_path.h"

#include <cassert>
#include <cstring>

#include "match/ball.h"
#include "match/ball_flight.h"
#include "match/match_state.h"
#include "match/pitch.h"

namespace ball_path_detail {

struct HeightScan {
    float height;
    int next;         // offset from the read index of the next entry to test
    Vector3 previous; // the previous sample
    uint32_t previousFlags;
};
// One record for all callers: beginning a second scan discards the progress of the first.
HeightScan gScan{};
uint32_t gClears = 0;

// Entry k ticks ahead (1 = the read index); k must lie in 1..ahead.
const AI::BallPathEntry& entryAhead(const AI::BallPath& path, int k) {
    // The tick count starts at 1, hence the - 1. With readIndex on the last slot, k = 2 wraps to
    // slot 0.
    return path.ring[(path.readIndex + k - 1) % AI::BALLPATH_SIZE];
}

// A ball lying still: nothing will change, so nothing is simulated for it.
bool lyingStill(const AI::BallState& b) {
    // A stop that is already simulated is enough, even if the ball still rolls now: the path has
    // nothing new to offer after it.
    const bool stopAhead =
        b.path.events[AI::BPE_STOP] >= 0 && b.path.events[AI::BPE_STOP] < b.path.step;
    const bool still = b.velocity.x == 0.0f && b.velocity.y == 0.0f && b.velocity.z == 0.0f &&
                       b.position.y == 0.0f;
    return stopAhead || still || b.path.atRest;
}

// Caps k for a ball that stops within the simulated part (after the stop the position no longer
// changes); for a ball lying still with nothing simulated the answer is its position (k = 0).
int capForRest(const AI::BallState& b, int k) {
    // With 12 entries ahead, a request for tick 30 becomes 12, the last simulated place.
    if (lyingStill(b) && k > b.path.ahead) return b.path.ahead;
    return k;
}

// Makes entry k readable, simulating only the shortfall: k = 30 with 25 ahead asks for 5 more
// steps. The count is tested again afterwards because the simulation may add fewer than asked.
bool ensureAhead(AI::BallState& b, int k, bool maySimulate) {
    if (k <= b.path.ahead) return true;
    if (k > AI::BALLPATH_SIZE || !maySimulate) return false;
    AI::BALL_simulate(&b, &b.path, k - b.path.ahead);
    return k <= b.path.ahead;
}

} // namespace ball_path_detail

namespace AI {

uint32_t BALLPATH_generation() {
    return ball_path_detail::gClears;
}

// Packs the ball and path state into 32-bit words so that two moments can be compared. The ring
// entries themselves are not included; the clear count and the path counters stand in for them.
void BALLPATH_key(BallPathKey* key) {
    int at = 0;
    const auto put = [&](auto v) {
        static_assert(sizeof v == 4);
        std::memcpy(&key->w[at++], &v, 4);
    };
    // Always two words, so the key has the same length whatever the pointer size.
    const auto pointer = [&](const void* p) {
        const uint64_t v = reinterpret_cast<uintptr_t>(p);
        put(uint32_t(v));
        put(uint32_t(v >> 32));
    };
    const BallState& b = BALL_get();
    for (const float f : {b.position.x, b.position.y, b.position.z, b.velocity.x, b.velocity.y,
                          b.velocity.z, b.apexHeight, b.spin, b.backspin})
        put(f);
    for (const int32_t i : {b.ticksSinceLaunch, b.flightSerial, b.bounceCount, MATCH_state().tick})
        put(i);
    pointer(b.owner);
    pointer(b.holder);
    put(b.stepFlags);
    const BallPath& p = b.path;
    // Tells apart two paths whose counters match although the ring was cleared and refilled in
    // between.
    put(BALLPATH_generation());
    for (const int32_t i : {p.readIndex, p.writeIndex, p.ahead, p.step, p.launchTick, p.atRest,
                            p.netMode, int32_t(p.bounceCount), p.freeSlots, p.netCountdown})
        put(i);
    for (const int16_t e : p.events)
        put(int32_t(e));
    for (const int16_t e : p.bounces)
        put(int32_t(e));
    // Each put takes one word, so a value added above needs kWords raised with it.
    assert(at == BallPathKey::kWords);
}

// Empties the path without touching the ring entries: ahead = 0 is what hides them. Position,
// velocity and atRest also stay, so a caller starting a flight sets them itself, as BALL_kick
// does.
void BALLPATH_clear(BallPath* path) {
    ++ball_path_detail::gClears;
    path->readIndex = 0;
    path->writeIndex = -1;
    path->freeSlots = BALLPATH_SIZE;
    path->ahead = 0;
    path->step = 0;
    path->firstEventStep = -1;
    path->netCountdown = 0;
    path->netMode = 0;
    path->netContactKind = 0;
    path->bounceCounter = 0;
    // Step 0 is a valid event step, so "none" has to be -1.
    for (int i = 0; i < BPE_COUNT; ++i)
        path->events[i] = -1;
    path->crossingCount = path->bounceCount = path->apexCount = 0;
    path->previousStepFlags = 0;
}

bool BALLPATH_isEventAhead(const BallState& ball, int kind) {
    const int s = ball.path.events[kind];
    // The step must be neither passed nor beyond the simulated part: with 10 ticks since launch
    // and path.step 35, steps 10 to 34 qualify.
    return s >= 0 && s >= ball.ticksSinceLaunch && s < ball.path.step;
}

bool BALLPATH_isGoalPredicted() {
    return BALLPATH_isEventAhead(BALL_get(), BPE_GOAL);
}
bool BALLPATH_isOutPredicted() {
    return BALLPATH_isEventAhead(BALL_get(), BPE_OUT);
}
bool BALL_isFrameHitAhead() {
    return BALLPATH_isEventAhead(BALL_get(), BPE_FRAME);
}

bool BALLPATH_staysOnPitch(int ticks) {
    Vector3 at;
    // Has to come before the event test, since simulating up to this tick may be what records the
    // crossing.
    BALL_getPredictedPos(ticks, true, &at);
    // The prediction of a flight that ends in the goal or beyond a line may give the ball's
    // present place: its crossing of the line decides.
    const BallState& b = BALL_get();
    for (const int kind : {BPE_OUT, BPE_GOAL}) {
        const int s = b.path.events[kind];
        if (s >= 0 && s >= b.ticksSinceLaunch && s <= b.ticksSinceLaunch + ticks) return false;
    }
    return FIELD_isOnPitch(at);
}

bool BALLPATH_touchKeepsInPlay(int ticks) {
    // Outside open play the answer is true at once, and nothing is simulated.
    return MATCH_state().phase != PHASE_IN_PLAY || BALLPATH_staysOnPitch(ticks);
}

bool BALLPATH_getFirstBounce(BallPathEntry* out) {
    const BallState& b = BALL_get();
    if (b.path.bounceCount == 0) return false;
    // Negative once the bounce has been passed; the function then fails rather than reading an old
    // slot. It never extends the path.
    const int off = b.path.bounces[0] - b.ticksSinceLaunch;
    if (off < 0 || off >= b.path.ahead) return false;
    *out = b.path.ring[(b.path.readIndex + off) % BALLPATH_SIZE];
    return true;
}

int BALL_getPredictedPosAndFlags(int k, bool maySimulate, Vector3* out, uint32_t* flags) {
    using namespace ball_path_detail;
    BallState& b = BALL_get();
    // Comes before the k <= 0 test because a resting ball with an empty path is capped to 0, which
    // is a valid answer.
    k = capForRest(b, k);
    if (k <= 0) {
        *out = b.position;
        if (flags) *flags = k == 0 ? b.stepFlags : 0;
        return k == 0 ? 2 : 0;
    }
    // On failure the output still holds the ball's present place, so only the return value, 0
    // against 2, tells a caller that there is no prediction.
    if (!ensureAhead(b, k, maySimulate)) {
        *out = b.position;
        if (flags) *flags = 0;
        return 0;
    }
    const BallPathEntry& e = entryAhead(b.path, k);
    *out = {e.x, e.y, e.z};
    if (flags) *flags = e.flags;
    return 2;
}

int BALL_getPredictedPos(int k, bool maySimulate, Vector3* out) {
    return BALL_getPredictedPosAndFlags(k, maySimulate, out, nullptr);
}

int BALL_getPredictedVelocity(int k, bool maySimulate, Vector3* out) {
    using namespace ball_path_detail;
    BallState& b = BALL_get();
    if (k == 0) {
        *out = b.velocity;
        return 2;
    }
    Vector3 a, c;
    const int r1 = BALL_getPredictedPos(k, maySimulate, &c);
    if (r1 == 0) {
        *out = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    // The velocity is the distance covered in one tick. Entry k exists by now, so k - 1 needs no
    // simulation; beyond a stop both are capped to the same entry and the result is zero.
    BALL_getPredictedPos(k - 1, false, &a);
    *out = {c.x - a.x, c.y - a.y, c.z - a.z};
    return 2;
}

int BALL_getPathSlot(const BallPath& path, int offset) {
    if (offset < 0 || offset >= path.ahead) return -1;
    return (path.readIndex + offset) % BALLPATH_SIZE;
}

int BALL_slotTicksAhead(const BallPath& path, int slot) {
    if (slot < 0 || slot >= BALLPATH_SIZE) return -1;
    // Adding the ring size keeps the remainder from going negative for slots that have wrapped
    // round. The result counts from 1, so offset 3 from BALL_getPathSlot comes back as 4.
    const int d = (slot - path.readIndex + BALLPATH_SIZE) % BALLPATH_SIZE;
    return d < path.ahead ? d + 1 : -1;
}

bool BALL_getPathEvent(int step, Vector3* position, int* offset, uint32_t* flags) {
    const BallState& b = BALL_get();
    const int d = step - b.ticksSinceLaunch;
    // Written even when the call fails, so a caller can see how long ago the step passed.
    if (offset) *offset = d;
    if (step < 0 || d < 0) return false;
    if (b.path.ahead == 0) {
        // Nothing simulated ahead: the ball's own position is the last known state.
        if (position) *position = b.position;
        if (flags) *flags = b.stepFlags;
        return true;
    }
    // A step beyond the simulated entries reads the last simulated one, never a stale slot.
    const int k = d < b.path.ahead ? d : b.path.ahead - 1;
    const BallPathEntry& e = b.path.ring[(b.path.readIndex + k) % BALLPATH_SIZE];
    if (position) *position = {e.x, e.y, e.z};
    if (flags) *flags = e.flags;
    return true;
}

int BALL_getEventTick(int kind) {
    BallState& b = BALL_get();
    if (kind != 0 && kind != 1) return -1;
    int* tick = kind == 0 ? &b.descentTick : &b.firstBounceTick;
    // Simulates in batches of 15 until the event turns up. A short batch means the path cannot
    // grow further; without that exit the loop would never end, and -1 is returned.
    while (*tick == -1 && !b.path.atRest) {
        const int before = b.path.step;
        BALL_simulate(&b, &b.path, 15);
        if (b.path.step - before < 15) break;
    }
    return *tick;
}

// Points into the live ball state and simulates nothing. BALL_kick resets the event ticks but not
// these points, so check BALL_getEventTick for -1 first.
const Vector3* BALL_getEventPos(int kind) {
    const BallState& b = BALL_get();
    if (kind == 0) return &b.descentPoint;
    if (kind == 1) return &b.firstBouncePoint;
    return nullptr;
}

int BALL_countBouncesBy(int k) {
    const BallState& b = BALL_get();
    int n = b.bounceCount;
    // Only bounces already simulated are added; with 10 ticks since launch and k = 5, those up to
    // step 14.
    for (int i = 0; i < b.path.bounceCount; ++i)
        if (b.path.bounces[i] < b.ticksSinceLaunch + k) ++n;
    return n;
}

bool BALL_beginHeightScan(float height) {
    using namespace ball_path_detail;
    const BallState& b = BALL_get();
    gScan.height = height;
    gScan.next = 0;
    gScan.previous = b.position;
    gScan.previousFlags = b.stepFlags;
    return b.path.ahead > 0;
}

bool BALL_nextHeightCrossing(Vector3* position, int* ticksAhead, uint32_t* flags) {
    using namespace ball_path_detail;
    const BallState& b = BALL_get();
    while (gScan.next < b.path.ahead && gScan.next < BALLPATH_SIZE + 1) {
        const int k = gScan.next + 1;
        const BallPathEntry& e = entryAhead(b.path, k);
        const float d = gScan.previous.y - gScan.height;
        const float ev = e.y - gScan.height;
        const Vector3 prev = gScan.previous;
        const uint32_t prevFlags = gScan.previousFlags;
        // Moved on before the test, so the next call resumes after a reported crossing.
        gScan.previous = {e.x, e.y, e.z};
        gScan.previousFlags = e.flags;
        gScan.next++;
        // Reaching the height exactly counts on arrival; leaving it does not, since d is then 0,
        // so one crossing is not reported twice.
        if ((ev >= 0.0f && d < 0.0f) || (ev <= 0.0f && d > 0.0f)) {
            // The nearer sample wins, the later one on a tie. For height 2, going from 1.5 to 2.2
            // reports the entry, but 1.9 to 2.6 reports the sample before, which may be the ball's
            // present place at tick 0.
            const bool takeEntry = (ev < 0 ? -ev : ev) <= (d < 0 ? -d : d);
            if (position) *position = takeEntry ? Vector3{e.x, e.y, e.z} : prev;
            if (ticksAhead) *ticksAhead = takeEntry ? k : k - 1;
            if (flags) *flags = takeEntry ? e.flags : prevFlags;
            return true;
        }
    }
    return false;
}

} // namespace AI
