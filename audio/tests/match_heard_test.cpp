// A short headless match of the default data set, played by the program with its sound written
// to a WAV file and the match events that are heard written to a trace: the file covers the
// game's time with nothing dropped, the crowd is heard throughout, and the referee's whistles,
// the ball being struck and the goals are heard where the trace puts them (the sound rising at
// each within a few hundredths of a second); and two runs of one seeded match sound the same.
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

struct HeardEvent {
    long long frame; // the output frame the event fell on
    int id;
};

// The first match's lines of the sound trace: "<step> <frame> <event>".
std::vector<HeardEvent> heardEventsOfFirstMatch(const std::string& path) {
    std::vector<HeardEvent> events;
    std::ifstream in(path);
    std::string line;
    bool inFirst = false;
    while (std::getline(in, line)) {
        if (line.rfind("match ", 0) == 0) {
            if (inFirst) break;
            inFirst = line == "match 1";
            continue;
        }
        long step = 0;
        long long frame = 0;
        int id = 0;
        if (inFirst && std::sscanf(line.c_str(), "%ld %lld %d", &step, &frame, &id) == 3)
            events.push_back({frame, id});
    }
    return events;
}

// The mixed sound, all outputs summed, and measures of it over windows of frames.
struct HeardSound {
    std::vector<double> mono;
    double rate = 0;

    // The power of a set of frequencies in a window (Goertzel per frequency), per frame.
    double bandPower(size_t from, size_t count, const std::vector<double>& frequencies) const {
        double power = 0;
        for (double frequency : frequencies) {
            const double w = 2.0 * std::numbers::pi * frequency / rate, c = 2.0 * std::cos(w);
            double s1 = 0, s2 = 0;
            for (size_t i = from; i < from + count; ++i) {
                const double s0 = mono[i] + c * s1 - s2;
                s2 = s1, s1 = s0;
            }
            power += (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(count) * double(count));
        }
        return power;
    }
    double rms(size_t from, size_t count) const {
        double energy = 0;
        for (size_t i = from; i < from + count; ++i)
            energy += mono[i] * mono[i];
        return std::sqrt(energy / double(count));
    }
    size_t frames(double seconds) const { return size_t(seconds * rate); }

    // Whether the band rises at the frame: the first 20 ms window in which its power passes four
    // times its mean over the quarter second before (and, for a tone, four times the power of the
    // frequencies on either side, so that a broad sound such as a save's contact is not taken for
    // it) ends between 10 ms before the frame and 60 ms after it (the sound starts at the next
    // mixer tick and fills a window). False near the file's ends.
    bool risesAt(long long at, const std::vector<double>& band,
                 const std::vector<double>& sides = {}) const {
        const size_t window = frames(0.02), hop = frames(0.005);
        if (at < static_cast<long long>(frames(0.5)) || size_t(at) + frames(0.5) > mono.size())
            return false;
        const size_t frame = size_t(at);
        double before = 0;
        int windows = 0;
        for (size_t x = frame - frames(0.3); x + window <= frame - frames(0.05); x += 2 * hop)
            before += bandPower(x, window, band), ++windows;
        before /= windows;
        for (size_t x = frame - frames(0.05); x <= frame + frames(0.06); x += hop) {
            const double power = bandPower(x, window, band);
            if (power <= 4.0 * before) continue;
            if (!sides.empty() && power <= 4.0 * bandPower(x, window, sides)) continue;
            const size_t end = x + window;
            return end + frames(0.01) >= frame && end <= frame + frames(0.06);
        }
        return false;
    }

    // Whether the sound swells at the frame: the loudness of 50 ms windows peaks within 0.6 s at
    // 1.8 times (and more) what the second before held.
    bool swellsAt(long long at) const {
        if (at < static_cast<long long>(frames(1.5)) || size_t(at) + frames(1.0) > mono.size())
            return false;
        const size_t frame = size_t(at);
        const double before = rms(frame - frames(1.0), frames(0.9));
        double peak = 0;
        for (size_t x = frame; x < frame + frames(0.6); x += frames(0.01))
            peak = std::max(peak, rms(x, frames(0.05)));
        return peak >= 1.8 * before;
    }
};

// The whistle warbles around 2600 Hz; the ball's contacts are decaying tones of 80 to 180 Hz.
const std::vector<double> kWhistleBand = {2480, 2520, 2560, 2600, 2640, 2680, 2720};
const std::vector<double> kWhistleSides = {1900, 1960, 2020, 2080, 3120, 3180, 3240};
const std::vector<double> kContactBand = {80, 100, 120, 140, 180};

bool isWhistleEvent(int id) {
    for (int whistle : {2, 3, 62, 63, 64, 109, 114})
        if (id == whistle) return true;
    return false;
}
constexpr int kBallStruck = 86;
constexpr int kGoal = 128;

// Plays the default headless match (the first match to its end) in the folder with its sound
// written to "match.wav" and what it prints to "out.txt"; the command's status.
int playHeadless(const fs::path& folder, const std::string& settings) {
    const std::string command =
        "cd \"" + folder.string() +
        "\" && \"" PITCHSIDE_BUILD_DIR "/pitchside\" -HEADLESS=1 -SKIP_FE=1 " + settings +
        " -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
        "-SOUND_WAV_FILE=match.wav > out.txt 2>&1";
    return std::system(command.c_str());
}

TEST(MatchHeard, AHeadlessMatchIsHeardWithItsCrowdAndItsWhistlesKicksAndGoalsInPlace) {
    const std::string program = PITCHSIDE_BUILD_DIR "/pitchside";
    if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    const fs::path folder = fs::temp_directory_path() / "pitchside_match_heard";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string wav = (folder / "match.wav").string();
    const std::string trace = (folder / "heard.txt").string();
    const std::string out = (folder / "out.txt").string();
    ASSERT_EQ(playHeadless(folder, "-HALF_SECONDS=5 -SOUND_TRACE_FILE=heard.txt"), 0);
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

    HeardSound sound;
    sound.rate = data.rate;
    sound.mono.resize(frames);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < data.channels; ++c)
            sound.mono[f] += data.samples[f * size_t(data.channels) + size_t(c)];

    // The crowd is never silent once the match has begun: no half second without it.
    const size_t half = sound.frames(0.5);
    int quiet = 0;
    for (size_t from = sound.frames(2.0); from + half <= frames; from += half)
        quiet += sound.rms(from, half) < 300.0;
    EXPECT_EQ(quiet, 0) << "half seconds without the crowd";

    const std::vector<HeardEvent> events = heardEventsOfFirstMatch(trace);
    int whistles = 0, whistlesHeard = 0, struck = 0, struckHeard = 0, struckHeardLater = 0,
        goals = 0, goalsHeard = 0;
    long long lastWhistle = -1000000;
    const long long blast =
        static_cast<long long>(sound.frames(0.5)); // one whistle blast lasts this long
    for (const HeardEvent& e : events) {
        if (isWhistleEvent(e.id)) {
            // Whistles blown together (the goal given and the restart) are one blast.
            if (e.frame - lastWhistle < blast) continue;
            lastWhistle = e.frame;
            ++whistles;
            const bool heard = sound.risesAt(e.frame, kWhistleBand, kWhistleSides);
            whistlesHeard += heard;
            EXPECT_TRUE(heard) << "no whistle at frame " << e.frame << " (event " << e.id << ")";
        } else if (e.id == kBallStruck) {
            ++struck;
            struckHeard += sound.risesAt(e.frame, kContactBand);
            // The same measure at times where nothing was struck: what chance alone finds.
            struckHeardLater +=
                sound.risesAt(e.frame + static_cast<long long>(sound.frames(0.77)), kContactBand);
        } else if (e.id == kGoal) {
            ++goals;
            goalsHeard += sound.swellsAt(e.frame);
        }
    }
    ASSERT_GE(whistles, 3) << "the kick-offs and the period ends";
    ASSERT_GE(struck, 10);
    // A throw-in is heard as nothing, and a contact can fall inside a louder sound.
    EXPECT_GE(struckHeard * 4, struck * 3) << struckHeard << " of " << struck;
    EXPECT_LE(struckHeardLater * 5, struck * 2) << struckHeardLater << " of " << struck;
    EXPECT_EQ(goalsHeard, goals);
    std::printf("%zu frames: whistles %d of %d, ball struck %d of %d (%d by chance), goals %d "
                "of %d heard in place\n",
                frames, whistlesHeard, whistles, struckHeard, struck, struckHeardLater, goalsHeard,
                goals);
    fs::remove_all(folder);
}

// A headless run renders its sound on its own clock: the same seeded match gives the same samples
// every time, commentary and crowd streams included (their starts once followed the machine's
// timer ticks and the file device's pace, and two runs parted a few minutes into the sound).
TEST(MatchHeard, TwoHeadlessRunsOfOneMatchSoundTheSame) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    std::string sound[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path folder =
            fs::temp_directory_path() / ("pitchside_match_heard_twice_" + std::to_string(run));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(playHeadless(folder, "-HALF_SECONDS=20 -SIMRAND_SEED=77"), 0);
        std::stringstream bytes;
        bytes << std::ifstream(folder / "match.wav", std::ios::binary).rdbuf();
        sound[run] = bytes.str();
        fs::remove_all(folder);
    }
    // Both halves and their stoppages: well past the few minutes where runs once parted.
    ASSERT_GT(sound[0].size(), size_t(22050) * 2 * 2 * 90);
    ASSERT_EQ(sound[0].size(), sound[1].size());
    size_t first = 0;
    while (first < sound[0].size() && sound[0][first] == sound[1][first])
        ++first;
    EXPECT_EQ(first, sound[0].size()) << "the runs part at byte " << first;
}

} // namespace
