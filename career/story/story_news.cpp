/*
 * Keeps points and games per team and type in the story database and works out standings from
 * them. A played group match goes through NEWS_recordGroupMatch, which adds its result first and
 * then picks the other two teams' result from the updated points; NEWS_rebuildGroupTable clears
 * the group and replays those steps over earlier stored results. Between a snapshot and its
 * restore the saved totals live in one global, outside the database. The league and knockout
 * tables are worked out afresh on each call and write nothing back.
 */
#include "career/story/story_news.h"

#include <algorithm>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "gamedb/query.h"

namespace story_news_detail {

struct Snapshot {
    bool taken = false;
    int count = 0;
    NewsGroupRow rows[NEWS_GROUP_SIZE] = {};
};
Snapshot gSnapshot;

int userTeam() {
    return STORY_state().userTeam;
}

const char* kTable = "newsmatchresults";

} // namespace story_news_detail

namespace nwd = story_news_detail;

// Both results are 0 when the team has no row of this type. Either pointer may be null, as
// NEWS_getPoints passes it for the games.
void NEWS_getPointsAndGames(int teamId, int type, int* points, int* games) {
    int p = 0, g = 0;
    const DB::FieldEquals team("teamid", teamId);
    const DB::FieldEquals kind("type", type);
    const DB::And both(team, kind);
    STORYDB_forEach(
        STORYDB_STORY, nwd::kTable, &both,
        [&](const DB::Row& row) {
            p = row.getInt("points");
            g = row.getInt("gamesplayed");
        },
        1);
    if (points) *points = p;
    if (games) *games = g;
}

int NEWS_getPoints(int teamId, int type) {
    int points = 0;
    NEWS_getPointsAndGames(teamId, type, &points, nullptr);
    return points;
}

// Creates the team's row with its first result and adds to it from then on, which keeps one row
// per team and type. NEWS_getPointsAndGames relies on this, as it reads a single row.
void NEWS_addResult(int teamId, int points, int type) {
    const DB::FieldEquals team("teamid", teamId);
    const DB::FieldEquals kind("type", type);
    const DB::And both(team, kind);
    if (STORYDB_count(STORYDB_STORY, nwd::kTable, &both) == 0) {
        STORYDB_insert(
            STORYDB_STORY, nwd::kTable, "id", STORYDB_nextId(STORYDB_STORY, nwd::kTable),
            {{"teamid", teamId}, {"points", points}, {"gamesplayed", 1}, {"type", type}});
        return;
    }
    int stored = 0, games = 0;
    NEWS_getPointsAndGames(teamId, type, &stored, &games);
    STORYDB_update(STORYDB_STORY, nwd::kTable, both,
                   {{"gamesplayed", games + 1}, {"points", stored + points}});
}

void NEWS_addMatch(int teamA, int teamB, int goalsA, int goalsB, int type) {
    const int a = goalsA > goalsB ? 3 : (goalsA == goalsB ? 1 : 0);
    const int b = goalsB > goalsA ? 3 : (goalsA == goalsB ? 1 : 0);
    NEWS_addResult(teamA, a, type);
    NEWS_addResult(teamB, b, type);
}

// NEWS_decideOtherGroupGame uses this class as the lowest place the user should drop to. The
// bounds are strict: 6 points from 3 games average 2.0 and give class 2, and 3 from 3 give class
// 4.
int NEWS_getUserClass() {
    int points = 0, games = 0;
    NEWS_getPointsAndGames(nwd::userTeam(), NEWS_GROUP_TYPE, &points, &games);
    if (games == 0) return points > 0 ? 1 : 4;
    const float perGame = float(points) / float(games);
    if (perGame > 2.0f) return 1;
    // Just under 4/3, so 4 points from 3 games pass the strict test and give class 2.
    if (perGame > 1.33333f) return 2;
    if (perGame > 1.0f) return 3;
    return 4;
}

// Counts the teams with strictly more points than the user, so a tie does not cost him a place.
// With 4 points against 6, 4 and 1 he is second; 3 extra for the team on 4 make it 7 and put him
// third. Extra points for a team without a row have no effect, because only stored rows are
// visited.
int NEWS_getUserPlace(int teamId, int extraPoints, int type) {
    const int user = nwd::userTeam();
    const int userPoints = NEWS_getPoints(user, type);
    int above = 0;
    const DB::FieldEquals kind("type", type);
    STORYDB_forEach(STORYDB_STORY, nwd::kTable, &kind, [&](const DB::Row& row) {
        const int team = row.getInt("teamid");
        if (team == user) return;
        const int points = row.getInt("points") + (team == teamId ? extraPoints : 0);
        if (points > userPoints) ++above;
    });
    return 1 + above;
}

int STORY_getGroupTeams(int out[NEWS_GROUP_SIZE]) {
    int count = 0;
    out[count++] = nwd::userTeam();
    std::vector<int> events;
    const DB::FieldGreaterEqual from("gametype", 12);
    const DB::FieldLessEqual to("gametype", 17);
    const DB::And group(from, to);
    STORYDB_forEach(STORYDB_STORY, "storyevents", &group,
                    [&](const DB::Row& row) { events.push_back(row.getInt("id")); });
    for (int event : events) {
        int home = 0, away = 0;
        STORYDB_readRow(STORYDB_SEASON, "storygames", "id", event, [&](const DB::Row& row) {
            home = row.getInt("homeidx");
            away = row.getInt("awayidx");
        });
        // A homeidx of 0 hands the choice to awayidx, so 0 against 5 and 5 against 0 both yield
        // slot 5.
        const int slot = home != 0 ? home : away;
        const int team =
            STORYDB_readInt(STORYDB_SEASON, "storyteams", "teamidx", slot, "targetteamid");
        // An opponent met twice is added once, and the size test keeps the writes inside the
        // caller's array.
        if (count < NEWS_GROUP_SIZE && std::find(out, out + count, team) == out + count)
            out[count++] = team;
    }
    return count;
}

// Tries results for the two remaining teams in order of preference and stores the first that fits.
// The user's own match must already be in the table, since his points and class are read from it.
// Example: after a win on the first matchday he has 3 points and class 1, and these two have 0; a
// win for either would bring it level with him, so the game becomes a draw with 1 point each.
void NEWS_decideOtherGroupGame(int teamA, int teamB, const int* group, int count) {
    std::vector<int> others;
    for (int i = 0; i < count; ++i)
        if (group[i] != teamA && group[i] != teamB) others.push_back(group[i]);
    if (others.size() < 2) return;
    int x = others[0], y = others[1];
    // From here x is the team with fewer points, or the earlier one in the group when they are
    // level, so its win is tried first.
    if (NEWS_getPoints(y, NEWS_GROUP_TYPE) < NEWS_getPoints(x, NEWS_GROUP_TYPE)) std::swap(x, y);
    const int u = NEWS_getPoints(nwd::userTeam(), NEWS_GROUP_TYPE);
    const int px = NEWS_getPoints(x, NEWS_GROUP_TYPE), py = NEWS_getPoints(y, NEWS_GROUP_TYPE);
    const int m = NEWS_getUserClass();
    auto place = [&](int team, int extra) {
        return NEWS_getUserPlace(team, extra, NEWS_GROUP_TYPE);
    };
    int xPoints, yPoints;
    // A result fits when the user keeps place m or better and neither team ends level with him:
    // the winner is compared with its 3 points added, the loser as it stands.
    if (place(x, 3) <= m && u != px + 3 && u != py) {
        xPoints = 3, yPoints = 0;
    } else if (place(y, 3) <= m && u != py + 3 && u != px) {
        xPoints = 0, yPoints = 3;
    } else if (place(x, 1) <= m && place(y, 1) <= m && u != px + 1 && u != py + 1) {
        xPoints = 1, yPoints = 1;
    } else if (place(y, 3) <= m) {
        // No result met both conditions, so level points are accepted now and only the place
        // counts, with the win of y tried first.
        xPoints = 0, yPoints = 3;
    } else if (place(x, 3) <= m) {
        xPoints = 3, yPoints = 0;
    } else {
        xPoints = 1, yPoints = 1;
    }
    NEWS_addResult(x, xPoints, NEWS_GROUP_TYPE);
    NEWS_addResult(y, yPoints, NEWS_GROUP_TYPE);
}

void NEWS_recordGroupMatch(int teamA, int teamB, int goalsA, int goalsB) {
    int group[NEWS_GROUP_SIZE];
    const int count = STORY_getGroupTeams(group);
    NEWS_addMatch(teamA, teamB, goalsA, goalsB, NEWS_GROUP_TYPE);
    NEWS_decideOtherGroupGame(teamA, teamB, group, count);
}

// Replays the matches one at a time, because each decision about the other game depends on the
// points built up so far. The table therefore follows the order in which the events are read.
void NEWS_rebuildGroupTable(int eventId) {
    STORYDB_delete(STORYDB_STORY, nwd::kTable, DB::FieldEquals("type", NEWS_GROUP_TYPE));
    int group[NEWS_GROUP_SIZE];
    const int count = STORY_getGroupTeams(group);
    const int user = nwd::userTeam();
    std::vector<int> events;
    const DB::FieldGreaterEqual from("gametype", 12);
    const DB::FieldLessEqual to("gametype", 17);
    const DB::FieldLess before("id", eventId);
    const DB::And types(from, to);
    const DB::And earlier(types, before);
    STORYDB_forEach(STORYDB_STORY, "storyevents", &earlier,
                    [&](const DB::Row& row) { events.push_back(row.getInt("id")); });
    for (int event : events) {
        int opponent = 0, userGoals = 0, opponentGoals = 0;
        if (!STORYDB_readRow(STORYDB_STORY, "storydata", "eventid", event, [&](const DB::Row& row) {
                // The scores are turned to the user's side: a 1-2 away win is read as 2 goals for
                // him and 1 against.
                const bool home = row.getInt("hometeamid") == user;
                opponent = row.getInt(home ? "awayteamid" : "hometeamid");
                userGoals = row.getInt(home ? "homescore" : "awayscore");
                opponentGoals = row.getInt(home ? "awayscore" : "homescore");
            }))
            continue;
        NEWS_addMatch(user, opponent, userGoals, opponentGoals, NEWS_GROUP_TYPE);
        NEWS_decideOtherGroupGame(user, opponent, group, count);
    }
}

void NEWS_takeSnapshot() {
    nwd::Snapshot& s = nwd::gSnapshot;
    s = nwd::Snapshot();
    // Only the group's own rows: a row of another type is no part of the table it restores.
    const DB::FieldEquals kind("type", NEWS_GROUP_TYPE);
    STORYDB_forEach(
        STORYDB_STORY, nwd::kTable, &kind,
        [&](const DB::Row& row) {
            // The visit's limit, passed below, keeps count inside the array.
            s.rows[s.count++] = {row.getInt("teamid"), row.getInt("gamesplayed"),
                                 row.getInt("points")};
        },
        NEWS_GROUP_SIZE);
    // An empty group leaves no snapshot, so a later restore changes nothing.
    s.taken = s.count > 0;
}

void NEWS_restoreSnapshot() {
    nwd::Snapshot& s = nwd::gSnapshot;
    if (!s.taken) return;
    for (int i = 0; i < s.count; ++i) {
        const NewsGroupRow& r = s.rows[i];
        // Only the group rows the snapshot was taken of; the team's rows of other types stay.
        const DB::FieldEquals team("teamid", r.teamId);
        const DB::FieldEquals kind("type", NEWS_GROUP_TYPE);
        STORYDB_update(STORYDB_STORY, nwd::kTable, DB::And(team, kind),
                       {{"points", r.points}, {"gamesplayed", r.gamesPlayed}});
    }
    // Cleared once used, so a second restore cannot wipe out results recorded after the first.
    s = nwd::Snapshot();
}

void NEWS_clearSnapshot() {
    nwd::gSnapshot = nwd::Snapshot();
}

bool NEWS_hasSnapshot() {
    return nwd::gSnapshot.taken;
}

int NEWS_getGroupTable(NewsGroupRow* out, int max) {
    std::vector<NewsGroupRow> rows;
    const DB::FieldEquals kind("type", NEWS_GROUP_TYPE);
    STORYDB_forEach(STORYDB_STORY, nwd::kTable, &kind, [&](const DB::Row& row) {
        rows.push_back({row.getInt("teamid"), row.getInt("gamesplayed"), row.getInt("points")});
    });
    // Stable, so teams level on points keep the table's row order. The cut to max comes after the
    // sort and drops the lowest.
    std::stable_sort(rows.begin(), rows.end(), [](const NewsGroupRow& a, const NewsGroupRow& b) {
        return a.points > b.points;
    });
    int n = 0;
    for (const NewsGroupRow& r : rows)
        if (n < max) out[n++] = r;
    return n;
}

int NEWS_getLeagueTable(NewsGroupRow* out, int max) {
    std::vector<NewsGroupRow> rows;
    // The pointer leads into rows and is valid only until the next push_back, so results are
    // counted after the last team has been added.
    const auto row = [&](int team) -> NewsGroupRow* {
        for (NewsGroupRow& r : rows)
            if (r.teamId == team) return &r;
        return nullptr;
    };
    STORYDB_forEach(STORYDB_SEASON, "ownleagueteams", nullptr, [&](const DB::Row& r) {
        const int team = r.getInt("teamid");
        if (team > 0 && !row(team)) rows.push_back({team, 0, 0});
    });
    const int user = nwd::userTeam();
    if (rows.empty() || user <= 0) return 0;
    if (!row(user)) rows.push_back({user, 0, 0});
    // The results are read first: the table's rows are changed after the visit.
    struct Result {
        int home, away, homeScore, awayScore;
    };
    std::vector<Result> results;
    STORYDB_forEach(STORYDB_STORY, "storydata", nullptr, [&](const DB::Row& r) {
        results.push_back({r.getInt("hometeamid"), r.getInt("awayteamid"), r.getInt("homescore"),
                           r.getInt("awayscore")});
    });
    for (const Result& g : results) {
        // The intersquad game is the club against itself: no league game.
        if (g.home == g.away) continue;
        // A team outside the league yields a null row and is skipped, while a league opponent in
        // the same game still gets its result.
        const auto count = [](NewsGroupRow* r, int scored, int against) {
            if (!r) return;
            ++r->gamesPlayed;
            r->points += scored > against ? 3 : scored == against ? 1 : 0;
        };
        count(row(g.home), g.homeScore, g.awayScore);
        count(row(g.away), g.awayScore, g.homeScore);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const NewsGroupRow& a, const NewsGroupRow& b) {
        if (a.points != b.points) return a.points > b.points;
        return a.gamesPlayed < b.gamesPlayed;
    });
    const int n = std::min(int(rows.size()), max);
    std::copy(rows.begin(), rows.begin() + n, out);
    return n;
}

// Two rows are enough: either the leader is a rival, or the user leads and the second row is the
// best of the others. 0 means there is no rival.
int NEWS_getBestRival() {
    NewsGroupRow rows[2];
    const int n = NEWS_getGroupTable(rows, 2);
    if (n == 0) return 0;
    if (rows[0].teamId != nwd::userTeam()) return rows[0].teamId;
    return n > 1 ? rows[1].teamId : 0;
}

int NEWS_resolveTeam(int value) {
    const int user = nwd::userTeam();
    if (value == NEWS_USER_PLACEHOLDER) return user;
    if (value == NEWS_BEST_RIVAL_PLACEHOLDER) return NEWS_getBestRival();
    if (value >= NEWS_OWN_LEAGUE_PLACEHOLDER && value < NEWS_BEST_RIVAL_PLACEHOLDER) {
        std::vector<int> own;
        STORYDB_forEach(STORYDB_SEASON, "ownleagueteams", nullptr, [&](const DB::Row& row) {
            const int team = row.getInt("teamid");
            // The user's club is left out before counting, so 99997 gives the second of the other
            // clubs, wherever his own stands in the list.
            if (team != user) own.push_back(team);
        });
        const size_t k = size_t(value - NEWS_OWN_LEAGUE_PLACEHOLDER);
        return k < own.size() ? own[k] : 0;
    }
    return value;
}

int NEWS_getKnockoutSchedule() {
    const int opponent = STORY_getOpponentTeamId();
    bool first = false;
    const DB::FieldEquals event("eventid", STORY_state().currentEvent);
    const DB::FieldEquals leg("schedule", 1);
    const DB::And both(event, leg);
    STORYDB_forEach(STORYDB_SEASON, "knockoutresults", &both, [&](const DB::Row& row) {
        if (row.getInt("home") == opponent || row.getInt("away") == opponent) first = true;
    });
    return first ? 1 : 2;
}

int NEWS_getKnockoutTable(NewsKnockoutRow* out, int max) {
    const StoryGame& g = STORY_game();
    const DB::FieldEquals event("eventid", STORY_state().currentEvent);
    const DB::FieldEquals leg("schedule", NEWS_getKnockoutSchedule());
    const DB::And both(event, leg);
    // Gathered first, because NEWS_resolveTeam may run queries of its own.
    std::vector<NewsKnockoutRow> raw;
    STORYDB_forEach(STORYDB_SEASON, "knockoutresults", &both, [&](const DB::Row& row) {
        raw.push_back({row.getInt("home"), row.getInt("away"), row.getInt("homescore"),
                       row.getInt("awayscore")});
    });
    int n = 0;
    for (const NewsKnockoutRow& r : raw) {
        if (n >= max) break;
        NewsKnockoutRow out1 = {NEWS_resolveTeam(r.home), NEWS_resolveTeam(r.away), r.homeScore,
                                r.awayScore};
        if (r.home == NEWS_USER_PLACEHOLDER || r.away == NEWS_USER_PLACEHOLDER) {
            // The row may list the sides the other way round from the match played. If the match
            // ended 1-2 and the row has the away team at home, the row reads 2-1.
            const bool sameWay = out1.home == g.homeTeam;
            out1.homeScore = sameWay ? g.finalHomeGoals : g.finalAwayGoals;
            out1.awayScore = sameWay ? g.finalAwayGoals : g.finalHomeGoals;
        }
        out[n++] = out1;
    }
    return n;
}
