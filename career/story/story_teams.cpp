/*
 * Decides which clubs fill the story's team slots and prepares the settings for the current
 * event's match. STORY_assignStoryTeams reads the slots, takes a ready-made set when exactly one
 * row exists for the user's club, and otherwise has placePasses work outwards from the user and
 * the rival and settleConflicts deal with the clashes, before writing the slots back.
 * STORY_setupEventMatch takes the two teams from the STORY_game record, which must be filled by
 * then, and adds venue, rules and story type.
 */
#include "career/story/story_teams.h"

#include <cstdio>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "system/settings_database.h"

namespace story_teams_detail {

// Once taken is set, the choice between team and alternate is closed, or the alternate has been
// given to another slot.
struct Slot {
    int number = 0, team = 0, alternate = 0;
    bool taken = false;
};
struct Placed {
    int team, slot;
};
// Slot a was being placed when slot b was found to hold the same team.
struct Conflict {
    int team, a, b;
};

// Spreads the effect of fixed clubs through the slots. With 10 and 20 fixed, a slot with target 10
// and alternate 30 takes 30; in the next pass a slot with target 40 and alternate 30 can no longer
// switch, so 40 becomes fixed too. Slots that touch no fixed club stay open.
void placePasses(std::vector<Slot>& slots, int n, std::vector<Placed>& fixed,
                 std::vector<Conflict>& conflicts) {
    // Another pass is needed only when a club was added. A slot is placed at most once, because
    // taken is never cleared, so the passes come to an end.
    bool added = true;
    while (added) {
        added = false;
        // Each pass tests the entries placed before it began.
        const size_t known = fixed.size();
        for (int j = 2; j < n; ++j) {
            Slot& s = slots[size_t(j)];
            int cur = s.team;
            for (size_t k = 0; k < known; ++k) {
                // Copied by value, because place can grow the vector and move its entries.
                const int fixedTeam = fixed[k].team;
                auto place = [&](int team) {
                    bool clash = false;
                    for (const Placed& p : std::vector<Placed>(fixed))
                        if (p.team == team) {
                            conflicts.push_back({team, j, p.slot});
                            clash = true;
                        }
                    if (!clash) {
                        fixed.push_back({team, j});
                        added = true;
                    }
                };
                // The target is in use elsewhere, so the slot falls back on its alternate.
                if (cur == fixedTeam && !s.taken) {
                    cur = s.alternate;
                    s.taken = true;
                    place(cur);
                }
                // The alternate is in use elsewhere, so the slot has to keep its target, which now
                // counts as fixed.
                if (s.alternate == fixedTeam && !s.taken) {
                    s.taken = true;
                    place(cur);
                }
            }
            s.team = cur;
        }
    }
}

void settleConflicts(std::vector<Slot>& slots, int n, const std::vector<Conflict>& conflicts) {
    for (const Conflict& c : conflicts) {
        if (c.a < STORY_CONSTRAINED_SLOTS && c.b < STORY_CONSTRAINED_SLOTS)
            std::printf("\nFor team index %d and %d because of constraints based on user team and "
                        "rival both are set to teamid %d\n",
                        c.a, c.b, c.team);
        int replacement = 0;
        // The replacement is the alternate of the first open slot past the constrained ones.
        // Marking that slot taken keeps a second conflict from using the same alternate; with no
        // open slot the replacement is 0.
        for (int s = STORY_CONSTRAINED_SLOTS; s < n; ++s)
            if (!slots[size_t(s)].taken) {
                slots[size_t(s)].taken = true;
                replacement = slots[size_t(s)].alternate;
                break;
            }
        // The later slot of the clash changes, also when both lie among the first eleven: left
        // as it is, one club would play in two slots of the story.
        const bool aFree = c.a >= STORY_CONSTRAINED_SLOTS, bFree = c.b >= STORY_CONSTRAINED_SLOTS;
        // In a clash of slots 5 and 14, slot 14 changes whichever of them is a. Slots 0 and 1 keep
        // the user and the rival, since placement starts at slot 2.
        const int changed = (!aFree && bFree) ? c.b : c.a;
        slots[size_t(changed)].team = replacement;
    }
}

} // namespace story_teams_detail

namespace stm = story_teams_detail;

// The steps below use a slot's place in the vector as its number, so the table has to deliver
// teamidx 0 to n - 1 first and in order.
void STORY_assignStoryTeams(int randomBits) {
    std::vector<stm::Slot> slots;
    STORYDB_forEach(STORYDB_SEASON, "storyteams", nullptr, [&](const DB::Row& row) {
        stm::Slot s;
        s.number = row.getInt("teamidx");
        s.team = row.getInt("targetteamid");
        s.alternate = row.getInt("alternateteamid");
        slots.push_back(s);
    });
    int n = 0;
    for (const stm::Slot& s : slots)
        if (s.number < STORY_SLOTS) ++n;
    // One random bit decides for the whole group of extra rows: 16 switches them to their
    // alternates, 15 does not.
    const bool alternates = (randomBits & 0x10) != 0;
    for (stm::Slot& s : slots)
        if (s.number >= STORY_SLOTS) {
            s.team = alternates ? s.alternate : s.team;
            s.alternate = 0;
        }
    const int user = STORY_state().userTeam;
    int ownRows = 0;
    std::vector<int> own(size_t(n), 0);
    STORYDB_forEach(STORYDB_SEASON, "alternative_storyteams", nullptr, [&](const DB::Row& row) {
        if (row.getInt("teamidx_0") != user) return;
        // A second row for the same club makes the count 2, and the ready-made set is then not
        // used.
        if (++ownRows > 1) return;
        for (int j = 0; j < n; ++j)
            own[size_t(j)] = row.getInt(("teamidx_" + std::to_string(j)).c_str());
    });
    if (ownRows == 1) {
        for (int j = 0; j < n && size_t(j) < slots.size(); ++j)
            slots[size_t(j)] = {j, own[size_t(j)], 0, true};
    } else if (n >= 2) {
        std::vector<stm::Placed> fixed;
        std::vector<stm::Conflict> conflicts;
        const int rival = GAMEDB_getTeamOpponentValue(user);
        slots[0].team = user;
        slots[1].team = rival;
        slots[0].taken = slots[1].taken = true;
        fixed.push_back({user, 0});
        fixed.push_back({rival, 1});
        stm::placePasses(slots, n, fixed, conflicts);
        stm::settleConflicts(slots, n, conflicts);
    }
    // This overwrites the targets and alternates the assignment was worked out from, so a second
    // run would start from its results.
    for (const stm::Slot& s : slots)
        STORYDB_update(STORYDB_SEASON, "storyteams", DB::FieldEquals("teamidx", s.number),
                       {{"targetteamid", s.team}, {"alternateteamid", s.alternate}});
}

// The database interface is made current before the cached table is reset; if the table, database
// or interface is missing, nothing happens.
void STORY_restoreStoryTeams() {
    DB::CachedTable* cached = SEASON_getDatabase()->storyTeams();
    REDUX::Database* db = SEASON_getDatabase()->database();
    if (!cached || !db || !db->getInterface()) return;
    db->getInterface()->makeCurrent();
    cached->reset();
}

// Most types play at the home team's own stadium; 5 and 6 name a fixed one.
StoryVenue STORY_getEventVenue() {
    const StoryGame& g = STORY_game();
    const int home = STORYDB_readInt(STORYDB_GAME, "teams", "teamid", g.homeTeam, "stadiumid");
    const int type = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", STORY_state().currentEvent,
                                     "stadiumtype");
    switch (type) {
    case 1: {
        // Stays false when the stadium has no row, which gives the same venue as a stadium with an
        // overcast day.
        bool noOvercast = false;
        STORYDB_readRow(STORYDB_META, "stadiummodelmap", "id", home,
                        [&](const DB::Row& row) { noOvercast = row.getInt("overcastday") == -1; });
        return {home, 1, noOvercast ? 2 : 1};
    }
    case 2:
        return {home, 0, 1};
    case 3:
        return {home, 0, 2};
    case 4:
        return {home, 1, 2};
    case 5:
        return {39, 0, 0};
    case 6:
        return {101, 0, 2};
    default:
        return {home, 0, 0};
    }
}

void STORY_setupEventMatch(StoryKitChooser chooseKits) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    const StoryGame& g = STORY_game();
    const int event = STORY_state().currentEvent;
    s.SetInt("HOME_TEAM", g.homeTeam);
    s.SetInt("AWAY_TEAM", g.awayTeam);
    s.SetInt("OPTIONS/HALF_LENGTH", 6);
    s.SetInt("OPTIONS/OFFSIDE", 1);
    s.SetInt("OPTIONS/INJURIES", 1);
    s.SetInt("OPTIONS/BOOKINGS", 1);
    // Has to follow the general setting above, which would switch injuries back on.
    if (event == 10) s.SetInt("OPTIONS/INJURIES", 0);
    if (event > 20) {
        s.SetInt("DO_CPU_SUB", 1);
        s.SetInt("OPTIONS/INJURIES", 1);
        s.SetInt("OPTIONS/BOOKINGS", 1);
    }
    const StoryVenue venue = STORY_getEventVenue();
    s.SetInt("STADIUM", venue.stadium);
    s.SetInt("OPTIONS/WEATHER_RAW", venue.weather);
    s.SetInt("LIGHTING", venue.lighting);
    const int type = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", event, "gametype");
    // Types 12 to 25 give 1, 26 gives 2 and the rest 0; game type 1 is changed to 3 at the end.
    s.SetInt("STORY/STORY_GAME_TYPE", type >= 12 && type <= 25 ? 1 : (type == 26 ? 2 : 0));
    s.SetInt("STORY/STORY_CHAPTER",
             STORYDB_readInt(STORYDB_STORY, "storyevents", "id", event, "chapter"));
    STORY_handOverMatchRecord();
    // From here on the settings are for the intersquad game and replace some written above, so
    // they must stay last.
    if (type != 1) return;
    if (chooseKits) {
        // A chooser that leaves a kit unset results in kit 0.
        int homeKit = 0, awayKit = 0;
        chooseKits(g.homeTeam, g.awayTeam, &homeKit, &awayKit);
        s.SetInt("HOME_TEAM_KIT", homeKit);
        s.SetInt("AWAY_TEAM_KIT", awayKit);
    } else {
        std::fprintf(stderr,
                     "story: the intersquad game of event %d has no kit choice; the kits "
                     "stay as they are\n",
                     event);
    }
    // Turned off even for events above 20, where substitutions, injuries and bookings were
    // switched on before.
    s.SetInt("DO_CPU_SUB", 0);
    s.SetInt("STORY/STORY_GAME_TYPE", 3);
    s.SetInt("OPTIONS/INJURIES", 0);
    s.SetInt("OPTIONS/BOOKINGS", 0);
}
