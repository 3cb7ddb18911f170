#include "career/career_hooks.h"

#include "career/career_match.h"
#include "career/story_match.h"
#include "career/tournament/tournament_service.h"
#include "career/tournament_queries.h"
#include "gamedb/game_mode_hooks.h"

void CAREER_installHooks() {
    GameModeHooks& mode = GAMEDB_modeHooks();
    mode.careerActive = &GuiCareerIsActive;
    mode.tournamentActive = &TOURNAMENT_isActive;
    mode.tournamentKnockoutGame = &TOURNAMENT_isKnockoutGame;
    mode.tournamentGroupGame = &TOURNAMENT_isGroupGame;
    mode.tournamentFinalGame = &TOURNAMENT_isFinalGame;
    mode.tournamentLargeKnockout = &TOURNAMENT_isLargeKnockoutStage;
    mode.tournamentKnockoutRound = &TOURNAMENT_knockoutRoundValue;
    mode.tournamentCurrentCode = &TOURNAMENT_currentCode;
    mode.tournamentCurrentGame = &TOURNAMENT_currentGameNumber;
    mode.tournamentGroupInfo = &TOURNAMENT_groupInfo;
    mode.tournamentQualifyingPlaces = &TOURNAMENT_countQualifyingPlaces;
    mode.tournamentFixtureFacts = &TOURNAMENT_fixtureFacts;
    mode.storyEventGameType = &STORY_getEventGameType;
    mode.storyCurrentEventType = &STORY_getCurrentEventType;
    mode.storyLegScores = &STORY_getLegScores;
    mode.storyRecord = &STORY_getMatchRecord;
    CAREER_installMatchHooks();
}
