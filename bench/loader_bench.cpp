// Loading 500 small members of one archive through the asynchronous loader (requests by name,
// the file table, the members' span read once and copied out into named blocks, completions
// dispatched on this thread, released by name), against plain positioned reads of the same bytes
// from the archive file into fresh blocks. Prints the throughput ratio (loader / plain) of the
// medians of processor time (the whole process's on each side: the loader reads on its device
// thread), and beside it the ratio of the bare work under the loader: the span read with one
// positioned read and each member copied into a block of its own, with no names, table or
// completions. Each side runs in a process of its own, started from the same state (the archive
// written, nothing loaded); the archive's pages are in the page cache for all of them.
#include "bench/median_reporter.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/asynch_loader.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/file_table_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace loader_bench {

constexpr int kMembers = 500;
std::string gFolder;
std::string gArchive;
std::vector<std::string> gNames;
std::vector<Tools::FileTableMember> gTable;
std::vector<Tools::ArchiveHeaderRecord> gRecords;
size_t gBytes = 0;

bool makeData() {
    char folder[] = "/tmp/loader_bench_XXXXXX";
    if (!mkdtemp(folder)) return false;
    gFolder = folder;
    std::filesystem::create_directories(gFolder + "/data");
    std::vector<Tools::BigMember> members;
    for (int i = 0; i < kMembers; ++i) {
        std::string name = "member" + std::to_string(i) + ".bin";
        std::vector<uint8_t> data(512 + size_t(i * 37 % 1536));
        for (size_t j = 0; j < data.size(); ++j)
            data[j] = uint8_t(j * 31 + size_t(i));
        gBytes += data.size();
        gNames.push_back(name);
        members.push_back({name, std::move(data)});
    }
    gArchive = gFolder + "/data/bench.big";
    std::string error;
    if (!Tools::writeBigArchive(gArchive, members, {}, &error)) return false;
    if (!Tools::addArchive(gArchive, 0, &gTable)) return false;
    if (!Tools::writeFileTable(gFolder + "/data/koru.fat", {"bench.big"}, gTable)) return false;
    return true;
}

int gLoaded = 0;
void countLoaded(void* buffer, int size, int, void*) {
    if (buffer && size > 0) ++gLoaded;
}

// The loader's own start, in the process that measures it (its device thread does not live
// through a fork).
bool startLoader() {
    // The data search path starts at the working folder: run from the build folder, its own
    // "data/koru.fat" (the game's) would stand in for the benchmark's table.
    if (chdir(gFolder.c_str()) != 0 || !FILESYS_start(0, 0, 0)) return false;
    SettingsDatabase::Instance().ResetForTests();
    DATAPATH_setProgramFolder(gFolder.c_str());
    DATAPATH_init();
    return System::AsynchLoader::Create(nullptr, 502) &&
           System::AsynchLoader::LoadFat("data/koru.fat", 502);
}

void Loader(benchmark::State& state) {
    static const bool started = startLoader();
    if (!started) {
        state.SkipWithError("cannot start the loader on the archive");
        return;
    }
    for (auto _ : state) {
        System::AsynchLoader::CreateRequestPools(kMembers);
        gLoaded = 0;
        for (const std::string& name : gNames)
            System::AsynchLoader::RequestFileLoad(name.c_str(), 10, 0, &countLoaded, nullptr, 0);
        System::AsynchLoader::LoadAll(nullptr, 1);
        if (gLoaded != kMembers) state.SkipWithError("load failed");
        for (const std::string& name : gNames)
            System::AsynchLoader::ReleaseByName(name.c_str());
        System::AsynchLoader::ReleaseRequestPools();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gBytes));
}

struct Span {
    uint32_t offset, size;
};
std::vector<Span> gSpans;

void PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        int fd = open(gArchive.c_str(), O_RDONLY | O_CLOEXEC);
        size_t done = 0;
        for (const Span& s : gSpans) {
            void* block = std::malloc(s.size);
            if (pread(fd, block, s.size, off_t(s.offset)) == ssize_t(s.size)) done += s.size;
            benchmark::DoNotOptimize(block);
            std::free(block);
        }
        close(fd);
        if (done != gBytes) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gBytes));
}

void SpanReadAndCopy(benchmark::State& state) {
    std::vector<void*> blocks(gSpans.size());
    const uint32_t first = gSpans.front().offset;
    const uint32_t end = gSpans.back().offset + gSpans.back().size;
    for (auto _ : state) {
        int fd = open(gArchive.c_str(), O_RDONLY | O_CLOEXEC);
        auto* span = static_cast<char*>(std::malloc(end - first));
        if (pread(fd, span, end - first, off_t(first)) != ssize_t(end - first))
            state.SkipWithError("read failed");
        for (size_t i = 0; i < gSpans.size(); ++i) {
            blocks[i] = std::malloc(gSpans[i].size);
            std::memcpy(blocks[i], span + (gSpans[i].offset - first), gSpans[i].size);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            std::free(block);
        std::free(span);
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gBytes));
}

BENCHMARK(Loader)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7);
BENCHMARK(PlainRead)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7);
BENCHMARK(SpanReadAndCopy)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7);

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The member spans as the archive's header file gives them.
bool readSpans() {
    std::FILE* f = std::fopen(Tools::archiveHeaderPath(gArchive).c_str(), "rb");
    if (!f) return false;
    unsigned char head[16] = {};
    bool ok = std::fread(head, 1, 16, f) == 16;
    const uint32_t count = bigEndian32(head + 8);
    for (uint32_t i = 0; ok && i < count; ++i) {
        unsigned char r[8];
        ok = std::fread(r, 1, 8, f) == 8;
        gSpans.push_back({bigEndian32(r), bigEndian32(r + 4)});
    }
    std::fclose(f);
    return ok;
}

} // namespace loader_bench

int main(int argc, char** argv) {
    using namespace loader_bench;
    benchmark::Initialize(&argc, argv);
    if (MEM_initmalloc(64 << 20) <= 0 || !makeData() || !readSpans() || gSpans.empty()) {
        std::fprintf(stderr, "cannot set up the archive\n");
        return 1;
    }
    median_reporter::MedianReporter reporter;
    reporter.runEachInOwnProcess({"Loader", "PlainRead", "SpanReadAndCopy"});
    std::filesystem::remove_all(gFolder);
    double ratio = 0.0;
    if (reporter.throughputRatio("Loader", "PlainRead", &ratio))
        std::printf("throughput ratio (loader / plain read, processor time): %.3f (goal >= 3)\n",
                    ratio);
    if (reporter.throughputRatio("SpanReadAndCopy", "PlainRead", &ratio))
        std::printf("throughput ratio (bare span read and copies / plain read): %.3f\n", ratio);
    std::printf("(each side measured in a process of its own)\n");
    benchmark::Shutdown();
    return 0;
}
