/*
 * Points the game database's mode hooks at the career, story and tournament functions, so that
 * code using the table reaches them through function pointers, and then has the match hooks
 * installed as well.
 */
#include "career/career_hooks.h"

#include "career/career_match.h"
#include "career/story_match.h"
#include "career/tournament/tournament_service.h"
#include "career/tournament_queries.h"
#include "gamedb/game_mode_hooks.h"

void CAREER_installHooks() {
    GameModeHooks& mode = GAMEDB_modeHooks();
    mode.careerActive = &GuiCareerIsActive;
    mode.tournamentCurrentGame = &TOURNAMENT_currentGameNumber;
    mode.tournamentFixtureFacts = &TOURNAMENT_fixtureFacts;
    mode.storyEventGameType = &STORY_getEventGameType;
    mode.storyCurrentEventType = &STORY_getCurrentEventType;
    mode.storyLegScores = &STORY_getLegScores;
    mode.storyRecord = &STORY_getMatchRecord;
    CAREER_installMatchHooks();
}
