// A short headless match of the default data set, played by the program with its sound written
// to a WAV file: the file covers the game's time with nothing dropped, and in it are the crowd,
// the referee's whistle and the kicks.
#include "port/sound/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Power of one frequency in a window (Goertzel), as a fraction of the window's energy: a pure
// tone of that frequency gives about 1.
double heardFraction(const std::vector<double>& x, size_t from, size_t count, double frequency,
                     double rate, double energy) {
    const double w = 2.0 * std::numbers::pi * frequency / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1, s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) * 2.0 / (double(count) * energy);
}

TEST(MatchHeard, AHeadlessMatchIsHeardWithItsCrowdWhistleAndKicks) {
    const std::string program = PITCHSIDE_BUILD_DIR "/pitchside";
    if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    const fs::path folder = fs::temp_directory_path() / "pitchside_match_heard";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string wav = (folder / "match.wav").string();
    const std::string out = (folder / "out.txt").string();
    const std::string command =
        "cd \"" + folder.string() + "\" && \"" + program +
        "\" -HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
        "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -SOUND_WAV_FILE=\"" +
        wav + "\" > \"" + out + "\" 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::stringstream printed;
    printed << std::ifstream(out).rdbuf();
    const std::string text = printed.str();
    ASSERT_NE(text.find("Full time: "), std::string::npos) << text;

    port::sound::WavData data;
    std::string error;
    ASSERT_TRUE(port::sound::readWavFile(wav, &data, &error)) << error;
    ASSERT_GT(data.channels, 0);
    const size_t frames = data.samples.size() / size_t(data.channels);
    // Every frame the device played was rendered: none repeats a stale ring.
    unsigned long long rendered = 0;
    const size_t at = text.find("frames rendered");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t start = text.rfind(", ", at);
    ASSERT_EQ(std::sscanf(text.c_str() + start, ", %llu", &rendered), 1);
    EXPECT_LE(frames, rendered);
    EXPECT_GT(frames, size_t(data.rate) * 20); // two halves and their stoppages, in game time

    std::vector<double> mono(frames);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < data.channels; ++c)
            mono[f] += data.samples[f * size_t(data.channels) + size_t(c)];
    const size_t window = size_t(data.rate) / 20;
    int quiet = 0, windows = 0, whistles = 0, kicks = 0;
    // Every fourth window is enough to find sounds that last several of them, and keeps the
    // test quick under the sanitizers.
    for (size_t from = size_t(data.rate) * 2; from + window <= frames; from += 4 * window) {
        double energy = 1.0;
        for (size_t i = from; i < from + window; ++i)
            energy += mono[i] * mono[i];
        ++windows;
        quiet += std::sqrt(energy / double(window)) < 300.0;
        // The whistle's warble spreads it over the bins around 2600 Hz (every other one read).
        double band = 0;
        for (double f = 2440; f <= 2760; f += 40)
            band += heardFraction(mono, from, window, f, data.rate, energy);
        whistles += band > 0.25;
        double low = 0;
        for (double f : {75.0, 100.0, 125.0})
            low = std::max(low, heardFraction(mono, from, window, f, data.rate, energy));
        kicks += low > 0.25;
    }
    EXPECT_LT(quiet, windows / 20) << "the crowd fell silent";
    EXPECT_GE(whistles, 3) << windows;
    EXPECT_GE(kicks, 5) << windows;
    std::printf("%d windows: %d quiet, %d with the whistle, %d with a kick\n", windows, quiet,
                whistles, kicks);
    fs::remove_all(folder);
}

} // namespace
