// The sounds of the default data set: the audio project with the game's event and parameter
// names, an empty parameter map, and one audio module per bank file the game loads, whose
// samples are synthesised here (crowds of many voices for the stands' murmur, roar and
// reactions, and clapping hands; struck tones for the ball's contacts and the woodwork; a
// warbling whistle; voiced shouts for the player calls; noise for rain and the net; blips and
// sweeps for the menus). Each sound's handler sets its level as it plays from the effect mix's
// parameters and its event's arguments (the distance from the camera, the strength of the
// contact, the size of a reaction) and the crowd's excitement. data/audio/ gets the two archives
// and the effect mix files.
#include "tools/lib/data_audio.h"
#include "tools/lib/audio_module_writer.h"
#include "tools/lib/audio_project_writer.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/sound_bank_writer.h"
#include "tools/lib/stream_file_writer.h"

#include "audio/sound_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace Tools {

namespace data_audio_detail {

constexpr int kRate = 22050;
constexpr double kPi = std::numbers::pi;

// A small generator of its own: the data set is the same on every build.
struct Noise {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(int32_t(state)) / 2147483648.0;
    }
    double unit() { return 0.5 * (next() + 1.0); }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

std::vector<int16_t> toSamples(const std::vector<double>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = int16_t(std::lrint(std::max(-32000.0, std::min(32000.0, x[i]))));
    return out;
}

std::vector<int16_t> render(double seconds, const std::function<double(double, Noise&)>& f,
                            uint32_t seed) {
    Noise n{seed};
    std::vector<double> out(size_t(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = f(double(i) / kRate, n);
    return toSamples(out);
}

double rmsOf(const std::vector<double>& x) {
    double e = 0;
    for (double v : x)
        e += v * v;
    return x.empty() ? 0.0 : std::sqrt(e / double(x.size()));
}

void scaleTo(std::vector<double>& x, double rms) {
    const double now = rmsOf(x);
    if (now > 0)
        for (double& v : x)
            v *= rms / now;
}

// Rounds off the rare peaks of a crowd's noise (above about twice its RMS) and brings it back to
// its RMS: as loud, with room left for the commentary and the ball over it.
void tame(std::vector<double>& x, double rms) {
    scaleTo(x, 1.0);
    for (double& v : x)
        v = 2.0 * std::tanh(v / 2.0);
    scaleTo(x, rms);
}

// A two-pole band-pass (constant peak gain), tuned as it runs.
struct Resonator {
    double b0 = 0, a1 = 0, a2 = 0, y1 = 0, y2 = 0;
    void tune(double frequency, double bandwidth) {
        const double r = std::exp(-kPi * bandwidth / kRate);
        a1 = -2.0 * r * std::cos(2.0 * kPi * frequency / kRate);
        a2 = r * r;
        b0 = 1.0 - r;
    }
    double run(double x) {
        const double y = b0 * x - a1 * y1 - a2 * y2;
        y2 = y1, y1 = y;
        return y;
    }
};

// Second-order high-pass (Butterworth): keeps a crowd out of the low band the ball's contacts
// and the referee's players' boots are heard in.
struct HighPass {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    explicit HighPass(double frequency) {
        const double w = 2.0 * kPi * frequency / kRate, c = std::cos(w),
                     al = std::sin(w) / std::sqrt(2.0);
        const double a0 = 1.0 + al;
        b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
        a1 = -2.0 * c / a0, a2 = (1.0 - al) / a0;
    }
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// How the people of one crowd sound: their voices' pitch, how long they hold a syllable, how
// often they pause, the vowels they use (first and second formant ranges), and how much breath
// is in the voice.
struct Voices {
    double pitchLo, pitchHi;
    double syllableLo, syllableHi;
    double pause;                  // chance of a pause after a syllable
    double f1Lo, f1Hi, f2Lo, f2Hi; // Hz
    double breath;                 // share of noise in the excitation
    double glide = 0.0;            // pitch change over a syllable (-0.3: falls by 30%)
};

// Adds one person of a crowd to the sound: syllables of vowels at his own pitch, each with its
// formants, from `from` for `length` samples, at `loudness`.
void addPerson(std::vector<double>& out, size_t from, size_t length, const Voices& v,
               double loudness, Noise& n) {
    Resonator f1, f2;
    double phase = n.unit(), pitch = n.between(v.pitchLo, v.pitchHi);
    size_t at = from;
    const size_t end = std::min(out.size(), from + length);
    while (at < end) {
        const size_t syllable = size_t(n.between(v.syllableLo, v.syllableHi) * kRate);
        const double a = n.between(v.f1Lo, v.f1Hi), b = n.between(v.f2Lo, v.f2Hi);
        f1.tune(a, 90.0), f2.tune(b, 140.0);
        const double base = pitch * n.between(0.92, 1.08);
        for (size_t i = 0; i < syllable && at + i < end; ++i) {
            const double t = double(i) / double(syllable);
            const double f = base * (1.0 + v.glide * t);
            phase += f / kRate;
            double x = v.breath * n.next() * 0.3;
            if (phase >= 1.0) phase -= 1.0, x += 1.0 - v.breath;
            const double env = std::sin(kPi * t);
            out[at + i] += loudness * env * env * (f1.run(x) + 0.5 * f2.run(x));
        }
        at += syllable;
        if (n.unit() < v.pause) at += size_t(n.between(0.05, 0.5) * kRate);
    }
}

// A crowd of `people` voices over a bed of band-limited noise, high-passed, at an RMS.
std::vector<double> crowdOf(size_t length, int people, const Voices& v, double bedShare,
                            double bedLow, double bedHigh, double rms, uint32_t seed) {
    Noise n{seed};
    std::vector<double> voices(length, 0.0);
    for (int p = 0; p < people; ++p) {
        // Nearer and further people; each starts at his own moment.
        const size_t start = size_t(n.between(0.0, 0.4) * kRate);
        addPerson(voices, start, length, v, n.between(0.3, 1.0), n);
        addPerson(voices, 0, start, v, n.between(0.3, 1.0), n);
    }
    scaleTo(voices, 1.0);
    std::vector<double> bed(length);
    Resonator lo;
    lo.tune((bedLow + bedHigh) / 2.0, bedHigh - bedLow);
    for (double& x : bed)
        x = lo.run(n.next());
    scaleTo(bed, 1.0);
    std::vector<double> out(length);
    HighPass cut(220.0), cut2(220.0);
    for (size_t i = 0; i < length; ++i)
        out[i] = cut2.run(cut.run((1.0 - bedShare) * voices[i] + bedShare * bed[i]));
    tame(out, rms);
    return out;
}

// A loop whose end runs on into its start: `raw` holds the loop's length plus `fade` samples
// more, and those last ones are blended (equal power) into the first, so the join is never heard
// and the level does not dip there.
std::vector<int16_t> seamlessLoop(std::vector<double> raw, size_t fade) {
    const size_t length = raw.size() - fade;
    for (size_t i = 0; i < fade; ++i) {
        const double t = (double(i) + 0.5) / double(fade);
        raw[i] = std::sin(0.5 * kPi * t) * raw[i] + std::cos(0.5 * kPi * t) * raw[length + i];
    }
    raw.resize(length);
    return toSamples(raw);
}

// The crowd murmur: people talking among themselves, no one loud.
const Voices kMurmur = {95, 210, 0.10, 0.28, 0.35, 300, 750, 900, 2200, 0.35};
// The roar of a crowd that sees a chance: longer, louder, higher vowels.
const Voices kRoar = {170, 330, 0.35, 0.9, 0.1, 600, 850, 1000, 1400, 0.45};

std::vector<int16_t> crowdLoop(double seconds, const Voices& v, int people, double rms,
                               uint32_t seed) {
    const size_t fade = size_t(1.5 * kRate);
    return seamlessLoop(
        crowdOf(size_t(seconds * kRate) + fade, people, v, 0.25, 250, 1800, rms, seed), fade);
}

// A one-shot reaction of the crowd: the people's sound shaped by an envelope (rise, hold, fall).
std::vector<int16_t> reaction(double seconds, const Voices& v, double rise, double fall, double rms,
                              uint32_t seed) {
    std::vector<double> x = crowdOf(size_t(seconds * kRate), 36, v, 0.3, 300, 2500, rms, seed);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        const double up = rise > 0 ? std::min(1.0, t / rise) : 1.0;
        const double down = std::min(1.0, (seconds - t) / fall);
        x[i] *= up * std::max(0.0, down);
    }
    return toSamples(x);
}

// Hands clapping: short bursts of bright noise at random moments, many hands at once.
std::vector<int16_t> applause(double seconds, double claps, double rms, uint32_t seed) {
    Noise n{seed};
    std::vector<double> x(size_t(seconds * kRate), 0.0);
    const size_t count = size_t(claps * seconds);
    for (size_t c = 0; c < count; ++c) {
        const size_t at = size_t(n.unit() * double(x.size()));
        const double loud = n.between(0.2, 1.0);
        Resonator body;
        body.tune(n.between(900, 2400), 900);
        for (size_t i = 0; i < 200 && at + i < x.size(); ++i)
            x[at + i] += loud * body.run(n.next()) * std::exp(-double(i) / 40.0);
    }
    HighPass cut(300.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        x[i] = cut.run(x[i]) * std::min(1.0, t / 0.15) * std::min(1.0, (seconds - t) / 0.6);
    }
    tame(x, rms);
    return toSamples(x);
}

// A crowd whistling its disapproval: many people each on a wavering high note.
std::vector<int16_t> whistling(double seconds, double rms, uint32_t seed) {
    Noise n{seed};
    std::vector<double> x(size_t(seconds * kRate), 0.0);
    for (int p = 0; p < 14; ++p) {
        const double f = n.between(1200, 2000), wobble = n.between(4, 7), loud = n.between(0.3, 1);
        const double start = n.between(0, 0.3), stop = seconds - n.between(0, 0.4);
        double phase = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = double(i) / kRate;
            if (t < start || t > stop) continue;
            phase += 2.0 * kPi * f * (1.0 + 0.02 * std::sin(2.0 * kPi * wobble * t)) / kRate;
            const double edge = std::min(1.0, std::min(t - start, stop - t) * 10.0);
            x[i] += loud * edge * std::sin(phase);
        }
    }
    scaleTo(x, rms);
    return toSamples(x);
}

// A ball struck: the boot's thud (a low tone falling in pitch), the leather's knock (a short
// mid-range resonance) and the crack of the contact, driven a little into saturation so that it
// carries over a crowd as a real contact does.
std::vector<int16_t> strike(double seconds, double frequency, double decay, double knock,
                            double click, double peak, uint32_t seed) {
    Noise n{seed};
    Resonator leather;
    leather.tune(frequency * 5.5, 120);
    std::vector<double> x(size_t(seconds * kRate));
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2.0 * kPi * frequency * (1.0 - 0.3 * t / seconds) / kRate;
        const double crack = n.next() * std::exp(-t * 700.0) * click;
        const double hit = crack + (i < 20 ? 1.0 : 0.0);
        x[i] = std::sin(phase) * std::min(1.0, t * 500.0) * std::exp(-t * decay) +
               knock * 4.0 * leather.run(hit) + crack;
    }
    double top = 0;
    for (double v : x)
        top = std::max(top, std::abs(v));
    for (double& v : x)
        v = peak * std::tanh(2.0 * v / top) / std::tanh(2.0);
    return toSamples(x);
}

// A decaying tone with a noisy attack: the post, the ball on the ground.
std::vector<int16_t> thump(double seconds, double frequency, double decay, double click,
                           double amplitude, uint32_t seed) {
    return render(
        seconds,
        [&](double t, Noise& n) {
            const double body = std::sin(2.0 * kPi * frequency * t * (1.0 - 0.3 * t / seconds));
            const double attack = n.next() * std::exp(-t * 400.0) * click;
            return 0.4 * amplitude * (body * std::exp(-t * decay) + attack);
        },
        seed);
}

std::vector<int16_t> whistle(double seconds) {
    double phase = 0;
    return render(
        seconds,
        [&](double t, Noise& n) {
            // The pea's warble: the frequency swings a little, 28 times a second.
            phase += 2.0 * kPi * (2600.0 + 120.0 * std::sin(2.0 * kPi * 28.0 * t)) / kRate;
            const double edge = std::min(1.0, std::min(t, seconds - t) * 40.0);
            return 9000.0 * edge * (std::sin(phase) + 0.15 * n.next());
        },
        7);
}

// A player's shout: a voiced burst with a moving formant, at his own pitch and length.
std::vector<int16_t> call(double pitch, double seconds, double formantFrom, double formantTo,
                          uint32_t seed) {
    Noise n{seed};
    Resonator f1, f2;
    std::vector<double> x(size_t(seconds * kRate));
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / double(x.size());
        f1.tune(formantFrom + (formantTo - formantFrom) * t, 110);
        f2.tune(2.0 * (formantFrom + (formantTo - formantFrom) * t) + 500, 180);
        phase += pitch * (1.0 + 0.15 * std::sin(kPi * t)) / kRate;
        double e = 0.2 * n.next();
        if (phase >= 1.0) phase -= 1.0, e += 1.0;
        const double env = std::min(1.0, t * 12.0) * std::min(1.0, (1.0 - t) * 5.0);
        x[i] = env * (f1.run(e) + 0.6 * f2.run(e));
    }
    scaleTo(x, 1800.0);
    return toSamples(x);
}

std::vector<int16_t> blip(double frequency, double seconds) {
    return render(
        seconds,
        [&](double t, Noise&) {
            return 3600.0 * std::exp(-t * 18.0) * std::sin(2 * kPi * frequency * t);
        },
        1);
}

// Noise through a band that moves from one frequency to another: whooshes and transitions.
std::vector<int16_t> sweep(double seconds, double from, double to, uint32_t seed) {
    double lo = 0, band = 0;
    return render(
        seconds,
        [&](double t, Noise& n) {
            const double f = from + (to - from) * t / seconds;
            const double a = std::min(0.9, 2.0 * kPi * f / kRate);
            lo += a * (n.next() - lo);
            band += a * (lo - band);
            return 10400.0 * (lo - band) * std::sin(kPi * t / seconds);
        },
        seed);
}

std::vector<int16_t> chord(double seconds) {
    return render(
        seconds,
        [&](double t, Noise&) {
            const double notes[3] = {220.0, 277.18, 329.63};
            double v = 0;
            for (double f : notes)
                v += std::sin(2.0 * kPi * f * t);
            return 1200.0 * v * (0.6 + 0.4 * std::sin(2.0 * kPi * 2.0 * t));
        },
        1);
}

// What sets a sound's level as it plays: the mix parameters (0..32767 each) that scale it, and
// which of its event's arguments it follows.
struct Level {
    std::vector<std::string> parameters;
    int distance = -1; // argument index of the distance (0..500): nearer is louder
    int force = -1;    // argument index of a strength (0..100) or speed (0..60)
    int forceTop = 0;  // that argument's top
    int reaction = -1; // argument index of a crowd reaction's level (0..2)
    // 0: none; 1: the crowd's excitement ("gCrowdloop_Intensity", 0..100) lifts it from a
    // murmur; 2: it is heard only as the crowd gets excited.
    int excitement = 0;
    // A celebration that dies down: from its start the level falls to this share (percent) over
    // fadeMs, and holds there until the sound is stopped (0: no fall).
    int fadeTo = 0;
    int fadeMs = 0;
};

struct Sound {
    std::string event;
    std::vector<std::vector<int16_t>> samples; // a player each (two: left and right), or variants
    bool loops; // a looping zone, and a handler that stops it when the event is released
    Level level = {};
    int argumentCount = 0;
    bool variants = false; // the samples are variants, one chosen at random, at a varied pitch
};

// The handler's own state: player nodes at 0x00 and 0x40 (items from 0x1C: volume, pan, pitch),
// then the nodes that work out the level.
constexpr uint32_t kPlayerBytes = 0x40, kProduct = 0x80, kDistanceSum = 0xA8,
                   kDistanceDivide = 0xB8, kForceSum = 0xC0, kCap = 0xD0, kExciteSum = 0xE0,
                   kPickVariant = 0xF0, kPickPitch = 0x100, kFade = 0x110, kStateBytes = 0x130;
// A sound's distance term is kNearDistance * 2 / (distance + kNearDistance): full at 25 yards
// from the camera (100 quarter yards), about 3 dB down at 50 yards and 7 dB at 100, as a
// broadcast's microphones around the pitch hear it. Nearer sounds are not made louder.
constexpr int32_t kNearDistance = 100;

int32_t floatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The program lines that work out the level into each player's volume item, and the words the
// nodes start with. The level is the product of the mix parameters (of 32767), the distance
// term, the force term (0.75..1 over the argument's range: the ball struck hard is a little
// louder), the reaction term (1..3 of 3: a goal's cheer is far louder than a save's) and the
// excitement term.
std::string levelProgram(const Level& l, int players, std::vector<AudioModuleWriter::Word>* words) {
    std::string p;
    int inputs = 0;
    double scale = 1.0;
    auto input = [&](const std::string& from) {
        p += from + "\n store " + std::to_string(kProduct + 8 + 4 * inputs) + "\n";
        ++inputs;
    };
    for (size_t i = 0; i < l.parameters.size(); ++i) {
        input(" load param" + std::to_string(i) + "+24");
        scale /= 32767.0;
    }
    auto argument = [](int index) { return "args+" + std::to_string(0x14 + 4 * index); };
    if (l.distance >= 0) {
        words->push_back({kDistanceSum, 2, 1});
        words->push_back({kDistanceSum + 8, kNearDistance});
        words->push_back({kDistanceDivide, 2 * kNearDistance * 4096});
        p += " load " + argument(l.distance) + "\n store " + std::to_string(kDistanceSum + 4) +
             "\n call 22 " + std::to_string(kDistanceSum) + "\n store " +
             std::to_string(kDistanceDivide + 4) + "\n";
        input(" call 25 " + std::to_string(kDistanceDivide));
        scale /= 4096.0;
    }
    if (l.force >= 0 || l.reaction >= 0) {
        const int top = l.force >= 0 ? l.forceTop : 2;
        const int offset = l.force >= 0 ? 3 * top : 1;
        words->push_back({kForceSum, 2, 1});
        words->push_back({kForceSum + 8, offset});
        p += " load " + argument(l.force >= 0 ? l.force : l.reaction) + "\n store " +
             std::to_string(kForceSum + 4) + "\n";
        input(" call 22 " + std::to_string(kForceSum));
        scale /= double(top + offset);
    }
    if (l.fadeTo > 0) {
        words->push_back({kFade, floatBits(4096.0f)});
        words->push_back({kFade + 0x10, l.fadeMs});
        words->push_back({kFade + 0x14, 4096});
        words->push_back({kFade + 0x18, 4096 * l.fadeTo / 100});
        input(" call 29 " + std::to_string(kFade));
        scale /= 4096.0;
    }
    if (l.excitement != 0) {
        const int param = int(l.parameters.size()); // the last parameter input
        words->push_back({kCap, 2, 1});
        words->push_back({kCap + 8, 100});
        words->push_back({kExciteSum, 2, 1});
        // The murmur is at 0.45 of its top with nothing happening; the roar starts from nothing.
        const int from = l.excitement == 1 ? 82 : 0;
        words->push_back({kExciteSum + 8, from});
        p += " load param" + std::to_string(param) + "+24\n store " + std::to_string(kCap + 4) +
             "\n call 19 " + std::to_string(kCap) + "\n store " + std::to_string(kExciteSum + 4) +
             "\n";
        input(" call 22 " + std::to_string(kExciteSum));
        scale /= double(100 + from);
    }
    words->push_back({kProduct, inputs, 1});
    words->push_back({kProduct + 4, floatBits(float(scale * 32767.0))});
    if (inputs == 0) return "";
    p += " call 21 " + std::to_string(kProduct) + "\n";
    for (int k = 0; k < players; ++k)
        p += " store " + std::to_string(kPlayerBytes * uint32_t(k) + 0x1C + 8) + "\n";
    return p;
}

// One module: a bank of the sounds, and per sound a handler of its event with its player nodes.
bool buildModule(const std::vector<Sound>& sounds, std::vector<uint8_t>* image,
                 std::string* error) {
    SoundBankWriter bank;
    AudioModuleWriter w;
    int next = 0;
    for (const Sound& s : sounds) {
        AudioModuleWriter::Handler h;
        h.event = s.event;
        h.maxLive = 4;
        h.stateBytes = kStateBytes;
        h.parameters = s.level.parameters;
        if (s.level.excitement != 0) h.parameters.push_back("gCrowdloop_Intensity");
        h.takeArguments = s.argumentCount > 0;
        h.argumentCount = uint8_t(s.argumentCount);
        std::vector<AudioModuleWriter::Choice> variantChoices;
        const int players = s.variants ? 1 : int(s.samples.size());
        for (size_t k = 0; k < s.samples.size(); ++k) {
            const int data = bank.addSamples(s.samples[k]);
            SoundBankWriter::Zone& z = bank.addZone(next);
            const int32_t length = int32_t(s.samples[k].size());
            z.value(160, 8).value(132, kRate).value(133, length).offset(136, data);
            if (s.loops) z.value(134, 0).value(135, length - 1);
            variantChoices.push_back({0, 0, uint32_t(next), 0});
            ++next;
        }
        for (int k = 0; k < players; ++k) {
            const uint32_t at = kPlayerBytes * uint32_t(k);
            const int choices = w.addChoices(
                s.variants ? variantChoices
                           : std::vector<AudioModuleWriter::Choice>{variantChoices[size_t(k)]});
            h.players.push_back(at);
            h.words.push_back({at + 0x04, 0, 4, choices});
            h.words.push_back({at + 0x18, 1});
            // Items: the volume (full until worked out), the pan (two players: left and right
            // of the middle) and the pitch.
            h.words.push_back({at + 0x0E, 3, 1});
            h.words.push_back({at + 0x1C, 2, 1});
            h.words.push_back({at + 0x1C + 8, 32767});
            h.words.push_back({at + 0x28, 3, 1});
            h.words.push_back({at + 0x28 + 8, players == 2 ? (k == 0 ? 0xD000 : 0x3000) : 0});
            h.words.push_back({at + 0x34, 0, 1});
            h.words.push_back({at + 0x34 + 8, 4096});
        }
        std::string program = levelProgram(s.level, players, &h.words);
        if (s.variants) {
            // A variant and a pitch of their own for every call, drawn once as it starts.
            h.words.push_back({kPickVariant, 0});
            h.words.push_back({kPickVariant + 4, int32_t(s.samples.size())});
            h.words.push_back({kPickVariant + 0x0C, 1});
            h.words.push_back({kPickPitch, 3600});
            h.words.push_back({kPickPitch + 4, 1000});
            h.words.push_back({kPickPitch + 0x0C, 1});
            program += " call 7 " + std::to_string(kPickVariant) + "\n store 0x14\n call 7 " +
                       std::to_string(kPickPitch) + "\n store " + std::to_string(0x34 + 8) +
                       "\n const 0\n store " + std::to_string(kPickVariant + 0x0C) + "\n store " +
                       std::to_string(kPickPitch + 0x0C) + "\n";
        }
        std::string play, stop;
        for (int k = 0; k < players; ++k) {
            const std::string node = std::to_string(kPlayerBytes * uint32_t(k));
            play += " call 27 " + node + "\n";
            stop += " const 0\n store " + std::to_string(kPlayerBytes * uint32_t(k) + 0x18) +
                    "\n call 27 " + node + "\n";
        }
        if (s.loops) {
            // Plays while the event is held; its release stops the sound and ends the instance.
            h.watchRelease = true;
            program += " call 0 release\n jz play\n" + stop +
                       " const 1\n store backref+12\n call 4 backref\n end\nplay:\n" + play +
                       " end\n";
        } else {
            // Plays its sound to the end, then ends.
            program += play + " jz done\n end\ndone:\n const 1\n store backref+12\n"
                              " call 4 backref\n end\n";
        }
        h.program = program;
        w.addHandler(std::move(h));
    }
    w.setBank(0, bank.image());
    return w.image(image, error);
}

Sound effect(const char* event, std::vector<int16_t> samples, const char* volume, int arguments,
             int force = -1, int forceTop = 0) {
    Level l;
    l.parameters = {"gMaster_volume", "gPitch_sfx_master_volume", volume};
    l.distance = 1;
    l.force = force;
    l.forceTop = forceTop;
    return {event, {std::move(samples)}, false, l, arguments};
}

Sound whistleSound() {
    Sound s = effect("sfx_whistle", whistle(0.5), "gsfx_whistle_volume", 3);
    s.level.distance = -1;
    return s;
}

std::vector<Sound> pitchEffects(bool wet) {
    const double damp = wet ? 1.4 : 1.0;
    return {
        effect("sfx_kick", strike(0.25, 95.0, 22.0 * damp, 0.5, 0.9, 24000.0, 11),
               "gsfx_kick_volume", 4, 2, 100),
        effect("sfx_bounce", strike(0.18, 140.0, 30.0 * damp, 0.4, 0.5, 20000.0, 12),
               "gsfx_bounce_volume", 3, 2, 60),
        effect("sfx_chest", strike(0.2, 80.0, 30.0, 0.3, 0.3, 16000.0, 13), "gsfx_chest_volume", 3,
               2, 60),
        effect("sfx_head", strike(0.2, 180.0, 28.0, 0.5, 0.6, 24000.0, 14), "gsfx_head_volume", 4,
               2, 100),
        effect("sfx_catch", strike(0.15, 220.0, 40.0, 0.6, 0.8, 22000.0, 15), "gsfx_catch_volume",
               3, 2, 60),
        effect("sfx_net", sweep(0.6, 3000.0, 800.0, 16), "gsfx_net_volume", 3),
        effect("sfx_pass", strike(0.2, 120.0, 26.0 * damp, 0.4, 0.7, 24000.0, 17),
               "gsfx_pass_volume", 3, 2, 100),
        effect("sfx_post", thump(0.9, 620.0, 5.0, 1.0, 12000.0, 18), "gsfx_post_volume", 3),
        effect("sfx_punch", strike(0.15, 160.0, 35.0, 0.7, 1.0, 24000.0, 19), "gsfx_punch_volume",
               4, 2, 100),
        effect("sfx_slide", sweep(0.5, 1500.0, 400.0, 20), "gsfx_slide_volume", 2),
        effect("sfx_trap", strike(0.15, 110.0, 35.0, 0.3, 0.4, 18000.0, 21), "gsfx_trap_volume", 3,
               2, 60),
        // The referee's whistle is made to carry across the ground: heard alike wherever he is.
        whistleSound(),
        effect("sfx_collision", thump(0.2, 70.0, 25.0, 0.8, 8000.0, 22), "gsfx_collision_volume",
               2),
    };
}

Sound crowdSound(const char* event, std::vector<int16_t> samples, const char* volume, bool loops) {
    Level l;
    l.parameters = {"gMaster_volume", volume};
    l.reaction = 0;
    return {event, {std::move(samples)}, loops, l, 1};
}

// The Oh of a crowd that has just seen a chance go by: everyone on one vowel, falling.
const Voices kGasp = {150, 280, 0.5, 0.9, 0.0, 480, 560, 800, 950, 0.35, -0.25};
// Booing: a long low "oo".
const Voices kBoo = {95, 170, 0.7, 1.4, 0.05, 280, 360, 650, 850, 0.3, -0.05};

std::vector<Sound> reactions(bool whistles) {
    return {
        crowdSound("Crowdevt_Cheer", reaction(1.8, kRoar, 0.1, 1.0, 6000.0, 31),
                   "gCrowdevt_Cheer_volume", false),
        crowdSound("Crowdevt_Applause", applause(2.5, 220.0, 2500.0, 32),
                   "gCrowdevt_Applause_volume", false),
        whistles ? crowdSound("Crowdevt_Boos", whistling(1.8, 3000.0, 33),
                              "gCrowdevt_Whistles_volume", false)
                 : crowdSound("Crowdevt_Boos", reaction(1.8, kBoo, 0.2, 0.6, 4000.0, 33),
                              "gCrowdevt_Boos_volume", false),
        crowdSound("Crowdevt_Oh_Long", reaction(1.6, kGasp, 0.1, 0.9, 4500.0, 34),
                   "gCrowdevt_Oh_Long_volume", false),
        crowdSound("Crowdevt_Oh_Short", reaction(0.8, kGasp, 0.06, 0.5, 4500.0, 35),
                   "gCrowdevt_Oh_Short_volume", false),
        {"NIS_PlayersArgue",
         {call(180.0, 0.4, 500, 900, 36)},
         true,
         Level{{"gMaster_volume", "gNIS_PlayersArguing_volume"}}},
        {"NIS_PlayersCelebrate",
         {reaction(2.0, kRoar, 0.05, 0.05, 4000.0, 37)},
         true,
         Level{{"gMaster_volume", "gNIS_PlayersCelebrate_volume"}}},
    };
}

// The home crowd's goal celebration: a roar that dies down over five seconds to a third, where
// it holds until play restarts.
Sound homeGoal() {
    Sound s =
        crowdSound("Crowdevt_HomeGoal",
                   seamlessLoop(crowdOf(size_t(9.5 * kRate), 48, kRoar, 0.3, 300, 2500, 5500.0, 43),
                                size_t(1.5 * kRate)),
                   "gCrowdevt_HomeGoal_volume", true);
    s.level.fadeTo = 35;
    s.level.fadeMs = 5000;
    return s;
}

// The crowd's bed, heard all match: a murmur on the left and another on the right (long loops of
// different lengths, so that nothing is heard to repeat), and the roar that rises with the
// crowd's excitement; the home crowd's goal celebration.
std::vector<Sound> crowdLoops() {
    Level murmur{{"gMaster_volume", "gcrowd_ramloop_volume"}};
    murmur.excitement = 1;
    Level roar{{"gMaster_volume", "gCrowd_streamloop_volume"}};
    roar.excitement = 2;
    return {
        {"crowd_ramloop",
         {crowdLoop(11.3, kMurmur, 40, 2000.0, 41), crowdLoop(13.7, kMurmur, 40, 2000.0, 45)},
         true,
         murmur,
         1},
        {"crowd_streamloop",
         {crowdLoop(9.1, kRoar, 36, 4200.0, 42), crowdLoop(12.9, kRoar, 36, 4200.0, 46)},
         true,
         roar,
         1},
        homeGoal(),
    };
}

// A team's player calls: five shouts of the voice group's pitch, one drawn for every call.
Sound playerCalls(const char* event, double pitch, uint32_t seed) {
    std::vector<std::vector<int16_t>> shouts;
    const double shapes[5][3] = {
        {0.30, 600, 900}, {0.22, 700, 650}, {0.38, 500, 1000}, {0.26, 800, 700}, {0.34, 550, 800}};
    for (int i = 0; i < 5; ++i)
        shouts.push_back(call(pitch * (0.9 + 0.05 * i), shapes[i][0], shapes[i][1], shapes[i][2],
                              seed + uint32_t(i)));
    Level l{{"gMaster_volume", "gPlayerCalls_master_volume"}};
    l.distance = 0;
    return {event, shouts, false, l, 2, true};
}

Sound plain(const char* event, std::vector<int16_t> samples, bool loops) {
    return {event, {std::move(samples)}, loops};
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

} // namespace data_audio_detail

bool buildAudioArchives(std::vector<BigMember>* bank, std::vector<BigMember>* streamArchive,
                        std::string* error) {
    using namespace data_audio_detail;
    AudioProjectWriter project;
    for (int i = 0; i < AEV_COUNT; ++i)
        project.addEvent(AUDIO_eventName(i));
    for (int i = 0; i < AUDIO_PARAMETER_COUNT; ++i)
        project.addParameter(AUDIO_parameterName(i), 32767);
    *bank = {{"koru2005.csi", project.image()}, {"koru2005.a1c", ParameterMapWriter().image()}};

    struct Module {
        std::vector<std::string> files;
        std::vector<Sound> sounds;
    };
    std::vector<Module> modules = {
        {{"crowdloops.abk", "crowdloopsSmStad.abk"}, crowdLoops()},
        {{"pitch_sfx_dry.abk", "pitch_sfx_fun.abk"}, pitchEffects(false)},
        {{"pitch_sfx_wet.abk"}, pitchEffects(true)},
        {{"rainloop.abk"},
         {{"rainloop",
           {seamlessLoop(crowdOf(size_t(6.5 * kRate), 0, kMurmur, 1.0, 2500, 9000, 2400.0, 51),
                         size_t(1.0 * kRate))},
           true,
           Level{{"gMaster_volume", "gRain_volume"}}}}},
        {{"crowdreactions_boos.abk", "reactionsSmStad_boos.abk"}, reactions(false)},
        {{"crowdreactions_whistles.abk", "reactionsSmStad_whistles.abk"}, reactions(true)},
        {{"playercalls00.abk"}, {playerCalls("playercalls00", 150.0, 61)}},
        {{"playercalls01.abk"}, {playerCalls("playercalls01", 120.0, 66)}},
        {{"music_loadloop05.abk"}, {plain("music_loadloop", chord(2.0), true)}},
        {{"practicepitch.abk"},
         {plain("practicepitch",
                seamlessLoop(crowdOf(size_t(6.0 * kRate), 6, kMurmur, 0.5, 250, 1500, 1200.0, 71),
                             size_t(1.0 * kRate)),
                true)}},
        {{"Transition_sfx.abk"}, {plain("sfx_transition", sweep(0.7, 300.0, 4000.0, 72), false)}},
        {{"fesfx.abk"},
         {plain("confirm", blip(880.0, 0.15), false), plain("leftright", blip(660.0, 0.08), false),
          plain("updown", blip(550.0, 0.08), false), plain("sideselect", blip(740.0, 0.1), false),
          plain("fadein", sweep(0.4, 400.0, 2500.0, 81), false),
          plain("fadeout", sweep(0.4, 2500.0, 400.0, 82), false),
          plain("cancel", blip(330.0, 0.15), false),
          plain("whoosh", sweep(0.35, 800.0, 5000.0, 83), false)}},
        {{"besfx.abk"},
         {plain("confirm", blip(880.0, 0.15), false), plain("updown", blip(550.0, 0.08), false),
          plain("leftright", blip(660.0, 0.08), false), plain("cancel", blip(330.0, 0.15), false)}},
        {{"Moments.abk"},
         {plain("Moment",
                seamlessLoop(crowdOf(size_t(6.0 * kRate), 0, kMurmur, 1.0, 60, 400, 1800.0, 91),
                             size_t(1.0 * kRate)),
                true)}},
        {{"VL_NIS.abk"},
         {plain("VL_Stinger", sweep(0.8, 200.0, 3000.0, 92), true),
          plain("NIS_VL_INTRO_GROUP", chord(1.5), true),
          plain("NIS_VL_INTRO_FINAL", chord(1.5), true),
          plain("NIS_VL_LOSE", reaction(1.5, kBoo, 0.2, 0.5, 3000.0, 93), true),
          plain("NIS_VL_FINAL_WIN", reaction(2.0, kRoar, 0.1, 0.5, 7000.0, 94), true)}},
    };
    for (const Module& m : modules) {
        std::vector<uint8_t> image;
        if (!buildModule(m.sounds, &image, error)) {
            if (error) *error = m.files[0] + ": " + *error;
            return false;
        }
        for (const std::string& f : m.files)
            bank->push_back({f, image});
    }
    // The stream archive holds the crowd's streamed loop; the modules play from their banks.
    StreamFileHeader header;
    header.codec = 8;
    const std::vector<int16_t> murmur = crowdLoop(2.0, kMurmur, 24, 2000.0, 44);
    header.totalSamples = uint32_t(murmur.size() / 441 * 441);
    std::vector<StreamDataChunk> chunks;
    for (size_t at = 0; at + 441 <= murmur.size(); at += 441) {
        StreamDataChunk d;
        d.samples = 441;
        std::vector<uint8_t> bytes;
        for (size_t i = at; i < at + 441; ++i) {
            bytes.push_back(uint8_t(uint16_t(murmur[i])));
            bytes.push_back(uint8_t(uint16_t(murmur[i]) >> 8));
        }
        d.channels.assign(1, bytes);
        chunks.push_back(d);
    }
    *streamArchive = {{"crowdloops.ast", writeStreamFile(header, chunks)}};
    return true;
}

bool buildAudioData(const char*, const char* outputFolder) {
    namespace fs = std::filesystem;
    using namespace data_audio_detail;
    const fs::path folder = fs::path(outputFolder) / "data" / "audio";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<BigMember> bank, streams;
    std::string error;
    const BigWriteOptions options;
    if (!buildAudioArchives(&bank, &streams, &error)) {
        std::fprintf(stderr, "mkdata: audio module %s\n", error.c_str());
        return false;
    }
    if (!writeBigArchive((folder / "aemsbank.big").string(), bank, options, &error) ||
        !writeBigArchive((folder / "aemsstrm.big").string(), streams, options, &error)) {
        std::fprintf(stderr, "mkdata: audio archives: %s\n", error.c_str());
        return false;
    }
    // Effect mixes: every row at full level (missing keys read as full too); the small stadium
    // and the practice pitch are quieter in their crowds.
    const std::string full = "# The effect mix: each key drives one volume of the audio project "
                             "(0..32767).\nMASTER_MAIN = 32767\nMASTER_SFX = 32767\n";
    bool ok = writeFile(folder / "mix_mot.ini", full) && writeFile(folder / "mix_onp.ini", full);
    ok = writeFile(folder / "mix_sml.ini", full + "MISC_CROWD_RAMLOOP = 20000\n") && ok;
    ok = writeFile(folder / "mix_prp.ini", full + "_PRACTICE_PITCH_AMBIENCE = 24000\n") && ok;
    if (!ok) std::fprintf(stderr, "mkdata: cannot write the effect mixes\n");
    return ok;
}

} // namespace Tools
