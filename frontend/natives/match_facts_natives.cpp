/*
 * Fills the replies of the match screens from the statistics block and the team sheet, which it
 * only reads, and serves the song options and interface sounds. Side 0 is home and side 1 away:
 * scores and event lists come from the statistics, names and jersey numbers from the sheet. The
 * scores shown go through GUI_shownGoals, so the screens agree on a match settled by a shoot-out.
 * The song switches are settings named "OPTIONS/SONG" plus the song's index, read by
 * GuiGetSongList and written by GuiSetGameSongList; nonzero means off.
 */
#include "frontend/natives/match_facts_natives.h"

#include "audio/audio.h"
#include "audio/music/music_player.h"
#include "audio/sound_events.h"
#include "frontend/native_table.h"
#include "frontend/natives/system_natives.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "match/match_stats.h"
#include "system/settings_database.h"

#include <cstdio>
#include <strings.h>
#include <vector>

namespace match_facts_natives_detail {

// The localised suffix of an own goal's scorer.
constexpr int kOwnGoalText = 11526;

const char* const kSides[2] = {"home", "away"};

// The mask keeps the index inside the two teams, so side 2 reads team 0. Null when there is no
// team sheet, which each caller here checks before use.
TeamSheetTeam* teamOf(int side) {
    TeamSheet* sheet = TEAMSHEET_get();
    return sheet ? &sheet->teams[side & 1] : nullptr;
}

SYSTEM::STRING shortName(int side) {
    TeamSheetTeam* team = teamOf(side);
    return team ? team->shortName : SYSTEM::STRING();
}

// Joins side and name into one key: "home" and "fouls" set "home_fouls". A key has to fit in 39
// characters, as snprintf cuts a longer one.
void field(GuiResultHandle& r, const char* side, const char* name, int value) {
    char key[40];
    std::snprintf(key, sizeof key, "%s_%s", side, name);
    r.Field(key).SetInt(value);
}

// The jersey number and surname of a player found by id in a side's sheet (its first slot when
// he is not on it).
struct Person {
    int number = 0;
    SYSTEM::STRING surname;
};
// Without a sheet or a slot the defaults of Person stand, number 0 and no surname, so a booking or
// goal still gets its row in the reply.
Person personOf(int side, int playerId) {
    Person p;
    TeamSheetTeam* team = teamOf(side);
    if (TeamSheetPlayer* player = team ? team->findSlotById(playerId) : nullptr) {
        p.number = player->jerseyNumber;
        p.surname = player->surname;
    }
    return p;
}

// A team's whole name: the sheet's 15-letter name cuts the longer ones; a sheet that has no whole
// name gives its 15-letter name, else its short one.
SYSTEM::STRING wholeName(int side) {
    TeamSheetTeam* team = teamOf(side);
    if (!team) return SYSTEM::STRING();
    if (team->wholeName.Length() > 0) return team->wholeName;
    return team->name.Length() > 0 ? team->name : team->shortName;
}

} // namespace match_facts_natives_detail

void GUI_writeNameAndScore(GuiResultHandle& r) {
    using namespace match_facts_natives_detail;
    r.Field("home_goals").SetInt(GUI_shownGoals(0));
    r.Field("away_goals").SetInt(GUI_shownGoals(1));
    r.Field("home_name").SetString(shortName(0));
    r.Field("away_name").SetString(shortName(1));
}

// An unset TIEMODE reads as 0, so the shoot-out counts by default. The comparison is strict, so
// level counts, such as 0 to 0 without a shoot-out, add nothing. A 1-1 match with a shoot-out of 4
// to 3 gives 2 for side 0 and 1 for side 1.
int GUI_shownGoals(int side) {
    using namespace match_facts_natives_detail;
    const AI::MatchStatsBlock& block = AI::STATS_get();
    const int s = side & 1;
    int goals = block.goals[s];
    if (SettingsDatabase::Instance().GetIntDefault("TIEMODE", 0) == 0 &&
        block.shootOutGoals[s] > block.shootOutGoals[1 - s])
        ++goals;
    return goals;
}

SYSTEM::STRING GUI_matchTimeText(int seconds) {
    using namespace match_facts_natives_detail;
    const int minutes = seconds / 60;
    // The sign is tested on seconds because the division truncates towards zero: -30 gives minute
    // 0 and would pass a test on minutes alone. 5400 gives "90:00", 59999 gives "999:59" and 60000
    // gives an empty text.
    if (seconds < 0 || minutes >= 1000) return SYSTEM::STRING();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes, seconds % 60);
    return SYSTEM::STRING(text);
}

void GuiGetMatchFacts(GuiResultHandle& result) {
    using namespace match_facts_natives_detail;
    result.Field("home_goals").SetInt(GUI_shownGoals(0));
    result.Field("away_goals").SetInt(GUI_shownGoals(1));
    for (int side = 0; side < 2; ++side) {
        const AI::MatchStats& s = AI::STATS_side(side);
        const char* name = kSides[side];
        field(result, name, "totalshots", s.shotAttempts);
        field(result, name, "shotsontarget", s.shotsOnGoal);
        field(result, name, "tackles", s.tackles);
        field(result, name, "fouls", s.fouls);
        field(result, name, "bookings", s.bookings);
        field(result, name, "corners", s.corners);
        field(result, name, "offsides", s.offsides);
        char key[40];
        std::snprintf(key, sizeof key, "%s_passing", name);
        result.Field(key).SetFloat(AI::STATS_getPassingPercent(side));
        field(result, name, "possesion", AI::STATS_getPossessionPercent(side));
    }
    result.Field("home_name").SetString(shortName(0));
    result.Field("away_name").SetString(shortName(1));
    // After the short names, what the screens need to give the whole result where they have the
    // room: the teams' whole names, whether extra time was played and the shoot-out's score.
    for (int side = 0; side < 2; ++side) {
        char key[40];
        std::snprintf(key, sizeof key, "%s_fullname", kSides[side]);
        result.Field(key).SetString(wholeName(side));
    }
    const AI::MatchStatsBlock& block = AI::STATS_get();
    result.Field("extra_time").SetInt(AI::STATS_wentToExtraTime() ? 1 : 0);
    // Set once either side has scored in the shoot-out. The penalty fields below carry the raw
    // counts, while the goals above may already include the winner's extra one: 1-1 with 4 to 3
    // replies goals 2 and 1, penalties 4 and 3.
    result.Field("shootout").SetInt(block.shootOutGoals[0] || block.shootOutGoals[1] ? 1 : 0);
    result.Field("home_penalties").SetInt(block.shootOutGoals[0]);
    result.Field("away_penalties").SetInt(block.shootOutGoals[1]);
}

void GuiGetBooking(GuiResultHandle& result) {
    using namespace match_facts_natives_detail;
    GUI_writeNameAndScore(result);
    const AI::MatchStatsBlock& block = AI::STATS_get();
    // The cap keeps the loop inside bookingList should the counter run higher than the list's
    // size.
    const int count = std::min(block.bookingCount, AI::STATS_BOOKING_LIST);
    for (int i = 0; i < count; ++i) {
        const AI::StatsBookingEntry& e = block.bookingList[i];
        // Bit 0 of the flags is the side and bit 1 becomes bookCard, so flags 3 gives side 1 with
        // bookCard 1.
        const int side = e.flags & 1;
        const Person p = personOf(side, e.playerId);
        result.Field("bookCard", i).SetInt((e.flags & 2) ? 1 : 0);
        result.Field("bookNum", i).SetInt(p.number);
        result.Field("bookName", i).SetString(p.surname);
        result.Field("bookTeam", i).SetString(shortName(side));
        // The entry holds whole minutes and the text function takes seconds, so value 37 becomes
        // 2220 and shows as "37:00".
        result.Field("bookTime", i).SetString(GUI_matchTimeText(e.value * 60));
    }
}

void GuiGetScoring(GuiResultHandle& result) {
    using namespace match_facts_natives_detail;
    GUI_writeNameAndScore(result);
    const AI::MatchStatsBlock& block = AI::STATS_get();
    // The goals of play (the shoot-out's kicks are not scorers), ordered by time in a copy: the
    // match's own list keeps the order the rest of the game reads it in.
    std::vector<AI::StatsGoalEntry> goals;
    const int count = std::min(block.goalCount, AI::STATS_GOAL_LIST);
    for (int i = 0; i < count; ++i)
        if (!(block.goalList[i].flags & AI::STATSGOAL_SHOOT_OUT))
            goals.push_back(block.goalList[i]);
    // A selection sort: each pass swaps the earliest remaining goal into place i, so minutes 70,
    // 20, 45 become 20, 70, 45 and then 20, 45, 70.
    for (size_t i = 0; i < goals.size(); ++i) {
        size_t first = i;
        for (size_t k = i + 1; k < goals.size(); ++k)
            if (goals[k].minute < goals[first].minute) first = k;
        std::swap(goals[i], goals[first]);
    }
    for (size_t i = 0; i < goals.size(); ++i) {
        const AI::StatsGoalEntry& e = goals[i];
        const int side = e.flags & AI::STATSGOAL_SIDE1;
        const Person p = personOf(side, e.playerId);
        SYSTEM::STRING name = p.surname;
        // Without a language manager an own goal's scorer is shown by surname alone.
        if (e.flags & AI::STATSGOAL_OWN_GOAL) {
            LanguageManager* language = LANG_getManager();
            if (language) name.Append(language->getText(kOwnGoalText));
        }
        const int at = int(i);
        result.Field("goalNum", at).SetInt(p.number);
        result.Field("goalName", at).SetString(name);
        result.Field("goalTeam", at).SetString(shortName(side));
        result.Field("goalTime", at).SetString(GUI_matchTimeText(e.minute * 60));
    }
}

void GuiGetSongList(GuiResultHandle& result) {
    using namespace match_facts_natives_detail;
    Audio::MusicPlayer& music = Audio::MusicPlayer::Instance();
    const int count = music.SongCount();
    for (int i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "OPTIONS/SONG%d", i);
        result.Field("id", i).SetInt(i);
        result.Field("name", i).SetText(music.SongTitle(i));
        result.Field("artist", i).SetText(music.SongArtist(i));
        result.Field("countryId", i).SetInt(music.SongCountryId(i));
        result.Field("off", i).SetInt(SettingsDatabase::Instance().GetInt(key));
    }
    result.Field("numberOfSongs").SetInt(count);
}

// The lists run in step: item i of values is the off flag for the song index at item i of songs,
// so values 0, 1, 0 leave two songs on. Only the songs in this call are counted, so empty lists
// fade the music out too.
void GuiSetGameSongList(const GuiCommaList& values, const GuiCommaList& songs) {
    using namespace match_facts_natives_detail;
    int on = 0;
    for (int i = 0; i < values.count(); ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "OPTIONS/SONG%d", songs.intItem(i));
        const int off = values.intItem(i);
        SettingsDatabase::Instance().SetInt(key, off);
        on += off == 0 ? 1 : 0;
    }
    Audio::MusicPlayer& music = Audio::MusicPlayer::Instance();
    if (on == 0) {
        AUDIO_fadeOutMusic();
    } else if (music.CurrentSong() >= 0 && music.Available(music.CurrentSong())) {
        // The song playing is still on: it goes on.
        music.ResumePlaylist();
    }
}

void GuiPlaySong(int index) {
    using namespace match_facts_natives_detail;
    Audio::MusicPlayer::Instance().PlaySong(index, 100, true);
}

void GuiStopMusic() {
    using namespace match_facts_natives_detail;
    AUDIO_stopMusic();
}

int GUI_interfaceSoundId(const char* name, bool frontEnd) {
    using namespace match_facts_natives_detail;
    // The front end's sound, and the match's (-1: none in a match).
    static const struct {
        const char* name;
        int frontEnd, match;
    } kSounds[] = {{"back", 6, 0},    {"cancel", 6, 0},   {"confirm", 4, 0},   {"type", 1, 0},
                   {"fadein", 4, -1}, {"fadeout", 5, -1}, {"leftright", 2, 1}, {"sideselect", 3, 1},
                   {"updown", 1, 1},  {"whoosh", 7, 0},   {"popup", 4, -1}};
    // Names match without regard to case, and a null or unknown name falls through to -1.
    // "SideSelect" gives 3 in the front end and 1 in a match.
    for (const auto& s : kSounds)
        if (name && strcasecmp(name, s.name) == 0) return frontEnd ? s.frontEnd : s.match;
    return -1;
}

void GuiPlaySound(SYSTEM::STRING name) {
    using namespace match_facts_natives_detail;
    const int id = GUI_interfaceSoundId(name.c_str(), !gGameInBE());
    // 0 is a real sound id, used for "back" in a match, so only negative ids stay silent.
    if (id >= 0) AUDIO_playFrontEndSound(id);
}
