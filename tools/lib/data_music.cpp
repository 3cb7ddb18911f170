// The menu music of the default data set: data/audio/music/songs.txt becomes
// data/audio/music/songlist.bin, and each song is synthesised into data/audio/music/<file>.asf.
#include "tools/lib/data_set.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/song_list_writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace data_music_detail {

// A short loop of chords with a bass line, a tempo and key picked by the song's name.
std::vector<int16_t> synthesiseSong(const std::string& name, int rate) {
    // An FNV-1a hash of the name, wrapping at 32 bits, so the same name gives the same tune on
    // every run.
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    // Semitones above the root, one chord per row; the first entry also gives the bass its note.
    static const int kChords[4][3] = {{0, 4, 7}, {5, 9, 12}, {7, 11, 14}, {9, 12, 16}};
    // A beat lasts 0.35 to 0.5 seconds, and the root lies 0 to 6 semitones above 130.8 Hz.
    const float beat = 0.35f + float(h % 4) * 0.05f;
    const float root = 130.8f * std::pow(2.0f, float(h % 7) / 12.0f);
    const int beats = 16;
    const size_t count = size_t(float(rate) * beat * float(beats));
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const float t = float(i) / float(rate);
        const int b = int(t / beat);
        // Each chord lasts four beats, so 16 beats play all four rows. The hash picks the starting
        // row: an offset of 2 plays rows 2, 3, 0, 1. The shift also keeps the hash part
        // non-negative as an int, so the index cannot go below zero.
        const int* chord = kChords[(b / 4 + int(h >> 8)) % 4];
        const float inBeat = t - float(b) * beat;
        // Falls from 1 at the start of a beat to about 0.05 at its end, whatever the tempo.
        const float env = std::exp(-3.0f * inBeat / beat);
        float x = 0.0f;
        for (int n = 0; n < 3; ++n)
            x += std::sin(6.2831853f * root * std::pow(2.0f, float(chord[n]) / 12.0f) * t);
        // The chord keeps at least 0.4 of its level between beats, while the bass, an octave
        // below, fades almost away. Together they peak at 0.54 + 0.3 = 0.84, short of the clamp.
        x = 0.18f * x * (0.4f + 0.6f * env) +
            0.3f * env *
                std::sin(6.2831853f * root * 0.5f * std::pow(2.0f, float(chord[0]) / 12.0f) * t);
        out[i] = int16_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, x)) * 22000.0f));
    }
    return out;
}

} // namespace data_music_detail

namespace Tools {

bool buildMusicData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "audio" / "music" / "songs.txt";
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "buildMusicData: cannot read %s\n", source.string().c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<SongListRecord> songs;
    std::vector<uint8_t> list;
    std::string error;
    // The list is built only if the text parsed, and error then holds the message of whichever
    // step failed.
    if (!parseSongListText(text, &songs, &error) || !buildSongList(songs, &list, &error)) {
        std::fprintf(stderr, "buildMusicData: %s: %s\n", source.string().c_str(), error.c_str());
        return false;
    }
    const fs::path folder = fs::path(outputFolder) / "data" / "audio" / "music";
    std::error_code made;
    fs::create_directories(folder, made);
    auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    };
    bool ok = write(folder / "songlist.bin", list);
    // The write stands before "&& ok" so that one failed song does not stop the rest from being
    // written. The file name also seeds the tune, so renaming a song changes its music.
    for (const SongListRecord& s : songs)
        ok = write(folder / (s.file + ".asf"),
                   writeQvxaStreamFile(data_music_detail::synthesiseSong(s.file, 22050), 22050)) &&
             ok;
    if (!ok)
        std::fprintf(stderr, "buildMusicData: cannot write into %s\n", folder.string().c_str());
    return ok;
}

} // namespace Tools
