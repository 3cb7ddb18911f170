// Voices: play requests, allocation and stealing, pitch, pan, envelopes, play groups, the
// per-handle controls and the software back-end, measured on the voice records and in the mix.
#include "sound/dsp/mixer.h"
#include "sound/snd/snd_backend.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_control.h"
#include "sound/snd/snd_voice.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/sound_bank_writer.h"

#include "port/os/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Tools::SoundBankWriter;
using Bytes = std::vector<uint8_t>;

// A looping 441 Hz tone of 50 samples at 22050 Hz: 20 samples a period.
const std::vector<int16_t>& voiceTone() {
    // 22050 / 441 is 50 samples a period, so the 100 samples hold two whole periods and the loop
    // joins without a step.
    static const std::vector<int16_t> samples = snd_test::sine(441, 22050, 8000, 100);
    return samples;
}

// A looping mono zone of the tone; more items are added by the caller.
SoundBankWriter::Zone& toneZone(SoundBankWriter& w, int sound, int samples) {
    // Items 134 and 135 take the first and last sample index, 0 and 99, so the loop end is
    // inclusive. Without them a zone ends by itself, as the mixer-thread test below relies on.
    return w.addZone(sound)
        .value(160, 8)
        .value(132, 22050)
        .value(133, int32_t(voiceTone().size()))
        .offset(136, samples)
        .value(134, 0)
        .value(135, int32_t(voiceTone().size()) - 1);
}

// A registered bank that lives as long as the test.
struct Bank {
    // Held beside the id so that the pointer given to SND_registerBank stays valid for the life of
    // the object.
    Bytes image;
    int id = -1;
    explicit Bank(const SoundBankWriter& w) : image(w.image()) {
        // EXPECT, not ASSERT: a fatal gtest assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), 8);
    }
};

// Note 60 is where the tone plays at its own rate: with no fine tune and a factor of 4096 the
// final pitch is 4096.
SndPlayParams params(int note = 60) {
    SndPlayParams p;
    SND_initPlayParams(&p);
    p.note = uint8_t(note);
    return p;
}

// A handle that no longer resolves is recorded as a failure and voice 0 stands in, so the caller
// never indexes with a negative number. The reference is to the live record, so reading it again
// after a tick shows the new state.
const SndVoice& lead(int handle) {
    const int i = SND_resolveHandle(handle);
    EXPECT_GE(i, 0);
    return *SND_voice(i < 0 ? 0 : i);
}

// Steps the voices directly, so a test can count envelope and vibrato steps exactly without
// playing any audio.
void ticks(int n) {
    SND_lock();
    for (int i = 0; i < n; ++i)
        SND_advanceVoices();
    SND_unlock();
}

TEST(SndVoice, PitchFollowsTheNoteFineTuneAndMultiplier) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    toneZone(w, 0, samples);
    // 1200 hundredths of a semitone is one octave, so sound 1 at note 60 must reach the 8192 that
    // sound 0 reaches at note 72.
    toneZone(w, 1, samples).value(16, 1200, 2);
    Bank bank(w);
    struct Case {
        int sound, note, multiplier;
        uint16_t pitch;
    };
    // 4096 stands for the original pitch. Twelve notes up double it and twelve down halve it, and
    // the multiplier scales the result: 4096 * 2048 / 4096 = 2048. The tolerance of 3 is narrow
    // enough to tell the table's 6144 from the exact 6137.
    const Case cases[] = {{0, 60, 4096, 4096},  {0, 72, 4096, 8192}, {0, 48, 4096, 2048},
                          {0, 84, 4096, 16384}, {1, 60, 4096, 8192}, {0, 60, 2048, 2048},
                          {0, 67, 4096, 6144}}; // a fifth, 6137 exactly: the table steps to 6144
    for (const Case& k : cases) {
        SndPlayParams p = params(k.note);
        p.pitchFactor = uint16_t(k.multiplier);
        const int h = SND_playBankSound(bank.id, k.sound, &p);
        ASSERT_GE(h, 0);
        EXPECT_NEAR(lead(h).finalPitch, k.pitch, 3) << k.note << " " << k.sound;
        SND_stopHandle(h);
        // A stop takes effect at once, with no tick in between.
        EXPECT_EQ(SND_isDone(h), 1);
    }
    // No zone answers: -9.
    SoundBankWriter narrow;
    // Items 3 and 4 limit the zone to notes 70 to 80, and the default request lies outside them.
    // The error is the same one that a full set of voices gives.
    toneZone(narrow, 0, narrow.addSamples(voiceTone())).value(3, 70).value(4, 80);
    Bank high(narrow);
    EXPECT_EQ(SND_playBankSound(high.id, 0, nullptr), SND_ERR_NO_SLOT);
}

TEST(SndVoice, AnOctaveUpIsHeardAnOctaveUp) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 1});
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    toneZone(w, 0, w.addSamples(voiceTone()));
    Bank bank(w);
    SndPlayParams p = params(72);
    SND_lock();
    ASSERT_GE(SND_playBankSound(bank.id, 0, &p), 0);
    SND_unlock();
    lib.play(22050);
    std::vector<float> x = snd_test::channel(lib.device().kept(), 1, 0, 2205);
    // 882 Hz has 25 samples a period, so 11025 samples are 441 whole periods and no partial one
    // skews the level. The expected value is about 2817.
    x.resize(11025);
    EXPECT_NEAR(snd_test::strongestFrequency(x, 22050, 100, 3000), 882.0, 2.0);
    // One output: the pan table gives 127 of 255.
    EXPECT_NEAR(snd_test::rms(x), 8000.0 / std::sqrt(2.0) * 127.0 / 255.0, 100.0);
}

TEST(SndVoice, StealingTakesTheOldestOfEqualPriorityOnlyInModeOne) {
    // The stealing mode is a start-up option, so each pass starts a library of its own.
    for (int mode : {1, 0}) {
        snd_test::Library lib({.stealing = mode});
        ASSERT_EQ(lib.result(), 0);
        SoundBankWriter w;
        const int samples = w.addSamples(voiceTone());
        // Item 6 is the priority: sound 1 stands just one above sound 0.
        toneZone(w, 0, samples).value(6, 50);
        toneZone(w, 1, samples).value(6, 51);
        Bank bank(w);
        std::vector<int> handles;
        for (int i = 0; i < 32; ++i) {
            handles.push_back(SND_playBankSound(bank.id, 0, nullptr));
            ASSERT_GE(handles.back(), 0) << i;
            // A tick between plays gives every voice a different age, which makes handles[0] the
            // oldest beyond doubt.
            ticks(1);
        }
        // The 32 plays hold every voice, so this request can only succeed by stealing.
        const int h = SND_playBankSound(bank.id, 0, nullptr);
        if (mode == 1) {
            ASSERT_GE(h, 0);
            EXPECT_EQ(SND_isDone(handles[0]), 1); // the oldest was taken
            for (size_t i = 1; i < handles.size(); ++i)
                EXPECT_EQ(SND_isDone(handles[i]), 0) << i;
        } else {
            EXPECT_EQ(h, SND_ERR_NO_SLOT);
            for (int handle : handles)
                EXPECT_EQ(SND_isDone(handle), 0);
            // A higher priority still takes the oldest.
            EXPECT_GE(SND_playBankSound(bank.id, 1, nullptr), 0);
            EXPECT_EQ(SND_isDone(handles[0]), 1);
        }
    }
}

// Both directions are checked with all 32 voices taken: first the highest priority asks against
// voices of -1, then -1 asks against voices of priority 0.
TEST(SndVoice, ANegativePriorityNeitherStealsNorIsStolen) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    toneZone(w, 0, samples).value(6, -1);
    toneZone(w, 1, samples).value(6, 127);
    toneZone(w, 2, samples).value(6, 0);
    Bank bank(w);
    for (int i = 0; i < 32; ++i)
        ASSERT_GE(SND_playBankSound(bank.id, 0, nullptr), 0);
    EXPECT_EQ(SND_playBankSound(bank.id, 1, nullptr), SND_ERR_NO_SLOT);
    SND_stopHandle(SND_voice(0)->handle);
    // Voices of priority -1 cannot be stolen, so it is the release of their bank that has to make
    // room for the second one.
    SND_releaseBank(bank.id);
    Bank again(w);
    for (int i = 0; i < 32; ++i)
        ASSERT_GE(SND_playBankSound(again.id, 2, nullptr), 0);
    EXPECT_EQ(SND_playBankSound(again.id, 0, nullptr), SND_ERR_NO_SLOT);
}

TEST(SndVoice, PanPositionsOnTwoOutputs) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 2});
    ASSERT_EQ(lib.result(), 0);
    // Speakers at 90 (output 0) and 270 degrees (output 1, the left).
    EXPECT_EQ(SND_panTable(1, 192), 255);
    EXPECT_EQ(SND_panTable(0, 192), 0);
    // Angles count 256 to the circle, so 64 is 90 degrees and 192 is 270. Angle 0 lies midway
    // between the speakers, and 180 is about 255 / sqrt(2): the two together keep the power of one
    // speaker at 255.
    EXPECT_EQ(SND_panTable(0, 0), 180);
    EXPECT_EQ(SND_panTable(1, 0), 180);
    EXPECT_EQ(SND_panTable(0, 64), 255);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    // Pan 0 is hard left; sound 1 leaves the item out and gets the centre.
    toneZone(w, 0, samples).value(12, 0);
    toneZone(w, 1, samples);
    Bank bank(w);
    SND_lock();
    const int left = SND_playBankSound(bank.id, 0, nullptr);
    SND_unlock();
    ASSERT_GE(left, 0);
    EXPECT_FLOAT_EQ(lead(left).speakerGain[1], 1.0f);
    EXPECT_FLOAT_EQ(lead(left).speakerGain[0], 0.0f);
    // In the mix: the left slot of each frame carries the tone, the right none.
    lib.play(4410);
    // Outputs and frame slots run in opposite order: slot 0, the left, carries output 1.
    const std::vector<float> l = snd_test::channel(lib.device().kept(), 2, 0, 2205);
    const std::vector<float> r = snd_test::channel(lib.device().kept(), 2, 1, 2205);
    EXPECT_GT(snd_test::rms(l), 5000.0);
    EXPECT_LT(snd_test::rms(r), 1.0);
    SND_stopHandle(left);
    const int centre = SND_playBankSound(bank.id, 1, nullptr);
    EXPECT_FLOAT_EQ(lead(centre).speakerGain[0], 180.0f / 255.0f);
    EXPECT_FLOAT_EQ(lead(centre).speakerGain[1], 180.0f / 255.0f);
}

TEST(SndVoice, AnEnvelopeEndStopsItsVoice) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    // Each point is a number of ticks and the level reached by then: 100 after 2 ticks, 50 after 3
    // more, 0 after another 4. The voice must therefore end on tick 9, so it is checked after
    // ticks 2, 8 and 9. Item 9 in the zone is the number of points.
    const int envelope = w.addEnvelope({{2, 100}, {3, 50}, {4, 0}});
    toneZone(w, 0, samples).value(9, 3).pointer(25, envelope).value(28, 0);
    toneZone(w, 1, samples);
    Bank bank(w);
    const int h = SND_playBankSound(bank.id, 0, nullptr);
    const int held = SND_playBankSound(bank.id, 1, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_FLOAT_EQ(lead(h).gain, 0.0f);
    ticks(2);
    EXPECT_NEAR(lead(h).gain, 100.0f / 127.0f, 1e-4);
    ticks(6);
    EXPECT_EQ(SND_isDone(h), 0);
    ticks(1);
    EXPECT_EQ(SND_isDone(h), 1);
    // The default envelope holds at 127 for ever.
    ticks(1000);
    EXPECT_EQ(SND_isDone(held), 0);
    EXPECT_FLOAT_EQ(lead(held).gain, 1.0f);
}

TEST(SndVoice, APlayGroupStaysValidUntilEveryZoneEnded) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    const int shortEnvelope = w.addEnvelope({{3, 127}});
    const int longEnvelope = w.addEnvelope({{6, 127}});
    // Sound 0: the short zone first; sound 1: the short zone last (the marked one).
    toneZone(w, 0, samples).pointer(25, shortEnvelope);
    toneZone(w, 0, samples).pointer(25, longEnvelope);
    toneZone(w, 1, samples).pointer(25, longEnvelope);
    toneZone(w, 1, samples).pointer(25, shortEnvelope);
    Bank bank(w);
    for (int sound : {0, 1}) {
        // The second pass expects voice 3 although voices 0 and 1 are free again, so the search
        // for a free voice does not start over at 0.
        const int h = SND_playBankSound(bank.id, sound, nullptr);
        ASSERT_GE(h, 0);
        // The handle is the second zone's.
        EXPECT_EQ(SND_resolveHandle(h), sound == 0 ? 1 : 3);
        EXPECT_NE(lead(h).group, 0);
        // The short zone has now ended. For sound 1 that is the very voice the handle was given
        // for, so the handle has to live on through the rest of its group.
        ticks(3);
        EXPECT_EQ(SND_isDone(h), 0) << sound;
        ticks(3);
        EXPECT_EQ(SND_isDone(h), 1) << sound;
        // With the handle done, no voice of the group may be left occupied.
        for (int i = 0; i < SND_voiceCount(); ++i) {
            EXPECT_EQ(SND_voice(i)->state, SND_VOICE_FREE) << sound << " " << i;
        }
    }
}

TEST(SndVoice, HandleControlsReachTheWholeGroup) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    for (int i = 0; i < 3; ++i)
        toneZone(w, 0, samples);
    Bank bank(w);
    // In a fresh library the three zones take voices 0 to 2, which lets the checks below read them
    // by index.
    const int h = SND_playBankSound(bank.id, 0, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(SND_setVoiceLevel(h, 50), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SND_voice(i)->level, 50) << i;
    // Elevation is held to a quarter turn of a 65536-step circle, -0x4000 to 0x3FFF, so 0x5000 is
    // cut at either end.
    EXPECT_EQ(SND_setPan(h, 0, 0x5000), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SND_voice(i)->elevation, 0x3FFF) << i;
    EXPECT_EQ(SND_setPan(h, 0x4000, -0x5000), 0);
    EXPECT_EQ(SND_voice(2)->elevation, -0x4000);
    EXPECT_EQ(uint16_t(SND_voice(2)->panAngle), 0x4000);
    EXPECT_FLOAT_EQ(SND_voice(2)->speakerGain[0], 1.0f); // turned to the right speaker
    SND_stopHandle(h);
    EXPECT_EQ(SND_isDone(h), 1);
    // A stale handle is an error to the setters, while SND_isDone simply reports it as done.
    EXPECT_EQ(SND_setVoiceLevel(h, 10), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_setPan(h, 0, 0), SND_ERR_BAD_HANDLE);
}

TEST(SndVoice, AResumedSoundKeepsItsPitchThroughVibrato) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    // A table of nothing but 64 leaves the pitch as it is, so a change after a tick can only mean
    // that the vibrato step worked from the wrong base.
    const int vibrato = w.addData({64, 64, 64, 64});
    toneZone(w, 0, w.addSamples(voiceTone())).pointer(32, vibrato).value(33, 4).value(34, 100);
    Bank bank(w);
    SndPlayParams p = params();
    p.pitchFactor = 2048;
    const int h = SND_playBankSound(bank.id, 0, &p);
    ASSERT_GE(h, 0);
    EXPECT_EQ(lead(h).finalPitch, 2048);
    // A pause sets the pitch to 0 but keeps the voice, so the handle still resolves.
    EXPECT_EQ(SND_pauseHandle(h), 0);
    EXPECT_EQ(lead(h).finalPitch, 0);
    ticks(1);
    EXPECT_EQ(lead(h).finalPitch, 0); // a pause holds through the vibrato's steps
    // The pitch factor is passed in again here, and the next tick has to start from it, not from
    // the paused 0 or the note's own 4096.
    EXPECT_EQ(SND_resumeHandle(h, 2048, 0x7FFF), 0);
    EXPECT_EQ(lead(h).finalPitch, 2048);
    ticks(1);
    EXPECT_EQ(lead(h).finalPitch, 2048); // the next vibrato step keeps it
}

TEST(SndVoice, HardwareKindsFallBackToSoftware) {
    // Only detection is overridden: it reports success with capabilities, so the library starts
    // with hardware kinds listed while the output remains the null one.
    class HardwareOutput : public port::sound::NullOutput {
      public:
        int detect(int rate, port::sound::Capabilities* caps) override {
            *caps = {2, 16, rate};
            return port::sound::kOk;
        }
    };
    snd_test::Library lib(
        {.hardwareVoices = 8,
         .kinds = {SND_KIND_HARDWARE_3D, SND_KIND_HARDWARE_STREAM, SND_KIND_SOFTWARE}},
        std::make_unique<HardwareOutput>());
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    toneZone(w, 0, w.addSamples(voiceTone()));
    Bank bank(w);
    const int h = SND_playBankSound(bank.id, 0, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_LT(SND_resolveHandle(h), 32); // a software voice
    EXPECT_EQ(lead(h).kind & 0x04, 0x04);
    // The iterator keeps its place in the list of kinds, so the order of the calls matters: the
    // first gives 0x91, the second passes over the stream kind to 0x24, which has the 0x04 bit,
    // and the third finds the end and gives 0.
    int it = 0;
    EXPECT_EQ(SND_nextRoute(&it, 0, true), 0x91);
    EXPECT_EQ(SND_nextRoute(&it, 0x04, false), 0x24); // the stream kind takes no software zone
    EXPECT_EQ(SND_nextRoute(&it, 0, true), 0);
}

TEST(SndVoice, RandomSpreadHoldsItsRange) {
    std::vector<int32_t> runs[2];
    // 100000 must be cut to 65536. Both runs then give the same 50 values, which also requires the
    // random sequence to begin anew with each library.
    for (int32_t range : {100000, 65536}) {
        snd_test::Library lib;
        ASSERT_EQ(lib.result(), 0);
        for (int i = 0; i < 50; ++i) {
            const int32_t v = SND_randomSpread(range);
            EXPECT_GE(v, -65536);
            EXPECT_LT(v, 65536);
            runs[range == 65536].push_back(v);
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
    // A plain 256 per step from the centre at 64 would take 127 only to 16128; the right end has
    // to reach the full quarter turn, 16383.
    EXPECT_EQ(SND_panToAzimuth(0), -16384);
    EXPECT_EQ(SND_panToAzimuth(64), 0);
    EXPECT_EQ(SND_panToAzimuth(127), 16383);
}

} // namespace

namespace {

TEST(SndVoice, SoftwareBackEndFiltersLevelsAndEffects) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 2});
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    toneZone(w, 0, w.addSamples(voiceTone()));
    Bank bank(w);
    SND_lock();
    const int h = SND_playBankSound(bank.id, 0, nullptr);
    ASSERT_GE(h, 0);
    // The filter calls take the handle, while the mix voice, speaker level, effect and back-end
    // calls take this voice index.
    const int v = SND_resolveHandle(h);
    SndMixVoice* m = SND_getMixVoice(v);
    // The play parameters' low-pass of 0xFFFF lies above half the rate: no filter.
    EXPECT_EQ(m->lowPass, nullptr);
    EXPECT_EQ(m->highPass, nullptr);
    EXPECT_EQ(SND_setLowPass(h, 2000), 0);
    ASSERT_NE(m->lowPass, nullptr);
    EXPECT_EQ(SND_setLowPass(h, 11025), 0); // at half the rate the filter goes
    EXPECT_EQ(m->lowPass, nullptr);
    EXPECT_EQ(SND_setHighPass(h, 300), 0);
    ASSERT_NE(m->highPass, nullptr);
    EXPECT_EQ(SND_setHighPass(h, 0), 0);
    EXPECT_EQ(m->highPass, nullptr);
    // Speaker levels: everything on output 0 at full level.
    const uint8_t levels[6] = {127, 0, 0, 0, 0, 0};
    EXPECT_EQ(SND_setSpeakerLevels(v, levels), 0);
    EXPECT_FLOAT_EQ(m->targetGain[0], 1.0f);
    EXPECT_FLOAT_EQ(m->targetGain[1], 0.0f);
    // The effect keeps no state of its own, so its size is that of the bare node.
    const SndEffectDescriptor half = {0,       sizeof(SndNode),      100,
                                      nullptr, &snd_test::halveNode, nullptr};
    EXPECT_EQ(SND_addVoiceEffect(v, &half), 0);
    // A missing descriptor gives the bad-handle error even though the voice index is valid.
    EXPECT_EQ(SND_addVoiceEffect(v, nullptr), SND_ERR_BAD_HANDLE);
    SND_unlock();
    lib.play(4410);
    // Output 0 is the right-hand slot of a frame: the tone at half its level; the left is silent.
    const std::vector<float> right = snd_test::channel(lib.device().kept(), 2, 1, 2205);
    const std::vector<float> left = snd_test::channel(lib.device().kept(), 2, 0, 2205);
    EXPECT_NEAR(snd_test::rms(right), 0.5 * 8000.0 / std::sqrt(2.0), 100.0);
    EXPECT_LT(snd_test::rms(left), 1.0);
    SND_lock();
    EXPECT_GT(SND_softwareBackend()->framesPlayed(v), 0);
    SND_unlock();
}

TEST(SndVoice, ZoneTablesThatWouldOverrunAreHeld) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    // A zero-length envelope point is reached at the next tick (not never); a tremolo start
    // range past the table's length starts inside it.
    const int envelope = w.addEnvelope({{0, 127}, {2, 0}});
    const int tremolo = w.addData({127, 100, 80});
    toneZone(w, 0, samples)
        .value(9, 2)
        .pointer(25, envelope)
        .pointer(29, tremolo)
        .value(30, 3)
        .value(31, 200);
    Bank bank(w);
    // The tremolo start is drawn at random, so one play could land inside the table by chance;
    // twenty make that unlikely.
    for (int i = 0; i < 20; ++i) {
        const int h = SND_playBankSound(bank.id, 0, nullptr);
        ASSERT_GE(h, 0);
        EXPECT_LT(lead(h).tremoloPosition, 3);
        // The zero-length point uses one tick and the second point two, so the voice still plays
        // after 2 ticks and ends on the third.
        ticks(2);
        EXPECT_EQ(SND_isDone(h), 0);
        ticks(1);
        EXPECT_EQ(SND_isDone(h), 1);
    }
}

} // namespace

namespace {

TEST(SndVoice, StreamVoicesTakeTheWeakestAndAreNeverTaken) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SoundBankWriter w;
    toneZone(w, 0, w.addSamples(voiceTone())).value(6, 100);
    Bank bank(w);
    const int first = SND_playBankSound(bank.id, 0, nullptr);
    ASSERT_GE(first, 0);
    // The zone is built by hand and belongs to no bank, hence the -1 expected in the voice record.
    SndZone stream;
    SND_zoneDefaults(&stream);
    stream.codec = 8;
    // 32 streams need every voice, so the bank sound has to give up voice 0. Streams run at
    // priority 101, just above its 100.
    for (int i = 0; i < 32; ++i)
        ASSERT_GE(SND_startStreamVoice(stream, nullptr), 0) << i;
    EXPECT_EQ(SND_isDone(first), 1); // a priority-100 voice gives way
    EXPECT_EQ(SND_voice(0)->priority, 101);
    EXPECT_EQ(SND_voice(0)->bank, -1);
    EXPECT_EQ(SND_playBankSound(bank.id, 0, nullptr), SND_ERR_NO_SLOT);
    // Not even another stream of equal priority may take one.
    EXPECT_EQ(SND_startStreamVoice(stream, nullptr), SND_ERR_NO_SLOT);
}

} // namespace

namespace {

// Requests from this thread against the real mixer thread, ending with a shut-down while voices
// play: the voices, their ends on the mixer thread and the bank table share the library lock.
TEST(SndVoice, PlayRequestsRaceTheMixerThreadAndShutDown) {
    // There is no Library fixture here, so the test holds the heap and shuts the library down
    // itself.
    std::vector<uint8_t> heap;
    ASSERT_EQ(snd_test::startWithMixerThread(heap), 0);
    SoundBankWriter w;
    const int samples = w.addSamples(voiceTone());
    toneZone(w, 0, samples);
    w.addZone(1).value(160, 8).value(133, 40).offset(136, samples); // ends by itself
    // Sound 1 pairs a zone that ends on the mixer thread with a looping one, so its group outlives
    // one of its voices.
    toneZone(w, 1, samples);
    const Bytes image = w.image();
    int id = -1;
    ASSERT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), 8);
    uint64_t cycles = 0;
    int started = 0;
    // The time limit turns a stalled mixer thread into a failed cycle count instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cycles < 10 && std::chrono::steady_clock::now() < deadline) {
        SND_lock();
        const int h = SND_playBankSound(id, started % 2, nullptr);
        if (h >= 0) ++started;
        // A failed play leaves the count as it was, so the same sound is tried again and this stop
        // may be given a negative error code.
        if (started % 3 == 0) SND_stopHandle(h);
        cycles = SND_outputStats().cycles;
        SND_unlock();
        // Yields with the lock released, which gives the mixer thread a chance to take it.
        std::this_thread::yield();
    }
    EXPECT_GE(cycles, 10u);
    EXPECT_GT(started, 0);
    // Looping voices that were not stopped are still playing at this point, so the shut-down has
    // to end them while the mixer thread runs.
    EXPECT_GE(SND_shutdown(), 0);
    EXPECT_EQ(SND_isInitialised(), 0);
    SND_reset();
}

} // namespace
