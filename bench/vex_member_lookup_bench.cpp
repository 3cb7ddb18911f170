// Member lookups per second on a script object of 1,000 members, beside std::unordered_map with
// the same keys. The names a script looks up usually share the record of the member's key (both
// come from the movie's constant strings); the second case looks up with copies of the texts in
// records of their own, so every hit compares the text without regard to case.
// Both sides look up with the hash worked out beforehand: a script name keeps its hash in its
// record, and the map's keys carry theirs (std::hash of the text, taken once), so that neither
// side hashes the text per lookup and the comparison is of the tables alone. The rates and ratios
// are of processor time (medians of seven), which a loaded machine does not stretch.
#include <benchmark/benchmark.h>

#include "bench/median_reporter.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vex_member_bench {

constexpr int kMembers = 1000;

// A map key with its hash taken once, as a script name's record keeps its own.
struct HashedKey {
    std::string text;
    size_t hash;
    bool operator==(const HashedKey& other) const { return text == other.text; }
};
struct KeptHash {
    size_t operator()(const HashedKey& key) const { return key.hash; }
};
HashedKey hashed(const std::string& text) {
    return HashedKey{text, std::hash<std::string>{}(text)};
}

struct Fixture {
    VexObject* object = nullptr;
    std::vector<QVStringC> sharedKeys;
    std::vector<QVStringC> copiedKeys;
    std::unordered_map<HashedKey, int, KeptHash> map;
    std::vector<HashedKey> mapKeys;
};

Fixture& fixture() {
    static Fixture f;
    if (f.object) return f;
    VexHost_install(VexHost_defaultTable());
    QVStringC::MemInitialize(VexHost_defaultTable());
    VexValues_init(1024);
    f.object = VexObject::Create();
    f.object->AddRef();
    f.object->setGCRoot(1);
    for (int i = 0; i < kMembers; ++i) {
        const std::string name = "member_" + std::to_string(i * 7919);
        QVStringC key(name.c_str());
        key.UpdateHashValue();
        f.object->Set(key, VexInteger::Create(i));
        f.sharedKeys.push_back(key);
        QVStringC copy(name.c_str());
        copy.UpdateHashValue();
        f.copiedKeys.push_back(copy);
        f.map.emplace(hashed(name), i);
        // Copies of their own, as the copied script keys are.
        f.mapKeys.push_back(hashed(name));
    }
    VexReleaseAtEndList()->ReleaseAll();
    return f;
}

void VexLookupSharedKeys(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        for (const QVStringC& key : f.sharedKeys)
            benchmark::DoNotOptimize(f.object->Lookup(key));
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(VexLookupSharedKeys)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

void VexLookupCopiedKeys(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        for (const QVStringC& key : f.copiedKeys)
            benchmark::DoNotOptimize(f.object->Lookup(key));
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(VexLookupCopiedKeys)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

void UnorderedMapLookup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        for (const HashedKey& key : f.mapKeys)
            benchmark::DoNotOptimize(f.map.find(key));
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(UnorderedMapLookup)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

} // namespace vex_member_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double members = vex_member_bench::kMembers;
    const char* names[] = {"VexLookupSharedKeys", "VexLookupCopiedKeys", "UnorderedMapLookup"};
    for (const char* name : names) {
        double seconds = 0.0;
        if (reporter.medianSeconds(name, &seconds) && seconds > 0.0)
            std::printf("%s: %.1f million lookups per CPU-second\n", name, members / seconds / 1e6);
    }
    double ratio = 0.0;
    if (reporter.throughputRatio("VexLookupSharedKeys", "UnorderedMapLookup", &ratio))
        std::printf("throughput ratio (member table, shared keys / unordered_map, both with kept "
                    "hashes): %.3f\n",
                    ratio);
    if (reporter.throughputRatio("VexLookupCopiedKeys", "UnorderedMapLookup", &ratio))
        std::printf("throughput ratio (member table, copied keys / unordered_map, both with kept "
                    "hashes): %.3f\n",
                    ratio);
    std::printf("table capacity for %d members: %d\n", vex_member_bench::kMembers,
                vex_member_bench::fixture().object->GetMemberHash()->table.Capacity());
    benchmark::Shutdown();
    return 0;
}
