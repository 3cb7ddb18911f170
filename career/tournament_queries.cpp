#include "career/tournament_queries.h"

#include "career/story_match.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/story_record.h"
#include "system/settings_database.h"

namespace tournament_queries_detail {

// The tournament's current game, when one is loaded (a game of a group that exists).
const Tournaments::Tournament* running() {
    const Tournaments::Tournament* t = TOURNAMENT_existing();
    return t && t->currentGame().groupId >= 0 ? t : nullptr;
}

int gameMode() {
    return SettingsDatabase::Instance().GetIntDefault("OPTIONS/GAMEMODE", 0);
}

} // namespace tournament_queries_detail

namespace tqd = tournament_queries_detail;

bool GuiCareerIsActive() {
    // A career is the user's club through a season of its league (game mode 2), a tournament of
    // the game database like any other.
    return tqd::gameMode() == 2 && tqd::running() != nullptr;
}

bool TOURNAMENT_isActive() {
    const int mode = tqd::gameMode();
    return (mode == 1 || mode == 2) && tqd::running() != nullptr;
}

bool TOURNAMENT_isKnockoutGame() {
    const Tournaments::Tournament* t = tqd::running();
    return t && t->isKnockoutGame();
}

bool TOURNAMENT_isGroupGame() {
    const Tournaments::Tournament* t = tqd::running();
    return t && t->isGroupGame();
}

bool TOURNAMENT_isFinalGame() {
    const Tournaments::Tournament* t = tqd::running();
    return t && t->isFinalGame();
}

bool TOURNAMENT_isLargeKnockoutStage() {
    const Tournaments::Tournament* t = tqd::running();
    return t && t->isKnockoutGroupGame();
}

int TOURNAMENT_knockoutRoundValue() {
    const Tournaments::Tournament* t = tqd::running();
    if (!t) return 0;
    if (t->isSemiFinalGame()) return 2;
    if (t->isQuarterFinalGame()) return 3;
    if (t->isLastSixteenGame()) return 4;
    return 0;
}

int TOURNAMENT_currentCode() {
    const Tournaments::Tournament* t = tqd::running();
    return t ? t->currentGame().groupId : 0;
}

int TOURNAMENT_currentGameNumber() {
    const Tournaments::Tournament* t = tqd::running();
    return t ? t->currentGame().gameNumber : 0;
}

bool TOURNAMENT_fixtureFacts(int homeTeam, int awayTeam, TournamentFixtureFacts* out) {
    using namespace Tournaments;
    const Tournament* t = tqd::running();
    if (!t || !out) return false;
    const TournamentGame& g = t->currentGame();
    if (g.homeTeam != homeTeam || g.awayTeam != awayTeam) return false;
    // The tournament is kept in memory whatever the database holds.
    const TournamentTables& tables = *t->tables();
    TournamentFixtureFacts f;
    f.code = g.groupId;
    f.assetId = g.assetId;
    f.leg = g.leg;
    for (const GroupRow& group : tables.groups)
        if (group.rtsg == g.groupId) f.legs = group.numGamesPerTeam > 0 ? group.numGamesPerTeam : 1;
    if (g.leg != 0 || g.earlierHomeGoals >= 0) {
        f.homeEarlierGoals = g.earlierHomeGoals;
        f.awayEarlierGoals = g.earlierAwayGoals;
    }
    f.finalGame = t->isFinalGame();
    const int victorsLeague = t->victorsLeagueBase();
    f.victorsLeagueFinal =
        f.finalGame && victorsLeague >= 0 && (g.groupId & ~0xFFFFF) == (victorsLeague & ~0xFFFFF);
    f.largeKnockoutStage = t->isKnockoutGroupGame();
    f.international = ((unsigned(g.groupId) >> 24) & 0xFF) == 5;
    // The earlier games of the tournament's block: who has played in it, and how often these two
    // have met in this group.
    const IdRange block = tournamentBlock(g.groupId);
    for (const FixtureRow& row : tables.fixtures) {
        if (row.gameNumber >= g.gameNumber) break; // the table is kept in game-number order
        if (!block.contains(row.rtsg) || row.homeScore < 0) continue;
        const bool homePlayed = row.homeId == homeTeam || row.awayId == homeTeam;
        const bool awayPlayed = row.homeId == awayTeam || row.awayId == awayTeam;
        if (homePlayed) f.homeFirstGameOfStage = false;
        if (awayPlayed) f.awayFirstGameOfStage = false;
        if (homePlayed && awayPlayed && row.rtsg == g.groupId) ++f.meetingNumber;
    }
    *out = f;
    return true;
}

// The story's event kind is the game type of its match.
int STORY_getEventGameType() {
    const StoryRecord* r = STORY_getMatchRecord();
    return r ? r->gameType : 0;
}
int STORY_getCurrentEventType() {
    return STORY_getEventGameType();
}
void STORY_getLegScores(int* first, int* second) {
    const StoryRecord* r = STORY_getMatchRecord();
    if (first) *first = r ? r->earlierScores[0] : -1;
    if (second) *second = r ? r->earlierScores[1] : -1;
}
