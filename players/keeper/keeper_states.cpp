// The goalkeeper's state rows: in play (13, the hub), stepping into a save (14), approaching and
// making a free save (15, 17), saving a shot (16), getting up (23); the save at the contact tick
// and the choosers that run when a save's animations end.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "players/ball/ball_control.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_shared.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "players/restart/restart_states.h"
#include "players/team_orders.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace keeper_states_detail {
// How far outside the penalty area and in from the goal line the kicking side's keeper waits.
constexpr float kPenaltyAsideGap = 48.0f;

using namespace AI;
using namespace keeper_shared;

// Indexed by the code GOALIE_choosePosition returns. GOALIE_inPlay leaves for state 21 on codes 5
// and 6 before it reads the table, so their entries just keep the index in range.
constexpr float kSpeedByCode[7] = {4.5f, 1.5f, 7.0f, 9.0f, 9.0f, 9.0f, 9.0f};
// Distance in three dimensions between the ball and the planned save point. GOALIE_save uses it
// twice: to decide whether a changed flight still suits the plan, and whether the hands meet the
// ball at contact.
constexpr float kSaveReach = 80.0f;

// Phase 7 counts as open play here, so a save may start or carry on in it just as in
// PHASE_IN_PLAY.
bool inPlayPhase() {
    const int phase = MATCH_state().phase;
    return phase == PHASE_IN_PLAY || phase == 7;
}

// The animation callbacks carry a side as their user value, not a player pointer. Side 1 gives
// team 1 and any other value gives team 0; the choosers below check the result for null.
MatchPlayer* keeperOf(int32_t user) {
    return MATCH_team(user == 1 ? 1 : 0).goalkeeper;
}

// Hands the controller's present travel direction, speed and phase to the new group, so the legs
// carry on from where they are. The controller must really be a PlayerController because the cast
// is unchecked; a null group gives an empty reference.
Animation::SequenceInstanceRef moveGroupFor(Animation::Controller* controller,
                                            const Animation::MoveGroupSequence* group) {
    if (!group) return Animation::SequenceInstanceRef();
    auto* c = static_cast<Animation::PlayerController*>(controller);
    return Animation::MakeInstance<Animation::MoveGroupInstance>(
        group, c->GetTravelRelativeToFacing(), c->GetSpeed(), c->GetPhase());
}

// The type code is tested before the cast, so a name that belongs to another kind of sequence
// gives null just like a missing bank, a null name or an unknown one.
const Animation::ClipSequence* clipNamed(const char* name) {
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* s = bank && name ? bank->FindByName(name) : nullptr;
    return s && s->TypeCode() == 1 ? static_cast<const Animation::ClipSequence*>(s) : nullptr;
}

Animation::SequenceInstanceRef afterSaveChoose(Animation::Controller* controller,
                                               const Animation::SequenceInstanceRef&,
                                               Animation::ChooseArgs*, int32_t user);

// Runs when the step clip ends and links it to the dive. The plan is good for one flight of the
// ball, so the serial must still match the one it was made for.
Animation::SequenceInstanceRef afterStepChoose(Animation::Controller* controller,
                                               const Animation::SequenceInstanceRef&,
                                               Animation::ChooseArgs* args, int32_t user) {
    MatchPlayer* keeper = keeperOf(user);
    if (!keeper) return Animation::SequenceInstanceRef();
    KeeperRecord& r = KEEPER_record(keeper);
    const Animation::ClipSequence* save = clipNamed(r.saveAnimName);
    if (BALL_get().flightSerial == r.planKickSerial && save) {
        // Clearing stepFirst is the signal GOALIE_stepToSave waits for before it moves him to
        // state 16. The facing is read from the controller because the step may have left him
        // turned.
        r.stepFirst = 0;
        r.saveStartFacing = controller->GetFacing();
        args->blendTime = 1.0f;
        args->next = &afterSaveChoose;
        return Animation::MakeInstance<Animation::ClipInstance>(save, 1.0f, 0.0f, false);
    }
    // The ball was played again or the clip is missing. All four flags go together: a
    // saveCommitted left behind would make GOALIE_inPlay send him straight back into a save state.
    r.planActive = r.saveCommitted = r.freeSave = r.stepFirst = 0;
    return Animation::SequenceInstanceRef();
}

// The back-pass rule when a save ends: a ball played back by a teammate stays at his feet.
Animation::SequenceInstanceRef afterSaveChoose(Animation::Controller* controller,
                                               const Animation::SequenceInstanceRef&,
                                               Animation::ChooseArgs*, int32_t user) {
    MatchPlayer* keeper = keeperOf(user);
    const PlayerMoveGroups& g = PLAYER_moveGroups();
    if (!keeper) return moveGroupFor(controller, g.keeperNoBall);
    KeeperRecord& r = KEEPER_record(keeper);
    const BallState& ball = BALL_get();
    // He saved without keeping the ball, or missed it, so he simply goes back to moving. The team
    // AI and state 20 are for a keeper who owns the ball.
    if (ball.owner != keeper)
        return moveGroupFor(controller, r.holding ? g.keeperWithBall : g.keeperNoBall);
    PLAYERS_teamAi().keeperHasBall(keeper);
    const MatchPlayer* previous = ball.previousOwner;
    // Four things must hold: the last owner was a teammate, that teammate's role is not 0, the
    // setting forbids picking up, and the ball is not already in his hands. A caught ball
    // therefore skips the rule even when a teammate played it.
    const bool backPass = previous && previous->side == keeper->side && previous->role != 0 &&
                          SettingsDatabase::Instance().GetInt("ALLOW_BACKPASS_PICKUP") == 0 &&
                          !r.holding;
    PLAYER_setState(keeper, 20, false, 0, 0);
    r.ballAtFeet = 0;
    if (backPass) return moveGroupFor(controller, g.phase);
    MATCH_team(keeper->side).possessionMark = 1;
    // With the ball in hand he turns towards the centre spot, ready to distribute it.
    const float toCentre = headingTo(keeper->body.position, FIELD_get().centreSpot);
    Animation::SequenceInstanceRef next = moveGroupFor(controller, g.keeperWithBall);
    if (next) next->SetFacing(toCentre);
    return next;
}

// Starts the clip but leaves the state alone. GOALIE_inPlay sees saveCommitted on its next run and
// picks state 14 for a step or 16 for a direct dive.
void commitShotSave(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    const int now = MATCH_state().tick;
    if (r.stepAnimName) {
        r.stepFirst = 1;
        r.saveCommitted = 1;
        GOALIE_playClip(keeper, r.stepAnimName, r.saveFacing, 1.0f, 10.0f, false, false);
        // Set after the clip has started, because GOALIE_playClip was told to use no save chooser
        // and hands the controller a null one.
        if (Animation::PlayerController* c = PLAYER_animController(keeper))
            c->SetTransitionCallback(&afterStepChoose, keeper->side);
    } else {
        r.stepFirst = 0;
        r.saveCommitted = 1;
        // The time given to the clip is the ticks left to contact, held between 1 and 10. With
        // contact at tick 106 and now 100 it is 6; with 40 ticks left it is 10; at or past contact
        // it is 1.
        const float time = float(r.contactTick - now < 10 ? r.contactTick - now : 10);
        GOALIE_playClip(keeper, r.saveAnimName, r.saveFacing, 1.0f, time < 1.0f ? 1.0f : time,
                        false, true);
        r.saveStartFacing = r.saveFacing;
    }
}

// Posts one record under two event numbers, 87 and 88. Word 0 packs side and roster index as side
// * 11 + index, so index 3 of side 1 becomes 14.
void postSaveEvents(MatchPlayer* keeper, const KeeperRecord& r) {
    MatchEventRecord e{};
    e.words[0] = keeper->side * 11 + keeper->rosterIndex;
    e.words[2] = int32_t(r.saveClass);
    const float reach = KEEPER_getShotReach();
    // Sorts the reach into three bands: below 64 gives 0, from 64 to just under 192 gives 1, and
    // 192 or more gives 2.
    e.words[3] = reach < 64.0f ? 0 : reach < 192.0f ? 1 : 2;
    e.words[4] = (r.moveClassMask >> 1) & 1;
    const int phase = MATCH_state().phase;
    e.words[5] = (phase == PHASE_PENALTY || phase == PHASE_SHOOT_OUT || phase == 7) ? 0x2000 : 0;
    const BallState& ball = BALL_get();
    const float speed = BALL_getSpeed();
    // The speed and position are copied bit for bit into the words. A plain assignment would turn
    // them into whole numbers, and a listener has to copy them back the same way.
    std::memcpy(&e.words[6], &speed, 4);
    std::memcpy(&e.words[7], &ball.position.x, 4);
    std::memcpy(&e.words[8], &ball.position.y, 4);
    std::memcpy(&e.words[9], &ball.position.z, 4);
    MatchEventBus::Fire(87, &e);
    MatchEventBus::Fire(88, &e);
}

// A penalty or shoot-out kick against his goal.
bool facingPenalty(const MatchPlayer* keeper) {
    const MatchState& ms = MATCH_state();
    if (ms.phase != PHASE_PENALTY && ms.phase != PHASE_SHOOT_OUT) return false;
    // The taker's side decides when there is a taker; until one is set, the side awarded the
    // restart stands in for him.
    const MatchPlayer* taker = ms.restartTaker;
    return taker ? taker->side != keeper->side : ms.restartSide != keeper->side;
}

} // namespace keeper_states_detail

namespace AI {

namespace kst = keeper_states_detail;
using namespace keeper_shared;

// Any clip counts as busy and a move group does not. With no controller or nothing playing he is
// free, so callers that wait for a clip to end are not held up.
bool GOALIE_isControllerBusy(const MatchPlayer* keeper) {
    const Animation::PlayerController* c = PLAYER_animController(keeper);
    if (!c) return false;
    const Animation::SequenceInstanceRef& current = c->Current();
    return current && current->Kind() != Animation::KIND_MOVE_GROUP;
}

// Returns false without starting anything when the controller or the clip is missing; GOALIE_getUp
// relies on this to try a second name. The side goes along as the callback's user value, which
// keeperOf turns back into the keeper.
bool GOALIE_playClip(MatchPlayer* keeper, const char* name, float facing, float, float time,
                     bool mirror, bool withSaveChooser) {
    Animation::PlayerController* c = PLAYER_animController(keeper);
    const Animation::ClipSequence* clip = kst::clipNamed(name);
    if (!c || !clip) return false;
    c->PlayClip(clip, facing, 1.0f, 0.0f, time, mirror,
                withSaveChooser ? &kst::afterSaveChoose : nullptr, keeper->side);
    return true;
}

// Copies the controller's facing into the running move group, so the group stops turning towards
// an older one. Left alone during a clip or above speed 2, where the motion itself sets the
// facing.
void GOALIE_settleFacing(MatchPlayer* keeper) {
    Animation::PlayerController* c = PLAYER_animController(keeper);
    if (!c || GOALIE_isControllerBusy(keeper) || c->GetSpeed() > 2.0f) return;
    if (c->Current()) c->Current()->SetFacing(c->GetFacing());
}

bool GOALIE_faceMoveTarget(MatchPlayer* keeper) {
    Animation::PlayerController* c = PLAYER_animController(keeper);
    if (!c || GOALIE_isControllerBusy(keeper) || !c->Current()) return false;
    c->Current()->SetFacing(headingTo(keeper->body.position, keeper->body.moveTarget));
    return true;
}

// Resuming the move group ends the save clip at once, without waiting for its chooser. The flags
// must be cleared as well, or GOALIE_inPlay would read saveCommitted and return him to the save.
void GOALIE_abandonSave(MatchPlayer* keeper) {
    if (Animation::PlayerController* c = PLAYER_animController(keeper)) c->ResumeMoveGroup();
    KeeperRecord& r = KEEPER_record(keeper);
    r.planActive = r.saveCommitted = r.freeSave = r.stepFirst = 0;
    PLAYER_setState(keeper, 13, true, 0, 0);
}

bool GOALIE_canReactFromGround(const MatchPlayer* keeper) {
    const Animation::PlayerController* c = PLAYER_animController(keeper);
    const Animation::Sequence* s = c ? c->GetCurrentSequence() : nullptr;
    const Animation::SequenceTag* tag = s ? s->FindTag(31) : nullptr;
    // The clip must carry tag 31 and have played up to its frame. A null controller leaves the tag
    // null, so the later calls on it are not reached.
    if (!tag || !kst::inPlayPhase() || c->GetCurrentTime() < float(tag->Frame())) return false;
    const BallState& ball = BALL_get();
    // A flight whose serial is already in shotSerial has been dealt with. GOALIE_gettingUp stores
    // it there after a failed plan, which stops the planning from being repeated on each tick.
    if (ball.flightSerial == KEEPER_record(keeper).shotSerial || ball.owner) return false;
    const PathEvents ev = readPathEvents();
    // The ball must be due out more than 3 ticks from now, which also rejects the -1 for no event,
    // and cross no further than 64 outside the goal's half width.
    return ev.outTick > 3 && std::fabs(ev.outPos.x) <= FIELD_get().goalHalfWidth + 64.0f;
}

void GOALIE_getUp(const char* position, MatchPlayer* keeper) {
    char name[64];
    const BallState& ball = BALL_get();
    const char* suffix = "";
    const MatchState& ms = MATCH_state();
    if (ms.periodKind == 4 && ms.phase != 13) {
        suffix = GEOM_absAngleDiff(keeper->body.facing) > 0.25f ? "_180" : "";
    } else if (!kst::inPlayPhase() ||
               (!ball.owner && readPathEvents().goalTick >= 0 && readPathEvents().goalTick <= 6)) {
        suffix = "";
    } else {
        // The turn he needs, in turns from -0.5 to 0.5, towards where the ball will be 50 ticks
        // from now, so that he rises facing the play to come.
        const float f =
            wrapTurn(headingTo(keeper->body.position, predicted(50)) - keeper->body.facing);
        // The limits are 23, 68, 113 and 158 degrees written in turns, so each clip covers the
        // angles nearest to its own. A turn of -0.2 is 72 degrees, which falls between 68 and 113
        // and gives _90R.
        const float a = std::fabs(f);
        suffix = a < 0.0638889f   ? ""
                 : a < 0.1888889f ? (f < 0.0f ? "_45R" : "_45L")
                 : a < 0.3138889f ? (f < 0.0f ? "_90R" : "_90L")
                 : a < 0.4388889f ? (f < 0.0f ? "_135R" : "_135L")
                                  : "_180";
    }
    std::snprintf(name, sizeof name, "GETUP_%s_STAND%s", position ? position : "STANDING", suffix);
    if (!GOALIE_playClip(keeper, name, keeper->body.facing, 1.0f, 10.0f, false, false)) {
        // Without the turned variant he gets up where he lies.
        std::snprintf(name, sizeof name, "GETUP_%s_STAND", position ? position : "STANDING");
        GOALIE_playClip(keeper, name, keeper->body.facing, 1.0f, 10.0f, false, false);
    }
    PLAYER_setState(keeper, 23, true, 0, 0);
}

// The hub that the save states return to. The checks run in order of urgency: owning the ball, a
// committed save, a penalty, a waiting plan, a free save, a set piece, and last his position in
// open play. Most of them return, so moving one changes which wins.
int GOALIE_inPlay(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    // Losing the ball by whatever route ends the hold here, so a stale flag cannot make
    // afterSaveChoose pick the movement with the ball.
    if (ball.owner != keeper) r.holding = 0;
    // Facing a penalty a human keeps the keeper: he chooses the dive.
    if (keeper->controller && !kst::facingPenalty(keeper)) GOALIE_handOffControl(keeper);
    keeper->body.maxSpeed = 9.0f;
    if (keeper->subState == 0) {
        keeper->keeperSetWanted = 1;
        keeper->subState = 1;
    }
    if (ball.owner == keeper) {
        keeper->keeperSetWanted = 1;
        r.ballAtFeet = 0;
        return PLAYER_setState(keeper, 20, true, 0, 0);
    }
    if (r.saveCommitted) {
        keeper->keeperSetWanted = 1;
        // freeSave is tested first because a free save has its own approach in state 15. Of the
        // shot saves, one that begins with a step goes to 14 and a direct dive to 16.
        const int next = r.freeSave ? 15 : r.stepFirst ? 14 : 16;
        r.saveStartTick = 0;
        return PLAYER_setState(keeper, next, true, 0, 0);
    }
    const int phase = ms.phase;
    if (phase == PHASE_PENALTY || phase == PHASE_SHOOT_OUT) {
        keeper->keeperSetWanted = 1;
        // Kicks go at the goal beside the spot (in a shoot-out both sides kick at one goal).
        const float end = ms.restartPoint[2] >= 0.0f ? 1.0f : -1.0f;
        const PitchGeometry& field = FIELD_get();
        if (!kst::facingPenalty(keeper)) {
            // The kicking side's keeper waits on the goal line beside the penalty area.
            const float x = field.penaltyAreaHalfWidth + kst::kPenaltyAsideGap;
            PLAYER_setMoveTarget(keeper, Vector3{keeper->body.position.x < 0.0f ? -x : x, 0.0f,
                                                 end * (field.halfLength - kst::kPenaltyAsideGap)});
            return 0;
        }
        const Vector3 spot{0.0f, 0.0f, field.halfLength * end};
        const float facing = headingTo(spot, ball.position);
        // He is put back on the middle of the goal line on each run while the kick is pending.
        // Body and controller are both set, since a change to one alone would leave the two
        // positions apart.
        keeper->body.position = spot;
        keeper->body.facing = facing;
        if (Animation::PlayerController* c = PLAYER_animController(keeper)) {
            c->SetPosition(spot);
            c->SetFacing(facing);
        }
        PLAYER_setMoveTarget(keeper, spot);
        keeper->keeperStanceWanted = 3;
        r.holding = 0;
        r.saveFacing = facing;
        KEEPER_reportMoveClass(keeper, 1);
        // With a human on his side he is given control if nobody has him, and the stick picks the
        // dive. Otherwise a random dive is drawn again on each run, so the last draw before the
        // kick is the one that stands.
        if (MATCH_team(keeper->side).humanCount > 0) {
            if (!keeper->controller) PLAYERS_giveControl(0, keeper);
            if (keeper->controller) GOALIE_penaltyGuess(keeper);
        } else {
            r.penaltyDive = GAMERAND_range(0, 4);
        }
        return 0;
    }
    // Puts the guess back to 2 between phases of play, the same value GOALIE_penaltyGuess falls
    // back on, so an old choice does not last until the next penalty.
    if (phase != PHASE_IN_PLAY && phase != 7) r.penaltyDive = 2;
    static CachedIntSetting stupidGoalie("STUPID_GOALIE");
    const int stupid = stupidGoalie.Get();
    // One bit for each side: 1 stops the keeper of side 0, 2 that of side 1, and 3 both. He stands
    // still, but a save already committed was handled further up and still runs.
    if (stupid & (1 << keeper->side)) {
        PLAYER_setMoveTarget(keeper, keeper->body.position);
        PLAYER_setTargetSpeed(keeper, 0.0f);
        return 0;
    }
    // A plan lives on through open play, phase 7 and a free kick. Any other phase drops it, so
    // that it cannot start after a restart.
    if (phase != PHASE_FREE_KICK && phase != 7 && phase != PHASE_IN_PLAY)
        r.planActive = r.saveCommitted = r.freeSave = r.stepFirst = 0;
    const bool ownOwns = ball.owner && ball.owner->side == keeper->side;
    // A planned save waits on its position until saveStartTick and then commits. Possession by his
    // own side holds it back, since no shot is coming.
    if (r.planActive && !r.saveCommitted && !ownOwns) {
        if (ms.tick < r.saveStartTick) {
            PLAYER_setMoveTarget(keeper, r.keeperPlanPosition);
            PLAYER_setTargetSpeed(keeper, 0.0f);
            return 0;
        }
        kst::commitShotSave(keeper);
        return 0;
    }
    // A free save needs a loose ball more than 5 ticks into its flight and a keeper not in the
    // middle of a clip. GOALIE_considerFreeSave reports success through saveCommitted, hence the
    // test after it.
    if (!ball.owner && !GOALIE_isControllerBusy(keeper) && ball.ticksSinceLaunch > 5) {
        GOALIE_considerFreeSave(keeper, true);
        if (r.saveCommitted) return PLAYER_setState(keeper, 15, true, 0, 0);
    }
    if (phase != PHASE_IN_PLAY) {
        Vector3 target;
        if (GOALIE_setPiecePosition(keeper, &target)) {
            PLAYER_setMoveTarget(keeper, target);
            PLAYER_setTargetSpeed(keeper, 4.5f);
        }
        return 0;
    }
    KeeperThreat threat;
    GOALIE_findThreat(keeper, &threat);
    const float hl = FIELD_get().halfLength;
    const float sign = KEEPER_ownGoalSign(keeper);
    // Multiplying by the sign makes his own goal the positive end whichever way he plays. The
    // threat is kept at least 48 in front of the line: with a half length of 2000, one at depth
    // 1990 is treated as being at 1952.
    if (sign * threat.position.z > hl - 48.0f) threat.position.z = sign * (hl - 48.0f);
    Vector3 target;
    const int code = GOALIE_choosePosition(threat, keeper, &target);
    if (code == 5 || code == 6) {
        GOALIE_settleFacing(keeper);
        return PLAYER_setState(keeper, 21, false, code, 0);
    }
    PLAYER_setTargetSpeed(keeper, kst::kSpeedByCode[code]);
    PLAYER_setMoveTarget(keeper, target);
    r.saveFacing = headingTo(keeper->body.position, threat.position);
    if (keeper->body.speed < 3.0f) {
        const bool mate = ball.owner && ball.owner->side == keeper->side;
        const float d = PLAYER_getDistanceToBall(keeper);
        // The two limits leave a gap so that he does not flicker between set and not set. With a
        // teammate on the ball he gets set below 1200 and relaxes above 1440; in between he keeps
        // what he had. Otherwise the limits are 2640 and 2880.
        if (d < (mate ? 1200.0f : 2640.0f)) keeper->keeperSetWanted = 1;
        if (d > (mate ? 1440.0f : 2880.0f)) keeper->keeperSetWanted = 0;
        int stance = 0;
        const MatchPlayer* owner = ball.owner;
        // Counts only when the opponent on the ball is no nearer the goal line than the keeper, so
        // not once he has gone past him.
        if (owner && owner->side != keeper->side &&
            sign * owner->body.position.z <= sign * keeper->body.position.z) {
            // A sixth of the pitch length is a third of his own half. On a pitch 3600 long, a ball
            // deeper than 600 and short of 1000 gives stance 1, from 1000 up to the goal line
            // stance 3, and anywhere else 0.
            const float third = FIELD_get().length / 6.0f;
            const float bz = sign * ball.position.z;
            if (bz > third && bz < third + FIELD_get().length / 9.0f)
                stance = 1;
            else if (bz >= third + FIELD_get().length / 9.0f && bz < hl)
                stance = 3;
        }
        keeper->keeperStanceWanted = stance;
    }
    KEEPER_reportMoveClass(keeper, GOALIE_moveClassTo(keeper, target));
    return 0;
}

int GOALIE_penaltyGuess(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    // A human picks his side with the stick as the taker aims with his: both read the stick
    // the same way on the screen, so pushing to where the kick goes saves it.
    if (keeper->controller) r.penaltyDive = uint32_t(PENALTY_readStickAim(keeper));
    // Anything above 4 counts as 2, so callers get a dive from 0 to 4. Without a human the value
    // drawn in GOALIE_inPlay is returned.
    return r.penaltyDive > 4 ? 2 : int(r.penaltyDive);
}

int GOALIE_stepToSave(MatchPlayer* keeper) {
    const KeeperRecord& r = KEEPER_record(keeper);
    if (!kst::inPlayPhase()) PLAYER_setState(keeper, 13, false, 0, 0);
    // The ball has been touched since the plan was made, so the save point no longer applies and
    // the step is broken off.
    if (BALL_get().flightSerial != r.planKickSerial) {
        GOALIE_abandonSave(keeper);
        return 0;
    }
    // afterStepChoose clears stepFirst when the step clip ends; until then he stays in this state.
    if (!r.stepFirst) return PLAYER_setState(keeper, 16, true, 0, 0);
    return 0;
}

int GOALIE_approachFreeSave(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    const BallState& ball = BALL_get();
    const int now = MATCH_state().tick;
    keeper->keeperStanceWanted = 0;
    keeper->keeperSetWanted = 1;
    PLAYER_setMoveTarget(keeper, r.freeSaveStart);
    // Steers his speed so that he arrives as the clip must begin. With contact at 200 and 20
    // frames the clip starts at 180: at tick 150 an arrival 25 ticks away slows him by 0.5, one 35
    // ticks away speeds him up by 0.5, within 0 to 9.
    const int T = GOALIE_timeToPoint(keeper, r.freeSaveStart, r.freeSaveSpeed);
    if (now + T <= r.contactTick - r.freeSaveFrames)
        r.freeSaveSpeed = std::fmax(r.freeSaveSpeed - 0.5f, 0.0f);
    else
        r.freeSaveSpeed = std::fmin(r.freeSaveSpeed + 0.5f, 9.0f);
    PLAYER_setTargetSpeed(keeper, std::fmin(keeper->body.maxSpeed, r.freeSaveSpeed));
    if (!kst::inPlayPhase()) {
        PLAYER_setState(keeper, 13, false, 0, 0);
        return 0;
    }
    // An opponent getting there first (a set play's high ball not yet marked as his shot: any
    // time before him) sends him back unless he is nearly there; in a set play's flight anyone
    // else's earlier touch does.
    bool beaten = false;
    if (MatchPlayer* next = KEEPER_getNextContactPlayer()) {
        const int at = KEEPER_getNextContactTick();
        const bool setPlay = SETPLAY_isBallFromSetPlay();
        const bool unmarkedCross =
            setPlay && BALL_getMaxHeight() > 96.0f && r.shotSerial != ball.flightSerial;
        // With his contact at tick 200, an opponent due at 203 normally beats him, as 203 is under
        // 205. For the unmarked high ball the margin is 0 and the opponent must be there before
        // 200. Within 144 of his starting point he goes on regardless.
        if (next->side != keeper->side && at < r.contactTick + (unmarkedCross ? 0 : 5) &&
            groundDistance(keeper->body.position, r.freeSaveStart) > 144.0f)
            beaten = true;
        if (setPlay && next != keeper && at < r.contactTick) beaten = true;
    }
    // Another player who touched the ball last and has a further contact planned is still playing
    // it, so this flight will not reach him as predicted.
    if (ball.lastToucher && ball.lastToucher != keeper &&
        PLAYER_hasContactPlanned(ball.lastToucher))
        beaten = true;
    // Besides being beaten, a withdrawn plan, a new flight or an owner ends the approach.
    // saveCommitted is cleared before state 13, which would otherwise send him straight back here.
    if (beaten || !r.freeSave || ball.flightSerial != r.planKickSerial || ball.owner) {
        r.planActive = r.saveCommitted = r.freeSave = 0;
        return PLAYER_setState(keeper, 13, false, 0, 0);
    }
    const int start = r.contactTick - r.freeSaveFrames;
    if (now == start) {
        // freeSave is cleared but saveCommitted stays set: in state 17 GOALIE_save still has to
        // judge the contact, and with freeSave set it would return him to this approach.
        r.freeSave = 0;
        r.planActive = 0;
        const float gap = groundDistance(keeper->body.position, r.freeSaveStart);
        // The distance still missing is made up by sliding during the clip, at no more than 9 a
        // tick. A clip of 20 frames can cover 180; further away than that he gives up. The test
        // for 0 frames avoids a division by zero.
        if (gap / float(r.freeSaveFrames > 0 ? r.freeSaveFrames : 1) <= 9.0f &&
            GOALIE_playClip(keeper, r.saveAnimName, r.freeSaveHeading, 1.0f,
                            float(r.freeSaveFrames), false, true)) {
            if (Animation::PlayerController* c = PLAYER_animController(keeper))
                c->SetMoveOverTime(r.freeSaveStart.x - keeper->body.position.x,
                                   r.freeSaveStart.z - keeper->body.position.z,
                                   float(r.freeSaveFrames), false);
            return PLAYER_setState(keeper, 17, true, 0, 0);
        }
        r.saveCommitted = 0;
        return PLAYER_setState(keeper, 13, false, 0, 0);
    }
    // The starting tick has gone by, so the clip would reach the ball too late for its contact
    // frame.
    if (now > start) {
        r.saveCommitted = 0;
        return PLAYER_setState(keeper, 13, false, 0, 0);
    }
    return 0;
}

// Shared by states 16 and 17. It waits for the contact tick, judges the touch once, and afterwards
// lets the clip run out before he goes back to state 13 or gets up.
void GOALIE_save(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    const BallState& ball = BALL_get();
    const int now = MATCH_state().tick;
    if (ball.owner == keeper && r.holding) BALL_holdByOwner(keeper);
    // A keeper holding the ball is left to his clip's own ending. Clearing the delay makes the
    // get-up start once.
    if (!r.holding && r.getupDelay && KEEPER_ticksInState(keeper) >= int(r.getupDelay)) {
        r.getupDelay = 0;
        GOALIE_getUp(r.getupPosition, keeper);
        return;
    }
    if (r.saveCommitted) {
        // A deflection changes the serial without always spoiling the save. If the ball is still
        // within 80 of the planned point he carries on; otherwise the plan is dropped and the clip
        // plays out with no contact.
        if (ball.flightSerial != r.planKickSerial &&
            distance3(ball.position, r.savePoint) >= kst::kSaveReach) {
            r.planActive = r.saveCommitted = 0;
            return;
        }
        if (r.freeSave) {
            r.getupDelay = 0;
            GOALIE_settleFacing(keeper);
            PLAYER_setState(keeper, 15, true, 0, 0);
            return;
        }
        ++r.saveTickCount;
        // A parry is judged one tick early, so with contact planned for 200 it is tested at 199.
        const int contact = r.contactTick - (r.saveKind == SAVE_PARRY ? 1 : 0);
        if (now < contact) return;
        // A free save's clip reaches as far from the keeper as its contact point lies from where
        // it starts: a keeper kept from getting to that start (his own net between him and it)
        // reaches nothing beyond, however near the ball comes to the planned contact point.
        const bool inReach = keeper->state != 17 ||
                             groundDistance(keeper->body.position, r.savePoint) <
                                 groundDistance(r.freeSaveStart, r.savePoint) + kst::kSaveReach;
        // The ball must be loose and within reach, and a dive planned as SAVE_NO_CHANCE gets no
        // touch even if the ball passes through the point.
        if (inReach && distance3(ball.position, r.savePoint) < kst::kSaveReach && !ball.owner &&
            r.saveKind != SAVE_NO_CHANCE) {
            MatchEventRecord e{};
            e.words[0] = keeper->side * 11 + keeper->rosterIndex;
            MatchEventBus::Fire(133, &e);
            const MatchPlayer* shooter = ball.lastKicker;
            // The event above is posted for any touch, but the save is credited only against an
            // opponent's kick and not in a period of kind 4.
            if (shooter && shooter->side != keeper->side && MATCH_state().periodKind != 4)
                STATS_recordSave(keeper->side, keeper->playerId);
            switch (r.saveKind) {
            case SAVE_PARRY:
            case SAVE_PUNCH:
                // He takes the ball and gives it up in the same tick, before GOALIE_parryBall
                // plays it away, and holding is not set.
                BALL_setOwner(keeper, false);
                BALL_releaseOwner(keeper, false, false);
                BALL_clearCarry();
                GOALIE_parryBall(keeper);
                break;
            case SAVE_CATCH:
                BALL_setOwner(keeper, true);
                BALL_placeAt(r.savePoint, true);
                // This flag tells a catch from a block. When the clip ends afterSaveChoose sees it
                // and skips the back-pass rule, while a block leaves it at 0 and is tested.
                r.holding = 1;
                break;
            default: // a block without hands
                BALL_setOwner(keeper, false);
                BALL_placeAt(r.savePoint, true);
                r.holding = 0;
                break;
            }
            kst::postSaveEvents(keeper, r);
        }
        // Hit or miss, the plan ends here, so the touch is judged on a single tick and cannot
        // happen twice.
        r.planActive = r.saveCommitted = 0;
        return;
    }
    if (!GOALIE_isControllerBusy(keeper)) PLAYER_setState(keeper, 13, true, 0, 0);
}

// Slides him sideways and along the pitch while the dive runs, so that the clip's hands meet the
// planned point, then does the common save work.
int GOALIE_saveShot(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    if (r.saveCommitted && r.saveCorrectionTicks >= 0) {
        Animation::PlayerController* c = PLAYER_animController(keeper);
        if (c) {
            // Each tick adds an equal share of the correction. With saveCorrectionTicks at 9 and
            // 30 to make up in x, he moves 3 a tick. Adding 1 keeps a value of 0 from dividing by
            // zero, and a negative one means no correction.
            const float n = float(r.saveCorrectionTicks + 1);
            Vector3 p = c->GetPosition();
            p.x += r.saveCorrection.x / n;
            p.z += r.saveCorrection.z / n;
            c->SetPosition(p);
            keeper->body.position = p;
        }
    }
    GOALIE_save(keeper);
    return 0;
}

int GOALIE_saveFree(MatchPlayer* keeper) {
    GOALIE_save(keeper);
    return 0;
}

// Normally waits for the get-up clip to end, but past the clip's tagged frame he may break off
// into a new save if another ball is heading for the goal.
int GOALIE_gettingUp(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    r.saveFacing = headingTo(keeper->body.position, BALL_get().position);
    if (!GOALIE_isControllerBusy(keeper)) return PLAYER_setState(keeper, 13, true, 0, 0);
    if (!r.saveCommitted && GOALIE_canReactFromGround(keeper)) {
        int mode = 1;
        Vector3 point;
        int ticks = 0;
        if (KEEPER_planShotSave(keeper, &point, &ticks, &mode, 1, false, 4, true, true, true)) {
            r.planKickSerial = BALL_get().flightSerial;
            // Only a direct dive is started from here. It is committed at once, without waiting
            // for a start tick, and its time is the ticks left held between 1 and 10, as in
            // commitShotSave.
            if (!r.stepAnimName) {
                r.stepFirst = 0;
                r.saveCommitted = 1;
                const int left = r.contactTick - MATCH_state().tick;
                GOALIE_playClip(keeper, r.saveAnimName, r.saveFacing, 1.0f,
                                float(left < 10 ? (left < 1 ? 1 : left) : 10), false, true);
                r.saveStartFacing = r.saveFacing;
                r.saveStartTick = 0;
                return PLAYER_setState(keeper, 16, true, 0, 0);
            }
        } else {
            // Marks this flight as tried, so GOALIE_canReactFromGround turns it down on later
            // ticks and he finishes getting up.
            r.shotSerial = BALL_get().flightSerial;
        }
    }
    return 0;
}

} // namespace AI
