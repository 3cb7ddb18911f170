/*
 * Writes the set-up of a match situation (score, half, time, goals, cards) to the settings
 * database, where it is kept under "SITUATION/" keys. Nothing is stored here, so the setters can
 * come in any order and a later call replaces an earlier one. The one reader,
 * GuiSituationGetTimeAlreadyPlayed, combines two of these settings, the starting half and the time
 * remaining, so both should be set before it is called.
 */
#include "frontend/natives/situation_natives.h"

#include "system/settings_database.h"

#include <cstdio>

namespace situation_natives_detail {

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// A half lasts 45 minutes, a half of extra time 15.
constexpr int kHalfMinutes = 45;

// "<prefix><field>" for the entry n of a list ("SITUATION/GOAL%d_", "SITUATION/CARD%d_").
void setEntryKey(const char* format, int n, const char* field, int value) {
    // Entry 3 of the goals with "TIME" gives "SITUATION/GOAL3_TIME". The format must take exactly
    // one int. With the two formats used here even the longest number and field fit both buffers;
    // a longer key would be cut short by snprintf and could fall together with another.
    char prefix[40], key[64];
    std::snprintf(prefix, sizeof prefix, format, n);
    std::snprintf(key, sizeof key, "%s%s", prefix, field);
    db().SetInt(key, value);
}

} // namespace situation_natives_detail

void GuiSituationSetScore(int home, int away) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/HOME_SCORE", home);
    db().SetInt("SITUATION/AWAY_SCORE", away);
}
void GuiSituationSetStartingHalf(int half) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/STARTING_HALF", half);
}
// Takes the minutes played but stores the minutes left: 30 played is stored as 15.
void GuiSituationSetTimeRemainingInHalf(int minutesPlayed) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/TIME_REMAINING_IN_HALF", kHalfMinutes - minutesPlayed);
}
void GuiSituationSetPossession(int value) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/POSSESSION", value);
}
void GuiSituationSetBallPosition(int value) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/BALL_POSITION", value);
}
void GuiSituationSetSide(int value) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/SIDE", value);
}
void GuiSituationSetStartPoint(int value) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/START_POINT", value);
}
void GuiSituationSetETFormat(int value) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/EXTRA_TIME_FORMAT", value);
}
void GuiSituationSetNumCards(int count) {
    using namespace situation_natives_detail;
    db().SetInt("SITUATION/NUM_CARDS", count);
}

// An entry is described by team, position and skill; the player is chosen by the match.
void GuiSetSituationGoal(int n, int team, int position, int skill, int time) {
    using namespace situation_natives_detail;
    const char* goal = "SITUATION/GOAL%d_";
    setEntryKey(goal, n, "TEAM", team);
    setEntryKey(goal, n, "POSITION", position);
    setEntryKey(goal, n, "SKILL", skill);
    setEntryKey(goal, n, "TIME", time);
    // Written as 0 with each entry, so that no player id from an earlier situation stays in the
    // key.
    setEntryKey(goal, n, "PLAYERDBID", 0);
}

void GuiSituationSetCard(int n, int colour, int team, int position, int skill, int time) {
    using namespace situation_natives_detail;
    const char* card = "SITUATION/CARD%d_";
    setEntryKey(card, n, "TEAM", team);
    setEntryKey(card, n, "COLOR", colour);
    setEntryKey(card, n, "POSITION", position);
    setEntryKey(card, n, "SKILL", skill);
    setEntryKey(card, n, "TIME", time);
    setEntryKey(card, n, "PLAYERDBID", 0);
    // Besides its own entry, a card sets this setting, which lies outside the "SITUATION/" keys; a
    // goal does not.
    db().SetInt("DO_CPU_SUB", 0);
}

// Counts back from the end of the half: starting half 1 with 15 minutes remaining gives 90 - 15 =
// 75. Halves are numbered from 0, and one outside 0 to 3 gives 0 instead of indexing past the
// table.
int GuiSituationGetTimeAlreadyPlayed() {
    using namespace situation_natives_detail;
    // The minute each half ends at: two halves of 45, two of extra time of 15.
    static const int kHalfEnds[] = {45, 90, 105, 120};
    const int half = db().GetInt("SITUATION/STARTING_HALF");
    const int remaining = db().GetInt("SITUATION/TIME_REMAINING_IN_HALF");
    if (half < 0 || half > 3) return 0;
    return kHalfEnds[half] - remaining;
}
