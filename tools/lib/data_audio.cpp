// The sounds of the default data set: the audio project with the game's event and parameter
// names, an empty parameter map, and one audio module per bank file the game loads, whose
// samples are synthesised here (noise shaped into crowds, rain and the net; decaying tones for
// kicks, bounces and the woodwork; a warbling whistle; voiced bursts for the player calls; blips
// and sweeps for the menus). data/audio/ gets the two archives and the effect mix files.
#include "tools/lib/data_audio.h"
#include "tools/lib/audio_module_writer.h"
#include "tools/lib/audio_project_writer.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/sound_bank_writer.h"
#include "tools/lib/stream_file_writer.h"

#include "audio/sound_events.h"

#include <cmath>
#include <cstdio>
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
};

std::vector<int16_t> render(double seconds, const std::function<double(double, Noise&)>& f,
                            uint32_t seed) {
    Noise n{seed};
    std::vector<int16_t> out(size_t(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double v = f(double(i) / kRate, n);
        // Headroom: a busy moment stacks a crowd loop, reactions and several effects.
        const double scaled = 0.4 * v;
        out[i] = int16_t(std::lrint(std::max(-32000.0, std::min(32000.0, scaled))));
    }
    return out;
}

// One-pole low-passed noise: a crowd's murmur or roar, with a slow swell.
std::vector<int16_t> crowd(double seconds, double amplitude, double smoothing, double swell,
                           uint32_t seed) {
    double y = 0;
    return render(
        seconds,
        [&](double t, Noise& n) {
            y += smoothing * (n.next() - y);
            const double wave = 1.0 + swell * std::sin(2.0 * kPi * t / seconds);
            // Fade the ends a little so a loop joins without a click.
            const double edge = std::min(1.0, std::min(t, seconds - t) * 50.0);
            return amplitude * y / std::sqrt(smoothing) * wave * edge;
        },
        seed);
}

// A decaying tone with a noisy attack: kicks, bounces, the post.
std::vector<int16_t> thump(double seconds, double frequency, double decay, double click,
                           double amplitude, uint32_t seed) {
    return render(
        seconds,
        [&](double t, Noise& n) {
            const double body = std::sin(2.0 * kPi * frequency * t * (1.0 - 0.3 * t / seconds));
            const double attack = n.next() * std::exp(-t * 400.0) * click;
            return amplitude * (body * std::exp(-t * decay) + attack);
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
            return 11000.0 * edge * (std::sin(phase) + 0.15 * n.next());
        },
        7);
}

// A voiced burst with a moving formant: a player's call.
std::vector<int16_t> call(double pitch, uint32_t seed) {
    const double seconds = 0.35;
    return render(
        seconds,
        [&](double t, Noise&) {
            const double env = std::sin(kPi * t / seconds);
            double v = 0;
            for (int h = 1; h <= 8; ++h) {
                const double formant = 700.0 + 500.0 * t / seconds;
                const double weight = 1.0 / (1.0 + std::pow((h * pitch - formant) / 300.0, 2));
                v += weight * std::sin(2.0 * kPi * h * pitch * t);
            }
            return 7000.0 * env * v;
        },
        seed);
}

std::vector<int16_t> blip(double frequency, double seconds) {
    return render(
        seconds,
        [&](double t, Noise&) {
            return 9000.0 * std::exp(-t * 18.0) * std::sin(2 * kPi * frequency * t);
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
            return 26000.0 * (lo - band) * std::sin(kPi * t / seconds);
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
            return 3000.0 * v * (0.6 + 0.4 * std::sin(2.0 * kPi * 2.0 * t));
        },
        1);
}

struct Sound {
    std::string event;
    std::vector<int16_t> samples;
    bool loops; // a looping zone, and a handler that stops it when the event is released
};

// One module: a bank of the sounds, and per sound a handler of its event with a player node.
bool buildModule(const std::vector<Sound>& sounds, std::vector<uint8_t>* image,
                 std::string* error) {
    SoundBankWriter bank;
    AudioModuleWriter w;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const Sound& s = sounds[i];
        const int data = bank.addSamples(s.samples);
        SoundBankWriter::Zone& z = bank.addZone(int(i));
        z.value(160, 8).value(132, kRate).value(133, int32_t(s.samples.size())).offset(136, data);
        if (s.loops) z.value(134, 0).value(135, int32_t(s.samples.size()) - 1);
        const int choices = w.addChoices({{0, 0, uint32_t(i), 0}});
        AudioModuleWriter::Handler h;
        h.event = s.event;
        h.maxLive = 4;
        h.players = {0};
        h.words.push_back({0x04, 0, 4, choices});
        h.words.push_back({0x18, 1});
        h.stateBytes = 0x40;
        if (s.loops) {
            // Plays while the event is held; its release stops the sound and ends the instance.
            h.watchRelease = true;
            h.program = "call 0 release\n jz play\n const 0\n store 0x18\n call 27 0\n"
                        "const 1\n store backref+12\n call 4 backref\n end\n"
                        "play:\n call 27 0\n end\n";
        } else {
            // Plays its sound to the end, then ends.
            h.program = "call 27 0\n jz done\n end\n done:\n const 1\n store backref+12\n"
                        "call 4 backref\n end\n";
        }
        w.addHandler(std::move(h));
    }
    w.setBank(0, bank.image());
    return w.image(image, error);
}

std::vector<Sound> pitchEffects(bool wet) {
    const double damp = wet ? 1.4 : 1.0;
    return {
        {"sfx_kick", thump(0.25, 95.0, 22.0 * damp, 0.9, 14000.0, 11), false},
        {"sfx_bounce", thump(0.18, 140.0, 30.0 * damp, 0.5, 9000.0, 12), false},
        {"sfx_chest", thump(0.2, 80.0, 30.0, 0.3, 8000.0, 13), false},
        {"sfx_head", thump(0.2, 180.0, 28.0, 0.6, 9000.0, 14), false},
        {"sfx_catch", thump(0.15, 220.0, 40.0, 0.8, 7000.0, 15), false},
        {"sfx_net", sweep(0.6, 3000.0, 800.0, 16), false},
        {"sfx_pass", thump(0.2, 120.0, 26.0 * damp, 0.7, 10000.0, 17), false},
        {"sfx_post", thump(0.9, 620.0, 5.0, 1.0, 12000.0, 18), false},
        {"sfx_punch", thump(0.15, 160.0, 35.0, 1.0, 10000.0, 19), false},
        {"sfx_slide", sweep(0.5, 1500.0, 400.0, 20), false},
        {"sfx_trap", thump(0.15, 110.0, 35.0, 0.4, 7000.0, 21), false},
        {"sfx_whistle", whistle(0.5), false},
        {"sfx_collision", thump(0.2, 70.0, 25.0, 0.8, 8000.0, 22), false},
    };
}

std::vector<Sound> reactions(bool whistles) {
    return {
        {"Crowdevt_Cheer", crowd(2.0, 16000.0, 0.35, 0.6, 31), false},
        {"Crowdevt_Applause", crowd(1.6, 12000.0, 0.9, 0.3, 32), false},
        {"Crowdevt_Boos",
         whistles ? crowd(1.6, 9000.0, 0.95, 0.2, 33) : crowd(1.6, 14000.0, 0.03, 0.3, 33), false},
        {"Crowdevt_Oh_Long", crowd(1.5, 13000.0, 0.06, 0.8, 34), false},
        {"Crowdevt_Oh_Short", crowd(0.7, 12000.0, 0.06, 0.8, 35), false},
        {"NIS_PlayersArgue", call(180.0, 36), true},
        {"NIS_PlayersCelebrate", crowd(1.0, 9000.0, 0.5, 0.5, 37), true},
    };
}

std::vector<Sound> crowdLoops(double level) {
    return {
        {"crowd_ramloop", crowd(3.0, 5000.0 * level, 0.12, 0.3, 41), true},
        {"crowd_streamloop", crowd(2.5, 3500.0 * level, 0.3, 0.2, 42), true},
        {"Crowdevt_HomeGoal", crowd(2.0, 15000.0 * level, 0.4, 0.5, 43), true},
    };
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
        {{"crowdloops.abk"}, crowdLoops(1.0)},
        {{"crowdloopsSmStad.abk"}, crowdLoops(0.6)},
        {{"pitch_sfx_dry.abk", "pitch_sfx_fun.abk"}, pitchEffects(false)},
        {{"pitch_sfx_wet.abk"}, pitchEffects(true)},
        {{"rainloop.abk"}, {{"rainloop", crowd(2.0, 6000.0, 0.97, 0.1, 51), true}}},
        {{"crowdreactions_boos.abk", "reactionsSmStad_boos.abk"}, reactions(false)},
        {{"crowdreactions_whistles.abk", "reactionsSmStad_whistles.abk"}, reactions(true)},
        {{"playercalls00.abk"}, {{"playercalls00", call(150.0, 61), false}}},
        {{"playercalls01.abk"}, {{"playercalls01", call(120.0, 62), false}}},
        {{"music_loadloop05.abk"}, {{"music_loadloop", chord(2.0), true}}},
        {{"practicepitch.abk"}, {{"practicepitch", crowd(3.0, 2500.0, 0.05, 0.4, 71), true}}},
        {{"Transition_sfx.abk"}, {{"sfx_transition", sweep(0.7, 300.0, 4000.0, 72), false}}},
        {{"fesfx.abk"},
         {{"confirm", blip(880.0, 0.15), false},
          {"leftright", blip(660.0, 0.08), false},
          {"updown", blip(550.0, 0.08), false},
          {"sideselect", blip(740.0, 0.1), false},
          {"fadein", sweep(0.4, 400.0, 2500.0, 81), false},
          {"fadeout", sweep(0.4, 2500.0, 400.0, 82), false},
          {"cancel", blip(330.0, 0.15), false},
          {"whoosh", sweep(0.35, 800.0, 5000.0, 83), false}}},
        {{"besfx.abk"},
         {{"confirm", blip(880.0, 0.15), false},
          {"updown", blip(550.0, 0.08), false},
          {"leftright", blip(660.0, 0.08), false},
          {"cancel", blip(330.0, 0.15), false}}},
        {{"Moments.abk"}, {{"Moment", crowd(3.0, 3000.0, 0.02, 0.5, 91), true}}},
        {{"VL_NIS.abk"},
         {{"VL_Stinger", sweep(0.8, 200.0, 3000.0, 92), true},
          {"NIS_VL_INTRO_GROUP", chord(1.5), true},
          {"NIS_VL_INTRO_FINAL", chord(1.5), true},
          {"NIS_VL_LOSE", crowd(1.5, 6000.0, 0.05, 0.5, 93), true},
          {"NIS_VL_FINAL_WIN", crowd(2.0, 14000.0, 0.4, 0.5, 94), true}}},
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
    const std::vector<int16_t> murmur = crowd(2.0, 3500.0, 0.3, 0.2, 44);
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
