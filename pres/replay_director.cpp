/*
 * Turns the marked events of a match into a directed replay. A script file is parsed into a set of
 * short instruction lists. Prepare scores the scripts against the markers of the live situation or
 * of a stored highlight and chooses one, Start begins playback, and Step, called repeatedly, runs
 * the chosen list until it returns 1. Instructions move the replay time, change its speed or set
 * what LookAt aims at. Finding a marker also records its player ids and side, which LookAt reads
 * later, so a list has to find a mark before aiming at a player.
 */
#include "pres/replay_director.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "platform/error.h"
#include "pres/replay.h"
#include "pres/replay_bytes.h"
#include "pres/replay_manager.h"
#include "system/data_paths.h"
#include "system/game_random.h"

namespace replay_director_detail {

using namespace PRES;

constexpr const char* kScriptFile = "data\\cmn\\be\\replayz.bin";
constexpr int kEventStart = 148;
constexpr int kEventStop = 149;
constexpr int kEventScript = 181;
constexpr int kInstructionBytes = kDirectorInstructions * 12;

// Stands in when no hooks are installed, so gDirectorHooks is never null and callers test only the
// single entry they need.
const ReplayDirectorHooks kNoDirectorHooks{};
const ReplayDirectorHooks* gDirectorHooks = &kNoDirectorHooks;
ReplayDirector gDirector;

// The view position of a player found by id on a side; false when he is not on the pitch.
bool playerInView(const ReplayView& v, int side, int id, float out[3]) {
    // The index found in the live line-up also indexes the view's players, so both must list a
    // side in the same order.
    side &= 1;
    const int count = AI::PEOPLE_playersOnPitch(side);
    for (int i = 0; i < count && i < 11; ++i)
        if (AI::PEOPLE_idOf(AI::PEOPLE_playerAt(side, i)) == id) {
            std::memcpy(out, v.players[side][i], 3 * sizeof(float));
            return true;
        }
    return false;
}

} // namespace replay_director_detail

namespace PRES {

using namespace replay_director_detail;

const char* DIRECTOR_describe(int result) {
    switch (result) {
    case DIRECTOR_LOAD_OK:
        return "loaded";
    case DIRECTOR_LOAD_NO_FILE:
        return "the file cannot be read";
    case DIRECTOR_LOAD_BAD_HEADER:
        return "the file does not begin with the replay script header";
    case DIRECTOR_LOAD_TOO_MANY_SCRIPTS:
        return "the file holds more scripts than the 50 the director keeps";
    case DIRECTOR_LOAD_BAD_CONDITIONS:
        return "a script has a condition count outside 0..10";
    case DIRECTOR_LOAD_TRUNCATED:
        return "the file ends inside a script or the camera path names";
    case DIRECTOR_LOAD_TRAILING:
        return "the file has bytes after the camera path names";
    default:
        return "unknown result";
    }
}

// The count is zeroed first and set only after every check has passed. A refused file therefore
// leaves an empty set, even though some scripts may already have been overwritten.
int DIRECTOR_parse(const uint8_t* data, size_t size, DirectorScriptSet* out) {
    out->count = 0;
    if (!data || size < 16 || std::memcmp(data, kDirectorMagic, 12) != 0)
        return DIRECTOR_LOAD_BAD_HEADER;
    const uint32_t count = GET32(data + 12);
    // Compared unsigned, so a count with its top bit set is refused instead of passing as
    // negative.
    if (count > uint32_t(kDirectorScripts)) return DIRECTOR_LOAD_TOO_MANY_SCRIPTS;
    size_t at = 16;
    for (uint32_t s = 0; s < count; ++s) {
        // Each check keeps at <= size, so these unsigned subtractions cannot wrap.
        if (size - at < 4) return DIRECTOR_LOAD_TRUNCATED;
        DirectorScript& script = out->scripts[s];
        std::memset(&script, 0, sizeof script);
        script.key = data[at];
        // Read as a signed byte: 0xFF becomes -1 and is refused. The two bytes after it are
        // skipped.
        const int n = int8_t(data[at + 1]);
        if (n < 0 || n > kDirectorConditions) return DIRECTOR_LOAD_BAD_CONDITIONS;
        at += 4;
        // A script with 3 conditions needs 24 bytes for its mask pairs plus the fixed instruction
        // block, which has the same length in every script.
        if (size - at < size_t(8 * n + kInstructionBytes)) return DIRECTOR_LOAD_TRUNCATED;
        script.conditions = n;
        for (int c = 0; c < n; ++c) {
            script.kindMasks[c] = GET32(data + at);
            script.zoneMasks[c] = GET32(data + at + 4);
            at += 8;
        }
        for (int i = 0; i < kDirectorInstructions; ++i) {
            script.code[i].op = int32_t(GET32(data + at));
            script.code[i].a = int32_t(GET32(data + at + 4));
            script.code[i].b = int32_t(GET32(data + at + 8));
            at += 12;
        }
    }
    constexpr size_t kNames = size_t(kDirectorPathNames) * kDirectorPathNameBytes;
    if (size - at < kNames) return DIRECTOR_LOAD_TRUNCATED;
    if (size - at > kNames) return DIRECTOR_LOAD_TRAILING;
    for (int i = 0; i < kDirectorPathNames; ++i) {
        std::memcpy(out->pathNames[i], data + at, kDirectorPathNameBytes);
        // Ends a name that fills its whole field; its last byte is lost.
        out->pathNames[i][kDirectorPathNameBytes - 1] = '\0';
        at += kDirectorPathNameBytes;
    }
    out->count = int32_t(count);
    return DIRECTOR_LOAD_OK;
}

// The table is kept by pointer, not copied, so it must outlive its use here. Null goes back to the
// empty table.
void DIRECTOR_setHooks(const ReplayDirectorHooks* hooks) {
    gDirectorHooks = hooks ? hooks : &kNoDirectorHooks;
}

ReplayDirector& DIRECTOR_get() {
    return gDirector;
}

// Gives the kind that Prepare uses as script key, with the side and direction for marker selection
// and zone tests. In a dead ball the pending restart decides instead of the phase.
void REPLAY_situation(int* kind, int* side, int* direction) {
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::BallState& ball = AI::BALL_get();
    int phase = ms.phase == AI::PHASE_DEAD_BALL ? ms.restartKind : ms.phase;
    const int restart = ms.restartSide & 1;
    // A missing player or a negative side counts as side 0, so the result can index two-element
    // arrays.
    auto sideOf = [](const AI::MatchPlayer* p) {
        const int s = p ? AI::PEOPLE_sideOf(p) : -1;
        return s < 0 ? 0 : s & 1;
    };
    switch (phase) {
    case AI::PHASE_CORNER:
        *kind = 3;
        *side = restart;
        *direction = ms.sideDirection[restart ^ 1];
        return;
    case AI::PHASE_GOAL_KICK:
        *kind = 2;
        *side = restart ^ 1;
        *direction = ms.sideDirection[restart];
        return;
    case 10: {
        const AI::RefereeDecision& d = AI::REF_decision();
        *kind = 0;
        *side = sideOf(d.offender);
        *direction = d.position.z > 0.0f ? 1 : 0;
        return;
    }
    case 11: {
        *kind = 1;
        *side = sideOf(AI::REF_decision().offender);
        *direction = ms.sideDirection[*side ^ 1];
        return;
    }
    case 13: {
        *kind = 5;
        *side = sideOf(AI::RULES_scorer());
        *direction = ms.sideDirection[*side ^ 1];
        return;
    }
    // In open play the ball's half decides. With sideDirection[0] = 1 and ball z = 5 both tests
    // agree, giving side 1 and direction 1; at z = -5 they give side 0 and direction 0.
    default:
        *kind = 2;
        *side = (ball.position.z > 0.0f) == (ms.sideDirection[0] != 0) ? 1 : 0;
        *direction = ball.position.z > 0.0f ? 1 : 0;
        return;
    }
}

bool ReplayDirector::Load(const char* path) {
    size_t size = 0;
    void* data = DATAFILE_loadWithSize("Animation", path ? path : kScriptFile, 0x100, &size, false);
    const int result =
        data ? LoadImage(static_cast<const uint8_t*>(data), size) : int(DIRECTOR_LOAD_NO_FILE);
    DATAFILE_free(data);
    if (result != DIRECTOR_LOAD_OK)
        PRINT_printf("Replay director - \"%s\" refused: %s; replays play without a script\n",
                     path ? path : kScriptFile, DIRECTOR_describe(result));
    return result == DIRECTOR_LOAD_OK;
}

// chosen_ points into set_, which the parse overwrites, so it is dropped first. Prepare must run
// again before another Start can do anything.
int ReplayDirector::LoadImage(const uint8_t* data, size_t size) {
    chosen_ = nullptr;
    return DIRECTOR_parse(data, size, &set_);
}

// Walks the markers from newest to oldest while matching conditions from last to first. Markers
// that do not fit are skipped, and one marker meets at most one condition. Scores 4, 2 and 1 for
// three met conditions give 7; if the walk ends with one unmet, the value is 0.
int ReplayDirector::Value(const DirectorScript& script, const HighlightMarker& marker,
                          int direction) {
    int condition = script.conditions - 1;
    if (condition < 0) return 0;
    int sum = 0;
    for (const MarkerEntry* e = marker.Newest(); e && condition >= 0; e = marker.Previous(e)) {
        const int score = MARKER_score(*e, script.kindMasks[condition]);
        if (score > 0 && MARKER_zoneTest(*e, script.zoneMasks[condition], direction) != 0) {
            sum += score;
            --condition;
        }
    }
    return condition < 0 ? sum : 0;
}

// Leaves chosen_, marker_ and active_ alone, so a stopped script can be started again. entry_
// points into marker_ and must be cleared before Prepare replaces the markers.
void ReplayDirector::ClearRunState() {
    speed_ = 1.0f;
    lookMode_ = 0;
    lookState_ = 0;
    index_ = 0;
    entry_ = nullptr;
    finished_ = false;
    subState_ = 0;
    waitTarget_ = 0.0f;
}

void ReplayDirector::Prepare(bool fromHighlight) {
    ClearRunState();
    chosen_ = nullptr;
    int key;
    if (fromHighlight) {
        const HighlightEntry* h = REPLAY_getHighlight(-1);
        if (!h) return;
        side_ = h->side;
        direction_ = h->direction;
        marker_ = h->marker;
        // Highlights use keys 6 to 9, while live situations use their kind (0 to 3 or 5) directly,
        // so the two draw on separate scripts.
        key = h->kind == 0 ? 8 : h->kind <= 4 ? 9 : h->kind == 5 ? 7 : 6;
    } else {
        int kind = 2;
        REPLAY_situation(&kind, &side_, &direction_);
        MARKER_get().CopyForSide(side_, true, &marker_, AI::MATCH_state().phaseChangeTick,
                                 REPLAY_getLastTick());
        key = kind;
    }
    struct Pick {
        int value;
        const DirectorScript* script;
    } best[5];
    int kept = 0;
    for (int s = 0; s < set_.count; ++s) {
        const DirectorScript& script = set_.scripts[s];
        if (script.key != key) continue;
        const int value = Value(script, marker_, direction_);
        // Keeps the best value at the front with its ties beside it. Values 3, 5, 5, 4 leave 5, 5,
        // 3, and the 4 is dropped. With more than five ties the earliest fall off the end.
        if (value <= 0 || (kept > 0 && value < best[0].value)) continue;
        for (int k = (kept < 5 ? kept : 4); k > 0; --k)
            best[k] = best[k - 1];
        best[0] = {value, &script};
        if (kept < 5) ++kept;
    }
    // With no match, the first script of key 6 with exactly one condition is used without testing
    // that condition. If there is none, chosen_ stays null and Start does nothing.
    if (kept == 0) {
        for (int s = 0; s < set_.count; ++s)
            if (set_.scripts[s].key == 6 && set_.scripts[s].conditions == 1) {
                chosen_ = &set_.scripts[s];
                break;
            }
        return;
    }
    int ties = 1;
    while (ties < kept && best[ties].value == best[0].value)
        ++ties;
    // A random number is drawn only for a tie, so a single winner leaves the random sequence
    // untouched.
    chosen_ = ties == 1 ? best[0].script : best[GAMERAND_next() % uint32_t(ties)].script;
}

void ReplayDirector::Start(bool fromHighlight) {
    ClearRunState();
    if (!chosen_) return;
    active_ = true;
    if (fromHighlight)
        REPLAY_playHighlight(-1);
    else
        REPLAY_startPlayback(-1);
    MatchEventBus::Fire(kEventStart);
}

void ReplayDirector::Stop() {
    REPLAY_stopPlayback(-1);
    active_ = false;
    ClearRunState();
    MatchEventBus::Fire(kEventStop);
}

// Backwards takes the newest match at or before bound, starting with the current entry itself, so
// the same mark can be found again. Forwards takes the first match at or after bound. A failed
// search sets finished_, which ends the script.
bool ReplayDirector::Find(uint32_t mask, bool backwards, int32_t bound, bool fromOldest) {
    const MarkerEntry* e;
    if (backwards) {
        e = entry_ ? entry_ : marker_.Newest();
        while (e && (!(e->kinds & mask) || e->tick > bound))
            e = marker_.Previous(e);
    } else {
        e = fromOldest ? marker_.Oldest() : entry_;
        while (e && (!(e->kinds & mask) || e->tick < bound))
            e = marker_.Next(e);
    }
    if (!e) {
        finished_ = true;
        return false;
    }
    entry_ = e;
    entryTick_ = e->tick;
    mainId_ = e->mainId;
    entrySide_ = e->side;
    otherId_ = e->otherId;
    return true;
}

// True means the instruction is complete and Step goes on to the next within the same call. False
// means wait for another call, unless result or finished_ says the script is over.
bool ReplayDirector::Run(const DirectorInstruction& in, int* result) {
    const float t = REPLAY_getTime();
    const bool first = subState_ == 0;
    subState_ = 1;
    auto play = [this] { return REPLAY_stepTime(speed_); };
    switch (in.op) {
    case DOP_END:
        // finished_ stays false here, so LookAt still gives a target after a normal end.
        if (gDirectorHooks->stopManagerReaction) gDirectorHooks->stopManagerReaction();
        *result = 1;
        return false;
    case DOP_SEEK_MARK:
        // The time is truncated, so at 120.7 marks up to tick 120 qualify and the seek only goes
        // back.
        if (!Find(uint32_t(in.a), true, int32_t(t), false)) return false;
        if (t > float(entryTick_)) REPLAY_seek(float(entryTick_));
        return true;
    case DOP_STEP_BACK:
        REPLAY_stepTime(-float(in.a));
        return true;
    case DOP_PLAY_TO_MARK:
    case DOP_PLAY_TO_BEFORE_MARK: {
        if (first) {
            // Rounded up, so at 120.3 the search starts at tick 121. It begins from the oldest
            // marker because the current entry may lie beyond the wanted one. A mark at 150 with b
            // = 10 gives a target of 140.
            if (!Find(uint32_t(in.a), false, int32_t(std::ceil(t)), true)) return false;
            waitTarget_ =
                float(entryTick_) - (in.op == DOP_PLAY_TO_BEFORE_MARK ? float(in.b) : 0.0f);
        }
        const bool end = play();
        return end || REPLAY_getTime() > waitTarget_;
    }
    case DOP_PLAY_TO_END:
        return play();
    case DOP_CAMERA_SHOT:
        // A path number outside the table names no path: the shot is skipped.
        if (in.a >= 0 && in.a < kDirectorPathNames && gDirectorHooks->cameraShot)
            gDirectorHooks->cameraShot(set_.pathNames[in.a], in.b);
        return true;
    case DOP_LOOK_AT:
        lookMode_ = in.a;
        lookState_ = 0;
        return true;
    case DOP_SET_SPEED:
        // Speeds are 16.16 fixed point: 32768 is half speed.
        speed_ = float(in.a) / 65536.0f;
        return true;
    case DOP_RAMP_SPEED: {
        const float target = float(in.a) / 65536.0f;
        if (first) {
            rampStartSpeed_ = speed_;
            rampStartTime_ = t;
            waitTarget_ = t + float(in.b);
        }
        // Interpolates over replay ticks, not calls. From 1.0 to 0.25 over 30 ticks, the speed 10
        // ticks in is 0.75. A length of zero or less takes the target at once.
        speed_ = in.b > 0 ? rampStartSpeed_ +
                                (t - rampStartTime_) * (target - rampStartSpeed_) / float(in.b)
                          : target;
        const bool end = play();
        if (end || REPLAY_getTime() > waitTarget_) {
            // The last interpolated value need not equal the target, so it is set exactly for the
            // instructions that follow.
            speed_ = target;
            return true;
        }
        return false;
    }
    case DOP_PLAY_FOR: {
        if (first) waitTarget_ = t + float(in.a);
        const bool end = play();
        REPLAY_updateManagerReaction();
        return end || REPLAY_getTime() > waitTarget_;
    }
    case DOP_TRANSITION:
        if (gDirectorHooks->transition)
            gDirectorHooks->transition(in.a, in.b, REPLAY_manager() && REPLAY_manager()->paused);
        return true;
    case DOP_NOP:
        return true;
    case DOP_FIRE_EVENT: {
        const int32_t payload[2] = {in.a, in.b};
        MatchEventBus::Fire(kEventScript, payload, int(sizeof payload));
        return true;
    }
    default:
        PRINT_printf("Replay director - unknown instruction %d; the replay script ends there\n",
                     in.op);
        finished_ = true;
        return false;
    }
}

int ReplayDirector::Step() {
    if (!chosen_ || finished_ || !REPLAY_isPlaying()) return 1;
    while (index_ < kDirectorInstructions) {
        int result = 0;
        if (!Run(chosen_->code[index_], &result)) return result || finished_ ? 1 : 0;
        // Clearing subState_ makes the next instruction see its first run and set its own wait
        // target.
        ++index_;
        subState_ = 0;
        waitTarget_ = 0.0f;
    }
    return 1;
}

bool ReplayDirector::LookAt(float out[3]) const {
    if (finished_) return false;
    const ReplayView* v = REPLAY_getView();
    if (!v) return false;
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float raise[3] = {0.0f, 96.0f, 48.0f};
    switch (lookMode_) {
    case 1: {
        // Once the ball has left the pitch this mode stays on the restart point, even if the ball
        // comes back into bounds, until a new look instruction or a cleared run state.
        if (std::fabs(v->ball[0]) > f.halfWidth || std::fabs(v->ball[2]) > f.halfLength)
            lookState_ = 1;
        if (lookState_ == 1) {
            std::memcpy(out, AI::MATCH_state().restartPoint, 3 * sizeof(float));
            return true;
        }
        std::memcpy(out, v->ball, 3 * sizeof(float));
        return true;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
        // Modes 2 to 4 follow the mark's main player, 5 to 7 the other player on the opposite
        // side. Each trio raises the height by 0, 96 or 48: mode 6 gives index 1, so 96.
        const bool main = lookMode_ <= 4;
        if (!playerInView(*v, main ? entrySide_ : entrySide_ ^ 1, main ? mainId_ : otherId_, out))
            return false;
        out[1] += raise[(lookMode_ - 2) % 3];
        return true;
    }
    case 8:
    case 9:
    case 10:
        std::memcpy(out, v->players[entrySide_ & 1][0], 3 * sizeof(float));
        out[1] += raise[lookMode_ - 8];
        return true;
    default:
        std::memcpy(out, v->ball, 3 * sizeof(float));
        return true;
    }
}

} // namespace PRES
