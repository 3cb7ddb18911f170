// The default data set's commentary as the build made it: a bank and clip headers the speech
// library accepts, a sound for every header, name clips for the world, and clips that speak.
#include "platform/big_archive.h"
#include "sound/snd/stream_chunks.h"
#include "sound/speech/spch_bank.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/speech_synth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the built commentary data in two passes. The files are loaded whole from the build
// directory, with an empty result standing for a missing file so that the test can skip. The first
// pass validates the speech bank and walks the header and sound archives in step, relying on equal
// entry order. The second walks the chunks of two chosen clips to get their samples, then measures
// length, loudness and how tonal they are.
std::vector<uint8_t> commentaryDataFile(const std::string& name) {
    const std::string path = std::string(PITCHSIDE_BUILD_DIR) + "/data/audio/" + name;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    return bytes;
}

// The samples of one whole 16-bit stream.
std::vector<float> commentaryDataSamples(const uint8_t* at, size_t available) {
    std::vector<float> out;
    // Data chunks are parsed with the channel count of the latest header chunk; 1 holds until one
    // has been seen.
    int channels = 1;
    while (available >= 8) {
        const int32_t length = SND_chunkLength(at, uint32_t(available));
        // A length below the 8 bytes the loop requires would barely advance or not advance at all,
        // so the walk ends here.
        if (length < 8) break;
        const uint32_t tag = SND_chunkTag(at);
        if (tag == SND_CHUNK_END) break;
        if (tag == SND_CHUNK_HEADER) {
            SndStreamHeader h;
            EXPECT_EQ(SND_parseStreamHeader(at, uint32_t(length), &h), SND_CHUNK_OK);
            EXPECT_EQ(h.codec, 8);
            EXPECT_EQ(h.rate, 22050);
            channels = h.channels;
        } else if (tag == SND_CHUNK_DATA) {
            SndStreamData d;
            EXPECT_EQ(SND_parseStreamData(at, uint32_t(length), channels, false, &d), SND_CHUNK_OK);
            // The second condition keeps both bytes of a sample inside the first channel's data,
            // even if the chunk declares more samples than it has bytes for.
            for (uint32_t i = 0; i < d.samples && 2 * i + 1 < d.bytes[0]; ++i) {
                // Samples are stored low byte first; going through int16_t restores the sign, so
                // bytes FF FF become -1.
                const uint8_t* p = at + d.offset[0] + 2 * i;
                out.push_back(float(int16_t(uint16_t(p[0] | p[1] << 8))));
            }
        }
        at += length;
        available -= size_t(length);
    }
    return out;
}

TEST(CommentaryDefaultData, EveryClipIsReadableAndTheLinesSpeak) {
    const std::vector<uint8_t> bank = commentaryDataFile("pbp_eng.evt"),
                               headers = commentaryDataFile("hdr_eng.big"),
                               sounds = commentaryDataFile("dat_eng.big");
    // Any missing or empty file skips the test, so a build without the default data does not fail.
    if (bank.empty() || headers.empty() || sounds.empty())
        GTEST_SKIP() << "the default data set is not built";
    const char* why = "";
    EXPECT_TRUE(SPCH_checkBank(bank.data(), bank.size(), &why)) << why;
    BigArchive h, d;
    ASSERT_EQ(h.Open(headers.data(), headers.size()), BIGARCHIVE_OK);
    ASSERT_EQ(d.Open(sounds.data(), sounds.size()), BIGARCHIVE_OK);
    // Fatal on purpose, because the loop below uses one index for both archives.
    ASSERT_EQ(h.Count(), d.Count());
    int players = 0, teamScore = 0, teamPossession = 0;
    for (int i = 0; i < h.Count(); ++i) {
        BigArchiveEntry e, s;
        ASSERT_TRUE(h.Entry(i, &e));
        ASSERT_TRUE(d.Entry(i, &s));
        const std::string name = e.name;
        // The paired names may differ in their last three characters alone: a header entry
        // "p0013." plus three letters must sit at the same index as "p0013.dat".
        EXPECT_EQ(std::string(s.name), name.substr(0, name.size() - 3) + "dat") << "entry " << i;
        EXPECT_TRUE(SPCH_checkClipHeader(h.Data(e), e.size, &why)) << name << ": " << why;
        // rfind with position 0 can match just at the start, which makes it a prefix test; the
        // bool adds 0 or 1.
        players += name.rfind("players/", 0) == 0;
        teamScore += name.rfind("m_team_score/", 0) == 0;
        teamPossession += name.rfind("col_h_team_poss/", 0) == 0;
    }
    EXPECT_GT(players, 0);
    EXPECT_GT(teamScore, 0);
    // Unequal counts mean that some team has a clip in one folder and lacks it in the other.
    EXPECT_EQ(teamScore, teamPossession);

    // "Goal!" and a player's name: audible, a plausible length, and speech rather than a tone
    // when the build has the speech engine.
    for (const char* clip : {"p0013.dat", "players/00001.dat"}) {
        BigArchiveEntry s;
        ASSERT_TRUE(d.Find(clip, &s)) << clip;
        const std::vector<float> x = commentaryDataSamples(d.Data(s), s.size);
        // At 22050 samples a second the bounds are 4410 samples, or 0.2 s, and 88200 samples, or 4
        // s.
        EXPECT_GT(x.size(), size_t(22050 / 5)) << clip;
        EXPECT_LT(x.size(), size_t(22050 * 4)) << clip;
        const double level = snd_test::rms(x);
        // The level is on the 16-bit sample scale, where full scale is 32767, so 300 is a low bar
        // that mainly rules out silence.
        EXPECT_GT(level, 300.0) << clip;
        // The share of the strongest frequency in a stretch of it: about 1 for a tone.
        const std::vector<float> part(x.begin() + std::ptrdiff_t(x.size() / 4),
                                      x.begin() +
                                          std::ptrdiff_t(std::min(x.size(), x.size() / 4 + 4096)));
        // The stretch starts a quarter of the way in, past any quiet beginning, and spans up to
        // 4096 samples, about 0.19 s.
        const double partLevel = snd_test::rms(part);
        const double peak = snd_test::strongestFrequency(part, 22050, 100, 2000);
        // A pure tone of amplitude A over N samples has a squared magnitude of N*N*A*A/4, and its
        // squared RMS level is A*A/2. Dividing by N*N times that squared level over 2 therefore
        // gives about 1, whatever the clip's loudness or length.
        const double share =
            snd_test::goertzel(part, peak, 22050) /
            (double(part.size()) * double(part.size()) * partLevel * partLevel / 2.0);
        // Speech spreads its energy over many frequencies, so its share must stay under 0.3.
        // Without the engine the clip has to be a tone, and a share above 0.5 is required instead.
        if (Tools::speechEngineAvailable())
            EXPECT_LT(share, 0.3) << clip << " sounds like a tone";
        else
            EXPECT_GT(share, 0.5) << clip << " should be the stand-in tone";
    }
}

} // namespace
