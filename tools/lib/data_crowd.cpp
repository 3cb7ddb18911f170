// The crowd of the default data set: data/audio/c_excite.txt becomes "c_excite.bin" in
// data/audio/crowd.big; data/audio/chants.txt becomes data/audio/chants.bin, and every song it
// names is synthesised into data/audio/chants.big.
#include "tools/lib/big_writer.h"
#include "tools/lib/chant_table_writer.h"
#include "tools/lib/crowd_excite_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/stream_file_writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace data_crowd_detail {

// A file that cannot be opened leaves *text as it was; an empty file counts as read.
bool readText(const std::filesystem::path& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return true;
}

// A few seconds of a crowd singing: a chorus of slightly detuned voices on a short tune picked
// by the song's name, over the murmur of the stand.
std::vector<int16_t> synthesiseChant(const std::string& name, int rate) {
    // FNV-1a hash of the name. The key, the notes and the noise all start from it, so the same
    // name gives the same song in every build.
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    static const float kScale[] = {0.0f, 2.0f, 4.0f, 5.0f, 7.0f, 9.0f, 12.0f};
    const int notes = 8;
    const float noteSeconds = 0.45f;
    const size_t count = size_t(float(rate) * noteSeconds * float(notes));
    std::vector<int16_t> out(count);
    uint32_t noise = h | 1u;
    float murmur = 0.0f;
    // Raises 196 Hz by 0 to 4 semitones; a remainder of 4 gives about 247 Hz.
    const float root = 196.0f * std::pow(2.0f, float(h % 5) / 12.0f);
    for (size_t i = 0; i < count; ++i) {
        const float t = float(i) / float(rate);
        const int note = int(t / noteSeconds);
        // Each note reads the hash three bits further on, so note 7 uses h >> 21, and the
        // remainder picks one of the seven kScale steps. The % 27 keeps the shift below 32 should
        // notes be raised.
        const uint32_t pick = (h >> ((note * 3) % 27)) % 7;
        const float f = root * std::pow(2.0f, kScale[pick] / 12.0f);
        const float inNote = t - float(note) * noteSeconds;
        // Rises over the first 0.05 s of a note and falls over its last 0.125 s. The phase below
        // is computed from t and jumps when the pitch changes; the envelope is near zero there,
        // which hides the jump.
        const float envelope =
            std::fmin(1.0f, inNote * 20.0f) * std::fmin(1.0f, (noteSeconds - inNote) * 8.0f);
        float chorus = 0.0f;
        for (int v = 0; v < 5; ++v) {
            const float detune = 1.0f + 0.006f * float(v - 2);
            const float phase = 6.2831853f * f * detune * t;
            chorus +=
                std::sin(phase) + 0.35f * std::sin(2.0f * phase) + 0.15f * std::sin(3.0f * phase);
        }
        noise = noise * 1664525u + 1013904223u;
        // The upper 16 bits of the noise are mapped to about -1 to 1, then smoothed by a one-pole
        // low pass that takes off the hiss and leaves a dull murmur.
        murmur = 0.97f * murmur + 0.03f * (float(int32_t(noise >> 16) - 32768) / 32768.0f);
        const float x = 0.09f * chorus * envelope + 0.5f * murmur;
        // Five voices can reach at most 5 * 1.5 = 7.5, so the mix is bounded by 0.675 + 0.5 and
        // could pass 1; the clamp holds it there, and a peak of 20000 stays inside 16 bits.
        out[i] = int16_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, x)) * 20000.0f));
    }
    return out;
}

} // namespace data_crowd_detail

namespace Tools {

bool buildChantData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "audio" / "chants.txt";
    std::string text, error;
    std::vector<ChantTableRecord> records;
    std::vector<uint8_t> table;
    if (!data_crowd_detail::readText(source, &text)) {
        std::fprintf(stderr, "buildChantData: cannot read %s\n", source.string().c_str());
        return false;
    }
    if (!parseChantTableText(text, &records, &error) || !buildChantTable(records, &table, &error)) {
        std::fprintf(stderr, "buildChantData: %s: %s\n", source.string().c_str(), error.c_str());
        return false;
    }
    const fs::path folder = fs::path(outputFolder) / "data" / "audio";
    std::error_code made;
    fs::create_directories(folder, made);
    std::ofstream bin(folder / "chants.bin", std::ios::binary);
    bin.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
    // A stream that did not open fails this test too, so a folder that could not be made is
    // reported here.
    if (!bin) {
        std::fprintf(stderr, "buildChantData: cannot write chants.bin\n");
        return false;
    }
    std::vector<BigMember> songs;
    std::set<std::string> made_names;
    // Several records may name the same song; insert reports true only the first time, so a song
    // is synthesised and stored once.
    for (const ChantTableRecord& r : records)
        if (made_names.insert(r.name).second)
            songs.push_back(
                {r.name + ".asf",
                 writeQvxaStreamFile(data_crowd_detail::synthesiseChant(r.name, 22050), 22050)});
    if (!writeBigArchive((folder / "chants.big").string(), songs, BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildChantData: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Builds the chants as its last step, so one call makes both parts of the crowd data. A failure
// before that leaves the chants unbuilt.
bool buildCrowdData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "audio" / "c_excite.txt";
    std::string text;
    if (!data_crowd_detail::readText(source, &text)) {
        std::fprintf(stderr, "buildCrowdData: cannot read %s\n", source.string().c_str());
        return false;
    }
    std::vector<CrowdExciteRecord> records;
    std::vector<uint8_t> table;
    std::string error;
    if (!parseCrowdExciteText(text, &records, &error) ||
        !buildCrowdExciteTable(records, &table, &error)) {
        std::fprintf(stderr, "buildCrowdData: %s: %s\n", source.string().c_str(), error.c_str());
        return false;
    }
    const fs::path folder = fs::path(outputFolder) / "data" / "audio";
    std::error_code made;
    fs::create_directories(folder, made);
    if (!writeBigArchive((folder / "crowd.big").string(), {{"c_excite.bin", table}},
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildCrowdData: %s\n", error.c_str());
        return false;
    }
    return buildChantData(sourceFolder, outputFolder);
}

} // namespace Tools
