#include "career/transfer/transfer_events.h"

#include <cstdio>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/transfer/transfer_market.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"

namespace transfer_events_detail {

int userTeam() {
    return STORY_state().userTeam;
}

struct Linked {
    int playerId, preferred, position;
};

// Links joined with their players, in table order.
std::vector<Linked> linkedPlayers(const DB::Predicate& where) {
    std::vector<Linked> out;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return out;
    DB::Query q = db->table("teamplayerlinks");
    q.where(where).join("players");
    DB::ResultSet* rs = q.execute();
    q.release();
    if (!rs) return out;
    for (int i = 0; i < rs->count(); ++i) {
        const DB::Row row = rs->row(i);
        out.push_back(
            {row.getInt("playerid"), row.getInt("preferredposition1"), row.getInt("position")});
    }
    rs->release();
    return out;
}

std::vector<Linked> teamPlayersInRange(int teamId, int low, int high) {
    const DB::FieldEquals team("teamid", teamId);
    const DB::FieldGreaterEqual from("preferredposition1", low);
    const DB::FieldLessEqual to("preferredposition1", high);
    const DB::And range(from, to);
    return linkedPlayers(DB::And(team, range));
}

bool sellOne(int kind, int low, int high, int namedPlayer) {
    const int user = userTeam();
    std::vector<Linked> players;
    if (namedPlayer != 0)
        players = linkedPlayers(
            DB::And(DB::FieldEquals("teamid", user), DB::FieldEquals("playerid", namedPlayer)));
    if (players.empty()) players = teamPlayersInRange(user, low, high);
    for (const Linked& p : players) {
        if (TRANSFER_isPlayerTransferred(p.playerId)) continue;
        for (int attempt = 0; attempt < 6; ++attempt) {
            const int buyer = TRANSFER_pickBuyingTeam(p.playerId);
            if (buyer > 0 && TRANSFER_record(p.playerId, user, buyer, 5.5f, kind)) return true;
        }
    }
    return false;
}

bool buyOne(int kind, int low, int high) {
    const int user = userTeam();
    std::vector<int> clubs;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    DB::Query q = db->table("leagueteamlinks");
    q.where(DB::FieldEquals("leagueid", 13)).join("teams");
    DB::ResultSet* rs = q.execute();
    q.release();
    if (rs) {
        for (int i = 0; i < rs->count(); ++i)
            clubs.push_back(rs->row(i).getInt("teamid"));
        rs->release();
    }
    for (int club : clubs) {
        if (club == user) continue;
        for (const Linked& p : teamPlayersInRange(club, low, high)) {
            // The squad test counts the player himself as leaving his club.
            const int ids[1] = {p.playerId};
            if (TRANSFER_checkBuy(p.playerId, club, 30, 1, ids) != TRANSFER_OK) continue;
            if (TRANSFER_record(p.playerId, club, user, 5.5f, kind)) return true;
        }
    }
    return false;
}

bool completeObjective(int kind, int namedPlayer) {
    const TransferObjectiveKind k = TRANSFER_decodeObjective(kind);
    if (k.sell) return sellOne(kind, k.low, k.high, namedPlayer);
    return buyOne(kind, k.low, k.high);
}

bool isTransferEvent(int eventId) {
    return STORYDB_readInt(STORYDB_STORY, "storyevents", "id", eventId, "gametype") == 27;
}

struct ObjectiveRow {
    int objectiveId, interferenceId;
};

// The event's owner objectives in table order, read whole before anything else queries the
// story database.
std::vector<ObjectiveRow> objectiveRows(int eventId) {
    std::vector<ObjectiveRow> rows;
    const DB::FieldEquals of("eventid", eventId);
    STORYDB_forEach(STORYDB_STORY, "ownerobjectives", &of, [&](const DB::Row& row) {
        rows.push_back({row.getInt("objectiveid"), row.getInt("interferenceid")});
    });
    return rows;
}

} // namespace transfer_events_detail

namespace ted = transfer_events_detail;

TransferObjectiveKind TRANSFER_decodeObjective(int kind) {
    // class, sell, needs a candidate, first team only, named player, range
    switch (kind) {
    case 501:
        return {2, true, true, false, false, 1, 8};
    case 502:
        return {3, true, true, false, false, 9, 25};
    // Tested and fulfilled over the same range: a squad that passes the test can be completed.
    case 503:
        return {4, true, true, false, false, 21, 31};
    case 504:
        return {2, true, true, true, false, 1, 8};
    case 505:
        return {3, true, true, true, false, 9, 25};
    case 506:
        return {4, true, true, true, false, 21, 31};
    // Names a player; without him the completion sells a defender.
    case 507:
        return {0, true, true, false, true, 1, 8};
    case 508:
        return {1, false, false, false, false, 0, 0};
    case 509:
        return {2, false, false, false, false, 1, 8};
    case 510:
        return {3, false, false, false, false, 9, 25};
    case 511:
        return {4, false, false, false, false, 26, 31};
    case 513:
        return {0, true, true, false, false, 0, 35};
    case 514:
        return {0, false, false, false, false, 0, 35};
    default:
        return {0, false, false, false, false, 0, 32};
    }
}

int TRANSFER_getObjectiveClass(int kind) {
    return TRANSFER_decodeObjective(kind).objectiveClass;
}

void TRANSFER_getPositionRange(int objectiveClass, int* low, int* high) {
    static const int kRanges[5][2] = {{0, 35}, {0, 0}, {1, 8}, {9, 25}, {21, 31}};
    const int c = objectiveClass >= 0 && objectiveClass <= 4 ? objectiveClass : 0;
    if (low) *low = kRanges[c][0];
    if (high) *high = kRanges[c][1];
}

void TRANSFER_getEventObjectives(int eventId, std::vector<TransferObjective>* entries) {
    if (!entries) return;
    entries->clear();
    const std::vector<ted::ObjectiveRow> rows = ted::objectiveRows(eventId);
    LanguageManager* lang = LANG_getManager();
    for (const ted::ObjectiveRow& r : rows) {
        int textId = 0;
        // Joined with the kind's texts: an objective without a description row is not listed.
        if (!STORYDB_readRow(
                STORYDB_STORY, "ownerobjectivesenums", "objectiveid", r.objectiveId,
                [&](const DB::Row& row) { textId = row.getInt("descriptionstringid"); }))
            continue;
        TransferObjective o;
        o.objectiveId = r.objectiveId;
        o.playerId = r.objectiveId == 507
                         ? STORYDB_readInt(STORYDB_STORY, "playerinterference", "interferenceid",
                                           r.interferenceId, "playerid")
                         : 0;
        o.text = lang ? lang->getText(textId) : SYSTEM::STRING();
        if (o.playerId != 0) {
            const SYSTEM::STRING name = GAMEDB_getPlayerName(o.playerId);
            o.text = SYSTEM::FormatWithTwoStrings(o.text, name, name);
        }
        entries->push_back(o);
    }
}

void TRANSFER_getCurrentEventObjectives(std::vector<TransferObjective>* entries) {
    TRANSFER_getEventObjectives(TRANSFER_getCurrentEvent(), entries);
}

bool TRANSFER_isObjectiveMet(int eventId, int objectiveId) {
    const DB::FieldEquals event("eventid", eventId);
    const DB::FieldEquals objective("objectiveid", objectiveId);
    int met = 0;
    const DB::And both(event, objective);
    STORYDB_forEach(
        STORYDB_STORY, "storydataobjectives", &both,
        [&](const DB::Row& row) { met = row.getInt("successfail"); }, 1);
    return met == 1;
}

bool TRANSFER_canMeetObjectives(int transferEvent) {
    std::vector<TransferObjective> objectives;
    TRANSFER_getEventObjectives(transferEvent, &objectives);
    for (const TransferObjective& o : objectives) {
        const TransferObjectiveKind k = TRANSFER_decodeObjective(o.objectiveId);
        if (!k.needsCandidate) continue;
        std::vector<ted::Linked> candidates;
        if (k.namedPlayer) {
            candidates = ted::linkedPlayers(DB::FieldEquals("playerid", o.playerId));
        } else {
            for (const ted::Linked& l : ted::teamPlayersInRange(ted::userTeam(), k.low, k.high))
                if (!k.firstTeamOnly || l.position < 32) candidates.push_back(l);
        }
        bool open = false;
        for (const ted::Linked& l : candidates)
            if (!TRANSFER_isPlayerTransferred(l.playerId)) open = true;
        if (!open) return false;
    }
    return true;
}

int TRANSFER_getFallbackEvent(int transferEvent) {
    switch (TRANSFER_blockOf(transferEvent)) {
    case 30:
        return 30;
    case 60:
        return 63;
    case 100:
        return 100;
    case 280:
        return 283;
    default:
        return transferEvent;
    }
}

int TRANSFER_getFollowUpEvent(int storyEvent) {
    int d = 1;
    switch (storyEvent) {
    case 20:
        d = STORY_getStoredOutcome(20) == 0 ? 30 : 31;
        break;
    case 50: {
        const bool a = TRANSFER_isObjectiveMet(40, 12), b = TRANSFER_isObjectiveMet(50, 19);
        d = a && b ? 63 : a ? 61 : b ? 60 : 62;
        break;
    }
    case 90:
        d = STORY_getStoredOutcome(90) == 0 ? 100 : 101;
        break;
    case 91:
        d = 101;
        break;
    case 270:
    case 271: {
        const bool a = TRANSFER_isObjectiveMet(storyEvent, 207);
        const bool b = TRANSFER_isObjectiveMet(storyEvent, 201);
        d = a && b ? 283 : a ? 282 : b ? 281 : 280;
        break;
    }
    default:
        return 1;
    }
    if (TRANSFER_canMeetObjectives(d)) return d;
    const int fallback = TRANSFER_getFallbackEvent(d);
    if (TRANSFER_canMeetObjectives(fallback)) return fallback;
    // Neither can be met: another transfer event of the decade that can, in order.
    const int block = TRANSFER_blockOf(d);
    for (int e = block; e < block + 10; ++e)
        if (e != d && e != fallback && ted::isTransferEvent(e) && TRANSFER_canMeetObjectives(e))
            return e;
    std::fprintf(stderr,
                 "transfer: no transfer event after story event %d can be met by the squad; "
                 "event %d is taken\n",
                 storyEvent, fallback);
    return fallback;
}

void TRANSFER_autoCompleteEvent(int eventId) {
    const std::vector<ted::ObjectiveRow> rows = ted::objectiveRows(eventId);
    for (const ted::ObjectiveRow& r : rows) {
        const int named = TRANSFER_decodeObjective(r.objectiveId).namedPlayer
                              ? STORYDB_readInt(STORYDB_STORY, "playerinterference",
                                                "interferenceid", r.interferenceId, "playerid")
                              : 0;
        ted::completeObjective(r.objectiveId, named);
    }
}

bool TRANSFER_autoCompleteObjective(int kind) {
    return ted::completeObjective(kind, 0);
}
