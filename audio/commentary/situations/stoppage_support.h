// What the analysers of stoppages (fouls and cards, period and result summaries, shots off
// target, restarts and the clock) share: the clock in ticks, sides and thirds, the score and the
// type 3 period line, and how each of them installs itself in the analyser table.
#pragma once
#include "audio/commentary/situations/play_common.h"
#include "audio/commentary/situations/situation_tag.h"

#include <cstdint>

namespace AI {
struct MatchPlayer;
} // namespace AI

namespace stoppage {

// The clock, the score and the penalty areas as open play asks for them.
using play_common::goalsOf;
using play_common::goalsStillNeeded;
using play_common::inPenaltyArea;
using play_common::now;
using play_common::percent;
using play_common::seasonStage;
using play_common::shootOut;
using play_common::since;
bool isExtraTime();
int onPitch(int side);
int sideOf(const AI::MatchPlayer* p); // 0 or 1; 2 for none
bool isKeeper(const AI::MatchPlayer* p);
bool inOwnThird(const AI::MatchPlayer* p);
bool inAttackingThird(const AI::MatchPlayer* p);
// z of the goal line a side defends.
float ownGoalZ(int side);
// Half the pitch length.
float halfLength();
// The type 3 period line: (m, a, b, story flags, the user's side's score situation).
void postPeriodLine(int a, int b, bool storyPhrases = true);
// A competition is active: the match context's stage is a knockout match.
bool competitionActive();
int competitionKind();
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
