/*
 * Converts the song list from text to its binary form in two independent steps. parseSongListText
 * splits each line into a SongListRecord, and buildSongList lays the records end to end as 12 + 3
 * x 40 + 12 + 4 + 4 = 152 bytes each, with no header or count. Text lengths and the required file
 * name are checked only in the second step. Both clear their output first, and after a failure it
 * may hold the songs handled before the fault.
 */
#include "tools/lib/song_list_writer.h"

#include <sstream>

namespace song_list_writer_detail {

bool putText(std::vector<uint8_t>* out, const std::string& text, size_t width, const char* what,
             std::string* error) {
    // A text as long as the field is refused too, so at least one zero byte follows it: a width of
    // 12 takes 11 characters.
    if (text.size() >= width) {
        *error = std::string(what) + " \"" + text + "\" is longer than " +
                 std::to_string(width - 1) + " characters";
        return false;
    }
    for (size_t i = 0; i < width; ++i)
        out->push_back(i < text.size() ? uint8_t(text[i]) : 0);
    return true;
}

void putWord(std::vector<uint8_t>* out, int value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

// Stripping '\r' as well lets text with CRLF line ends parse the same; a string of nothing but
// blanks gives an empty one.
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

} // namespace song_list_writer_detail

namespace Tools {

bool buildSongList(const std::vector<SongListRecord>& songs, std::vector<uint8_t>* out,
                   std::string* error) {
    namespace d = song_list_writer_detail;
    out->clear();
    for (const SongListRecord& s : songs) {
        if (s.file.empty()) {
            *error = "a song without a file name";
            return false;
        }
        if (!d::putText(out, s.file, 12, "file", error) ||
            !d::putText(out, s.artist, 40, "artist", error) ||
            !d::putText(out, s.title, 40, "title", error) ||
            !d::putText(out, s.album, 40, "album", error) ||
            !d::putText(out, s.extra, 12, "extra", error))
            return false;
        d::putWord(out, s.countryId);
        d::putWord(out, s.firstPick ? 1 : 0);
    }
    return true;
}

bool parseSongListText(const std::string& text, std::vector<SongListRecord>* out,
                       std::string* error) {
    namespace d = song_list_writer_detail;
    out->clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.find('#') != std::string::npos) line.erase(line.find('#'));
        if (d::trimmed(line).empty()) continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        // An empty field between two bars is kept as an empty string, but getline yields nothing
        // after a final bar, so a line ending in '|' comes out one field short.
        while (std::getline(parts, field, '|'))
            fields.push_back(d::trimmed(field));
        SongListRecord s;
        try {
            // The thrown value carries nothing; it only shares the handler with stoi's exceptions,
            // so a wrong field count and a bad number give the same message.
            if (fields.size() != 7) throw 0;
            s.file = fields[0];
            s.artist = fields[1];
            s.title = fields[2];
            s.album = fields[3];
            s.extra = fields[4];
            s.countryId = std::stoi(fields[5]);
            s.firstPick = std::stoi(fields[6]) != 0;
        } catch (...) {
            *error = "line " + std::to_string(number) +
                     ": expected file | artist | title | album | extra | country | first-pick";
            return false;
        }
        out->push_back(s);
    }
    return true;
}

} // namespace Tools
