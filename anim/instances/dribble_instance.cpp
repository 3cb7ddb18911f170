/*
 * Runs a player's dribble tick by tick on top of shared tables of touch clips, turn records and
 * move groups that LoadDribbleTables fills from a bank. An instance is in one of two modes: with
 * no touch it integrates its own speed, facing and position and feeds them to a move group, and
 * during a touch the transition node's clip drives the body and its position and facing are read
 * back. ChooseTouch picks a record that fits the predicted ball, StartTouch plays its clip, a
 * countdown runs to the contact frame, PlayBall sends the ball on, and EndTouch returns to the
 * move group. The chosen records are passed as pointers into the tables or into the instance, so
 * the tables must be loaded before a dribble uses them. Player control, kick events and the
 * controller are reached through replaceable hooks.
 */
#include "anim/instances/dribble_instance.h"

#include <cmath>

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/locomotion_maths.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "platform/maths.h"

namespace dribble_instance_detail {

using namespace Animation;

// Marks that no contact is pending. It is compared with ==, so it has to be stored exactly, and as
// a huge positive number it fails the "countdown has run out" test in Advance.
constexpr float kNoContact = 3.4028235e38f;
constexpr int kTouchRow = 1;
constexpr int kTouchColumn = 14;
constexpr uint32_t kCatalogueMask = 0x1;
constexpr uint32_t kVariantMask = 14;
// A touch clip faster than this is no dribbling touch.
constexpr float kFastestTouch = 8.0f;
// Used by Reset alone, to guess the sprint flag from the starting desire; later SetDesiredSpeed
// takes the flag from its caller.
constexpr float kSprintDesire = 7.5f;
// Ticks that shielding must have lasted before a turn or another action may start; ChooseTouch and
// CanStartAction both test it against shieldingTicks_.
constexpr float kShieldingTurnDelay = 25.0f;
// The speed at which a ball nudged on without a touch clip is expected to be met again, when the
// dribbler is not after a sprint.
constexpr float kRetouchSpeed = 7.0f;
// Balls played on the ground: the touch kind the ball records.
constexpr int kDribbleTouchKind = 30;
// A touch must still be on the pitch this many ticks after the dribbler is due to meet it, else
// it is played this short.
constexpr int kMeetTicks = 30;
constexpr float kShortTouch = 35.0f;
constexpr float kPi = 3.14159265358979f;

// Reach, play distance and lead ticks by speed class (standing, jogging, sprinting).
constexpr float kReach[3] = {25.0f, 25.0f, 30.0f};
constexpr float kPlayDistance[3] = {60.0f, 60.0f, 105.0f};
// ScanReach uses these ticks as the run-up a touch needs before contact, and PlanTouch adds them
// to the ball's travel time, so a change here shifts both.
constexpr int kLeadTicks[3] = {5, 5, 8};

// One variant clip filed under its DribbleVariantKey. The sequence is a borrowed pointer into the
// bank.
struct VariantEntry {
    uint32_t key;
    const Sequence* sequence;
};
constexpr int kVariantCapacity = 64;

// State shared by all dribbles. The sequence and group pointers belong to the bank that was loaded
// last, so the tables have to be reloaded when that bank goes away.
struct Tables {
    DribbleTouchCatalogue catalogue;
    DribbleTurnRecords turns = {};
    VariantEntry variants[kVariantCapacity] = {};
    int variantCount = 0;
    int refused = 0;
    const MoveGroupSequence* dribble = nullptr;
    const MoveGroupSequence* jostle = nullptr;
    const MoveGroupSequence* walk = nullptr;
};
Tables g_tables;

// The defaults fill in each hook, because the call sites invoke them without a null test. A null
// controller is a valid answer, which StartTouch checks for.
constexpr DribbleHooks kNeutralHooks = {
    .controlsTouch = [](const AI::MatchPlayer*) { return true; },
    .postPreKickEvents = [](AI::MatchPlayer*) {},
    .controllerOf = [](const AI::MatchPlayer*) -> PlayerController* { return nullptr; },
    .hasKickRequest = [](const AI::MatchPlayer*) { return false; },
};
DribbleHooks g_hooks = kNeutralHooks;

// The result indexes the three-entry arrays above, so it has to stay within 0 to 2.
int speedClass(float v) {
    return MATH_speedClass3(v);
}

// Steps without overshooting: from 5.0 toward 5.3 with step 0.4 it gives 5.3, not 5.4. The step
// must not be negative.
float moveToward(float value, float target, float step) {
    if (value < target) return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

float groundDistance(const Vector3& a, const Vector3& b) {
    return MATH_length2D(b.x - a.x, b.z - a.z);
}

// A negative distance steps backwards along the heading, which is how the body's place is found
// from the ball. Callers that care about height set y themselves afterwards.
Vector3 along(const Vector3& from, float distance, float heading) {
    Vector3 out;
    GEOM_pointAtHeading(&from, distance, heading, &out);
    return out;
}

// The type code is checked before the cast, so a name that is missing or belongs to another kind
// of sequence gives null.
const MoveGroupSequence* findGroup(SequenceBank* bank, const char* name) {
    const Sequence* s = bank->FindByName(name);
    return s && s->TypeCode() == BankStream::TYPE_MOVE_GROUP
               ? static_cast<const MoveGroupSequence*>(s)
               : nullptr;
}

// Zero is also a real direction (straight ahead), so a caller that must tell the two apart has to
// look at found.
float tagDirection(const Sequence* s, bool* found) {
    const SequenceTag* tag = nullptr;
    *found = s && s->GetContactDirectionTag(&tag);
    return *found ? tag->F32(4) : 0.0f;
}

float followOnSpeed(const Sequence* s) {
    const FollowOnRecord* f = s ? s->FollowOn() : nullptr;
    return f && s->OwnMotionEntry().kind == BankStream::kFollowOnMoveGroup ? f->Speed() : 0.0f;
}

int contactFrame(const DribbleTouchRecord& r) {
    return r.contact.contactTag ? r.contact.contactTag->Frame() : 0;
}

// A record that sends the ball up to the chest from the column of lofted touches.
bool liftsBall(const DribbleTouchRecord* r) {
    const Sequence* s = r ? r->contact.sequence : nullptr;
    return s && s->Column() == 5 && (s->Flags() & 0x100u) != 0;
}

// Compares addresses, not contents: it works because ChooseTouch hands out pointers into the table
// itself. A copy of one of these records would not be recognised.
bool isTransition(const DribbleTouchRecord* r) {
    const DribbleTurnRecords& t = g_tables.turns;
    return r == &t.transitionStar || r == &t.transitionGood || r == &t.transitionBad;
}

// Each pass clears the lowest set bit, so 12 goes to 8 and then 0 and counts as 2.
int popCount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

} // namespace dribble_instance_detail

namespace Animation {

namespace did = dribble_instance_detail;

// ---- Tables ------------------------------------------------------------------------------------

bool DribbleTouchCatalogue::Add(const DribbleTouchRecord& record) {
    if (count_ >= kCapacity) return false;
    entries_[count_++] = record;
    return true;
}

const DribbleTouchCatalogue& DribbleCatalogue() {
    return did::g_tables.catalogue;
}

const DribbleTurnRecords& DribbleTurns() {
    return did::g_tables.turns;
}

int DribbleTablesRefused() {
    return did::g_tables.refused;
}

// The struct is copied, so the caller need not keep it alive. Hooks are called without a null
// test, so a custom set must fill in each one used here; passing null brings the neutral set back.
void ANIM_setDribbleHooks(const DribbleHooks* hooks) {
    did::g_hooks = hooks ? *hooks : did::kNeutralHooks;
}

// The output is written on success alone, so a refused clip leaves the old record as it was. A
// null clip, or one without a contact direction, is refused before it is dereferenced; a speed of
// exactly 8 still passes.
bool BuildDribbleTouchRecord(const Sequence* clip, DribbleTouchRecord* out) {
    bool hasDirection = false;
    const float direction = did::tagDirection(clip, &hasDirection);
    if (!hasDirection) return false;
    const FollowOnRecord* info = clip->GetMotionInfo();
    const float speed = info ? info->Speed() : 0.0f;
    if (speed > did::kFastestTouch) return false;
    *out = DribbleTouchRecord{};
    BuildContactRecord(clip, &out->contact, nullptr);
    // TouchFits adds this heading to the dribbler's facing, so zero makes a catalogue touch count
    // as running straight ahead.
    out->contact.motionHeading = 0.0f;
    out->direction = direction;
    out->speed = speed;
    out->followOnSpeed = did::followOnSpeed(clip);
    out->chosen = clip;
    return true;
}

// Unlike BuildDribbleTouchRecord this overwrites the record in any case, and a name that yields no
// usable sequence leaves it without a chosen clip, which ChooseTouch treats as no touch. For a
// variant group the direction is not read here; ChooseTrapTouch takes it from the variant it
// picks.
void InitDribbleTurnRecord(SequenceBank* bank, const char* name, const char* leftName,
                           DribbleTouchRecord* out) {
    *out = DribbleTouchRecord{};
    BuildContactRecordByName(bank, name, &out->contact, leftName);
    out->speed = out->contact.motionSpeed;
    if (out->contact.kind == CONTACT_VARIANT_GROUP && out->contact.sequence) {
        out->chosen = DefaultContactVariant(out->contact.sequence);
    } else if (out->contact.kind == CONTACT_SINGLE_CLIP && out->contact.sequence) {
        bool found = false;
        out->chosen = out->contact.sequence;
        out->direction = did::tagDirection(out->chosen, &found);
        out->followOnSpeed = did::followOnSpeed(out->chosen);
    }
}

// Packs 13 flag bits above two bits of speed class and three bits of octant: flags 64, class 2 and
// octant 1 give 2048 + 16 + 1 = 2065. Flags from 0x2000 up are masked out, so clips differing just
// in leg or side share a key and FindDribbleVariantBySide can choose among them.
uint32_t DribbleVariantKey(uint32_t flags, float speed, float direction) {
    return (flags & 0x1FFFu) << 5 | uint32_t(MATH_speedClass4(speed)) << 3 |
           uint32_t(MATH_octantOf(direction));
}

// Takes the first entry with the key, which is the earliest in bank order, and lets the phase pick
// among its variants. Null means no clip has exactly this key.
const Sequence* FindDribbleVariant(uint32_t flags, float speed, float direction, float phase) {
    const uint32_t key = DribbleVariantKey(flags, speed, direction);
    for (int i = 0; i < did::g_tables.variantCount; ++i)
        if (did::g_tables.variants[i].key == key)
            return Sequence::PickAnyVariantByPhase(did::g_tables.variants[i].sequence, phase);
    return nullptr;
}

// A side fits when the leg flag and the up or down flag pair up for the sign of x. Flags 0x4000
// and 0x8000 together fit x = 1 but neither -1 nor 0; a clip with neither up nor down fits zero
// alone.
bool SequenceFitsSide(uint32_t f, float x) {
    const bool a = (f & 0x4000u) != 0, b = (f & 0x2000u) != 0;
    const bool up = (f & 0x8000u) != 0, down = (f & 0x10000u) != 0;
    if (x > 0.0f) return (a && up) || (b && down);
    if (x < 0.0f) return (a && down) || (b && up);
    return !up && !down;
}

// Among equal keys the first entry fitting both leg and side wins at once. Failing that the last
// one fitting the leg is kept, then the last one fitting the side, then the first with the key, so
// the leg outranks the side.
const Sequence* FindDribbleVariantBySide(uint32_t flags, float speed, float direction, int leg,
                                         float side) {
    const uint32_t key = DribbleVariantKey(flags, speed, direction);
    const Sequence* kept = nullptr;
    bool keptLeg = false, keptSide = false;
    for (int i = 0; i < did::g_tables.variantCount; ++i) {
        const did::VariantEntry& e = did::g_tables.variants[i];
        if (e.key != key) continue;
        const uint32_t f = e.sequence->Flags();
        // Flag 0x2000 is brought down to 0 or 1 to compare with leg, so leg has to be passed as 0
        // or 1.
        const bool legFits = int((f & 0x2000u) >> 13) == leg;
        const bool sideFits = SequenceFitsSide(f, side);
        if (!kept || legFits || (sideFits && !keptLeg)) {
            kept = e.sequence;
            keptLeg = legFits;
            keptSide = sideFits;
        }
        if (keptLeg && keptSide) break;
    }
    return kept ? Sequence::PickAnyVariantByPhase(kept, 0.0f) : nullptr;
}

// Everything is emptied before the bank is tested, so a null bank leaves empty tables rather than
// the previous ones. Instances hold pointers into these tables through chosen_ and previous_, so a
// load belongs before the dribbles that use it.
int LoadDribbleTables(SequenceBank* bank) {
    did::Tables& t = did::g_tables;
    t.catalogue.Clear();
    t.turns = {};
    t.variantCount = 0;
    t.refused = 0;
    t.dribble = t.jostle = t.walk = nullptr;
    if (!bank) return DRIBBLE_TABLES_NO_BANK;

    // FindNext takes no arguments and carries on the search begun here, so the loop body must not
    // start another search on the same bank.
    for (const Sequence* s = bank->FindFirst(did::kTouchRow, did::kTouchColumn,
                                             int32_t(did::kCatalogueMask), false);
         s; s = bank->FindNext()) {
        DribbleTouchRecord r;
        // Clips without a direction or too fast for a dribble are passed over silently; just those
        // that fit but find the catalogue full count as refused.
        if (BuildDribbleTouchRecord(s, &r) && !t.catalogue.Add(r)) ++t.refused;
    }
    for (const Sequence* s =
             bank->FindFirst(did::kTouchRow, did::kTouchColumn, int32_t(did::kVariantMask), false);
         s; s = bank->FindNext()) {
        if (t.variantCount >= did::kVariantCapacity) {
            ++t.refused;
            continue;
        }
        bool found = false;
        const FollowOnRecord* info = s->GetMotionInfo();
        // The found flag is not consulted: a clip without a direction tag is filed under direction
        // 0.
        const uint32_t key = DribbleVariantKey(s->Flags(), info ? info->Speed() : 0.0f,
                                               did::tagDirection(s, &found));
        // Kept sorted by key; equal keys stay in bank order.
        int at = t.variantCount++;
        // With keys 17 and 40 stored, adding 20 moves 40 up one slot and puts 20 between them. The
        // comparison is strict, so an equal key stops the shift.
        for (; at > 0 && t.variants[at - 1].key > key; --at)
            t.variants[at] = t.variants[at - 1];
        t.variants[at] = {key, s};
    }

    DribbleTurnRecords& r = t.turns;
    InitDribbleTurnRecord(bank, "D_JOG_7_9_TRANSITION_STAR", nullptr, &r.transitionStar);
    InitDribbleTurnRecord(bank, "D_JOG_7_9_TRANSITION_GOOD", nullptr, &r.transitionGood);
    InitDribbleTurnRecord(bank, "D_JOG_7_9_TRANSITION_BAD", nullptr, &r.transitionBad);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_45L", nullptr, &r.turn45L);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_45R", nullptr, &r.turn45R);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_45L_FAR", nullptr, &r.turn45LFar);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_45R_FAR", nullptr, &r.turn45RFar);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_45L_STRETCH", nullptr, &r.turn45LStretch);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_45R_STRETCH", nullptr, &r.turn45RStretch);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_180_GOOD", nullptr, &r.turn180Good);
    InitDribbleTurnRecord(bank, "9SP_DRIBBLE_TURN_180_BAD", nullptr, &r.turn180Bad);
    InitDribbleTurnRecord(bank, "7SP_FOOT_TRAP_RLEG_BI_CHASE", "7SP_FOOT_TRAP_LLEG_BI_CHASE",
                          &r.footTrap7);
    InitDribbleTurnRecord(bank, "7SP_CLOSE_TRAP_BI_CHASE", nullptr, &r.closeTrap7);
    InitDribbleTurnRecord(bank, "3SP_FOOT_TRAP_RLEG_BI_CHASE", "3SP_FOOT_TRAP_LLEG_BI_CHASE",
                          &r.footTrap3);
    InitDribbleTurnRecord(bank, "3SP_CLOSE_TRAP_RLEG_BI_CHASE", "3SP_CLOSE_TRAP_LLEG_BI_CHASE",
                          &r.closeTrap3);

    t.dribble = did::findGroup(bank, "DRIBBLE_MOVEGROUP_05");
    t.jostle = did::findGroup(bank, "DRIBBLE_JOSTLE_MG_05");
    t.walk = did::findGroup(bank, "PLAYER_WALK_MG");
    return t.refused ? DRIBBLE_TABLES_FULL : DRIBBLE_TABLES_OK;
}

// ---- Instance ----------------------------------------------------------------------------------

DribbleInstance::DribbleInstance(float desiredSpeed, float speed, float phase,
                                 BallPlayed ballPlayed, TouchChosen touchChosen,
                                 AI::MatchPlayer* player, SequenceBank* bank, int32_t character)
    : ballPlayed_(ballPlayed), touchChosen_(touchChosen), player_(player), bank_(bank),
      character_(character) {
    // Reset must come first: it creates the node and picks the move group that MakeLocomotion and
    // Start need below.
    Reset(desiredSpeed, speed, phase);
    wantedSpeed_ = speed;
    tickCount_ = 0;
    locomotion_ = MakeLocomotion(0.0f);
    if (node_ && locomotion_)
        static_cast<TransitionInstance*>(node_.Get())->Start(locomotion_, facing_, 6.0f, 0);
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_DRIBBLE);
}

DribbleInstance::~DribbleInstance() {
    touch_.Release();
    locomotion_.Release();
    node_.Release();
}

// Builds a new node and picks the move group for the starting speed, but leaves creating
// locomotion_ to its caller. Without a player the acceleration class is 0, for which ChooseTouch
// takes the "good" sprint transition.
void DribbleInstance::Reset(float desiredSpeed, float speed, float phase) {
    node_ = MakeInstance<TransitionInstance>(character_);
    if (node_) node_->SetPosition(position_);
    desiredSpeed_ = desiredSpeed;
    speed_ = smoothedSpeed_ = speed;
    phase_ = phase;
    sprint_ = desiredSpeed >= did::kSprintDesire;
    desiredDirection_ = 0.5f;
    replan_ = true;
    shielding_ = false;
    shieldingTicks_ = 0;
    turnStyle_ = trapStyle_ = 2;
    accelerationClass_ = player_ ? AI::PLAYER_getAttributeClass(player_, AI::ATTR_ACCELERATION) : 0;
    coolDown_ = touches_ = steerCount_ = noActionUntil_ = 0;
    // Minus one means no prediction yet: GetReachPrediction reports failure and StepLocomotion
    // scans again.
    ticksToReach_ = touchReachTicks_ = -1;
    contactCountdown_ = did::kNoContact;
    speedClass_ = did::speedClass(speed);
    // Must stay above zero, because DistanceAfter and the stopping distance in StepLocomotion
    // divide by it.
    acceleration_ = 0.4f;
    ChooseMoveGroup();
}

// Picks the group for the current state and tells whether it changed. Walking has hysteresis: it
// is entered below speed 0.5 and left above 1.5, so at speed 1.0 a walker keeps walking and a
// runner keeps running instead of the two flickering. Shielding overrides both.
bool DribbleInstance::ChooseMoveGroup() {
    const did::Tables& t = did::g_tables;
    const MoveGroupSequence* want = group_;
    if (shielding_)
        want = t.jostle;
    else if (!group_ || group_ != t.walk)
        want = speed_ < 0.5f && t.walk ? t.walk : t.dribble;
    else if (speed_ > 1.5f)
        want = t.dribble;
    // If the wanted group was not in the bank, the current one is kept, then the dribble group,
    // then the walk. The result is null when none of these exist, and MakeLocomotion then returns
    // an empty handle.
    if (!want) want = group_ ? group_ : t.dribble ? t.dribble : t.walk;
    const bool changed = want != group_;
    group_ = want;
    return changed;
}

SequenceInstanceRef DribbleInstance::MakeLocomotion(float offset) {
    if (!group_) return SequenceInstanceRef();
    SequenceInstanceRef m =
        MakeInstance<DrivenMoveGroupInstance>(group_, offset, smoothedSpeed_, phase_);
    if (m) m->Place(position_, facing_);
    return m;
}

// The test order matters: during a touch locomotion_ is empty and ChooseMoveGroup is not called,
// so group_ does not change unseen. When it is called it has already switched group_, and the new
// instance has to follow.
void DribbleInstance::RestartMoveGroup() {
    if (!locomotion_ || !ChooseMoveGroup()) return;
    locomotion_ = MakeLocomotion(0.0f);
    if (node_ && locomotion_)
        static_cast<TransitionInstance*>(node_.Get())->Start(locomotion_, facing_, 8.0f, 0);
    touch_.Release();
    replan_ = true;
}

void DribbleInstance::SetDesiredSpeed(float speed, bool sprint) {
    if (std::fabs(speed - desiredSpeed_) > 0.1f) replan_ = true;
    desiredSpeed_ = speed;
    sprint_ = sprint;
}

// Changes under 1/72 turn (5 degrees) are dropped without being stored, so small steps add up
// against the old direction until they pass the threshold and force a new scan.
void DribbleInstance::SetDesiredDirection(float turns) {
    if (std::fabs(GEOM_wrapTurns(turns - desiredDirection_)) < 1.0f / 72.0f) return;
    desiredDirection_ = turns;
    replan_ = true;
}

// The flag and the opponent are stored even during a touch, when locomotion_ is empty; the group
// itself is then picked by EndTouch.
void DribbleInstance::SetShielding(bool on, AI::MatchPlayer* opponent) {
    const bool was = shielding_;
    shielding_ = on;
    opponent_ = opponent;
    if (!locomotion_ || !ChooseMoveGroup()) return;
    // Shielding turns the body toward the challenger while the dribbler runs on along his own
    // heading: only the move group faces the opponent, its travel stays the dribbler's facing.
    float face = facing_;
    if (on && !was) {
        // While shielding, Phase() reports twice the stored phase, so halving it here keeps the
        // reported value unbroken: 0.6 is stored as 0.3 and still reads 0.6. Leaving shielding
        // doubles it back.
        phase_ *= 0.5f;
        if (opponent_) face = AI::PLAYER_getAngleToPlayer(player_, opponent_);
    } else if (!on && was) {
        phase_ = MATH_wrap01(phase_ * 2.0f);
    }
    locomotion_ = MakeLocomotion(GEOM_wrapTurns(facing_ - face));
    if (node_ && locomotion_)
        static_cast<TransitionInstance*>(node_.Get())->Start(locomotion_, face, 8.0f, 0);
    touch_.Release();
    replan_ = true;
}

// Puts the earlier of the two predictions first: a touch in 4 ticks and a reach in 9 come out as 4
// then 9. A negative touch prediction goes second, so a true result vouches for the first pair and
// the second tick count must still be checked.
bool DribbleInstance::GetReachPrediction(int* ticks, Vector3* point, int* ticks2,
                                         Vector3* point2) const {
    const bool touchFirst = touchReachTicks_ >= 0 && touchReachTicks_ < ticksToReach_;
    *ticks = touchFirst ? touchReachTicks_ : ticksToReach_;
    *point = touchFirst ? touchReachPoint_ : reachPoint_;
    *ticks2 = touchFirst ? ticksToReach_ : touchReachTicks_;
    *point2 = touchFirst ? reachPoint_ : touchReachPoint_;
    return *ticks >= 0;
}

// Outside a touch the move group is live, and StartTouch releases it, so the fallback to touch_
// gives whichever is playing.
SequenceInstanceRef DribbleInstance::GetCurrent() const {
    return locomotion_ ? locomotion_ : touch_;
}

// Null, or a clip that makes no touch record, switches the stored contact off; the old record's
// contents may remain but are not read while the flag is false.
void DribbleInstance::LoadNextContact(const Sequence* sequence) {
    nextContactLoaded_ = sequence && BuildDribbleTouchRecord(sequence, &nextContact_);
}

bool DribbleInstance::CanStartAction() const {
    if (tickCount_ <= noActionUntil_) return false;
    if (shielding_ && shieldingTicks_ < int(did::kShieldingTurnDelay)) return false;
    if (!touch_ || touch_->Kind() != KIND_CONTACT_CHILD || touch_->Time() <= 3.0f) return true;
    // Past its third tick a contact-child touch allows an action just when it runs within about 67
    // degrees (0.186 turn) of straight ahead and the ball stays below 32.
    return chosen_ && std::fabs(chosen_->direction) < 0.18611112f &&
           AI::BALL_getMaxHeight() < 32.0f;
}

// Distance run and speed reached after t ticks when changing speed evenly toward v and then
// holding it; true while the change is still going on. From speed 4 to 8 at 0.4 per tick the
// change takes 10 ticks: after 15 ticks that is 10 * 6 + 8 * 5 = 100, and after 5 ticks it is 25
// at speed 6.
bool DribbleInstance::DistanceAfter(float t, float v, float* distance, float* endSpeed) const {
    const float s = speed_;
    const float a = v < s ? -acceleration_ : acceleration_;
    const float g = (v - s) / a;
    if (t >= g) {
        *distance = g * (s + a * g / 2.0f) + v * (t - g);
        *endSpeed = v;
        return false;
    }
    *distance = t * (s + a * t / 2.0f);
    *endSpeed = s + a * t;
    return true;
}

// Steps up to 100 ticks ahead, comparing the distance to the predicted ball with the distance the
// dribbler can have covered. It yields two answers: the tick when the ball comes within reach, and
// the earlier tick at which a touch clip could meet it.
void DribbleInstance::ScanReach() {
    replan_ = false;
    ticksToReach_ = touchReachTicks_ = -1;
    float previousGap = 0.0f;
    bool closing = false;
    int last = 0;
    Vector3 lastPoint = AI::BALL_get().position;
    const float v = desiredSpeed_ > wantedSpeed_ ? desiredSpeed_ : wantedSpeed_;
    for (int i = 0; i < 100; ++i) {
        Vector3 ball;
        AI::BALL_getPredictedPos(i, true, &ball);
        float covered = 0.0f, end = 0.0f;
        DistanceAfter(float(i), v, &covered, &end);
        // A dribbler who is standing or coming to a halt will not catch up, so the scan ends. From
        // standstill it stops at tick 0 and both predictions become 0 at the ball's present
        // position.
        if (end < 0.04f) break;
        last = i;
        lastPoint = ball;
        const int cls = did::speedClass(end);
        const float ballDistance = did::groundDistance(position_, ball);
        const float gap = ballDistance - covered;
        // Being near is not enough: the gap has to have shrunk at least once, so the scan does not
        // stop on a ball that is close but drawing away. At tick 0 this cannot be true, since
        // previousGap starts at zero.
        if (gap < previousGap) closing = true;
        if (closing && gap < did::kReach[cls]) break;
        const int lead = did::kLeadTicks[cls];
        if (i >= lead && touchReachTicks_ < 0) {
            // Asks where the dribbler would be when the clip has to begin. Sprinting, with a lead
            // of 8, a contact at tick 20 is judged from the distance covered by tick 12, and the
            // ball must then be within 110.
            float before = 0.0f, unused = 0.0f;
            DistanceAfter(float(i - lead), v, &before, &unused);
            if (ballDistance - before < 110.0f) {
                touchReachTicks_ = i;
                touchReachPoint_ = ball;
            }
        }
        previousGap = gap;
    }
    // With no such tick the reach prediction stands in, so after a scan both counts are zero or
    // more and StepLocomotion need not scan again until one has run out.
    if (touchReachTicks_ < 0) {
        touchReachTicks_ = last;
        touchReachPoint_ = lastPoint;
    }
    ticksToReach_ = last;
    reachPoint_ = lastPoint;
}

// Follows the ball's line of travel while it rolls; below speed 0.5 the velocity gives no steady
// direction, so the dribbler faces the ball itself.
float DribbleInstance::FacingTarget() const {
    const AI::BallState& ball = AI::BALL_get();
    if (MATH_length2D(ball.velocity.x, ball.velocity.z) >= 0.5f)
        return MATH_atan2(ball.velocity.x, ball.velocity.z);
    return MATH_headingTo(position_, ball.position);
}

// Keeps the dribbler in a wedge behind the ball, opposite to the target facing. He is expressed as
// an angle r and a radius around a pivot, the angle is limited, and the position is rebuilt from
// it.
void DribbleInstance::HoldBehindBall(float facingTarget) {
    const Vector3 ball = AI::BALL_get().position;
    const float o = GEOM_wrapTurns(facingTarget + 0.5f);
    Vector3 centre = ball;
    float radius = did::groundDistance(position_, ball);
    float limit = 1.0f / 12.0f;
    if (radius > 32.0f) {
        // Further out than 32 the pivot moves about 63 ahead of the ball and the limit narrows
        // from 30 to 10 degrees. The sines make the two wedges meet: a point 32 from the ball and
        // 30 degrees off the line behind it is seen from the far pivot at exactly 10 degrees.
        const float ahead = 32.0f * MATH_sin(1.0f / 18.0f) / MATH_sin(1.0f / 36.0f);
        centre = did::along(ball, ahead, facingTarget);
        radius = did::groundDistance(position_, centre);
        limit = 1.0f / 36.0f;
    }
    float r = GEOM_wrapTurns(MATH_headingTo(centre, position_) - o);
    if (r > limit)
        r = limit;
    else if (r < -limit)
        r = -limit;
    else if (radius > 0.0f)
        r = did::moveToward(r, 0.0f, 0.5f / (2.0f * did::kPi * radius));
    const float y = position_.y;
    position_ = did::along(centre, radius, GEOM_wrapTurns(o + r));
    position_.y = y;
}

// Finds the nearest catalogue touch by direction first, then speed, then the number of differing
// flag bits. A clip 0.01 turn off at the wrong speed beats one 0.02 off at the right speed. It
// returns the nearest however far off, and null for an empty catalogue alone, so the caller still
// has to run TouchFits.
const DribbleTouchRecord* DribbleInstance::FindTouch(float v, float d, uint32_t flags) const {
    const DribbleTouchCatalogue& c = did::g_tables.catalogue;
    const DribbleTouchRecord* best = nullptr;
    float bestDirection = 0.0f, bestSpeed = 0.0f;
    int bestBits = 0;
    for (int i = 0; i < c.Count(); ++i) {
        const DribbleTouchRecord& r = c.Entry(i);
        const float dd = std::fabs(GEOM_wrapTurns(r.direction - d));
        const float ds = std::fabs(r.speed - v);
        const int bits = did::popCount((r.chosen ? r.chosen->Flags() : 0u) ^ (flags | 1u));
        if (!best || dd < bestDirection ||
            (dd == bestDirection && (ds < bestSpeed || (ds == bestSpeed && bits < bestBits)))) {
            best = &r;
            bestDirection = dd;
            bestSpeed = ds;
            bestBits = bits;
        }
    }
    return best;
}

// Looks for a take-down of a ball at height 8 or more. For trap styles up to 2 the wanted
// direction is limited to 135 degrees (0.375 turn) either way. The speed decides which traps are
// tried first, and the first that fits is taken.
const DribbleTouchRecord* DribbleInstance::ChooseTrapTouch(float v, float d) {
    if (AI::BALL_get().position.y < 8.0f) return nullptr;
    if (trapStyle_ <= 2) d = d < -0.375f ? -0.375f : d > 0.375f ? 0.375f : d;
    // Straight ahead a take-down is only for a fast ball the player has no kick planned for.
    if (std::fabs(d) < 1.0f / 12.0f && (v < 16.0f || did::g_hooks.hasKickRequest(player_)))
        return nullptr;
    const DribbleTurnRecords& t = did::g_tables.turns;
    const DribbleTouchRecord* fast[4] = {&t.footTrap7, &t.footTrap3, &t.closeTrap7, &t.closeTrap3};
    const DribbleTouchRecord* slow[4] = {&t.footTrap3, &t.footTrap7, &t.closeTrap3, &t.closeTrap7};
    for (const DribbleTouchRecord* r : v > 5.0f ? fast : slow) {
        if (!r->contact.sequence || !TouchFits(*r, nullptr)) continue;
        // Worked on as a copy, because the variant and direction filled in below belong to this
        // dribble while the table record is shared. The returned pointer is good until the next
        // trap is chosen.
        trap_ = *r;
        if (trap_.contact.kind == CONTACT_VARIANT_GROUP)
            trap_.chosen = DefaultContactVariant(trap_.contact.sequence);
        bool found = false;
        const float direction = did::tagDirection(trap_.chosen, &found);
        if (found) trap_.direction = direction;
        return &trap_;
    }
    return nullptr;
}

// Judges a touch at its contact frame: the predicted ball must lie in the clip's height range, and
// the speed and heading worked out for the body must stay near the present ones. A record without
// a contact tag fails, so callers may use the tag after a true result.
bool DribbleInstance::TouchFits(const DribbleTouchRecord& record, float* ballHeight) const {
    const SequenceTag* tag = record.contact.contactTag;
    if (!tag) return false;
    const int frame = tag->Frame();
    Vector3 ball;
    AI::BALL_getPredictedPos(frame, true, &ball);
    if (ballHeight) *ballHeight = ball.y;
    if (ball.y > record.contact.maxBallHeight || ball.y < record.contact.minBallHeight)
        return false;
    const Vector3 foot = did::along(ball, -ContactTagDistance(tag),
                                    GEOM_wrapTurns(facing_ + ContactTagDirection(tag)));
    // A contact on frame 0 counts as one tick, to avoid dividing by zero.
    const float ticks = frame > 0 ? float(frame) : 1.0f;
    Vector3 q = {(foot.x - position_.x) / ticks, 0.0f, (foot.z - position_.z) / ticks};
    q = did::along(q, record.contact.motionSpeed, facing_ + record.contact.motionHeading);
    const float m = MATH_length2D(q.x, q.z);
    const float t = GEOM_wrapTurns(MATH_atan2(q.x, q.z) - facing_);
    // The allowed gain shrinks as the dribbler gets faster, except for turns beyond 170 degrees
    // (0.472 turn). At speed 6 the limits are -4 and +2, so a touch working out between 2 and 8
    // passes; its heading must also lie within 35 degrees of the facing.
    const float limit = speed_ < 3.5f                                                  ? 3.0f
                        : (speed_ < 8.0f || std::fabs(record.direction) > 0.47222224f) ? 2.0f
                                                                                       : 1.0f;
    const float gain = m - speed_;
    return m - record.contact.motionSpeed <= 3.0f && m <= 10.5f && std::fabs(t) <= 0.097222224f &&
           gain >= -4.0f && gain <= limit;
}

// Tries a turn or sprint touch for the wanted octant, then a trap, then the stored next contact,
// and last a plain steer. True means chosen_ is set and StartTouch must follow; the plain steer
// returns false but may leave a contact due at once.
bool DribbleInstance::ChooseTouch(float r, int octant, int desiredClass) {
    const DribbleTurnRecords& turns = did::g_tables.turns;
    const int cls = did::speedClass(speed_);
    const float ballHeight = AI::BALL_getMaxHeight();
    const DribbleTouchRecord* record = nullptr;
    chosen_ = nullptr;
    bool jogToSprint = false;
    bool tryTurn = true;
    if (octant == 0) {
        jogToSprint = r < 0.0625f && speed_ < 8.0f && desiredClass == 2 && desiredSpeed_ > 8.0f;
        if (!jogToSprint && !(cls == 1 && ballHeight > 16.0f)) {
            // Running straight on: only the reach is brought up to date.
            if (const DribbleTouchRecord* ahead = FindTouch(speed_, 0.125f, 0); ahead) {
                if (TouchFits(*ahead, nullptr)) {
                    touchReachTicks_ = did::contactFrame(*ahead);
                    AI::BALL_getPredictedPos(touchReachTicks_, true, &touchReachPoint_);
                }
            }
            tryTurn = false;
        }
    }
    if (tryTurn && !jogToSprint && shielding_ && opponent_) {
        const float side =
            GEOM_wrapTurns(AI::PLAYER_getAngleToPlayer(player_, opponent_) - facing_);
        // Turns toward the challenger are refused. With him at 0.1 turn, octants 0 to 4 are
        // blocked and 5 to 7 pass; at -0.1, octants 4 to 7 are blocked. A half turn, octant 4, is
        // refused on either side.
        const bool towardOpponent = side <= 0.0f ? octant > 3 : octant < 5;
        if (shieldingTicks_ < int(did::kShieldingTurnDelay) || towardOpponent) tryTurn = false;
    } else if (!shielding_ && desiredClass == 0) {
        desiredClass = 1;
    }
    if (tryTurn) {
        // Amounts to the lower of the present speed and 7, unless he is sprinting or turning right
        // round.
        const float touchSpeed = sprint_ || octant == 4 || speed_ < 7.0f ? speed_ : 7.0f;
        touchOctant_ = octant;
        if (jogToSprint) {
            record = accelerationClass_ == 3   ? &turns.transitionStar
                     : accelerationClass_ == 1 ? &turns.transitionBad
                                               : &turns.transitionGood;
        } else if (desiredClass == 2 || (cls == 2 && octant == 4)) {
            // Beyond 120 degrees a fast turn uses the half-turn records; smaller ones use the
            // 45-degree records for the side r points to.
            if (std::fabs(r) > 1.0f / 3.0f) {
                record = turnStyle_ < 2 ? &turns.turn180Bad : &turns.turn180Good;
            } else {
                const bool plain = !sprint_ || !previous_ || did::speedClass(previous_->speed) == 2;
                record = r > 0.0f ? (plain ? &turns.turn45L : &turns.turn45LFar)
                                  : (plain ? &turns.turn45R : &turns.turn45RFar);
            }
        } else if (cls == 2 && !sprint_ && (octant == 1 || octant == 7)) {
            record = r > 0.0f ? &turns.turn45LStretch : &turns.turn45RStretch;
        } else {
            // These flags just break ties in FindTouch between touches equal in direction and
            // speed; they do not rule a clip out.
            uint32_t flags = shielding_ ? 64u : 0u;
            if (turnStyle_ == 0) flags |= 0x200000u;
            if (turnStyle_ == 3) flags |= 0x100000u;
            record = FindTouch(touchSpeed, GEOM_wrapTurns(float(octant) * 0.125f), flags);
        }
        if (record && !TouchFits(*record, nullptr)) record = nullptr;
        // Traps are for taking the ball in: they are tried before the first touch of the dribble
        // and when the dribbler wants to move.
        if (!record && touches_ == 0 && desiredSpeed_ > 1.0f)
            record = ChooseTrapTouch(touchSpeed, GEOM_wrapTurns(float(octant) * 0.125f));
        if (record) touchDirection_ = GEOM_wrapTurns(record->direction + facing_);
    }
    // The follow-up loaded by StartTouch is taken if it goes within 45 degrees of straight ahead,
    // has its contact close to the body and fits the ball now.
    if (!record && nextContactLoaded_ && std::fabs(nextContact_.direction) < 0.125f &&
        ContactTagDistance(nextContact_.contact.contactTag) < 8.0f &&
        TouchFits(nextContact_, nullptr)) {
        record = &nextContact_;
        touchDirection_ = GEOM_wrapTurns(record->direction + facing_);
        touchOctant_ = MATH_octantOf(record->direction);
    }
    if (record && record->chosen) {
        chosen_ = record;
        return true;
    }
    // The plain steer: the ball within reach and closing is nudged on without a touch clip.
    const Vector3 ball = AI::BALL_get().position;
    Vector3 next;
    AI::BALL_getPredictedPos(1, true, &next);
    const float now = did::groundDistance(position_, ball);
    const Vector3 stepped = did::along(position_, speed_, facing_);
    // Closing means that after one more step by both the distance is smaller than now. The body
    // turns at most 10 degrees, and the zero countdown makes Advance play the ball at the end of
    // this same tick.
    if (now < did::kReach[cls] && did::groundDistance(stepped, next) < now) {
        const float turn = r < -1.0f / 36.0f ? -1.0f / 36.0f : r > 1.0f / 36.0f ? 1.0f / 36.0f : r;
        facing_ = GEOM_wrapTurns(facing_ + turn);
        touchDirection_ = facing_;
        touchOctant_ = 0;
        contactCountdown_ = 0.0f;
    }
    return false;
}

// Expects chosen_ to be set. If the sequence is not a clip or no instance can be made, chosen_ is
// cleared and the move group simply runs on.
void DribbleInstance::StartTouch() {
    const DribbleTouchRecord* record = chosen_;
    const int ticks = did::contactFrame(*record);
    const Sequence* chosen = record->chosen;
    const ClipSequence* clip = chosen->TypeCode() == BankStream::TYPE_CLIP
                                   ? Sequence::PickAnyVariantByPhase(chosen, phase_)
                                   : nullptr;
    if (!clip) {
        chosen_ = nullptr;
        return;
    }
    Vector3 ball;
    AI::BALL_getPredictedPos(ticks, true, &ball);
    // The body is carried over the ticks to contact so that the foot arrives at the ball.
    float moved = 0.0f, moveDirection = 0.0f;
    // The clip's own movement gives where the body would end up at contact; the controller spreads
    // what is left between that and the place the ball calls for over the ticks before it. With
    // contact on frame 0 there is no time to spread it over, so it is skipped.
    clip->GetMoveBetween(0.0f, float(ticks), 0.0f, false, &moved, &moveDirection);
    const Vector3 arrival = did::along(position_, moved, GEOM_wrapTurns(facing_ + moveDirection));
    const Vector3 foot =
        did::along(ball, -ContactTagDistance(record->contact.contactTag),
                   GEOM_wrapTurns(facing_ + ContactTagDirection(record->contact.contactTag)));
    PlayerController* controller = did::g_hooks.controllerOf(player_);
    if (controller && ticks > 0)
        controller->SetMoveOverTime(foot.x - arrival.x, foot.z - arrival.z, float(ticks), false);

    touch_ = MakeInstance<ClipInstance>(clip, 1.0f, 0.0f, false);
    if (!touch_) {
        chosen_ = nullptr;
        return;
    }
    if (touchOctant_ == 4 && did::speedClass(record->speed) == 1 && bank_) {
        LoadNextContact(bank_->FindByName("D_JOG_TURN_0_3_5_05"));
        // Holds other actions back until shortly before the clip ends: a 40-tick clip begun at
        // tick 100 gives 130, and CanStartAction can agree from tick 131.
        noActionUntil_ = tickCount_ + int(clip->GetDuration()) - 10;
    }
    const ClipInstance* c = static_cast<const ClipInstance*>(touch_.Get());
    auto* node = static_cast<TransitionInstance*>(node_.Get());
    node->SetPosition(position_);
    node->Start(touch_, facing_, c->GetEntryBlendTime(), c->GetEntryBlendCurve());
    // An empty locomotion_ is what tells GetCurrent, SetShielding and RestartMoveGroup that a
    // touch is in charge, so it is released once the node has taken the clip.
    locomotion_.Release();
    contactCountdown_ = float(ticks);
    touchStartTick_ = tickCount_;
    ticksToReach_ = touchReachTicks_ = ticks;
    reachPoint_ = touchReachPoint_ = ball;
    steerCount_ = 0;
    previous_ = record;
    if (touchChosen_) touchChosen_(this, player_, ticks, touch_);
    // An older blend still running in the controller is cut short so that it does not outlast the
    // contact, when the foot should be where the clip puts it.
    if (controller && controller->Root() && controller->Root()->BlendTimeLeft() > float(ticks))
        controller->Root()->SetBlendTime(float(ticks));
    const FollowOnRecord* follow = clip->FollowOn();
    if (follow && clip->OwnMotionEntry().kind == BankStream::kFollowOnMoveGroup)
        phase_ = follow->GaitPhase();
}

// The clip's follow-on is created just to read its phase, speed and heading from, so that the
// dribble's own move group carries on in step. It must be read before touch_ is released.
void DribbleInstance::EndTouch() {
    SequenceInstanceRef next = touch_->CreateNext();
    const float blend = touch_->BlendOutTime();
    // This still sees the speed from before the touch. StepLocomotion runs in the same tick and
    // checks the choice again with the new speed.
    ChooseMoveGroup();
    if (next) {
        next->Place(position_, facing_);
        phase_ = next->Phase();
        speed_ = smoothedSpeed_ = next->Speed();
        headingOffset_ = GEOM_wrapTurns(next->Facing() - next->TravelDirection());
    }
    locomotion_ = MakeLocomotion(headingOffset_);
    if (locomotion_)
        static_cast<TransitionInstance*>(node_.Get())->Start(locomotion_, facing_, blend, 0);
    touch_.Release();
    steerCount_ = 0;
    replan_ = true;
}

// Works out where the ball goes, in how many ticks, the speed to run after it and how long to wait
// before the next touch. With a touch clip playing it aims ahead of where the clip will leave the
// body; otherwise it aims one run of the move group ahead.
void DribbleInstance::PlanTouch(const Vector3& ball) {
    playInPlace_ = false;
    wantedSpeed_ = 0.0f;
    int desiredClass = did::speedClass(desiredSpeed_);
    if (!shielding_ && !sprint_ && desiredClass == 2) desiredClass = 1;
    const DribbleTouchRecord* record = chosen_;
    const ClipInstance* clip = touch_ && touch_->Kind() == KIND_CLIP
                                   ? static_cast<const ClipInstance*>(touch_.Get())
                                   : nullptr;
    if (record && clip) {
        int cls = did::speedClass(record->followOnSpeed);
        if (desiredClass == 2) cls = 2;
        float distance = did::kPlayDistance[cls];
        float lead = float(did::kLeadTicks[cls]);
        if (nextContactLoaded_) {
            distance = ContactTagDistance(nextContact_.contact.contactTag);
            lead = float(did::contactFrame(nextContact_));
        }
        const float remaining = clip->TimeLeft();
        // The ball must be met once the clip has ended and the next run-up has passed. A late
        // contact adds its delay: 20 ticks left, a countdown of -1 and a lead of 5 give 26.
        float ticks = remaining - (contactCountdown_ < 0.0f ? contactCountdown_ : 0.0f) + lead;
        if (did::isTransition(record)) {
            ticks += 10.0f;
            distance += 120.0f;
        }
        float moved = 0.0f, direction = 0.0f;
        clip->Clip()->GetMoveBetween(clip->Time(), clip->Time() + remaining, clip->Time(), false,
                                     &moved, &direction);
        Vector3 end = did::along(position_, moved, GEOM_wrapTurns(clip->Facing() + direction));
        // Onto the line through the ball along the touch.
        const Vector3 ahead = did::along(ball, 10.0f, touchDirection_);
        // The point ahead lies 10 units from the ball, so the factor 0.1 turns the cross product
        // into a plain signed distance: an end point 3 units off the line gives 3 or -3.
        const float cross =
            0.1f * ((ball.x - end.x) * (ahead.z - ball.z) - (ball.z - end.z) * (ahead.x - ball.x));
        end = did::along(end, cross, GEOM_wrapTurns(touchDirection_ - 0.25f));
        ballTarget_ = did::along(end, distance, touchDirection_);
        ballTarget_.y = 0.0f;
        ballTicks_ = int(ticks);
        const FollowOnRecord* info = record->chosen ? record->chosen->GetMotionInfo() : nullptr;
        wantedSpeed_ = info ? info->Speed() : 0.0f;
        if (desiredClass == 2 && wantedSpeed_ < 8.5f) wantedSpeed_ = 8.5f;
        coolDown_ = int(remaining);
        if (did::liftsBall(record)) {
            // A lofted touch replaces the ground target: the ball goes as far ahead of itself as
            // the dribbler now is from it, up to height 96, in 10 ticks.
            ballTarget_ = did::along(ball, did::groundDistance(position_, ball), touchDirection_);
            ballTarget_.y = 96.0f;
            ballTicks_ = 10;
        }
        return;
    }
    float distance = 0.0f, unused = 0.0f;
    int ticks = 0;
    if (desiredClass == 2 && group_) {
        const float sprint = AI::PLAYER_getSprintSpeed(player_);
        // The inverse of the cycle rate is the ticks per gait cycle. At rate 0.05 that is 20,
        // halved and rounded to 10, then doubled to 20: a sprinter meets the ball after a full
        // cycle, while the slower case below uses half a cycle.
        ticks = 2 * int((1.0f / group_->GetCycleRate(0.0f, sprint) + 1.0f) / 2.0f);
        DistanceAfter(float(ticks), sprint, &distance, &unused);
        wantedSpeed_ = desiredSpeed_;
    } else {
        const float rate = group_ ? group_->GetCycleRate(0.0f, did::kRetouchSpeed) : 0.05f;
        ticks = int((1.0f / rate + 1.0f) / 2.0f);
        DistanceAfter(float(ticks), did::kRetouchSpeed, &distance, &unused);
    }
    ballTarget_ = did::along(ball, distance, touchDirection_);
    ballTarget_.y = 0.0f;
    ballTicks_ = ticks > 0 ? ticks : 1;
    coolDown_ = contactCountdown_ > 0.0f ? int(contactCountdown_) : 0;
}

// A touch along the ground. One that would run out of play before the dribbler meets it again
// (a dribbler facing his own goal line as he turns, one at the touchline) is played short: he
// keeps the ball rather than knocking it over the line himself.
void DribbleInstance::PlayOnGround(const Vector3& ball) {
    // Read once before the first kick, so both attempts use the same kind of launch. The second
    // keeps the tick count and changes just the target, and its result is accepted whether or not
    // the ball stays in play.
    const bool high = AI::BALL_get().position.y > 8.0f;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (high)
            AI::BALL_rollToPoint(player_, -1.0f, ballTarget_, ballTicks_, did::kDribbleTouchKind);
        else
            AI::BALL_kickToLanding(player_, ballTarget_, ballTicks_, did::kDribbleTouchKind);
        if (AI::BALLPATH_touchKeepsInPlay(ballTicks_ + did::kMeetTicks)) return;
        ballTarget_ = did::along(ball, did::kShortTouch, touchDirection_);
        ballTarget_.y = 0.0f;
    }
}

void DribbleInstance::PlayBall() {
    Vector3 ball;
    AI::BALL_getPredictedPos(0, true, &ball);
    // Has to run while contactCountdown_ still holds the time of this contact, since the plan
    // reads how late or early it is.
    PlanTouch(ball);
    // Without this the ball would be played again next tick, and StepLocomotion, which waits for
    // this value, would not choose another touch.
    contactCountdown_ = did::kNoContact;
    if (playInPlace_) {
        AI::BALL_placeAt(Vector3{ball.x, 0.0f, ball.z}, false);
    } else {
        did::g_hooks.postPreKickEvents(player_);
        if (did::liftsBall(chosen_)) {
            AI::KickToTarget kick = {};
            kick.player = player_;
            kick.target = ballTarget_;
            kick.ticks = ballTicks_;
            kick.touchKind = did::kDribbleTouchKind;
            AI::BALL_kickToTarget(kick);
        } else {
            PlayOnGround(ball);
        }
        AI::BALL_setTouchKind(did::kDribbleTouchKind);
    }
    // Called after the ball has been sent, so the listener gets the final target and ticks,
    // including a touch that was shortened.
    if (ballPlayed_) ballPlayed_(this, player_, ballTarget_, touchDirection_, ballTicks_, touch_);
    ++touches_;
    replan_ = true;
    playInPlace_ = false;
}

// One tick without a touch clip: speed, facing and position first, then the reach scan and the
// group, then the choice of a touch, and last the values handed to the move group. The choice
// comes before the hand-over because a plain steer may still turn facing_.
void DribbleInstance::StepLocomotion() {
    const AI::BallState& ball = AI::BALL_get();
    float target = wantedSpeed_;
    if (touches_ > 0) {
        // Chasing sets in when the ball is more than 30 beyond the stopping distance. At speed 6
        // and deceleration 0.4 he stops in 36 / 0.8 = 45, so a ball further than 75 is chased at
        // 5, or at its own speed if that is 1 or less.
        const float stopping = speed_ * speed_ / (2.0f * acceleration_);
        if (did::groundDistance(position_, ball.position) > stopping + 30.0f) {
            const float ballSpeed = MATH_length2D(ball.velocity.x, ball.velocity.z);
            const float chase = ballSpeed > 1.0f ? 5.0f : ballSpeed;
            if (chase > target) target = chase;
        }
    }
    if (desiredSpeed_ > target) target = desiredSpeed_;
    const float old = speed_;
    speed_ = did::moveToward(speed_, target, acceleration_);
    // The mean of old and new speed is the distance under even acceleration, which keeps this step
    // in line with what DistanceAfter predicted.
    const float distance = (old + speed_) * 0.5f;
    // The animation follows a tenth of the remaining difference per tick, so a jump in real speed
    // does not jolt the gait or its phase.
    smoothedSpeed_ += (speed_ - smoothedSpeed_) * 0.1f;
    if (group_) phase_ = MATH_wrap01(phase_ + group_->GetCycleRate(0.0f, smoothedSpeed_));

    const float facingTarget = FacingTarget();
    facing_ = MATH_turnToward(facing_, facingTarget, 0.04f);
    const float y = position_.y;
    position_ = did::along(position_, distance, facing_);
    position_.y = y;
    if (did::g_hooks.controlsTouch(player_)) HoldBehindBall(facingTarget);

    ++steerCount_;
    // The offset left by a touch's follow-on fades by 2.5 degrees (1/144 turn) per tick, bringing
    // the body back in line with the run.
    headingOffset_ = did::moveToward(headingOffset_, 0.0f, 1.0f / 144.0f);
    if (replan_ || ticksToReach_ < 0 || touchReachTicks_ < 0) ScanReach();
    RestartMoveGroup();

    const float r = GEOM_wrapTurns(desiredDirection_ - facing_);
    const int octant = MATH_octantOf(r);
    int desiredClass = did::speedClass(desiredSpeed_);
    if (!shielding_ && !sprint_ && desiredClass == 2) desiredClass = 1;
    bool start = false;
    // A new touch is considered when no contact is pending and the clip or nudge before it has had
    // its time.
    if (contactCountdown_ == did::kNoContact && coolDown_ <= 0)
        start = ChooseTouch(r, octant, desiredClass);

    if (locomotion_) {
        auto* m = static_cast<MoveGroupInstance*>(locomotion_.Get());
        const float face = shielding_ && opponent_ ? AI::PLAYER_getAngleToPlayer(player_, opponent_)
                                                   : GEOM_wrapTurns(facing_ + headingOffset_);
        m->StoreFacing(face);
        m->SetPosition(position_);
        m->SetTravelDirection(facing_);
        m->SetSpeed(smoothedSpeed_);
        m->SetPhase(phase_);
    }
    if (node_) {
        node_->Advance(1.0f);
        // In this mode the dribble's own position is the true one, so it overwrites whatever the
        // node moved to; during a touch it is the other way round.
        node_->SetPosition(position_);
    }
    // Comes last because it releases the move group that was fed above and starts the clip from
    // the final position and facing of this tick.
    if (start) StartTouch();
}

void DribbleInstance::Advance(float dt) {
    ++tickCount_;
    --coolDown_;
    --ticksToReach_;
    --touchReachTicks_;
    if (contactCountdown_ != did::kNoContact) contactCountdown_ -= 1.0f;
    shieldingTicks_ = shielding_ ? shieldingTicks_ + 1 : 0;

    // A touch with less than one step left is ended first, so the same tick goes on with
    // StepLocomotion and no tick is lost between the two modes.
    if (touch_ && touch_->TimeLeft() < dt) EndTouch();
    if (!touch_) {
        StepLocomotion();
    } else if (node_) {
        node_->Advance(dt);
        position_ = node_->Position();
        facing_ = node_->Facing();
        headingOffset_ = 0.0f;
    }
    // Checked after both modes, so a contact set to zero during this tick is played now. If
    // someone else controls the ball the countdown runs on below zero, and a later play counts the
    // delay.
    if (contactCountdown_ <= 0.0f && did::g_hooks.controlsTouch(player_)) PlayBall();
}

// The cast holds because locomotion_ is filled by MakeLocomotion alone, which builds a move group
// instance.
void DribbleInstance::Place(const Vector3& position, float facing) {
    position_ = position;
    facing_ = facing;
    if (node_) node_->SetFacing(facing);
    if (locomotion_) static_cast<MoveGroupInstance*>(locomotion_.Get())->SetTravelDirection(facing);
    if (node_) node_->SetPosition(position);
}

// The node has to be moved too, since during a touch Advance reads the position back from it and
// would otherwise undo this.
void DribbleInstance::SetPosition(const Vector3& v) {
    position_ = v;
    if (node_) node_->SetPosition(v);
}

void DribbleInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    if (node_) node_->EvaluatePose(pose, caches, layers);
}

const Sequence* DribbleInstance::GetSequence() const {
    return node_ ? node_->GetSequence() : nullptr;
}

float DribbleInstance::Speed() const {
    return node_ ? node_->Speed() : 0.0f;
}

float DribbleInstance::TravelDirection() const {
    return node_ ? node_->TravelDirection() : facing_;
}

// The stored phase runs at half scale while shielding, so 0.3 reads as 0.6 and 0.7 wraps round to
// 0.4.
float DribbleInstance::Phase() const {
    return shielding_ ? MATH_wrap01(phase_ * 2.0f) : phase_;
}

float DribbleInstance::Time() const {
    return node_ ? node_->Time() : 0.0f;
}

bool DribbleInstance::SequenceId(uint32_t* out) const {
    return node_ && node_->SequenceId(out);
}

bool DribbleInstance::UsesBank(const SequenceBank* bank) const {
    return node_ && node_->UsesBank(bank);
}

} // namespace Animation
