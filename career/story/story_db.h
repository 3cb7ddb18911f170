// The story's access to its record databases: the story database (script and progress), the
// season database of the story's league, the game database and the front-end database. Every
// read runs one query and releases it; nothing is cached between calls.
#pragma once
#include <functional>
#include <initializer_list>
#include <utility>

namespace DB {
class Row;
class Predicate;
} // namespace DB

enum StoryDbWhich : int {
    STORYDB_STORY = 0,
    STORYDB_SEASON = 1,
    STORYDB_GAME = 2,
    STORYDB_META = 3,
};

using StoryDbVisit = std::function<void(const DB::Row&)>;
using StoryDbValues = std::initializer_list<std::pair<const char*, int>>;

// Each row of the table that passes the test (every row for null), in table order, up to limit
// rows (negative: all); returns how many were visited. 0 when the database is not loaded.
int STORYDB_forEach(StoryDbWhich db, const char* table, const DB::Predicate* where,
                    const StoryDbVisit& visit, int limit = -1);
// The first row whose key field equals the value; false when there is none.
bool STORYDB_readRow(StoryDbWhich db, const char* table, const char* key, int value,
                     const StoryDbVisit& visit);
// One field of that row; 0 when there is no such row (a missing row reads as zeros).
int STORYDB_readInt(StoryDbWhich db, const char* table, const char* key, int value,
                    const char* field);
int STORYDB_count(StoryDbWhich db, const char* table, const DB::Predicate* where);
// The id of a new progress row: one above the highest id held (0 for an empty table). The row
// count would give an id already in use once rows have been deleted.
int STORYDB_nextId(StoryDbWhich db, const char* table, const char* idField = "id");
// Appends a row with the key and the values. False, with the table named on the standard error,
// when the table cannot take it (no writable copy, full).
bool STORYDB_insert(StoryDbWhich db, const char* table, const char* keyField, int key,
                    StoryDbValues values);
// Writes the values into every row that passes the test; the number of rows changed.
int STORYDB_update(StoryDbWhich db, const char* table, const DB::Predicate& where,
                   StoryDbValues values);
// Deletes the rows that pass the test; how many.
int STORYDB_delete(StoryDbWhich db, const char* table, const DB::Predicate& where);
