// Whole-file load of a 64 MiB file through the file device queue (FILE_load: an atomic section,
// an open, a size query, chained read operations, a close), against plain read() calls of the
// same file. Each is measured twice: into a fresh block (page faults on both sides) and into a
// block whose pages were touched beforehand (what is left is the transfer itself). Prints the
// throughput ratio (queue / plain) of the medians of both, in processor time of the whole process
// (the queue reads on the file device's thread). Each of the four runs in a process of
// its own, started from the same state: the file written (its pages in the page cache), the file
// system and the pre-touched block made in that process.
#include "bench/median_reporter.h"
#include "platform/file.h"
#include "platform/file_device.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace file_load_bench {

constexpr size_t kFileSize = size_t(64) << 20;
std::string gFolder;
std::string gPath;

bool makeFile() {
    char folder[] = "/tmp/file_load_bench_XXXXXX";
    if (!mkdtemp(folder)) return false;
    gFolder = folder;
    gPath = gFolder + "/big.bin";
    std::vector<unsigned char> data(kFileSize);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 >> 7);
    FILE* f = std::fopen(gPath.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// The destination block of the pre-touched runs: faulted in once, reused by every load.
unsigned char* gTouched = nullptr;

void* touchedAllocate(const char*, size_t size, int) {
    return size <= kFileSize ? gTouched : nullptr;
}
void touchedFree(void*) {}

// The file system's device thread and the touched block belong to the measuring process (a
// fork keeps neither the thread nor the block's pages its own).
bool prepare() {
    static const bool ready = [] {
        gTouched = static_cast<unsigned char*>(std::malloc(kFileSize));
        if (gTouched) std::memset(gTouched, 1, kFileSize);
        return gTouched && FILESYS_start(0, 0, 0);
    }();
    return ready;
}

void queueLoad(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("cannot start the file system");
        return;
    }
    for (auto _ : state) {
        int size = 0;
        void* block = FILE_loadsizequiet(gPath.c_str(), &size, 0);
        if (!block || size_t(size) != kFileSize) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(block);
        FILE_free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void plainRead(benchmark::State& state, bool touched) {
    if (!prepare()) {
        state.SkipWithError("cannot make the touched block");
        return;
    }
    for (auto _ : state) {
        int fd = open(gPath.c_str(), O_RDONLY | O_CLOEXEC);
        off_t size = lseek(fd, 0, SEEK_END);
        lseek(fd, 0, SEEK_SET);
        unsigned char* block =
            touched ? gTouched : static_cast<unsigned char*>(std::malloc(size_t(size)));
        size_t done = 0;
        while (done < size_t(size)) {
            ssize_t n = read(fd, block + done, size_t(size) - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fd);
        if (done != kFileSize) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(block);
        if (!touched) std::free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void QueueLoadFresh(benchmark::State& state) {
    if (prepare()) FILESYS_setallocator(nullptr, nullptr);
    queueLoad(state);
}
void PlainReadFresh(benchmark::State& state) {
    plainRead(state, false);
}
void QueueLoadTouched(benchmark::State& state) {
    if (prepare()) FILESYS_setallocator(touchedAllocate, touchedFree);
    queueLoad(state);
    FILESYS_setallocator(nullptr, nullptr);
}
void PlainReadTouched(benchmark::State& state) {
    plainRead(state, true);
}

// Loads on a shared machine vary from run to run: compare medians of several repetitions.
BENCHMARK(QueueLoadFresh)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7);
BENCHMARK(PlainReadFresh)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7);
BENCHMARK(QueueLoadTouched)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7);
BENCHMARK(PlainReadTouched)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7);

} // namespace file_load_bench

int main(int argc, char** argv) {
    using namespace file_load_bench;
    benchmark::Initialize(&argc, argv);
    if (!makeFile()) {
        std::fprintf(stderr, "cannot set up the 64 MiB file\n");
        return 1;
    }
    median_reporter::MedianReporter reporter;
    reporter.runEachInOwnProcess(
        {"QueueLoadFresh", "PlainReadFresh", "QueueLoadTouched", "PlainReadTouched"});
    std::remove(gPath.c_str());
    rmdir(gFolder.c_str());
    double ratio = 0.0;
    if (reporter.throughputRatio("QueueLoadFresh", "PlainReadFresh", &ratio))
        std::printf("throughput ratio, fresh blocks (queue / plain read): %.3f (goal >= 0.8)\n",
                    ratio);
    if (reporter.throughputRatio("QueueLoadTouched", "PlainReadTouched", &ratio))
        std::printf(
            "throughput ratio, pre-touched blocks (queue / plain read): %.3f (goal >= 0.8)\n",
            ratio);
    std::printf("(each side measured in a process of its own)\n");
    benchmark::Shutdown();
    return 0;
}
