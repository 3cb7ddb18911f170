// The CPU v CPU matches the flow tests play, against the state hashes an optimised g++ build gave
// (and a clang++ build, which played them alike): this program lays its code and records out
// elsewhere and, under the sanitizer, fills the memory it hands out otherwise. A match that reads
// memory nobody wrote, takes an address for a value or orders things by address plays differently
// here, as it would between two machines running different builds of one version.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TableRow {
    int seed = 0, home = 0, away = 0, halfSeconds = 0;
    int steps = 0;
    std::vector<std::string> hashes; // after every 1000th step and after the last
};

std::vector<TableRow> readTable() {
    std::vector<TableRow> rows;
    std::ifstream in(PITCHSIDE_SOURCE_DIR "/flow/tests/data/state_hashes.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        TableRow r;
        fields >> r.seed >> r.home >> r.away >> r.halfSeconds >> r.steps;
        for (std::string h; fields >> h;)
            r.hashes.push_back(h);
        rows.push_back(r);
    }
    return rows;
}

// A hash stream's steps and its hashes after every 1000th step and after the last.
TableRow checkpoints(const std::vector<std::string>& lines) {
    TableRow r;
    for (const std::string& line : lines) {
        int step = 0;
        char hash[32] = {};
        if (std::sscanf(line.c_str(), "%d %31s", &step, hash) != 2) continue;
        ++r.steps;
        if (step % 1000 == 0) r.hashes.push_back(hash);
    }
    if (!lines.empty()) {
        char hash[32] = {};
        if (std::sscanf(lines.back().c_str(), "%*d %31s", hash) == 1) r.hashes.push_back(hash);
    }
    return r;
}

TEST(StateHashTable, TheSharedMatchesPlayAsTheOptimisedBuildsPlayedThem) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    const std::vector<TableRow> table = readTable();
    const std::vector<flow_test::SharedMatch> block = flow_test::cpuMatchBlock();
    const std::vector<flow_test::PlayedMatch> played = flow_test::playSharedMatches(block, 2);
    const char* const again = "if the match was changed on purpose, take the table again: bash "
                              "scripts/determinism.sh --table";
    for (size_t i = 0; i < block.size(); ++i) {
        const flow_test::SharedMatch& m = block[i];
        const TableRow* row = nullptr;
        for (const TableRow& r : table)
            if (r.seed == m.seed && r.home == m.home && r.away == m.away &&
                r.halfSeconds == m.halfSeconds)
                row = &r;
        ASSERT_NE(row, nullptr) << "the table has no line for seed " << m.seed << " (" << m.home
                                << " v " << m.away << "): " << again;
        ASSERT_EQ(played[i].status, 0) << played[i].folder;
        const TableRow got =
            checkpoints(flow_test::firstMatchLines(played[i].folder + "/hashes.txt"));
        const std::string match = "seed " + std::to_string(m.seed) + " (" + std::to_string(m.home) +
                                  " v " + std::to_string(m.away) + ")";
        size_t k = 0;
        while (k < got.hashes.size() && k < row->hashes.size() && got.hashes[k] == row->hashes[k])
            ++k;
        if (k == got.hashes.size() && k == row->hashes.size() && got.steps == row->steps) continue;
        ADD_FAILURE() << match << " plays otherwise than the optimised builds played it: "
                      << (k < got.hashes.size() && k < row->hashes.size()
                              ? "its state first differs between steps " +
                                    std::to_string(k * 1000) + " and " +
                                    std::to_string((k + 1) * 1000)
                              : "it ends after " + std::to_string(got.steps) + " steps, not " +
                                    std::to_string(row->steps))
                      << ". Either the match depends on something besides its inputs (compare "
                         "the builds: bash scripts/determinism.sh -s "
                      << m.seed << " -h " << m.home << " -a " << m.away
                      << " -HALF_SECONDS=" << m.halfSeconds << " -AUTOSMOKE_90MIN=1), or " << again;
    }
}

} // namespace
