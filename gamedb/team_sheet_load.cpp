// Filling the team sheet from the game database before a match.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gamedb/game_database.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/sort_pairs.h"
#include "gamedb/squad_selection.h"
#include "gamedb/team_sheet.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace team_sheet_load_detail {

// One selection: the query and its result, released together.
class Select {
  public:
    // Building a Select runs nothing: the query executes on the first run(), count() or row(). Add
    // conditions and joins through query() before that, because the result is then kept and later
    // changes to the query do not reach it.
    Select(DB::Interface* db, const char* table) : q_(db->table(table)) {}
    ~Select() {
        // The result goes before the query that produced it. It is null when nothing was run or
        // execution gave no result.
        if (rs_) rs_->release();
        q_.release();
    }
    // A copy would hold the same query and result, and both destructors would release them.
    Select(const Select&) = delete;
    Select& operator=(const Select&) = delete;
    DB::Query& query() { return q_; }
    DB::ResultSet* run() {
        // A result is fetched once and shared by count() and row(), so a loop over the rows does
        // not run the query again. A null result is not remembered: the next call tries once more.
        if (!rs_) rs_ = q_.execute();
        return rs_;
    }
    // A query that gives no result counts as zero rows, so callers handle a failure exactly like
    // an empty selection.
    int count() { return run() ? rs_->count() : 0; }
    DB::Row row(int i) { return run() ? rs_->row(i) : DB::Row(); }

  private:
    DB::Query q_;
    DB::ResultSet* rs_ = nullptr;
};

// The limits are applied before narrowing to a byte: 130 becomes 100 and -5 becomes 0, while a
// bare cast would turn 300 into 44.
uint8_t clampAttribute(int v) {
    return uint8_t(v > 100 ? 100 : (v < 0 ? 0 : v));
}

// Team band 1..10 of a mean overall rating: below 50 is band 1, then one band per 5 points.
int teamBand(int rating) {
    // Integer division truncates towards zero, so without this line a rating of 46 would give 2 +
    // (-4) / 5 = 2 instead of band 1.
    if (rating < 50) return 1;
    // 50 to 54 give 2, 71 gives 2 + 21 / 5 = 6 and 90 gives 10. From 95 the sum reaches 11 or more
    // and is held at 10.
    int band = 2 + (rating - 50) / 5;
    return band > 10 ? 10 : band;
}

// Band of the mean "_overall" of the team's players in the line-up; 0 without such players.
int teamRatingBand(DB::Interface* db, int teamId) {
    Select s(db, "teamplayerlinks");
    s.query()
        .where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldLess("position", 32)))
        .join("players")
        .joinSecond("playerwrite");
    int n = s.count();
    // Besides reporting that there is nobody to rate, this keeps the mean below from dividing by
    // zero.
    if (n == 0) return 0;
    long long sum = 0;
    for (int i = 0; i < n; ++i)
        sum += s.row(i).getInt("_overall");
    // The mean is cut to a whole number before banding: 70, 71 and 73 sum to 214, 214 / 3 is 71,
    // and that is band 6.
    return teamBand(int(sum / n));
}

// Counts the team's links that pass the test without fetching rows. The team condition is added
// here, so callers pass the player's condition alone. allJoins chooses the joined tables, which
// must hold the fields that the test names.
int countRows(DB::Interface* db, int teamId, const DB::Predicate& test, bool allJoins) {
    DB::Query q = db->table("teamplayerlinks");
    q.where(DB::And(DB::FieldEquals("teamid", teamId), test));
    if (allJoins)
        q.joinSecond("players", "playerstats", "playerwrite");
    else
        q.join("playerstats");
    int n = q.count();
    q.release();
    return n;
}

// The team's rival ("opponent" of its "teams" row), 0 when the team has no row.
int opponentOf(DB::Interface* db, int teamId) {
    Select s(db, "teams");
    s.query().where(DB::FieldEquals("teamid", teamId)).setOption(1);
    return s.count() ? s.row(0).getInt("opponent") : 0;
}

// The index is the attribute's number on the sheet, so the order must not change. A null entry has
// no database field, and loadFromRow gives that attribute 75.
const char* const kAttributeFields[TEAMSHEET_ATTRIBUTES] = {
    "_*overall",       "_VAT*acceleration",
    "_VAT*aggression", nullptr,
    "_VAT*balance",    "_VAT*ballcontrol",
    "_VAT*crossing",   "_VAT*dribbling",
    "_VAT*heading",    "_VAT*longballs",
    "_VAT*marking",    "_VAT*pace",
    "_VAT*passing",    "_VAT*reflexes",
    "_VAT*rushing",    "_VAT*shotaccuracy",
    "_VAT*shotpower",  "_VAT*stamina",
    "_VAT*strength",   "_VAT*tackling",
    nullptr,           "_form",
    nullptr,           nullptr,
    nullptr,           nullptr,
    nullptr,           nullptr,
    nullptr,           "_VAT*injuryprone",
    nullptr,           "_VAT*playercomposure",
    "_VAT*handling",
};

// Fills one slot from a joined link row. With reusePlayers the names, asset and looks already in
// the slot stay and the rest is read again, so it suits a slot that already holds this same
// player.
void loadFromRow(TeamSheetPlayer& p, int slotIndex, const DB::Row& row, bool reusePlayers) {
    p.playerId = row.getInt("playerid");
    p.substitutionPending = 0;
    p.leftThePitch = 0;
    p.preferredPosition = row.getInt("preferredposition1");
    p.position = row.getInt("position");
    // Slots 0 to 10 are the eleven, and a later slot is bench whatever the link says. A starter
    // whose link has no pitch position (above 31) plays in his preferred one: link position 32
    // with preferred position 14 gives 14.
    if (slotIndex > 10)
        p.position = TEAMSHEET_POSITION_BENCH;
    else if (p.position > 31)
        p.position = p.preferredPosition;
    p.inMatchPosition = TEAMSHEET_POSITION_NONE;
    p.jerseyNumber = row.getInt("jerseynumber");
    if (!reusePlayers) {
        p.assetId = row.getInt("assetid");
        p.shortName = row.getString("_name");
        p.fullName = row.getString("_fullname");
        p.surname = row.getString("surname");
        p.dna = row.isNull("dna") ? SYSTEM::STRING() : row.getString("dna");
        p.starHeadDisabled = row.getInt("disablestarhead") != 0;
        // The same field is read twice: here as a yes or no, and below as the number kept in
        // appearance[11].
        p.hasSpecificFace = row.getInt("specificfaceid") != 0;
        static const char* const kAppearance[12] = {
            "starattribute",   "accessorycolor1", "accessorycolor2", "accessorycolor3",
            "accessorycolor4", "accessorycolor5", "accessoryid1",    "accessoryid2",
            "accessoryid3",    "accessoryid4",    "accessoryid5",    "specificfaceid"};
        // The order of the names decides what each appearance index means, so a new name must not
        // be put between the others.
        for (int i = 0; i < 12; ++i)
            p.appearance[i] = row.getInt(kAppearance[i]);
        p.legType = row.getInt("legtypeid");
        p.shoeColour = row.getInt("shoecolor");
        p.sleeveLength = row.getInt("sleevelength");
        p.weight = row.getInt("weight");
        p.height = row.getInt("height");
        p.age = row.getInt("_age");
        p.face = row.getInt("facetypeid");
        p.hair = row.getInt("hairtypeid");
        p.lowDetailHair = row.getInt("lowmedhairtypeid");
        p.hairColour = row.getInt("haircolorid");
        p.facialHair = row.getInt("facialhairstyleid");
    }
    p.leftFooted = row.getInt("preferredfoot") == 1;
    // Read once because it feeds three places: the suspension flag, the current count and the
    // count at the start.
    int red = row.getInt("_red");
    p.suspended = red > 0;
    // Clears the statistics that are not set below, so nothing of the slot's former player
    // remains. It has to come before the assignments that follow.
    std::memset(&p.stats, 0, sizeof p.stats);
    // A null number of days means not injured, so the null test comes before the value is read.
    p.stats.injured = !row.isNull("injurydaysout") && row.getInt("injurydaysout") > 0;
    p.stats.fatigue = row.getInt("_fatigue");
    p.stats.morale = row.getInt("_morale");
    p.stats.redCards = red;
    // The start values are copies of the current ones just read, so these lines must stay below
    // them.
    p.stats.fatigueAtStart = p.stats.fatigue;
    p.stats.moraleAtStart = p.stats.morale;
    p.stats.redCardsAtStart = red;
    p.stats.injuredAtStart = p.stats.injured;
    // Values from the database are clamped to 0..100, and an attribute without a field name takes
    // the fixed 75.
    for (int i = 0; i < TEAMSHEET_ATTRIBUTES; ++i)
        p.attributes[i] =
            clampAttribute(kAttributeFields[i] ? row.getInt(kAttributeFields[i]) : 75);
}

// Looks the player up among this team's links, so his position and shirt number are the ones he
// has in this team. Without such a link it returns false and leaves the slot untouched; the
// callers that fill a whole sheet then clear the slot themselves.
bool loadPlayer(DB::Interface* db, TeamSheetTeam* team, int slotIndex, int playerId,
                bool reusePlayers) {
    Select s(db, "teamplayerlinks");
    s.query()
        .where(
            DB::And(DB::FieldEquals("teamid", team->teamId), DB::FieldEquals("playerid", playerId)))
        .joinSecond("players", "playerstats", "playerwrite", "dna");
    if (s.count() == 0) return false;
    loadFromRow(team->players[slotIndex], slotIndex, s.row(0), reusePlayers);
    return true;
}

// Squad positions of the reserve eleven by slot.
const int kReservePositions[TEAMSHEET_STARTERS] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 26, 28};

// Searches the whole sheet, bench included, not just the eleven.
bool onSheet(const TeamSheetTeam& team, int playerId) {
    for (const TeamSheetPlayer& slot : team.players)
        if (slot.playerId == playerId) return true;
    return false;
}

// The first ranked player of the club's reserves (position 32 or more) by an int field, highest
// first, who is in the eleven (and not in goal when asked); 0 when none.
int bestReserveBy(DB::Interface* db, TeamSheetTeam* team, const char* field, bool outfieldOnly) {
    // Ranks all the reserves first and then walks down the list until one stands in the eleven.
    // The eleven must therefore be loaded and placed before this is called.
    Select s(db, "teamplayerlinks");
    s.query()
        .where(DB::And(DB::FieldEquals("teamid", team->teamId),
                       DB::FieldGreater("position", TEAMSHEET_POSITION_BENCH - 1)))
        .join("players");
    DB::ResultSet* rs = s.run();
    // No result and a failed sort both end as "nobody found". The -1 asks for descending order.
    if (!rs || !rs->sortByField(SortComparator{field, -1})) return 0;
    for (int i = 0; i < rs->count(); ++i) {
        const int id = rs->row(i).getInt("playerid");
        TeamSheetPlayer* slot = team->findSlotByIdOrNull(id);
        // The slot search covers the bench too. The pointer difference is the slot's index, so 11
        // and above is passed over.
        if (!slot || slot - team->players >= TEAMSHEET_STARTERS) continue;
        // Position 0 is the goalkeeper's, the one kReservePositions gives to slot 0.
        if (outfieldOnly && slot->effectivePosition() == 0) continue;
        return id;
    }
    return 0;
}

// A game of the user's club against itself: the away side is the club's reserves, the eleven
// from the players outside the squad, the bench from the first of the squad; a player already on
// the first team's sheet is left out of either. Every slot not filled is emptied, so no player
// stands on both sheets.
void loadReserves(DB::Interface* db, TeamSheetTeam* team, int squadSize, bool reusePlayers) {
    int eleven[TEAMSHEET_STARTERS] = {};
    SQUAD_getReserveLineup(team->teamId, eleven);
    // The home team must already be loaded when this runs, since its sheet decides who is left out
    // here. TEAMSHEET_setupFixture keeps that order.
    const TeamSheetTeam& firstTeam = TEAMSHEET_get()->teams[0];
    std::vector<int> bench;
    {
        Select s(db, "teamplayerlinks");
        s.query()
            .where(DB::And(DB::FieldLess("position", TEAMSHEET_POSITION_BENCH),
                           DB::FieldEquals("teamid", team->teamId)))
            .joinSecond("players", "playerstats", "playerwrite");
        // The bench takes what squadSize leaves after the eleven. Reserves play in game type 1,
        // where squadSize is 11 + 5, so at most five players are collected.
        for (int i = 0; i < s.count() && int(bench.size()) < squadSize - TEAMSHEET_STARTERS; ++i) {
            const int id = s.row(i).getInt("playerid");
            // When the team being filled is itself the first sheet, its own contents must not
            // exclude anyone, so the check is skipped.
            if (&firstTeam == team || !onSheet(firstTeam, id)) bench.push_back(id);
        }
    }
    // Bench slots count from the end of the eleven: slot 12 takes bench[1]. An id of 0 stands for
    // "nobody", whether the player is on the first sheet or the bench list has run out.
    for (int slot = 0; slot < TEAMSHEET_SLOTS; ++slot) {
        int id = 0;
        if (slot < TEAMSHEET_STARTERS)
            id = &firstTeam == team || !onSheet(firstTeam, eleven[slot]) ? eleven[slot] : 0;
        else if (slot - TEAMSHEET_STARTERS < int(bench.size()))
            id = bench[size_t(slot - TEAMSHEET_STARTERS)];
        // The test for 0 comes first and saves a query. A player without a link in the team
        // empties the slot in the same way.
        if (id == 0 || !loadPlayer(db, team, slot, id, reusePlayers)) {
            team->players[slot].clear();
            continue;
        }
        // This has to follow loadPlayer, which sets the position from the player's row. The
        // reserves stand in the fixed layout instead.
        if (slot < TEAMSHEET_STARTERS) team->players[slot].position = kReservePositions[slot];
    }
    // The three searches accept players of the eleven alone, so they must wait until the loop
    // above has filled the slots.
    const int passer = bestReserveBy(db, team, "passing", true);
    const int shooter = bestReserveBy(db, team, "shotaccuracy", true);
    const int leader = bestReserveBy(db, team, "_overall", false);
    // Entries 0 and 1 are the left and right corner takers, 2 and 3 the free kick and penalty
    // takers. They stay 0 when no reserve qualifies.
    team->designated[0] = team->designated[1] = passer;
    team->designated[2] = team->designated[3] = shooter;
    TeamSheetPlayer* captain = team->findSlotByIdOrNull(leader);
    // The captain is a pointer into the players array and is not left null: without a leader it is
    // the first slot, even if that slot is empty.
    team->captain = captain ? captain : &team->players[0];
}

} // namespace team_sheet_load_detail

namespace tsl = team_sheet_load_detail;

// Reloads a single slot. The range is checked before the slot is used as an index, and statsOnly
// is passed on as reusePlayers, so the name and looks stay while position, condition and
// attributes are read again.
bool TeamSheetTeam::loadPlayer(int slot, int playerId, bool statsOnly) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db || slot < 0 || slot >= TEAMSHEET_SLOTS) return false;
    return tsl::loadPlayer(db, this, slot, playerId, statsOnly);
}

// Rebuilds one team in a fixed order: player counts, slots, the team's own row, the remaining
// designated players, standings, team AI, saved state. Later steps look players up in the slots,
// so the slots must be filled first.
void LoadTeamFromDb(TeamSheetTeam* team, int homeFlag, int teamId, int reusePlayers) {
    (void)homeFlag;
    if (!team) return;
    team->reset();
    team->teamId = teamId;
    DB::Interface* db = GAMEDB_getInterface();
    // Without a database the team is left reset, carrying its id alone, but its state is still
    // saved as on the normal path.
    if (!db) {
        team->saveState();
        return;
    }
    const GameModeHooks& mode = GAMEDB_modeHooks();
    const bool season = mode.inSeasonMode();
    // The story event's type is asked for in season mode alone; elsewhere it counts as 0.
    const int gameType = season ? mode.storyEventGameType() : 0;
    // A season game with a type below 12 has five on the bench, a squad of 16. Season games of
    // type 12 and up, and all games outside a season, have seven, a squad of 18.
    const int squadSize = TEAMSHEET_STARTERS + (season && gameType < 12 ? 5 : 7);
    const bool reserves = season && gameType == 1 && homeFlag == 0;
    // The next expression fills this as a side effect. For reserves the call is short-circuited
    // and the zeros stay, which does no harm because loadReserves does not use the array.
    int squad[SQUAD_MATCH_SIZE] = {};
    // The reserves' eleven is laid out afresh; a first team whose starter had to be replaced is
    // laid out again in its formation.
    const bool applyFormation = reserves || SQUAD_getMatchSquad(teamId, squad);
    // The team AI works on the sheet's own teams; a team loaded elsewhere (a squad screen, a
    // check of what was written) is only filled.
    TeamSheet* sheet = TEAMSHEET_get();
    // -1 marks a team that is not one of the sheet's two. The hooks take a side and not a team, so
    // each call below first tests for side >= 0.
    const int side = team == &sheet->teams[0] ? 0 : (team == &sheet->teams[1] ? 1 : -1);
    const TeamSheetTeamAiHooks& ai = TEAMSHEET_teamAiHooks();

    // The counts cover all the team's links, not just the match squad. A player both injured and
    // suspended is in both, which is why the available players are counted by a query of their own
    // and not by subtraction.
    team->injuredCount = tsl::countRows(db, teamId, DB::FieldGreater("injurydaysout", 0), false);
    team->suspendedCount = tsl::countRows(db, teamId, DB::FieldGreater("_red", 0), false);
    int available = tsl::countRows(
        db, teamId, DB::And(DB::FieldEquals("_red", 0), DB::FieldEquals("_injury", 0)), true);
    team->shortOfPlayers = available < 17;

    if (reserves) {
        tsl::loadReserves(db, team, squadSize, reusePlayers != 0);
    } else {
        for (int s = 0; s < TEAMSHEET_SLOTS; ++s) {
            // Slots from squadSize on are emptied without reading squad[s]: with a squad of 16
            // that is slot 16 and up. An id of 0 or a player who cannot be loaded empties the slot
            // as well.
            if (s >= squadSize || squad[s] == 0 ||
                !tsl::loadPlayer(db, team, s, squad[s], reusePlayers != 0))
                team->players[s].clear();
        }
    }

    // Lives to the end of the function because row is read from its result throughout the block
    // below. The joined table supplies the captain and the set piece takers.
    tsl::Select teamRow(db, "teams");
    teamRow.query().where(DB::FieldEquals("teamid", teamId)).joinSecond("specialteamplayers");
    if (teamRow.count() > 0) {
        DB::Row row = teamRow.row(0);
        if (!reusePlayers) {
            team->assetId = row.getInt("assetid");
            team->name = row.getString("_teamname15");
            team->shortName = row.getString("_teamname5");
            team->wholeName = row.getString("_teamname");
            tsl::Select link(db, "leagueteamlinks");
            // The league is looked up by the asset id, not by teamId, so assetId must have been
            // read before this.
            link.query().where(DB::FieldEquals("teamid", team->assetId)).setOption(1);
            team->leagueId = link.count() ? link.row(0).getInt("leagueid") : 0;
            team->speechCountryId = row.getInt("speechcountryid");
            // Inverted: a team has its own banner when the generic one is not set.
            team->ownBanner = row.getInt("genericbanner") == 0;
            team->wetKit = row.getInt("wetkit") != 0;
            team->genericKitId = row.getInt("generickitid");
            team->ballType = row.getInt("balltype");
            // Halving the band gives 0 to 5: band 7 becomes 3. Band 1 and a team without line-up
            // players both give 0.
            team->strength = tsl::teamRatingBand(db, teamId) / 2;
        }
        // loadReserves has already chosen takers and a captain from the reserves. The row names
        // those of the first team and would overwrite them.
        if (!reserves) {
            team->designated[0] = row.getInt("leftcornerkicktakerid");
            team->designated[1] = row.getInt("rightcornerkicktakerid");
            team->designated[2] = row.getInt("kicktakerid");
            team->designated[3] = row.getInt("penaltytakerid");
            TeamSheetPlayer* captain = team->findSlotByIdOrNull(row.getInt("captain"));
            // A captain left out of the squad hands the armband to the player the team AI
            // finds for the captain's role; the first slot when it finds none.
            if (!captain && side >= 0 && ai.findPlayerForRole)
                captain = team->findSlotByIdOrNull(ai.findPlayerForRole(side, 32));
            team->captain = captain ? captain : &team->players[0];
        }
        team->formationId = row.getInt("formationid");
        team->formationVariant = 0;
        team->tactics[0] = row.getInt("withoutball");
        team->tactics[1] = row.getInt("attack");
        team->tactics[2] = row.getInt("offsidetrap");
    }
    // Entries 0 to 3 are the takers set above. From 4 on the entry is the player in the slot of
    // the same number, so this must run after the slots are filled.
    for (int i = 4; i < TEAMSHEET_DESIGNATED; ++i)
        team->designated[i] = team->players[i].playerId;
    const int gameMode = mode.gameMode();
    const TeamSheetCareerHooks& career = TEAMSHEET_careerHooks();
    // Game modes 1 and 2 are the ones TEAMSHEET_setupFixture treats as tournaments. The hook is
    // optional, as are the team AI's.
    if (!reusePlayers && (gameMode == 1 || gameMode == 2) && career.loadStandings)
        career.loadStandings(team);
    if (side >= 0) {
        // The AI works on the sheet by side, so slots, takers, captain and formation must be in
        // place by now. The takers are checked before the formation is laid out.
        if (ai.checkDesignatedPlayers) ai.checkDesignatedPlayers(side);
        if (applyFormation && ai.applySheetFormation) ai.applySheetFormation(side);
    }
    // Comes last so that the saved state includes what the hooks changed.
    team->saveState();
}

// Sets the match facts first, lets the caller's inputs override them, then loads both teams and
// adds what belongs to this fixture. With reusePlayers the ball, stadium and rivalry read from the
// database stay as they were.
void TEAMSHEET_setupFixture(int homeTeamId, int awayTeamId, int stadiumId, int knockout,
                            int reusePlayers) {
    TeamSheet* s = TEAMSHEET_get();
    SettingsDatabase& settings = SettingsDatabase::Instance();
    s->state = TEAMSHEET_STATE_SET_UP;
    int gameMode = settings.GetIntDefault("OPTIONS/GAMEMODE", 0);
    bool tournament = gameMode == 1 || gameMode == 2;
    // Tournament facts (international code, legs, competition name, tie rules) come from the
    // active tournament's current game, when it is this fixture.
    TournamentFixtureFacts facts;
    // The facts are asked for in tournament modes alone, and they count just when the call returns
    // true. Every use of them below is guarded by inTournament.
    const bool inTournament =
        tournament && GAMEDB_modeHooks().tournamentFixtureFacts(homeTeamId, awayTeamId, &facts);
    s->international = inTournament && facts.international ? 1 : 0;
    s->nonTournament = !tournament;
    s->knockout = knockout != 0;
    DB::Interface* db = GAMEDB_getInterface();
    if (!reusePlayers && db) {
        tsl::Select home(db, "teams");
        home.query().where(DB::FieldEquals("teamid", homeTeamId)).setOption(1);
        // When the home team has no row, the ball type and the advertising boards keep their
        // former values.
        if (home.count()) {
            s->ballType = home.row(0).getInt("balltype");
            s->adboardId = home.row(0).getInt("adboardid");
        }
        tsl::Select stadium(db, "stadiums");
        stadium.query().where(DB::FieldEquals("stadiumid", stadiumId));
        // Anything but exactly one matching row gives the default capacity.
        s->stadiumCapacity =
            stadium.count() == 1 ? stadium.row(0).getInt("capacity") : TEAMSHEET_DEFAULT_CAPACITY;
        // Without the setting the limit is 0, so no capacity of 0 or more counts as small.
        s->smallStadium =
            s->stadiumCapacity < settings.GetIntDefault("SMALL_STADIUM_MAXCAPACITY", 0);
        // It is enough that one of the teams names the other as its opponent.
        s->rivals = homeTeamId == tsl::opponentOf(db, awayTeamId) ||
                    awayTeamId == tsl::opponentOf(db, homeTeamId);
    }
    // Every setup starts from a single game that is not a final. The tournament facts and the
    // caller's inputs then change this where they apply.
    s->final = 0;
    s->legs = 1;
    s->meetingNumber = 1;
    int tournamentHomeGoals = 0, tournamentAwayGoals = 0;
    if (inTournament) {
        s->legs = facts.legs;
        s->competitionName = LANG_getLeagueName15(facts.assetId);
        if (!reusePlayers) s->meetingNumber = facts.meetingNumber;
        // For a game that is not a knockout the earlier goals count as a pair: if either is
        // negative, both totals stay 0.
        if (facts.homeEarlierGoals >= 0 && facts.awayEarlierGoals >= 0) {
            tournamentHomeGoals = facts.homeEarlierGoals;
            tournamentAwayGoals = facts.awayEarlierGoals;
        }
        if (knockout) {
            s->final = facts.finalGame ? 1 : 0;
            tournamentHomeGoals = facts.homeEarlierGoals;
            tournamentAwayGoals = facts.awayEarlierGoals;
            // A tie's first game may end level and its second is decided on aggregate; a
            // knockout group plays level games; a Victors League final must have a winner.
            if (facts.leg == 1)
                settings.SetInt("TIEMODE", 0);
            else if (facts.leg == 2)
                settings.SetInt("TIEMODE", 4);
            else if (facts.largeKnockoutStage)
                settings.SetInt("TIEMODE", 0);
            else if (facts.victorsLeagueFinal)
                settings.SetInt("TIEMODE", 1);
            else if (settings.GetIntDefault("LEAGUEPLUSKNOCKOUT_TIEMODE", -1) >= 0)
                // A league with knockout rounds decides its ties by its own rule; -1 (no such
                // tournament) leaves a cup's chosen rule in place.
                settings.SetInt("TIEMODE", settings.GetInt("LEAGUEPLUSKNOCKOUT_TIEMODE"));
        } else {
            // A tournament game outside a knockout gets the same tie mode as a tie's first game:
            // it may end level.
            settings.SetInt("TIEMODE", 0);
        }
    }
    // Applies to games outside the tournament modes. When the caller gave inputs, the tie mode
    // already in the settings is left alone.
    if (!tournament && !s->callerInputsPresent) settings.SetInt("TIEMODE", 3);
    // Must follow the tournament block, since it replaces the values set there. inputLegs below 1
    // is a single game, 1 is the first of two legs and 2 is the second, with meeting number 2.
    if (s->callerInputsPresent) {
        s->nonTournament = s->inputNonTournament;
        s->bigMatch = s->inputBigMatch;
        s->rivals = s->inputRivals;
        if (s->inputLegs < 1) {
            s->legs = 1;
            s->meetingNumber = 1;
            s->firstOfTwoLegs = 0;
        } else {
            s->meetingNumber = s->inputLegs;
            s->legs = 2;
            s->firstOfTwoLegs = s->inputLegs == 1;
        }
    }
    int homeGoals = s->callerInputsPresent ? s->inputHomeFirstLegGoals : tournamentHomeGoals;
    int awayGoals = s->callerInputsPresent ? s->inputAwayFirstLegGoals : tournamentAwayGoals;
    // The home team goes first: when the club plays itself, loading the away side reads teams[0]
    // to keep its players off the reserves' sheet.
    LoadTeamFromDb(&s->teams[0], 1, homeTeamId, reusePlayers);
    LoadTeamFromDb(&s->teams[1], 0, awayTeamId, reusePlayers);
    // Set after both loads because LoadTeamFromDb begins by resetting the team.
    s->teams[0].firstLegGoals = homeGoals;
    s->teams[1].firstLegGoals = awayGoals;
    if (inTournament && !reusePlayers) {
        s->teams[0].firstGameOfStage = facts.homeFirstGameOfStage ? 1 : 0;
        s->teams[1].firstGameOfStage = facts.awayFirstGameOfStage ? 1 : 0;
    }
}

// Sets up an ordinary fixture from the stored choices: no knockout, everything read afresh. A
// missing or negative stadium becomes 0.
void TEAMSHEET_setupFromSettings() {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    int stadium = settings.GetIntDefault("STADIUM", 0);
    TEAMSHEET_setupFixture(settings.GetIntDefault("HOME_TEAM", 0),
                           settings.GetIntDefault("AWAY_TEAM", 0), stadium < 0 ? 0 : stadium, 0, 0);
}

namespace team_sheet_load_detail {
// The teams of the leagues below 400 (the playable leagues), in teamid order.
std::vector<int> leagueTeams() {
    std::vector<int> ids;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return ids;
    Select links(db, "leagueteamlinks");
    links.query().where(DB::FieldLess("leagueid", 400));
    for (int i = 0; i < links.count(); ++i)
        ids.push_back(links.row(i).getInt("teamid"));
    // Sorting gives every call the same order, which the stored SUPER_SOAK_HOME_TEAM_INDEX relies
    // on to step from one team to the next. A team linked to two of these leagues would be listed
    // twice.
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace team_sheet_load_detail

// Later choices override earlier ones: stepping through all teams, then the random draw, then
// fixed team ids. With the first two both on, the index still advances although the drawn teams
// replace its choice.
void TEAMSHEET_chooseSoakTeams() {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    const bool allTeams = settings.GetIntDefault("SUPER_SOAK_ALL_TEAMS_STADIUMS", 0) != 0;
    const bool randomTeams = settings.GetIntDefault("SUPER_SOAK_RANDOM_TEAMS", 0) != 0;
    if (allTeams || randomTeams) {
        const std::vector<int> teams = tsl::leagueTeams();
        // No league team: the settings keep their teams rather than naming team 0.
        if (!teams.empty()) {
            const int n = int(teams.size());
            // The drawn opponent is never the home team (a team cannot play itself): a draw
            // that falls on it takes the next team.
            auto opponent = [&](int home) {
                size_t away = GAMERAND_next() % uint32_t(n);
                // With four teams, a draw of index 3 that is the home team wraps to (3 + 1) % 4 =
                // 0. With a single team there is no other to take, so it meets itself.
                if (teams[away] == home && n > 1) away = (away + 1) % size_t(n);
                return teams[away];
            };
            if (allTeams) {
                int index = settings.GetIntDefault("SUPER_SOAK_HOME_TEAM_INDEX", 0);
                // The value stored below may equal n. With 20 teams index 19 is used and 20
                // stored; the next call finds 20 out of range and starts again at 0.
                if (index < 0 || index >= n) index = 0;
                settings.SetInt("SUPER_SOAK_HOME_TEAM_INDEX", index + 1);
                settings.SetInt("HOME_TEAM", teams[size_t(index)]);
                settings.SetInt("AWAY_TEAM", opponent(teams[size_t(index)]));
            }
            if (randomTeams) {
                const int home = teams[GAMERAND_next() % uint32_t(n)];
                settings.SetInt("HOME_TEAM", home);
                settings.SetInt("AWAY_TEAM", opponent(home));
            }
        }
    }
    // A fixed id of 0 means none is set. This stands outside the block above, so it works even
    // when no league team was found.
    if (int home = settings.GetIntDefault("SUPER_SOAK_HOME_TEAM", 0))
        settings.SetInt("HOME_TEAM", home);
    if (int away = settings.GetIntDefault("SUPER_SOAK_AWAY_TEAM", 0))
        settings.SetInt("AWAY_TEAM", away);
}
