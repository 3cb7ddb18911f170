// WAV files: what the writer writes the reader reads back; bad files get a reason, not a crash.
#include "port/sound/wav_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// Returns an empty vector when the file cannot be opened, which the caller's size check then
// catches.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, so that EOF stays distinct from a 0xFF byte.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

TEST(WavFile, WrittenFramesReadBack) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "wav_file_test.wav").string();
    port::sound::WavWriter w;
    ASSERT_TRUE(w.open(path, 22050, 2));
    const std::vector<int16_t> a = {1, -1, 32767, -32768};
    const std::vector<int16_t> b = {300, -300};
    // Counts are frames, not samples: four stereo samples are 2 frames.
    ASSERT_TRUE(w.write(a.data(), 2));
    ASSERT_TRUE(w.write(b.data(), 1));
    ASSERT_TRUE(w.close());
    port::sound::WavData wav;
    std::string error;
    ASSERT_TRUE(port::sound::readWavFile(path, &wav, &error)) << error;
    EXPECT_EQ(wav.rate, 22050);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{1, -1, 32767, -32768, 300, -300}));
    const std::vector<uint8_t> bytes = fileBytes(path);
    std::remove(path.c_str());
    // 44 header bytes plus 3 frames of 4 bytes make 56.
    ASSERT_EQ(bytes.size(), 56u);

    // Every damaged form of that file is refused with a reason.
    struct Damage {
        const char* what;
        size_t cutTo; // 0: keep the length
        size_t at;    // byte to change (0: none)
        uint8_t value;
    };
    // Offsets follow the 44-byte header. Cutting to 50 leaves 6 of the 12 data bytes; 0x7F at 41
    // raises the data length from 12 to 32524; 10 at 40 is no multiple of the 4-byte frame.
    const Damage damages[] = {
        {"truncated header", 20, 0, 0}, {"truncated data", 50, 0, 0},
        {"not RIFF", 0, 0, 'X'},        {"8-bit samples", 0, 34, 8},
        {"compressed", 0, 20, 2},       {"data length past the end", 0, 41, 0x7F},
        {"partial frame", 0, 40, 10},   {"zero channels", 0, 22, 0},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = bytes;
        if (d.cutTo) bad.resize(d.cutTo);
        // Offset 0 alone does not mean "no change": the "not RIFF" case patches byte 0 and is let
        // through by its non-zero value.
        if (d.at || d.value) bad[d.at] = d.value;
        port::sound::WavData out;
        std::string why;
        EXPECT_FALSE(port::sound::parseWav(bad.data(), bad.size(), &out, &why)) << d.what;
        EXPECT_FALSE(why.empty()) << d.what;
    }
}

TEST(WavFile, AFileThatCannotBeMadeIsAnError) {
    port::sound::WavWriter w;
    EXPECT_FALSE(w.open("/nonexistent-folder/x.wav", 22050, 2));
    EXPECT_FALSE(w.error().empty());
    // With no file open, write() returns before it looks at the pointer.
    EXPECT_FALSE(w.write(nullptr, 0));
}

} // namespace
