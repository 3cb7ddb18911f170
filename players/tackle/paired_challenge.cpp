/*
 * Picks, predicts and plays two-player challenge animations, where one clip drives the challenger
 * and its partner clip the opponent. Start-up files the clips in shared tables by kind, relative
 * angle and distance; a lookup sorts the live positions by the same rule and reads one cell. A
 * pair that is played either puts the opponent down while the challenger enters the winning state,
 * or sends both down as a foul. The winning state then waits for the contact frame, compares the
 * ball with its predicted place, and plays it, gathers it or gives it up. The tables must be
 * filled before any lookup can succeed.
 */
#include "players/tackle/paired_challenge.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/tackle/jostle.h"
#include "players/tackle/poke.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_events.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tackle_records.h"
#include "system/game_maths.h"

namespace paired_challenge_detail {

using AI::MatchPlayer;
using namespace tackle_common;

constexpr int kClipRow = 1;
constexpr int kChallengeColumn = 16;
constexpr int kWinState = 32;
constexpr int kFallState = 7;
constexpr int kActionState = 6;
constexpr float kFarBand = 214.0f; // 198 + 16
constexpr float kNearBand = 62.0f;
constexpr float kMaxDistance = 246.0f;
constexpr int kBallLookAhead = 6;
constexpr float kHighBall = 32.0f;
constexpr float kBallTolerance = 8.0f;
// A won ball knocked out of play is played this far ahead of him instead; the knock is judged
// over this many ticks beyond its flight (about until he meets it again).
constexpr float kShortKnock = 35.0f;
constexpr int kKnockMeetTicks = 30;
constexpr uint32_t kFlagPaired = 1;
constexpr uint32_t kFlagWins = 0x20;
constexpr uint32_t kFlagBothDown = 0x40;
// Indexed by kind, so kind 0 tests flag 8, kind 1 flag 4 and kind 2 flag 2. A clip carrying 8 and
// 2 is filed in tables 0 and 2.
constexpr uint32_t kTableFlags[3] = {8, 4, 2};

// Holds bare pointers to the bank's clips and owns none of them, so the clips must outlive the
// table. An empty cell is null and means no pair for that angle and distance.
AI::PairedChallengeTables g_tables;

AI::BallWinWork* work(const MatchPlayer* player) {
    AI::TacklePlayerRecord* r = AI::TACKLE_workRecord(player, kWinState);
    return r ? &r->work.win : nullptr;
}

// The pair is stored as one variant chain, the challenger's clip at its head and the opponent's as
// variant 1. A clip with no second variant gives null.
const Animation::Sequence* partnerOf(const Animation::Sequence* clip) {
    return clip && clip->GetVariantCount() > 1 ? clip->GetVariant(1) : nullptr;
}

// The opponent's heading to where the ball will be.
float ballLine(const MatchPlayer* opponent) {
    return AI::PLAYER_getAngleToPoint(opponent, predictedBall(kBallLookAhead));
}

// Moves a player over the partner's pair-offset frame so that he ends where the pair wants him.
void slideTo(MatchPlayer* player, const Vector3& wanted, int frames) {
    // Only the ground offset is spread over the frames; with no pair-offset frame the count is 0
    // and he stays where he is.
    const float dx = wanted.x - player->body.position.x, dz = wanted.z - player->body.position.z;
    if (frames > 0) moveOverTime(player, dx, dz, float(frames));
}

int partnerFrames(const Animation::Sequence* partner) {
    const Animation::SequenceTag* tag = nullptr;
    return AI::TACKLE_findPairOffsetTag(partner, &tag) ? tag->Frame() : 0;
}

// Where the opponent is to stand, from the challenger and the pair's summaries.
Vector3 partnerPlace(const MatchPlayer* challenger, const Animation::Sequence* clip,
                     const Animation::Sequence* partner) {
    // The result hangs on the challenger's facing at the moment of the call, so he must already be
    // turned for the clip.
    float distance = 0.0f, direction = 0.0f;
    partner->GetSummaryOffsetTo(clip, &distance, &direction);
    Vector3 out;
    GEOM_pointAtHeading(&challenger->body.position, distance, challenger->body.facing + direction,
                        &out);
    return out;
}

// The knock that takes the won ball: one that would run out of play before he meets it again (a
// defender winning it facing his own line puts it behind or into his own net) is played short
// along the same way, or stopped at his feet when even that runs out, so that he keeps it.
void knockWonBall(AI::MatchPlayer* winner, const Vector3& point, int ticks) {
    // Copied before the first kick, so that each retry is measured from the same spot and along
    // the same heading.
    const Vector3 ball = AI::BALL_get().position;
    const float heading = MATH_atan2(point.x - ball.x, point.z - ball.z);
    Vector3 target = point;
    // Each pass really launches the ball and then asks whether that launch stays in play,
    // preparing a shorter target only on failure. The order is the full point, then 35 units, then
    // the ball's own spot, which the kick after the loop plays without a further test. The tick
    // count stays the same, so a shorter knock is also a slower one.
    for (const float shortKnock : {kShortKnock, 0.0f}) {
        AI::BALL_kickToLanding(winner, target, ticks, 128);
        if (AI::BALLPATH_touchKeepsInPlay(ticks + kKnockMeetTicks)) return;
        GEOM_pointAtHeading(&ball, shortKnock, heading, &target);
        target.y = 0.0f;
    }
    AI::BALL_kickToLanding(winner, target, ticks, 128);
}

} // namespace paired_challenge_detail

namespace AI {

namespace pcd = paired_challenge_detail;
using namespace tackle_common;

const PairedChallengeTables& TACKLE_pairedTables() {
    return pcd::g_tables;
}

// Filing and lookup both sort through here, so a changed limit moves both together. Angles are in
// turns and distances in ground units.
void TACKLE_classifyRelative(float angle, float distance, int* outSector, int* outBand) {
    const float a = wrap(angle);
    const float m = std::fabs(a);
    int step = 4;
    // Sectors 0 to 4 run from straight ahead to behind on the positive side, 9 down to 5 on the
    // negative. An angle of -50/360 gives step 1 and so sector 8; a distance of 100 gives band 1.
    // Straight ahead is split between sectors 0 and 9 by the sign.
    if (m < 23.0f / 360.0f)
        step = 0;
    else if (m < 68.0f / 360.0f)
        step = 1;
    else if (m < 113.0f / 360.0f)
        step = 2;
    else if (m < 158.0f / 360.0f)
        step = 3;
    *outSector = a >= 0.0f ? step : 9 - step;
    *outBand = distance >= pcd::kFarBand ? 2 : (distance >= pcd::kNearBand ? 1 : 0);
}

// Each cell keeps one clip per kind, so a later clip with the same sector and band replaces the
// earlier one. A clip without a partner is not filed.
void TACKLE_addPairedChallenge(const Animation::Sequence* clip) {
    const Animation::Sequence* partner = pcd::partnerOf(clip);
    if (!partner) return;
    float distance = 0.0f, direction = 0.0f;
    partner->GetSummaryOffsetTo(clip, &distance, &direction);
    int sector = 0, band = 0;
    TACKLE_classifyRelative(direction, distance, &sector, &band);
    for (int kind = 0; kind < 3; ++kind)
        if ((clip->Flags() & pcd::kTableFlags[kind]) != 0)
            pcd::g_tables.table[kind][sector * PAIRED_BANDS + band] = clip;
}

void TACKLE_initPairedChallenges() {
    // Emptied before the bank is looked up, so a missing bank leaves tables in which every lookup
    // finds nothing, and a repeated call keeps no old pointers.
    std::memset(static_cast<void*>(&pcd::g_tables), 0, sizeof(pcd::g_tables));
    Animation::SequenceBank* bank = Animation::MainBank();
    if (!bank) return;
    for (const Animation::Sequence* s =
             bank->FindFirst(pcd::kClipRow, pcd::kChallengeColumn, -1, false);
         s; s = bank->FindNext()) {
        const uint32_t f = s->Flags();
        // Only the head of a chain is filed; otherwise the partner's clip could be taken for a
        // challenge of its own.
        if (!s->IsVariantChainHead() || (f & pcd::kFlagPaired) == 0) continue;
        // A pair must say how it ends, since prediction and playing both branch on these two
        // flags.
        if ((f & (pcd::kFlagWins | pcd::kFlagBothDown)) == 0) continue;
        // Filing reads the chain, not the cell search: the search position stays.
        TACKLE_addPairedChallenge(s);
    }
}

// Both results are null on every refusal, so callers need test only the clip.
void TACKLE_findPairedChallenge(const MatchPlayer* challenger, const MatchPlayer* opponent,
                                const Animation::Sequence** outClip,
                                const Animation::Sequence** outPartner, int kind) {
    *outClip = nullptr;
    *outPartner = nullptr;
    if (!challenger || !opponent || kind < 0 || kind > 2) return;
    const float b = pcd::ballLine(opponent);
    // The challenger's bearing is taken from the opponent and measured against the opponent's line
    // to the ball, not against the way his body faces.
    const float a = wrap(PLAYER_getAngleToPlayer(opponent, challenger) - b);
    const float d = groundDistance(challenger, opponent);
    // The widest band has no upper limit of its own, so this test confines it to distances from
    // 214 to 246.
    if (d > pcd::kMaxDistance) return;
    int sector = 0, band = 0;
    TACKLE_classifyRelative(a, d, &sector, &band);
    const Animation::Sequence* clip = pcd::g_tables.table[kind][sector * PAIRED_BANDS + band];
    if (!clip) return;
    // Only a winning pair must prove that the ball will be within reach at contact; a pair that
    // sends both down skips these tests.
    if (clip->Flags() & pcd::kFlagWins) {
        const Animation::SequenceTag* tag = nullptr;
        const int frame = clip->GetContactFrameTag(&tag) ? tag->Frame() : 0;
        const Vector3 p = predictedBall(frame);
        // The opponent is carried forward at his present velocity to the contact frame, to be
        // compared with the ball at that same moment.
        Vector3 r = opponent->body.position;
        r.x += opponent->body.velocity.x * float(frame);
        r.z += opponent->body.velocity.z * float(frame);
        const float e = std::fabs(wrap(b - MATH_atan2(p.x - r.x, p.z - r.z)));
        const float g = GEOM_groundDistance(p, r);
        const BallState& ball = BALL_get();
        const float ballTravel = MATH_atan2(ball.velocity.x, ball.velocity.z);
        // The looser case for a ball running the same way as the opponent and close to him now:
        // the gap at contact may reach 128 instead of 80, and its bearing is ignored. With a
        // predicted gap of 100, a ball rolling along with him passes here but a crossing ball is
        // refused.
        const bool alongside =
            std::fabs(wrap(ballTravel - travelDirection(opponent))) < 0.125f &&
            GEOM_groundDistance(opponent->body.position, ball.position) < 80.0f && g < 128.0f;
        if (!alongside && (e > 0.125f || g > 80.0f)) return;
    }
    *outClip = clip;
    *outPartner = pcd::partnerOf(clip);
}

bool TACKLE_isRunningAt(const MatchPlayer* challenger, const MatchPlayer* opponent) {
    // An eighth of a turn is 45 degrees to either side of the line to the opponent, judged by his
    // movement rather than his facing.
    return std::fabs(wrap(travelDirection(challenger) -
                          PLAYER_getAngleToPlayer(challenger, opponent))) < 0.125f;
}

// Returns 0 when the ball would be won, 1 for a pair that sends both down or for a poke against an
// opponent, and 3 for no challenge. Without an opponent a possible poke counts as 0.
int TACKLE_predictChallenge(const MatchPlayer* challenger, const MatchPlayer* opponent, int kind,
                            bool pokeFullWindow) {
    if (!challenger) return 3;
    MatchPlayer* self = const_cast<MatchPlayer*>(challenger);
    if (!opponent) return PLAYER_tryAvoidTackle(self, nullptr, pokeFullWindow) ? 0 : 3;
    const Animation::Sequence* clip = nullptr;
    const Animation::Sequence* partner = nullptr;
    TACKLE_findPairedChallenge(challenger, opponent, &clip, &partner, kind);
    if (clip) {
        const Animation::SequenceTag* tag = nullptr;
        // A ball above 32 units at the contact frame ends the prediction at 3, without falling
        // back to a poke.
        if (clip->GetContactFrameTag(&tag) && predictedBall(tag->Frame()).y > pcd::kHighBall)
            return 3;
        if (clip->Flags() & pcd::kFlagWins) return 0;
        if (clip->Flags() & pcd::kFlagBothDown) return 1;
        return 3;
    }
    // A poke is the only other way at the ball; without one there is no challenge.
    return PLAYER_tryAvoidTackle(self, nullptr, pokeFullWindow) ? 1 : 3;
}

bool TACKLE_playPairedChallenge(MatchPlayer* challenger, MatchPlayer* opponent,
                                const Animation::Sequence* clip,
                                const Animation::Sequence* partner) {
    // These refusals come before any event, state or clip is touched, so a false result leaves
    // both players as they were.
    if (!clip || !opponent || !challenger || BALL_isHeldForRestart(opponent)) return false;
    if (!TACKLE_noTeammateChallenging(challenger)) return false;
    // Taken once, before anyone is turned or moved, because both players' facings are built from
    // it.
    const float h = pcd::ballLine(opponent);
    TACKLE_postTackleStart(challenger, opponent, 4);
    // The opponent is turned to the ball line and the challenger to that line plus this
    // difference, which keeps the angle between the two clips. A line of 0.25 and a difference of
    // 0.5 give 0.75, which wraps to -0.25.
    const float delta = partner ? clip->GetSummaryFacingDelta(partner) : 0.0f;
    const int frames = pcd::partnerFrames(partner);
    if (clip->Flags() & pcd::kFlagWins) {
        const int serial = kickSerial();
        if (TacklePlayerRecord* r = TACKLE_recordOf(challenger)) r->lastTouchKickSerial = serial;
        if (TacklePlayerRecord* r = TACKLE_recordOf(opponent)) r->lastTouchKickSerial = serial;
        // Must precede TACKLE_startBallWin, which copies this facing for the clip and for the
        // point the ball is played to.
        challenger->body.facing = wrap(h + delta);
        // The fall lasts as long as his clip, rounded up to whole ticks so that the state does not
        // end before the animation.
        PLAYER_setState(opponent, pcd::kFallState, true, int(std::ceil(durationOf(partner))), 0);
        playClip(opponent, partner, h, 8.0f, false);
        TACKLE_startBallWin(challenger, opponent, clip, partner);
        if (partner) pcd::slideTo(opponent, pcd::partnerPlace(challenger, clip, partner), frames);
        BALL_setLastToucher(challenger);
    } else if (clip->Flags() & pcd::kFlagBothDown) {
        // A carrier is parted from the ball before he goes down; any other owner keeps it.
        if (BALL_get().owner == opponent) BALL_loseOwner(opponent);
        PLAYER_setState(challenger, pcd::kFallState, true, int(std::ceil(durationOf(clip))), 0);
        PLAYER_setState(opponent, pcd::kFallState, true, int(std::ceil(durationOf(partner))), 0);
        playClip(challenger, clip, h + delta, 8.0f, false);
        playClip(opponent, partner, h, 8.0f, false);
        if (partner) pcd::slideTo(opponent, pcd::partnerPlace(challenger, clip, partner), frames);
        TACKLE_postFoul(challenger, opponent, partner, 1, 0, 0, 0, 0);
    }
    return true;
}

void TACKLE_startBallWin(MatchPlayer* winner, MatchPlayer* opponent,
                         const Animation::Sequence* clip, const Animation::Sequence* partner) {
    // The state is entered first because the work record is asked for under state 32; it is then
    // cleared so that nothing remains from earlier use.
    PLAYER_setState(winner, pcd::kWinState, false, 0, 0);
    TACKLE_clearWork(winner);
    BallWinWork* w = pcd::work(winner);
    if (!w) return;
    w->sequence = clip;
    w->partner = partner;
    w->opponent = opponent;
    w->facing = winner->body.facing;
    if (clip) clip->GetContactFrameTag(&w->contactTag);
    playClip(winner, clip, w->facing, 8.0f, false);
    const Animation::SequenceTag* tag = w->contactTag;
    // Remembered now so that contact can show whether the ball's course has changed in the
    // meantime.
    w->ballExpected = predictedBall(tag ? tag->Frame() : 0);
    // Runs the set-up step on the starting tick, while the winner still stands where the clip
    // begins.
    TACKLE_updateBallWin(winner);
}

// Sub-state 0 works out the times and the ball's target, 1 passes one update, 2 waits for contact
// and deals with the ball, and 3 waits for the clip to end. The result is 0 on every path.
int TACKLE_updateBallWin(MatchPlayer* winner) {
    BallWinWork* w = pcd::work(winner);
    if (!w) return 0;
    switch (winner->subState) {
    case 0: {
        const int frame = w->contactTag ? w->contactTag->Frame() : 0;
        // Contact is handled one tick ahead of the tagged frame: a start at tick 1000 with the tag
        // on frame 12 gives 1011. A clip of 40.5 ticks would end at 1041.
        w->contactTick = now() + frame - 1;
        w->endTick = now() + int(std::ceil(durationOf(w->sequence)));
        w->ballMarker = w->sequence ? w->sequence->FindTag(28) : nullptr;
        // The marker gives distance and heading relative to the winner's starting place and
        // facing, so the point must be fixed before the clip moves him.
        if (w->ballMarker) {
            GEOM_pointAtHeading(&winner->body.position, w->ballMarker->F32(12),
                                w->facing + w->ballMarker->F32(4), &w->ballPoint);
        } else if (const Animation::ClipSequence* clip = asClip(w->sequence)) {
            // Without a marker the target is 32 units beyond the clip's whole travel, which puts
            // the ball just ahead of him when he finishes.
            float distance = 0.0f, heading = 0.0f;
            clip->GetMoveBetween(0.0f, clip->Duration(), 0.0f, false, &distance, &heading);
            GEOM_pointAtHeading(&winner->body.position, distance + 32.0f, w->facing + heading,
                                &w->ballPoint);
        }
        winner->subState = w->sequence && w->sequence->GetPartCount() > 0 ? 1 : 2;
        break;
    }
    case 1:
        winner->subState = 2;
        break;
    case 2: {
        if (now() < w->contactTick) break;
        winner->subState = 3;
        if (TacklePlayerRecord* r = TACKLE_recordOf(winner)) r->pushApartFromTick = now() + 10;
        const Vector3& ball = BALL_get().position;
        // If the ball is more than 8 units from its predicted place, he does not touch it and
        // plays out the remaining ticks in the action state.
        if (GEOM_groundDistance(ball, w->ballExpected) > pcd::kBallTolerance) {
            PLAYER_setState(winner, pcd::kActionState, true, w->endTick - now(), 0);
            break;
        }
        const int toEnd = w->endTick - now() > 1 ? w->endTick - now() : 1;
        const Animation::SequenceTag* kickTag = w->sequence->FindTag(52);
        const Animation::SequenceTag* gatherTag = w->sequence->FindTag(54);
        // Tag 55 serves only when tag 54 is absent, and either counts only if the clip has no ball
        // marker and no kick tag.
        if (!gatherTag) gatherTag = w->sequence->FindTag(55);
        if (!w->ballMarker && !kickTag && gatherTag) {
            // Taken into the hands.
            BALL_setOwner(winner, true);
            BALL_holdByOwner(winner);
            PLAYER_setState(winner, 20, true, 0, 1);
            TACKLE_postGather(winner);
            break;
        }
        if (w->ballMarker) {
            const int frame = w->contactTag ? w->contactTag->Frame() : 0;
            // The marker's frame counts from the start of the clip, so the frames already played
            // are taken off: marker 30 and contact 12 leave 18 ticks. At least one tick is kept
            // for the flight.
            const int ticks = w->ballMarker->I32(8) - frame;
            pcd::knockWonBall(winner, w->ballPoint, ticks > 1 ? ticks : 1);
        } else {
            // Played on to where the clip ends (by the kick tag when it has one); he runs on
            // with it.
            pcd::knockWonBall(winner, w->ballPoint, toEnd);
            BALL_setOwner(winner, false);
        }
        BALL_setTouchKind(128);
        // Read again after the ball has been played, replacing for both players the serial stored
        // when the challenge began.
        const int serial = kickSerial();
        if (TacklePlayerRecord* r = TACKLE_recordOf(winner)) r->lastTouchKickSerial = serial;
        if (TacklePlayerRecord* r = TACKLE_recordOf(w->opponent)) r->lastTouchKickSerial = serial;
        if (w->ballMarker || kickTag) TACKLE_postTackleWon(winner, w->opponent, 5, 0);
        break;
    }
    default:
        if (now() >= w->endTick) {
            TRAP_startStand(winner, 0);
            // If the stand did not take him out of the winning state, state 3 is forced, so that
            // he cannot remain here after the clip has ended.
            if (winner->state == pcd::kWinState) PLAYER_setState(winner, 3, false, 0, 0);
        }
        break;
    }
    return 0;
}

bool TACKLE_findPairOffsetTag(const Animation::Sequence* sequence,
                              const Animation::SequenceTag** outTag) {
    *outTag = sequence ? sequence->FindTag(14) : nullptr;
    return *outTag != nullptr;
}

} // namespace AI
