/*
 * Answers questions about a match by scanning shared state anew on each call: the statistics block
 * for goals, substitutions and bookings, the team sheet for slots, positions, ratings and minutes.
 * Nothing is cached, so answers change as the match goes on. List counts are clamped to their
 * arrays before they bound a loop, and lookups of a player's slot share one search over both
 * sides. The situation preset is read from the settings instead and added to the caller's totals.
 */
#include "career/story_counters.h"

#include <cstdio>

#include "career/career_state.h"
#include "gamedb/team_sheet.h"
#include "match/match_stats.h"
#include "system/settings_database.h"

namespace story_counters_detail {

int goalSide(const AI::StatsGoalEntry& e) {
    return (e.flags & AI::STATSGOAL_SIDE1) ? 1 : 0;
}
// The goal list holds the clock's minutes.
int goalSeconds(const AI::StatsGoalEntry& e) {
    // Callers compare in seconds, so a goal of minute 23 counts as 1380.
    return e.minute * 60;
}
// Bounds each loop over the goal list: a negative count becomes 0, and one beyond the list's
// capacity becomes that capacity.
int goalCount() {
    const int n = AI::STATS_get().goalCount;
    return n < 0 ? 0 : (n > AI::STATS_GOAL_LIST ? AI::STATS_GOAL_LIST : n);
}

// The player's slot and side, or null.
const TeamSheetPlayer* findSlot(int playerId, int* side) {
    // Side 0 is searched first, so it wins if an id stands on both sheets. The side is written
    // only on a hit; otherwise the caller's initial value stays.
    TeamSheet* sheet = TEAMSHEET_get();
    for (int s = 0; s < 2; ++s) {
        if (TeamSheetPlayer* slot = sheet->teams[s].findSlotByIdOrNull(playerId)) {
            if (side) *side = s;
            return slot;
        }
    }
    return nullptr;
}

// Needed where the side indexes an array. Functions that merely compare it with an entry's side
// need no check: side 2 matches nothing and counts 0.
bool validSide(int side) {
    return side == 0 || side == 1;
}

} // namespace story_counters_detail

namespace scd = story_counters_detail;

// The minute itself is included: a goal of minute 45 counts for 45 here and not in
// STORY_countGoalsAfterMinute, so for one minute the two add up to the side's goals.
int STORY_countGoalsUntilMinute(int minute, int side) {
    int n = 0;
    for (int i = 0; i < scd::goalCount(); ++i) {
        const AI::StatsGoalEntry& e = AI::STATS_get().goalList[i];
        if (scd::goalSide(e) == side && scd::goalSeconds(e) <= minute * 60) ++n;
    }
    return n;
}

int STORY_countGoalsAfterMinute(int minute, int side) {
    int n = 0;
    for (int i = 0; i < scd::goalCount(); ++i) {
        const AI::StatsGoalEntry& e = AI::STATS_get().goalList[i];
        if (scd::goalSide(e) == side && scd::goalSeconds(e) > minute * 60) ++n;
    }
    return n;
}

int STORY_countSubstituteGoals(int side) {
    const AI::MatchStatsBlock& b = AI::STATS_get();
    const int subs = b.substitutionCount < 0                         ? 0
                     : b.substitutionCount > AI::STATS_SUBSTITUTIONS ? AI::STATS_SUBSTITUTIONS
                                                                     : b.substitutionCount;
    int n = 0;
    for (int i = 0; i < scd::goalCount(); ++i) {
        const AI::StatsGoalEntry& e = b.goalList[i];
        if (scd::goalSide(e) != side) continue;
        // The top bit of secondsAndSide holds the side. Leaving at the first match counts a goal
        // once even if its scorer is listed twice as entering.
        for (int k = 0; k < subs; ++k) {
            const AI::StatsSubstitutionEntry& s = b.substitutions[k];
            if (int(s.secondsAndSide >> 31) == side && s.entering == e.playerId) {
                ++n;
                break;
            }
        }
    }
    return n;
}

int STORY_getPossession(int side) {
    return scd::validSide(side) ? TEAMSHEET_get()->teams[side].stats.possessionPercent : 0;
}

int STORY_getPlayerPosition(int playerId) {
    const TeamSheetPlayer* slot = scd::findSlot(playerId, nullptr);
    return slot ? slot->effectivePosition() : TEAMSHEET_POSITION_NONE;
}

int STORY_getPlayerSide(int playerId) {
    int side = 0;
    return scd::findSlot(playerId, &side) ? side : 0;
}

// With n = 0 a row without goals counts too, whether or not it holds a player.
int STORY_countPlayersWithGoals(int side, int n) {
    if (!scd::validSide(side)) return 0;
    const AI::MatchStats& s = AI::STATS_get().sides[side];
    int count = 0;
    for (int i = 0; i < AI::STATS_ROWS; ++i)
        if (s.rows[i].goals >= n) ++count;
    return count;
}

int STORY_countGoalsByPlayer(int playerId) {
    int n = 0;
    for (int i = 0; i < scd::goalCount(); ++i)
        if (AI::STATS_get().goalList[i].playerId == playerId) ++n;
    return n;
}

// Takes the side's first entry in list order without comparing times, so it relies on goals being
// listed as they fall. A goal of minute 12 gives 720.
int STORY_getFirstGoalTime(int side) {
    for (int i = 0; i < scd::goalCount(); ++i) {
        const AI::StatsGoalEntry& e = AI::STATS_get().goalList[i];
        if (scd::goalSide(e) == side) return scd::goalSeconds(e);
    }
    return 0;
}

// Bit 1 of the flags is the colour, set for red; any non-zero red asks for red cards.
int STORY_countBookings(int playerId, int red) {
    const AI::MatchStatsBlock& b = AI::STATS_get();
    const int count = b.bookingCount < 0                        ? 0
                      : b.bookingCount > AI::STATS_BOOKING_LIST ? AI::STATS_BOOKING_LIST
                                                                : b.bookingCount;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const AI::StatsBookingEntry& e = b.bookingList[i];
        if (e.playerId == playerId && int((e.flags >> 1) & 1) == (red ? 1 : 0)) ++n;
    }
    return n;
}

int STORY_getPlayerSlot(int playerId) {
    int side = 0;
    const TeamSheetPlayer* slot = scd::findSlot(playerId, &side);
    // The difference is an index only within the array of the side where the slot was found, hence
    // the side from the same search.
    return slot ? int(slot - TEAMSHEET_get()->teams[side].players) : 1;
}

int STORY_getPlayerRating(int playerId) {
    const TeamSheetPlayer* slot = scd::findSlot(playerId, nullptr);
    // Position 32 is still rated; 33, no position, is not.
    if (!slot || slot->effectivePosition() > 32) return 0;
    return slot->getMatchRating();
}

int STORY_getLowestRating(int side) {
    if (!scd::validSide(side)) return 0;
    int lowest = 0;
    for (const TeamSheetPlayer& slot : TEAMSHEET_get()->teams[side].players) {
        const int rating = slot.getMatchRating();
        // A lowest of 0 means none taken yet, so the first slot sets the start: ratings 6, 4, 8
        // give 4.
        if (lowest == 0 || rating < lowest) lowest = rating;
    }
    return lowest;
}

int STORY_getPlayerMinutes(int playerId) {
    const TeamSheetPlayer* slot = scd::findSlot(playerId, nullptr);
    if (!slot || slot->effectivePosition() >= TEAMSHEET_POSITION_NONE) return 0;
    // Comes before the stored minutes, which are thus ignored for a starter until the match is
    // finished; a substitute's are read as they stand.
    if (STORY_game().matchUnfinished && slot->stats.starter) return 1;
    return slot->stats.minutesPlayed;
}

int STORY_getPlayerStatusBit(int playerId) {
    int side = 0;
    const TeamSheetPlayer* slot = scd::findSlot(playerId, &side);
    if (!slot || slot->effectivePosition() > 32) return 0;
    // The slot decides whether the player takes part and on which side; the bit itself comes from
    // that side's statistics row, and a missing row gives 0.
    const AI::MatchStatsPlayerRow* row = AI::STATS_rowOf(side, playerId);
    return row ? (row->cards >> 3) & 1 : 0;
}

void STORY_readSituationPreset(int* userGoals, int* opponentGoals, int* yellowCount,
                               int* redCount) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    if (s.GetIntDefault("SITUATION/DEBUG", 0) != 0) return;
    const int userSide = STORY_userSide();
    const int home = s.GetIntDefault("SITUATION/HOME_SCORE", 0);
    const int away = s.GetIntDefault("SITUATION/AWAY_SCORE", 0);
    // The settings hold home and away. At 2-1 with the user away, 1 is added to the user's goals
    // and 2 to the opponent's. A null pointer skips its total.
    if (userGoals) *userGoals += userSide == 0 ? home : away;
    if (opponentGoals) *opponentGoals += userSide == 0 ? away : home;
    const int cards = s.GetIntDefault("SITUATION/NUM_CARDS", 0);
    for (int i = 0; i < cards; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "SITUATION/CARD%d_TEAM", i);
        // The default -1 is neither side 0 nor side 1, so a card without a team key isn't counted
        // for either.
        if (s.GetIntDefault(key, -1) != userSide) continue;
        std::snprintf(key, sizeof key, "SITUATION/CARD%d_COLOR", i);
        const int colour = s.GetIntDefault(key, 0);
        // Colour 1 is yellow and 2 is red; another value, such as the default 0, adds nothing.
        if (colour == 1 && yellowCount) ++*yellowCount;
        if (colour == 2 && redCount) ++*redCount;
    }
}
