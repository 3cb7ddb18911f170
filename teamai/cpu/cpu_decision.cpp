/*
 * Chooses and carries out what a computer carrier does with the ball. CpuBallDecision spreads the
 * work over a four-step phase: a call collects one group of options, the highest score is kept in
 * the shared decision state, and the winner is acted on when the phase reaches the step for its
 * kind. Acting ends in a kick or touch request, or in a published heading that CPU_advisedHeading
 * hands to the dribble steering. The decision state and the steer are single records for both
 * sides, so a change of carrier has to restart the cycle.
 */
#include "teamai/cpu/cpu_decision.h"

#include <cmath>
#include <cstring>

#include "anim/bank/sequence_bank.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/cpu/cpu_services.h"
#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu/pass/cpu_passes.h"
#include "teamai/cpu/pass/cpu_through_cross.h"
#include "teamai/cpu/shot/cpu_shot.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/position/run_helpers.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/pass/regions.h"
#include "teamai/role_assignment.h"
#include "teamai/team_records.h"

namespace cpu_decision_detail {

// The phase, the rolled flags and the best option so far survive between calls; best.decider tells
// whose they are.
AI::CpuDecisionState g_state;
AI::CpuSteer g_steer;

// A family switch: created as 0 when absent, so that an absent key keeps its family off. Read
// for every CPU decision: whether it exists and its value are kept until the settings change.
class FamilySwitch {
  public:
    explicit FamilySwitch(const char* key) : key_(key), exists_(key), value_(key) {}
    int Get() {
        if (!exists_.Get()) SettingsDatabase::Instance().SetInt(key_, 0);
        return value_.Get();
    }

  private:
    // Only the pointer is kept, so the key text must outlive the switch, as the string literals
    // below do.
    const char* key_;
    CachedSettingExists exists_;
    CachedIntSetting value_;
};
FamilySwitch gKeepAway("CPUKEEPAWAY");
FamilySwitch gDribble("CPUDRIBBLE");
FamilySwitch gLobPass("CPULOBPASS");
FamilySwitch gThroughPasses("CPUTHROUGHPASSES");
FamilySwitch gClearance("CPUCLEARANCE");
FamilySwitch gShots("CPUSHOTS");
FamilySwitch gCross("CPUCROSS");
FamilySwitch gLiveReload("VUZADEVI_CONTROL_TEAM");

int now() {
    return AI::MATCH_state().tick;
}

int sideOf(const AI::MatchPlayer* p) {
    return p && p->side == 1 ? 1 : 0;
}

// This gates acting, not collecting: a carrier in another state still gathers and scores options,
// but CpuBallDecision will not play them.
bool controlsBall(const AI::MatchPlayer* p) {
    return p->state == 27 || p->state == 28 || p->state == 38;
}

int resetScore() {
    // Far below zero, so that an option with a small negative score can still become the best. The
    // score must be above zero before it is played.
    return -100 * AI::CPU_option(AI::OPT_MAX_OPTION_VALUE);
}

// Only the score and the side's target are cleared. The old kind, decider and tick stay in the
// record until a better option replaces them, and the negative score keeps that leftover from
// being played.
void restartBest(AI::MatchPlayer* player) {
    g_state.targetPerSide[sideOf(player)] = nullptr;
    g_state.best.score = resetScore();
}

int attribute(const AI::MatchPlayer* p, int id) {
    return p ? AI::PLAYER_getAttribute(p, id, false) : 0;
}

int clampPercent(int a) {
    return a < 0 ? 0 : a > 100 ? 100 : a;
}

// Options written by one evaluator call, bounded by the room left.
using Collected = int;
template <typename Call> void collect(AI::CpuOption* options, int* count, Call call) {
    const int room = AI::CPU_MAX_OPTIONS - *count;
    if (room <= 0) return;
    int made = call(options + *count, room);
    // A negative return counts as no options and one above the room is cut to it: with room for 3,
    // a return of 5 adds 3. The count therefore never passes CPU_MAX_OPTIONS.
    if (made < 0) made = 0;
    if (made > room) made = room;
    *count += made;
}

// The distance from the carrier's reference point to the opponent whose region holds him, from
// the survey's table (far when there is none).
float controllingDistance(const AI::MatchPlayer* player) {
    const AI::MatchPlayer* o = AI::SPACE_findControllingOpponent(player);
    // With 1e9 for a missing opponent, tests such as d < 400 fail and d > 400 hold, so the carrier
    // is treated as unpressed.
    if (!o) return 1e9f;
    const int slot = o->rosterIndex;
    if (slot < 0 || slot >= AI::TEAM_MAX_PLAYERS) return 1e9f;
    return AI::CPU_survey().opponentsNow[slot].distance;
}

bool inOpponentsHalf(const AI::MatchPlayer* p) {
    return p->body.position.z * AI::CPU_attackedGoalZ(p) > 0.0f;
}

} // namespace cpu_decision_detail

namespace AI {

namespace decd = cpu_decision_detail;

// After the clearing there is no decider and no tuning selected, so the next decision selects
// tuning and starts a new cycle. The zero serial makes CPU_advisedHeading refuse until a heading
// is published. Both records must stay plain data for this to be valid.
void CPU_resetHubState() {
    std::memset(&decd::g_state, 0, sizeof(decd::g_state));
    std::memset(&decd::g_steer, 0, sizeof(decd::g_steer));
}

const CpuDecisionState& CPU_decisionState() {
    return decd::g_state;
}

const CpuSteer& CPU_steer() {
    return decd::g_steer;
}

// A heading published before the present possession began is stale and refused; one from the
// possession tick itself is accepted. On false the caller's heading is left untouched.
bool CPU_advisedHeading(const MatchPlayer* player, float* heading) {
    const CpuSteer& s = decd::g_steer;
    if (!player || s.player != player || s.serial == 0 || s.tick < BALL_get().possessionTick)
        return false;
    *heading = s.heading;
    return true;
}

int CPU_publishSteer(const MatchPlayer* player, float heading) {
    CpuSteer& s = decd::g_steer;
    s.distance = 320.0f;
    // Sine gives x and cosine gives z, so heading 0 points along positive z with an offset of (0,
    // 320).
    s.offsetX = MATH_sin(heading) * 320.0f;
    s.offsetZ = MATH_cos(heading) * 320.0f;
    s.heading = heading;
    ++s.serial;
    s.player = player;
    s.tick = decd::now();
    // Publishing a heading drops the side's named receiver. A caller that both steers and passes
    // must name the receiver again afterwards, as CPU_playHighBallOption does.
    if (player) MATCH_team(decd::sideOf(player)).receiver = nullptr;
    return 0;
}

// An excellent dribbler is less likely to play simply: a difficulty value of 60 becomes 20, so
// only rolls below 20 succeed. A chance of zero or less never succeeds.
bool CPU_rollSimplePlay(const MatchPlayer* player, int side) {
    if (!player || player->role == 0) return false;
    if (PLAYER_getPreviousState(player) == 9) return false;
    int chance = DIFFICULTY_getValue(1, side);
    if (PLAYER_getAttributeClass(player, ATTR_DRIBBLING) == ATTRCLASS_EXCELLENT) chance -= 40;
    return int(GAMERAND_range(0, 99)) < chance;
}

bool CPU_rollLongShotWillingness(const MatchPlayer* player) {
    if (!player) return false;
    const Vector3& p = player->body.position;
    if (!CPU_isInAttackingThird(player, p) || std::fabs(p.x) > 1296.0f) return false;
    const float halfLength = FIELD_get().halfLength;
    const MatchStatsBlock& stats = STATS_get();
    int close = 0;
    const int goals = stats.goalCount < STATS_GOAL_LIST ? stats.goalCount : STATS_GOAL_LIST;
    // Counts recorded goals of kinds 7 and 9 whose position lies within 864 of the middle of a
    // goal line. The absolute values fold both ends together, so a goal at either end counts. A
    // position 600 wide and 600 out is about 849 away and is counted.
    for (int i = 0; i < goals; ++i) {
        const StatsGoalEntry& g = stats.goalList[i];
        if (g.kind != 7 && g.kind != 9) continue;
        const float dx = std::fabs(g.position[0]);
        const float dz = std::fabs(g.position[2]) - halfLength;
        if (std::sqrt(dx * dx + dz * dz) < 864.0f) ++close;
    }
    if (close >= 3) return false;
    const MatchState& ms = MATCH_state();
    const int regularSeconds = 2 * MATCH_halfLengthMinutes() * 60;
    // This is the first-half test: with 45-minute halves regularSeconds is 5400, so after one
    // close goal the roll is refused until 2700 seconds have been played.
    if (close > 0 && ms.gameSeconds * 2 < regularSeconds) return false;
    const int mine =
        decd::attribute(player, ATTR_SHOT_POWER) + decd::attribute(player, ATTR_SHOT_ACCURACY);
    // Slot 0 is left out of the comparison and a tie keeps him best. Two excellent classes count
    // as best below, whoever else is in the side.
    bool best = true;
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (m && m != player &&
            decd::attribute(m, ATTR_SHOT_POWER) + decd::attribute(m, ATTR_SHOT_ACCURACY) > mine)
            best = false;
    }
    const int accuracyClass = PLAYER_getAttributeClass(player, ATTR_SHOT_ACCURACY);
    const int powerClass = PLAYER_getAttributeClass(player, ATTR_SHOT_POWER);
    if (accuracyClass == ATTRCLASS_EXCELLENT && powerClass == ATTRCLASS_EXCELLENT) best = true;
    // The highest chance is 75: no close goal yet, a good class in power or accuracy, and the best
    // shooter's extra 25. After one or two close goals it is 25, or 50 for the best shooter.
    int chance = close > 0                                                           ? 25
                 : (accuracyClass >= ATTRCLASS_GOOD || powerClass >= ATTRCLASS_GOOD) ? 50
                                                                                     : 40;
    if (best) chance += 25;
    return int(GAMERAND_range(0, 99)) < chance;
}

// Rescales a score by the skill the option needs. Dribbles, shots and passes below their
// configured limit return early with the score unchanged. Kinds without a case keep a at 40, a
// factor of 0.95, while a skill of 100 turns 1000 into 1250.
void CPU_applyAttackStyleLimit(const MatchPlayer* player, CpuOption* option) {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    int a = 40;
    switch (option->kind) {
    case CPUOPT_DRIBBLE:
        if (option->score < db.GetInt("TEAM_ATTACKSTYLE_GOOD_DRIBBLE_LIMIT")) return;
        a = decd::clampPercent(decd::attribute(player, ATTR_BALL_CONTROL));
        break;
    case CPUOPT_SHOT:
        if (option->score < db.GetInt("TEAM_ATTACKSTYLE_GOOD_SHOT_LIMIT")) return;
        a = decd::clampPercent(decd::attribute(player, ATTR_SHOT_ACCURACY));
        break;
    // Through balls have no lower score limit. A high one is judged by the receiver's heading and
    // a low one by his ball control; a missing receiver rates 0 in the average.
    case CPUOPT_THROUGH: {
        const int receiving = option->high ? decd::attribute(option->receiver, ATTR_HEADING)
                                           : decd::attribute(option->receiver, ATTR_BALL_CONTROL);
        a = decd::clampPercent(
            (receiving + decd::attribute(player, ATTR_PASSING) + decd::attribute(player, 3)) / 3);
        break;
    }
    case CPUOPT_PASS:
        if (option->score < db.GetInt("TEAM_ATTACKSTYLE_GOOD_PASS_LIMIT")) return;
        a = decd::clampPercent((decd::attribute(option->receiver, ATTR_BALL_CONTROL) +
                                decd::attribute(player, ATTR_PASSING)) /
                               2);
        break;
    default:
        break;
    }
    // The weight runs from three quarters for the least skilled to five quarters for the best.
    // Taken in whole hundreds it was three quarters for everyone short of a perfect 100, so the
    // players' skill never shaped which option they chose.
    option->score = static_cast<int32_t>((0.75f + 0.5f * float(a) / 100.0f) * float(option->score));
}

// CpuBallDecision calls this for each pass option it weighs, before a winner is known, so a mate
// may start a run without the pass ever being played to him.
void CPU_startSupportRun(MatchPlayer* passer, MatchPlayer* receiver, int) {
    if (!passer || !receiver) return;
    const Vector3& rp = receiver->body.position;
    if (CPU_isInOwnThird(receiver, rp) || ROLE_line(receiver->role) == 1 || receiver->role == 0)
        return;
    // The limit on simultaneous runs is three when the passer is the most advanced man, and two
    // when the attack is outnumbered or a counter is on. Otherwise it is one, and only for a
    // receiver in the passer's lane or in lane 0 or 4.
    int allowed = 1;
    const TeamRecord& team = MATCH_team(passer->side);
    if (team.mostAdvanced == passer) {
        allowed = 3;
    } else if (CPU_isAttackOutnumbered(passer) || CPU_isCounterOn(passer)) {
        allowed = 2;
    } else {
        const int lane = ROLE_lane(receiver->role);
        if (lane != ROLE_lane(passer->role) && lane != 0 && lane != 4) return;
    }
    // State 2 is what the loop below counts as running. Leaving here keeps a run already under way
    // from being given a new target.
    if (receiver->state == 2) return;
    int running = 0;
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i)
        if (const MatchPlayer* m = TEAM_playerAt(passer->side, i))
            if (m->state == 2) ++running;
    if (running >= allowed) return;
    const int lane = ROLE_lane(receiver->role);
    Vector3 target{};
    // A player of lane 0 or 4 who is already wide runs straight on at his own x. The others head
    // for the x of a region corner near the goal. Either way the run aims at the depth of the
    // attacked goal.
    if (std::fabs(rp.x) > FIELD_get().width / 4.0f && (lane == 0 || lane == 4)) {
        target.x = rp.x;
    } else {
        Vector3 corner{};
        SPACE_getRegionCornerNearestGoal(&corner, receiver);
        target.x = corner.x;
    }
    target.z = CPU_attackedGoalZ(receiver);
    PLAYER_setMoveTarget(receiver, target);
    PLAYER_setRunFlag(receiver, true);
    PLAYER_startRunTo(receiver, target);
}

int CPU_collectSettledOptions(MatchPlayer* player, CpuOption* options) {
    const CpuEvaluators& ev = CPU_evaluators();
    const bool simple = decd::g_state.simplePlay;
    int count = 0;
    // One group is weighed a call: phase 0 the long balls, through balls, shots, crosses and
    // sprints, phase 1 ground passes, phase 2 the plain dribble. Phase 3 gathers nothing; that
    // call gives a winning ground pass its turn to be played.
    switch (decd::g_state.phase) {
    case 1:
        if (decd::gKeepAway.Get() && ev.groundPass)
            decd::collect(options, &count, [&](CpuOption* out, int room) {
                return ev.groundPass(player, out, room, float(CPU_option(OPT_MIN_PASS_DIST)),
                                     float(CPU_option(OPT_MAX_PASS_DIST)), nullptr);
            });
        break;
    case 2:
        if (decd::gDribble.Get() && ev.plainDribble)
            decd::collect(options, &count, [&](CpuOption* out, int room) {
                return ev.plainDribble(player, out, room, false);
            });
        break;
    case 0:
        // Simple play shuts out long balls, through balls, clearances and sprint dribbles. Shots,
        // cut-backs, crosses, ground passes and the plain dribble remain.
        if (decd::gLobPass.Get() && !simple && ev.longBall)
            decd::collect(options, &count,
                          [&](CpuOption* out, int room) { return ev.longBall(player, out, room); });
        if (decd::gThroughPasses.Get() && !simple && ev.throughBalls)
            decd::collect(options, &count, [&](CpuOption* out, int room) {
                return ev.throughBalls(player, out, room, false);
            });
        if (decd::gClearance.Get() && !simple && ev.clearance)
            decd::collect(options, &count, [&](CpuOption* out, int room) {
                return ev.clearance(player, out, room);
            });
        if (decd::gShots.Get()) {
            if (ev.shot)
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.shot(player, out, room, false);
                });
            if (ev.cutBack)
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.cutBack(player, out, room);
                });
        }
        if (decd::gCross.Get() && ev.cross)
            decd::collect(options, &count,
                          [&](CpuOption* out, int room) { return ev.cross(player, out, room); });
        if (!simple && ev.sprintDribble && decd::gDribble.Get())
            decd::collect(options, &count, [&](CpuOption* out, int room) {
                return ev.sprintDribble(player, out, room, false);
            });
        break;
    default:
        break;
    }
    return count;
}

int CPU_collectFirstTouchOptions(MatchPlayer* player, CpuOption* options, MatchPlayer* challenger,
                                 int touchCount) {
    const CpuEvaluators& ev = CPU_evaluators();
    const float d = decd::controllingDistance(player);
    const float height = BALL_getMaxHeight();
    const Vector3& pos = player->body.position;
    int count = 0;
    switch (decd::g_state.phase) {
    case 1: {
        if (!decd::gKeepAway.Get() || !ev.groundPass) break;
        // In his own half, with a low ball and nobody near, no early pass is weighed. A ball above
        // 96, an opponent within 400, a challenger or a previous state of 9 lifts that.
        if (!(height > 96.0f || decd::inOpponentsHalf(player) || d < 400.0f || challenger ||
              PLAYER_getPreviousState(player) == 9))
            break;
        decd::collect(options, &count, [&](CpuOption* out, int room) {
            return ev.groundPass(player, out, room, 192.0f, 1600.0f, challenger);
        });
        // Without pressure an early pass is made less attractive: a low ball quarters its score,
        // and passing straight back to the previous owner costs a further 100000, which leaves
        // that option a last resort.
        if (!challenger && d > 400.0f)
            for (int i = 0; i < count; ++i) {
                if (height < 96.0f) options[i].score /= 4;
                if (options[i].receiver && options[i].receiver == BALL_get().previousOwner)
                    options[i].score -= 100000;
            }
        break;
    }
    case 2: {
        if (decd::gDribble.Get() && !challenger) {
            const int before = count;
            // The sprint is tried only with an opponent within 400. The plain dribble is the
            // fallback when the sprint was not tried or produced no option.
            if (d < 400.0f && ev.sprintDribble)
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.sprintDribble(player, out, room, touchCount == 0);
                });
            if (count == before && ev.plainDribble)
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.plainDribble(player, out, room, true);
                });
            const float halfLength = FIELD_get().halfLength;
            const bool deepInBox =
                FIELD_isInPenaltyAreaOf(CPU_attackedGoalZ(player) > 0 ? 1 : 0, pos) &&
                std::fabs(pos.z) > halfLength - 720.0f && std::fabs(pos.x) < 576.0f;
            // The two reductions add up: a score of 800 falls to 200 with an opponent within 200
            // or a ball above 96, and then to 20 deep in the attacked box, where shots should win.
            for (int i = before; i < count; ++i) {
                if (d < 200.0f || height > 96.0f) options[i].score /= 4;
                if (deepInBox) options[i].score /= 10;
            }
        }
        // Role 0 may clear on the first touch wherever he stands; the others need an opponent
        // within 400 and must be in their own third.
        if (decd::gClearance.Get() && ev.firstTouchClearance &&
            ((d < 400.0f && CPU_isInOwnThird(player, pos)) || player->role == 0))
            decd::collect(options, &count, [&](CpuOption* out, int room) {
                return ev.firstTouchClearance(player, out, room);
            });
        if (decd::gShots.Get()) {
            const MatchPlayer* keeper = TEAM_playerAt(player->side == 1 ? 0 : 1, 0);
            const bool keeperNear =
                keeper && PASS_planarDistance(keeper->body.position, pos) < 800.0f;
            // A keeper in the way rules the shot out, unless an opponent is within 600 and the
            // keeper himself is within 800.
            if (ev.shot && (!CPU_survey().keeperInTheWay || (d < 600.0f && keeperNear)))
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.shot(player, out, room, true);
                });
            if (ev.cutBack)
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.cutBack(player, out, room);
                });
        }
        break;
    }
    case 0:
        if (decd::gThroughPasses.Get() && CPU_isInAttackingThird(player, pos)) {
            if (ev.throughBalls)
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.throughBalls(player, out, room, touchCount == 0);
                });
            if (std::fabs(pos.z) > FIELD_get().halfLength - 384.0f && ev.cross)
                decd::collect(options, &count, [&](CpuOption* out, int room) {
                    return ev.cross(player, out, room);
                });
        }
        break;
    default:
        break;
    }
    return count;
}

// Tries to play a high ball directly on the first touch. False means that no kick was asked for,
// and the caller then plays the option through CPU_executeOption.
bool CPU_playHighBallOption(MatchPlayer* player, const CpuOption* option) {
    switch (option->kind) {
    case CPUOPT_PASS:
    case CPUOPT_THROUGH: {
        if (option->kind == CPUOPT_THROUGH && option->length > 1500.0f) return false;
        MATCH_team(decd::sideOf(player)).receiver = option->receiver;
        const Vector3 target{option->targetX, 0.0f, option->targetZ};
        if (option->receiver) PLAYER_setMoveTarget(option->receiver, target);
        const float dx = target.x - player->body.position.x;
        const float dz = target.z - player->body.position.z;
        CPU_publishSteer(player, GEOM_wrapTurns(MATH_atan2(dx, dz)));
        // Set a second time because CPU_publishSteer has just cleared it.
        MATCH_team(decd::sideOf(player)).receiver = option->receiver;
        // The flight is timed at 20 units a tick, so a target 1000 away is given 50 ticks.
        PLAYER_requestPass(player, target, nullptr,
                           static_cast<int>(std::sqrt(dx * dx + dz * dz) * 0.05f));
        return true;
    }
    case CPUOPT_SHOT: {
        Vector3 aim{};
        const float power = CPU_chooseShotAim(player, &aim, true);
        const float dx = aim.x - player->body.position.x, dz = aim.z - player->body.position.z;
        if (std::sqrt(dx * dx + dz * dz) > 864.0f) return false;
        CPU_shootAt(player, aim, power);
        return true;
    }
    case CPUOPT_CLEARANCE:
        CPU_playClearance(player);
        return true;
    default:
        return false;
    }
}

// Carries out the chosen option and returns 0 for a dribble, 1 for any other kind. Sprint is
// switched off first, and only the dribble branch can switch it on again.
int CPU_executeOption(MatchPlayer* player, const CpuOption* option, int touchCount) {
    PLAYER_setSprint(player, false);
    TeamRecord& team = MATCH_team(decd::sideOf(player));
    const Vector3& pos = player->body.position;
    switch (option->kind) {
    case CPUOPT_SHOT:
        if (touchCount > 1 && CPU_tryChipOverKeeper(player, touchCount)) return 1;
        CPU_aimAndShoot(player, option->firstTouch != 0);
        return 1;
    case CPUOPT_PASS: {
        MatchPlayer* receiver = option->receiver;
        if (!receiver) return 1;
        // The pass starts from where the receiver stands now, not from the option's stored target,
        // since he may have moved while the other groups were weighed. The recheck may change the
        // receiver, the target and the arrival before the lead is worked out.
        Vector3 target = receiver->body.position;
        const float heading = GEOM_wrapTurns(MATH_atan2(target.x - pos.x, target.z - pos.z));
        int arrival = option->arrival;
        receiver = CPU_recheckPassReceiver(player, receiver, heading, &target, &arrival);
        bool poor = false;
        PASS_leadSmartTarget(player, receiver, &target, &arrival, true, &poor);
        PLAYER_requestPassEx(player, target, receiver, arrival, 1);
        PLAYER_setKickRequestFlag(player, poor);
        if (!PLAYER_hasKickRequest(player))
            decd::g_state.keepAwayCount = option->keepAway ? decd::g_state.keepAwayCount + 1 : 0;
        team.receiver = receiver;
        PLAYER_setMoveTarget(receiver, target);
        PLAYER_setRunFlag(receiver, option->run != 0);
        return 1;
    }
    case CPUOPT_THROUGH: {
        if (option->length > 768.0f && option->high) {
            CPU_playLoftedThroughBall(player, option->receiver, option->targetX, option->targetZ);
        } else {
            const Vector3 target{option->targetX, 0.0f, option->targetZ};
            const float dx = target.x - pos.x, dz = target.z - pos.z;
            const float distance = std::sqrt(dx * dx + dz * dz);
            // The cap is the highest average speed in units a tick. An owned ball may go at 22; a
            // loose one at 19, 15 or 12 as the turn from his facing passes a sixth and then a
            // third of a full turn.
            float cap = 22.0f;
            if (!BALL_get().owner) {
                const float turn =
                    GEOM_absAngleDiff(GEOM_wrapTurns(MATH_atan2(dx, dz) - player->body.facing));
                cap = turn < 1.0f / 6.0f ? 19.0f : turn < 1.0f / 3.0f ? 15.0f : 12.0f;
            }
            int arrival = option->arrival;
            // Too short a time is stretched to meet the cap: 1100 units in 40 ticks would be 27.5
            // a tick, so at a cap of 22 the arrival becomes 50. Testing for zero first avoids a
            // division by zero.
            if (arrival <= 0 || distance / float(arrival) > cap)
                arrival = static_cast<int>(distance / cap);
            PLAYER_requestPass(player, target, option->receiver, arrival);
        }
        team.receiver = option->receiver;
        if (option->receiver) {
            PLAYER_setMoveTarget(option->receiver, Vector3{option->targetX, 0.0f, option->targetZ});
            PLAYER_setRunFlag(option->receiver, option->run != 0);
        }
        return 1;
    }
    case CPUOPT_LONG_BALL: {
        team.receiver = option->receiver;
        CPU_playLongBall(player, option->receiver, option->subKind);
        return 1;
    }
    case CPUOPT_DRIBBLE: {
        // A dribble option carries its heading in targetX, not a position.
        const float heading = option->targetX;
        // In simple play a new heading is taken only on ticks divisible by 10. In between, the
        // present dribble heading is published again, which keeps the steer current without
        // turning him.
        if (decd::g_state.simplePlay && PLAYER_isDribbling(player)) {
            CPU_publishSteer(player,
                             decd::now() % 10 == 0 ? heading : PLAYER_getDribbleHeading(player));
            return 0;
        }
        if (player->state == 28) {
            if (CPU_canTrapKnock(player, heading)) {
                PLAYER_requestFirstTouchKnock(player, heading);
                return 0;
            }
        } else if (PLAYER_isDribbling(player) && option->subKind == 0) {
            const int move = CPU_chooseSkillMove(player, option->score, heading, false);
            if (move >= 0 && move <= 9) {
                // The outcome picks the move's follow-on; the request carries it above the index.
                const int outcome = PLAYER_rollSkillMoveOutcome(player, 0);
                // Move 3 with outcome 2 is sent as 515, which is 3 plus 2 times 256. Unlike the
                // two knocks, a skill move does not return here, so the heading is still published
                // below.
                PLAYER_requestTouch(TouchRequest{player, heading, move | (outcome << 8)});
            }
        } else if (PLAYER_isDribbling(player) && option->subKind != 0 && touchCount > 1 &&
                   CPU_canKnockOnSprint(player, heading)) {
            const Vector3& ball = BALL_get().position;
            const float toBall = GEOM_wrapTurns(MATH_atan2(ball.x - pos.x, ball.z - pos.z));
            const Animation::Sequence* knock = nullptr;
            Animation::SequenceBank* bank = Animation::SequenceBankList::FindBank(0);
            // The knock needs the ball within a thirty-sixth of a turn, 10 degrees, of the heading
            // and the sequence present in the bank. Failing either, he simply sprints along the
            // heading.
            if (GEOM_absAngleDiff(toBall - heading) < 1.0f / 36.0f && bank &&
                Animation::SequenceBank::Lookup(bank, &knock, "9SP_KNOCK_FORWARD")) {
                PLAYER_requestTouch(TouchRequest{player, heading, TOUCH_KNOCK_FORWARD});
                return 0;
            }
        }
        PLAYER_setSprint(player, option->subKind != 0);
        CPU_publishSteer(player, heading);
        return 0;
    }
    case CPUOPT_CROSS:
        CPU_playCross(player, option->receiver);
        return 1;
    case CPUOPT_CLEARANCE:
        CPU_playClearance(player);
        return 1;
    default:
        return 1;
    }
}

// Runs one step of the decision cycle. The result is 0 only when a dribble was played; it is 1
// when nothing is due yet, as well as after a kick.
int CpuBallDecision(MatchPlayer* player, uint8_t inAttackingThird, int touchCount,
                    MatchPlayer* challenger) {
    if (!player) return 1;
    CpuDecisionState& s = decd::g_state;
    const int side = decd::sideOf(player);
    const int now = decd::now();

    // Developer live reload of the side's tuning files. The key reads 0 when nobody set it, which
    // would name side 0 and reload its files before every decision; only 1 and 2 reload.
    const int live = decd::gLiveReload.Get();
    if (live == 2 || (live == 1 && side == 1)) CPU_loadTeamTuning(side);

    const BallState& ball = BALL_get();
    if (!s.tuningSelected || (ball.lastToucher && ball.lastToucher->side != player->side)) {
        CPU_selectTuning(player, side);
        CPU_surveySituation(player);
        s.tuningSelected = true;
    }

    // A new possession, a new carrier or a positive best more than 50 ticks old starts the cycle
    // afresh. The willingness rolls are made only here, so they hold steady from call to call
    // instead of flickering.
    if (now == ball.possessionTick || s.best.decider != player ||
        (now - s.best.decisionTick > 50 && s.best.score > 0)) {
        s.phase = 0;
        decd::restartBest(player);
        s.best.decider = player;
        s.best.firstTouch = 0;
        s.simplePlay = CPU_rollSimplePlay(player, side);
        // This depends on the simple-play roll, so it must follow it. Strength 30 and ball control
        // 40 give a 70 in 100 chance, and a sum of 100 or more always succeeds.
        s.shieldAway = s.simplePlay ? false
                                    : int(GAMERAND_range(0, 99)) <
                                          decd::attribute(player, ATTR_STRENGTH) +
                                              decd::attribute(player, ATTR_BALL_CONTROL);
        s.longShot = CPU_rollLongShotWillingness(player);
    }

    CpuOption options[CPU_MAX_OPTIONS];
    int count = 0;
    if (touchCount >= 2) {
        // This follows the rolls above, so a simple-play roll made 200 ticks or more into the
        // possession is dropped within the same call.
        if (now - ball.possessionTick >= 200) s.simplePlay = false;
        // Settled possession weighs every family again wherever he stands. Outside the attacking
        // half the keep-away branch only ever reached the collector at the phase that yields
        // nothing, so a carrier who had once chosen to dribble there ran on with the ball until
        // he lost it, never looking for a pass.
        (void)inAttackingThird;
        count = CPU_collectSettledOptions(player, options);
        // Last cycle's best is wiped only after collecting. The new options wait in the local
        // array and are compared below, so none are lost.
        if (s.phase == 0) decd::restartBest(player);
        s.phase = (s.phase + 1) & 3;
    } else {
        count = CPU_collectFirstTouchOptions(player, options, challenger, touchCount);
        if (s.best.decider != player) {
            s.phase = 0;
            s.best.decider = player;
            s.best.firstTouch = 1;
            decd::restartBest(player);
        } else if (s.phase == 0) {
            decd::restartBest(player);
        }
        s.phase = (s.phase + 1) & 3;
    }

    const bool styled = SettingsDatabase::Instance().GetInt("PLAYER_ATTR_CPU_EFFECT_ON") != 0;
    for (int i = 0; i < count; ++i) {
        CpuOption& o = options[i];
        // The weighting has to come before the comparison, as it can change which option wins.
        if (styled) CPU_applyAttackStyleLimit(player, &o);
        if (o.kind == CPUOPT_PASS) {
            s.targetPerSide[side] = o.receiver;
            CPU_startSupportRun(player, o.receiver, o.score);
        } else if (o.kind == CPUOPT_THROUGH) {
            s.targetPerSide[side] = o.receiver;
        }
        // A tie keeps the earlier option. The copy overwrites the whole record, so the decider,
        // first-touch mark and tick are written again after it.
        if (o.score > s.best.score) {
            s.best = o;
            s.best.decider = player;
            s.best.firstTouch = touchCount == 0 ? 1 : 0;
            s.best.decisionTick = now;
        }
    }

    // The phase has already moved on here. Phases 0, 1 and 2 gather in turn and the third call
    // leaves 3, when a winner other than a ground pass is played. A winning ground pass waits one
    // more call, until the phase wraps to 0.
    const bool due = s.best.kind == CPUOPT_PASS ? s.phase == 0 : s.phase == 3;
    if (!due) return 1;
    // If he cannot act now, the cycle runs on, and the next call that starts at phase 0 discards
    // this winner and weighs afresh.
    if (!decd::controlsBall(player) || s.best.decider != player || s.best.score <= 0) return 1;
    s.phase = 0;
    const int kind = s.best.kind;
    if (kind != CPUOPT_DRIBBLE) PLAYER_setSprint(player, false);
    s.lastClass = kind == CPUOPT_DRIBBLE   ? 0
                  : kind == CPUOPT_PASS    ? 1
                  : kind == CPUOPT_THROUGH ? 2
                                           : 3;
    // A copy keeps the option fixed while carrying it out writes to the shared state.
    const CpuOption best = s.best;
    if (!(touchCount == 0 && BALL_getMaxHeight() > 96.0f && CPU_playHighBallOption(player, &best)))
        CPU_executeOption(player, &best, touchCount);
    return kind == CPUOPT_DRIBBLE ? 0 : 1;
}

} // namespace AI
