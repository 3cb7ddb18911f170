/*
 * Carries a scripted mid-match start from the story database to the match through the "SITUATION/"
 * settings. STORY_applyEventSituation writes the score, clock, goals, cards and injuries of the
 * current event. STORY_assignSituationPlayers picks a player from the team sheet for a goal or
 * card and stores his id beside them, and STORY_simulationStart reads the settings back for the
 * result simulator, so it has to come last. Goal and card times turn from seconds into minutes on
 * the way, injury times from minutes into seconds.
 */
#include "career/story/story_situation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "career/career_state.h"
#include "career/resultsim/result_simulator.h"
#include "career/situation_events.h"
#include "career/story/story_db.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

namespace story_situation_detail {

// These are column names of "situation" and, in capitals, also the setting keys, so a name changed
// here must still match the keys STORY_simulationStart reads.
const char* const kHead[] = {
    "home_score", "away_score",    "starting_half", "time_remaining_in_half",
    "possession", "ball_position", "side",          "extra_time_format",
    "num_cards",  "start_point"};
const char* const kGoalParts[] = {"position", "time", "team", "skill"};
const char* const kCardParts[] = {"color", "position", "time", "team", "skill"};
// The order must match the fields array in STORY_applyEventSituation, which is paired with these
// endings by index.
const char* const kInjuryEndings[] = {"_TEAM", "_POSITION", "_SKILL",
                                      "_TIME", "_SEVERITY", "_DURATION"};

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for a negative char.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int situationField(int situationId, const std::string& field) {
    return STORYDB_readInt(STORYDB_STORY, "situation", "id", situationId, field.c_str());
}

// The line of a situation's position code by preferred position: 0 forwards, 1 midfielders,
// 2 defenders.
bool inLine(int line, int preferred) {
    // A preferred position of 0 belongs to no line, so such a player is not picked for a goal or
    // card.
    switch (line) {
    case 0:
        return preferred >= 26 && preferred <= 31;
    case 1:
        return preferred >= 9 && preferred <= 25;
    case 2:
        return preferred >= 1 && preferred <= 8;
    default:
        return false;
    }
}

// The side's players of a line by overall ability, best first.
std::vector<const TeamSheetPlayer*> lineOf(int side, int line, bool onPitchOnly) {
    // The pointers lead into the team sheet itself and hold only as long as its player slots stay
    // in place.
    std::vector<const TeamSheetPlayer*> out;
    for (const TeamSheetPlayer& slot : TEAMSHEET_get()->teams[side].players) {
        if (slot.playerId == 0 || !inLine(line, slot.preferredPosition)) continue;
        // Effective positions above 31 are off the pitch.
        if (onPitchOnly && slot.effectivePosition() > 31) continue;
        out.push_back(&slot);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const TeamSheetPlayer* a, const TeamSheetPlayer* b) {
                         return a->attributes[0] > b->attributes[0];
                     });
    return out;
}

// Tries the player at the given rank of the line first, 0 being the best, with the bench included.
// If he is missing, taken or suspended, the rank is dropped and the best free player among the top
// five on the pitch is used, line by line; 0 means nobody was found.
int choosePlayer(int side, int rank, int line, const std::vector<int>& taken) {
    auto isTaken = [&](int id) { return std::find(taken.begin(), taken.end(), id) != taken.end(); };
    const auto ranked = lineOf(side, line, false);
    if (rank >= 0 && size_t(rank) < ranked.size()) {
        const TeamSheetPlayer* p = ranked[size_t(rank)];
        if (!isTaken(p->playerId) && !p->suspended) return p->playerId;
    }
    for (int k = 0; k < 3; ++k) {
        const int l = (line + k) % 3;
        const auto on = lineOf(side, l, true);
        for (size_t i = 0; i < on.size() && i < 5; ++i)
            if (!isTaken(on[i]->playerId)) return on[i]->playerId;
    }
    return 0;
}

} // namespace story_situation_detail

namespace ssd = story_situation_detail;

int STORY_situationStartMinute(int startingHalf, int minutesRemaining) {
    // Halves 0 and 1 end at 45 and 90, halves 2 and 3 at 15 * 7 = 105 and 15 * 8 = 120. Half 1
    // with 20 minutes remaining starts at 70.
    const int end = startingHalf <= 1 ? 45 * (startingHalf + 1) : 15 * (startingHalf + 5);
    return end - minutesRemaining;
}

void STORY_applyEventSituation() {
    SettingsDatabase& s = SettingsDatabase::Instance();
    const int event = STORY_state().currentEvent;
    const int id = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", event, "situation");
    // One query for the whole row; a missing row reads as zeros.
    std::vector<std::pair<std::string, int>> values;
    auto read = [&](const DB::Row* row, const std::string& field) {
        values.push_back({field, row ? row->getInt(field.c_str()) : 0});
    };
    auto readAll = [&](const DB::Row* row) {
        for (const char* f : ssd::kHead)
            read(row, f);
        for (int g = 0; g < 5; ++g)
            for (const char* part : ssd::kGoalParts)
                read(row, "goal" + std::to_string(g) + "_" + part);
        for (int c = 0; c < 5; ++c)
            for (const char* part : ssd::kCardParts)
                read(row, "card" + std::to_string(c) + "_" + part);
    };
    // Without a row the zeros are still written, which clears the values an earlier match left
    // under the same keys.
    if (!STORYDB_readRow(STORYDB_STORY, "situation", "id", id,
                         [&](const DB::Row& row) { readAll(&row); }))
        readAll(nullptr);
    s.SetInt("SITUATION/SITUATION_MODE", id != 0 ? 1 : 0);
    int half = 0, remaining = 0;
    for (const auto& [field, value] : values) {
        // The story keeps goal and card times in seconds; the match's situation mode records
        // them as clock minutes (a goal at 1500 would be listed in minute 1500).
        const bool time = field.size() > 5 && field.compare(field.size() - 5, 5, "_time") == 0;
        s.SetInt(("SITUATION/" + ssd::upper(field)).c_str(), time ? value / 60 : value);
        if (field == "starting_half") half = value;
        if (field == "time_remaining_in_half") remaining = value;
    }
    const int injury = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", event, "injury");
    const int now = STORY_situationStartMinute(half, remaining);
    int happened = 0, future = 0;
    if (injury != 0) {
        const DB::FieldEquals of("injuryid", injury);
        STORYDB_forEach(STORYDB_STORY, "injury", &of, [&](const DB::Row& row) {
            const int time = row.getInt("time");
            // Injury times are in minutes here, like the starting minute. Starting at 60, injuries
            // at 55 and 70 become INJURY0 with 3300 seconds and FUTURE_INJURY0 with 4200; one at
            // exactly 60 has happened.
            const bool isFuture = time > now;
            char prefix[48];
            std::snprintf(prefix, sizeof prefix,
                          isFuture ? "SITUATION/FUTURE_INJURY%d" : "SITUATION/INJURY%d",
                          isFuture ? future++ : happened++);
            const int fields[6] = {row.getInt("team"),     row.getInt("position"),
                                   row.getInt("skill"),    time * 60,
                                   row.getInt("severity"), row.getInt("duration")};
            for (int k = 0; k < 6; ++k)
                s.SetInt((std::string(prefix) + ssd::kInjuryEndings[k]).c_str(), fields[k]);
        });
    }
    // The counts tell how many numbered injury keys apply; higher numbers from an earlier match
    // are not cleared.
    s.SetInt("SITUATION/NUM_FUTURE_INJURIES", future);
    s.SetInt("SITUATION/NUM_INJURIES", happened);
}

// Passing the same taken list from call to call keeps a player from being picked twice while the
// list has room. The list and both event lists may be null.
int STORY_assignSituationPlayers(int situationId, int kind, const char* prefix, int index,
                                 std::vector<int>* taken, std::vector<SituationEvent>* home,
                                 std::vector<SituationEvent>* away) {
    const std::string base = std::string(prefix) + std::to_string(index);
    const int time = ssd::situationField(situationId, base + "_time");
    const int team = ssd::situationField(situationId, base + "_team");
    const int position = ssd::situationField(situationId, base + "_position");
    // The skill column is a rank within the line, not an ability value.
    const int skill = ssd::situationField(situationId, base + "_skill");
    const int minute = time / 60;
    static const std::vector<int> kNone;
    const int side = team != 0 ? 1 : 0;
    const int player = ssd::choosePlayer(side, skill, position, taken ? *taken : kNone);
    if (taken && taken->size() < size_t(STORY_SITUATION_TAKEN_MAX)) taken->push_back(player);
    const std::string key = "SITUATION/" + ssd::upper(base) + "_PLAYERDBID";
    SettingsDatabase::Instance().SetInt(key.c_str(), player);
    SituationEvent e;
    e.kind = kind;
    e.minute = minute;
    LanguageManager* lang = LANG_getManager();
    // Builds the display line from a language text, the player's name and the minute, ending like
    // "25'".
    std::string text = lang ? lang->getText(11047).c_str() : "";
    text += " ";
    text += GAMEDB_getPlayerName(player).c_str();
    text += " " + std::to_string(minute) + "'";
    e.text = text.c_str();
    std::vector<SituationEvent>* list = team == 0 ? home : away;
    if (list) list->push_back(e);
    return player;
}

ResultSim::SimStart STORY_simulationStart() {
    SettingsDatabase& s = SettingsDatabase::Instance();
    ResultSim::SimStart start;
    // Unless the mode is 1 the default start is returned, whatever the other keys still hold.
    if (s.GetIntDefault("SITUATION/SITUATION_MODE", 0) != 1) return start;
    auto key = [&](const char* format, int i) {
        char name[48];
        std::snprintf(name, sizeof name, format, i);
        return s.GetIntDefault(name, 0);
    };
    start.minute = std::max(
        0, STORY_situationStartMinute(s.GetIntDefault("SITUATION/STARTING_HALF", 0),
                                      s.GetIntDefault("SITUATION/TIME_REMAINING_IN_HALF", 0)));
    // The situation lists its first five goals; a score beyond them still counts.
    const int home = std::max(0, s.GetIntDefault("SITUATION/HOME_SCORE", 0));
    const int away = std::max(0, s.GetIntDefault("SITUATION/AWAY_SCORE", 0));
    int listed[2] = {0, 0};
    // A goal listed for a team whose score is already used up is skipped, so the list cannot
    // exceed the score.
    for (int i = 0; i < home + away && i < 5; ++i) {
        const int team = key("SITUATION/GOAL%d_TEAM", i) == 1 ? 1 : 0;
        if (listed[team] >= (team == 0 ? home : away)) continue;
        ++listed[team];
        start.goals.push_back(
            {team, key("SITUATION/GOAL%d_PLAYERDBID", i), key("SITUATION/GOAL%d_TIME", i)});
    }
    // Goals without a usable entry are added with player 0 at the starting minute. At 4-3 with
    // three home and two away goals listed, one more is added for either side.
    for (int team = 0; team < 2; ++team)
        for (int n = listed[team]; n < (team == 0 ? home : away); ++n)
            start.goals.push_back({team, 0, start.minute});
    // The clamp keeps the loop within the five cards a situation has columns for.
    const int cards = std::clamp(s.GetIntDefault("SITUATION/NUM_CARDS", 0), 0, 5);
    for (int i = 0; i < cards; ++i) {
        const ResultSim::SimStart::Event e{key("SITUATION/CARD%d_TEAM", i) == 1 ? 1 : 0,
                                           key("SITUATION/CARD%d_PLAYERDBID", i),
                                           key("SITUATION/CARD%d_TIME", i)};
        (key("SITUATION/CARD%d_COLOR", i) == 2 ? start.sendingsOff : start.bookings).push_back(e);
    }
    return start;
}
