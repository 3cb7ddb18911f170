// The transfer tests' view of the story world: the squads of the clubs, transfer records as
// stored and a story event's result written into the progress tables.
#pragma once
#include <vector>

#include "career/story/story_db.h"
#include "career/story/tests/story_world.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"

namespace transfer_test {

struct Link {
    int player, position, preferred, overall;
    bool operator==(const Link&) const = default;
};

inline std::vector<Link> links(int team) {
    std::vector<Link> out;
    DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
    q.join("players");
    q.joinSecond("playerwrite");
    q.where(DB::FieldEquals("teamid", team));
    DB::ResultSet* rs = q.execute();
    q.release();
    for (int i = 0; i < rs->count(); ++i)
        out.push_back({rs->row(i).getInt("playerid"), rs->row(i).getInt("position"),
                       rs->row(i).getInt("preferredposition1"), rs->row(i).getInt("_overall")});
    rs->release();
    return out;
}

inline int teamOf(int player) {
    return STORYDB_readInt(STORYDB_GAME, "teamplayerlinks", "playerid", player, "teamid");
}

struct Stored {
    bool found = false;
    int eventId = 0, oldTeam = 0, newTeam = 0, position = 0, integer = 0, fraction = 0;
};

inline Stored stored(int player) {
    Stored s;
    STORYDB_readRow(STORYDB_STORY, "transferredplayers", "playerid", player,
                    [&](const DB::Row& row) {
                        s.found = true;
                        s.eventId = row.getInt("eventid");
                        s.oldTeam = row.getInt("oldteamid");
                        s.newTeam = row.getInt("newteamid");
                        s.position = row.getInt("position");
                        s.integer = row.getInt("valueinteger");
                        s.fraction = row.getInt("valuefraction");
                    });
    return s;
}

// A played story event: the user's club (home) and the score.
inline void playEvent(int eventId, int userTeam, int userGoals, int otherGoals) {
    const int id = STORYDB_nextId(STORYDB_STORY, "storydata");
    STORYDB_insert(STORYDB_STORY, "storydata", "id", id,
                   {{"eventid", eventId},
                    {"gametype", 2},
                    {"hometeamid", userTeam},
                    {"awayteamid", userTeam + 1},
                    {"homescore", userGoals},
                    {"awayscore", otherGoals}});
}

inline void setObjectiveMet(int eventId, int objectiveId, bool met) {
    const int id = STORYDB_nextId(STORYDB_STORY, "storydataobjectives");
    STORYDB_insert(STORYDB_STORY, "storydataobjectives", "id", id,
                   {{"eventid", eventId}, {"objectiveid", objectiveId}, {"successfail", met}});
}

// Files a transfer of the player under the event without moving him.
inline void markTransferred(int player, int eventId, int oldTeam, int newTeam) {
    STORYDB_insert(STORYDB_STORY, "transferredplayers", "playerid", player,
                   {{"eventid", eventId}, {"oldteamid", oldTeam}, {"newteamid", newTeam}});
}

} // namespace transfer_test
