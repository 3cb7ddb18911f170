// Charging out: the test that sends the keeper at an attacker through on goal or at a low ball
// near him, the charge itself (state 21), and gathering a loose ball he reaches.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/difficulty.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/ball/kick_request.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_shared.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "players/tackle/tackle_state.h"
#include "system/settings_database.h"

namespace keeper_charge_detail {

using namespace AI;
using namespace keeper_shared;

constexpr int kAggression = 2;
constexpr int kBallControl = 5;
constexpr int kRushing = 14;
constexpr int kClearanceColumn = 11;
// In turns, so 110 degrees to either side of straight upfield: a clip whose contact lies further
// round towards his own goal is not considered.
constexpr float kUpPitchWindow = 0.3055556f;
// Compared with ground gap plus ten times the height error. A clip inside both final limits of
// GOALIE_tryCollect scores under 96 + 160 = 256, so this starting value does not shut one out.
constexpr float kCollectScoreLimit = 295.76f;
constexpr int kTackleState = 36;
constexpr float kFakeShotFrame = 12.0f;
constexpr float kWindUpFrame = 4.0f;
constexpr float kFakeShotAllowance = 240.0f;
constexpr float kWindUpAllowance = 80.0f;
// Brings the fake-shot allowance from 240 down to 176 and the wind-up allowance from 80 down to
// 16.
constexpr float kAllowanceCut = 64.0f;
constexpr uint32_t kShotFlag = 0x800;
constexpr uint32_t kChipFlag = 0x4;
constexpr int kShotColumn = 2;
constexpr int kShotKind = 4;
constexpr float kPassStripRange = 160.0f;
constexpr float kPassStripAngle = 0.125f;

// Settings read through here are whole numbers at 16 world units each: a setting of 10 becomes 160
// units.
float feet(const char* name) {
    return float(SettingsDatabase::Instance().GetInt(name)) * 16.0f;
}

// Starts a tackle of the kind (1 sliding, 4 standing) on the opponent who owns the ball (none
// for a loose ball); false when the ball is not in play, the kind is another or no tackle state
// is built.
bool startTackle(MatchPlayer* keeper, int kind) {
    if (MATCH_state().phase != PHASE_IN_PLAY || !PLAYERSTATE_row(kTackleState).handler)
        return false;
    if (kind != 1 && kind != 4) return false;
    MatchPlayer* owner = BALL_get().owner;
    // A team-mate on the ball gives no target either, just as a loose ball does.
    MatchPlayer* target = owner && owner->side != keeper->side ? owner : nullptr;
    TACKLE_startTackle(keeper, target, kind == 4 ? TACKLE_STRIP : 1);
    return true;
}

// The extra reach a charging keeper is allowed against the last toucher and the kind of what
// he is about to do: a (faked) shot being wound up lets the keeper go in from further away.
struct ShotThreat {
    float allowance = 0.0f;
    // Stays -1 when neither a pending pass nor a shot clip is found, so it cannot equal kShotKind
    // by accident.
    int kind = -1;
    bool passPending = false;
    float passDirection = 0.0f;
};

// Looks first for a pending pass, then at the clip the toucher is playing. A shot clip overwrites
// the pass's kind but leaves passPending set, and that pairing lets GOALIE_chargeOut skip its
// angle test. A null toucher returns the defaults.
ShotThreat readLastToucher(const MatchPlayer* toucher) {
    ShotThreat t;
    if (!toucher) return t;
    MatchPlayer* receiver = nullptr;
    int passKind = 0;
    if (PLAYER_getPendingPass(toucher, &receiver, &t.passDirection, &passKind)) {
        t.passPending = true;
        t.kind = passKind;
    }
    const Animation::PlayerController* c = PLAYER_animController(toucher);
    const Animation::Sequence* s = c ? c->GetCurrentSequence() : nullptr;
    if (s && s->TypeCode() == 1) {
        const float time = c->GetCurrentTime();
        const bool fake = s->Name() && std::strcmp(s->Name(), "FAKESHOT_FWD") == 0;
        // The allowance lasts only for the opening frames: a fake or flagged shot earns 240 up to
        // and including frame 12 and nothing after it. This branch comes first, so a clip that
        // fits both takes the larger allowance.
        if (time <= kFakeShotFrame && (fake || (s->Flags() & kShotFlag))) {
            t.allowance = kFakeShotAllowance;
            t.kind = kShotKind;
        } else if (time <= kWindUpFrame && s->Column() == kShotColumn && (s->Flags() & kChipFlag)) {
            t.allowance = kWindUpAllowance;
            t.kind = kShotKind;
        }
    }
    // Once the difficulty's goal allowance is used up, the keeper reads the shot later.
    if (t.allowance > 0.0f && DIFFICULTY_isGoalAllowanceExceeded()) t.allowance -= kAllowanceCut;
    return t;
}

} // namespace keeper_charge_detail

namespace AI {

namespace kcd = keeper_charge_detail;
using namespace keeper_shared;

// Depth is measured from the side's own goal line into the pitch, and width is the full width
// centred on x = 0. With a half length of 1800 and the goal at positive z, a point at z = 1700 has
// depth 100. A point behind the line has negative depth and fails. With no goalkeeper the sign
// comes from the team's direction instead.
bool GOALIE_isInFrontBox(int side, const Vector3& point, float width, float length) {
    const MatchPlayer* keeper = MATCH_team(side).goalkeeper;
    const float sign =
        keeper ? KEEPER_ownGoalSign(keeper) : -END_forwardSign(MATCH_team(side).direction);
    const float hl = FIELD_get().halfLength;
    const float depth = hl - sign * point.z;
    return std::fabs(point.x) < width * 0.5f && depth >= 0.0f && depth <= length;
}

// Two routes lead to a charge. The first is a low ball close to him with the point inside the
// smaller box, whoever has the ball; the second needs an opponent's run with the ball at his feet
// and is reserved for sides without a human player. The point arrives in the side frame and is
// converted before either box test.
bool GOALIE_shouldCharge(MatchPlayer* keeper, const Vector3& sidePoint,
                         const KeeperThreat& threat) {
    const BallState& ball = BALL_get();
    const float aggression = PLAYER_getAttributeFraction(keeper, kcd::kAggression);
    Vector3 P;
    GOALIE_toSideFrame(keeper, sidePoint, &P); // back to the pitch frame
    // Aggression stretches the reach: a fraction of 0.5 gives 384 + 112 = 496 units.
    if (PLAYER_getDistanceToBall(keeper) < 384.0f + 224.0f * aggression &&
        GOALIE_isInFrontBox(keeper->side, P, kcd::feet("CHARGE_ALWAYS_BOX_WIDTH"),
                            kcd::feet("CHARGE_ALWAYS_BOX_LENGTH")) &&
        ball.position.y < 64.0f) {
        const PathEvents ev = readPathEvents();
        // A loose ball with an outTick from 1 to 40 does not count here. It falls through to the
        // tests below, which need the threat to own the ball, so the answer for it is false.
        if (ball.owner || ev.outTick < 0 || ev.outTick > 40 || ev.outTick == 0) return true;
    }
    if (MATCH_team(keeper->side).humanCount > 0) return false;
    const int cls = PLAYER_getAttributeClass(keeper, kcd::kAggression);
    // The two higher aggression classes widen and lengthen the outer box by 18 and 10 per cent.
    const float scale = cls == 3 ? 1.18f : cls == 2 ? 1.1f : 1.0f;
    MatchPlayer* h = threat.player;
    if (!h || ball.owner != h || h->body.speed < 5.0f) return false;
    if (!GOALIE_isInFrontBox(keeper->side, P, kcd::feet("CHARGE_MAX_BOX_WIDTH") * scale,
                             kcd::feet("CHARGE_MAX_BOX_LENGTH") * scale))
        return false;
    if (!GOALIE_isThreatClear(h)) return false;
    const float hl = FIELD_get().halfLength;
    const float sign = KEEPER_ownGoalSign(keeper);
    // More than 288 units out from his goal line he goes without counting cover; the count below
    // applies to a ball nearer than that.
    if (sign * ball.position.z <= hl - 288.0f) return true;
    // Deep: not when two of his nearer teammates stand between the carrier and the goal.
    const float keeperGap = PLAYER_getDistanceToBall(keeper);
    const TeamRecord& team = MATCH_team(keeper->side);
    int between = 0;
    for (int i = 0; i < team.count && i < 11; ++i) {
        const MatchPlayer* m = team.players[i];
        if (!m || m == keeper || m->offPitch) continue;
        if (PLAYER_getDistanceToBall(m) >= keeperGap) continue;
        // Multiplying by the goal sign makes z grow towards his own goal at either end, so the
        // larger value is the player on the goal side.
        if (sign * m->body.position.z > sign * h->body.position.z) ++between;
    }
    return between < 2;
}

// Tries the bank's clips of one column, plain and mirrored, and scores how near each contact point
// comes to where the ball will be at that clip's contact frame. Nothing is changed until a clip
// has passed the final limits, so on false the caller can carry on with the ball and the record
// untouched.
bool GOALIE_tryCollect(MatchPlayer* keeper) {
    Animation::SequenceBank* bank = Animation::MainBank();
    Animation::PlayerController* c = PLAYER_animController(keeper);
    if (!bank || !c) return false;
    const Vector3 K = keeper->body.position;
    // The heading straight away from his own goal, in turns: heading 0 points along positive z and
    // 0.5 along negative z.
    const float up = KEEPER_ownGoalSign(keeper) > 0.0f ? 0.5f : 0.0f;
    const Animation::Sequence* best = nullptr;
    bool bestMirror = false;
    float bestScore = kcd::kCollectScoreLimit, bestHeight = 0.0f, bestGap = 0.0f, bestDy = 0.0f;
    Vector3 bestPoint{};
    int bestFrame = 0;
    const int count = bank->Count();
    for (int i = 0; i < count; ++i) {
        const Animation::Sequence* s = bank->Get(i);
        if (!s || s->TypeCode() != 1 || s->Column() != kcd::kClearanceColumn) continue;
        const Animation::SequenceTag* tag = s->FindTag(25);
        if (!tag) continue;
        for (bool mirror : {false, true}) {
            // Mirroring swaps left and right, so the contact's angle from his facing changes sign.
            const float h = mirror ? -tag->F32(4) : tag->F32(4);
            const float world = wrapTurn(keeper->body.facing + h);
            if (GEOM_absAngleDiff(world - up) >= kcd::kUpPitchWindow) continue;
            const Vector3 at = offsetBy(K, world, float(tag->U16(8)));
            // The ball is taken at the clip's own contact frame, so a slow clip is matched against
            // a later point on the path than a quick one.
            const Vector3 ball = predicted(tag->Frame());
            const float gap = groundDistance(at, ball);
            const float dy = std::fabs(float(tag->U16(10)) - ball.y);
            // Height counts ten times as much as ground distance, since the slide set up below
            // closes the ground gap but not the height: 5 units of height error weigh as much as
            // 50 along the ground.
            const float score = gap + 10.0f * dy;
            if (score < bestScore) {
                bestScore = score;
                best = s;
                bestMirror = mirror;
                bestHeight = float(tag->U16(10));
                bestGap = gap;
                bestDy = dy;
                bestPoint = at;
                bestFrame = tag->Frame();
            }
        }
    }
    if (!best || bestDy >= 16.0f || bestGap >= 96.0f) return false;
    KeeperRecord& r = KEEPER_record(keeper);
    // GOALIE_distribute reads this back: 11 sends the ball 2880 units upfield, 12 sends it 720.
    r.distributionKind = bestHeight > 80.0f ? 12 : 11;
    BALL_setOwner(keeper, false);
    const float facing = keeper->body.facing;
    GOALIE_playClip(keeper, best->Name(), facing, 1.0f, 8.0f, bestMirror, false);
    const Vector3 ball = predicted(bestFrame);
    const float frames = float(bestFrame > 0 ? bestFrame : 1);
    // Moves him by what is left between the contact point and the ball, spread over the frames up
    // to contact, so the two meet at that frame.
    c->SetMoveOverTime(ball.x - bestPoint.x, ball.z - bestPoint.z, frames, false);
    // State 22 gets the facing in 1024ths of a turn, so 0.25 is passed as 256; GOALIE_distribute
    // divides it back.
    PLAYER_setState(keeper, 22, false, int(facing * 1024.0f), 0);
    return true;
}

// The order of attempts matters, because the first to succeed ends the tick: leaving the charge,
// stripping the ball, gathering it, a free save, and last the run towards a target chosen afresh.
// Staying in the state depends on the position code found at the end.
int GOALIE_chargeOut(MatchPlayer* keeper) {
    KeeperRecord& r = KEEPER_record(keeper);
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    KEEPER_reportMoveClass(keeper, 8);
    r.saveFacing = headingTo(keeper->body.position, ball.position);
    if (ms.phase != PHASE_IN_PLAY && ms.phase != 7) {
        PLAYER_setState(keeper, 13, false, 0, 0);
        return 0;
    }
    if (r.planActive) return PLAYER_setState(keeper, 13, true, 0, 0);

    // Stripping the ball off an attacker.
    MatchPlayer* L = ball.lastToucher;
    const kcd::ShotThreat reading = kcd::readLastToucher(L);
    const float e = reading.allowance;
    // The allowance makes him count as nearer than he is: 400 units away from a fake shot is
    // treated as 160.
    const float D = PLAYER_getDistanceToBall(keeper) - e;
    const float rushing = float(PLAYER_getAttribute(keeper, kcd::kRushing, false));
    // A rushing attribute of 50 lengthens the strip range by half.
    const float stripRange = kcd::feet("CHARGE_STRIP_RANGE") * (1.0f + rushing / 100.0f);
    // With no toucher the value 1.0 lies beyond the half turn that separates two headings at most,
    // so the angle test fails.
    const float A = L ? GEOM_absAngleDiff(reading.passDirection -
                                          headingTo(L->body.position, keeper->body.position))
                      : 1.0f;
    // Either he is within strip range, or a pending pass is heading within 45 degrees of him, or
    // is really a shot, and he is under 160 units off.
    const bool consider =
        D <= stripRange || (reading.passPending && D < kcd::kPassStripRange &&
                            (A < kcd::kPassStripAngle || reading.kind == kcd::kShotKind));
    const bool mateLoose = L && L->side == keeper->side && ball.owner != L;
    if (consider && L && !mateLoose && ball.position.y < 48.0f) {
        const float control = float(PLAYER_getAttribute(L, kcd::kBallControl, false));
        // Dividing by 16 undoes the scaling in feet(), since this setting is in degrees; 360 then
        // turns it into turns. A setting of 30 with control 80 and rushing 40 gives 60 degrees, or
        // 0.167. The cap is a quarter turn, and the floor of 1 keeps a rushing of 0 from dividing
        // by zero.
        const float S = std::fmin(kcd::feet("CHARGE_STRIP_ANGLE") / 16.0f *
                                      (control / std::fmax(rushing, 1.0f)) / 360.0f,
                                  0.25f);
        const float turn =
            GEOM_absAngleDiff(headingTo(L->body.position, ball.position) - keeper->body.facing);
        const float lGap = groundDistance(L->body.position, ball.position) + e;
        // He holds off when he faces much the same way as the ball lies from the toucher and is no
        // nearer to it than the toucher is: he would be going in from behind.
        const bool strip = !(turn <= S && D >= lGap);
        // A ball with no owner, 96 units or more from its toucher, is not at anyone's feet and is
        // left to the gathering attempt below.
        if (strip && !(lGap >= 96.0f && !ball.owner)) {
            const bool inside = GOALIE_isInFrontBox(keeper->side, ball.position,
                                                    kcd::feet("CHARGE_STRIP_BOX_WIDTH"),
                                                    kcd::feet("CHARGE_STRIP_BOX_LENGTH"));
            // Outside the box he slides in; inside it he goes in standing, to take the ball
            // off the attacker's feet.
            if (inside) {
                // If no tackle can start he does not lose the tick but goes on to gather or run.
                if (kcd::startTackle(keeper, 4)) return 0;
            } else {
                kcd::startTackle(keeper, 1);
                return 0;
            }
        }
    }
    if (!ball.owner && ball.position.y < 160.0f && GOALIE_tryCollect(keeper)) return 0;
    if (!GOALIE_isControllerBusy(keeper)) {
        GOALIE_considerFreeSave(keeper, false);
        if (r.freeSave) {
            r.getupDelay = 0;
            GOALIE_settleFacing(keeper);
            return PLAYER_setState(keeper, 15, true, 0, 0);
        }
    }
    KeeperThreat threat;
    GOALIE_findThreat(keeper, &threat);
    float speed = 9.0f;
    if (threat.player) {
        const float gap = groundDistance(keeper->body.position, threat.player->body.position);
        // Far from the threat he runs midway between 9 and the threat's own speed, so against an
        // attacker at 5 he runs at 7. Within the range he keeps the full 9.
        if (gap > kcd::feet("CHARGE_FULLSPEED_RANGE")) {
            const float v = threat.player->body.speed;
            speed = std::fmax((9.0f - v) * 0.5f + v, 3.0f);
        }
        if (threat.player->side == keeper->side && ball.owner != threat.player)
            return PLAYER_setState(keeper, 13, true, 0, 0);
    }
    Vector3 target;
    int code = GOALIE_choosePosition(threat, keeper, &target);
    keeper->keeperStanceWanted = threat.player && ball.owner == threat.player ? 1 : 0;
    if (code == 6) {
        keeper->stateArg1 = 6;
        // stateArg2 counts the ticks since code 6 was last chosen, so it restarts whenever the
        // code comes up again.
        keeper->stateArg2 = 0;
    } else if (keeper->stateArg1 == 6) {
        ++keeper->stateArg2;
        // Keeps a committed charge going when the code changes: with a commit time of 10 the next
        // 9 ticks still count as code 6, aimed at an anticipated point, as long as somebody owns
        // the ball. Without it one different choice could end the charge at the test below.
        if (keeper->stateArg2 < SettingsDatabase::Instance().GetInt("CHARGE_COMMIT_TIME") &&
            ball.owner) {
            code = 6;
            GOALIE_anticipate(&target, threat, keeper,
                              SettingsDatabase::Instance().GetInt("TARGET_ANTICIPATION"));
            target.y = 0.0f;
        }
    }
    // When the owner runs within 90 degrees of the keeper's own facing he is chasing, so the
    // target is pushed on past itself along the line from the ball. A strip range of 160 units
    // adds 512.
    if (ball.owner && GEOM_absAngleDiff(ball.owner->body.facing - keeper->body.facing) <= 0.25f) {
        const float h = headingTo(ball.position, target);
        target = offsetBy(target, h, kcd::feet("CHARGE_STRIP_RANGE") * 3.2f);
    }
    PLAYER_setMoveTarget(keeper, target);
    const float aggression = PLAYER_getAttributeFraction(keeper, kcd::kAggression);
    // He stops close to the target, at 112 units with aggression 0.5. He also stops while moving
    // if the target lies more than 135 degrees off his facing, so that he turns before running.
    if (groundDistance(keeper->body.position, target) < 128.0f - 32.0f * aggression)
        speed = 0.0f;
    else if (GEOM_absAngleDiff(keeper->body.facing - headingTo(keeper->body.position, target)) >
                 0.375f &&
             keeper->body.speed > 0.75f)
        speed = 0.0f;
    PLAYER_setTargetSpeed(keeper, speed);
    // Codes 5 and 6 are the ones that keep him charging; with another code he goes back to state
    // 13.
    if (code != 5 && code != 6) return PLAYER_setState(keeper, 13, true, 0, 0);
    return 0;
}

} // namespace AI
