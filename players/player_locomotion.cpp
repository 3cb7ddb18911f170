/*
 * Chooses the move group a player's animation controller plays and advances that controller. Setup
 * looks the groups up by name into one shared table, and later tests and switches compare against
 * its pointers, so setup has to run first. A locomotion update hands the body to the controller,
 * changes the group for an injury or a keeper's stance where needed, runs the controller and reads
 * the body back. A player without a controller gets no group change.
 */
#include "players/player_locomotion.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/dribble_instance.h"
#include "anim/instances/intercept_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "players/contact_animations.h"
#include "players/keeper/keeper_save_db.h"
#include "players/ball/ball_control.h"
#include "players/ball/kick_request.h"
#include "players/generic/turning.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/trap/trap_state.h"
#include "players/tackle/tackle_match.h"

namespace player_locomotion_detail {

// Shared by all players and null throughout until PLAYER_initMoveGroups fills it; an entry whose
// name the bank lacks stays null.
AI::PlayerMoveGroups g_groups = {};

// A switch of move group blends over this many ticks.
constexpr float kSwitchBlend = 4.0f;
// Where the team sheet keeps an injury: the lower or the upper body.
constexpr int kInjuryLower = 0;
constexpr int kInjuryUpper = 1;

// The type code is tested before the cast, so a sequence of another type under the same name gives
// null, just like a missing bank or an unknown name.
const Animation::MoveGroupSequence* findGroup(Animation::SequenceBank* bank, const char* name) {
    const Animation::Sequence* s = bank ? bank->FindByName(name) : nullptr;
    return s && s->TypeCode() == Animation::BankStream::TYPE_MOVE_GROUP
               ? static_cast<const Animation::MoveGroupSequence*>(s)
               : nullptr;
}

// Owning the ball is not enough: without the held flag the keeper counts as having no ball and
// uses the no-ball groups.
bool holdsBall(const AI::MatchPlayer* keeper) {
    const AI::BallState& ball = AI::BALL_get();
    return ball.owner == keeper && (ball.flags & AI::BALLF_HELD) != 0;
}

// A null group never matches, so a bank without it switches nobody into or out of it.
bool in(const Animation::MoveGroupSequence* current, const Animation::MoveGroupSequence* group) {
    return group && current == group;
}

} // namespace player_locomotion_detail

namespace AI {

namespace pld = player_locomotion_detail;

void PLAYER_initMoveGroups() {
    Animation::SequenceBank* bank = Animation::MainBank();
    PlayerMoveGroups& g = pld::g_groups;
    g.injuryLower = pld::findGroup(bank, "PLAYER_INJURY_LOWER_MG");
    g.injuryUpper = pld::findGroup(bank, "PLAYER_INJURY_UPPER_MG");
    g.walk = pld::findGroup(bank, "PLAYER_WALK_MG");
    g.phase = pld::findGroup(bank, "PHASE_MOVEGROUP");
    g.keeperWithBall = pld::findGroup(bank, "KEEPER_WITH_BALL2_01_05");
    g.keeperNoBall = pld::findGroup(bank, "KEEPER_NO_BALL3_01_05");
    g.keeperAnticipating = pld::findGroup(bank, "KEEPER_NO_BALL_ANTICIPATION01_05");
    g.armUp = pld::findGroup(bank, "PLAYER_ARM_UP_MG");
    g.marking = pld::findGroup(bank, "PHASE_MARKING_05");
    g.cornerMarking = pld::findGroup(bank, "PHASE_MARKING_CORNER");
    g.jostleStand = pld::findGroup(bank, "STAND_JOSTLE_MG");
    g.freeKick = pld::findGroup(bank, "FREEKICK_MG");
    g.dribble = pld::findGroup(bank, "DRIBBLE_MOVEGROUP_05");
}

// The groups come first because later locomotion calls read them. Both hook tables are static, so
// the addresses handed over stay valid after this returns.
void PLAYER_initMatchAnimation() {
    PLAYER_initMoveGroups();
    LoadContactAnimations();
    LoadTurnAnimations();
    KEEPERSAVE_loadDefault();
    Animation::LoadDribbleTables(Animation::MainBank());
    static constexpr Animation::DribbleHooks hooks = {
        .controlsTouch = &BALLCONTROL_isValid,
        .postPreKickEvents = &PLAYER_postPreKickEvents,
        .controllerOf = &PLAYER_animController,
        .hasKickRequest = &PLAYER_hasKickRequest,
    };
    Animation::ANIM_setDribbleHooks(&hooks);
    TRAP_initMatch();
    TACKLE_initForMatch();
    static constexpr Animation::InterceptHooks intercept = {
        .controllerOf = &PLAYER_animController,
        .receiverContactTick =
            [](int side, int* tick) {
                // Without a receiver on that side the answer is false and the tick is left
                // unwritten.
                const MatchPlayer* receiver = TEAM_getBallReceiver(side);
                return receiver && PLAYER_getPlannedContactOf(receiver, tick);
            },
        .chaseCategory = nullptr,
    };
    Animation::ANIM_setInterceptHooks(&intercept);
}

const PlayerMoveGroups& PLAYER_moveGroups() {
    return pld::g_groups;
}

// Null means no controller, nothing playing, or something other than a move group playing, such as
// a clip. The kind test is what makes the cast below valid.
const Animation::MoveGroupSequence* PLAYER_currentMoveGroup(const MatchPlayer* player) {
    const Animation::PlayerController* c = PLAYER_animController(player);
    if (!c) return nullptr;
    // Read only, nothing played meanwhile: the controller's own count keeps it alive.
    const Animation::SequenceInstance* current = c->Current().Get();
    if (!current || current->Kind() != Animation::KIND_MOVE_GROUP) return nullptr;
    return static_cast<const Animation::MoveGroupInstance*>(current)->GetMoveGroup();
}

bool PLAYER_isPlayingClip(const MatchPlayer* player) {
    const Animation::PlayerController* c = PLAYER_animController(player);
    if (!c) return false;
    const Animation::SequenceInstance* current = c->Current().Get();
    return current && current->Kind() == Animation::KIND_CLIP;
}

// Writes the request to the body and, if there is a controller, straight to it as well, so it need
// not wait for the next sync. The player must not be null.
void PLAYER_steerTo(MatchPlayer* p, const Vector3& point, float speed) {
    PLAYER_setMoveTarget(p, point);
    p->body.moveTargetActive = 1;
    p->body.desiredSpeed = speed;
    if (Animation::PlayerController* c = PLAYER_animController(p)) {
        c->SetTargetPosition(point, 0);
        c->SetDesiredSpeed(speed);
    }
}

// The new group starts with the controller's present travel direction, speed and phase, so the
// stride carries on through the blend. A blend of 0 or less means kSwitchBlend, and a null group
// leaves the current one playing.
void PLAYER_switchMoveGroup(MatchPlayer* player, const Animation::MoveGroupSequence* group,
                            float blend) {
    Animation::PlayerController* c = PLAYER_animController(player);
    if (!c || !group) return;
    Animation::SequenceInstanceRef next = Animation::MakeInstance<Animation::MoveGroupInstance>(
        group, c->GetTravelRelativeToFacing(), c->GetSpeed(), c->GetPhase());
    if (next) c->Play(next, c->GetFacing(), blend > 0.0f ? blend : pld::kSwitchBlend);
}

bool GOALIE_isInNoBallMoveGroup(const MatchPlayer* keeper) {
    return GOALIE_getNoBallVariant(keeper) >= 0;
}

// Gives 0 for the upright group, 1 for the anticipating one and -1 for anything else, including a
// clip or no controller.
int GOALIE_getNoBallVariant(const MatchPlayer* keeper) {
    const Animation::MoveGroupSequence* current = PLAYER_currentMoveGroup(keeper);
    if (!current) return -1;
    if (pld::in(current, pld::g_groups.keeperNoBall)) return 0;
    if (pld::in(current, pld::g_groups.keeperAnticipating)) return 1;
    return -1;
}

bool GOALIE_isInWithBallMoveGroup(const MatchPlayer* keeper) {
    return pld::in(PLAYER_currentMoveGroup(keeper), pld::g_groups.keeperWithBall);
}

// The set that counts depends on the ball: a keeper still in a no-ball group when he takes it in
// his hands is no longer in his set, which makes the update switch him.
bool GOALIE_isInKeeperMoveGroup(const MatchPlayer* keeper) {
    return pld::holdsBall(keeper) ? GOALIE_isInWithBallMoveGroup(keeper)
                                  : GOALIE_isInNoBallMoveGroup(keeper);
}

void GOALIE_switchMoveGroup(MatchPlayer* keeper, bool wanted) {
    if (pld::holdsBall(keeper))
        GOALIE_switchWithBallMoveGroup(keeper, wanted);
    else
        GOALIE_switchNoBallMoveGroup(keeper, wanted);
}

void GOALIE_switchWithBallMoveGroup(MatchPlayer* keeper, bool wanted) {
    // With no move group current, for instance during a clip, nothing is switched, so the clip is
    // not cut short.
    if (!PLAYER_currentMoveGroup(keeper)) return;
    const bool inSet = GOALIE_isInWithBallMoveGroup(keeper);
    if (wanted && !inSet)
        PLAYER_switchMoveGroup(keeper, pld::g_groups.keeperWithBall);
    else if (!wanted && inSet)
        PLAYER_switchMoveGroup(keeper, pld::g_groups.phase);
}

void GOALIE_switchNoBallMoveGroup(MatchPlayer* keeper, bool wanted) {
    if (!PLAYER_currentMoveGroup(keeper)) return;
    // Compared with the stance folded to 0 or 1: a wanted stance of 3 becomes 1, so a keeper
    // already anticipating is not restarted.
    const int variant = GOALIE_getNoBallVariant(keeper);
    if (wanted) {
        // Stance 0 stands upright; 1-3 lean forward anticipating the shot.
        const int stance = keeper->keeperStanceWanted == 0 ? 0 : 1;
        if (variant != stance)
            PLAYER_switchMoveGroup(keeper, stance == 0 ? pld::g_groups.keeperNoBall
                                                       : pld::g_groups.keeperAnticipating);
    } else if (variant >= 0) {
        PLAYER_switchMoveGroup(keeper, pld::g_groups.phase);
    }
}

// The order matters: the sync passes on any place the match gave him, group switches come before
// the controller runs, and the final read records where it put him, so the next sync does not take
// that for a move by the match.
void PLAYER_updateLocomotion(MatchPlayer* player) {
    Animation::PlayerController* c = PLAYER_animController(player);
    if (!c) return;
    PLAYER_syncBodyToController(player);
    const PlayerMoveGroups& g = pld::g_groups;
    if (const Animation::MoveGroupSequence* current = PLAYER_currentMoveGroup(player)) {
        if (player->injured) {
            // Only the phase and walk groups give way to an injury group. Once he is in one this
            // test fails, so it is not started again at each update.
            if (pld::in(current, g.phase) || pld::in(current, g.walk)) {
                const TeamSheetPlayer* entry = PLAYER_getSheetEntry(player);
                // Without a sheet entry the kind is -1, which matches neither body half, and he
                // keeps his present group.
                const int where = entry ? entry->stats.injuryKind : -1;
                if (where == pld::kInjuryLower)
                    PLAYER_switchMoveGroup(player, g.injuryLower);
                else if (where == pld::kInjuryUpper)
                    PLAYER_switchMoveGroup(player, g.injuryUpper);
            }
        } else if (pld::in(current, g.injuryLower) || pld::in(current, g.injuryUpper)) {
            // No longer injured but still in an injury group, he goes back to walking.
            PLAYER_switchMoveGroup(player, g.walk);
        }
    }
    if (player->role == 0) {
        const bool inSet = GOALIE_isInKeeperMoveGroup(player);
        const bool wanted = player->keeperSetWanted != 0;
        // This may stay true without a switch following: a wanted stance of 2 never equals variant
        // 1, and a keeper in the with-ball group has variant -1. The switch functions test again
        // and leave a group that already fits alone.
        const bool stanceDiffers = GOALIE_getNoBallVariant(player) != player->keeperStanceWanted;
        if ((inSet != wanted || stanceDiffers) && player->state != 27 && player->state != 28)
            GOALIE_switchMoveGroup(player, wanted);
    }
    c->Update(c->Overshoot(), false);
    PLAYER_readBodyFromController(player);
}

} // namespace AI
