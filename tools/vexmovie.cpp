// Writes a UI screen from its movie text: vexmovie SOURCE.txt OUTPUT_FOLDER [ENDING=FILE]...
// makes OUTPUT_FOLDER/<name>.big (the name is the source's file name without ".txt") holding
// "<name>.vex" and "<name>.const", and any further pieces given by their member ending
// (".o", ".fsh", ".asf" or "_lut"), each read from its file. The folder is made when it is not
// there; a source of nothing but blanks and comments is refused (status 1).
#include "tools/lib/screen_archive_writer.h"
#include "tools/lib/vex_movie_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

namespace {
bool readFile(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vexmovie SOURCE.txt OUTPUT_FOLDER [ENDING=FILE]...\n");
        return 2;
    }
    std::string text;
    VexMovieFiles files;
    std::string error;
    if (!VexReadMovieSource(argv[1], &text, &error)) {
        std::fprintf(stderr, "vexmovie: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // A source of nothing but blanks and comments is no screen: an empty movie would be written
    // and shown as a black screen.
    bool statement = false;
    std::istringstream lines(text);
    for (std::string line; !statement && std::getline(lines, line);) {
        const size_t comment = line.find(';');
        statement = line.substr(0, comment).find_first_not_of(" \t\r") != std::string::npos;
    }
    if (!statement) {
        std::fprintf(stderr, "vexmovie: %s holds no statement: no screen is written\n", argv[1]);
        return 1;
    }
    if (!VexWriteMovieText(text, &files, &error)) {
        std::fprintf(stderr, "vexmovie: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    VexScreenPieces pieces;
    pieces.image = std::move(files.image);
    pieces.constants = std::move(files.constants);
    pieces.models = std::move(files.models); // unless a ".o" piece is given
    std::vector<uint8_t>* slots[] = {&pieces.models, &pieces.bitmaps, &pieces.sounds,
                                     &pieces.soundTable};
    for (int i = 3; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        const std::string ending =
            equals ? std::string(argv[i], size_t(equals - argv[i])) : std::string();
        std::vector<uint8_t>* slot = nullptr;
        for (int k = 0; k < 4; ++k)
            if (ending == kVexScreenEndings[2 + k]) slot = slots[k];
        if (!slot || !readFile(equals + 1, slot)) {
            std::fprintf(stderr,
                         "vexmovie: bad piece %s (ENDING=FILE, ENDING one of .o .fsh "
                         ".asf _lut, the file readable)\n",
                         argv[i]);
            return 1;
        }
    }
    const std::string name = std::filesystem::path(argv[1]).stem().string();
    // The output folder is made when it is not there.
    std::error_code made;
    std::filesystem::create_directories(argv[2], made);
    if (made) {
        std::fprintf(stderr, "vexmovie: the folder %s cannot be made: %s\n", argv[2],
                     made.message().c_str());
        return 1;
    }
    if (!VexWriteScreenArchive(argv[2], name, pieces, &error)) {
        std::fprintf(stderr, "vexmovie: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
