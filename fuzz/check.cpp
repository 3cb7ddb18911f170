// Runs one fuzz target over its seed corpus without libFuzzer: every seed whole, then damaged
// copies of it (cut short at several lengths, and with bytes changed at places chosen by a fixed
// generator), so that the readers' refusals run too. A reader that crashes, reads outside its
// input or leaks stops the run under the sanitizers. Every folder given is read (one that does not
// exist holds nothing): the seeds the seed writer makes and the inputs that once broke a reader.
//   fuzz_check <target> <corpus folder>... [-copies=N, damaged copies per seed, 8 by default]
#include "fuzz/check_targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Damaged copies per seed besides the cuts: changed-byte variants.
constexpr int kChangedCopies = 8;

uint32_t nextRandom(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

void run(const fuzz_check::Target& target, const Bytes& bytes) {
    // A copy of exactly the input's size, so that a read past it is seen.
    std::vector<uint8_t> copy(bytes);
    target.entry(copy.empty() ? nullptr : copy.data(), copy.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_check <target> <corpus folder>... [-copies=N]\n");
        return 2;
    }
    const fuzz_check::Target* target = nullptr;
    for (const fuzz_check::Target* t = fuzz_check::kTargets; t->name; ++t)
        if (std::strcmp(t->name, argv[1]) == 0) target = t;
    if (!target) {
        std::fprintf(stderr, "fuzz_check: no target \"%s\"\n", argv[1]);
        return 2;
    }
    int copies = kChangedCopies;
    std::vector<fs::path> seeds;
    for (int a = 2; a < argc; ++a) {
        if (std::strncmp(argv[a], "-copies=", 8) == 0) {
            copies = std::atoi(argv[a] + 8);
            continue;
        }
        std::error_code error;
        if (!fs::is_directory(argv[a], error)) continue;
        for (const auto& entry : fs::directory_iterator(argv[a], error))
            if (entry.is_regular_file()) seeds.push_back(entry.path());
        if (error) {
            std::fprintf(stderr, "fuzz_check: \"%s\" cannot be read\n", argv[a]);
            return 1;
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz_check: no seeds for \"%s\"\n", argv[1]);
        return 1;
    }
    std::sort(seeds.begin(), seeds.end());
    size_t runs = 0;
    for (const fs::path& path : seeds) {
        std::ifstream in(path, std::ios::binary);
        const Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        run(*target, seed);
        ++runs;
        for (size_t cut : {size_t(0), seed.size() / 4, seed.size() / 2, seed.size() - 1}) {
            if (cut >= seed.size()) continue;
            run(*target, Bytes(seed.begin(), seed.begin() + std::ptrdiff_t(cut)));
            ++runs;
        }
        uint32_t state = 0x9E3779B9u ^ uint32_t(seed.size());
        for (int k = 0; k < copies && !seed.empty(); ++k) {
            Bytes changed = seed;
            const int changes = 1 + int(nextRandom(&state) % 4);
            for (int c = 0; c < changes; ++c) {
                const uint32_t r = nextRandom(&state);
                uint8_t& byte = changed[r % changed.size()];
                switch ((r >> 24) % 4) {
                case 0:
                    byte = 0xFF;
                    break;
                case 1:
                    byte = 0;
                    break;
                case 2:
                    byte ^= uint8_t(1u << ((r >> 16) % 8));
                    break;
                default:
                    byte = uint8_t(r >> 8);
                    break;
                }
            }
            run(*target, changed);
            ++runs;
        }
    }
    std::printf("%s: %zu inputs from %zu seeds\n", target->name, runs, seeds.size());
    return 0;
}
