// The menu music's song list "songlist.bin": 152-byte records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct SongListRecord {
    std::string file;   // at most 11 characters (the field keeps a terminator)
    std::string artist; // at most 39
    std::string title;  // at most 39
    std::string album;  // at most 39
    std::string extra;  // at most 11
    int countryId = 0;
    bool firstPick = false;
};

// False with a message when a text does not fit its field.
bool buildSongList(const std::vector<SongListRecord>& songs, std::vector<uint8_t>* out,
                   std::string* error);
// One song a line: "file | artist | title | album | extra | country | first-pick (0/1)".
bool parseSongListText(const std::string& text, std::vector<SongListRecord>* out,
                       std::string* error);

} // namespace Tools
