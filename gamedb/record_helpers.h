// The game's layer over the game database's rows: the computed fields ("_overall", "_VAT..." and
// the rest, answered through the query interface's hooks), player and team accessors with their
// defaults, rating bands, game dates and text conversion of field values.
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/string.h"

namespace DB {
class Row;
struct FieldDesc;
} // namespace DB

// Installs GAMEDB_getComputedInt / GAMEDB_getComputedString as the query interface's hooks for
// "_" field names (the database initialisation does this once).
void GAMEDB_installComputedFields();

int GAMEDB_getComputedInt(const DB::Row& row, const char* name);
SYSTEM::STRING GAMEDB_getComputedString(const DB::Row& row, const char* name);

// Weighted rating of the row's player in a position code 0-31 (starred: the attributes with
// the career's condition effects); 0 outside 0-31.
int GAMEDB_getPositionRating(const DB::Row& row, int position, bool starred);
// "_VAT" + name: the attribute, clamped to 10..99 ("*" first adds the condition effects).
int GAMEDB_getAdjustedAttribute(const DB::Row& row, const char* name);
int GAMEDB_getCareerAttributeEffect(const DB::Row& row, const char* conditionField,
                                    const char* attribute);

int GAMEDB_getMorale(const DB::Row& row);  // 75 when null
int GAMEDB_getFatigue(const DB::Row& row); // 5 when null
int GAMEDB_getForm(const DB::Row& row);    // 75 when null
int GAMEDB_getRedCards(const DB::Row& row);
int GAMEDB_getYellowCards(const DB::Row& row);
int GAMEDB_getInjuryDays(const DB::Row& row);
int GAMEDB_getAllAppearances(const DB::Row& row);
int GAMEDB_getAllGoals(const DB::Row& row);
int GAMEDB_getGamesPlayed(const DB::Row& row);
int GAMEDB_getPoints(const DB::Row& row);
int GAMEDB_getRankingKey(const DB::Row& row);
int GAMEDB_getAggregateRankingKey(const DB::Row& row);
int GAMEDB_getAge(const DB::Row& row);

int RATING_toBand(int rating);
int RATING_toTeamBand(int rating);
int GAMEDB_getPlayerRatingBand(int playerId);
// Band of the mean "_overall" of the team's players in the line-up; 0 without such players.
int GAMEDB_getTeamRatingBand(int teamId);
// The mean "_overall" of the team's players in its line-up (positions below 32); 0 without any.
int GAMEDB_getTeamRating(int teamId);
int GAMEDB_getTeamStadiumId(int teamId);
// "stadiumid" of the one "stadiums" row whose "hometeamid" is the team; 0 unless exactly one.
int GAMEDB_getHomeStadiumOfTeam(int teamId);
int GAMEDB_getTeamOpponentValue(int teamId);
bool GAMEDB_isTeamInLevel5League(int teamId);

// A day number: the Julian day number minus 2299160.
struct GameDate {
    int day;
    static GameDate fromYMD(int year, int month, int day);
    // The calendar date of the day number (the inverse of fromYMD).
    void toYMD(int* year, int* month, int* dayOfMonth) const;
    static void toYMD(int day, int* year, int* month, int* dayOfMonth) {
        GameDate{day}.toYMD(year, month, dayOfMonth);
    }
    // A packed database date value (the date in the bits above bit 9).
    static GameDate fromDbValue(int value) { return GameDate{value >> 10}; }
};
GameDate GAMEDB_getCurrentDate();
// Text 147 with the month's name (text 167 + month), the day and the year.
SYSTEM::STRING GAMEDB_formatDate(GameDate date);

// One UTF-8 character (up to 16 bits); 0 at a NUL, also when a sequence is cut by one (the
// cursor then stays before the NUL); 0 after one byte for other lead bytes.
uint32_t UTF8_decodeChar(const char** cursor);
SYSTEM::STRING STRING_toUpper(const SYSTEM::STRING& text);

// Text form of field values.
namespace DB {
SYSTEM::STRING intToText(int value);
SYSTEM::STRING floatToText(float value);
// The same text into a buffer of size bytes (always terminated).
void floatToText(float value, char* out, size_t size);
// The field of a row as text by its kind: string records as stored, floats by the fixed digit
// procedure, others in decimal.
SYSTEM::STRING valueToText(const FieldDesc& desc, int32_t row);
} // namespace DB

// The "_name" of the player ("playerwrite") and the "_leaguename15" of the league; the empty
// text when the id has no row.
SYSTEM::STRING GAMEDB_getPlayerName(int playerId);
SYSTEM::STRING GAMEDB_getLeagueName(int leagueId);
