/*
 * Turns a story objective's description of a player into a player id, and finds the players that
 * story events moved or hurt. A choice queries the links, sorts the rows by ability, goals or
 * form, and takes the first player who is available and, unless allowed, not transferred; an
 * appearances test may then prefer another. When nobody qualifies, the search repeats itself with
 * fewer conditions. Appearances are read player by player from the game database, not from the
 * query rows. The pitch lookup works on the team sheet instead. An id of 0 stands for nobody.
 */
#include "career/story/story_players.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/transfer/transfer_lists.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/squad_selection.h"
#include "gamedb/team_sheet.h"

namespace story_players_detail {

// One query row, copied out so that the result set can be released before the sorting. goals and
// form are used by the performance sorts alone, and the statistics table is joined whenever one of
// those is asked for.
struct Candidate {
    int playerId;
    int overall;
    int goals;
    int form;
};

// The "preferredposition1" range of a position group.
void groupRange(int group, int* low, int* high) {
    // Both ends of each range are included. STORY_lineOfPosition holds the same borders, so the
    // two have to change together.
    switch (group) {
    case STORY_GROUP_KEEPER:
        *low = 0, *high = 0;
        break;
    case STORY_GROUP_DEFENDER:
        *low = 1, *high = 8;
        break;
    case STORY_GROUP_MIDFIELDER:
        *low = 9, *high = 20;
        break;
    case STORY_GROUP_FORWARD:
        *low = 21, *high = 31;
        break;
    // STORY_GROUP_ANY lands here and gets a range that every code from 0 up meets, so the caller
    // needs no second query without a range.
    default:
        *low = 0, *high = 0x7FFFFFFF;
        break;
    }
}

// Narrows the query to the team's links by the starting condition on the link's "position",
// and the extra test when there is one.
void whereLink(DB::Query& q, int teamId, int starting, const DB::Predicate* extra) {
    const DB::FieldEquals team("teamid", teamId);
    const DB::FieldLess inLineup("position", 32);
    const DB::FieldGreaterEqual outside("position", 32);
    const DB::Predicate* start = nullptr;
    // Any value other than 1 or 2 leaves the pointer null, and only the team test remains. Link
    // positions below 32 are in the line-up, 32 and up outside it.
    if (starting == 1) start = &inLineup;
    if (starting == 2) start = &outside;
    const DB::And link(&team, start); // a missing child holds
    if (extra)
        q.where(DB::And(&link, extra));
    else
        q.where(link);
}

std::vector<Candidate> query(int teamId, int group, int starting, bool withStats) {
    std::vector<Candidate> out;
    DB::Interface* iface = GAMEDB_getInterface();
    if (!iface) return out;
    DB::Query q = iface->table("teamplayerlinks");
    q.join("players");
    if (withStats) q.joinSecond("playerstats");
    // A group above STORY_GROUP_FORWARD adds no condition at all, so teamId and starting are
    // ignored too.
    if (group <= STORY_GROUP_FORWARD) {
        int low = 0, high = 0;
        groupRange(group, &low, &high);
        const DB::FieldGreaterEqual from("preferredposition1", low);
        const DB::FieldLessEqual to("preferredposition1", high);
        const DB::And range(from, to);
        whereLink(q, teamId, starting, &range);
    }
    DB::ResultSet* rs = q.execute();
    q.release();
    if (!rs) return out;
    for (int i = 0; i < rs->count(); ++i) {
        const DB::Row row = rs->row(i);
        out.push_back({row.getInt("playerid"), row.getInt("_overall"), row.getInt("_allgoals"),
                       row.getInt("_form")});
    }
    rs->release();
    return out;
}

// The first row of the club's links with the player's records (any preferred position); 0 for
// none.
int firstLinked(int teamId, int starting) {
    DB::Interface* iface = GAMEDB_getInterface();
    if (!iface) return 0;
    DB::Query q = iface->table("teamplayerlinks");
    q.join("players", "playerwrite");
    whereLink(q, teamId, starting, nullptr);
    q.setOption(1);
    DB::ResultSet* rs = q.execute();
    q.release();
    int id = 0;
    if (rs && rs->count() > 0) id = rs->row(0).getInt("playerid");
    if (rs) rs->release();
    return id;
}

// Works in tiers. A call for defenders in the line-up, best first, that has rows but nobody
// eligible is repeated for any line, in the line-up or not, still best first. If that finds nobody
// either, the skill, performance and appearances conditions go and transferred players are
// allowed. After that the club's first link is named. Each repeat has fewer conditions, so the
// recursion ends after at most two further calls.
int choose(int teamId, int group, int starting, int skill, int performance, int appearances,
           bool transferredAllowed) {
    std::vector<Candidate> rows = query(teamId, group, starting, performance || appearances);
    // Without any rows the search ends here and skips the repeats below: the first link under the
    // same starting condition is named, with no availability test.
    if (rows.empty()) return firstLinked(teamId, starting);
    if (skill == 1 || skill == 3)
        std::stable_sort(rows.begin(), rows.end(), [](const Candidate& a, const Candidate& b) {
            return a.overall > b.overall;
        });
    else if (skill == 2)
        std::stable_sort(rows.begin(), rows.end(), [](const Candidate& a, const Candidate& b) {
            return a.overall < b.overall;
        });
    // The sort is stable and runs after the one by ability, so goals or form decide and ability
    // only breaks ties. With skill 1 and performance 1, players with goals/overall of 2/80, 0/70
    // and 0/75 end up in the order 0/75, 0/70, 2/80.
    if (performance == 1)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Candidate& a, const Candidate& b) { return a.goals < b.goals; });
    else if (performance == 2)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Candidate& a, const Candidate& b) { return a.form < b.form; });
    auto eligible = [&](int id) {
        return SQUAD_isPlayerAvailable(id) &&
               (transferredAllowed || !TRANSFER_isPlayerTransferred(id));
    };
    // The first eligible player in sorted order is the answer when appearances is 0, and the
    // fallback of the appearances tests. Staying at 0 sends the search on to the relaxed calls.
    int candidate = 0;
    for (const Candidate& c : rows)
        if (eligible(c.playerId)) {
            candidate = c.playerId;
            break;
        }
    if (candidate != 0) {
        if (appearances == 1) {
            // Starting at -1 lets a player without appearances count, and the strict comparison
            // leaves a tie with the player earlier in the sorted order.
            int most = -1;
            for (const Candidate& c : rows)
                if (eligible(c.playerId) && CAREER_getAppearances(c.playerId) > most) {
                    most = CAREER_getAppearances(c.playerId);
                    candidate = c.playerId;
                }
        } else if (appearances == 2) {
            int fewest = CAREER_getAppearances(rows[0].playerId);
            for (const Candidate& c : rows)
                if (eligible(c.playerId) && CAREER_getAppearances(c.playerId) < fewest) {
                    fewest = CAREER_getAppearances(c.playerId);
                    candidate = c.playerId;
                }
        } else if (appearances == 3) {
            // The threshold is the outer loop, so the whole list is tried against 10 before anyone
            // is tried against 5. With eligible players of 3 and 7 appearances in that order,
            // nobody reaches 10 and the pass for 5 returns the second.
            for (int threshold : {10, 5, 0})
                for (const Candidate& c : rows)
                    if (eligible(c.playerId) && CAREER_getAppearances(c.playerId) >= threshold)
                        return c.playerId;
        } else if (appearances == 4) {
            // Here the limit rises instead. When every eligible player has more than 30
            // appearances, no pass returns and the first eligible one is used.
            for (int threshold : {10, 15, 20, 25, 30})
                for (const Candidate& c : rows)
                    if (eligible(c.playerId) && CAREER_getAppearances(c.playerId) <= threshold)
                        return c.playerId;
        }
        return candidate;
    }
    if (group != STORY_GROUP_ANY)
        return choose(teamId, STORY_GROUP_ANY, 0, skill, performance, appearances,
                      transferredAllowed);
    if (skill || performance || appearances || !transferredAllowed)
        return choose(teamId, STORY_GROUP_ANY, 0, 0, 0, 0, true);
    // Nobody of the club is available: the story still names one of its players rather than an
    // arbitrary id that may belong to no club at all.
    const int fallback = firstLinked(teamId, 0);
    std::fprintf(stderr,
                 "story: no available player of team %d fits an objective; player %d is named\n",
                 teamId, fallback);
    return fallback;
}

} // namespace story_players_detail

namespace spd = story_players_detail;

int STORY_choosePlayer(int teamId, int group, int starting, int skill, int performance,
                       int appearances, bool transferredAllowed) {
    return spd::choose(teamId, group, starting, skill, performance, appearances,
                       transferredAllowed);
}

int STORY_getTransferEventPlayer(int transferEvent, int sequence, int position, int side) {
    std::vector<int> list;
    // A class without transfers leaves the list empty and the side's whole list is taken, so
    // sequence then counts through all of its transfers.
    if (position != 0) list = TRANSFER_getEventTransfersByPosition(transferEvent, side, position);
    if (list.empty()) list = TRANSFER_getEventTransfers(transferEvent, side);
    return sequence >= 0 && size_t(sequence) < list.size() ? list[size_t(sequence)] : 0;
}

int STORY_getInjuryEventPlayer(int injuryEvent) {
    int id = 0;
    if (STORYDB_readRow(STORYDB_STORY, "injuredplayers", "eventid", injuryEvent,
                        [&](const DB::Row& row) { id = row.getInt("playerid"); }))
        return id;
    STORYDB_readRow(STORYDB_GAME, "teamplayerlinks", "teamid", STORY_state().userTeam,
                    [&](const DB::Row& row) { id = row.getInt("playerid"); });
    return id;
}

void STORY_clearInterferencePlayers(int eventId) {
    std::vector<int> clear;
    const DB::FieldGreaterEqual later("eventid", eventId);
    STORYDB_forEach(STORYDB_STORY, "ownerobjectives", &later, [&](const DB::Row& row) {
        const int id = row.getInt("interferenceid");
        const int event = row.getInt("eventid");
        // An interference id matches when the id without its last digit equals the event's decade:
        // for event 123 that is 120, so ids 1200 to 1209 match and 1305 does not. Id 0 means the
        // objective has none.
        if (id != 0 && id / 10 == event - event % 10) clear.push_back(id);
    });
    // The updates wait until the walk over the objectives is finished. The row stays and only its
    // player becomes 0; an id collected twice is just cleared twice.
    for (int id : clear)
        STORYDB_update(STORYDB_STORY, "playerinterference", DB::FieldEquals("interferenceid", id),
                       {{"playerid", 0}});
}

int CAREER_getAppearances(int playerId) {
    return STORYDB_readInt(STORYDB_GAME, "playerstats", "playerid", playerId, "appearances");
}

int STORY_lineOfPosition(int preferredPosition) {
    if (preferredPosition >= 1 && preferredPosition <= 8) return STORY_GROUP_DEFENDER;
    if (preferredPosition >= 9 && preferredPosition <= 20) return STORY_GROUP_MIDFIELDER;
    if (preferredPosition >= 21 && preferredPosition <= 31) return STORY_GROUP_FORWARD;
    // Code 0 and any code outside the three ranges, negative ones too, count as keeper.
    return STORY_GROUP_KEEPER;
}

int STORY_getNthBestOnPitch(int teamIndex, int line, int n) {
    if (teamIndex < 0 || teamIndex > 1) return 0;
    std::vector<const TeamSheetPlayer*> on;
    for (const TeamSheetPlayer& slot : TEAMSHEET_get()->teams[teamIndex].players) {
        const int position = slot.effectivePosition();
        if (slot.playerId == 0 || position > 31) continue;
        if (line != 0 ? STORY_lineOfPosition(slot.preferredPosition) != line : position == 0)
            continue;
        on.push_back(&slot);
    }
    if (on.empty()) return 0;
    std::stable_sort(on.begin(), on.end(), [](const TeamSheetPlayer* a, const TeamSheetPlayer* b) {
        return a->attributes[0] > b->attributes[0];
    });
    // With four players found, an n of 9 gives index 3, the weakest, and a negative n gives the
    // best. The empty list has to be dealt with before this, as size() - 1 would wrap around.
    const size_t at = n < 0 ? 0 : std::min(size_t(n), on.size() - 1);
    return on[at]->playerId;
}
