/*
 * Keeps one player's data consistent across three tables: "players", "playerwrite" and
 * "teamplayerlinks", joined by "playerid". Load reads the three rows into a record. Save takes a
 * snapshot with load, checks for room, writes through writeRecord, puts the snapshot back if a
 * write fails, and then has the affected teams renumbered. Create picks an id, inserts bare rows
 * and lets save fill them, so the rows must exist before save is called. Queries and result sets
 * are released by hand after use.
 */
#include "gamedb/created_players.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/squad_selection.h"

namespace created_players_detail {

// The "players" fields of the record, in the order a save writes them.
struct IntField {
    const char* name;
    // A pointer to member lets load and writeRecord share one table: load assigns through it and
    // writeRecord reads through it.
    int CreatedPlayerRecord::*member;
};

using R = CreatedPlayerRecord;
// Positions matter here: writeRecord takes entries 0 to 9, writes "sleevelength" (entry 10) and
// the accessories by hand, then goes on from entry 11, "shoecolor". Adding or moving an entry
// before "shoecolor" means changing those indexes too.
const IntField kPlayerFields[] = {
    {"height", &R::height},
    {"weight", &R::weight},
    {"preferredposition1", &R::preferredPosition},
    {"preferredfoot", &R::preferredFoot},
    {"facetypeid", &R::faceTypeId},
    {"haircolorid", &R::hairColourId},
    {"hairtypeid", &R::hairTypeId},
    {"facialhairstyleid", &R::facialHairStyleId},
    {"specificfaceid", &R::specificFaceId},
    {"legtypeid", &R::legTypeId},
    {"sleevelength", &R::sleeveLength},
    {"shoecolor", &R::shoeColour},
    {"injuryprone", &R::injuryProne},
    {"acceleration", &R::acceleration},
    {"aggression", &R::aggression},
    {"pace", &R::pace},
    {"stamina", &R::stamina},
    {"strength", &R::strength},
    {"balance", &R::balance},
    {"marking", &R::marking},
    {"tackling", &R::tackling},
    {"ballcontrol", &R::ballControl},
    {"dribbling", &R::dribbling},
    {"crossing", &R::crossing},
    {"heading", &R::heading},
    {"passing", &R::passing},
    {"longballs", &R::longBalls},
    {"shotaccuracy", &R::shotAccuracy},
    {"shotpower", &R::shotPower},
    {"anticipation", &R::anticipation},
    {"reflexes", &R::reflexes},
    {"handling", &R::handling},
    {"gkpositioning", &R::gkPositioning},
    {"creativity", &R::creativity},
    {"playercomposure", &R::composure},
    {"rushing", &R::rushing},
};

const char* const kAccessoryIds[] = {"accessoryid1", "accessoryid2", "accessoryid3", "accessoryid4",
                                     "accessoryid5"};
const char* const kAccessoryColours[] = {"accessorycolor1", "accessorycolor2", "accessorycolor3",
                                         "accessorycolor4", "accessorycolor5"};

// The first row of a table for the player, read through fn; false when there is none.
template <class Fn> bool readRow(DB::Interface* db, const char* table, int playerId, Fn fn) {
    DB::Query q = db->table(table);
    q.where(DB::FieldEquals("playerid", playerId));
    DB::ResultSet* rs = q.execute();
    bool found = rs && rs->count() > 0;
    // The row is read before the result set is released, so fn has to copy out what it needs and
    // not keep the row.
    if (found) fn(rs->row(0));
    if (rs) rs->release();
    q.release();
    return found;
}

int countRows(DB::Interface* db, const char* table, const DB::Predicate& where) {
    DB::Query q = db->table(table);
    q.where(where);
    int n = q.count();
    q.release();
    return n;
}

// Writes the values (at most ten per call) into the rows selected; true when a row took them.
bool update(DB::Interface* db, const char* table, const DB::Predicate& where,
            std::vector<DB::FieldValue*>& values) {
    // The record's 46 "players" values, for example, go out as four batches of ten and one of six,
    // whose last four slots stay null. Batches are separate updates: when one fails, the earlier
    // ones stay written, and undoing them is left to the caller. An empty list writes nothing and
    // returns true.
    for (size_t start = 0; start < values.size(); start += 10) {
        DB::FieldValue* v[10] = {};
        size_t n = std::min<size_t>(10, values.size() - start);
        for (size_t i = 0; i < n; ++i)
            v[i] = values[start + i];
        DB::Query q = db->table(table);
        q.where(where);
        int changed = q.update({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
        q.release();
        // A batch of fields that this table does not have changes nothing and is no failure.
        db->makeCurrent();
        // The descriptor is looked up by table name alone, which is why db is made current first.
        DB::Handle desc = DB::tableDescriptor(table);
        bool anyField = false;
        for (size_t i = 0; i < n; ++i)
            anyField = anyField || DB::Table::findField(desc, v[i]->fieldName().c_str()) >= 0;
        // A single known field in the batch is enough to require a changed row. So a missing
        // player fails here, while a batch made up of unknown fields passes.
        if (changed <= 0 && anyField) return false;
    }
    return true;
}

// Owns the field values of one update.
struct Values {
    std::vector<DB::FieldValue*> list;
    // The list holds owning raw pointers, so a Values must not be copied: both copies would delete
    // the same objects. It also has to outlive the update call that uses its list.
    ~Values() {
        for (DB::FieldValue* v : list)
            delete v;
    }
    void addInt(const char* name, int value) { list.push_back(new DB::IntFieldValue(name, value)); }
    void addText(const char* name, const char* text) {
        list.push_back(new DB::TextFieldValue(name, text));
    }
};

void deletePlayerRows(DB::Interface* db, int playerId, const char* table) {
    DB::Query q = db->table(table);
    q.where(DB::FieldEquals("playerid", playerId));
    q.deleteRows();
    q.release();
}

// Key slot of a key field of a table (int fields come first, so their index is the slot).
int keySlot(DB::Interface* db, const char* table, const char* field) {
    db->makeCurrent();
    DB::Handle desc = DB::tableDescriptor(table);
    if (desc == DB::NO_ROW) return -1;
    int index = DB::Table::findField(desc, field);
    // A field that exists but lies outside the key is refused like a missing one: with two key
    // fields, indexes 0 and 1 are slots and index 2 gives -1.
    return index >= 0 && index < DB::Table::keyCount(desc) && index < DB::RowKey::SLOTS ? index
                                                                                        : -1;
}

// A team link keyed by the table's own "teamid" and "playerid" fields.
bool insertLink(DB::Interface* db, int teamId, int playerId, int jersey, int position) {
    // Asking the table for both slots keeps the link right whichever of the two fields comes first
    // in its key.
    int teamSlot = keySlot(db, "teamplayerlinks", "teamid");
    int playerSlot = keySlot(db, "teamplayerlinks", "playerid");
    if (teamSlot < 0 || playerSlot < 0) return false;
    DB::RowKey key;
    key.set(teamSlot, "teamid", teamId).set(playerSlot, "playerid", playerId);
    DB::IntFieldValue j("jerseynumber", jersey);
    DB::IntFieldValue p("position", position);
    DB::RowInserter inserter = db->openWriter(key).insertInto("teamplayerlinks");
    return inserter.insert({&j, &p});
}

bool insertPlayerRow(DB::Interface* db, const char* table, int playerId) {
    DB::RowKey key("playerid", playerId);
    DB::RowInserter inserter = db->openWriter(key).insertInto(table);
    // Only the key is given; CREATEDPLAYER_create relies on the save that follows to fill in the
    // other fields.
    return inserter.insert({});
}

bool hasRowRoom(const char* table, int rows) {
    DB::CachedTable* cached = GAMEDB_getCachedTable(table);
    // A table without a cached copy counts as having no room, which makes save stop before it
    // writes.
    return cached && cached->hasRoom(rows);
}

// Writes the record without any check; false at the first write that fails.
bool writeRecord(DB::Interface* db, const CreatedPlayerRecord& r, bool* linkChanged, int* oldTeam) {
    *linkChanged = false;
    *oldTeam = 0;
    // The caller needs both outputs even when this returns false part-way, so they are reset
    // before the first write. The order is "players", "playerwrite", then the link.
    DB::FieldEquals player("playerid", r.playerId);
    Values players;
    for (size_t i = 0; i < 10; ++i)
        players.addInt(kPlayerFields[i].name, r.*kPlayerFields[i].member);
    players.addInt("sleevelength", r.sleeveLength);
    for (int a = 0; a < CREATEDPLAYER_ACCESSORIES; ++a) {
        players.addInt(kAccessoryIds[a], r.accessoryId[a]);
        players.addInt(kAccessoryColours[a], r.accessoryColour[a]);
    }
    for (size_t i = 11; i < sizeof kPlayerFields / sizeof kPlayerFields[0]; ++i)
        players.addInt(kPlayerFields[i].name, r.*kPlayerFields[i].member);
    if (!update(db, "players", player, players.list)) return false;

    Values write;
    write.addInt("birthdate", r.birthDate);
    write.addText("surname", r.surname.c_str());
    write.addText("firstname", r.firstName.c_str());
    if (!update(db, "playerwrite", player, write.list)) return false;

    int linkTeam = 0;
    int linkJersey = 0;
    bool hasLink = readRow(db, "teamplayerlinks", r.playerId, [&](const DB::Row& row) {
        linkTeam = row.getInt("teamid");
        linkJersey = row.getInt("jerseynumber");
    });
    // A player without a link is left without one and the write still counts as done. This is why
    // the rollback in CREATEDPLAYER_save restores a lost link before it calls this function.
    if (!hasLink) return true;
    // The team is part of the link's key, so a move is a delete followed by an insert. Going from
    // team 5 to team 9 removes the link to 5, sets oldTeam to 5 and adds a link to 9. If the
    // insert fails, the player has no link at all until the caller restores it.
    if (linkTeam != r.teamId) {
        deletePlayerRows(db, r.playerId, "teamplayerlinks");
        *linkChanged = true;
        *oldTeam = linkTeam;
        return insertLink(db, r.teamId, r.playerId, r.jerseyNumber, r.position);
    }
    // Same team, new number: the link is updated in place and oldTeam is set to the current team,
    // which tells save that only one team needs renumbering.
    if (linkJersey != r.jerseyNumber) {
        Values jersey;
        jersey.addInt("jerseynumber", r.jerseyNumber);
        if (!update(db, "teamplayerlinks", DB::And(DB::FieldEquals("teamid", r.teamId), player),
                    jersey.list))
            return false;
        *linkChanged = true;
        *oldTeam = r.teamId;
    }
    return true;
}

} // namespace created_players_detail

namespace cpd = created_players_detail;

bool GAMEDB_insertTeamLink(int teamId, int playerId, int jersey, int position) {
    DB::Interface* db = GAMEDB_getInterface();
    return db && cpd::insertLink(db, teamId, playerId, jersey, position);
}

bool CREATEDPLAYER_load(CreatedPlayerRecord* r) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!r || !db) return false;
    // The id is the one input taken from the record; the other fields read below are overwritten.
    // Each later table is read only if the one before had a row, so a false return can leave the
    // record partly filled.
    int id = r->playerId;
    bool ok = cpd::readRow(db, "players", id, [&](const DB::Row& row) {
        for (const cpd::IntField& f : cpd::kPlayerFields)
            r->*f.member = row.getInt(f.name);
        for (int a = 0; a < CREATEDPLAYER_ACCESSORIES; ++a) {
            r->accessoryId[a] = row.getInt(cpd::kAccessoryIds[a]);
            r->accessoryColour[a] = row.getInt(cpd::kAccessoryColours[a]);
        }
        r->birthDate = row.getInt("birthdate");
    });
    ok = ok && cpd::readRow(db, "playerwrite", id, [&](const DB::Row& row) {
             r->firstName = row.getString("firstname");
             r->surname = row.getString("surname");
             // Replaces the birth date read from "players"; writeRecord stores the date in
             // "playerwrite" alone.
             r->birthDate = row.getInt("birthdate");
         });
    ok = ok && cpd::readRow(db, "teamplayerlinks", id, [&](const DB::Row& row) {
             r->teamId = row.getInt("teamid");
             r->jerseyNumber = row.getInt("jerseynumber");
             r->position = row.getInt("position");
         });
    return ok;
}

bool CREATEDPLAYER_save(const CreatedPlayerRecord* r) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!r || !db) return false;
    // The state before the save, written back if a write fails part-way.
    CreatedPlayerRecord before = *r;
    // The copy supplies the player id that load looks up. This also makes save refuse a player who
    // lacks one of the three rows.
    if (!CREATEDPLAYER_load(&before)) return false;
    // Room for a changed copy of each row and for the two names, checked before anything is
    // written.
    DB::TextFieldValue first("firstname", r->firstName.c_str());
    DB::TextFieldValue last("surname", r->surname.c_str());
    DB::CachedTable* write = GAMEDB_getCachedTable("playerwrite");
    db->makeCurrent();
    if (write) {
        // The two names are bound to the table's descriptor, with no row, before they are passed
        // to hasStringRoom below.
        first.bind(write->descriptor(), DB::NO_ROW);
        last.bind(write->descriptor(), DB::NO_ROW);
    }
    if (!cpd::hasRowRoom("players", 1) || !cpd::hasRowRoom("playerwrite", 1) ||
        !cpd::hasRowRoom("teamplayerlinks", 1) || !write || !write->hasStringRoom({&first, &last}))
        return false;
    bool linkChanged = false;
    int oldTeam = 0;
    if (!cpd::writeRecord(db, *r, &linkChanged, &oldTeam)) {
        bool ignored;
        int ignoredTeam;
        // No link left means that a move deleted the old one and could not insert the new one. It
        // has to be put back first, because writeRecord only changes a link it finds. If the
        // failure came earlier, the link is still there and this step is skipped.
        if (cpd::countRows(db, "teamplayerlinks", DB::FieldEquals("playerid", r->playerId)) == 0)
            cpd::insertLink(db, before.teamId, before.playerId, before.jerseyNumber,
                            before.position);
        cpd::writeRecord(db, before, &ignored, &ignoredTeam);
        return false;
    }
    // After a move, the old team may have lost its captain, a set-piece taker or a starter, so
    // those choices are made again before its numbers are assigned; the new team only has its
    // numbers assigned. A changed number within one team takes the branch below.
    if (linkChanged && oldTeam != r->teamId) {
        SQUAD_chooseSetPieceTakers(oldTeam);
        SQUAD_chooseCaptain(oldTeam);
        SQUAD_chooseLineup(oldTeam);
        SQUAD_assignJerseyNumbers(oldTeam);
        SQUAD_assignJerseyNumbers(r->teamId);
    } else if (linkChanged) {
        SQUAD_assignJerseyNumbers(r->teamId);
    }
    return true;
}

bool CREATEDPLAYER_create(int teamId, CreatedPlayerRecord* r) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!r || !db) return false;
    int id = CREATEDPLAYER_findFreeId();
    if (id < 0) return false;
    // The record receives the id and team before anything is inserted, so it keeps them even when
    // the creation fails.
    r->playerId = id;
    r->teamId = teamId;
    bool players = cpd::insertPlayerRow(db, "players", id);
    // Each insert depends on the one before, so the first refusal skips the rest and falls through
    // to the clean-up, which deletes by player id and copes with tables that never got a row.
    bool write = players && cpd::insertPlayerRow(db, "playerwrite", id);
    bool link = write && cpd::insertLink(db, teamId, id, r->jerseyNumber, r->position);
    if (link) SQUAD_assignJerseyNumbers(teamId);
    if (link && CREATEDPLAYER_save(r)) return true;
    // Nothing of a failed creation stays behind.
    for (const char* table : {"teamplayerlinks", "playerwrite", "players"})
        cpd::deletePlayerRows(db, id, table);
    return false;
}

bool CREATEDPLAYER_delete(int playerId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    // The "players" row alone decides whether the player exists; the other two tables are cleared
    // without being checked.
    if (cpd::countRows(db, "players", DB::FieldEquals("playerid", playerId)) == 0) return false;
    for (const char* table : {"players", "playerwrite", "teamplayerlinks"})
        cpd::deletePlayerRows(db, playerId, table);
    return true;
}

int CREATEDPLAYER_findFreeId() {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return -1;
    DB::Query q = db->table("players");
    q.where(DB::And(DB::FieldGreaterEqual("playerid", CREATEDPLAYER_FIRST_ID),
                    DB::FieldLessEqual("playerid", CREATEDPLAYER_LAST_ID)));
    DB::ResultSet* rs = q.execute();
    std::vector<int> ids;
    for (int i = 0; rs && i < rs->count(); ++i)
        ids.push_back(rs->row(i).getInt("playerid"));
    if (rs) rs->release();
    q.release();
    // File rows come before the cached rows: the walk needs the ids in ascending order.
    std::sort(ids.begin(), ids.end());
    int answer = CREATEDPLAYER_FIRST_ID;
    if (!ids.empty()) {
        // With distinct ids in range, the highest one equals 199999 plus their count exactly when
        // there is no gap. 200000 to 200002 gives 199999 + 3 = 200002, so the answer is 200003.
        if (ids.back() == CREATEDPLAYER_FIRST_ID - 1 + int(ids.size())) {
            answer = ids.back() + 1;
        } else {
            int expected = CREATEDPLAYER_FIRST_ID;
            for (int id : ids) {
                if (id != expected) {
                    // The answer is the id just below the first one after the gap, not the start
                    // of the gap: 200000, 200001, 200004 gives 200003. It is free because the walk
                    // has matched every id before it.
                    answer = id - 1;
                    break;
                }
                ++expected;
            }
        }
    }
    // When all 485 ids are taken, the highest is 200484 and the answer becomes 200485, which is
    // past the range and turns into -1.
    return answer > CREATEDPLAYER_LAST_ID ? -1 : answer;
}

bool CREATEDPLAYER_canCreate() {
    // Tests for a free id only; CREATEDPLAYER_create can still fail when an insert is refused or
    // save finds no room.
    return CREATEDPLAYER_findFreeId() != -1;
}
