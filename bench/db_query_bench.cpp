// Queries per second on the default world: a key lookup of one player and a team's players
// joined with their player rows. When SQLite is available, the same tables are copied into an
// in-memory SQLite database with the same keys, the same two queries run there as prepared
// statements, and the program prints our speed as a ratio to SQLite's (above 1: faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "gamedb/db_engine.h"
#include "gamedb/query.h"
#include "tools/lib/data_set.h"

#if PITCHSIDE_BENCH_SQLITE
#include <sqlite3.h>
#endif

namespace {

struct World {
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer;
    DB::MemoryReader* reader = nullptr;
    DB::Interface* iface = nullptr;
    std::vector<int> playerIds;
    std::vector<int> teamIds;

    World() {
        char pattern[] = "/tmp/db_query_bench_XXXXXX";
        if (!mkdtemp(pattern)) return;
        std::string root = pattern;
        // The world is generated from the repository's data sources, as the default data set is.
        if (!Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", root.c_str())) {
            std::fprintf(stderr, "db_query_bench: the databases could not be built\n");
            return;
        }
        std::FILE* f = std::fopen((root + "/data/cmn/koru.db").c_str(), "rb");
        if (!f) return;
        std::fseek(f, 0, SEEK_END);
        image.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(image.data(), 1, image.size(), f) != image.size()) image.clear();
        std::fclose(f);
        std::system(("rm -rf '" + root + "'").c_str());
        buffer.resize(image.size());
        reader = new DB::MemoryReader(image.data(), uint32_t(image.size()));
        iface = DB::Interface::create(reader, DB::heapAllocator(), buffer.data(),
                                      uint32_t(buffer.size()), 0x80000);
        collect("players", "playerid", &playerIds);
        collect("teams", "teamid", &teamIds);
    }
    void collect(const char* table, const char* field, std::vector<int>* out) {
        DB::Query q = iface->table(table);
        DB::ResultSet* rs = q.execute();
        for (int i = 0; rs && i < rs->count(); ++i)
            out->push_back(rs->row(i).getInt(field));
        if (rs) rs->release();
        q.release();
    }
};

World& world() {
    static World w;
    return w;
}

// Queries per second, and the rows one query finds on average.
void reportRows(benchmark::State& state, int64_t found) {
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = double(found) / double(state.iterations());
}

void BM_KeyLookup(benchmark::State& state) {
    World& w = world();
    if (!w.iface || w.playerIds.empty()) {
        state.SkipWithError("no world");
        return;
    }
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        DB::Query q = w.iface->table("players");
        q.where(DB::FieldEquals("playerid", w.playerIds[i++ % w.playerIds.size()]));
        DB::ResultSet* rs = q.execute();
        found += rs->count();
        benchmark::DoNotOptimize(rs->row(0).getInt("playerid"));
        rs->release();
        q.release();
    }
    reportRows(state, found);
}

void BM_TeamJoin(benchmark::State& state) {
    World& w = world();
    if (!w.iface || w.teamIds.empty()) {
        state.SkipWithError("no world");
        return;
    }
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        DB::Query q = w.iface->table("teamplayerlinks");
        q.where(DB::FieldEquals("teamid", w.teamIds[i++ % w.teamIds.size()]))
            .join("players")
            .joinSecond("playerwrite");
        DB::ResultSet* rs = q.execute();
        found += rs->count();
        rs->release();
        q.release();
    }
    reportRows(state, found);
}

// A test on a field that is not a key: every player row is read.
void BM_FieldScan(benchmark::State& state) {
    World& w = world();
    if (!w.iface) {
        state.SkipWithError("no world");
        return;
    }
    int64_t found = 0;
    for (auto _ : state) {
        DB::Query q = w.iface->table("players");
        q.where(DB::FieldGreaterEqual("pace", 60));
        DB::ResultSet* rs = q.execute();
        found += rs->count();
        rs->release();
        q.release();
    }
    reportRows(state, found);
}

#if PITCHSIDE_BENCH_SQLITE

// The tables the two queries read, copied field by field: int fields are the key, in order.
struct SqliteWorld {
    sqlite3* db = nullptr;
    sqlite3_stmt* lookup = nullptr;
    sqlite3_stmt* join = nullptr;
    sqlite3_stmt* scan = nullptr;

    SqliteWorld() {
        World& w = world();
        if (!w.iface || sqlite3_open(":memory:", &db) != SQLITE_OK) return;
        exec("BEGIN");
        for (const char* table : {"players", "playerwrite", "teamplayerlinks", "teams"})
            if (!copyTable(table)) return;
        exec("COMMIT");
        // Our results hold one row handle per table and read fields when asked; the closest
        // SQLite form returns one column per table (a column of the outer-joined table keeps
        // SQLite from leaving that join out).
        const char* lookupSql = "SELECT playerid FROM players WHERE playerid = ?1";
        const char* joinSql = "SELECT l.playerid, p.playerid, w.playerid FROM teamplayerlinks l "
                              "JOIN players p ON p.playerid = l.playerid LEFT JOIN playerwrite w "
                              "ON w.playerid = l.playerid WHERE l.teamid = ?1 "
                              "ORDER BY l.teamid, l.playerid";
        if (sqlite3_prepare_v2(db, lookupSql, -1, &lookup, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, joinSql, -1, &join, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
            lookup = join = nullptr;
        }
        const char* scanSql = "SELECT playerid FROM players WHERE pace >= 60";
        if (sqlite3_prepare_v2(db, scanSql, -1, &scan, nullptr) != SQLITE_OK) scan = nullptr;
    }
    bool exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
        std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), error ? error : "");
        sqlite3_free(error);
        return false;
    }
    bool copyTable(const char* table) {
        World& w = world();
        w.iface->makeCurrent();
        DB::Handle desc = DB::tableDescriptor(table);
        int fields = DB::Table::fieldCount(desc), keys = DB::Table::keyCount(desc);
        std::string create = std::string("CREATE TABLE ") + table + " (", key, insert, marks;
        for (int f = 0; f < fields; ++f) {
            DB::FieldName name = DB::Table::fieldName(desc, f);
            int kind = DB::Table::getFieldDesc(desc, f).kind;
            const char* type = kind == DB::FIELD_FLOAT    ? "REAL"
                               : kind == DB::FIELD_STRING ? "TEXT"
                                                          : "INTEGER";
            create += std::string(f ? ", " : "") + name.c_str() + " " + type;
            if (f < keys) key += std::string(f ? ", " : "") + name.c_str();
            marks += f ? ", ?" : "?";
        }
        // One int key is SQLite's row id, its fastest lookup; a longer key is a clustered index.
        create += keys == 1 ? ", PRIMARY KEY (" + key + "))"
                            : ", PRIMARY KEY (" + key + ")) WITHOUT ROWID";
        if (!exec(create)) return false;
        insert = std::string("INSERT INTO ") + table + " VALUES (" + marks + ")";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
        DB::Query q = w.iface->table(table);
        DB::ResultSet* rs = q.execute();
        bool ok = rs != nullptr;
        for (int i = 0; ok && i < rs->count(); ++i) {
            DB::Row row = rs->row(i);
            for (int f = 0; f < fields; ++f) {
                DB::FieldName name = DB::Table::fieldName(desc, f);
                if (DB::Table::getFieldDesc(desc, f).kind == DB::FIELD_STRING) {
                    DB::FieldName text = row.getText(name.c_str());
                    sqlite3_bind_text(stmt, f + 1, text.c_str(), int(text.length()),
                                      SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_int(stmt, f + 1, row.getInt(name.c_str()));
                }
            }
            ok = sqlite3_step(stmt) == SQLITE_DONE;
            sqlite3_reset(stmt);
        }
        if (rs) rs->release();
        q.release();
        sqlite3_finalize(stmt);
        return ok;
    }
};

SqliteWorld& sqliteWorld() {
    static SqliteWorld s;
    return s;
}

// Runs a prepared statement once per iteration, bound in turn to each of `keys` where it takes
// a key, and reads the first column of every row it returns.
void runStatement(benchmark::State& state, sqlite3_stmt* stmt, const std::vector<int>* keys) {
    if (!stmt || (keys && keys->empty())) {
        state.SkipWithError("no SQLite world");
        return;
    }
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        if (keys) sqlite3_bind_int(stmt, 1, (*keys)[i++ % keys->size()]);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
            ++found;
        }
        sqlite3_reset(stmt);
    }
    reportRows(state, found);
}

void BM_SqliteKeyLookup(benchmark::State& state) {
    runStatement(state, sqliteWorld().lookup, &world().playerIds);
}

void BM_SqliteTeamJoin(benchmark::State& state) {
    runStatement(state, sqliteWorld().join, &world().teamIds);
}

void BM_SqliteFieldScan(benchmark::State& state) {
    runStatement(state, sqliteWorld().scan, nullptr);
}

#endif

// Single runs vary on a shared machine: the ratios compare medians of several repetitions.
BENCHMARK(BM_KeyLookup)->Repetitions(7);
BENCHMARK(BM_TeamJoin)->Repetitions(7);
BENCHMARK(BM_FieldScan)->Repetitions(7);
#if PITCHSIDE_BENCH_SQLITE
BENCHMARK(BM_SqliteKeyLookup)->Repetitions(7);
BENCHMARK(BM_SqliteTeamJoin)->Repetitions(7);
BENCHMARK(BM_SqliteFieldScan)->Repetitions(7);
#endif

} // namespace

int main(int argc, char** argv) {
    // Repetitions of the four benchmarks run shuffled, so that a change in the machine's load
    // falls on both sides of a ratio alike (a flag given on the command line still wins).
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#if PITCHSIDE_BENCH_SQLITE
    double ratio = 0.0;
    if (reporter.throughputRatio("BM_KeyLookup", "BM_SqliteKeyLookup", &ratio))
        std::printf("key lookup speed ratio (ours / SQLite): %.2f (target >= 1.0)\n", ratio);
    if (reporter.throughputRatio("BM_TeamJoin", "BM_SqliteTeamJoin", &ratio))
        std::printf("team join speed ratio (ours / SQLite): %.2f (target >= 1.0)\n", ratio);
    if (reporter.throughputRatio("BM_FieldScan", "BM_SqliteFieldScan", &ratio))
        std::printf("field scan speed ratio (ours / SQLite): %.2f\n", ratio);
#else
    std::printf("SQLite headers absent: no ratios to SQLite\n");
#endif
    benchmark::Shutdown();
    return 0;
}
