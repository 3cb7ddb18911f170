// Measuring runs of the whole program, headless with short periods: one seed gives one per-step
// state hash stream (whether the match is drawn and heard or not), a recorded command stream
// played back gives the match it recorded (and a broken recording is reported without losing the
// match), and several matches in one process run to their ends with a statistics line each.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using flow_test::column;
using flow_test::readLines;

// The first match of a run between teams 1 and 11, with periods of five seconds of play.
const std::string kMatch = "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
                           "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HOME_TEAM=1 -AWAY_TEAM=11 "
                           "-HALF_SECONDS=5 ";

// The lines of the first match in a trace file (a hash file's step hashes).
std::vector<std::string> firstMatchLines(const std::string& path) {
    std::vector<std::string> hashes;
    bool inFirst = false;
    for (const std::string& line : readLines(path)) {
        if (line.rfind("match ", 0) == 0) {
            if (inFirst) break;
            inFirst = line == "match 1";
        } else if (inFirst) {
            hashes.push_back(line);
        }
    }
    return hashes;
}

class MatchTraceRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside"))
            GTEST_SKIP() << "the program is not built";
    }
    // Plays the first match of each run with its settings, side by side (each a program run of its
    // own, with its own configuration folder; their files must have names of their own); expects a
    // clean end of each and returns what each printed.
    std::vector<std::string> playTogether(const std::vector<std::string>& settings) {
        std::vector<std::string> outputs(settings.size());
        std::vector<int> statuses(settings.size(), -1);
        std::vector<std::thread> runs;
        for (size_t i = 0; i < settings.size(); ++i)
            runs.emplace_back([&, i] {
                const std::string command =
                    "PITCHSIDE_CONFIG_DIR=\"" + fs::current_path().string() + "/config-" +
                    std::to_string(i) + "\" " PITCHSIDE_BUILD_DIR "/pitchside " + kMatch +
                    settings[i] + " 2>&1";
                FILE* pipe = popen(command.c_str(), "r");
                if (!pipe) return;
                char buffer[4096];
                size_t n;
                while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                    outputs[i].append(buffer, n);
                const int status = pclose(pipe);
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            });
        for (std::thread& run : runs)
            run.join();
        for (size_t i = 0; i < settings.size(); ++i)
            EXPECT_EQ(statuses[i], 0) << settings[i] << "\n" << outputs[i];
        return outputs;
    }
    flow_test::TempWorkingFolder folder_;
};

TEST_F(MatchTraceRun, OneSeedGivesOneHashStreamAndItsRecordingPlaysTheSameMatch) {
    playTogether({"-SIMRAND_SEED=77 -STATE_HASH_FILE=first.txt "
                  "-COMMAND_STREAM_RECORD_FILE=commands.bin",
                  "-SIMRAND_SEED=77 -STATE_HASH_FILE=second.txt"});
    const std::vector<std::string> first = firstMatchLines("first.txt");
    ASSERT_GT(first.size(), 1000u) << "a whole match of steps";
    EXPECT_EQ(first.front().rfind("1 ", 0), 0u);
    EXPECT_EQ(firstMatchLines("second.txt"), first);

    // A recording that stops part-way: the end is reported, the steps it holds are played as
    // recorded and the match still runs to its end on live input. (A malformed frame takes the
    // same way out; the stream's own tests cover telling one.)
    std::ifstream in("commands.bin", std::ios::binary);
    const std::string recording((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    ASSERT_GT(recording.size(), first.size());
    // After the start's commands each step is about one end-of-frame byte: the cut falls near the
    // middle of the match.
    std::ofstream("cut.bin", std::ios::binary)
        .write(recording.data(), std::streamsize(recording.size() / 2));
    // The whole recording is played alongside; no seed given: the recording brings its own.
    const std::string output =
        playTogether({"-SIMRAND_SEED=77 -STATE_HASH_FILE=cut.txt "
                      "-COMMAND_STREAM_PLAY_FILE=cut.bin -MATCH_STATS_FILE=stats.csv",
                      "-STATE_HASH_FILE=played.txt -COMMAND_STREAM_PLAY_FILE=commands.bin"})
            .front();
    EXPECT_EQ(firstMatchLines("played.txt"), first);
    EXPECT_NE(output.find("the played command stream ends at match 1"), std::string::npos)
        << output;
    EXPECT_EQ(column("stats.csv", "completed"), (std::vector<std::string>{"1", "0"}));
    const std::vector<std::string> played = firstMatchLines("cut.txt");
    const size_t recorded = first.size() / 3;
    ASSERT_GE(played.size(), recorded);
    EXPECT_TRUE(
        std::equal(played.begin(), played.begin() + std::ptrdiff_t(recorded), first.begin()));
}

// The soak settings' matches (with periods of five seconds in place of the soak's ten), several
// in one process: each is completed and leaves its statistics line with the resident memory
// after it.
TEST_F(MatchTraceRun, SoakMatchesInOneProcessEachRunToTheirEnd) {
    std::string output;
    const int status = flow_test::runGame(
        "-HEADLESS=1 -SKIP_FE=1 -SUPER_SOAK=1 -SUPER_SOAK_NORMAL_LENGTH=1 -HALF_SECONDS=5 "
        "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=6 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
        "-MATCH_STATS_FILE=soak.csv -PHASE_TRACE_FILE=phases.txt -OUT_TRACE_FILE=outs.txt",
        &output);
    EXPECT_EQ(status, 0) << output;
    ASSERT_EQ(column("soak.csv", "completed"),
              (std::vector<std::string>{"1", "1", "1", "1", "1", "0"}))
        << "five matches played to their end, the sixth ended by the automatic exit";
    for (const std::string& kb : column("soak.csv", "resident_kb"))
        EXPECT_GT(std::stol(kb), 0);
    EXPECT_EQ(column("soak.csv", "home_goals")[0], "1") << "the soak pins the score";
    // A trace's throw-ins and goal kicks per match: [restart][side], the counts match by match;
    // `parse` reads a line's phase and restart side (false: not a phase line).
    using Tally = std::array<std::array<std::vector<std::string>, 2>, 2>;
    auto tally = [](const char* path,
                    const std::function<bool(const std::string&, int*, int*)>& parse) {
        Tally tallied;
        int counts[2][2] = {};
        bool inMatch = false;
        auto close = [&] {
            for (int r = 0; r < 2; ++r)
                for (int side = 0; side < 2; ++side) {
                    tallied[r][side].push_back(std::to_string(counts[r][side]));
                    counts[r][side] = 0;
                }
        };
        for (const std::string& line : readLines(path)) {
            if (line.rfind("match ", 0) == 0) {
                if (inMatch) close();
                inMatch = true;
                continue;
            }
            int phase = 0, side = 0;
            if (!parse(line, &phase, &side)) continue;
            if ((phase == 1 || phase == 3) && (side == 0 || side == 1)) ++counts[phase / 2][side];
        }
        if (inMatch) close();
        return tallied;
    };
    // Each match's throw-ins and goal kicks, side by side, are those its phase trace shows begin
    // ("<step> <phase> <restart side>"; phase 1 a throw-in, 3 a goal kick).
    const Tally phases = tally("phases.txt", [](const std::string& line, int* phase, int* side) {
        int step = 0;
        return std::sscanf(line.c_str(), "%d %d %d", &step, phase, side) == 3;
    });
    EXPECT_EQ(column("soak.csv", "home_throw_ins"), phases[0][0]);
    EXPECT_EQ(column("soak.csv", "away_throw_ins"), phases[0][1]);
    EXPECT_EQ(column("soak.csv", "home_goal_kicks"), phases[1][0]);
    EXPECT_EQ(column("soak.csv", "away_goal_kicks"), phases[1][1]);
    // The out trace has a line for each of them too, naming the player who touched the ball last
    // as it went out ("<side>/<slot>", field 16): a player of the side that does not take the
    // restart.
    const Tally outs = tally("outs.txt", [](const std::string& line, int* phase, int* side) {
        std::istringstream fields(line);
        const std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                                         std::istream_iterator<std::string>()};
        EXPECT_GE(f.size(), 17u) << line;
        if (f.size() < 17) return false;
        *phase = std::stoi(f[1]);
        *side = std::stoi(f[2]);
        if (*phase == 1 || *phase == 3) {
            EXPECT_EQ(f[15].substr(0, 2), std::to_string(1 - *side) + "/")
                << "the last touch as the ball went out: " << line;
        }
        return true;
    });
    EXPECT_EQ(outs, phases);
    // Each match's time in play is the steps its phase trace shows in play (phase 9, from the
    // step a line begins it to the step the next line ends it, or to the match's last step).
    const std::vector<std::string> steps = column("soak.csv", "steps");
    std::vector<double> inPlay;
    int from = -1, counted = 0;
    bool inMatch = false;
    auto close = [&] {
        const int end = std::stoi(steps.at(inPlay.size()));
        inPlay.push_back(counted + (from >= 0 ? end - from + 1 : 0));
        from = -1;
        counted = 0;
    };
    for (const std::string& line : readLines("phases.txt")) {
        if (line.rfind("match ", 0) == 0) {
            if (inMatch) close();
            inMatch = true;
            continue;
        }
        int step = 0, phase = 0, side = 0;
        if (std::sscanf(line.c_str(), "%d %d %d", &step, &phase, &side) != 3) continue;
        if (from >= 0) counted += step - from;
        from = phase == 9 ? step : -1;
    }
    if (inMatch) close();
    const std::vector<std::string> seconds = column("soak.csv", "in_play_s");
    ASSERT_EQ(seconds.size(), inPlay.size());
    for (size_t i = 0; i < seconds.size(); ++i) {
        if (column("soak.csv", "completed")[i] == "1") {
            EXPECT_GT(inPlay[i], 0.0) << "match " << i;
        }
        EXPECT_NEAR(std::stod(seconds[i]), inPlay[i] / 50.0, 0.051) << "match " << i;
    }
}

// The possession trace writes a line for each change of possession the statistics count, each
// saying how the ball was won and which launch sent it there; the pass trace a line for each pass
// they judge, completed or not, on the passer's side; and tracing leaves the match as it is: the
// same seed with and without the traces gives the same state hash at every step.
TEST_F(MatchTraceRun, TheTracesHaveALineForEveryChangeAndPassAndLeaveTheMatchAsItIs) {
    const std::string longer = "-HALF_SECONDS=30 -SIMRAND_SEED=41 ";
    playTogether({longer + "-STATE_HASH_FILE=plain.txt",
                  longer + "-STATE_HASH_FILE=traced.txt -MATCH_STATS_FILE=stats.csv "
                           "-POSSESSION_TRACE_FILE=possession.txt -OUT_TRACE_FILE=outs.txt "
                           "-PASS_TRACE_FILE=passes.txt"});
    const std::vector<std::string> plain = firstMatchLines("plain.txt");
    ASSERT_GT(plain.size(), 1000u);
    EXPECT_EQ(firstMatchLines("traced.txt"), plain);
    int lines = 0;
    bool inFirst = false;
    for (const std::string& line : readLines("possession.txt")) {
        if (line.rfind("match ", 0) == 0) {
            if (inFirst) break;
            inFirst = line == "match 1";
            continue;
        }
        if (!inFirst) continue;
        ++lines;
        std::istringstream fields(line);
        const std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                                         std::istream_iterator<std::string>()};
        ASSERT_GE(f.size(), 10u) << line;
        EXPECT_TRUE(f[4] == "taken" || f[4] == "cut-out" || f[4] == "loose") << line;
        // Eight fields, the launch (twelve, or "-" when there was none) and the loser's
        // sub-state.
        EXPECT_TRUE(f.size() == 21u || (f.size() == 10u && f[8] == "-")) << line;
    }
    const std::vector<std::string> changes = column("stats.csv", "possession_changes");
    ASSERT_FALSE(changes.empty());
    ASSERT_GT(std::stoi(changes[0]), 0) << "the fixture's match changes hands";
    EXPECT_EQ(lines, std::stoi(changes[0]));

    // Passes tried and completed, [side]; a line's completed flag is its last field, and the
    // passer's slot, the kick and the time in flight come between, or eight "-".
    int tried[2] = {}, made[2] = {};
    for (const std::string& line : firstMatchLines("passes.txt")) {
        std::istringstream fields(line);
        const std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                                         std::istream_iterator<std::string>()};
        ASSERT_EQ(f.size(), 11u) << line;
        const int side = std::stoi(f[1]);
        ASSERT_TRUE(side == 0 || side == 1) << line;
        ASSERT_TRUE(f[10] == "0" || f[10] == "1") << line;
        ++tried[side];
        made[side] += f[10] == "1";
        if (f[2] != "-") {
            EXPECT_GE(std::stoi(f[9]), 0) << "judged after it was struck: " << line;
        }
    }
    ASSERT_GT(tried[0] + tried[1], 0) << "the fixture's match has passes";
    EXPECT_EQ(tried[0], std::stoi(column("stats.csv", "home_pass_attempts")[0]));
    EXPECT_EQ(tried[1], std::stoi(column("stats.csv", "away_pass_attempts")[0]));
    EXPECT_EQ(made[0], std::stoi(column("stats.csv", "home_passes")[0]));
    EXPECT_EQ(made[1], std::stoi(column("stats.csv", "away_passes")[0]));
}

// What is drawn and heard never changes the match: the same seed played silent and undrawn,
// and played with its sound mixed and every frame drawn offscreen, gives the same state hash at
// every step. The first 900 frames (the first half, its end and the second half's kick-off) keep
// the drawn run short.
TEST_F(MatchTraceRun, DrawingAndSoundLeaveTheMatchAsItIs) {
    const std::string firstFrames = "-AUTO_EXIT_BE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=900 ";
    const std::string output =
        playTogether({firstFrames + "-SIMRAND_SEED=303 -AUDIO=1 -HEADLESS_RENDER=1 "
                                    "-STATE_HASH_FILE=shown.txt",
                      firstFrames + "-SIMRAND_SEED=303 -AUDIO=0 -STATE_HASH_FILE=quiet.txt"})
            .front();
    if (output.find("GFX - display open") == std::string::npos)
        GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    ASSERT_NE(output.find("SND - output open"), std::string::npos) << output;
    const std::vector<std::string> quiet = firstMatchLines("quiet.txt");
    ASSERT_GT(quiet.size(), 1000u) << "past the first half's end";
    EXPECT_EQ(firstMatchLines("shown.txt"), quiet);
}

} // namespace
