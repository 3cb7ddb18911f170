/*
 * Runs the story's events: starts a story, loads an event's teams, objectives and settings, judges
 * objectives and firing, and hands a summary to the match. STORY_state says which event is current
 * and whether play has made a detour to another one; STORY_game holds what the loads filled in. A
 * change of the current event needs a load after it, since the judging methods use STORY_game as
 * it stands. Progress is read anew from the story database, often from the last storydata row that
 * passes a test.
 */
#include "career/story/story_engine.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_news.h"
#include "career/story/story_players.h"
#include "career/story/story_teams.h"
#include "career/story_counters.h"
#include "career/story_match.h"
#include "career/transfer/transfer_lists.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/story_record.h"
#include "match/match_stats.h"
#include "platform/timer.h"

namespace story_engine_detail {

// The story's texts of the game database's team and player tables go back to their files at a
// new story.
const char* const kSquadTables[] = {
    "teamplayerlinks", "specialteamplayers", "players", "playerwrite", "dna", "teams"};

// One storydata row copied out, so that it outlives its result set. A missing row leaves zeros,
// and only found tells it from a row of zeros.
struct Last {
    bool found = false;
    int eventId = 0, gameType = 0, homeTeam = 0, awayTeam = 0, homeScore = 0, awayScore = 0;
    int saves = 0, shots = 0, leaguePoints = 0, chapterPoints = 0, bonus = 0;
};

Last readStoryData(const DB::Row& row) {
    Last l;
    l.found = true;
    l.eventId = row.getInt("eventid");
    l.gameType = row.getInt("gametype");
    l.homeTeam = row.getInt("hometeamid");
    l.awayTeam = row.getInt("awayteamid");
    l.homeScore = row.getInt("homescore");
    l.awayScore = row.getInt("awayscore");
    l.saves = row.getInt("numsaves");
    l.shots = row.getInt("numshots");
    l.leaguePoints = row.getInt("leaguepoints");
    l.chapterPoints = row.getInt("chapterpoints");
    l.bonus = row.getInt("cumulativebonus");
    return l;
}

// The last "storydata" row that passes the test (every row for null).
Last lastStoryData(const DB::Predicate* where) {
    // Each visited row overwrites the one before, so the last in table order remains.
    Last last;
    STORYDB_forEach(STORYDB_STORY, "storydata", where,
                    [&](const DB::Row& row) { last = readStoryData(row); });
    return last;
}

int eventField(int eventId, const char* field) {
    return STORYDB_readInt(STORYDB_STORY, "storyevents", "id", eventId, field);
}

int currentEvent() {
    return STORY_state().currentEvent;
}

// Says once per value that a record holds a code the story does not know.
void reportUnknown(std::set<int>* said, int value, const char* what) {
    if (!said->insert(value).second) return;
    std::fprintf(stderr, "story: %s\n", what);
}
std::set<int> gUnknownObjectives;
std::set<int> gUnknownConditions;

// Kinds judged elsewhere that count as met here: the formation objectives (the team set-up
// plays the formation) and the transfer objectives (the market decides them).
bool isJudgedElsewhere(int kind) {
    return (kind >= 43 && kind <= 45) || (kind >= 501 && kind <= 514);
}

// Must name the same codes as STORY_isPointsConditionMet. A code listed here without a branch
// there reads as not met and fires the user; one with a branch there but absent here is reported
// as unknown and does not fire.
bool isKnownPointsCondition(int c) {
    return (c >= 3 && c <= 14) || c == 16 || c == 23 || (c >= 26 && c <= 28);
}

// The player an objective names, by the description of its "playerinterference" row.
int choosePlayerOf(const DB::Row& row) {
    const StoryGame& g = STORY_game();
    const int user = STORY_state().userTeam;
    const int side = row.getInt("team");
    // Side 0 is the user's team; any other value means the opponent, found as whichever team of
    // the game is not the user's, so the game's teams must be loaded before.
    const int team = side == 0 ? user : (g.homeTeam == user ? g.awayTeam : g.homeTeam);
    const int position = row.getInt("position");
    // A transfer event takes precedence over an injury event, and only a row with neither searches
    // the squad by the row's criteria.
    if (const int transfer = row.getInt("transferevent"))
        return STORY_getTransferEventPlayer(transfer, row.getInt("transfersequence"), position,
                                            side != 0 ? TRANSFER_SOLD : TRANSFER_BOUGHT);
    if (const int injury = row.getInt("injuryevent")) return STORY_getInjuryEventPlayer(injury);
    return STORY_choosePlayer(team, position, row.getInt("starting"), row.getInt("skill"),
                              row.getInt("performance"), row.getInt("appearances"),
                              row.getInt("transferredplayerok") != 0);
}

// The user players injured in an event's squad snapshot.
std::set<int> injuredIn(int eventId) {
    std::set<int> out;
    const DB::FieldEquals of("eventid", eventId);
    STORYDB_forEach(STORYDB_STORY, "userplayerstats", &of, [&](const DB::Row& row) {
        if (row.getInt("injurydaysout") != 0) out.insert(row.getInt("playerid"));
    });
    return out;
}

} // namespace story_engine_detail

namespace sed = story_engine_detail;

bool STORY_startNew(int leagueId, int userTeam) {
    return STORY_startNewWithStamp(leagueId, userTeam, int(TIMER_getcount()));
}

// The order matters: squad tables and story teams go back first, and STORY_game is cleared and
// filled only once STORY_startNewStory has succeeded. When that fails the tables have been reset
// already, while STORY_game still holds its earlier values.
bool STORY_startNewWithStamp(int leagueId, int userTeam, int startStamp) {
    GAMEDB_resetTables(sed::kSquadTables, int(std::size(sed::kSquadTables)));
    STORY_restoreStoryTeams();
    StoryState& state = STORY_state();
    // A detour of an earlier story has nothing to return to.
    state.movedOn = false;
    state.previousEvent = -1;
    NEWS_clearSnapshot();
    if (!STORY_startNewStory(leagueId, userTeam, SEASON_getDifficultyValue(), startStamp))
        return false;
    STORY_game() = StoryGame();
    STORY_assignStoryTeams(startStamp);
    STORY_loadStoryGameTeams();
    STORY_loadEventObjectives();
    TRANSFER_setCurrentEvent(state.currentEvent);
    STORY_loadEventSettings();
    return true;
}

void STORY_loadEventObjectives() {
    StoryGame& g = STORY_game();
    const int event = sed::currentEvent();
    g.objectiveCount = 0;
    struct Entry {
        int objective, bonus, interference;
    };
    // Rows are collected first, so choosing players and writing them back happen after this
    // query's result set is released.
    std::vector<Entry> rows;
    const DB::FieldEquals of("eventid", event);
    STORYDB_forEach(STORYDB_STORY, "ownerobjectives", &of, [&](const DB::Row& row) {
        rows.push_back({row.getInt("objectiveid"), row.getInt("bonusobjectiveid"),
                        row.getInt("interferenceid")});
    });
    for (const Entry& e : rows) {
        if (g.objectiveCount >= STORY_OBJECTIVE_ROWS) {
            std::fprintf(stderr,
                         "story: event %d has more than %d objectives; objective %d is left out\n",
                         event, int(STORY_OBJECTIVE_ROWS), e.objective);
            continue;
        }
        int player = 0;
        if (e.interference != 0) {
            // Marks a player picked now rather than read from the row, and puts off the write
            // until STORYDB_readRow has released its rows.
            bool chosen = false;
            STORYDB_readRow(STORYDB_STORY, "playerinterference", "interferenceid", e.interference,
                            [&](const DB::Row& row) {
                                player = row.getInt("playerid");
                                if (player == 0) {
                                    player = sed::choosePlayerOf(row);
                                    chosen = true;
                                }
                            });
            // Storing the choice keeps it: the next load finds a playerid other than 0 and takes
            // the same player. While movedOn is set the choice stays in STORY_game and the table
            // is left as it was.
            if (chosen && !STORY_state().movedOn)
                STORYDB_update(STORYDB_STORY, "playerinterference",
                               DB::FieldEquals("interferenceid", e.interference),
                               {{"playerid", player}});
        }
        g.objectives[g.objectiveCount++] = {e.objective, e.interference, player, e.bonus};
    }
}

void STORY_loadEventRadio(int eventId) {
    STORY_game().radioEvent = sed::eventField(eventId, "radioevent");
}

void STORY_loadEvent() {
    // Teams come before objectives, since choosing an opponent's player reads the home and away
    // team of STORY_game.
    STORY_loadStoryGameTeams();
    STORY_loadEventObjectives();
    STORY_loadEventSettings();
}

void STORY_replayEvent(int eventId) {
    StoryState& state = STORY_state();
    state.previousEvent = state.currentEvent;
    state.currentEvent = eventId;
    STORY_game() = StoryGame();
    STORY_loadStoryGameTeams();
    STORY_loadEventObjectives();
    // Set between two loads: STORY_loadEventObjectives above still acts on the flag's earlier
    // value, while the settings load and later calls see the detour.
    state.movedOn = true;
    STORY_loadEventSettings();
    const int type = STORY_game().gameType;
    // Types 12 to 17 are the group games, the same range STORY_getStoryPoints takes league points
    // from. The snapshot has to come before the group table is rebuilt, or it would hold the
    // rebuilt one.
    if (type >= 12 && type <= 17) {
        NEWS_takeSnapshot();
        NEWS_rebuildGroupTable(eventId);
    }
}

// True only for the event of the newest result, and not during a detour. Code 0 cannot fire, codes
// 1, 2 and 29 judge the match result, the points codes compare totals, and an unknown code leaves
// the user in place.
bool STORY_isEventFired(int eventId) {
    if (STORY_state().movedOn) return false;
    const DB::FieldEquals of("eventid", eventId);
    // Needed besides the next test: with an empty table lastStoryData gives event 0, which would
    // match an eventId of 0.
    if (STORYDB_count(STORYDB_STORY, "storydata", &of) == 0) return false;
    if (sed::lastStoryData(nullptr).eventId != eventId) return false;
    const int c = sed::eventField(eventId, "firedcondition");
    const StoryGame& g = STORY_game();
    switch (c) {
    case 0:
        return false;
    // A level final score does not fire under code 1, so 1-1 keeps the user, whereas codes 2 and
    // 29 fire whenever their win test says no.
    case 1:
        return g.finalHomeGoals != g.finalAwayGoals && !STORY_didUserWinFinalResult();
    case 2:
        return !STORY_didUserWin();
    case 29:
        return !STORY_didUserWinFinalResult();
    default:
        break;
    }
    // A points code states what the user needs in order to stay, hence the negation: code 6 asks
    // for 4 chapter points, so 3 points fire and 4 do not.
    if (sed::isKnownPointsCondition(c)) return !STORY_isPointsConditionMet(c);
    char what[160];
    std::snprintf(what, sizeof what,
                  "event %d has fired condition %d, which the story does not know; the user is "
                  "not fired on it",
                  eventId, c);
    sed::reportUnknown(&sed::gUnknownConditions, c, what);
    return false;
}

bool STORY_isCurrentEventFired() {
    return STORY_isEventFired(sed::currentEvent());
}

bool STORY_canCurrentEventFire() {
    return sed::eventField(sed::currentEvent(), "firedcondition") != 0;
}

void STORY_getStoryPoints(int* chapterPoints, int* leaguePoints) {
    int chapter = 0, league = 0;
    const DB::FieldGreaterEqual from("gametype", 2);
    const DB::FieldLessEqual to("gametype", 9);
    const DB::And chapterGames(from, to);
    // Chapter points come from the last game of types 2 to 9; type 29 is looked up only when there
    // is none of those. If both are missing, both totals stay 0, whatever group games exist.
    sed::Last last = sed::lastStoryData(&chapterGames);
    if (!last.found) {
        const DB::FieldEquals lone("gametype", 29);
        last = sed::lastStoryData(&lone);
    }
    if (last.found) {
        // Chapter points do not carry over: with the last such game in chapter 2 and the current
        // event in chapter 3 the total is 0. League points have no such test.
        if (sed::eventField(last.eventId, "chapter") ==
            sed::eventField(sed::currentEvent(), "chapter"))
            chapter = last.chapterPoints;
        const DB::FieldGreaterEqual groupFrom("gametype", 12);
        const DB::FieldLessEqual groupTo("gametype", 17);
        const DB::And groupGames(groupFrom, groupTo);
        const sed::Last group = sed::lastStoryData(&groupGames);
        if (group.found) league = group.leaguePoints;
    }
    if (chapterPoints) *chapterPoints = chapter;
    if (leaguePoints) *leaguePoints = league;
}

bool STORY_isPointsConditionMet(int condition) {
    int chapter = 0, league = 0;
    STORY_getStoryPoints(&chapter, &league);
    if (condition == 3) return chapter > 0;
    // The threshold is the code less 2: code 4 asks for 2 points and code 14 for 12. Code 3 above
    // fits the same rule with 1.
    if (condition >= 4 && condition <= 14) return chapter >= condition - 2;
    if (condition == 16) return chapter >= 14;
    if (condition == 23) return chapter >= 3;
    if (condition == 26) return league >= 2;
    if (condition == 27) return league >= 5;
    if (condition == 28) return league >= 8;
    return false;
}

// Takes the first row of the game type, not the last. It only moves currentEvent, so STORY_game
// still describes the old event until the new one is loaded.
void STORY_branchOnGameResult(int gameType, int secondLeg) {
    if (secondLeg != 0 && secondLeg != 1) return;
    int home = 0, away = 0;
    const DB::FieldEquals of("gametype", gameType);
    STORYDB_forEach(
        STORYDB_STORY, "storydata", &of,
        [&](const DB::Row& row) {
            home = row.getInt("homescore");
            away = row.getInt("awayscore");
        },
        1);
    // A draw is no home win, so 1-1 is a failure with secondLeg 0 and a success with secondLeg 1.
    // With no row the scores stay 0-0 and go the same way.
    const bool homeWon = home > away;
    const bool success = secondLeg == 0 ? homeWon : !homeWon;
    StoryState& state = STORY_state();
    state.currentEvent =
        sed::eventField(state.currentEvent, success ? "sucessbranch" : "failbranch");
}

bool STORY_isEventWonByResult() {
    if (sed::eventField(sed::currentEvent(), "winnerifwon") == 0) return false;
    return STORY_didUserWin();
}

bool STORY_isSeasonWon() {
    const DB::FieldEquals kind("objectiveid", 53);
    const DB::FieldEquals met("successfail", 1);
    const DB::And both(kind, met);
    return STORYDB_count(STORYDB_STORY, "storydataobjectives", &both) > 0;
}

// Judges kind k on the match figures as they stand, so an answer taken during play may change. p
// matters only to the kinds about one player. Many neighbouring kinds share a formula in k, which
// makes the number part of the rule: renumbering a kind changes its threshold.
bool STORY_isObjectiveMet(int k, int p) {
    const int u = STORY_getUserGoals(), o = STORY_getOpponentGoals();
    const int own = STORY_userSide(), other = 1 - own;
    const AI::MatchStats& mine = AI::STATS_side(own);
    switch (k) {
    case 1:
        return false;
    case 2:
        return u > o;
    case 3:
    // A win by at least k - 1 goals: kind 3 needs a margin of two, kind 6 of five.
    case 4:
    case 5:
    case 6:
        return u - o >= k - 1;
    case 7:
    case 8:
        return u >= o;
    case 9:
        return u >= 1;
    case 11:
    case 12:
    case 13:
    case 14:
        return u >= k - 9;
    case 10:
        return own == 1 && u >= 1;
    case 15:
        return STORY_countGoalsUntilMinute(10, own) > 0;
    case 16:
        return STORY_countGoalsUntilMinute(20, own) > 0;
    case 17:
        return STORY_countGoalsUntilMinute(15, own) > 1;
    case 18:
        return STORY_countGoalsUntilMinute(45, other) < STORY_countGoalsUntilMinute(45, own);
    // The opponent must stay below k - 18 goals: none for kind 19, at most two for kind 21.
    case 19:
    case 20:
    case 21:
        return o < k - 18;
    case 22:
        return mine.yellowCards == 0;
    case 23:
        return mine.redCards == 0;
    // Strictly more than 4, 9 or 14 attempts, so kind 25 is met at 10. The next group applies the
    // same steps to shots on goal.
    case 24:
    case 25:
    case 26:
        return mine.shotAttempts > 4 + 5 * (k - 24);
    case 27:
    case 28:
    case 29:
        return mine.shotsOnGoal > 4 + 5 * (k - 27);
    // The bar rises by ten a kind: above 49 for kind 30, above 79 for kind 33. Possession below
    // rises by five, from 49 to 64.
    case 30:
    case 31:
    case 32:
    case 33:
        return AI::STATS_getPassingPercent(own) > float(49 + 10 * (k - 30));
    case 34:
    case 35:
    case 36:
    case 37:
        return STORY_getPossession(own) > 49 + 5 * (k - 34);
    case 38:
    case 39:
    case 65:
        return mine.fouls < 6;
    case 40:
        return STORY_game().userCorners > 9;
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 53:
        return STORY_didUserWin();
    case 52: {
        // Judged on the chapter's points in the front end only; during a match never.
        if (GAMEDB_getMode() != GAMEDB_MODE_FRONT_END) return false;
        int chapter = 0;
        STORY_getStoryPoints(&chapter, nullptr);
        return chapter > 2;
    }
    case 54:
        return STORY_countSubstituteGoals(own) > 0;
    case 55:
        return STORY_countGoalsAfterMinute(45, other) == 0;
    case 57:
        return o == 1;
    case 58:
        return STORY_countGoalsUntilMinute(45, own) == 0;
    case 59:
        return STORY_countGoalsAfterMinute(45, own) == 0;
    // Also met by a win or a draw: a defeat by two goals passes, one by three does not.
    case 62:
        return o - u < 3;
    case 63:
        return o < 1 || STORY_getFirstGoalTime(other) > 2699;
    case 200:
        return STORY_countGoalsByPlayer(p) > 0;
    case 201:
        return STORY_countGoalsByPlayer(p) > 1;
    case 202:
    case 222:
        return STORY_countPlayersWithGoals(own, 3) > 0;
    case 203:
    case 204:
    case 205:
        return STORY_countPlayersWithGoals(own, 1) > k - 202;
    case 223:
        return STORY_countPlayersWithGoals(own, 2) > 1;
    // The rating must exceed 6, 7 or 8; kinds 209 and 210 ask the side's lowest rating to exceed 6
    // and 7.
    case 206:
    case 207:
    case 208:
        return STORY_getPlayerRating(p) > k - 200;
    case 209:
    case 210:
        return STORY_getLowestRating(own) > k - 203;
    case 211:
        return STORY_getPlayerMinutes(p) < 31;
    case 212:
        return STORY_getPlayerMinutes(p) > 44;
    case 213:
        return STORY_getPlayerMinutes(p) > 74;
    case 214:
        return STORY_getPlayerMinutes(p) > 89;
    case 215:
        return STORY_countBookings(p, 1) == 0;
    case 216:
        return STORY_countBookings(p, 0) == 0;
    case 217:
        return STORY_getPlayerMinutes(p) == 0;
    case 218:
    case 219:
    case 220:
    case 221:
        return STORY_getPlayerStatusBit(p) != 0;
    case 300:
        return STORY_countGoalsByPlayer(p) == 0;
    case 400:
        return AI::STATS_side(other).shotAttempts < 6;
    case 401:
        return AI::STATS_side(other).shotAttempts < 8;
    default:
        break;
    }
    // Reached only by kinds without a case, so a kind given a case above is judged there even if
    // it lies in these ranges.
    if (sed::isJudgedElsewhere(k)) return true;
    char what[160];
    std::snprintf(what, sizeof what,
                  "objective kind %d of event %d is not known to the story; it is never met", k,
                  sed::currentEvent());
    sed::reportUnknown(&sed::gUnknownObjectives, k, what);
    return false;
}

int STORY_getOpenObjectives(StoryOpenObjective* out, int max) {
    const StoryGame& g = STORY_game();
    int n = 0;
    for (int i = 0; i < g.objectiveCount && i < STORY_OBJECTIVE_ROWS && n < max; ++i) {
        const StoryObjectiveRow& row = g.objectives[i];
        if (row.bonusObjectiveId != 0) continue;
        out[n++] = {row.objectiveId, row.playerId,
                    (unsigned char)(STORY_isObjectiveMet(row.objectiveId, row.playerId) ? 1 : 0)};
    }
    return n;
}

int STORY_getCurrentChapter() {
    return sed::eventField(sed::currentEvent(), "chapter");
}

int STORY_getCurrentChapterNumber() {
    return STORY_getCurrentChapter();
}

int STORY_getEventField(int eventId, const char* field) {
    return sed::eventField(eventId, field);
}

int STORY_getEventGameTypeOf(int eventId) {
    return sed::eventField(eventId, "gametype");
}

bool STORY_isTransferMarketEvent(int eventId) {
    return STORY_getEventGameTypeOf(eventId) == 27;
}

bool STORY_isCurrentTransferMarketEvent() {
    return STORY_isTransferMarketEvent(sed::currentEvent());
}

SYSTEM::STRING STORY_getGameTypeText() {
    const int type = STORY_getEventGameTypeOf(sed::currentEvent());
    const int text =
        STORYDB_readInt(STORYDB_STORY, "gametypestrings", "gametype", type, "gametypestr");
    LanguageManager* lang = LANG_getManager();
    return lang ? lang->getText(text) : SYSTEM::STRING();
}

int STORY_getPlayedGameCount() {
    return STORYDB_count(STORYDB_STORY, "storydata", nullptr);
}

int STORY_getLastUserScore() {
    const sed::Last l = sed::lastStoryData(nullptr);
    return l.homeTeam == STORY_state().userTeam ? l.homeScore : l.awayScore;
}

int STORY_getLastOpponentScore() {
    const sed::Last l = sed::lastStoryData(nullptr);
    return l.homeTeam == STORY_state().userTeam ? l.awayScore : l.homeScore;
}

int STORY_getLastSaves() {
    return sed::lastStoryData(nullptr).saves;
}

int STORY_getLastShots() {
    return sed::lastStoryData(nullptr).shots;
}

// Compares the injured of the newest squad snapshot with those of the one before. With rows of
// events 10, 10, 20, 20 the loop stops at index 2, and event 10 is the earlier snapshot; players 7
// and 9 injured now and 7 before give 1. The rows of one event must stand together in the table.
int STORY_getNewInjuryCount() {
    std::vector<int> events;
    STORYDB_forEach(STORYDB_STORY, "userplayerstats", nullptr,
                    [&](const DB::Row& row) { events.push_back(row.getInt("eventid")); });
    if (events.empty()) return 0;
    const int last = events.back();
    size_t first = events.size();
    while (first > 0 && events[first - 1] == last)
        --first;
    const std::set<int> now = sed::injuredIn(last);
    if (first == 0) return int(now.size());
    const std::set<int> before = sed::injuredIn(events[first - 1]);
    int n = 0;
    for (int player : now)
        if (!before.count(player)) ++n;
    return n;
}

int STORY_getLastRedCardCount() {
    int last = -1;
    STORYDB_forEach(STORYDB_STORY, "userplayerstats", nullptr,
                    [&](const DB::Row& row) { last = row.getInt("eventid"); });
    if (last < 0) return 0;
    int n = 0;
    const DB::FieldEquals of("eventid", last);
    STORYDB_forEach(STORYDB_STORY, "userplayerstats", &of, [&](const DB::Row& row) {
        // Counts rows and not cards: a value of 2 still adds one.
        if (row.getInt("redcards") != 0) ++n;
    });
    return n;
}

int STORY_getTotalHighScore() {
    int sum = 0;
    // The bound matters in a detour: with an earlier event current, the scores of later events are
    // not added.
    const DB::FieldLessEqual upTo("eventid", sed::currentEvent());
    STORYDB_forEach(STORYDB_STORY, "highscores", &upTo,
                    [&](const DB::Row& row) { sum += row.getInt("highscore"); });
    return sum;
}

int STORY_getTotalBonus() {
    int event = -1;
    STORYDB_forEach(STORYDB_STORY, "storydataobjectives", nullptr,
                    [&](const DB::Row& row) { event = row.getInt("eventid"); });
    if (event < 0) return 0;
    const DB::FieldEquals of("eventid", event);
    // The bonus is taken from a single row, the last result of the event whose objectives were
    // recorded last; rows are not added up.
    return sed::lastStoryData(&of).bonus;
}

// Gathers what the match needs into a zeroed record and passes it on as the last step. It must run
// after the event's loads, as the objectives and game type come from STORY_game and the group
// tables from STORY_situation.
void STORY_handOverMatchRecord() {
    const StoryState& state = STORY_state();
    const StoryGame& g = STORY_game();
    const StorySituation& sit = STORY_situation();
    const int event = state.currentEvent;
    StoryRecord r{};
    r.eventId = event;
    r.eventFired = STORY_isEventFired(event) ? 1 : 0;
    r.gameType = g.gameType;
    r.radioEvent = g.radioEvent;
    r.userTeam = state.userTeam;
    r.userAway = STORY_isUserTeamAway() ? 1 : 0;
    r.venue = r.userAway;
    // These take -1 and not the zero of r{}, since 0 is a possible score.
    r.earlierScores[0] = r.earlierScores[1] = -1;
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) {
            r.group.rows[row][k] = sit.group[row][k];
            // The three outcome tables lie end to end with four rows each: outcome 2, row 1 is
            // index 9.
            for (int outcome = 0; outcome < 3; ++outcome)
                r.groupAfter[outcome].rows[row][k] = sit.rows[outcome * 4 + row][k];
        }
    r.group.userRow = sit.userRow;
    for (StoryGroupTable& after : r.groupAfter)
        after.userRow = sit.userRow;
    // The array's size is also the limit passed on, so the count cannot exceed it; r.objectives
    // must hold as many.
    StoryOpenObjective open[STORY_MAX_OBJECTIVES];
    r.objectiveCount = STORY_getOpenObjectives(open, STORY_MAX_OBJECTIVES);
    for (int i = 0; i < r.objectiveCount; ++i)
        r.objectives[i] = {open[i].objectiveId, open[i].playerId, open[i].met};
    r.matchRecords = STORY_getPlayedGameCount();
    // Filled by position, so a change in the member order of the record's type must be followed
    // here.
    r.last = {STORY_getLastUserScore(), STORY_getLastOpponentScore(), STORY_getLastShots(),
              STORY_getLastSaves(),     STORY_getNewInjuryCount(),    STORY_getLastRedCardCount()};
    r.firedCondition = STORY_canCurrentEventFire() ? 1 : 0;
    STORY_setUpMatch(r);
}
