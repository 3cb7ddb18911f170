// Free saves: the keeper going for a loose or crossed ball with a catch, punch or block from the
// free-save table, at a point of the ball's predicted path he can reach in time; and the small
// tests the decision uses (reach, danger, an attacker level with the box, the back-pass rule).
#include <climits>
#include <cmath>
#include <cstdint>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_shared.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "system/settings_database.h"

namespace AI {

// Headings in turns relative to the approach heading, distances in pitch units; the free-save
// animations, their contact and where they leave the keeper.
const KeeperFreeSaveEntry KeeperFreeSaveTable[KEEPER_FREE_SAVE_COUNT] = {
    {"GOALIE_FREE_NOHANDS", -0.0638f, 12.0f, 0.0f, 0.0f, 0.0f, 0x0, 10, 10},
    {"KEEPER_FREESAVE_ONLINE_LEFT", 0.125f, 55.0f, 0.125f, 55.0f, 0.0f, 0x1, 16, 2},
    {"KEEPER_FREESAVE_ONLINE_RIGHT", -0.125f, 55.0f, -0.125f, 55.0f, 0.0f, 0x1, 16, 2},
    {"KEEPER_FREESAVE1_LEFT_L", -0.0752f, 122.0f, -0.0477f, 297.0f, 28.0f, 0x5, 20, 2},
    {"KEEPER_FREESAVE1_RIGHT_R", 0.0882f, 101.0f, 0.048f, 297.0f, 19.0f, 0x5, 17, 2},
    {"KEEPER_FREESAVE2_LEFT_L", -0.2191f, 79.0f, -0.1906f, 151.0f, 106.0f, 0x1, 19, 2},
    {"KEEPER_FREESAVE2_RIGHT_R", 0.2215f, 81.0f, 0.1902f, 151.0f, 109.0f, 0x1, 19, 2},
    {"KEEPER_FREESAVE3_LEFT_L", -0.1368f, 66.0f, -0.159f, 86.0f, 112.0f, 0x1, 20, 2},
    {"KEEPER_FREESAVE3_RIGHT_R", 0.1301f, 59.0f, 0.1614f, 85.0f, 113.0f, 0x1, 20, 2},
    {"KEEPER_FREESAVE5_LEFT_L", -0.1328f, 89.0f, -0.063f, 207.0f, 2.0f, 0x5, 16, 9},
    {"KEEPER_FREESAVE5_RIGHT_R", 0.1328f, 89.0f, 0.0549f, 203.0f, 2.0f, 0x5, 16, 9},
    {"KEEPER_FREESAVE7_LEFT_L", -0.0815f, 43.0f, -0.1444f, 88.0f, 29.0f, 0x1, 14, 2},
    {"KEEPER_FREESAVE7_RIGHT_R", 0.0802f, 44.0f, 0.1476f, 88.0f, 30.0f, 0x1, 14, 2},
    {"KEEPER_FREESAVE8_LEFT_L", -0.039f, 56.0f, -0.0813f, 102.0f, 0.0f, 0x1, 17, 11},
    {"KEEPER_FREESAVE8_RIGHT_R", 0.0383f, 56.0f, 0.0766f, 102.0f, 0.0f, 0x1, 17, 11},
    {"KEEPER_FREESAVE9_LEFT_L", -0.1019f, 116.0f, -0.0857f, 202.0f, 133.0f, 0x1, 30, 2},
    {"KEEPER_FREESAVE9_RIGHT_R", 0.1019f, 116.0f, 0.0851f, 202.0f, 133.0f, 0x1, 30, 2},
    {"KEEPER_FREESAVE10_LEFT_B", 0.0142f, 80.0f, 0.0068f, 274.0f, 19.0f, 0x5, 18, 2},
    {"KEEPER_FREESAVE10_RIGHT_B", -0.0573f, 91.0f, -0.055f, 274.0f, 22.0f, 0x5, 20, 2},
    {"KEEPER_FREESAVE11_LEFT_B", -0.0363f, 108.0f, -0.03f, 194.0f, 8.0f, 0x5, 27, 9},
    {"KEEPER_FREESAVE11_RIGHT_CLOSE", -0.1206f, 49.0f, -0.1159f, 61.0f, 0.0f, 0x5, 10, 9},
    {"KEEPER_FREESAVE11_LEFT_CLOSE", 0.1175f, 49.0f, 0.1039f, 58.0f, 0.0f, 0x5, 10, 9},
    {"KEEPER_FREESAVE11_RIGHT_B", 0.0367f, 109.0f, 0.0382f, 193.0f, 8.0f, 0x5, 27, 9},
    {"KEEPER_FREESAVE12_LEFT_B", 0.0308f, 126.0f, 0.0216f, 221.0f, 131.0f, 0x1, 40, 2},
    {"KEEPER_FREESAVE12_RIGHT_B", -0.0307f, 126.0f, -0.0222f, 217.0f, 131.0f, 0x1, 40, 2},
    {"KEEPER_FREESAVE13_LEFT_B", -0.3138f, 48.0f, -0.2251f, 95.0f, 98.0f, 0x1, 22, 2},
    {"KEEPER_FREESAVE13_RIGHT_B", 0.3504f, 53.0f, 0.2566f, 95.0f, 102.0f, 0x1, 21, 2},
    {"KEEPER_FREESAVE14_LEFT_B", -0.1749f, 49.0f, -0.2005f, 89.0f, 32.0f, 0x1, 23, 2},
    {"KEEPER_FREESAVE14_RIGHT_B", 0.1893f, 48.0f, 0.2093f, 89.0f, 33.0f, 0x1, 23, 2},
    {"KEEPER_FREESAVE15_LEFT_B", -0.2378f, 59.0f, -0.2001f, 130.0f, 10.0f, 0x1, 22, 2},
    {"KEEPER_FREESAVE15_RIGHT_B", 0.2355f, 67.0f, 0.2111f, 139.0f, 12.0f, 0x1, 22, 2},
    {"KEEPER_FREESAVE16_LEFT_B", -0.1618f, 43.0f, -0.1771f, 69.0f, 114.0f, 0x1, 21, 2},
    {"KEEPER_FREESAVE16_RIGHT_B", 0.1745f, 46.0f, 0.1869f, 69.0f, 111.0f, 0x1, 21, 2},
    {"KEEPER_FREESAVE18_LEFT_B", -0.0595f, 60.0f, -0.0809f, 114.0f, 0.0f, 0x1, 20, 11},
    {"KEEPER_FREESAVE18_RIGHT_B", 0.0546f, 58.0f, 0.0809f, 114.0f, 0.0f, 0x1, 20, 11},
    {"KEEPER_FREESAVE19_LEFT_B", -0.4621f, 79.0f, -0.4936f, 173.0f, 139.0f, 0x1, 23, 2},
    {"KEEPER_FREESAVE19_RIGHT_B", 0.4621f, 79.0f, 0.4936f, 173.0f, 139.0f, 0x1, 23, 2},
    {"KEEPER_FREESAVE21_LEFT_F", 0.0359f, 85.0f, 0.0361f, 283.0f, 17.0f, 0x5, 11, 2},
    {"KEEPER_FREESAVE21_RIGHT_F", -0.0357f, 85.0f, -0.0368f, 279.0f, 17.0f, 0x5, 11, 2},
    {"KEEPER_FREESAVE23_LEFT_F", -0.0028f, 115.0f, 0.0018f, 225.0f, 140.0f, 0x1, 26, 2},
    {"KEEPER_FREESAVE23_RIGHT_F", 0.001f, 115.0f, -0.0028f, 228.0f, 140.0f, 0x1, 26, 2},
    {"KEEPER_FREESAVE25_LEFT_F", -0.0933f, 77.0f, -0.1181f, 95.0f, 113.0f, 0x1, 21, 2},
    {"KEEPER_FREESAVE25_RIGHT_F", 0.0918f, 77.0f, 0.1198f, 95.0f, 113.0f, 0x1, 21, 2},
    {"KEEPER_FREESAVE30_RIGHT_F", -0.0342f, 80.0f, -0.0409f, 100.0f, 2.0f, 0x5, 8, 9},
    {"KEEPER_FREESAVE30_LEFT_F", 0.0342f, 80.0f, 0.0409f, 100.0f, 2.0f, 0x5, 8, 9},
    {"KEEPER_FREESAVE31", -0.0409f, 56.0f, -0.0735f, 109.0f, 0.0f, 0x1, 14, 11},
    {"KEEPER_FREESAVE32_LEFT_B", -0.4041f, 0.0f, 0.0477f, 297.0f, 0.0f, 0x5, 20, 2},
    {"KEEPER_FREESAVE32_LEFT_F", -0.0032f, 51.0f, 0.0477f, 297.0f, 0.0f, 0x5, 20, 2},
    {"KEEPER_FREESAVE32_LEFT_L", 0.1487f, 44.0f, 0.0477f, 297.0f, 0.0f, 0x5, 20, 2},
    {"KEEPER_FREESAVE32_RIGHT_R", -0.1487f, 44.0f, -0.0477f, 297.0f, 0.0f, 0x5, 20, 2},
    {"KEEPER_FREESAVEB_1_BACK", -0.0378f, 164.0f, 0.0f, 0.0f, 141.0f, 0x11, 35, 1},
    {"KEEPER_FREESAVEB_1_LEFT", 0.1407f, 178.0f, 0.0f, 0.0f, 141.0f, 0x11, 32, 1},
    {"KEEPER_FREESAVEB_1_RIGHT", -0.1407f, 178.0f, 0.0f, 0.0f, 141.0f, 0x11, 32, 1},
    {"KEEPER_FREESAVEB_1_FWD", -0.0023f, 167.0f, 0.0f, 0.0f, 139.0f, 0x11, 29, 1},
    {"KEEPER_FREESAVEB_2_BACK", 0.0284f, 148.0f, 0.0f, 0.0f, 133.0f, 0x11, 34, 1},
    {"KEEPER_FREESAVEB_2_LEFT", 0.1296f, 123.0f, 0.0f, 0.0f, 132.0f, 0x11, 22, 1},
    {"KEEPER_FREESAVEB_2_RIGHT", -0.1306f, 122.0f, 0.0f, 0.0f, 133.0f, 0x11, 22, 1},
    {"KEEPER_FREESAVEB_2_FWD", 0.0384f, 103.0f, 0.0f, 0.0f, 133.0f, 0x11, 18, 1},
    {"KEEPER_FREESAVEC_1_BACK", 0.1226f, 64.0f, 0.0f, 0.0f, 129.0f, 0x21, 30, 3},
    {"KEEPER_FREESAVEC_1_LEFT", 0.2613f, 89.0f, 0.0f, 0.0f, 127.0f, 0x21, 22, 3},
    {"KEEPER_FREESAVEC_1_RIGHT", -0.2599f, 90.0f, 0.0f, 0.0f, 128.0f, 0x21, 22, 3},
    {"KEEPER_FREESAVEC_1_FWD", 0.4227f, 38.0f, 0.0f, 0.0f, 129.0f, 0x21, 32, 3},
    {"KEEPER_FREESAVEC_2_BACK", 0.4914f, 91.0f, 0.0f, 0.0f, 145.0f, 0x21, 21, 1},
    {"KEEPER_FREESAVEC_2_LEFT", 0.2491f, 126.0f, 0.0f, 0.0f, 146.0f, 0x21, 27, 0},
    {"KEEPER_FREESAVEC_2_RIGHT", -0.25f, 125.0f, 0.0f, 0.0f, 147.0f, 0x21, 27, 0},
    {"KEEPER_FREESAVEC_2_FWD", -0.4914f, 63.0f, 0.0f, 0.0f, 146.0f, 0x21, 29, 1},
    {"KEEPER_FREESAVE5_LEFT_L", -0.1328f, 89.0f, -0.063f, 207.0f, 2.0f, 0x45, 16, 9},
    {"KEEPER_FREESAVE5_RIGHT_R", 0.1328f, 89.0f, 0.0549f, 203.0f, 2.0f, 0x45, 16, 9},
    {"KEEPER_FREESAVE31", -0.0409f, 56.0f, -0.0735f, 109.0f, 0.0f, 0x41, 14, 11},
};

} // namespace AI

namespace keeper_free_save_detail {

using namespace AI;
using namespace keeper_shared;

constexpr int kTouchKick = 30;
constexpr int kButtonHighBalls = 11;
constexpr int kButtonLowBalls = 13;
// Used both to time the run-up in the search and as the speed stored in the chosen plan, so the
// arrival time he was judged on matches the speed recorded for him.
constexpr float kApproachSpeed = 8.0f;

// Scales a whole-number setting to pitch units at 16 to the foot; a setting of 20 gives 320.
float feet(const char* name) {
    return float(SettingsDatabase::Instance().GetInt(name)) * 16.0f;
}

// Where the dropping ball passes down through the claiming height; null when it does not.
const Vector3* dropPoint() {
    // The tick is tested first because a negative one marks an event that does not occur on this
    // path, and its position would then mean nothing.
    return BALL_getEventTick(0) >= 0 ? BALL_getEventPos(0) : nullptr;
}

// Depth of a point in front of the keeper's goal line.
float depthOf(const MatchPlayer* keeper, const Vector3& p) {
    // Zero on his own goal line, halfLength at the halfway line and negative behind the goal. The
    // sign folds both ends together, so callers can compare depths without knowing which goal he
    // keeps.
    return FIELD_get().halfLength - KEEPER_ownGoalSign(keeper) * p.z;
}

// A keeper with no controller attached counts as holding nothing, so the high-only and low-only
// restrictions do not touch him.
bool buttonHeld(const MatchPlayer* keeper, int button) {
    const ControllerRecord* c = keeper->controller;
    return c && (c->logicalButtons & (1u << button)) != 0;
}

} // namespace keeper_free_save_detail

namespace AI {

namespace kfs = keeper_free_save_detail;
using namespace keeper_shared;

// A cheap filter run before the table is searched: 178 units at tick 8, then 7.5 more for each
// later tick, so 268 at tick 20. It ignores his facing and current speed; GOALIE_timeToPoint
// accounts for those once an animation is being tried.
bool GOALIE_isBallReachable(const MatchPlayer* keeper, const Vector3& point, int tick) {
    if (tick < 8) return false;
    return groundDistance(keeper->body.position, point) <= 178.0f + 7.5f * float(tick - 8);
}

float GOALIE_ballDanger(const MatchPlayer* keeper, const Vector3& point) {
    const float hl = FIELD_get().halfLength;
    if (KEEPER_ownGoalSign(keeper) * point.z < 0.0f) return 0.0f;
    if (std::fabs(point.x) > 384.0f) return 0.0f;
    const float deep = KEEPER_ownGoalSign(keeper) * point.z;
    if (deep > hl - 144.0f) return 1.0f;
    if (deep > hl - 288.0f) return 0.4f;
    if (deep > hl - 432.0f) return 0.1f;
    return 0.0f;
}

// Finds the opponent nearest the keeper's goal line by depth alone, however wide he stands, and
// asks whether that depth is within the penalty area's. With no opponent on the pitch the answer
// is true, the same as for an attacker in the box.
bool GOALIE_isAttackerLevel(const MatchPlayer* keeper) {
    const TeamRecord& them = MATCH_team(keeper->side ^ 1);
    const MatchPlayer* nearest = nullptr;
    float best = 1e30f;
    for (int i = 0; i < them.count && i < 11; ++i) {
        const MatchPlayer* p = them.players[i];
        if (!p || p->offPitch) continue;
        const float d = kfs::depthOf(keeper, p->body.position);
        if (d < best) {
            best = d;
            nearest = p;
        }
    }
    return !nearest || best <= FIELD_get().penaltyAreaDepth;
}

// Looks the contact player up afresh, and leaves him alone if there is none or he is in state 27
// or 28. The free-save search calls this once a save is chosen over a team-mate's contact, so two
// men do not go for one ball.
void GOALIE_standDownContact() {
    MatchPlayer* who = KEEPER_getNextContactPlayer();
    if (!who || who->state == 27 || who->state == 28) return;
    PLAYER_setState(who, 3, false, 0, 0);
}

// Estimates whole ticks to run to a point, turning included. A topSpeed of zero or less means the
// player's own maximum. The sum is rounded up, so 6.2 becomes 7 and a tight race is judged against
// the runner.
int GOALIE_timeToPoint(const MatchPlayer* keeper, const Vector3& point, float topSpeed) {
    const float top = topSpeed > 0.0f ? topSpeed : keeper->body.maxSpeed;
    const float d = groundDistance(keeper->body.position, point);
    const float turn =
        GEOM_absAngleDiff(headingTo(keeper->body.position, point) - keeper->body.facing);
    // A half turn on the spot costs him four ticks.
    const float t = MOVE_timeToCover(keeper->body.speed, d, top) + turn * 8.0f;
    return int(std::ceil(t));
}

float GOALIE_setPlayClaimThreshold(int tick) {
    const int64_t k = tick / 30;
    return float((k * k) % 100) / 100.0f;
}

// Hands are refused when the last touch was a kick by an outfield team-mate. A touch of another
// kind, or one by an opponent after the team-mate's kick, frees them again.
bool GOALIE_handsAllowed(const MatchPlayer* keeper) {
    const BallState& ball = BALL_get();
    const MatchPlayer* kicker = ball.lastKicker;
    const bool kickTouch = ball.touchKind == kfs::kTouchKick;
    if (kicker && kicker->side == keeper->side) {
        // With no separate toucher recorded, the kicker himself is taken as the last man to touch
        // the ball.
        const MatchPlayer* toucher = ball.lastToucher ? ball.lastToucher : kicker;
        const bool outfield = toucher->side == keeper->side && toucher->role != 0;
        return !(outfield && kickTouch);
    }
    if (kicker) return true;
    // With no kicker known, possession stands in for him: a kicked ball belonging to the keeper's
    // side is treated as a back-pass.
    return !(ball.possessionTeam == keeper->side && kickTouch);
}

// Walks the predicted path from the earliest usable tick and, at each point, the table from top to
// bottom; the first entry to pass every test is written to the keeper's record and ends the
// search. Early contact therefore beats late, and table order settles ties at one tick. If nothing
// fits, the plan fields are left as they were.
void GOALIE_considerFreeSave(MatchPlayer* keeper, bool skipRaceTest) {
    if (!keeper || MATCH_state().phase != PHASE_IN_PLAY) return;
    const BallState& ball = BALL_get();
    KeeperRecord& r = KEEPER_record(keeper);
    const PitchGeometry& g = FIELD_get();
    const float sign = KEEPER_ownGoalSign(keeper);
    const int now = MATCH_state().tick;
    // A set play's high ball: a charging keeper notes that it drops near him, and a cross is
    // claimed only when it drops where the tick's threshold finds it dangerous enough.
    const bool setPlay = SETPLAY_isBallFromSetPlay();
    const float peak = BALL_getMaxHeight();
    const Vector3* drop = setPlay && peak > 96.0f ? kfs::dropPoint() : nullptr;
    const bool closeLanding =
        keeper->state == 21 && drop && groundDistance(keeper->body.position, *drop) <= 128.0f;
    const PathEvents ev = readPathEvents();
    // A set-play ball on its way into the goal skips this test, since he must deal with it
    // wherever it drops. With no drop point the claim is refused.
    if (setPlay && peak > 128.0f && ev.goalTick < 0 &&
        !(drop && GOALIE_ballDanger(keeper, *drop) >= GOALIE_setPlayClaimThreshold(now)))
        return;
    if (ball.owner) return;
    if (sign * ball.position.z < 0.0f) return;
    // Gives up when the ball is outside the penalty area now and its path does not enter it.
    if (ev.areaTick < 0 && !FIELD_isInPenaltyArea(ball.position)) return;
    // A fast ball about to run out well wide of the goal is left to go.
    if (ev.outTick >= 0 && ev.outTick <= 60 && std::fabs(ev.outPos.x) > g.goalHalfWidth + 96.0f &&
        BALL_getSpeed() > 25.0f)
        return;

    // Who else is going for the ball, and the human's restriction.
    const bool level = GOALIE_isAttackerLevel(keeper);
    // Kept apart from level because the buttons may override it: the high-ball button acts as if
    // an attacker were near, the low-ball button as if none were. Tests below that use level still
    // see the real positions.
    bool attackerNear = level;
    const bool flamboyant = GOALIE_isFlamboyant(keeper);
    bool highOnly = false, lowOnly = false;
    if (kfs::buttonHeld(keeper, kfs::kButtonHighBalls)) {
        highOnly = true;
        attackerNear = true;
    } else if (kfs::buttonHeld(keeper, kfs::kButtonLowBalls)) {
        lowOnly = true;
        attackerNear = false;
    }
    MatchPlayer* who = KEEPER_getNextContactPlayer();
    const int contactAhead = who ? KEEPER_getNextContactTick() - now : 0;
    int latest = INT_MAX;
    int end = 60;
    bool opponentSet = false;
    bool covering = false;
    // An opponent, or a player of either side in state 45, sets a deadline. After latest, the
    // search accepts only the high entries; after end, nothing. With contact 30 ticks ahead and
    // the ball above 32 there, latest is 25.
    if (who && (who->side != keeper->side || who->state == 45)) {
        const Vector3 at = predicted(contactAhead);
        latest = contactAhead -
                 (at.y > 32.0f
                      ? 5
                      : SettingsDatabase::Instance().GetInt("KEEPER_INTERCEPTION_AMNESTY_FRAMES"));
        // A low ball must be met five ticks before the other man's contact. For a set play
        // dropping near a charging keeper the margin is 0 to 9 ticks, taken from the flight serial
        // so that it stays the same throughout one flight. Otherwise he may go right up to the
        // contact tick.
        if (peak < (setPlay ? 96.0f : 80.0f))
            end = contactAhead - 5;
        else if (setPlay && r.shotSerial == ball.flightSerial && closeLanding)
            end = contactAhead - ball.flightSerial % 10;
        else
            end = contactAhead;
        // Held at 1 because a limit of zero or less is read further down as no limit and widened
        // to 90.
        if (end < 1) end = 1;
        opponentSet = true;
    } else if (who) {
        const Vector3 at = predicted(contactAhead);
        // The ball is left to a team-mate who will meet it beyond the area's depth or is already
        // running at more than 9. Otherwise the keeper may take it over, and the team-mate is
        // stood down once a save is found.
        if (kfs::depthOf(keeper, at) > g.penaltyAreaDepth || who->body.speed > 9.0f) return;
        covering = true;
    }
    // Sampling is finer when time is short: each tick if the ball goes out within 29, every third
    // if it stays in for 91 or more, every second in between. The wider horizons apply when no
    // opponent has set a deadline.
    int step = 2;
    if (ev.outTick >= 1 && ev.outTick < end) end = ev.outTick;
    if (ev.outTick < 0 || ev.outTick >= 91) {
        step = 3;
        if (!opponentSet) end = 90;
    } else if (ev.outTick >= 1 && ev.outTick <= 29) {
        step = 1;
        if (!opponentSet) end = 30;
    }
    // Stops two ticks short of the plane crossing: a crossing at tick 40 with end at 60 leaves 38.
    if (ev.planeTick >= 0 && ev.planeTick < end) end = ev.planeTick - 2;
    if (end <= 0 || end >= 90) {
        end = 90;
        step = 3;
    }
    const bool hands = GOALIE_handsAllowed(keeper);
    const bool nearRace = !skipRaceTest && KEEPER_isNextContactNear();
    const float stripW = kfs::feet("CHARGE_STRIP_BOX_WIDTH");
    const float stripL = kfs::feet("CHARGE_STRIP_BOX_LENGTH");
    const Vector3 K = keeper->body.position;
    // Distance the ball covered in its last step, used below to tell a nearly still ball from a
    // moving one when choosing the approach.
    const float moved = groundDistance(ball.position, ball.previousPosition);
    // Starts one step after the ball enters the area, or one step from now if no entry is
    // predicted: entry at 12 with a step of 2 starts at 14.
    const int first = (ev.areaTick >= 0 ? ev.areaTick : 0) + step;
    for (int f = first; f <= end; f += step) {
        const Vector3 P = predicted(f);
        // Skips on instead of stopping, because his reach grows with each tick and a later point
        // may come within it.
        if (!GOALIE_isBallReachable(keeper, P, f)) continue;
        if (sign * P.z > g.halfLength) break;
        // Once the ball has entered the area and left it again, later points are of no use to him.
        if (ev.areaTick >= 0 && f > ev.areaTick && !FIELD_isInPenaltyArea(P)) break;
        const float depth = kfs::depthOf(keeper, P);
        const bool inStrip = GOALIE_isInFrontBox(keeper->side, P, stripW, stripL);
        for (const KeeperFreeSaveEntry& e : KeeperFreeSaveTable) {
            const bool high = (e.flags & (FREESAVE_SET_B | FREESAVE_SET_C)) != 0;
            const bool withHands = (e.flags & FREESAVE_HANDS) != 0;
            // The animation must reach its contact frame at least a tick before the ball arrives:
            // at f = 20, entries of up to 19 frames qualify.
            if (e.frames > f - 1) continue;
            // High entries need a close match of 3.2 units, so one with contact at 141 takes a
            // ball from 137.8 to 144.2. The others allow 16 either way.
            if (std::fabs(P.y - e.contactHeight) > (high ? 3.2f : 16.0f)) continue;
            // Set C is kept for a ball heading into the goal and met within 144 units of the line.
            if ((e.flags & FREESAVE_SET_C) && (ev.goalTick < 0 || depth > 144.0f)) continue;
            if (withHands && !inStrip) continue;
            // The match is exact both ways: barred from using his hands he gets just the entries
            // without them, and when allowed them he does not fall back on those.
            if (withHands != hands) continue;
            if ((highOnly && !high) || (lowOnly && high)) continue;
            if (attackerNear && !flamboyant && depth > 576.0f && !high) continue;
            if (nearRace && who) {
                if (who->side != keeper->side) {
                    // How many ticks after the ball the opponent would get there. If he needs 35
                    // ticks for a point at f = 20, he is 15 behind and the close-race entries drop
                    // out; at 26 he is 6 behind and the far-race ones do.
                    const int behind = GOALIE_timeToPoint(who, P, 7.0f) - f;
                    if ((behind > 10 && (e.flags & FREESAVE_RACE_CLOSE)) ||
                        (behind <= 10 && (e.flags & FREESAVE_RACE_FAR)))
                        continue;
                } else if (e.flags & FREESAVE_RACE_CLOSE) {
                    continue;
                }
            }
            // With no attacker near, these two tests together rule out set B at every depth and
            // leave set C its 144 units by the goal. With one near, a high save further out must
            // be from set B and needs an opponent really level with the box, not just the button
            // held.
            if (!attackerNear) {
                if (high && depth > 144.0f) continue;
                if ((e.flags & FREESAVE_SET_B) && depth <= 144.0f) continue;
            } else if (high && depth > 144.0f && !((e.flags & FREESAVE_SET_B) && level)) {
                continue;
            }
            // Beyond 576 units a high save takes both a flamboyant keeper and an attacker level
            // with the box.
            if (!(level && flamboyant) && high && depth > 576.0f) continue;
            if (f > latest && !high) continue;
            // The approach.
            float J;
            // J is the heading that the entry's contact and end headings are measured from. Set B
            // faces from the ball towards the centre spot, a nearly still ball is approached
            // straight from where he stands, and the rest line up with the flight or against it.
            if (e.flags & FREESAVE_SET_B) {
                J = headingTo(P, g.centreSpot);
            } else if (moved < 2.0f) {
                J = headingTo(K, P);
            } else if (e.flags & FREESAVE_ALONG_FLIGHT) {
                if (ev.goalTick < 0 && moved > 4.0f) continue;
                // The half turn reverses the line back to the ball, giving the way it is
                // travelling.
                J = wrapTurn(headingTo(P, ball.position) + 0.5f);
            } else {
                J = headingTo(P, ball.position);
            }
            // Works back from contact to where the animation must begin: an entry with contact
            // distance 55 starts 55 units from P, so that playing it brings him onto the ball.
            const Vector3 G = offsetBy(P, J + e.contactHeading, -e.contactDistance);
            const Vector3 endPoint = offsetBy(G, J + e.endHeading, e.endDistance);
            // Rejects an animation that would leave him behind his own goal line; the next test
            // does the same for ending outside the strip box.
            if (sign * endPoint.z > g.halfLength) continue;
            if (!GOALIE_isInFrontBox(keeper->side, endPoint, stripW, stripL)) continue;
            Vector3 from = G;
            // The run-up may stop short of G by 5 units per frame of the animation. For 16 frames
            // that is 80, so from 200 away he is timed over 120; within 80 the run counts as no
            // time at all.
            const float lead = float(e.frames) * 5.0f;
            const float gap = groundDistance(K, G);
            int T = 0;
            if (gap > lead) {
                from = offsetBy(G, headingTo(G, K), lead);
                T = GOALIE_timeToPoint(keeper, from, kfs::kApproachSpeed);
            }
            // Strictly less, so he has at least a tick in hand: a run of 5 and 16 frames fail at f
            // = 21 and pass at 22.
            if (!(T + e.frames < f)) continue;
            // From here the plan is written as a whole, so no half-filled plan is left by a
            // rejected entry. The start stored is G itself, not the shortened run-up point used
            // for timing.
            r.freeSaveStart = G;
            r.freeSave = 1;
            r.planActive = 1;
            r.saveAnimName = e.name;
            r.freeSaveFrames = e.frames;
            r.savePoint = P;
            // Stored as an absolute match tick, while f counts from now.
            r.contactTick = now + f;
            r.saveKind = !withHands                                      ? SAVE_BLOCK
                         : (e.flags & (FREESAVE_SET_B | FREESAVE_SET_C)) ? SAVE_PUNCH
                                                                         : SAVE_CATCH;
            r.saveCommitted = 1;
            // Ties the plan to this flight of the ball, so it can be told apart from one made for
            // another kick.
            r.planKickSerial = ball.flightSerial;
            r.saveClass = uint32_t(e.saveClass);
            r.moveClassMask = 1;
            r.freeSaveHeading = J;
            r.freeSaveSpeed = kfs::kApproachSpeed;
            // Left until a save is certain; standing the team-mate down earlier could leave the
            // ball to nobody.
            if (covering) GOALIE_standDownContact();
            return;
        }
    }
}

} // namespace AI
