/*
 * Keeps the one sheet of the match's two teams, built on first use and freed at exit, with slot
 * lookup and swaps, saving and restoring of the pre-match state, player ratings and a text report.
 * A rating runs from a player's counters through points to a form band, and both the man of the
 * match and the report draw on it. Team results must be set before ratings are asked for, since a
 * win adds points. saveState has to come before restoreState, which copies back whatever the saved
 * fields hold. Career and team AI code join in through hook tables that start out null.
 */
#include "gamedb/team_sheet.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "gamedb/game_mode_hooks.h"
#include "platform/exit_list.h"
#include "system/settings_database.h"

namespace team_sheet_detail {

TeamSheet* gSheet = nullptr;
TeamSheetCareerHooks gCareerHooks = {nullptr, nullptr, nullptr};
TeamSheetTeamAiHooks gTeamAiHooks = {nullptr, nullptr, nullptr};

// Serves both as the exit handler and as the test reset. Clearing the pointer makes the next
// sheet() call build a new sheet instead of returning freed memory.
void destroySheet() {
    delete gSheet;
    gSheet = nullptr;
}

TeamSheet& sheet() {
    if (!gSheet) {
        gSheet = new TeamSheet();
        // Registered once for each sheet built, so code that drops a sheet early has to take the
        // handler off again, as TEAMSHEET_resetForTests does.
        SYS_addexit(&destroySheet);
    }
    return *gSheet;
}

// +1 when the player's team won, -1 when it lost, 0 for a draw or a player in neither team.
int teamResultOf(int playerId) {
    // The search goes home team first and stops at the first slot with the id. A reset team counts
    // as lost, so until results are set a listed player gets -1, not 0.
    const TeamSheet& s = sheet();
    for (const TeamSheetTeam& team : s.teams) {
        for (const TeamSheetPlayer& slot : team.players) {
            if (slot.playerId != playerId) continue;
            if (team.stats.result == TEAMSHEET_RESULT_WON) return 1;
            if (team.stats.result == TEAMSHEET_RESULT_LOST) return -1;
            return 0;
        }
    }
    return 0;
}

// Counts are scaled to a match of 6-minute halves before they are rated.
float matchLengthScale() {
    static const float kScale[5] = {2.0f, 1.5f, 1.0f, 0.8f, 0.6f};
    // Whole steps of 120 seconds pick the entry: 360 gives 3 - 1 = 2 and a scale of 1.0, 480 gives
    // 0.8. The clamps below cover the ends: an unset length of 0 gives -1 and so 2.0, and 600 or
    // more gives 0.6.
    int index = sheet().halfLength / 120 - 1;
    if (index < 0) index = 0;
    if (index > 4) index = 4;
    return kScale[index];
}

// The fraction is cut off, not rounded: 7 passes at 0.8 are 5.6 and count as 5.
int scaled(int count, float scale) {
    return int(float(count) * scale);
}

// Adds up one match under the outfield rule; pass and shot counts are scaled to the match length,
// while tackles count as they are. With 360-second halves, a starter with 90 minutes, 30 pass
// attempts, 24 passes, 3 shots of which 2 on goal, 4 tackle attempts, 2 tackles and a win gets 10
// + 30 + 30 + 6 + 10 - 1 + 12 + 72 + 10 + 25 = 204.
int outfieldPoints(const TeamSheetPlayer& p) {
    const TeamSheetPlayerStats& s = p.stats;
    float scale = matchLengthScale();
    int points = s.starter ? 10 : 30;
    // The top band is tested first and the rest climb from the bottom, so the last else means 76
    // to 95 minutes; a full 90 minutes earns 30.
    if (s.minutesPlayed > 95)
        points += 40;
    else if (s.minutesPlayed <= 30)
        points += 15;
    else if (s.minutesPlayed <= 45)
        points += 20;
    else if (s.minutesPlayed <= 75)
        points += 25;
    else
        points += 30;
    static const int kGoalPoints[5] = {0, 5, 125, 200, 250};
    // The index is held to the table: four goals or more share the last entry, and a negative
    // count reads the first.
    points += kGoalPoints[s.goals <= 0 ? 0 : (s.goals >= 4 ? 4 : s.goals)];
    int x = scaled(s.passAttempts, scale);
    points += x + (x > 60 ? 5 : 0);
    int y = scaled(s.shotAttempts, scale);
    points += 2 * y + (y > 15 ? 5 : 0);
    int z = scaled(s.shotsOnGoal, scale);
    points += 5 * z + (z > 15 ? 10 : 0);
    int misses = s.shotAttempts - s.shotsOnGoal;
    points -= misses + (misses > 15 ? 5 : 0);
    points += 3 * s.tackleAttempts + (s.tackleAttempts > 15 ? 5 : 0);
    points += s.fouls + (s.fouls > 15 ? 15 : 0);
    int w = scaled(s.passes, scale);
    points += 3 * w;
    // Cards cost a flat amount however many there are, so two yellows still take off 5.
    if (s.redCards > 0) points -= 35;
    if (s.yellowCards > 0) points -= 5;
    if (w > 60) points += 10;
    points += 5 * s.tackles + (s.tackles > 15 ? 10 : 0);
    if (teamResultOf(p.playerId) == 1) points += 25;
    // The floor of 1 keeps a poor match from reaching formBand with zero or negative points.
    return points < 1 ? 1 : points;
}

// Goals conceded count as they are and saves are scaled. With 360-second halves, 1 conceded, 6
// saves and a win give 20 + 24 + 20 = 64. From the sixth goal conceded the first term turns
// negative, which the floor of 1 catches.
int keeperPoints(const TeamSheetPlayer& p) {
    int v = scaled(p.stats.saves, matchLengthScale());
    int c = p.stats.goalsConceded;
    int points = 5 * (5 - c) + 4 * v;
    if (v > 10) points += 20;
    if (c == 0) points += 20;
    if (teamResultOf(p.playerId) == 1) points += 20;
    return points < 1 ? 1 : points;
}

// The first band whose threshold key reaches the points; 10 when none does.
int formBand(int points, bool goalkeeper) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    char key[32];
    for (int i = 1; i <= 9; ++i) {
        std::snprintf(key, sizeof key, "%s%d",
                      goalkeeper ? "PLAYER/GOALIE_FORM_" : "PLAYER/PLAYER_FORM_", i);
        // The keys are tried in rising order, so more points never give a lower band. A key that
        // reads 0 cannot hold points of 1 or more and is passed over; if that goes for all nine,
        // the band is 10.
        if (db.GetIntDefault(key, 0) >= points) return i;
    }
    return 10;
}

void clearStats(TeamSheetPlayerStats& s) {
    std::memset(&s, 0, sizeof s);
}

} // namespace team_sheet_detail

namespace tsd = team_sheet_detail;

void TeamSheetTeamStats::reset() {
    std::memset(this, 0, sizeof *this);
    // Zero is the code for a win, so the cleared block would otherwise claim a victory for a team
    // that has not played.
    result = TEAMSHEET_RESULT_LOST;
}

int TeamSheetPlayer::effectivePosition() const {
    // The bench code 32 still counts as a match position; 33 means none is set and falls back to
    // the stored position.
    return inMatchPosition <= 32 ? inMatchPosition : position;
}

int TeamSheetPlayer::getAttribute(int attributeId) const {
    if (attributeId < 0 || attributeId >= TEAMSHEET_ATTRIBUTES) return 0;
    return attributes[attributeId];
}

int TeamSheetPlayer::getMatchRating() const {
    // The stored position decides the rule, not the in-match one, so an outfield player moved into
    // goal during the match is still rated as an outfield player.
    bool goalkeeper = position == 0;
    return tsd::formBand(goalkeeper ? tsd::keeperPoints(*this) : tsd::outfieldPoints(*this),
                         goalkeeper);
}

int TeamSheetPlayer::getTeamResult() const {
    return tsd::teamResultOf(playerId);
}
int TeamSheetPlayer::getOutfieldRatingPoints() const {
    return tsd::outfieldPoints(*this);
}
int TeamSheetPlayer::getKeeperRatingPoints() const {
    return tsd::keeperPoints(*this);
}
int TeamSheetPlayer::getFormBand(int points, bool goalkeeper) {
    return tsd::formBand(points, goalkeeper);
}

// The fields are cleared one by one because the slot holds string objects, which a memset over the
// whole struct would corrupt.
void TeamSheetPlayer::clear() {
    playerId = 0;
    assetId = 0;
    shortName = "";
    fullName = "";
    surname = "";
    dna = "";
    starHeadDisabled = 0;
    jerseyNumber = 0;
    hasSpecificFace = 0;
    std::memset(appearance, 0, sizeof appearance);
    legType = shoeColour = sleeveLength = weight = height = age = 0;
    face = hair = lowDetailHair = hairColour = facialHair = 0;
    leftFooted = suspended = substitutionPending = leftThePitch = 0;
    tsd::clearStats(stats);
    std::memset(attributes, 0, sizeof attributes);
    position = savedPosition = TEAMSHEET_POSITION_NONE;
    preferredPosition = 0;
    inMatchPosition = savedInMatchPosition = TEAMSHEET_POSITION_NONE;
}

// The running values come from the start copies, so those must hold the wanted values before the
// call. The start copies themselves are left unchanged, and the reset can be repeated.
void TEAMSHEET_resetPlayerStats(TeamSheetPlayer* slot) {
    if (!slot) return;
    TeamSheetPlayerStats& s = slot->stats;
    s.fatigue = s.fatigueAtStart;
    s.morale = s.moraleAtStart;
    s.injured = s.injuredAtStart;
    s.minutesPlayed = 0;
    s.shotAttempts = s.shotsOnGoal = s.goals = s.penaltyGoals = s.passAttempts = 0;
    s.passes = s.fouls = s.yellowCards = s.redCards = s.tackleAttempts = s.tackles = 0;
    s.saves = s.goalsConceded = 0;
    s.exportCounters[0] = s.exportCounters[1] = 0;
    s.starter = 0;
    s.injuryKind = 0;
    s.injuryWords[0] = s.injuryWords[1] = s.injuryWords[2] = 0;
}

void TeamSheetPlayer::resetAll() {
    stats.injuryKind = 0;
    stats.injuryWords[0] = stats.injuryWords[1] = stats.injuryWords[2] = 0;
    // The start copies are zeroed before the call below, because TEAMSHEET_resetPlayerStats copies
    // them into fatigue, morale and the injured flag; in the other order the old values would come
    // back.
    stats.fatigueAtStart = stats.moraleAtStart = stats.redCardsAtStart = 0;
    stats.injuredAtStart = 0;
    stats.injured = 0;
    TEAMSHEET_resetPlayerStats(this);
}

void TeamSheetTeam::reset() {
    eventCount = 0;
    std::memset(events, 0, sizeof events);
    for (TeamSheetPlayer& slot : players)
        slot.clear();
    // The captain points into this team's own slot array, so a plain copy of the team would still
    // point at the original's slot.
    captain = &players[0];
    stats.reset();
    leagueId = teamId = assetId = 0;
    name = "";
    shortName = "";
    wholeName = "";
    injuredCount = suspendedCount = speechCountryId = genericKitId = 0;
    ownBanner = wetKit = 0;
    ballType = 0;
    firstGameOfStage = shortOfPlayers = 0;
    strength = 0;
    userTeam = 0;
    formationId = formationVariant = 0;
    std::memset(tactics, 0, sizeof tactics);
    std::memset(designated, 0, sizeof designated);
    savedFormationId = savedFormationVariant = 0;
    std::memset(savedTactics, 0, sizeof savedTactics);
    std::memset(savedDesignated, 0, sizeof savedDesignated);
    points = place = teamsInGroup = gamesPlayed = 0;
    std::memset(bestPlace, 0, sizeof bestPlace);
    std::memset(worstPlace, 0, sizeof worstPlace);
    firstLegGoals = 0;
}

TeamSheetPlayer* TeamSheetTeam::getPlayerSlot(int slot) {
    if (slot < 0 || slot >= TEAMSHEET_SLOTS) return nullptr;
    return &players[slot];
}

// A miss and a hit in slot 0 both give 0; a caller that must tell them apart needs
// findSlotByIdOrNull. Empty slots carry id 0, so searching for 0 finds the first of them.
int TeamSheetTeam::findSlotIndexById(int playerId) const {
    for (int i = 0; i < TEAMSHEET_SLOTS; ++i)
        if (players[i].playerId == playerId) return i;
    return 0;
}

TeamSheetPlayer* TeamSheetTeam::findSlotById(int playerId) {
    TeamSheetPlayer* slot = findSlotByIdOrNull(playerId);
    return slot ? slot : &players[0];
}

TeamSheetPlayer* TeamSheetTeam::findSlotByIdOrNull(int playerId) {
    for (TeamSheetPlayer& slot : players)
        if (slot.playerId == playerId) return &slot;
    return nullptr;
}

bool TeamSheetTeam::isPlayerIdAt(int playerId) const {
    return captain && captain->playerId == playerId;
}

void TeamSheetTeam::swapPlayers(int playerA, int playerB) {
    TeamSheetPlayer& a = *findSlotById(playerA);
    TeamSheetPlayer& b = *findSlotById(playerB);
    // Two unknown ids end here as well, since both stand for slot 0.
    if (&a == &b) return;
    // Both places are read before the swap, which moves the position fields along with the
    // players. a and b name slots, not players: if player 7 holds place 5 and player 20 is on the
    // bench at 32, slot a then holds player 20 at 5 and slot b player 7 at 32.
    const int placeA = a.effectivePosition(), placeB = b.effectivePosition();
    std::swap(a, b);
    a.inMatchPosition = placeA;
    b.inMatchPosition = placeB;
}

void TeamSheetTeam::resetMatchStats() {
    stats.reset();
}

void TeamSheetTeam::setSlotValue(int index, int playerId) {
    if (index >= 0 && index < TEAMSHEET_DESIGNATED) designated[index] = playerId;
}

bool TeamSheetTeam::addEvent(const TeamSheetEvent& event) {
    if (eventCount >= TEAMSHEET_EVENTS) return false;
    events[eventCount++] = event;
    return true;
}

// Takes the snapshot that restoreState returns to. The players' start copies are part of it, so a
// second call replaces the earlier starting point.
void TeamSheetTeam::saveState() {
    savedFormationId = formationId;
    savedFormationVariant = formationVariant;
    std::memcpy(savedTactics, tactics, sizeof tactics);
    std::memcpy(savedDesignated, designated, sizeof designated);
    for (TeamSheetPlayer& slot : players) {
        slot.stats.fatigueAtStart = slot.stats.fatigue;
        slot.stats.moraleAtStart = slot.stats.morale;
        slot.stats.redCardsAtStart = slot.stats.redCards;
        slot.stats.injuredAtStart = slot.stats.injured;
        slot.savedPosition = slot.position;
        slot.savedInMatchPosition = slot.inMatchPosition;
    }
}

void TeamSheetTeam::restoreState() {
    formationId = savedFormationId;
    formationVariant = savedFormationVariant;
    std::memcpy(tactics, savedTactics, sizeof tactics);
    std::memcpy(designated, savedDesignated, sizeof designated);
    stats.reset();
    for (TeamSheetPlayer& slot : players) {
        // Brings back fatigue, morale and the injured flag from the start copies: a player saved
        // at fatigue 80 who has dropped to 55 is at 80 again, with the match counters at 0.
        TEAMSHEET_resetPlayerStats(&slot);
        slot.position = slot.savedPosition;
        slot.inMatchPosition = slot.savedInMatchPosition;
        slot.substitutionPending = 0;
        slot.leftThePitch = 0;
    }
}

void TeamSheetTeam::finishMatch() {
    if (tsd::gCareerHooks.finishTeam) tsd::gCareerHooks.finishTeam(this);
}

void TEAMSHEET_setCareerHooks(const TeamSheetCareerHooks& hooks) {
    tsd::gCareerHooks = hooks;
}

void TEAMSHEET_setTeamAiHooks(const TeamSheetTeamAiHooks& hooks) {
    tsd::gTeamAiHooks = hooks;
}

const TeamSheetCareerHooks& TEAMSHEET_careerHooks() {
    return tsd::gCareerHooks;
}

const TeamSheetTeamAiHooks& TEAMSHEET_teamAiHooks() {
    return tsd::gTeamAiHooks;
}

TeamSheet::TeamSheet()
    : adboardId(0), ballType(0), smallStadium(0), stadiumCapacity(TEAMSHEET_DEFAULT_CAPACITY),
      nonTournament(0), bigMatch(0), rivals(0), knockout(0), final(0), callerInputsPresent(0),
      inputNonTournament(0), inputBigMatch(0), inputRivals(0), inputLegs(0),
      inputHomeFirstLegGoals(0), inputAwayFirstLegGoals(0), firstOfTwoLegs(0), legs(1),
      meetingNumber(1), halfLength(0), gameTime(0), endFlagA(0), endFlagB(0), international(0),
      state(TEAMSHEET_STATE_EMPTY) {
    // TeamSheetTeam has no constructor of its own, so its numbers and captain pointer are
    // indeterminate until this reset.
    teams[0].reset();
    teams[1].reset();
}

int TeamSheet::getManOfTheMatch() const {
    int side;
    if (teams[1].stats.result == TEAMSHEET_RESULT_WON)
        side = 1;
    else if (teams[0].stats.result == TEAMSHEET_RESULT_WON)
        side = 0;
    else
        side = (teams[0].teamId % 2) != 0 ? 1 : 0;
    const TeamSheetTeam& team = teams[side];
    int best = 0;
    int bestRating = 0;
    for (int i = 0; i < TEAMSHEET_SLOTS; ++i) {
        int rating = team.players[i].getMatchRating();
        // Ratings start at 1, so the first slot always beats the initial 0; the strict comparison
        // leaves a tie with the lower slot.
        if (rating > bestRating) {
            bestRating = rating;
            best = i;
        }
    }
    return team.players[best].playerId;
}

SYSTEM::STRING* TeamSheet::getCompetitionName() const {
    return new SYSTEM::STRING(competitionName);
}

// Builds the sheet if there is none yet, so the result is not null. The pointer goes stale once
// TEAMSHEET_resetForTests drops the sheet.
TeamSheet* TEAMSHEET_get() {
    return &tsd::sheet();
}
bool TEAMSHEET_isSetUp() {
    return tsd::sheet().state == TEAMSHEET_STATE_SET_UP;
}
// Stays true after the match as well, since a finished sheet still holds its teams.
bool TEAMSHEET_isActive() {
    return tsd::sheet().state != TEAMSHEET_STATE_EMPTY;
}
void TEAMSHEET_setHalfLength(int seconds) {
    tsd::sheet().halfLength = seconds;
}
void TEAMSHEET_setGameTime(int seconds) {
    tsd::sheet().gameTime = seconds;
}
void TEAMSHEET_setEndFlagA(uint8_t value) {
    tsd::sheet().endFlagA = value;
}
void TEAMSHEET_setEndFlagB(uint8_t value) {
    tsd::sheet().endFlagB = value;
}

void TEAMSHEET_finish() {
    TeamSheet& s = tsd::sheet();
    // The state changes before the team steps, so a career hook that looks at the sheet already
    // finds it finished.
    s.state = TEAMSHEET_STATE_FINISHED;
    s.teams[0].finishMatch();
    s.teams[1].finishMatch();
}

// Changes the state without running the teams' career step, unlike TEAMSHEET_finish.
void TEAMSHEET_markFinished() {
    tsd::sheet().state = TEAMSHEET_STATE_FINISHED;
}

// Both teams' statistics go to the database, the home team first; a game of the user's club
// against itself in the season story writes the club once.
void TEAMSHEET_writeStats() {
    TeamSheet& s = tsd::sheet();
    if (!tsd::gCareerHooks.writeTeamStats) return;
    tsd::gCareerHooks.writeTeamStats(&s.teams[0]);
    const GameModeHooks& mode = GAMEDB_modeHooks();
    // The story's game type is asked for only in season mode; type 1 stops after the home write
    // above.
    if (mode.inSeasonMode() && mode.storyEventGameType() == 1) return;
    tsd::gCareerHooks.writeTeamStats(&s.teams[1]);
}

void TEAMSHEET_resetForTests() {
    // The handler is taken off only when a sheet exists, because that is when it was registered.
    // Left in place, it would be registered a second time by the next sheet.
    if (tsd::gSheet) SYS_removeexit(&tsd::destroySheet);
    tsd::destroySheet();
}

int TEAMSHEET_writeReport() {
    return TEAMSHEET_writeReportTo("gamestats.csv");
}

int TEAMSHEET_writeReportTo(const char* path) {
    // Mode "w" empties an existing report. A null path takes the same way out as a failed open and
    // returns 0.
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return 0;
    const TeamSheet& s = tsd::sheet();
    const TeamSheetTeam& home = s.teams[0];
    const TeamSheetTeam& away = s.teams[1];
    std::fprintf(f, "%s   vs.   %s\n\n\n", home.name.c_str(), away.name.c_str());
    std::fprintf(f, "Game Stats\n\n");
    std::fprintf(f, "Half Length,%d\n", s.halfLength);
    std::fprintf(f, "Game Time,%d\n\n\n", s.gameTime);
    std::fprintf(f, "Team Stats\n\n");
    std::fprintf(f, "Name,DB ID,Goals,Shots On Goal,Shot Attempts,Penalty Goals,Corners,Offsides,"
                    "Pass Attempts,Passes,Fouls,Yellow Cards,Red Cards,");
    std::fprintf(f, "Tackle Attempts,Tackles,Saves,Goals Conceded\n");
    for (const TeamSheetTeam* t : {&home, &away}) {
        const TeamSheetTeamStats& ts = t->stats;
        // The values must follow the heading's order. Shots on goal come before shot attempts
        // here, while the player rows below have them the other way round.
        std::fprintf(f, "%s,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i\n", t->name.c_str(),
                     t->teamId, ts.goals, ts.shotsOnGoal, ts.shotAttempts, ts.penaltyGoals,
                     ts.corners, ts.offsides, ts.passAttempts, ts.passes, ts.fouls, ts.yellowCards,
                     ts.redCards, ts.tackleAttempts, ts.tackles, ts.saves, ts.goalsConceded);
    }
    std::fprintf(f, "\n\n\n");
    std::fprintf(f, "Player Stats\n");
    std::fprintf(f, "\n");
    // Found once before the rows, as each call rates every slot of the chosen team.
    int manOfTheMatch = s.getManOfTheMatch();
    const char* const kSide[2] = {"Home", "Away"};
    for (int side = 0; side < 2; ++side) {
        const TeamSheetTeam& t = s.teams[side];
        std::fprintf(f, "%s: %s\n", kSide[side], t.name.c_str());
        std::fprintf(f, "\n");
        std::fprintf(f, "Name,DB ID,Minutes Played,Shot Attempts,Shots On Goal,Goals,Pass Attempts,"
                        "Passes,Fouls,Yellow Cards,");
        std::fprintf(f, "Red Cards,Tackle Attempts,Tackles,Penalty Goals,Saves,Goals Conceded,"
                        "Starter,Injuried,Man Of Match,Form\n");
        for (const TeamSheetPlayer& p : t.players) {
            const TeamSheetPlayerStats& ps = p.stats;
            std::fprintf(f, "%s,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%s,%s,%s,%i\n",
                         p.shortName.c_str(), p.playerId, ps.minutesPlayed, ps.shotAttempts,
                         ps.shotsOnGoal, ps.goals, ps.passAttempts, ps.passes, ps.fouls,
                         ps.yellowCards, ps.redCards, ps.tackleAttempts, ps.tackles,
                         ps.penaltyGoals, ps.saves, ps.goalsConceded, ps.starter ? "true" : "false",
                         ps.injured ? "true" : "false",
                         p.playerId == manOfTheMatch ? "true" : "false", p.getMatchRating());
        }
        std::fprintf(f, "\n\n");
    }
    // The error flag has to be read before fclose ends the stream. fclose stands first in the test
    // below so that it runs even after a failed write, and its own result counts because it
    // flushes the last buffered text.
    bool written = !std::ferror(f);
    return (std::fclose(f) == 0 && written) ? 1 : 0;
}
