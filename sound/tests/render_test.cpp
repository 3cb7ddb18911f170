// Whole renders through the library and its output: what comes out is measured for level and
// frequency.
#include "port/sound/wav_file.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/resampler.h"
#include "sound/tests/snd_fixture.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// Reads a WAV file the test made and removes it.
::testing::AssertionResult readBack(const std::string& path, port::sound::WavData* wav) {
    std::string error;
    const bool ok = port::sound::readWavFile(path, wav, &error);
    std::remove(path.c_str());
    if (!ok) return ::testing::AssertionFailure() << path << ": " << error;
    return ::testing::AssertionSuccess();
}

// A looped tone of whole periods on mix voice 0, at the pitch, with one gain on every output.
struct Tone {
    std::vector<int16_t> data;
    Tone(double frequency, double rate, double amplitude, int pitch, float gain,
         size_t periods = 20) {
        const size_t length = size_t(std::lrint(rate / frequency * double(periods)));
        data = snd_test::sine(frequency, rate, amplitude, length);
        EXPECT_EQ(SND_startMixVoice(0, 8, data.data(), nullptr, 1, uint32_t(length), 0,
                                    uint32_t(length - 1), nullptr, 0, 0),
                  0);
        EXPECT_EQ(SND_setVoicePitch(
                      0, SND_pitchToStep(pitch, int(rate), SND_settingsInForce().outputRate)),
                  0);
        for (int p = 0; p < SND_outputCount(); ++p)
            SND_setMixVoiceGain(0, p, gain);
        SND_runMixVoice(0);
    }
};

TEST(SndRender, PitchTwoPlaysAnOctaveUp) {
    for (int quality : {25, 80}) {
        snd_test::Library lib({.rate = 22050, .mainChannels = 1, .quality = quality});
        ASSERT_EQ(lib.result(), 0);
        Tone tone(441.0, 22050.0, 12000.0, 8192, 1.0f);
        lib.play(22050);
        // Skip the first service's frames (the voice starts there) and measure half a second.
        std::vector<float> x = snd_test::channel(lib.device().kept(), 1, 0, 2205);
        x.resize(11025);
        EXPECT_NEAR(snd_test::strongestFrequency(x, 22050, 100, 3000), 882.0, 2.0) << quality;
        EXPECT_GT(snd_test::goertzel(x, 882, 22050), 1000.0 * snd_test::goertzel(x, 441, 22050));
        EXPECT_NEAR(snd_test::rms(x), 12000.0 / std::sqrt(2.0), 150.0) << quality;
    }
}

TEST(SndRender, AHeadlessWavRenderHasTheToneAtItsLevel) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "snd_render_test.wav").string();
    {
        snd_test::Library lib({.rate = 22050, .mainChannels = 2},
                              port::sound::createWavOutput(path, nullptr));
        ASSERT_EQ(lib.result(), 0);
        // 1000 Hz at 16000 full scale, half gain: 8000 on both outputs.
        Tone tone(1000.0, 22050.0, 16000.0, 4096, 0.5f, 40);
        lib.play(22050);
    } // shutting down closes the file
    port::sound::WavData wav;
    ASSERT_TRUE(readBack(path, &wav));
    EXPECT_EQ(wav.rate, 22050);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_GE(wav.samples.size() / 2, 22050u);
    for (int which : {0, 1}) {
        std::vector<float> x = snd_test::channel(wav.samples, 2, which, 2205);
        x.resize(11025);
        EXPECT_NEAR(snd_test::strongestFrequency(x, 22050, 100, 3000), 1000.0, 2.0);
        EXPECT_NEAR(snd_test::rms(x), 8000.0 / std::sqrt(2.0), 60.0);
    }
}

} // namespace

namespace {

// The game asks for four outputs; the file has the two a listener's player plays unless the
// surround layout is asked for.
TEST(SndRender, AHeadlessRunWritesItsSoundToTheWavFileItIsGiven) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "snd_headless_setting.wav").string();
    const struct { int surround, channels; } cases[] = {{0, 2}, {1, 4}};
    for (const auto& k : cases) {
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        db.SetInt("HEADLESS", 1);
        db.SetString("SOUND_WAV_FILE", path.c_str());
        db.SetInt("SOUND_WAV_SURROUND", k.surround);
        SND_reset();
        SND_setMixerThreadEnabled(false);
        SndConfig c;
        SND_getConfig(&c);
        c.settings.outputRate = 22050;
        c.settings.mainOutputChannels = 4;
        SND_setConfig(&c);
        std::vector<uint8_t> heap(0x40000);
        ASSERT_EQ(SND_init(heap.data(), uint32_t(heap.size()), 0x80501), 0);
        EXPECT_NE(dynamic_cast<port::sound::NullOutput*>(SND_outputDevice()), nullptr);
        EXPECT_EQ(SND_outputCount(), k.channels);
        SND_shutdown();
        SND_reset();
        db.ResetForTests();
        port::sound::WavData wav;
        ASSERT_TRUE(readBack(path, &wav));
        EXPECT_EQ(wav.rate, 22050);
        EXPECT_EQ(wav.channels, k.channels) << "surround " << k.surround;
    }
}

} // namespace
