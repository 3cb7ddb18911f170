// Queries per second on the default world: a key lookup of one player and a team's players
// joined with their player rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamedb/db_engine.h"
#include "gamedb/query.h"
#include "tools/lib/data_set.h"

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
        if (!Tools::buildDatabases("", root.c_str())) return;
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
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_KeyLookup);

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
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_TeamJoin);

} // namespace

BENCHMARK_MAIN();
