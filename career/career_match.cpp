/*
 * Turns a finished team sheet into lasting career data in two steps. CAREER_finishTeam first
 * brings the team's run up to date and then changes the morale held in the sheet's slots;
 * CAREER_writeTeamStats clears served suspensions and then stores the squad's slots, that morale
 * included. The finishing step therefore has to come before the write, or the stored morale misses
 * the match. The runs are shared through one map for the whole process, and most morale amounts
 * and form weights come from the settings, so they can be tuned without touching the code.
 */
#include "career/career_match.h"

#include "career/injury_record.h"

#include <cstdio>
#include <map>

#include "career/career_state.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "gamedb/team_sheet_cards.h"
#include "system/settings_database.h"

namespace career_match_detail {

// Keyed by team id and held in memory, so it starts empty with the program. A team without an
// entry counts as a run of 0.
std::map<int, int> gTeamRuns;

int setting(const char* key, int fallback) {
    return SettingsDatabase::Instance().GetIntDefault(key, fallback);
}

// The first band whose upper bound is not exceeded wins, so the bands have to stay in rising
// order. A bound belongs to the lower band: 10 gives "5_10", 11 gives "10_20". Anything above 90
// falls through to the last key.
const char* fatigueKey(int f) {
    static const struct {
        int upTo;
        const char* key;
    } kBands[] = {{5, "CAREER/MORALE_ADD_FATIGUE_0_5"},    {10, "CAREER/MORALE_ADD_FATIGUE_5_10"},
                  {20, "CAREER/MORALE_ADD_FATIGUE_10_20"}, {30, "CAREER/MORALE_ADD_FATIGUE_20_30"},
                  {40, "CAREER/MORALE_ADD_FATIGUE_30_40"}, {50, "CAREER/MORALE_ADD_FATIGUE_40_50"},
                  {60, "CAREER/MORALE_ADD_FATIGUE_50_60"}, {70, "CAREER/MORALE_ADD_FATIGUE_60_70"},
                  {80, "CAREER/MORALE_ADD_FATIGUE_70_80"}, {90, "CAREER/MORALE_ADD_FATIGUE_80_90"}};
    for (const auto& b : kBands)
        if (f <= b.upTo) return b.key;
    return "CAREER/MORALE_ADD_FATIGUE_90_100";
}

// The longest runs are tested first, and with strict comparisons: 5 wins give "2_5", 6 give
// "5_10", 19 give "10_19" and 20 give "19_MORE". Runs from -2 to 2 have no key, and the null tells
// the caller to change nothing.
const char* runKey(int r) {
    if (r > 19) return "CAREER/MORALE_ADD_WIN_STREAK_19_MORE";
    if (r > 10) return "CAREER/MORALE_ADD_WIN_STREAK_10_19";
    if (r > 5) return "CAREER/MORALE_ADD_WIN_STREAK_5_10";
    if (r > 2) return "CAREER/MORALE_ADD_WIN_STREAK_2_5";
    if (r < -19) return "CAREER/MORALE_ADD_LOSE_STREAK_19_MORE";
    if (r < -10) return "CAREER/MORALE_ADD_LOSE_STREAK_10_19";
    if (r < -5) return "CAREER/MORALE_ADD_LOSE_STREAK_5_10";
    if (r < -2) return "CAREER/MORALE_ADD_LOSE_STREAK_2_5";
    return nullptr;
}

// The club's spending on its lines ("team_manager"): a player whose own line got far less than
// another is unhappy about it.
void lineUpgradeCheck(TeamSheetPlayer* slot) {
    const int position = slot->effectivePosition();
    // Positions from 32 up belong to none of the four lines compared below, so such a slot leaves
    // before any query is made.
    if (position >= 32) return;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    DB::Query q = db->table("team_manager");
    q.setOption(1);
    DB::ResultSet* rs = q.execute();
    // The query can go once it has run; the result set is held separately and has its own release
    // at the end.
    q.release();
    if (!rs) return;
    if (rs->count() > 0) {
        const DB::Row row = rs->row(0);
        const int upgrades[4] = {row.getInt("upgrade_gk"), row.getInt("upgrade_def"),
                                 row.getInt("upgrade_mid"), row.getInt("upgrade_str")};
        // Position 0 is the goalkeeper, 1 to 8 defence, 9 to 25 midfield and 26 to 31 attack.
        const int own = position == 0    ? upgrades[0]
                        : position <= 8  ? upgrades[1]
                        : position <= 25 ? upgrades[2]
                                         : upgrades[3];
        // The setting counts in hundreds, and the gap has to be larger than it. With the default 3
        // the trigger is 300: an own line at 200 against a best line at 500 passes, against 501 it
        // costs morale. The break keeps it to one change however many lines are ahead.
        const int trigger = setting("CAREER/MORALE_ADD_LINE_UPGRADE_DIFF_TRIGGER_DELTA", 3) * 100;
        for (int u : upgrades) {
            if (u - own > trigger) {
                CAREER_addMorale(slot, "CAREER/MORALE_ADD_LINE_UPGRADE_DIFFERENCE");
                break;
            }
        }
    }
    rs->release();
}

// One selection of a player's "playerstats" rows.
DB::Query statsRow(DB::Interface* db, int playerId) {
    // The query is handed over unexecuted, and whoever asked for it has to release it.
    DB::Query q = db->table("playerstats");
    q.where(DB::FieldEquals("playerid", playerId));
    return q;
}

// A missing row and a stored 0 look the same to the caller. CAREER_writeCareerStats makes sure of
// the row before it reads through here.
int readStored(DB::Interface* db, int playerId, const char* field) {
    DB::Query q = statsRow(db, playerId);
    DB::ResultSet* rs = q.execute();
    q.release();
    int v = rs && rs->count() > 0 ? rs->row(0).getInt(field) : 0;
    if (rs) rs->release();
    return v;
}

// True when at least one row was updated. The values are passed as pointers to the caller's own
// objects, which have to live until the call returns.
bool update(DB::Interface* db, int playerId, std::initializer_list<DB::FieldValue*> values) {
    DB::Query q = statsRow(db, playerId);
    const int n = q.update(values);
    q.release();
    return n > 0;
}

// Rule C's booking divisor per story league; any league outside the table counts a suspension
// every fifth yellow card, as most leagues do.
int yellowDivisor(int league) {
    switch (league) {
    case 16:
        return 3;
    case 31:
        return 2;
    default:
        return 5;
    }
}

} // namespace career_match_detail

namespace cmd = career_match_detail;

// No limit is applied here, so the sum may leave 0..99 between two calls; CAREER_applyMatchMorale
// brings it back at its end.
int CAREER_addMorale(TeamSheetPlayer* slot, const char* key) {
    if (!slot) return 0;
    slot->stats.morale += cmd::setting(key, 0);
    return slot->stats.morale;
}

void CAREER_applyMatchMorale(TeamSheetPlayer* slot, int teamRun, const TeamSheetTeam& team) {
    if (!slot) return;
    const TeamSheetPlayerStats& s = slot->stats;
    // Rating, position and selection count just for a slot with minutes. Result, fatigue, run and
    // injury below also reach a player who stayed on the bench.
    if (s.minutesPlayed == 0) {
        CAREER_addMorale(slot, "CAREER/MORALE_ADD_NOT_PLAYED_LAST_GAME");
    } else {
        char key[64];
        // The rating becomes part of the key: a rating of 7 reads "CAREER/MORALE_ADD_FORM_7". A
        // rating without a setting adds 0.
        std::snprintf(key, sizeof key, "CAREER/MORALE_ADD_FORM_%d", slot->getMatchRating());
        CAREER_addMorale(slot, key);
        CAREER_addMorale(
            slot, TEAMSHEET_isSamePositionGroup(slot->effectivePosition(), slot->preferredPosition)
                      ? "CAREER/MORALE_ADD_PLAYS_PREFERRED_POSITION"
                      : "CAREER/MORALE_ADD_NOT_PLAYS_PREFERRED_POSITION");
        // Selection is judged by minutes alone: 1 to 89 take the first key, 90 or more the second.
        CAREER_addMorale(slot, s.minutesPlayed < 90 ? "CAREER/MORALE_ADD_PLAYED_LAST_GAME"
                                                    : "CAREER/MORALE_ADD_IN_STARTING_LINE_UP");
    }
    const int result = slot->getTeamResult();
    CAREER_addMorale(slot, result > 0   ? "CAREER/MORALE_ADD_WON_GAME"
                           : result < 0 ? "CAREER/MORALE_ADD_LOST_GAME"
                                        : "CAREER/MORALE_ADD_DRAW_GAME");
    CAREER_addMorale(slot, cmd::fatigueKey(s.fatigue));
    if (const char* key = cmd::runKey(teamRun)) CAREER_addMorale(slot, key);
    // The spending query names no team, so it is asked for the user's team and no other.
    if (team.userTeam) cmd::lineUpgradeCheck(slot);
    if (s.injured) {
        char key[64];
        std::snprintf(key, sizeof key, "CAREER/MORALE_ADD_INJURY_SEVERITY_%d", s.injuryWords[0]);
        CAREER_addMorale(slot, key);
    }
    // Limited once, after all amounts are in, so their order does not matter. From 95, +10 and -8
    // give 97; limiting after each step would give 91.
    int& morale = slot->stats.morale;
    morale = morale < 0 ? 0 : (morale > 99 ? 99 : morale);
}

bool CAREER_raiseAccomplishment(const char* key) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    if (!key || s.GetIntDefault("ENABLE_FECRAWLER", 0) == 1) return false;
    // A key that is already set stops here, so repeating the feat does not light "GUI/NEW_ACCOMP"
    // again.
    if (s.GetIntDefault(key, 0) != 0) return false;
    s.SetInt(key, 1);
    s.SetInt("GUI/NEW_ACCOMP", 1);
    return true;
}

int CAREER_getTeamRun(int teamId) {
    if (GAMEDB_modeHooks().gameMode() != 2) return 0;
    // Looked up with find, since indexing the map would add an entry for every team asked about.
    auto it = cmd::gTeamRuns.find(teamId);
    return it == cmd::gTeamRuns.end() ? 0 : it->second;
}

void CAREER_resetTeamRuns() {
    cmd::gTeamRuns.clear();
}

void CAREER_finishTeam(TeamSheetTeam* team) {
    if (!team) return;
    if (GAMEDB_modeHooks().gameMode() == 2) {
        // The run counts back from this match to the first draw or change of result.
        int& run = cmd::gTeamRuns[team->teamId];
        // A change of result restarts the count at one: after -4 a win gives 1 and the next win 2,
        // while a loss after three wins gives -1. Any result other than won or lost ends the run
        // at 0.
        switch (team->stats.result) {
        case TEAMSHEET_RESULT_WON:
            run = run > 0 ? run + 1 : 1;
            break;
        case TEAMSHEET_RESULT_LOST:
            run = run < 0 ? run - 1 : -1;
            break;
        default:
            run = 0;
            break;
        }
    }
    // Read back through the getter so that modes other than 2 give 0, which means no
    // accomplishment and no run morale for the slots.
    const int run = CAREER_getTeamRun(team->teamId);
    if (team->userTeam && run >= 5)
        CAREER_raiseAccomplishment(run >= 10 ? "ACCOMP/10GAMESTREAK" : "ACCOMP/5GAME");
    for (TeamSheetPlayer& slot : team->players)
        CAREER_applyMatchMorale(&slot, run, *team);
}

namespace career_match_detail {

bool inSeasonMode() {
    return GAMEDB_modeHooks().inSeasonMode();
}
int storyGameType() {
    return GAMEDB_modeHooks().storyEventGameType();
}
// Five bench slots in a season story with a game type below 12, seven otherwise. Together with the
// starters this decides how many slots CAREER_writeTeamStats stores.
int benchSize() {
    return inSeasonMode() && storyGameType() < 12 ? 5 : 7;
}
bool internationalGame() {
    return GAMEDB_modeHooks().currentGameIsInternational();
}

} // namespace career_match_detail

void CAREER_writeTeamStats(TeamSheetTeam* team) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!team || !db) return;
    const bool season = cmd::inSeasonMode();
    const int type = cmd::storyGameType();
    // Pending suspensions sit in two separate fields. International games, tournament type 2 and
    // story games of types 12 to 26 serve the international one, other matches the plain one.
    const char* redField = cmd::internationalGame() || cmd::setting("TOURNAMENT/TYPE", 0) == 2 ||
                                   (season && STORY_isLeagueGameType(type))
                               ? "redcardsinternational"
                               : "redcards";
    // Every pending suspension of the club is served by this match, squad or not.
    DB::Query links = db->table("teamplayerlinks");
    links.where(DB::FieldEquals("teamid", team->teamId)).join("players");
    DB::ResultSet* rs = links.execute();
    links.release();
    if (rs) {
        // This has to come before the slots are written: a red card from this match goes into the
        // same kind of field, and clearing afterwards would wipe the new suspension.
        for (int i = 0; i < rs->count(); ++i) {
            DB::IntFieldValue cleared(redField, 0);
            DB::Query q = db->table("playerstats");
            // The second condition leaves rows without a pending suspension untouched.
            q.where(DB::And(DB::FieldEquals("playerid", rs->row(i).getInt("playerid")),
                            DB::FieldGreater(redField, 0)));
            q.update({&cleared});
            q.release();
        }
        rs->release();
    }
    const int manOfTheMatch = TEAMSHEET_get()->getManOfTheMatch();
    const int n = TEAMSHEET_STARTERS + cmd::benchSize();
    // The second limit keeps the index inside the sheet's slots whatever the bench size is.
    for (int i = 0; i < n && i < TEAMSHEET_SLOTS; ++i) {
        const TeamSheetPlayer& slot = team->players[i];
        // Id 0 marks an empty slot; going on would look for, and try to add, a statistics row for
        // player 0.
        if (slot.playerId == 0) continue;
        CAREER_writeCareerStats(slot, slot.playerId == manOfTheMatch);
    }
}

// Works through several separate updates of one row: form and fatigue, injury, counters, then
// cards with morale. Once the row is known to exist, the returned value is that of the card update
// alone.
bool CAREER_writeCareerStats(const TeamSheetPlayer& slot, bool isManOfTheMatch) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    const int id = slot.playerId;
    {
        // The updates below change existing rows, so a player without one gets it first. The row
        // is counted again after the insert to make sure that queries can find it.
        DB::Query q = cmd::statsRow(db, id);
        const int rows = q.count();
        q.release();
        if (rows == 0) {
            DB::RowInserter inserter =
                db->openWriter(DB::RowKey("playerid", id)).insertInto("playerstats");
            const bool inserted = inserter.insert();
            DB::Query again = cmd::statsRow(db, id);
            const bool found = again.count() > 0;
            again.release();
            if (!inserted || !found) {
                std::fprintf(stderr,
                             "career: player %d has no statistics row and none could be added; "
                             "his match is not recorded\n",
                             id);
                return false;
            }
        }
    }
    const TeamSheetPlayerStats& s = slot.stats;
    // A red card on a slot marked as suspended counts as 0 from here on.
    const int red = slot.suspended ? 0 : s.redCards;
    const int yellow = s.yellowCards;
    const bool season = cmd::inSeasonMode();
    const int gameMode = GAMEDB_modeHooks().gameMode();
    const bool homeAway = cmd::setting("HOMEAWAY_MODE", 0) != 0;
    // Game mode 2, the league season, is a competition whose form and fitness carry on too.
    const bool modeCondition = season || gameMode == 1 || gameMode == 2 || homeAway;
    const bool keeper = slot.position == 0;
    // Kept for a player without minutes, whose form is then written back unchanged further down.
    const int storedForm = cmd::readStored(db, id, "form");
    int form = storedForm;
    if (s.minutesPlayed > 0 && modeCondition) {
        const int p = cmd::setting("CAREER/PERCENTAGE_OF_OLD_FORM", 80);
        const int band = TeamSheetPlayer::getFormBand(
            keeper ? slot.getKeeperRatingPoints() : slot.getOutfieldRatingPoints(), keeper);
        // A weighted mean of old form and this match's band, with the band times ten to bring it
        // to the scale of form. With 80 percent, a stored 60 and band 8: (80 * 60 + 20 * 80) / 100
        // = 64. The division drops any remainder.
        form = (p * storedForm + (100 - p) * band * 10) / 100;
        DB::IntFieldValue fatigue("fatigue", s.fatigue);
        cmd::update(db, id, {&fatigue});
    }
    // Follows the plain fatigue write on purpose, because it replaces that value with the scaled
    // one: fatigue 50 with a moderate injury at 120 becomes 60. Any severity other than 0 or 1
    // takes the severe impact.
    if (s.injured && modeCondition) {
        const int severity = s.injuryWords[0];
        const int impact =
            severity == 0   ? cmd::setting("CAREER/MINOR_INJURY_IMPACT_ON_FATIGUE", 110)
            : severity == 1 ? cmd::setting("CAREER/MODERATE_INJURY_IMPACT_ON_FATIGUE", 120)
                            : cmd::setting("CAREER/SEVERE_INJURY_IMPACT_ON_FATIGUE", 140);
        const InjuryRecord injury(severity, id);
        DB::IntFieldValue fatigue("fatigue", s.fatigue * impact / 100);
        DB::IntFieldValue type("injurytype", injury.injuryType);
        DB::IntFieldValue days("injurydaysout", injury.daysOut);
        cmd::update(db, id, {&fatigue, &type, &days});
    }
    const bool cup = TEAMSHEET_get()->knockout != 0;
    {
        // Increments add to what is stored, values replace it. Form was already worked out from
        // the stored number, so it goes in as a value.
        DB::IntFieldIncrement mom("manofmatch", isManOfTheMatch ? 1 : 0);
        DB::IntFieldValue newForm("form", form);
        DB::IntFieldIncrement goals(cup ? "goalscup" : "goals", s.goals);
        DB::IntFieldIncrement clean("cleansheets", keeper && s.goalsConceded == 0 ? 1 : 0);
        DB::IntFieldIncrement apps(cup ? "appearancescup" : "appearances",
                                   s.minutesPlayed > 0 ? 1 : 0);
        cmd::update(db, id, {&mom, &newForm, &goals, &clean, &apps});
    }
    // Cards by competition.
    const int type = cmd::storyGameType();
    const bool tournamentType2 = cmd::setting("TOURNAMENT/TYPE", 0) == 2;
    // Morale travels with the card update, so each of the four branches below has to include it.
    DB::IntFieldValue morale("morale", s.morale);
    if (!season && !tournamentType2) {
        const bool international = cmd::internationalGame();
        const char* yField = international ? "yellowcardsinternational" : "yellowcards";
        const char* rField = international ? "redcardsinternational" : "redcards";
        const int limit = international ? 3 : 5;
        const int stored = cmd::readStored(db, id, yField);
        int newYellow = stored + yellow;
        int newRed = red;
        // The booking that reaches the limit turns into a suspension and restarts the count. In a
        // league game with 4 stored, a yellow card stores 0 yellow and 1 red; in an international
        // game this happens with 2 stored.
        if (stored + 1 == limit && yellow > 0) {
            newYellow = 0;
            newRed = 1;
        }
        // With suspensions switched off both fields are stored as 0, so nothing is carried to the
        // next match.
        if (cmd::setting("OPTIONS/SUSPENSIONS", 1) == 0) newYellow = newRed = 0;
        DB::IntFieldValue y(yField, newYellow);
        DB::IntFieldValue r(rField, newRed);
        DB::IntFieldIncrement ty("totalyellowcards", yellow);
        DB::IntFieldIncrement tr("totalredcards", newRed);
        return cmd::update(db, id, {&y, &r, &ty, &tr, &morale});
    }
    if ((season && STORY_isLeagueGameType(type)) || tournamentType2) {
        const int stored = cmd::readStored(db, id, "yellowcardsinternational");
        int newRed = red;
        // The yellow count keeps growing here, so every second booking from the third suspends:
        // with 2 or 4 stored a new yellow card sets the red field, with 3 it does not. A real red
        // card already suspends and needs no help.
        if (stored >= 2 && stored % 2 == 0 && yellow > 0 && red == 0) newRed = 1;
        DB::IntFieldIncrement y("yellowcardsinternational", yellow);
        DB::IntFieldValue r("redcardsinternational", newRed);
        DB::IntFieldIncrement ty("totalyellowcards", yellow);
        DB::IntFieldIncrement tr("totalredcards", red);
        return cmd::update(db, id, {&y, &r, &ty, &tr, &morale});
    }
    if (STORY_getDoNotCarryOverCards()) {
        // An increment of 0 leaves the yellow count as it was, so this match adds no booking, and
        // the red field is cleared.
        DB::IntFieldIncrement y("yellowcards", 0);
        DB::IntFieldValue r("redcards", 0);
        return cmd::update(db, id, {&y, &r, &morale});
    }
    const int stored = cmd::readStored(db, id, "yellowcards");
    int newRed = red;
    // The count is not reset, so the remainder finds each further threshold. With divisor 5 a
    // yellow card suspends at 4 or 9 stored; in league 16, with divisor 3, at 2 or 5.
    if ((stored + 1) % cmd::yellowDivisor(STORY_getLeagueId()) == 0 && yellow > 0 && red == 0)
        newRed = 1;
    DB::IntFieldIncrement y("yellowcards", yellow);
    DB::IntFieldValue r("redcards", newRed);
    DB::IntFieldIncrement ty("totalyellowcards", yellow);
    DB::IntFieldIncrement tr("totalredcards", red);
    return cmd::update(db, id, {&y, &r, &ty, &tr, &morale});
}

void CAREER_installMatchHooks() {
    // The braces fill the hook record by position, so the three functions have to keep the order
    // of its members.
    TEAMSHEET_setCareerHooks(
        {&CAREER_finishTeam, &CAREER_writeTeamStats, &CAREER_loadTournamentStandings});
}
