/*
 * Gives the challenge states a common way to read the match and start clips, so that a missing
 * bank, controller or tackle record becomes a null, a zero or a skipped step here. A clip goes
 * from a bank lookup to playClip, which also notes it in the player's tackle record, and
 * currentSequence reads that note back when he has no animation controller. Angles are in turns.
 * The questions about a person's controls test for a person first and only then reach the team AI
 * hooks.
 */
#include "players/tackle/tackle_common.h"

#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tackle_records.h"
#include "system/settings_database.h"

namespace tackle_common {

// Clip type of the bank's lookup rows.
constexpr int kClipRow = 1;

int now() {
    return AI::MATCH_state().tick;
}

float wrap(float turns) {
    return GEOM_wrapTurns(turns);
}

float signOf(float v) {
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// Velocity is compared with exactly zero, so even a slight drift counts as moving. With x passed
// first, heading 0 lies along +z and a quarter turn along +x.
float travelDirection(const MatchPlayer* player) {
    const Vector3& v = player->body.velocity;
    if (v.x == 0.0f && v.z == 0.0f) return player->body.facing;
    return MATH_atan2(v.x, v.z);
}

float speedOf(const MatchPlayer* player) {
    return player->body.speed;
}

float groundDistance(const MatchPlayer* a, const MatchPlayer* b) {
    return AI::GEOM_groundDistance(a->body.position, b->body.position);
}

// The present position goes in first, so a k of 0 or less, or a prediction that writes nothing,
// yields the ball where it is.
Vector3 predictedBall(int k) {
    Vector3 out = AI::BALL_get().position;
    if (k > 0) AI::BALL_getPredictedPos(k, true, &out);
    return out;
}

int kickSerial() {
    return AI::BALL_get().flightSerial;
}

const Animation::Sequence* findSequence(const char* name) {
    Animation::SequenceBank* bank = Animation::MainBank();
    return bank && name ? bank->FindByName(name) : nullptr;
}

// The type code must be tested before the static_cast, which checks nothing itself.
const Animation::ClipSequence* asClip(const Animation::Sequence* sequence) {
    return sequence && sequence->TypeCode() == 1
               ? static_cast<const Animation::ClipSequence*>(sequence)
               : nullptr;
}

float durationOf(const Animation::Sequence* sequence) {
    const Animation::ClipSequence* clip = asClip(sequence);
    return clip ? clip->Duration() : 0.0f;
}

float motionSpeedOf(const Animation::Sequence* sequence) {
    const Animation::FollowOnRecord* info = sequence ? sequence->GetMotionInfo() : nullptr;
    return info ? info->Speed() : 0.0f;
}

float blendOf(const Animation::Sequence* sequence) {
    return sequence ? float(sequence->OwnMotionEntry().blendTime) : 0.0f;
}

// A sequence that is not a clip changes nothing, not even the facing. The clip is noted in the
// record whether or not a controller exists, because currentSequence depends on that note.
void playClip(MatchPlayer* player, const Animation::Sequence* sequence, float facing, float blend,
              bool mirror) {
    const Animation::ClipSequence* clip = asClip(sequence);
    if (!clip) return;
    player->body.facing = wrap(facing);
    if (AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(player)) r->lastClip = sequence;
    if (Animation::PlayerController* c = AI::PLAYER_animController(player))
        c->PlayClip(clip, player->body.facing, 1.0f, 0.0f, blend, mirror);
}

// With a controller its answer is final, even a null one; the record is read only without a
// controller.
const Animation::Sequence* currentSequence(const MatchPlayer* player) {
    if (const Animation::PlayerController* c = AI::PLAYER_animController(player))
        return c->GetCurrentSequence();
    const AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(player);
    return r ? r->lastClip : nullptr;
}

void moveOverTime(MatchPlayer* player, float dx, float dz, float frames) {
    if (Animation::PlayerController* c = AI::PLAYER_animController(player))
        c->SetMoveOverTime(dx, dz, frames, false);
}

int settingInt(const char* key) {
    return SettingsDatabase::Instance().GetIntDefault(key, 0);
}

float settingFloat(const char* key) {
    return SettingsDatabase::Instance().GetFloat(key);
}

bool sideHasHumans(int side) {
    return (side == 0 || side == 1) && AI::MATCH_team(side).humanCount > 0;
}

// The cap of 11 keeps places within 0-10, so that side x 11 + place stays unique to one player.
int teamCount(int side) {
    if (side != 0 && side != 1) return 0;
    const int n = AI::MATCH_team(side).count;
    return n < 11 ? n : 11;
}

// Checks neither argument: the side must be 0 or 1 and i must lie below teamCount(side).
MatchPlayer* teamPlayer(int side, int i) {
    return AI::MATCH_team(side).players[i];
}

// Slot 14 is side 1, place 3, and gives null when that side has only three players on the pitch.
MatchPlayer* playerOfSlot(int32_t slot) {
    if (slot < 0 || slot >= 22) return nullptr;
    return slot % 11 < teamCount(slot / 11) ? teamPlayer(slot / 11, slot % 11) : nullptr;
}

const Animation::Sequence* bestDirectedClip(int column, uint32_t flags, uint16_t tagCode,
                                            float facing, float wanted, float speed,
                                            float maxSpeedDiff) {
    Animation::SequenceBank* bank = Animation::MainBank();
    if (!bank) return nullptr;
    const Animation::Sequence* best = nullptr;
    // The speed start value lies far above the differences callers allow (3 for reactions), so the
    // first clip that passes the filters can be taken.
    float bestAngle = 1.0f, bestSpeed = 9.0f;
    // FindNext takes no arguments, so the search position is kept outside this loop; do not start
    // another bank search inside it.
    for (const Animation::Sequence* s = bank->FindFirst(kClipRow, column, int32_t(flags), true); s;
         s = bank->FindNext()) {
        const Animation::SequenceTag* tag = s->FindTag(tagCode);
        if (!tag) continue;
        const float v = std::fabs(speed - motionSpeedOf(s));
        if (v >= maxSpeedDiff) continue;
        const float e = std::fabs(wrap(wanted - wrap(facing + tag->F32(4))));
        // A later clip must be strictly closer in angle and at most 0.5 worse in speed difference.
        // Against a best of 0.10 turn and 1.0, a clip with 0.05 and 1.4 wins, but one with 0.05
        // and 1.6 does not. The result can therefore depend on bank order, and equal angles keep
        // the earlier clip.
        if (e < bestAngle && (v < bestSpeed - 0.5f || std::fabs(v - bestSpeed) <= 0.5f)) {
            best = s;
            bestAngle = e;
            bestSpeed = v;
        }
    }
    return best;
}

bool isHuman(const MatchPlayer* player) {
    return player && player->controller != nullptr;
}

bool humanWantsChallenge(const MatchPlayer* player) {
    return isHuman(player) && AI::PLAYERS_teamAi().wantsChallenge(player);
}

bool humanButton7(const MatchPlayer* player) {
    return isHuman(player) && AI::PLAYERS_teamAi().isButton7Down(player);
}

bool humanButton11(const MatchPlayer* player) {
    return isHuman(player) && AI::PLAYERS_teamAi().isButton11Down(player);
}

bool humanHardTackle(const MatchPlayer* player) {
    return isHuman(player) && AI::PLAYERS_teamAi().wantsHardTackle(player);
}

// For a computer player the hook is not reached and direction stays unwritten, so read it only
// after a true result.
bool humanStick(const MatchPlayer* player, float* direction) {
    return isHuman(player) && AI::PLAYERS_teamAi().stickDirection(player, direction);
}

} // namespace tackle_common

namespace AI {

int TEAM_shouldTakeLooseBall(MatchPlayer* player) {
    return PLAYERS_teamAi().shouldTakeLooseBall(player);
}

} // namespace AI
