/*
 * Draws a player's injury from the settings and the random generator. The constructor takes the
 * row of bounds for the severity and draws the type from it, then asks SITUATION_findFutureInjury
 * whether the player's days out are scripted, and draws those too only if they are not.
 */
#include "career/injury_record.h"

#include "platform/maths.h"
#include "system/settings_database.h"

#include <cstdint>
#include <cstdio>

namespace injury_record_detail {

struct SeverityRow {
    const char* minKey;
    int minDefault;
    const char* maxKey;
    int maxDefault;
    uint32_t types; // how many injury types the severity has
    int typeOffset; // the first of them
};

constexpr SeverityRow kSeverities[3] = {
    {"CAREER/INJURY_MINOR_MIN_DURATION", 7, "CAREER/INJURY_MINOR_MAX_DURATION", 14, 8, 0},
    {"CAREER/INJURY_MODERATE_MIN_DURATION", 21, "CAREER/INJURY_MODERATE_MAX_DURATION", 42, 8, 18},
    {"CAREER/INJURY_SEVERE_MIN_DURATION", 65, "CAREER/INJURY_SEVERE_MAX_DURATION", 125, 4, 38},
};

constexpr int kShortestInjury = 7;

int setting(const char* key, int fallback) {
    return SettingsDatabase::Instance().GetIntDefault(key, fallback);
}

} // namespace injury_record_detail

bool SITUATION_findFutureInjury(int playerId, int* entry) {
    using namespace injury_record_detail;
    const int count = setting("SITUATION/NUM_FUTURE_INJURIES", 0);
    for (int i = 0; i < count; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "SITUATION/FUTURE_INJURY%d_PLAYER_ID", i);
        // Exists is asked first because a missing entry would read as 0 and so match a playerId of
        // 0.
        if (!SettingsDatabase::Instance().Exists(key) || setting(key, 0) != playerId) continue;
        if (entry) *entry = i;
        return true;
    }
    return false;
}

InjuryRecord::InjuryRecord(int severityIn, int playerId) : severity(severityIn) {
    using namespace injury_record_detail;
    const SeverityRow& row = kSeverities[severity == 0 ? 0 : severity == 1 ? 1 : 2];
    const int shortest = setting(row.minKey, row.minDefault);
    const int longest = setting(row.maxKey, row.maxDefault);
    injuryType = int(RAND_next() % row.types);
    int entry = 0;
    if (SITUATION_findFutureInjury(playerId, &entry)) {
        char key[64];
        std::snprintf(key, sizeof key, "SITUATION/FUTURE_INJURY%d_DURATION", entry);
        daysOut = setting(key, 0);
    } else {
        // A range that is empty or reversed in the settings has nothing to draw from (a modulo
        // by zero, or by a wrapped negative width): the injury lasts the minimum.
        const int64_t width = int64_t(longest) - shortest;
        // With a real range the maximum itself is not drawn: the minor defaults give 7 + r % 7,
        // which is 7 to 13 days and not 14.
        const uint32_t r = RAND_next();
        daysOut = width > 0 ? int(shortest + int64_t(r % uint32_t(width))) : shortest;
    }
    // Also covers a scripted entry that has no duration: it reads as 0 and becomes 7.
    if (daysOut < kShortestInjury) daysOut = kShortestInjury;
    injuryType += row.typeOffset;
}
