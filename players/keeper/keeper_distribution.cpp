// Holding and distribution: the keeper with the ball in his hands (state 20) throws, rolls or
// punts it upfield or drops it to his feet (state 22 releases it at the animation's release
// frame); the back-pass rule when a save ends with the ball; the deflection of a parry.
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/ball/ball_control.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_shared.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "players/trap/trap_state.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace keeper_distribution_detail {

using namespace AI;
using namespace keeper_shared;

constexpr int kTouchKick = 30;
constexpr int kLongBalls = 9;
constexpr int kOverall = 0;
// The distribution kinds are ranges that GOALIE_distribute tests in order: 0 to 2 long throws, 3
// to 5 low throws, 6 to 8 rolls, 10 the punt, and 11 and 12 the clips chosen by GOALIE_tryCollect.
// Renumbering one means checking those comparisons too.
constexpr int kKindPunt = 10;

int key(const char* name) {
    return SettingsDatabase::Instance().GetInt(name);
}

const Animation::Sequence* clip(const char* name) {
    Animation::SequenceBank* bank = Animation::MainBank();
    return bank && name ? bank->FindByName(name) : nullptr;
}

// The frame of the first tag of the codes, in order; -1 when none.
int tagFrame(const Animation::Sequence* s, std::initializer_list<uint16_t> codes) {
    // The order of the codes decides, not the order of the frames: for {12, 1} a tag 12 wins even
    // when tag 1 comes earlier in the clip.
    if (!s) return -1;
    for (uint16_t code : codes)
        if (const Animation::SequenceTag* t = s->FindTag(code)) return t->Frame();
    return -1;
}

// The kick a parry clip plays at its contact (its tag 52): how far round from straight out of his
// goal the ball is sent, in turns, and its lift. Clips without one push it round at a right
// angle and a little over, as the generated parries do.
struct Deflection {
    float turn = 0.3f;
    float lift = 4.0f;
};
constexpr uint16_t kDeflectionTag = 52;
constexpr float kPostRadius = 6.0f;
constexpr float kPostClearance = 30.0f; // the ball's line from a post's centre: both radii and more

// Each value falls back separately, so a clip with an unusable turn can still supply its lift.
Deflection clipDeflection(const char* name) {
    Deflection d;
    const Animation::Sequence* s = clip(name);
    const Animation::SequenceTag* t = s ? s->FindTag(kDeflectionTag) : nullptr;
    // The lift is a four-byte float at offset 8, so a tag shorter than 12 bytes cannot hold it.
    if (!t || t->bytes < 12) return d;
    // The sign is dropped because roundThePost picks the side from the ball.
    const float turn = std::fabs(t->F32(4)), lift = t->F32(8);
    if (std::isfinite(turn) && turn <= 0.5f) d.turn = turn;
    // The finite check comes before the clamp so that a NaN leaves the default in place.
    if (std::isfinite(lift)) d.lift = clampf(lift, 0.0f, 12.0f);
    return d;
}

// The heading `turn` round from straight out of his goal towards his nearer post (for a ball in
// the middle of his goal, the side it was travelling to): pushed out round a post, not across the
// goal mouth. It is measured from his goal, not his facing: he faces the shooter as he saves, and
// a push taken from that sent the ball back out into his box towards the shooter's side.
float roundThePost(const MatchPlayer* keeper, const Vector3& B, const Vector3& v, float turn) {
    const float sign = KEEPER_ownGoalSign(keeper);
    const float out = sign > 0.0f ? 0.5f : 0.0f;
    // Within 8 units of the middle the ball's sideways travel decides, and with no sideways travel
    // either the positive x side is taken.
    const float side = std::fabs(B.x) >= 8.0f ? B.x : (v.x != 0.0f ? v.x : 1.0f);
    // With his goal at positive z, a ball at positive x and a turn of 0.3, this gives 0.5 - 0.3 =
    // 0.2: 72 degrees round from positive z, so mostly sideways to positive x and slightly back
    // past the near post. Multiplying by the sign mirrors the same result at the other end.
    return wrapTurn(out + (side > 0.0f ? -turn : turn) * sign);
}

// True when a ball kicked from B along heading h stays out of his goal and clear of its posts
// (a ball skimming a post comes back off it into the goal mouth).
bool passesWide(const MatchPlayer* keeper, const Vector3& B, float h) {
    // Makes two checks: the kick's line against each post, then the place where that line crosses
    // the goal line. Heights and the ball's later bending or slowing play no part.
    const float sign = KEEPER_ownGoalSign(keeper);
    const float line = sign * FIELD_get().halfLength;
    const float postX = FIELD_get().goalHalfWidth + kPostRadius;
    const float dz = MATH_cos(h), dx = MATH_sin(h);
    for (float px : {-postX, postX}) {
        const float ax = px - B.x, az = line - B.z;
        // The heading is a unit vector, so the first sum tells whether the post lies ahead and the
        // second is the distance from the post to the line of the kick. A post behind the ball
        // cannot be hit and is ignored.
        if (ax * dx + az * dz > 0.0f && std::fabs(ax * dz - az * dx) < kPostClearance) return false;
    }
    // Travelling along the goal line or away from it, the ball does not cross it.
    if (dz * sign <= 1e-4f) return true;
    const float t = (line - B.z) / dz;
    // On or beyond the line already, it counts as wide if it is outside the posts.
    if (t <= 0.0f) return std::fabs(B.x) > postX;
    return std::fabs(B.x + t * dx) > postX;
}

// h, or the nearest heading turned out towards the pitch that keeps the ball out of his goal.
float clearOfGoal(const MatchPlayer* keeper, const Vector3& B, float h) {
    const float out = KEEPER_ownGoalSign(keeper) > 0.0f ? 0.5f : 0.0f;
    const float step = wrapTurn(out - h) >= 0.0f ? 0.01f : -0.01f;
    // Fifty steps of 0.01 make half a turn, enough to bring a heading round to straight out from
    // wherever it began, so the loop ends even if no earlier heading passes.
    for (int i = 0; i < 50 && !passesWide(keeper, B, h); ++i)
        h = wrapTurn(h + step);
    return h;
}

// Distance out from his own goal line: 0 on the line and growing towards the halfway line.
float depthOf(const MatchPlayer* keeper) {
    return FIELD_get().halfLength - KEEPER_ownGoalSign(keeper) * keeper->body.position.z;
}

// A random point on the halfway line within half the pitch width of the centre.
Vector3 halfwayPoint() {
    const float w = FIELD_get().halfWidth;
    const float x = float(GAMERAND_range(0, 1000)) / 1000.0f * w - w * 0.5f;
    return Vector3{x, 0.0f, 0.0f};
}

// Walking back into the box before a distribution: true when he must first walk.
bool walkBack(MatchPlayer* keeper, int pending) {
    // The walk aims at 720 while the test lets him go at 768, so he does not have to reach the
    // exact spot before distributing.
    if (depthOf(keeper) <= 768.0f) return false;
    KeeperRecord& r = KEEPER_record(keeper);
    // The number says what to resume: 1 throw, 2 kick, 3 drop to feet. GOALIE_holdBall calls that
    // routine again on later ticks until he is deep enough.
    r.pendingDistribution = pending;
    const float z = KEEPER_ownGoalSign(keeper) * (FIELD_get().halfLength - 720.0f);
    PLAYER_setMoveTarget(keeper, Vector3{keeper->body.position.x, 0.0f, z});
    PLAYER_setTargetSpeed(keeper, 5.0f);
    return true;
}

void postKick(MatchPlayer* keeper, MatchPlayer* receiver, int passKind) {
    MatchEventRecord e{};
    // Numbers players across both sides, eleven to a side: side 1 with roster index 3 becomes 14.
    // A missing receiver is sent as -1.
    e.words[0] = keeper->side * 11 + keeper->rosterIndex;
    e.words[1] = receiver ? receiver->side * 11 + receiver->rosterIndex : -1;
    e.words[2] = passKind;
    e.words[3] = 99;
    MatchEventBus::Fire(86, &e);
    MatchEventBus::Fire(89);
}

} // namespace keeper_distribution_detail

namespace AI {

namespace kdd = keeper_distribution_detail;
using namespace keeper_shared;

int KEEPER_ticksInState(const MatchPlayer* keeper) {
    return MATCH_state().tick - keeper->stateStartTick;
}

// Players off the pitch or injured are skipped, and on equal distances the earlier in the list
// wins. Returns null when nobody qualifies, which callers have to handle.
MatchPlayer* KEEPER_nearestOf(int side, const Vector3& point, const MatchPlayer* except) {
    TeamRecord& team = MATCH_team(side);
    MatchPlayer* best = nullptr;
    float bestDistance = 1e30f;
    for (int i = 0; i < team.count && i < 11; ++i) {
        MatchPlayer* p = team.players[i];
        if (!p || p == except || p->offPitch || p->injured) continue;
        const float d = groundDistance(p->body.position, point);
        if (d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

// Picks the team-mate with the most room, not the nearest one, among those inside the distance
// limits. On false the plan is left unwritten.
bool GOALIE_findThrowReceiver(MatchPlayer* keeper, KeeperDistributionPlan* plan, float minimum,
                              float maximum, float clearance) {
    PlayerTeamAi& h = PLAYERS_teamAi();
    const TeamRecord& team = MATCH_team(keeper->side);
    const Vector3 K = keeper->body.position;
    MatchPlayer* best = nullptr;
    float bestClear = -1.0f;
    const MatchPlayer* bestMarker = nullptr;
    for (int i = 0; i < team.count && i < 11; ++i) {
        MatchPlayer* m = team.players[i];
        if (!m || m == keeper || m->offPitch || m->injured) continue;
        if (!h.bordersRegion(keeper, m)) continue;
        // The receiver must be nearer the halfway line than the keeper, which rules out throws
        // back towards the goal.
        if (std::fabs(m->body.position.z) >= std::fabs(K.z)) continue;
        const float d = groundDistance(K, m->body.position);
        if (d < minimum || d > maximum) continue;
        const MatchPlayer* marker = h.controllingOpponent(m);
        // A player with no marker counts as having practically unlimited room, so he beats a
        // marked one.
        const float clear = marker ? groundDistance(marker->body.position, m->body.position) : 1e9f;
        if (clear < clearance) continue;
        if (clear > bestClear) {
            bestClear = clear;
            best = m;
            bestMarker = marker;
        }
    }
    if (!best) return false;
    if (bestMarker) {
        const float dx = std::fabs(bestMarker->body.position.x - best->body.position.x);
        const float dz = std::fabs(bestMarker->body.position.z - best->body.position.z);
        // An estimate of distance without a square root: the two sides added, less half the
        // shorter. Offsets of 600 and 400 give 800 and pass; 400 and 400 give 600 and fail. It
        // demands much more room than the clearance argument, but just of a marked receiver.
        if (dx + dz - 0.5f * std::fmin(dx, dz) < 720.0f) return false;
    }
    *plan = KeeperDistributionPlan{1, best, best->body.position.x, best->body.position.z,
                                   groundDistance(K, best->body.position)};
    return true;
}

// Ability is the mean of two attributes. It decides both how often the aim is exact and how far a
// miss can stray.
void GOALIE_aimKick(MatchPlayer* keeper, Vector3* out, const Vector3& target) {
    const float a = float(PLAYER_getAttribute(keeper, 3, false) +
                          PLAYER_getAttribute(keeper, kdd::kLongBalls, false)) /
                    2.0f;
    const float r = float(GAMERAND_range(0, 100));
    *out = target;
    // An ability of 50 makes the limit 20 + 30 = 50, so rolls below 50 keep the exact target.
    if (r < 20.0f + std::trunc(0.6f * a)) return;
    const float heading = float(GAMERAND_range(0, 1000)) / 1000.0f;
    // The mean must not exceed 100, as a negative value cannot be converted to the unsigned range.
    const float share = float(GAMERAND_range(0, uint32_t(100.0f - a))) / 100.0f;
    // The miss grows with the length of the kick: ability 50 over 1000 units strays by up to about
    // 50, in a random direction.
    const float away = share * 0.1f * groundDistance(keeper->body.position, target);
    *out = offsetBy(target, heading, away);
}

// Returns 1 for an opponent in a corridor 160 units to either side and up to 320 lower in
// side-frame z, 2 for one within 160 units elsewhere, and 0 for none. The corridor wins at once,
// so 2 is returned after the whole team has been looked at.
int GOALIE_isOpponentClose(const MatchPlayer* keeper) {
    const TeamRecord& them = MATCH_team(keeper->side ^ 1);
    Vector3 Ks;
    GOALIE_toSideFrame(keeper, keeper->body.position, &Ks);
    bool near = false;
    for (int i = 0; i < them.count && i < 11; ++i) {
        const MatchPlayer* p = them.players[i];
        if (!p || p->offPitch) continue;
        Vector3 ps;
        GOALIE_toSideFrame(keeper, p->body.position, &ps);
        if (std::fabs(ps.x - Ks.x) <= 160.0f && Ks.z - ps.z <= 320.0f && ps.z <= Ks.z) return 1;
        if (distance3(p->body.position, keeper->body.position) <= 160.0f) near = true;
    }
    return near ? 2 : 0;
}

// True within 32 units of the front, the sides or the goal line of his own penalty area. Once he
// is outside the area, or in the other half, it is false.
bool GOALIE_isNearBoxEdge(const MatchPlayer* keeper) {
    const PitchGeometry& g = FIELD_get();
    const Vector3& P = keeper->body.position;
    if (KEEPER_ownGoalSign(keeper) * P.z < 0.0f || !FIELD_isInPenaltyArea(P)) return false;
    const float depth = kdd::depthOf(keeper);
    return depth >= g.penaltyAreaDepth - 32.0f || depth <= 32.0f ||
           std::fabs(P.x) >= g.penaltyAreaHalfWidth - 32.0f;
}

// Finds a receiver, chooses the clip from distance and direction, and stores plan and kind for
// GOALIE_distribute, which lets the ball go later. A keeper without a controller who finds nobody
// kicks out instead; one with a controller keeps holding the ball.
void GOALIE_throwOut(MatchPlayer* keeper) {
    if (GOALIE_isControllerBusy(keeper) || keeper->state == 22) return;
    if (kdd::walkBack(keeper, 1)) return;
    KeeperRecord& r = KEEPER_record(keeper);
    KeeperDistributionPlan plan{};
    if (!keeper->controller) {
        if (!GOALIE_findThrowReceiver(keeper, &plan, 192.0f, 1280.0f, 160.0f)) {
            GOALIE_kickOut(keeper);
            return;
        }
    } else {
        // With the stick at rest he throws the way he is facing.
        const float heading = keeper->controller->magnitude > 0.0f ? keeper->controller->direction
                                                                   : keeper->body.facing;
        if (!PLAYERS_teamAi().findReceiverInDirection(keeper, &plan, heading)) return;
    }
    r.distributionPlan = plan;
    const Vector3 K = keeper->body.position;
    Vector3 R{plan.x, 0.0f, plan.z};
    const float threshold = float(kdd::key("GOALIE_THROW_THRESHOLD")) * 16.0f;
    const bool longThrow = plan.distance >= threshold;
    // Short of the threshold, a valid plan is rolled and one not marked valid becomes a low throw.
    // GOALIE_findThrowReceiver marks its plans valid, so its short ones are rolled.
    const bool roll = plan.valid != 0 && !longThrow;
    int kind;
    const char* name;
    if (kdd::depthOf(keeper) <= 672.0f) {
        // The sign flips with the end he stands at, so a positive value means the same side of him
        // at either goal. The larger of sideways and forward then decides between a turning clip
        // and a straight one.
        const float sideways = (R.x - K.x) * (K.z > 0.0f ? -1.0f : 1.0f);
        const float forward = (R.z - K.z) * -KEEPER_ownGoalSign(keeper);
        if (std::fabs(sideways) > std::fabs(forward)) {
            if (sideways > 0.0f) {
                kind = longThrow ? 1 : roll ? 7 : 4;
                name = longThrow ? "KEEPER_TURN_RIGHT_THROW_FWD"
                       : roll    ? "KEEPER_TURN_RIGHT_ROLL_FWD"
                                 : "KEEPER_TURN_RIGHT_THROW_LOW";
            } else {
                kind = longThrow ? 0 : roll ? 6 : 3;
                name = longThrow ? "KEEPER_TURN_RIGHT_THROW_FWD"
                       : roll    ? "KEEPER_TURN_LEFT_ROLL_FWD"
                                 : "KEEPER_TURN_LEFT_THROW_LOW";
            }
        } else {
            kind = longThrow ? 2 : roll ? 8 : 5;
            name = longThrow ? "KEEPER_THROW_FWD"
                   : roll    ? "KEEPER_ROLL_FWD"
                             : "KEEPER_THROW_FWD_LOW";
        }
    } else {
        // Further out than 672 units there are no turning clips: a long throw is kind 2 and
        // everything shorter kind 8, which GOALIE_distribute sends at roll speed.
        kind = longThrow ? 2 : 8;
        name = longThrow ? "KEEPER_THROW_HIGH_NO_TRANSLATION" : "KEEPER_THROW_FWD_LOW_TOP_OF_BOX";
    }
    const Animation::Sequence* s = kdd::clip(name);
    const int release = kdd::tagFrame(s, {12, 1});
    // The lead covers the time until the hands let go: a receiver moving 4 units a tick with
    // release at frame 15 is led by 60. It is written back into the record because the target is
    // read from there at release.
    if (kind >= 6 && plan.receiver) {
        // A roll leads the receiver along his run.
        const float lead = float(release < 0 ? 0 : release);
        R.x += plan.receiver->body.velocity.x * lead;
        R.z += plan.receiver->body.velocity.z * lead;
        r.distributionPlan.x = R.x;
        r.distributionPlan.z = R.z;
    }
    const float facing = headingTo(K, R);
    // Kind and state are set after the clip has started, so a refused clip leaves him holding the
    // ball in his present state.
    if (!GOALIE_playClip(keeper, name, facing, 1.0f, 8.0f, false, false)) return;
    r.distributionKind = kind;
    PLAYER_setState(keeper, 22, false, int(facing * 1024.0f), 0);
}

// Settles on a point on the halfway line, finds the team-mate nearest to it and aims at him, with
// GOALIE_aimKick adding the error. The ball stays in his hands until GOALIE_distribute runs the
// punt.
void GOALIE_kickOut(MatchPlayer* keeper) {
    if (kdd::walkBack(keeper, 2)) return;
    if (GOALIE_isControllerBusy(keeper) || keeper->state == 22) return;
    KeeperRecord& r = KEEPER_record(keeper);
    Vector3 point = kdd::halfwayPoint();
    if (keeper->controller) {
        Vector3 stick;
        PLAYER_getStickTarget(keeper, &stick);
        Vector3 cross;
        // The line from the keeper through the stick target is carried on to the halfway line, so
        // the stick gives direction rather than length. When the lines do not meet the random
        // point stands.
        if (crossLines(keeper->body.position, stick, Vector3{-1.0f, 0.0f, 0.0f},
                       Vector3{1.0f, 0.0f, 0.0f}, &cross))
            point = cross;
        FIELD_clampToPitch(&point);
    }
    MatchPlayer* receiver = KEEPER_nearestOf(keeper->side, point, keeper);
    Vector3 aim = point;
    if (receiver) GOALIE_aimKick(keeper, &aim, receiver->body.position);
    r.distributionPlan = KeeperDistributionPlan{0, receiver, aim.x, aim.z,
                                                groundDistance(keeper->body.position, aim)};
    // With an opponent close he waits, and returning without changing state lets GOALIE_holdBall
    // ask again. The wait ends once he has held the ball long enough, and a flamboyant keeper does
    // not wait at all.
    if (!GOALIE_isFlamboyant(keeper) && GOALIE_isOpponentClose(keeper) != 0 &&
        KEEPER_ticksInState(keeper) < kdd::key("GOALIE_TIME_BEFORE_USER_KICK"))
        return;
    r.distributionKind = kdd::kKindPunt;
    const bool jog = keeper->body.speed > 3.0f;
    const char* name = kdd::depthOf(keeper) <= 672.0f
                           ? (jog ? "KEEPER_JOG_PUNT_FWD_HARD" : "KEEPER_STAND_SIDE_PUNT_FWD_HARD")
                           : "KEEPER_STAND_TOP_OF_18_SIDE_PUNT_FWD_HARD";
    const float facing = headingTo(keeper->body.position, aim);
    if (!GOALIE_playClip(keeper, name, facing, 1.0f, 8.0f, false, false)) return;
    // The last argument records the jog and becomes stateArg2, which GOALIE_distribute passes to
    // the kick from hand to foot.
    PLAYER_setState(keeper, 22, false, int(facing * 1024.0f), jog ? 1 : 0);
}

// Starts the clip and notes where, when and how fast the ball is to come down. The release itself
// is left to GOALIE_holdBall, which watches ballAtFeet and dropTick, so he has to stay in state 20
// until then.
void GOALIE_dropToFeet(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    if (GOALIE_isControllerBusy(keeper) || keeper->state != 20 || r.ballAtFeet) return;
    if (kdd::walkBack(keeper, 3)) return;
    const char* name = "KEEPER_DROP_BALL_TO_FEET";
    const Animation::Sequence* s = kdd::clip(name);
    const Animation::SequenceTag* contact = s ? s->FindTag(25) : nullptr;
    // The contact tag places the ball relative to his facing. Without it the drop goes 24 units
    // straight ahead and takes 10 ticks.
    const float heading = contact ? contact->F32(4) : 0.0f;
    const float distance = contact ? float(contact->U16(8)) : 24.0f;
    r.dropPoint = offsetBy(keeper->body.position, keeper->body.facing + heading, distance);
    const int drop = kdd::tagFrame(s, {54, 55});
    // With neither tag in the clip the ball is due for release on the current tick.
    r.dropTick = MATCH_state().tick + (drop < 0 ? 0 : drop);
    r.dropArrival = contact ? contact->Frame() : 10;
    if (r.dropArrival < 1) r.dropArrival = 1;
    r.ballAtFeet = 1;
    GOALIE_playClip(keeper, name, keeper->body.facing, 1.0f, 8.0f, false, false);
}

// Runs once a tick while he has the ball, in a fixed order: finish a drop in progress, resume a
// distribution put off by walking back, leave the state if he no longer has the ball or play has
// stopped, then decide for the computer or follow the stick.
int GOALIE_holdBall(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    if (r.ballAtFeet) {
        // Nothing else may run while the drop clip plays, or a second distribution could start
        // with the ball half way out of his hands.
        if (ms.tick < r.dropTick) return 0;
        r.ballAtFeet = 0;
        BALL_releaseOwner(keeper, false, false);
        BALL_clearCarry();
        SettingsDatabase& db = SettingsDatabase::Instance();
        const float backspin = db.GetFloat("AUTO_BACKSPIN_MULTIPLIER");
        // The setting is shared by the whole game, so it is zeroed for this one kick and put back
        // straight after. A return added between the two calls would leave backspin off for
        // everyone.
        db.SetFloat("AUTO_BACKSPIN_MULTIPLIER", 0.0f);
        BALL_kickToTarget({keeper, r.dropPoint, r.dropArrival, 0.0f, kdd::kTouchKick, false, true});
        db.SetFloat("AUTO_BACKSPIN_MULTIPLIER", backspin);
        r.holding = 0;
        // He takes the dropped ball at his feet. Sent back to his in-play state instead, he saw a
        // loose ball in his box, charged out at it and cleared it upfield.
        TRAP_startStand(keeper, r.dropArrival);
        return 0;
    }
    const int ticks = KEEPER_ticksInState(keeper);
    if (ticks == 0) {
        // Clears a request left over from an earlier hold, which would otherwise fire on the first
        // tick.
        r.pendingDistribution = 0;
        if (r.holding) GOALIE_settleFacing(keeper);
    }
    switch (r.pendingDistribution) {
    case 2:
        GOALIE_kickOut(keeper);
        break;
    case 3:
        GOALIE_dropToFeet(keeper);
        break;
    case 1:
        // Cleared before the call because walkBack sets it again if he is still too far out;
        // clearing it afterwards would lose that request.
        r.pendingDistribution = 0;
        GOALIE_throwOut(keeper);
        break;
    default:
        break;
    }
    // One of the calls above may have started the distribution and moved him to another state, and
    // the rest must not act on that.
    if (keeper->state != 20) return 0;
    keeper->keeperStanceWanted = 0;
    if (!r.holding && ball.owner != keeper) return PLAYER_setState(keeper, 13, false, 0, 0);
    if (!r.holding) {
        // The ball at his feet, not in his hands (a save without the hands, a back pass he may not
        // pick up): only a ball in the hands is ever distributed, so he plays it with his feet like
        // any player on the ball, dribbling it on until his side's play sends it away, instead of
        // standing on it for ever.
        if (ms.phase != PHASE_IN_PLAY) return PLAYER_setState(keeper, 13, false, 0, 0);
        if (!PLAYER_startDribble(keeper, keeper->body.speed, nullptr))
            PLAYER_enterBallControl(keeper);
        return 0;
    }
    BALL_holdByOwner(keeper);
    if (ms.periodKind == 4) {
        GOALIE_dropToFeet(keeper);
        return PLAYER_setState(keeper, 13, false, 0, 0);
    }
    if (ms.phase != PHASE_IN_PLAY) return PLAYER_setState(keeper, 13, false, 0, 0);
    const int cpuTime = kdd::key("GOALIE_TIME_BEFORE_CPU_KICK");
    if (!keeper->controller) {
        if (ticks <= cpuTime) {
            // While the computer's waiting time runs, a flamboyant keeper strolls after 44 ticks
            // to a spot 192 units inside the front of his area; the others stand.
            if (GOALIE_isFlamboyant(keeper) && ticks > 44) {
                const float z = KEEPER_ownGoalSign(keeper) *
                                (FIELD_get().halfLength - FIELD_get().penaltyAreaDepth + 192.0f);
                PLAYER_setMoveTarget(keeper, Vector3{keeper->body.position.x, 0.0f, z});
                PLAYER_setTargetSpeed(keeper, 3.0f);
            }
            return 0;
        }
        if (GOALIE_isControllerBusy(keeper) || r.pendingDistribution) return 0;
        int n = 0, o = 0;
        const float hl = FIELD_get().halfLength;
        const float sign = KEEPER_ownGoalSign(keeper);
        for (int side = 0; side < 2; ++side) {
            const TeamRecord& team = MATCH_team(side);
            for (int i = 0; i < team.count && i < 11; ++i) {
                const MatchPlayer* p = team.players[i];
                if (!p || p == keeper || p->offPitch) continue;
                const float z = sign * p->body.position.z;
                // Counts players in his own half who are at least 864 units out from his goal
                // line; those nearer to it or beyond halfway have no say.
                if (z < 0.0f || z > hl - 864.0f) continue;
                (side == keeper->side ? n : o) += 1;
            }
        }
        // The chance of a throw is his side's share of the players counted: three team-mates and
        // one opponent give three in four. With nobody there he kicks, and testing the sum first
        // avoids a remainder by zero.
        if (n + o > 0 && int(GAMERAND_next() % uint32_t(n + o)) < n)
            GOALIE_throwOut(keeper);
        else
            GOALIE_kickOut(keeper);
        return 0;
    }
    // A human keeper walks inside his box with the stick and kicks out in the end.
    Vector3 stick;
    PLAYER_getStickTarget(keeper, &stick);
    const PitchGeometry& g = FIELD_get();
    const float sign = KEEPER_ownGoalSign(keeper);
    stick.x = clampf(stick.x, -(g.penaltyAreaHalfWidth - 128.0f), g.penaltyAreaHalfWidth - 128.0f);
    // The walking target is kept 128 units inside the area on all sides, so the stick cannot lead
    // him out with the ball in his hands.
    float depth = clampf(g.halfLength - sign * stick.z, 128.0f, g.penaltyAreaDepth - 128.0f);
    stick.z = sign * (g.halfLength - depth);
    // At the edge the stick is overruled and he is sent to the middle, 576 units out, at the
    // slower speed set below.
    if (GOALIE_isNearBoxEdge(keeper)) stick = Vector3{0.0f, 0.0f, sign * (g.halfLength - 576.0f)};
    if (!GOALIE_isControllerBusy(keeper) && ticks > kdd::key("GOALIE_TIME_BEFORE_USER_KICK")) {
        GOALIE_kickOut(keeper);
        return 0;
    }
    PLAYER_setMoveTarget(keeper, stick);
    PLAYER_setTargetSpeed(keeper, GOALIE_isNearBoxEdge(keeper) ? 3.0f : 7.0f);
    return 0;
}

// Compares ticks in the state with frame numbers in the clip, which works because the clip is
// started just before the state is set and plays at speed 1. A punt acts twice, at the hand frame
// and then at the foot's contact; the other kinds act at the release frame.
int GOALIE_distribute(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    const MatchState& ms = MATCH_state();
    const Animation::PlayerController* c = PLAYER_animController(keeper);
    const Animation::Sequence* s = c ? c->GetCurrentSequence() : nullptr;
    if (ms.phase != PHASE_IN_PLAY) PLAYER_setState(keeper, 13, false, 0, 0);
    const int t = KEEPER_ticksInState(keeper);
    const int release = kdd::tagFrame(s, {12, 1});
    const int hand = kdd::tagFrame(s, {18, 0, 25});
    const float facing = float(keeper->stateArg1) / 1024.0f;
    // This is the small drop from hand to foot. The ball is kicked to the spot and height of the
    // contact tag, timed to arrive on its frame.
    if (hand >= 0 && t == hand && r.distributionKind == kdd::kKindPunt) {
        const Animation::SequenceTag* from = s->FindTag(0);
        const Animation::SequenceTag* to = s->FindTag(1);
        if (from && to) {
            // From where the hands let go to where the foot meets it.
            Vector3 b = offsetBy(keeper->body.position, facing + to->F32(4), to->F32(8));
            b.y = to->F32(12);
            const int frames = to->Frame() - from->Frame();
            BALL_releaseOwner(keeper, false, false);
            BALL_clearCarry();
            BALL_kickToTarget(
                {keeper, b, frames > 0 ? frames : 1, 0.0f, keeper->stateArg2, false, true});
        }
        r.holding = 0;
    }
    if (release < 0 || t != release) {
        // A clip without a release frame lets the ball go at once.
        if (release >= 0 || t > 0) return 0;
    }
    const int kind = r.distributionKind;
    int speedKey, vertical;
    // Speed and lift follow the kind: long throws get two thirds of the overhead lift, rolls none.
    // The punt loses a small random amount of speed so that punts vary.
    if (kind <= 2) {
        speedKey = kdd::key("GOALIE_THROW_SPEED");
        vertical = int(float(kdd::key("GOALIE_OVERHEAD_THROW_YV")) * 0.66f);
    } else if (kind <= 5) {
        speedKey = kdd::key("GOALIE_THROW_SPEED");
        vertical = kdd::key("GOALIE_THROW_YV");
    } else if (kind <= 8) {
        speedKey = kdd::key("GOALIE_ROLL_SPEED");
        vertical = 0;
    } else if (kind == 10) {
        speedKey = kdd::key("GOALIE_PUNT_SPEED") - int(GAMERAND_range(0, 3));
        vertical = kdd::key("GOALIE_PUNT_YV");
    } else if (kind == 11) {
        speedKey = kdd::key("GOALIE_PUNT_SPEED");
        vertical = kdd::key("GOALIE_PUNT_YV");
    } else {
        speedKey = kdd::key("GOALIE_THROW_SPEED");
        vertical = kdd::key("GOALIE_OVERHEAD_THROW_YV");
    }
    const Vector3 K = keeper->body.position;
    Vector3 target;
    if (kind == 11 || kind == 12) {
        const float up = KEEPER_ownGoalSign(keeper) > 0.0f ? 0.5f : 0.0f;
        // A clearance follows his facing but may bend up to 45 degrees towards straight upfield.
        // If he faces 0.3 of a turn away from it, 0.125 is corrected and the rest stays.
        const float turn = clampf(wrapTurn(up - keeper->body.facing), -0.125f, 0.125f);
        target = offsetBy(K, keeper->body.facing + turn, kind == 11 ? 2880.0f : 720.0f);
    } else if (r.distributionPlan.receiver || r.distributionPlan.valid) {
        target = Vector3{r.distributionPlan.x, 0.0f, r.distributionPlan.z};
    } else {
        target = kdd::halfwayPoint();
    }
    const float distance = groundDistance(K, target);
    const float along = std::fabs(target.z - K.z);
    float speed = float(speedKey);
    // Targets less than 864 units up or down the pitch get proportionally less speed: 432 gives
    // half. The floor of 20 keeps a square ball from having no speed at all.
    if (along < 864.0f) speed *= std::fmax(along, 20.0f) / 864.0f;
    const float h = headingTo(K, target);
    const Vector3 velocity{MATH_sin(h) * speed, float(vertical), MATH_cos(h) * speed};
    r.holding = 0;
    // Ownership and the carry are ended before the kick below, so the ball is free when it gets
    // its new motion.
    BALL_releaseOwner(keeper, false, true);
    BALL_clearCarry();
    MATCH_team(keeper->side).possessionMark = 0;
    BALL_setTouchKind(kdd::kTouchKick);
    // Looked up again from the target, so a team-mate who has since moved closer to it can replace
    // the planned one.
    MatchPlayer* receiver = KEEPER_nearestOf(keeper->side, target, keeper);
    int arrival;
    // Ticks to cover the distance at that speed: 900 units at 30 take 30, and a long throw then
    // adds 20 for its flight. Except for the punt, this arrival time is what carries the speed
    // chosen above into the kick.
    const int travel = speed > 0.0f ? int(distance / speed) : 40;
    if (kind <= 2)
        arrival = travel + 20;
    else if (kind <= 5)
        arrival = travel + 10;
    else if (kind <= 8)
        arrival = travel;
    else if (kind == 11)
        arrival = int(distance / 30.0f);
    else if (kind == 12)
        arrival = int(distance / 20.0f);
    else
        arrival = travel + 20;
    // A very short distance would round down to zero ticks.
    if (arrival < 1) arrival = 1;
    const int passKind = kind <= 8 ? 512 : kind == 12 ? 8 : 16388;
    kdd::postKick(keeper, receiver, passKind);
    PLAYER_setState(keeper, 3, true, 0, 0);
    // The punt leaves with the computed velocity; the others are given a target and an arrival
    // time, and the velocity above goes unused for them.
    if (kind == kdd::kKindPunt) {
        BALL_kickWithVelocity(keeper, velocity, 0.0f, 0.0f, kdd::kTouchKick, 0);
    } else if (!receiver || kind > 8) {
        BALL_kickToTarget({keeper, target, arrival, 0.0f, kdd::kTouchKick, false, true});
    } else {
        // Raised only for the length of the kick call and lowered straight after, so it marks this
        // one kick and does not linger in the record.
        r.justDistributed = kind <= 8 ? 1 : 0;
        BALL_kickToTarget({keeper, Vector3{target.x, 0.0f, target.z}, arrival, 0.0f,
                           kdd::kTouchKick, false, true});
        r.justDistributed = 0;
    }
    BALL_setTouchKind(kdd::kTouchKick);
    if (receiver) PLAYERS_teamAi().expectReceiver(receiver);
    return 0;
}

void GOALIE_parryBall(MatchPlayer* keeper) {
    // The deflection goes out round his nearer post, as far round as the save clip's kick sends
    // it, away from the nearest opponents when he is good enough to aim it, and never back
    // between his own posts.
    const BallState& ball = BALL_get();
    const Vector3 B = ball.position;
    float speed = BALL_getSpeed();
    const float scale = clampf(3.5f - speed / 4.0f, 1.0f, 3.0f);
    // Slow shots keep more of their pace: at 2 the factor is 3 and the ball leaves at 3, at 6 it
    // leaves at 6, and from 10 upwards it leaves at half its speed, capped at 20.
    speed = std::fmin(speed * scale * 0.5f, 20.0f);
    const kdd::Deflection kick = kdd::clipDeflection(KEEPER_record(keeper).saveAnimName);
    float h = kdd::roundThePost(keeper, B, ball.velocity, kick.turn);
    const int overall = PLAYER_getAttribute(keeper, kdd::kOverall, false);
    // An overall rating of 80 gives him a 70 per cent chance of aiming; otherwise the ball follows
    // the clip's direction.
    if (int(GAMERAND_next() % 100u) < overall - 10) {
        // He can shift the ball by 23 degrees to either side. Opponents within 1120 units narrow
        // that window, and he takes its middle.
        float lo = h - 0.0638889f, hi = h + 0.0638889f;
        const TeamRecord& them = MATCH_team(keeper->side ^ 1);
        for (int i = 0; i < them.count && i < 11; ++i) {
            const MatchPlayer* p = them.players[i];
            if (!p || groundDistance(p->body.position, B) > 1120.0f) continue;
            const float ph = headingTo(B, p->body.position);
            const float d = wrapTurn(ph - h);
            // Each opponent cuts off his side of the window up to 20 degrees short of himself. One
            // at +0.03 of a turn brings hi to h - 0.026, and with lo at h - 0.064 the middle is h
            // - 0.045, away from him. The inner limits keep lo from passing hi.
            if (d > 0.0f && h + d - 0.0555556f < hi) hi = std::fmax(lo, h + d - 0.0555556f);
            if (d <= 0.0f && h + d + 0.0555556f > lo) lo = std::fmin(hi, h + d + 0.0555556f);
        }
        h = (lo + hi) * 0.5f;
    }
    // Comes after the aiming, because the shift away from opponents could have turned the ball
    // back towards the goal or a post.
    h = kdd::clearOfGoal(keeper, B, h);
    const Vector3 v{MATH_sin(h) * speed, kick.lift, MATH_cos(h) * speed};
    BALL_kickWithVelocity(keeper, v, 0.0f, 0.0f, 1, 0);
}

} // namespace AI
