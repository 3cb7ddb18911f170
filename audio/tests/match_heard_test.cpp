// A short headless match of the default data set, played by the program with its sound written
// to a WAV file and the match events that are heard written to a trace: the file covers the
// game's time with nothing dropped, the crowd is heard throughout, and the referee's whistles,
// the ball being struck and the goals are heard where the trace puts them (the sound rising at
// each within a few hundredths of a second); and two runs of one seeded match sound the same.
#include "port/sound/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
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
// written to "match.wav" and what it prints to "out.txt" (its configuration folder inside it);
// the command's status.
int playHeadless(const fs::path& folder, const std::string& settings) {
    const std::string command =
        "cd \"" + folder.string() + "\" && PITCHSIDE_CONFIG_DIR=\"" + folder.string() +
        "/config\" \"" PITCHSIDE_BUILD_DIR "/pitchside\" -HEADLESS=1 -SKIP_FE=1 " + settings +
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
    // The commentary is heard in a test of its own: here its words would cover the moments
    // measured (a line starting just before a whistle rises in the whistle's band too).
    ASSERT_EQ(playHeadless(folder, "-HALF_SECONDS=5 -SOUND_TRACE_FILE=heard.txt "
                                   "-OPTIONS/COMMENTARYVOLUME=0"),
              0);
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
    // The two runs play side by side, each in a folder of its own.
    std::string sound[2];
    int status[2] = {-1, -1};
    fs::path folders[2];
    std::thread runs[2];
    for (int run = 0; run < 2; ++run) {
        folders[run] =
            fs::temp_directory_path() / ("pitchside_match_heard_twice_" + std::to_string(run));
        fs::remove_all(folders[run]);
        fs::create_directories(folders[run]);
        runs[run] = std::thread([&, run] {
            status[run] = playHeadless(folders[run], "-HALF_SECONDS=20 -SIMRAND_SEED=77");
        });
    }
    for (int run = 0; run < 2; ++run) {
        runs[run].join();
        EXPECT_EQ(status[run], 0) << "run " << run;
        std::stringstream bytes;
        bytes << std::ifstream(folders[run] / "match.wav", std::ios::binary).rdbuf();
        sound[run] = bytes.str();
        fs::remove_all(folders[run]);
    }
    // Both halves and their stoppages: well past the few minutes where runs once parted.
    ASSERT_GT(sound[0].size(), size_t(22050) * 2 * 2 * 90);
    ASSERT_EQ(sound[0].size(), sound[1].size());
    size_t first = 0;
    while (first < sound[0].size() && sound[0][first] == sound[1][first])
        ++first;
    EXPECT_EQ(first, sound[0].size()) << "the runs part at byte " << first;
}

// ---- The commentary over the crowd ---------------------------------------------------------

// A line of a match trace: its step, its kind and the numbers after the kind.
struct TraceLine {
    long step;
    std::string kind;
    std::vector<double> numbers;
};

// The first match's lines of a trace whose lines are "<step> <kind> <numbers...>" (a "#" word
// ends the numbers).
std::vector<TraceLine> firstMatchTrace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    std::string text;
    int match = 0;
    while (std::getline(in, text)) {
        if (text.rfind("match ", 0) == 0) {
            ++match;
            continue;
        }
        if (match != 1) continue;
        std::istringstream words(text);
        TraceLine l;
        if (!(words >> l.step >> l.kind)) continue;
        std::string w;
        while (words >> w && w[0] != '#')
            l.numbers.push_back(std::stod(w));
        lines.push_back(l);
    }
    return lines;
}

// Second-order filter sections (high- and low-pass, Butterworth).
struct Section {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Section(double frequency, double rate, bool high) {
        const double w = 2.0 * std::numbers::pi * frequency / rate, c = std::cos(w);
        const double alpha = std::sin(w) / std::sqrt(2.0), a0 = 1.0 + alpha;
        b0 = (high ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
        b1 = (high ? -(1.0 + c) : (1.0 - c)) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// The voice band of a signal (300 to 3400 Hz, the band a spoken word is understood by).
std::vector<double> voiceBand(const std::vector<double>& x, double rate) {
    Section h1(300, rate, true), h2(300, rate, true), l1(3400, rate, false), l2(3400, rate, false);
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = l2.run(l1.run(h2.run(h1.run(x[i]))));
    return y;
}

// RMS of consecutive windows of `window` samples.
std::vector<double> windowLevels(const std::vector<double>& x, size_t window) {
    std::vector<double> levels(x.size() / window);
    for (size_t k = 0; k < levels.size(); ++k) {
        double e = 0;
        for (size_t i = k * window; i < (k + 1) * window; ++i)
            e += x[i] * x[i];
        levels[k] = std::sqrt(e / double(window));
    }
    return levels;
}

double dbfs(double rms) {
    return 20.0 * std::log10(std::max(rms, 1e-3) / 32768.0);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The output frame of a step: the commentary trace gives the sound output's frame every 10 steps.
struct StepFrames {
    std::vector<std::pair<long, long long>> marks;
    long long at(long step) const {
        for (size_t i = 0; i + 1 < marks.size(); ++i)
            if (marks[i + 1].first >= step) {
                const double t =
                    double(step - marks[i].first) / double(marks[i + 1].first - marks[i].first);
                return marks[i].second +
                       static_cast<long long>(t * double(marks[i + 1].second - marks[i].second));
            }
        return marks.empty() ? 0 : marks.back().second;
    }
};

// The clip of the commentary's goal call ("Goal!", data/commentary/phrases.txt).
constexpr long long kGoalCallClip = 13;

// One seeded short match is played twice, the second time with the commentary volume at 0. The
// match, what the commentary asks for and every other sound are the same, so the difference of
// the two files is what the commentary adds to the mix, and where it is silent the two files are
// the same to the sample: the volume setting silences the commentary and nothing else. The
// commentary speaks in the voice band within moments of each line asked for (the clip's own
// onset, from a silence), calls every goal, and is heard over the rest of the mix; the match is
// never without sound; and the crowd, with nothing happening, holds its level.
void hearCommentaryOfMatch(long seed, int* quietSpellsHeard) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path folder =
        fs::temp_directory_path() / ("pitchside_commentary_heard_" + std::to_string(seed));
    fs::remove_all(folder);
    const std::string traces = "-HALF_SECONDS=30 -SIMRAND_SEED=" + std::to_string(seed) +
                               " -COMMENTARY_TRACE_FILE=commentary.txt -CROWD_TRACE_FILE=crowd.txt "
                               "-PHASE_TRACE_FILE=phases.txt";
    const fs::path spoken = folder / "spoken", silent = folder / "silent";
    fs::create_directories(spoken);
    fs::create_directories(silent);
    {
        // The two runs side by side.
        const std::string command =
            "cd \"" + spoken.string() + "\" && \"" PITCHSIDE_BUILD_DIR "/pitchside\" " +
            "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
            "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -SOUND_WAV_FILE=match.wav " +
            traces + " > out.txt 2>&1 & first=$!; cd \"" + silent.string() + "\" && \"" +
            PITCHSIDE_BUILD_DIR
            "/pitchside\" -HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 "
            "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -SOUND_WAV_FILE=match.wav "
            "-OPTIONS/COMMENTARYVOLUME=0 " +
            traces + " > out.txt 2>&1; second=$?; wait $first; exit $(( $? | second ))";
        ASSERT_EQ(std::system(("bash -c '" + command + "'").c_str()), 0);
    }
    port::sound::WavData withWords, withoutWords;
    std::string error;
    ASSERT_TRUE(port::sound::readWavFile((spoken / "match.wav").string(), &withWords, &error))
        << error;
    ASSERT_TRUE(port::sound::readWavFile((silent / "match.wav").string(), &withoutWords, &error))
        << error;
    // The file is stereo, what a listener's player plays.
    ASSERT_EQ(withWords.channels, 2);
    ASSERT_EQ(withWords.samples.size(), withoutWords.samples.size());
    const double rate = withWords.rate;
    const size_t frames = withWords.samples.size() / 2;
    std::vector<double> mix(frames), rest(frames), words(frames);
    size_t identical = 0;
    for (size_t f = 0; f < frames; ++f) {
        const double a = 0.5 * (withWords.samples[2 * f] + withWords.samples[2 * f + 1]);
        const double b = 0.5 * (withoutWords.samples[2 * f] + withoutWords.samples[2 * f + 1]);
        mix[f] = a, rest[f] = b, words[f] = a - b;
        identical += a == b;
    }

    const std::vector<TraceLine> commentary = firstMatchTrace((spoken / "commentary.txt").string());
    ASSERT_EQ(firstMatchTrace((silent / "commentary.txt").string()).size(), commentary.size())
        << "the commentary asked for the same lines at volume 0";
    StepFrames frameOf;
    std::vector<long long> requests, goals;
    std::vector<const TraceLine*> requestLines;
    long long askedAt = -1; // the frame of the request that follows (its "Q" line)
    std::vector<long> goalSteps;
    std::vector<std::pair<long long, long long>> clips; // frame, clip key
    for (const TraceLine& l : commentary) {
        if (l.kind == "F" && !l.numbers.empty())
            frameOf.marks.push_back({l.step, static_cast<long long>(l.numbers[0])});
        if (l.kind == "P" && l.numbers.size() >= 3)
            clips.push_back(
                {static_cast<long long>(l.numbers[0]), static_cast<long long>(l.numbers[2])});
    }
    ASSERT_GE(frameOf.marks.size(), 100u);
    for (const TraceLine& l : commentary) {
        if (l.kind == "Q" && !l.numbers.empty()) askedAt = static_cast<long long>(l.numbers[0]);
        if (l.kind == "S") {
            ASSERT_GE(askedAt, 0) << "request at step " << l.step << " without its frame";
            requests.push_back(askedAt), requestLines.push_back(&l);
            askedAt = -1;
        }
        if (l.kind == "G") goals.push_back(frameOf.at(l.step)), goalSteps.push_back(l.step);
    }

    // The commentary: its voice band in windows of 20 ms, and where it starts to speak (a window
    // above -45 dBFS after 100 ms and more below it).
    const size_t window = size_t(0.02 * rate);
    const std::vector<double> spokenLevels = windowLevels(voiceBand(words, rate), window);
    const std::vector<double> restLevels = windowLevels(voiceBand(rest, rate), window);
    const double speaking = 32768.0 * std::pow(10.0, -45.0 / 20.0);
    std::vector<long long> onsets;
    std::vector<double> spokenWhileSpeaking;
    int below = 100;
    for (size_t k = 0; k < spokenLevels.size(); ++k) {
        if (spokenLevels[k] <= speaking) {
            ++below;
            continue;
        }
        if (below >= 5) onsets.push_back(static_cast<long long>(k * window));
        below = 0;
        spokenWhileSpeaking.push_back(spokenLevels[k]);
    }
    ASSERT_FALSE(spokenWhileSpeaking.empty()) << "no commentary heard";
    EXPECT_GE(double(identical), 0.5 * double(frames))
        << "where the commentary is silent, the two runs sound the same";

    // Each line asked for is followed by speech within 4 s, nearly always within a second.
    ASSERT_GE(requests.size(), 20u);
    int followed = 0;
    std::vector<double> waits;
    std::string unfollowed; // "<step>:<type>" of each line not followed
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto next = std::lower_bound(onsets.begin(), onsets.end(), requests[i]);
        const double wait = next == onsets.end() ? 1e9 : double(*next - requests[i]) / rate;
        if (next != onsets.end()) waits.push_back(wait);
        followed += wait <= 4.0;
        if (wait > 4.0)
            unfollowed += " " + std::to_string(requestLines[i]->step) + ":" +
                          std::to_string(int(
                              requestLines[i]->numbers.empty() ? -1 : requestLines[i]->numbers[0]));
    }
    EXPECT_GE(double(followed), 0.9 * double(requests.size()))
        << followed << " of " << requests.size() << "; not followed (step:type):" << unfollowed;
    EXPECT_LT(percentile(waits, 0.5), 1.0);

    // The commentary is heard over everything else: its loud words (90th percentile) stand well
    // above what the rest of the mix holds in the voice band most of the time.
    const double wordsDb = dbfs(percentile(spokenWhileSpeaking, 0.9));
    const double restDb = dbfs(percentile(restLevels, 0.5));
    EXPECT_GE(wordsDb - restDb, 10.0) << wordsDb << " over " << restDb;

    // Every goal is called: the goal call's clip is given to the commentary within 5 s, and
    // speech starts within 5 s. (The kick that ends a shoot-out, and the match with it, is
    // followed by the result instead.)
    std::vector<std::pair<long, int>> phases;
    for (const TraceLine& l : firstMatchTrace((spoken / "phases.txt").string()))
        phases.push_back({l.step, std::stoi(l.kind)});
    ASSERT_FALSE(phases.empty());
    ASSERT_FALSE(goals.empty()) << "the short match has its goals (or its shoot-out's)";
    for (size_t i = 0; i < goals.size(); ++i) {
        const long long g = goals[i];
        bool called = goalSteps[i] + 250 >= phases.back().first;
        for (const auto& [frame, key] : clips)
            called =
                called || (key == kGoalCallClip && frame >= g && double(frame - g) <= 5.0 * rate);
        const auto next = std::lower_bound(onsets.begin(), onsets.end(), g);
        EXPECT_TRUE(called) << "goal at " << double(g) / rate << " s";
        EXPECT_TRUE(next != onsets.end() && double(*next - g) <= 5.0 * rate)
            << "no speech after the goal at " << double(g) / rate << " s";
    }

    // From the kick-off to the end the match is never without sound: no second of the mix is
    // silent (the crowd is always there, under the commentary and the play).
    const std::vector<TraceLine> crowd = firstMatchTrace((spoken / "crowd.txt").string());
    const long long from = frameOf.marks.front().second, to = frameOf.marks.back().second;
    const std::vector<double> seconds = windowLevels(mix, size_t(rate));
    double quietest = 0.0;
    for (size_t k = size_t(double(from) / rate); k < size_t(double(to) / rate); ++k)
        quietest = std::min(quietest, dbfs(seconds[k]));
    EXPECT_GT(quietest, -45.0);

    // Quiet play: 10 s of the ball in play with the crowd's excitement steady (within 0.05) and
    // no reaction, chance or goal from 3 s before. The crowd's level (the floor of each second:
    // the 20th percentile of its 50 ms windows, below the ball's contacts and the players'
    // calls) stays within 3 dB.
    std::vector<std::pair<long, double>> excitement;
    std::vector<long> stirs;
    for (const TraceLine& l : crowd) {
        if (l.kind == "R" || l.kind == "E") stirs.push_back(l.step);
        if (l.kind == "L" && !l.numbers.empty()) excitement.push_back({l.step, l.numbers[0]});
    }
    for (const TraceLine& l : commentary)
        if (l.kind == "G") stirs.push_back(l.step);
    const std::vector<double> floors = windowLevels(rest, size_t(0.05 * rate));
    int quietSpells = 0;
    double widest = 0.0;
    for (size_t i = 0; i + 1 < phases.size(); ++i) {
        if (phases[i].second != 9) continue;
        for (long at = phases[i].first; at + 500 <= phases[i + 1].first; at += 50) {
            double lo = 1.0, hi = 0.0;
            for (const auto& [step, level] : excitement)
                if (step >= at && step <= at + 500)
                    lo = std::min(lo, level), hi = std::max(hi, level);
            bool stirred = hi - lo > 0.05;
            for (long s : stirs)
                stirred = stirred || (s >= at - 150 && s <= at + 500);
            if (stirred) continue;
            ++quietSpells;
            const size_t first = size_t(double(frameOf.at(at)) / (0.05 * rate));
            const size_t last = size_t(double(frameOf.at(at + 500)) / (0.05 * rate));
            const size_t perSecond = (last - first) / 10;
            double low = 0.0, high = -200.0;
            for (size_t b = 0; b < 10; ++b) {
                const std::vector<double> part(
                    floors.begin() + std::ptrdiff_t(first + b * perSecond),
                    floors.begin() + std::ptrdiff_t(first + (b + 1) * perSecond));
                const double floor = dbfs(percentile(part, 0.2));
                low = std::min(low, floor), high = std::max(high, floor);
            }
            widest = std::max(widest, high - low);
        }
    }
    // A short match may be busy from end to end; the block of seeds together has quiet play.
    *quietSpellsHeard += quietSpells;
    EXPECT_LT(widest, 3.0);

    std::printf(
        "seed %ld: %zu requests, %d followed by speech within 4 s (median wait %.2f s); words "
        "%.1f dBFS over the rest's %.1f; %zu goals; quietest second %.1f dBFS; %d quiet "
        "spells, the crowd's level within %.1f dB\n",
        seed, requests.size(), followed, percentile(waits, 0.5), wordsDb, restDb, goals.size(),
        quietest, quietSpells, widest);
    fs::remove_all(folder);
}

// The block of seeds, chosen once and never re-picked to make the test pass: 23, 41 and 977.
TEST(MatchHeard, TheCommentaryIsHeardOverACrowdThatHoldsItsLevelInQuietPlay) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    int quietSpells = 0;
    for (long seed : {23L, 41L, 977L})
        hearCommentaryOfMatch(seed, &quietSpells);
    EXPECT_GE(quietSpells, 9) << "the matches have quiet play to listen to";
}

} // namespace
