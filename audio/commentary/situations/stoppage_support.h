// What the analysers of stoppages (fouls and cards, period and result summaries, shots off
// target, restarts and the clock) share: the clock in ticks, sides and thirds, the score and the
// type 3 period line, and how each of them installs itself in the analyser table.
#pragma once
#include "audio/commentary/situations/situation_tag.h"

#include <cstdint>

namespace AI {
struct MatchPlayer;
} // namespace AI

namespace stoppage {

uint32_t now();
// Unsigned ticks since a stored tick.
uint32_t since(uint32_t tick);
bool isShootOut();
bool isExtraTime();
int goalsOf(int side);
int onPitch(int side);
int sideOf(const AI::MatchPlayer* p); // 0 or 1; 2 for none
bool isKeeper(const AI::MatchPlayer* p);
bool inPenaltyArea(const AI::MatchPlayer* p);
bool inOwnThird(const AI::MatchPlayer* p);
bool inAttackingThird(const AI::MatchPlayer* p);
// z of the goal line a side defends.
float ownGoalZ(int side);
// Half the pitch length.
float halfLength();
// The type 3 period line: (m, a, b, story flags, the user's side's score situation).
void postPeriodLine(int a, int b);
// A competition is active: the match context's stage is a knockout match.
bool competitionActive();
int competitionKind();
// The result and tie questions the summaries ask (the commentary core's own answers will take
// their place): the goals as the result counts them, whether a score decides the tie, who wins
// it, the table place the user's side holds and the places a result leaves a team between.
void resultScores(int* first, int* second);
int tieOutcome(int first, int second);
int tieWinner();
int tablePosition();
// A team's zero-based reachable place: best (0) or worst (1), after a win (0), draw (1), loss (2).
int reachablePlace(int team, int worst, int result);
int resultPositionA(int team);
int resultPositionB(int team);
int aggregateTarget(int team);
// The first leg's goals of a two-legged tie; false when unknown or not a second leg.
bool firstLeg(int* home, int* away);
// A second leg level on aggregate, and whether the away goals are level too.
bool levelOnAggregate(bool* awayGoalsLevel);
// Percent draw from the core generator.
int percent();
// The last speech id is one of a few.
bool lastSpeechIs(int id);

} // namespace stoppage

// A side down to six players ends the match: the result, the summary and the highlights offer.
void AiAUDIO_sayAbandonment();

// Installs the stoppage analysers in the analyser table (start-up; tests in their set-up).
void AiAUDIO_installFoulAnalysers();
void AiAUDIO_installPeriodAnalysers();
void AiAUDIO_installOffTargetAnalysers();
void AiAUDIO_installRestartAnalysers();
void AiAUDIO_installStoppageAnalysers();
// Where the clock remark asks how many substitutions a side has left (team AI installs it;
// without it the remark is not made).
void AiAUDIO_setSubstitutionsLeftSource(int (*remaining)(int side));
