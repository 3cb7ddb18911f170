// Kicks and the ball in flight: every kick is recorded; a lofted ball, a kick out of defence or
// a long restart kick is judged a moment later from where the ball is predicted to come down.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/play_common.h"
#include "audio/commentary/situations/situation_tag.h"
#include "audio/crowd/crowd_excitement.h"

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"

#include <cmath>

namespace kicks {

using namespace play_common;

// Kick-kind bits of event 86.
constexpr int kShot = 4, kLofted = 8, kLongKickA = 0x10, kLongKickB = 0x20, kLoftedAtOnce = 0x800;
// Half the goal's width in pitch units; with the margin of 16 used below, a kick within about 217
// of the middle counts as from the goal mouth.
constexpr float kGoalHalfWidth = 201.408f;

// There is one pending check, tagged with the kick family. The next kick cancels it, so the flight
// that gets judged is that of the latest kick.
void armFlightCheck(uint32_t delay) {
    AiAUDIO_setPendingCheck(&SituationTagged<SituationFamily::Kick, &AiAUDIO_checkBallFlight>::call,
                            delay);
}

// A landing past the mark at `mark` from the end the kick came from.
bool landsPast(float kickZ, float landingZ, float mark) {
    // Marks are distances from the halfway line on the kicker's own side. With a mark of 720, a
    // kick from z = 2000 passes when it lands at 700 and fails at 800; from z = -2000 it must land
    // above -720. A kick from exactly 0 never passes.
    return (kickZ > 0.0f && landingZ < mark) || (kickZ < 0.0f && landingZ > -mark);
}

void lineType14(int speechId, int32_t flag) {
    say(speechId, 14, {4, flag, 0});
}

// Where a restart kick comes down, seen from the end it was taken from.
void judgeRestartKick(float landingX, float landingZ, bool out) {
    const AiAudioState& s = AiAUDIO_state();
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float h = f.halfLength;
    // Central reaches 320 beyond half of the half-width on either side of the middle.
    const bool central = std::fabs(landingX) <= f.halfWidth / 2.0f + 320.0f;
    const bool fromNegative = s.kickStart[2] <= 0.0f;
    if (out) {
        // Going out behind the end it was taken from is tested before the touchline. A kick that
        // leaves over the far goal line between the touchlines gets no line.
        if (fromNegative ? landingZ < -h : landingZ > h)
            lineType14(1440, 2);
        else if (std::fabs(landingX) > f.halfWidth)
            lineType14(1441, 4);
        return;
    }
    const bool sameHalf = fromNegative ? landingZ <= 0.0f : landingZ >= 0.0f;
    if (sameHalf) {
        // The two ends measure a short kick differently: 1440 from the -z line, 1280 from +z.
        const bool shortKick = fromNegative ? landingZ < 1440.0f - h : landingZ > h - 1280.0f;
        if (shortKick)
            central ? lineType14(1442, 8) : lineType14(1447, 256);
        else
            central ? lineType14(1444, 32) : lineType14(1445, 64);
        return;
    }
    // In the far half a wide landing has its own line. A central one is varied by percent(),
    // sharing 1444 with the longer central kicks that stay in the near half.
    if (!central)
        lineType14(1446, 128);
    else if (percent() > 39)
        lineType14(1439, 1);
    else
        lineType14(1444, 32);
}

void judgeLoftedBall(const AiAudioFlightDelta& d) {
    AiAudioState& s = AiAUDIO_state();
    AI::MatchPlayer* kicker = s.lastKicker;
    if (AI::BALL_getMaxHeight() < 104.0f) return;
    // Cleared before the next test, so a ball that is going out, going in or flying sideways
    // leaves no old values behind.
    s.longBallKind = s.longBallTurn = 0;
    if (s.flightSide == 2 || AI::BALLPATH_isOutPredicted() || AI::BALLPATH_isGoalPredicted())
        return;
    // A second long ball within 150 ticks gives 4 if it flies the same way as the last and 3 if it
    // comes back. Otherwise 1 is forward and 2 backward: a team with direction 1 attacks towards
    // -z, so a flight towards -z has side 0, differs from 1 and gives 1.
    if (within(s.longBallTick, 150))
        s.longBallKind = uint16_t(3 + (s.previousFlightSide == s.flightSide));
    else
        s.longBallKind = uint16_t(1 + (AI::MATCH_team(kicker->side).direction == s.flightSide));
    s.longBallTurn = uint16_t(1 + (s.previousFlightSide != s.flightSide));
    s.longBallTick = now();
    const bool attackingThird = AiAUDIO_playerZone(kicker) == AIZONE_ATTACKING;
    // When praise for the kicker is given, it takes the place of the long-ball line, but the kind,
    // turn and tick set above still stand.
    if (!attackingThird && d.length >= 192.0f && AiAUDIO_praiseAttribute(kicker, 8)) return;
    if (s.longBallKind == 3)
        say(1395, 12, {1, 0x800});
    else if (s.longBallKind == 4)
        say(1390, 12, {1, 64});
    else if (s.longBallKind == 1 && s.longBallTurn == 1)
        say(1391, 12, {1, 128});
    else if (s.longBallKind == 1 && attackingThird)
        say(1393, 12, {1, 512});
    else if (s.longBallKind == 1 && AiAUDIO_isInPenaltyArea(s.kickStart[0], s.kickStart[2]))
        say(1394, 12, {1, 1024});
    else
        say(1392, 12, {1, 256});
}

// A ball hit out of the defence: a keeper's long kick or a clearance.
void judgeClearance(float landingZ) {
    AiAudioState& s = AiAUDIO_state();
    AI::MatchPlayer* kicker = s.lastKicker;
    const float kx = s.kickStart[0], kz = s.kickStart[2];
    if (AI::BALL_getMaxHeight() < 128.0f || AI::BALLPATH_isOutPredicted()) return;
    if (kicker->role == 0) {
        // A goalkeeper's kick sets attack state 7 along with the line, except in state 8, which
        // belongs to restart kicks.
        if (attackState() != 8 && landsPast(kz, landingZ, 720.0f)) {
            EXCITE_setAttackState(7);
            say(1281, 7, {1, 4});
        }
        return;
    }
    const float h = AI::FIELD_get().halfLength;
    // Tried from the tightest starting area to the widest, with a mark that moves towards halfway.
    // From z near the goal line at +h, landing at 1000 is enough from the goal mouth (1200), but
    // not from elsewhere in the penalty area (960).
    if (std::fabs(kx) < kGoalHalfWidth + 16.0f && std::fabs(kz) >= h - 80.0f &&
        landsPast(kz, landingZ, 1200.0f))
        say(838, 1, {1, 8});
    else if (AiAUDIO_isInPenaltyArea(kx, kz) && landsPast(kz, landingZ, 960.0f))
        say(837, 1, {1, 4});
    else if (landsPast(kz, landingZ, 720.0f))
        say(836, 1, {1, 2});
    else
        return;
    EXCITE_addPlayerRating(2, 1, kicker);
    EXCITE_setAttackState(7);
}

} // namespace kicks

void AiAUDIO_getFlightDelta(AiAudioFlightDelta* out) {
    // All three values are zero when the ball is held, out of play, has no known kicker or has no
    // predicted bounce. A length of zero therefore means there is no flight to judge.
    if (!out) return;
    *out = AiAudioFlightDelta{0.0f, 0.0f, 0.0f};
    const AiAudioState& s = AiAUDIO_state();
    AI::BallPathEntry bounce{};
    if (AI::BALL_get().owner || !s.lastKicker || kicks::phase() != AI::PHASE_IN_PLAY ||
        !AI::BALLPATH_getFirstBounce(&bounce))
        return;
    out->dx = bounce.x - s.kickStart[0];
    out->dz = bounce.z - s.kickStart[2];
    out->length = AI::GEOM_approxLength2D(out->dx, out->dz);
}

void AiAUDIO_onBallKicked(AI::MatchPlayer* kicker, int kind) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    // The engine can report two kicks in one step (a launch and its re-aim, or a touch straight
    // off it): one line for the step.
    const bool sameKick = s.lastKicker && s.kickTick == now();
    // The same-step test above must read the old kicker and tick, so it comes before they are
    // overwritten here.
    s.previousKicker = s.lastKicker;
    s.lastKicker = kicker;
    s.kickKind = kind;
    // Drops the check armed for the previous kick, which would otherwise judge the new flight with
    // the wrong timing.
    AiAUDIO_setPendingCheck(nullptr, 0);
    s.shotDetail = 0;
    s.kickTick = now();
    if (!kicker) return;
    s.kickStart[0] = kicker->body.position.x;
    s.kickStart[1] = kicker->body.position.y;
    s.kickStart[2] = kicker->body.position.z;
    // The nearest opponent matters for a pressed outfield kick. A goalkeeper's kick needs no
    // pressure below, so no search is made for him.
    const AI::MatchPlayer* nearest =
        kicker->role == 0 ? kicker : nearestToBall(1 - kicker->side, false);
    s.longBallKind = 0;
    // An exact comparison, not a bit test: a lofted kick with any other bit set also ends the
    // sequence of long balls.
    if (kind != kicks::kLofted) s.longBallTurn = 0, s.longBallTick = 0;
    const bool farHalf = inOpponentsHalf(kicker);
    // A free kick's tap and its strike a few ticks later are both long kicks of the restart:
    // one line for them.
    const bool longLineDue = !sameKick && lineRepeatGapPassed(s.longKickLineTick);
    // In the opponents' half the long-kick bits win over the lofted one; in the kicker's own half
    // they fall through to the tests below. The tick moves only when a line is requested.
    if ((kind & kicks::kLongKickA) && farHalf) {
        if (longLineDue) say(1397, 12, {1, 0x2000}), s.longKickLineTick = now();
    } else if ((kind & kicks::kLongKickB) && farHalf) {
        if (longLineDue) say(1399, 12, {1, 0x8000}), s.longKickLineTick = now();
    } else if (kind & kicks::kLofted) {
        EXCITE_setAttackState(1);
        kicks::armFlightCheck(16);
    } else if (kind & kicks::kLoftedAtOnce) {
        // The kind is rewritten to the plain lofted bit, so later readers treat both lofted kinds
        // alike. This one gets its line at once and arms no check.
        s.kickKind = kicks::kLofted;
        EXCITE_setAttackState(1);
        if (!AI::BALLPATH_isGoalPredicted() && !AI::BALLPATH_isOutPredicted())
            say(1388, 12, {1, 16});
    } else {
        bool armed = false;
        // A kick from deep in the own zone is worth checking if a goalkeeper took it or an
        // opponent is within 400 of the ball. Otherwise a shot from the far half gets a much
        // shorter delay.
        if (AiAUDIO_playerZone(kicker) == AIZONE_OWN &&
            std::fabs(s.kickStart[2]) > penaltyLine() - 400.0f &&
            (kicker->role == 0 || (nearest && groundDistanceToBall(nearest) <= 400.0f))) {
            kicks::armFlightCheck(37);
            armed = true;
        }
        if (!armed && (kind & kicks::kShot) && farHalf) kicks::armFlightCheck(5);
    }
}

bool AiAUDIO_checkBallFlight() {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    // Once somebody has the ball or play has stopped there is no flight left, so both sides go
    // back to 2, meaning no direction.
    if (AI::BALL_get().owner || !s.lastKicker || phase() != AI::PHASE_IN_PLAY) {
        s.flightSide = s.previousFlightSide = 2;
        return true;
    }
    AiAudioFlightDelta d;
    AiAUDIO_getFlightDelta(&d);
    const float adx = std::fabs(d.dx), adz = std::fabs(d.dz);
    // 1 is a flight towards +z, 0 towards -z, and 2 one that is short or mostly sideways. dx = 100
    // and dz = -500 give 0, while dx = 600 and dz = 500 give 2.
    s.flightSide = adz > adx && adz > 320.0f && d.length >= 160.0f ? (d.dz > 0.0f ? 1 : 0) : 2;
    AI::BallPathEntry bounce{};
    if (!AI::BALLPATH_getFirstBounce(&bounce)) return true;
    const float landingZ = s.kickStart[2] + d.dz;
    if (s.kickKind & kicks::kLofted) {
        kicks::judgeLoftedBall(d);
    } else if (attackState() == 8) {
        kicks::judgeRestartKick(bounce.x, landingZ, AI::BALLPATH_isOutPredicted());
    } else if (AiAUDIO_playerZone(s.lastKicker) == AIZONE_OWN &&
               std::fabs(s.kickStart[2]) > penaltyLine() - 288.0f && attackState() != 3) {
        s.previousFlightSide = s.flightSide;
        kicks::judgeClearance(landingZ);
        return true;
    }
    // Stored after the judging, because judgeLoftedBall compares this flight with the one before
    // it.
    s.previousFlightSide = s.flightSide;
    return true;
}

void AiAUDIO_onBallBlocked(AI::MatchPlayer* player, int variant) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    if (variant == 2 || s.goalPendingTeam != 2 || !playPhase()) return;
    // After attack state 3 the block counts as one of an opposing shot, whatever kick bits were
    // recorded.
    const bool freeKick = previousAttackState() == 3;
    const bool opposingShot = freeKick || (s.lastKicker && (s.kickKind & kicks::kShot) &&
                                           (!player || player->side != s.lastKicker->side));
    if (player && (variant == 1 || opposingShot) && AiAUDIO_isInOwnHalf(player)) {
        bool spoke = false;
        if (freeKick && player->state == 44) {
            say(848, 1, {1, 0x2000});
            // Needs a block in front of the goal: within 1056 of the middle and no more than 240
            // short of the penalty line. A ball still predicted to go in gets no line.
            spoke = true;
        } else if (opposingShot && !AI::BALLPATH_isGoalPredicted() && !(AI::BALL_get().flags & 2) &&
                   std::fabs(player->body.position.x) < 1056.0f &&
                   std::fabs(player->body.position.z) > penaltyLine() - 240.0f) {
            say(847, 1, {1, 0x1000});
            spoke = true;
        }
        if (spoke) AiAUDIO_countB(player);
    }
    // Done even when no line was spoken. With no last kicker, a flight check still pending gives
    // up and resets its sides, while the blocked player stays available as previousKicker.
    s.previousKicker = s.lastKicker;
    s.lastKicker = nullptr;
    EXCITE_get().moveListOpen = 0;
    EXCITE_get().moveListCount = 0;
}
