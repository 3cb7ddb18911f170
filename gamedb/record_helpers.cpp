/*
 * Answers reads of derived fields on database rows and supplies the lookups, date arithmetic and
 * text conversions that go with them. Once the hooks are installed, a read of a name starting with
 * "_" lands in the integer or string dispatcher, whose helpers read further fields from the same
 * row. Reads therefore nest: "_overall" picks a weight table, which reads names such as
 * "_VATtackling", which in turn read the stored attributes, where the nesting ends. The lookups by
 * id run their own query and release it before returning, so callers receive plain values, with
 * zero, false or empty text for a missing row.
 */
#include "gamedb/record_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamedb/db_engine.h"
#include "gamedb/game_database.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "system/settings_database.h"

namespace record_helpers_detail {

// A null field marks an unused slot, which the rating loop skips. The name carries its "_VAT"
// prefix so that it can be read from a row directly as a computed field.
struct Weight {
    const char* field;
    float weight;
};

// The weights of each table below add up to 1, which keeps a rating on the same scale as the
// attributes it mixes. A changed or added table must keep that sum, or its positions will rate too
// high or too low beside the others.
struct PositionWeights {
    Weight w[5];
};

// Attribute weights of each position code 0-31.
const PositionWeights kKeeper = {{{"_VAThandling", 0.3f},
                                  {"_VATreflexes", 0.4f},
                                  {"_VATgkpositioning", 0.3f},
                                  {nullptr, 0},
                                  {nullptr, 0}}};
const PositionWeights kDefence1 = {{{"_VATtackling", 0.3f},
                                    {"_VATmarking", 0.3f},
                                    {"_VATheading", 0.1f},
                                    {"_VATpassing", 0.1f},
                                    {"_VATballcontrol", 0.2f}}};
// Holds the weights of kDefence1 with the last two entries exchanged. Float addition depends on
// order in its last bits and the sum is truncated afterwards, so merging the two tables could move
// a rating by one.
const PositionWeights kDefence37 = {{{"_VATtackling", 0.3f},
                                     {"_VATmarking", 0.3f},
                                     {"_VATheading", 0.1f},
                                     {"_VATballcontrol", 0.2f},
                                     {"_VATpassing", 0.1f}}};
const PositionWeights kWingBack = {{{"_VATtackling", 0.3f},
                                    {"_VATmarking", 0.3f},
                                    {"_VATballcontrol", 0.2f},
                                    {"_VATpassing", 0.1f},
                                    {"_VATcrossing", 0.1f}}};
const PositionWeights kCentreBack = {{{"_VATtackling", 0.3f},
                                      {"_VATmarking", 0.3f},
                                      {"_VATheading", 0.2f},
                                      {"_VATballcontrol", 0.1f},
                                      {"_VATstrength", 0.1f}}};
const PositionWeights kHolding = {{{"_VATballcontrol", 0.2f},
                                   {"_VATdribbling", 0.1f},
                                   {"_VATpassing", 0.3f},
                                   {"_VATheading", 0.1f},
                                   {"_VATtackling", 0.3f}}};
const PositionWeights kWide = {{{"_VATballcontrol", 0.2f},
                                {"_VATdribbling", 0.2f},
                                {"_VATpassing", 0.2f},
                                {"_VATcrossing", 0.3f},
                                {"_VATpace", 0.1f}}};
const PositionWeights kCentral = {{{"_VATballcontrol", 0.3f},
                                   {"_VATdribbling", 0.1f},
                                   {"_VATlongballs", 0.1f},
                                   {"_VATpassing", 0.3f},
                                   {"_VATtackling", 0.2f}}};
const PositionWeights kAttacking = {{{"_VATballcontrol", 0.2f},
                                     {"_VATdribbling", 0.2f},
                                     {"_VATlongballs", 0.1f},
                                     {"_VATpassing", 0.3f},
                                     {"_VATshotaccuracy", 0.2f}}};
const PositionWeights kForward = {{{"_VATballcontrol", 0.2f},
                                   {"_VATdribbling", 0.1f},
                                   {"_VATshotaccuracy", 0.3f},
                                   {"_VATshotpower", 0.3f},
                                   {"_VATpace", 0.1f}}};

// The switch takes the single codes, and the ranges after it take the rest of 0 to 31; codes 14
// and 20 sit between the ranges and share one table. Any other code yields null, which the caller
// must test.
const PositionWeights* weightsOf(int position) {
    switch (position) {
    case 0:
        return &kKeeper;
    case 1:
        return &kDefence1;
    case 3:
    case 7:
        return &kDefence37;
    case 2:
    case 8:
        return &kWingBack;
    case 4:
    case 5:
    case 6:
        return &kCentreBack;
    case 14:
    case 20:
        return &kWide;
    default:
        break;
    }
    if (position >= 9 && position <= 13) return &kHolding;
    if (position >= 15 && position <= 19) return &kCentral;
    if (position >= 21 && position <= 25) return &kAttacking;
    if (position >= 26 && position <= 31) return &kForward;
    return nullptr;
}

// Asks for null first, so a stored 0 is returned as 0 and only a field without a value takes the
// fallback.
int intOr(const DB::Row& row, const char* field, int fallback) {
    return row.isNull(field) ? fallback : row.getInt(field);
}

// Decides which pair of card columns is read. The three sources are tried in turn and one is
// enough; the event type is consulted only in season mode, where 12 to 26 inclusive count as
// international.
bool isInternationalContext() {
    if (GAMEDB_modeHooks().currentGameIsInternational()) return true;
    if (SettingsDatabase::Instance().GetIntDefault("TOURNAMENT/TYPE", 0) == 2) return true;
    if (GAMEDB_modeHooks().inSeasonMode()) {
        int type = GAMEDB_modeHooks().storyEventGameType();
        return type >= 12 && type <= 26;
    }
    return false;
}

// The first row of a one-table selection on the game database; false when there is none.
template <class Fn> bool withFirstRow(const char* table, const DB::Predicate& where, Fn fn) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    DB::Query q = db->table(table);
    q.where(where);
    DB::ResultSet* rs = q.execute();
    bool found = rs && rs->count() > 0;
    // The callback runs before the result set and query are released, so it must copy out what it
    // needs and keep no row. It is not called at all without a row, which leaves the caller's
    // preset default in place.
    if (found) fn(*rs);
    if (rs) rs->release();
    q.release();
    return found;
}

SYSTEM::STRING decimal(int value) {
    return SYSTEM::STRING(value);
}

// The text of a name band for an id read from the row.
SYSTEM::STRING bandText(const DB::Row& row, const char* idField, int base) {
    // Ids are spaced ten texts apart, which leaves room for variants of one name at small offsets
    // in the base. Id 7 reads base + 70, and a base raised by 2 reads the variant at base + 72.
    return LANG_getManager()->getText(base + 10 * row.getInt(idField));
}

} // namespace record_helpers_detail

namespace rhd = record_helpers_detail;

// The two dispatchers go in together; the ratings below depend on them, since they read "_" names
// back through the row.
void GAMEDB_installComputedFields() {
    DB::setComputedFieldHooks(&GAMEDB_getComputedInt, &GAMEDB_getComputedString);
}

// Each attribute is read through the row rather than by a direct call, so the computed-field hook
// supplies it already adjusted and clamped.
int GAMEDB_getPositionRating(const DB::Row& row, int position, bool starred) {
    const rhd::PositionWeights* pw = rhd::weightsOf(position);
    if (!pw) return 0;
    float sum = 0.0f;
    for (const rhd::Weight& w : pw->w) {
        if (!w.field) continue;
        char name[40];
        // Skipping four characters drops "_VAT" so that the star can go behind it: "_VATpace"
        // becomes "_VAT*pace", which the dispatcher passes on as "*pace".
        if (starred)
            std::snprintf(name, sizeof name, "_VAT*%s", w.field + 4);
        else
            std::snprintf(name, sizeof name, "%s", w.field);
        int value = row.getInt(name);
        sum = float(float(value) * w.weight + sum);
    }
    // Truncates instead of rounding. A keeper with handling 81, reflexes 70 and positioning 60
    // sums to about 24.3 + 28 + 18 = 70.3 and rates 70.
    return int(sum);
}

// Works in two settings lookups: the first asks whether this condition touches this attribute at
// all, the second fetches the amount for the band the condition's value falls in. The result is an
// offset to add, and may be negative.
int GAMEDB_getCareerAttributeEffect(const DB::Row& row, const char* conditionField,
                                    const char* attribute) {
    if (!conditionField || !attribute) return 0;
    // Only the settings key loses the underscore. The row is still read with the full name, so
    // "_morale" goes through the computed field and a null morale counts as 75.
    const char* condition = conditionField[0] == '_' ? conditionField + 1 : conditionField;
    char key[96];
    std::snprintf(key, sizeof key, "CAREER/%s_AFFECTS_%s", condition, attribute);
    for (char* p = key; *p; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    SettingsDatabase& settings = SettingsDatabase::Instance();
    // Without an entry the switch is off, so an attribute is affected only if the settings name
    // it, for example under "CAREER/MORALE_AFFECTS_PACE".
    if (settings.GetIntDefault(key, 0) == 0) return 0;
    int v = row.getInt(conditionField);
    const char* band;
    int fallback;
    // The limits belong to the lower band: 90 is still band 4 and 91 is band 5. The fallbacks run
    // from -2 to 2 and apply when the settings give no amount for the band.
    if (v > 90) {
        band = "5";
        fallback = 2;
    } else if (v > 70) {
        band = "4";
        fallback = 1;
    } else if (v > 50) {
        band = "3";
        fallback = 0;
    } else if (v > 25) {
        band = "2";
        fallback = -1;
    } else {
        band = "1";
        fallback = -2;
    }
    // Reuses the buffer, as the first key is no longer needed. A morale of 75 gives
    // "CAREER/MORALE_ATTRIB_4", with 1 as the fallback.
    std::snprintf(key, sizeof key, "CAREER/%s_ATTRIB_%s", condition, band);
    for (char* p = key; *p; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    return settings.GetIntDefault(key, fallback);
}

// The caller has already removed "_VAT", so the name is a stored field with an optional star in
// front. A null name gives 10, the lowest value an attribute can have here.
int GAMEDB_getAdjustedAttribute(const DB::Row& row, const char* name) {
    if (!name) return 10;
    bool starred = name[0] == '*';
    if (starred) ++name;
    int a = row.getInt(name);
    if (GAMEDB_modeHooks().careerActive()) {
        // Integer division makes this a small bonus: a "current" of 66 to 98 adds 2. Both this and
        // the starred effects apply only in an active career, so elsewhere starred and plain names
        // give the same value.
        a += row.getInt("current") / 33;
        if (starred)
            a += GAMEDB_getCareerAttributeEffect(row, "_morale", name) +
                 GAMEDB_getCareerAttributeEffect(row, "_fatigue", name);
    }
    // The clamp comes last, after the bonuses, so that no combination of effects can leave the
    // range 10 to 99.
    if (a <= 9) return 10;
    if (a > 99) return 99;
    return a;
}

int GAMEDB_getMorale(const DB::Row& row) {
    return rhd::intOr(row, "morale", 75);
}
int GAMEDB_getFatigue(const DB::Row& row) {
    return rhd::intOr(row, "fatigue", 5);
}
int GAMEDB_getForm(const DB::Row& row) {
    return rhd::intOr(row, "form", 75);
}
int GAMEDB_getRedCards(const DB::Row& row) {
    return rhd::intOr(row, rhd::isInternationalContext() ? "redcardsinternational" : "redcards", 0);
}
int GAMEDB_getYellowCards(const DB::Row& row) {
    return rhd::intOr(
        row, rhd::isInternationalContext() ? "yellowcardsinternational" : "yellowcards", 0);
}
int GAMEDB_getInjuryDays(const DB::Row& row) {
    return rhd::intOr(row, "injurydaysout", 0);
}
int GAMEDB_getAllAppearances(const DB::Row& row) {
    return rhd::intOr(row, "appearances", 0) + rhd::intOr(row, "appearancescup", 0);
}
int GAMEDB_getAllGoals(const DB::Row& row) {
    return rhd::intOr(row, "goals", 0) + rhd::intOr(row, "goalscup", 0);
}
int GAMEDB_getGamesPlayed(const DB::Row& row) {
    return row.getInt("num_losses") + row.getInt("num_draws") + row.getInt("num_wins");
}
int GAMEDB_getPoints(const DB::Row& row) {
    return 3 * row.getInt("num_wins") + row.getInt("num_draws");
}
// True exactly when GAMEDB_packRanking would clamp nothing, so the limits here must change
// together with its bit fields. The difference is taken in 64 bits because two extreme int values
// could overflow.
bool GAMEDB_rankingHolds(int points, int goalsFor, int goalsAgainst) {
    const int64_t difference = int64_t(goalsFor) - goalsAgainst;
    return points >= 0 && points <= 1023 && goalsFor >= 0 && goalsFor <= 1023 &&
           difference >= -1024 && difference <= 1023;
}

int GAMEDB_packRanking(int points, int goalsFor, int goalsAgainst) {
    // Points in the top 11 bits (the sign bit stays clear), the goal difference offset by 1024
    // in the next 11, goals for in the low 10. A value a field cannot hold is held at that
    // field's end, so that it still ranks above or below the others instead of spilling into its
    // neighbour (or, for a difference below -1024, folding back up).
    const int64_t difference =
        std::clamp<int64_t>(int64_t(goalsFor) - goalsAgainst, -1024, 1023) + 1024;
    // The fields cannot overlap after clamping, so comparing two keys as ints compares points,
    // then goal difference, then goals for. With 10 points and goals 12 to 9 the fields are 10,
    // 1027 and 12, giving 22023180.
    const uint32_t held = uint32_t(std::clamp(points, 0, 1023)) << 21 | uint32_t(difference) << 10 |
                          uint32_t(std::clamp(goalsFor, 0, 1023));
    return int(held);
}

int GAMEDB_getRankingKey(const DB::Row& row) {
    return GAMEDB_packRanking(GAMEDB_getPoints(row), row.getInt("num_goals_for"),
                              row.getInt("num_goals_against"));
}
// Orders by goals first and uses wins to break ties. Wins must lie within 0 to 3 to stay in the
// two low bits; 5 goals and 1 win give 21.
int GAMEDB_getAggregateRankingKey(const DB::Row& row) {
    return int(uint32_t(row.getInt("num_goals_for")) << 2) | row.getInt("num_wins");
}
// The birthdate has to be a day number on the GameDate scale for the subtraction to hold. The
// factor is about 1/365.25, so 9000 days come to 24.6 and give age 24; near a birthday the result
// can be off by a day.
int GAMEDB_getAge(const DB::Row& row) {
    int days = GAMEDB_getCurrentDate().day - row.getInt("birthdate");
    return int(float(days) * 0.0027378509f);
}

// Compares names one after another and returns 0 for a null or unknown name, which a caller cannot
// tell from a real 0. The helpers read other fields of the same row, so a new entry must not lead
// back to its own name.
int GAMEDB_getComputedInt(const DB::Row& row, const char* name) {
    if (!name) return 0;
    auto is = [name](const char* s) { return std::strcmp(name, s) == 0; };
    if (is("_overall"))
        return GAMEDB_getPositionRating(row, row.getInt("preferredposition1"), false);
    if (std::strncmp(name, "_VAT", 4) == 0) return GAMEDB_getAdjustedAttribute(row, name + 4);
    if (is("_*overall"))
        return GAMEDB_getPositionRating(row, row.getInt("preferredposition1"), true);
    if (is("_ranking")) return GAMEDB_getRankingKey(row);
    // Unlike its neighbours this entry runs a query of its own and computes the rating of each
    // line-up player, so it costs far more than reading a field.
    if (is("_prestige_from_team_id")) return GAMEDB_getTeamRatingBand(row.getInt("team_id"));
    if (is("_aggregate_ranking")) return GAMEDB_getAggregateRankingKey(row);
    if (is("_num_points")) return GAMEDB_getPoints(row);
    int preferred = row.getInt("preferredposition1");
    // The three line ratings use the player's own position if it belongs to that line, otherwise a
    // fixed one: 30, 17 or 5. A player with preferred position 3 is rated at 3 for defence but at
    // 17 for midfield.
    if (is("_offense"))
        return GAMEDB_getPositionRating(row, preferred >= 26 && preferred <= 31 ? preferred : 30,
                                        false);
    if (is("_midfield"))
        return GAMEDB_getPositionRating(row, preferred >= 9 && preferred <= 25 ? preferred : 17,
                                        false);
    if (is("_defense"))
        return GAMEDB_getPositionRating(row, preferred >= 1 && preferred <= 8 ? preferred : 5,
                                        false);
    if (is("_totalgamesplayed")) return GAMEDB_getGamesPlayed(row);
    if (is("_age")) return GAMEDB_getAge(row);
    if (is("_contractstatus")) return 0;
    if (is("_fatigue")) return GAMEDB_getFatigue(row);
    if (is("_morale")) return GAMEDB_getMorale(row);
    if (is("_form")) return GAMEDB_getForm(row);
    if (is("_red")) return GAMEDB_getRedCards(row);
    if (is("_yellow")) return GAMEDB_getYellowCards(row);
    if (is("_injury")) return GAMEDB_getInjuryDays(row);
    if (is("_allappearances")) return GAMEDB_getAllAppearances(row);
    if (is("_allgoals")) return GAMEDB_getAllGoals(row);
    return 0;
}

namespace {
// The first text the row's tables give the field, skipping a table that leaves it empty or never
// wrote it: a created player's names live in "playerwrite" alone, his "players" row has none.
SYSTEM::STRING rhNameText(const DB::Row& row, const char* field) {
    for (int t = 0; t < row.tableCount(); ++t) {
        // A joined table can lack a descriptor or a row for this result, and then there is nothing
        // to read, so the search goes on to the next table.
        if (row.tableDescriptor(t) == DB::NO_ROW || row.handle(t) == DB::NO_ROW) continue;
        const DB::FieldDesc fd = DB::Table::getFieldDescByName(row.tableDescriptor(t), field);
        // A text never written holds 0, which is no text.
        if (fd.isAbsent() || row.intAt(t, fd) == 0) continue;
        DB::FieldName text;
        row.textAt(t, fd, &text);
        if (text.length() > 0) return SYSTEM::STRING(text.c_str());
    }
    return SYSTEM::STRING();
}
} // namespace

// Names with neither a text nor a decimal form here give the empty text. The numeric ones go
// through GAMEDB_getComputedInt, so text and number cannot disagree.
SYSTEM::STRING GAMEDB_getComputedString(const DB::Row& row, const char* name) {
    if (!name) return SYSTEM::STRING();
    auto is = [name](const char* s) { return std::strcmp(name, s) == 0; };
    if (is("_teamname")) return rhd::bandText(row, "teamid", LANG_TEAM_BAND);
    if (is("_teamname15")) return rhd::bandText(row, "teamid", LANG_TEAM_BAND + 2);
    if (is("_teamname5")) return rhd::bandText(row, "teamid", LANG_TEAM_BAND + 1);
    if (is("_leaguename")) return rhd::bandText(row, "leagueid", LANG_LEAGUE_BAND);
    if (is("_leaguename15")) return rhd::bandText(row, "leagueid", LANG_LEAGUE_BAND + 2);
    if (is("_stadiumname")) return rhd::bandText(row, "stadiumid", LANG_STADIUM_BAND);
    if (is("_overall") || is("_totalgamesplayed") || is("_age") ||
        std::strncmp(name, "_VAT", 4) == 0)
        return rhd::decimal(GAMEDB_getComputedInt(row, name));
    if (is("_name")) {
        SYSTEM::STRING first = rhNameText(row, "firstname");
        SYSTEM::STRING surname = rhNameText(row, "surname");
        // Returning here keeps a player without a first name from being shown with a stray ". "
        // before the surname.
        if (first.Length() == 0) return surname;
        const char* cursor = first.c_str();
        UTF8_decodeChar(&cursor);
        // The first character may take several bytes, so the cursor's advance says how many to
        // copy. The decoder moves at most three, and the zero-filled array therefore stays
        // terminated.
        char initial[8] = {};
        std::memcpy(initial, first.c_str(), size_t(cursor - first.c_str()));
        SYSTEM::STRING out(initial);
        out.Append(SYSTEM::STRING(". "));
        return out.Append(surname);
    }
    if (is("_fullname")) {
        SYSTEM::STRING first = rhNameText(row, "firstname");
        SYSTEM::STRING out;
        // A first name of "0" is a placeholder of the data: neither it nor the blank is shown.
        if (first.Length() > 0 && !(first == "0")) {
            out = first;
            out.Append(SYSTEM::STRING(" "));
        }
        return out.Append(rhNameText(row, "surname"));
    }
    return SYSTEM::STRING();
}

// Bands 2 to 7 cover five points each from 55 to 84, and the tests above the formula set the ends.
// A rating of 72 gives 2 + 17 / 5 = 5.
int RATING_toBand(int rating) {
    if (rating < 55) return 1;
    if (rating >= 95) return 10;
    if (rating >= 90) return 9;
    if (rating >= 85) return 8;
    return 2 + (rating - 55) / 5;
}

// Adding 5 places a team one band above a player of equal rating, from 50 to 94: a mean of 67 is
// treated as 72 and gets band 5.
int RATING_toTeamBand(int rating) {
    return RATING_toBand(rating + 5);
}

int GAMEDB_getPlayerRatingBand(int playerId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return 0;
    DB::Query q = db->table("players");
    q.where(DB::FieldEquals("playerid", playerId)).joinSecond("playerwrite", "playerstats");
    DB::ResultSet* rs = q.execute();
    // Bands start at 1, so 0 can stand for an unknown player.
    int band = rs && rs->count() > 0 ? RATING_toBand(rs->row(0).getInt("_overall")) : 0;
    if (rs) rs->release();
    q.release();
    return band;
}

// Each "_overall" is computed afresh from the joined player row, and the mean is truncated. The
// row count is checked before dividing, so a team without line-up players gives 0.
int GAMEDB_getTeamRating(int teamId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return 0;
    DB::Query q = db->table("teamplayerlinks");
    q.where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldLess("position", 32)))
        .join("players")
        .joinSecond("playerwrite");
    DB::ResultSet* rs = q.execute();
    int n = rs ? rs->count() : 0;
    long long sum = 0;
    for (int i = 0; i < n; ++i)
        sum += rs->row(i).getInt("_overall");
    if (rs) rs->release();
    q.release();
    return n ? int(sum / n) : 0;
}

int GAMEDB_getTeamRatingBand(int teamId) {
    const int rating = GAMEDB_getTeamRating(teamId);
    // The zero must be caught here, because RATING_toTeamBand would turn it into band 1 and make a
    // team without players look like a weak one.
    return rating ? RATING_toTeamBand(rating) : 0;
}

int GAMEDB_getTeamStadiumId(int teamId) {
    int id = 0;
    rhd::withFirstRow("teams", DB::FieldEquals("teamid", teamId),
                      [&](DB::ResultSet& rs) { id = rs.row(0).getInt("stadiumid"); });
    return id;
}

int GAMEDB_getHomeStadiumOfTeam(int teamId) {
    int id = 0;
    rhd::withFirstRow("stadiums", DB::FieldEquals("hometeamid", teamId), [&](DB::ResultSet& rs) {
        // Several stadiums may name the same home team; the count test then leaves 0 rather than
        // picking one by row order.
        if (rs.count() == 1) id = rs.row(0).getInt("stadiumid");
    });
    return id;
}

int GAMEDB_getTeamOpponentValue(int teamId) {
    int id = 0;
    rhd::withFirstRow("teams", DB::FieldEquals("teamid", teamId),
                      [&](DB::ResultSet& rs) { id = rs.row(0).getInt("opponent"); });
    return id;
}

bool GAMEDB_isTeamInLevel5League(int teamId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    DB::Query q = db->table("leagueteamlinks");
    q.where(DB::FieldEquals("teamid", teamId)).join("leagues");
    DB::ResultSet* rs = q.execute();
    // Only the first link row decides, so for a team linked to several leagues the answer depends
    // on the order of the rows.
    bool level5 = rs && rs->count() > 0 && rs->row(0).getInt("level") == 5;
    if (rs) rs->release();
    q.release();
    return level5;
}

GameDate GameDate::fromYMD(int year, int month, int day) {
    // Division truncates toward zero, so q is -1 for January and February and 0 for the other
    // months. That counts those two with the previous year and puts the leap day at the year's
    // end. 1 September 2004 gives day 154090.
    int m = month - 14;
    int q = m / 12;
    int n = (q + year + 4800) * 1461 / 4 + (367 * (m - 12 * q) + 4404) / 12 + day -
            3 * ((q + year + 4900) / 100) / 4 - 2331235;
    return GameDate{n};
}

void GameDate::toYMD(int* year, int* month, int* dayOfMonth) const {
    // The Gregorian calendar from the Julian day number.
    const int l0 = day + 2299160 + 68569;
    const int n = 4 * l0 / 146097;
    const int l1 = l0 - (146097 * n + 3) / 4;
    const int i = 4000 * (l1 + 1) / 1461001;
    const int l2 = l1 - 1461 * i / 4 + 31;
    const int j = 80 * l2 / 2447;
    const int d = l2 - 2447 * j / 80;
    const int l3 = j / 11;
    // Each output pointer may be null when the caller does not need that part.
    if (dayOfMonth) *dayOfMonth = d;
    if (month) *month = j + 2 - 12 * l3;
    if (year) *year = 100 * (n - 49) + i + l3;
}

// Outside a career the date is fixed, so ages computed from it do not change from one run to the
// next.
GameDate GAMEDB_getCurrentDate() {
    if (GAMEDB_modeHooks().careerActive())
        return GameDate::fromDbValue(GAMEDB_modeHooks().tournamentCurrentGame());
    return GameDate::fromYMD(2004, 9, 1);
}

SYSTEM::STRING GAMEDB_formatDate(GameDate date) {
    // Back from the day number to year, month and day (the inverse of fromYMD).
    int j = date.day + 2299160 + 32044;
    int g = j / 146097, dg = j % 146097;
    // The form (x + 1) * 3 / 4 maps 0 to 4 onto 0, 1, 2, 3, 3. The last day of a 400-year cycle
    // would otherwise open a fifth century; the line for a does the same for the last day of a
    // four-year cycle.
    int c = (dg / 36524 + 1) * 3 / 4, dc = dg - c * 36524;
    int b = dc / 1461, db = dc % 1461;
    int a = (db / 365 + 1) * 3 / 4, da = db - a * 365;
    int y = g * 400 + c * 100 + b * 4 + a;
    int m = (da * 5 + 308) / 153 - 2;
    int d = da - (m + 4) * 153 / 5 + 122;
    int year = y - 4800 + (m + 2) / 12;
    int month = (m + 2) % 12 + 1;
    int dayOfMonth = d + 1;
    LanguageManager* lang = LANG_getManager();
    return SYSTEM::STRINGFORMAT(lang->getText(147))
        .ArgString(lang->getText(167 + month))
        .ArgInt(dayOfMonth)
        .ArgInt(year)
        .Result();
}

// A result of 0 does not by itself mean the end of the text, since malformed input gives it too; a
// loop should test the byte at the cursor. Continuation bytes are masked but not checked.
uint32_t UTF8_decodeChar(const char** cursor) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    uint32_t lead = p[0];
    if (lead == 0) return 0;
    if (lead < 0x80) {
        ++*cursor;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        if (p[1] == 0) {
            ++*cursor;
            return 0;
        }
        *cursor += 2;
        return ((lead & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if ((lead & 0xF0) == 0xE0) {
        // The second test runs only if p[1] is not the terminator, so nothing past the end of the
        // text is read. The bytes E2 82 AC decode to 0x20AC.
        if (p[1] == 0 || p[2] == 0) {
            *cursor += p[1] == 0 ? 1 : 2;
            return 0;
        }
        *cursor += 3;
        return ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    ++*cursor;
    return 0;
}

SYSTEM::STRING STRING_toUpper(const SYSTEM::STRING& text) {
    SYSTEM::STRING out(text);
    // Works byte by byte, so in the C locale only ASCII letters change and multi-byte characters
    // stay whole. The cast matters because toupper is undefined for negative char values other
    // than EOF.
    for (char* p = out.begin(); p != out.end(); ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    return out;
}

namespace DB {

SYSTEM::STRING intToText(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return SYSTEM::STRING(text);
}

// Fixed digit procedure for float fields: the integer part, then up to eight leading zeros of
// the fraction and its significant digits.
void floatToText(float x, char* out, size_t size) {
    // The conversion requires the integer part of x to fit in 32 bits. Afterwards f holds the
    // fraction with its first decimal digit in front of the point.
    int32_t i = int32_t(x);
    float f = float(float(x - float(i)) * 10.0f);
    char zeros[9] = "";
    int z = 0;
    // Counts the zeros after the point, which would be lost once the digits become an integer. The
    // limit of eight ends the loop for a whole number and leaves room for the terminator.
    while (int32_t(f) == 0 && z < 8) {
        zeros[z++] = '0';
        zeros[z] = 0;
        f = float(f * 10.0f);
    }
    int32_t m = 10;
    if (z < 8) {
        m = 1;
        for (int k = 0; k < 8 - z; ++k)
            m *= 10;
    }
    // For 2.0625 one zero is stored, f becomes 6.25 and m is 10 to the 7th, so d is 62500000.
    // Stripping its zeros leaves 625, and the parts join as "2.0625".
    int64_t d = int64_t(float(float(m) * f));
    if (d < 0) d = -d;
    // Zero has to be excluded, because it stays divisible by 10 and the loop would never end. A
    // whole number such as 3 prints as "3.000000000".
    if (d != 0)
        while (d % 10 == 0)
            d /= 10;
    // An integer part of 0 carries no sign, so -0.5 needs the minus written separately; for -1.5
    // it comes with the -1.
    std::snprintf(out, size, "%s%d.%s%lld", (x < 0.0f && i == 0) ? "-" : "", int(i), zeros,
                  static_cast<long long>(d));
}

SYSTEM::STRING floatToText(float x) {
    char text[48];
    floatToText(x, text, sizeof text);
    return SYSTEM::STRING(text);
}

// readField returns a raw 32-bit value whose meaning depends on the field's kind: a reference to a
// string record, the bits of a float, or the number itself. A string record that cannot be read
// gives the empty text.
SYSTEM::STRING valueToText(const FieldDesc& desc, int32_t row) {
    int32_t v = readField(desc, row);
    if (desc.kind == FIELD_STRING) {
        FieldName text;
        if (!readStringRecord(v, &text)) return SYSTEM::STRING();
        return SYSTEM::STRING(text.c_str());
    }
    if (desc.kind == FIELD_FLOAT) {
        float f;
        // Copies the bits unchanged; a cast from int to float would convert the number instead.
        std::memcpy(&f, &v, sizeof f);
        return floatToText(f);
    }
    return intToText(v);
}

} // namespace DB

SYSTEM::STRING GAMEDB_getPlayerName(int playerId) {
    SYSTEM::STRING name;
    // An id without a row has no name (there is no row 0 to read).
    rhd::withFirstRow("playerwrite", DB::FieldEquals("playerid", playerId),
                      [&](DB::ResultSet& rs) { name = rs.row(0).getString("_name"); });
    return name;
}

// Reads the league text at offset 2 of its band, the same one "_leaguename15" gives on any league
// row.
SYSTEM::STRING GAMEDB_getLeagueName(int leagueId) {
    SYSTEM::STRING name;
    rhd::withFirstRow("leagues", DB::FieldEquals("leagueid", leagueId),
                      [&](DB::ResultSet& rs) { name = rs.row(0).getString("_leaguename15"); });
    return name;
}
