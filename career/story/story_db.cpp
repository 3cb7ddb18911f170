/*
 * Turns each call into queries on the database that a StoryDbWhich value selects. Reads go through
 * STORYDB_forEach: STORYDB_readRow limits it to one row, STORYDB_readInt takes a field of that
 * row, and STORYDB_nextId scans the whole table. Counting, updating and deleting run queries of
 * their own, while inserting goes through the cached table. A database that gives no interface
 * yields 0 or false, and queries and result sets are released before the call returns.
 */
#include "career/story/story_db.h"

#include <cstdio>
#include <vector>

#include "career/career_state.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"

namespace story_db_detail {

DB::Interface* interfaceOf(StoryDbWhich which) {
    REDUX::Database* db = nullptr;
    switch (which) {
    case STORYDB_STORY:
        db = GAMEDB_getStoryDatabase();
        break;
    case STORYDB_SEASON:
        db = SEASON_getDatabase()->database();
        break;
    case STORYDB_GAME:
        db = GAMEDB_getDatabase();
        break;
    case STORYDB_META:
        db = GAMEDB_getMetaDatabase();
        break;
    }
    return db ? db->getInterface() : nullptr;
}

// The caller must release the query. A null where adds no test, so the query covers the whole
// table.
DB::Query queryOf(DB::Interface* iface, const char* table, const DB::Predicate* where) {
    DB::Query q = iface->table(table);
    if (where) q.where(*where);
    return q;
}

} // namespace story_db_detail

namespace sdb = story_db_detail;

int STORYDB_forEach(StoryDbWhich db, const char* table, const DB::Predicate* where,
                    const StoryDbVisit& visit, int limit) {
    DB::Interface* iface = sdb::interfaceOf(db);
    if (!iface) return 0;
    DB::Query q = sdb::queryOf(iface, table, where);
    if (limit >= 0) q.setOption(limit);
    DB::ResultSet* rs = q.execute();
    // The query can go once the result set exists. The set itself stays open until the last visit,
    // so a visitor should copy what it needs from the row.
    q.release();
    if (!rs) return 0;
    const int n = rs->count();
    for (int i = 0; i < n; ++i)
        visit(rs->row(i));
    rs->release();
    return n;
}

bool STORYDB_readRow(StoryDbWhich db, const char* table, const char* key, int value,
                     const StoryDbVisit& visit) {
    const DB::FieldEquals where(key, value);
    return STORYDB_forEach(db, table, &where, visit, 1) > 0;
}

int STORYDB_readInt(StoryDbWhich db, const char* table, const char* key, int value,
                    const char* field) {
    // Without a matching row the visitor does not run and out keeps its 0.
    int out = 0;
    STORYDB_readRow(db, table, key, value, [&](const DB::Row& row) { out = row.getInt(field); });
    return out;
}

int STORYDB_count(StoryDbWhich db, const char* table, const DB::Predicate* where) {
    DB::Interface* iface = sdb::interfaceOf(db);
    if (!iface) return 0;
    DB::Query q = sdb::queryOf(iface, table, where);
    const int n = q.count();
    q.release();
    return n;
}

int STORYDB_nextId(StoryDbWhich db, const char* table, const char* idField) {
    int next = 0;
    // Ids 1, 5 and 3 give 6: the order of the rows does not matter, and negative ids are passed
    // over.
    STORYDB_forEach(db, table, nullptr, [&](const DB::Row& row) {
        const int id = row.getInt(idField);
        if (id >= next) next = id + 1;
    });
    return next;
}

bool STORYDB_insert(StoryDbWhich db, const char* table, const char* keyField, int key,
                    StoryDbValues values) {
    DB::Interface* iface = sdb::interfaceOf(db);
    DB::CachedTable* cached = iface ? iface->cachedTableByName(table) : nullptr;
    bool ok = cached != nullptr;
    if (ok) {
        DB::RowInserter inserter = iface->openWriter(DB::RowKey(keyField, key)).insertInto(table);
        ok = inserter.insert();
        if (ok) {
            // Writing the values needs the index of the inserted row, so the row goes in first
            // with its key alone.
            const DB::Handle row = cached->rowHandle(inserter.insertedIndex());
            for (const auto& [field, value] : values) {
                DB::IntFieldValue v(field, value);
                v.bind(cached->descriptor(), DB::NO_ROW);
                // The write stands before ok in the expression, so one failed field does not keep
                // the later ones from being written.
                ok = cached->writeValue(row, v) && ok;
            }
        }
        inserter.finish();
        cached->release();
    }
    if (!ok)
        std::fprintf(stderr, "story: table \"%s\" cannot take the row of %s %d; it is not kept\n",
                     table, keyField, key);
    return ok;
}

int STORYDB_update(StoryDbWhich db, const char* table, const DB::Predicate& where,
                   StoryDbValues values) {
    DB::Interface* iface = sdb::interfaceOf(db);
    if (!iface) return 0;
    std::vector<DB::IntFieldValue> list;
    list.reserve(values.size());
    for (const auto& [field, value] : values)
        list.emplace_back(field, value);
    int changed = 0;
    // One field at a time: the update takes a fixed list, the story's rows have more fields.
    for (DB::IntFieldValue& v : list) {
        // The test runs afresh for each field, so where must not depend on a field that values
        // changes: later fields could miss the row.
        DB::Query q = sdb::queryOf(iface, table, &where);
        const int n = q.update({&v});
        q.release();
        // The largest count and not the sum: three fields written to two rows return 2.
        if (n > changed) changed = n;
    }
    return changed;
}

int STORYDB_delete(StoryDbWhich db, const char* table, const DB::Predicate& where) {
    DB::Interface* iface = sdb::interfaceOf(db);
    if (!iface) return 0;
    DB::Query q = sdb::queryOf(iface, table, &where);
    const int n = q.deleteRows();
    q.release();
    return n;
}
