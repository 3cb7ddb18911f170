// The commentary of open play: kicks and the ball in flight, passes and runs with the ball,
// goalkeepers' saves and goals. Each analyser reads the match and the match-audio record and
// speaks through the speech entry or the request queues (audio/commentary/commentary.h).
#pragma once
#include <cstdint>

namespace AI {
struct MatchPlayer;
} // namespace AI

// Puts the analysers of open play into the match-audio table (at start-up; tests in set-up).
void AiAUDIO_installPlayAnalysers();

// ---- Kicks and the ball in flight --------------------------------------------------------

// Event 86: records the kick, speaks for some long kicks at once and arms the flight check.
void AiAUDIO_onBallKicked(AI::MatchPlayer* kicker, int kind);
// The pending check after a kick: judges the predicted landing. Always finished (true).
bool AiAUDIO_checkBallFlight();
// Events 78 (variant 0), 134 (1) and 133 (2): a shot blocked by the wall or a defender.
void AiAUDIO_onBallBlocked(AI::MatchPlayer* player, int variant);
struct AiAudioFlightDelta {
    float length, dx, dz;
};
// From the kick to the predicted first bounce; all 0 without a loose ball in flight.
void AiAUDIO_getFlightDelta(AiAudioFlightDelta* out);

// ---- Passes and runs ---------------------------------------------------------------------

bool AiAUDIO_onPossessionChange(AI::MatchPlayer* owner);
bool AiAUDIO_onPassCompleted(AI::MatchPlayer* passer, AI::MatchPlayer* receiver);
bool AiAUDIO_onPassLost(AI::MatchPlayer* passer, AI::MatchPlayer* interceptor);
bool AiAUDIO_isPassTargetAhead(const AI::MatchPlayer* receiver, const AI::MatchPlayer* passer,
                               float dx, float dz);
bool AiAUDIO_isCrossFromWide(const AI::MatchPlayer* passer, const AI::MatchPlayer* receiver);
void AiAUDIO_onRun(AI::MatchPlayer* holder);
// 0 still going or nothing; 1 a defender beaten with another ahead, 2 only the keeper left,
// 3 nobody left, 4 the keeper beaten with a defender goal-side, 5 the keeper beaten, nobody left.
int AiAUDIO_getDribbleOutcome(AI::MatchPlayer* holder);
// The nearest player of a team within 16 x radius of the ball, or goal-side of it within the
// angle (degrees) of the line from his own goal; null for none.
AI::MatchPlayer* AiAUDIO_findGoalSidePlayer(int team, const AI::MatchPlayer* excludedA,
                                            const AI::MatchPlayer* excludedB, int radius,
                                            float angleDegrees);
// A quality worth praising (kind 0 shot power, 2 tackling, 4 passing, 8 heading, 9 pace) when
// the player's attribute is perfect; true when it spoke.
bool AiAUDIO_praiseAttribute(const AI::MatchPlayer* player, int kind);

// ---- Saves -------------------------------------------------------------------------------

// Event 87: the keeper, the save kind 0..11, the hold value and the flag byte.
void AiAUDIO_onKeeperSave(AI::MatchPlayer* keeper, int kind, int hold, int flag);
void AiAUDIO_onPenaltySave(AI::MatchPlayer* keeper, int kind, int hold);

// ---- Goals -------------------------------------------------------------------------------

// Event 128: the conceding goalkeeper and the scorer.
void AiAUDIO_onGoal(AI::MatchPlayer* keeper, AI::MatchPlayer* scorer);
void AiAUDIO_scheduleScoreAnnouncement();
// Per step: the score announcement a few seconds after a goal.
void AiAUDIO_announceScore();
void AiAUDIO_onPenaltyGoal(AI::MatchPlayer* keeper, AI::MatchPlayer* scorer);
// A one-goal game (or level) for the side with `ahead` goals, late in the match.
bool AiAUDIO_isCloseFinish(int behind, int ahead);
