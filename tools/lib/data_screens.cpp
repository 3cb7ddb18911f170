// The front end's screens of the default data set: each movie text under data/ui/screens becomes
// the screen archive "data/gui/<name>.big" (its movie image and constant table), where the UI host
// looks for screens; a text in a folder ("loading/load37.txt") makes the archive in the same
// folder ("data/gui/loading/load37.big"). What the screens share is written once in ".inc" files
// they include (common/keys.inc: the key handler); those are not screens of their own.
#include "tools/lib/data_set.h"
#include "tools/lib/screen_archive_writer.h"
#include "tools/lib/vex_movie_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Tools {

bool buildScreenData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "ui" / "screens";
    const fs::path out = fs::path(outputFolder) / "data" / "gui";
    std::error_code error;
    std::vector<fs::path> texts;
    for (const auto& entry : fs::recursive_directory_iterator(source, error))
        if (entry.path().extension() == ".txt") texts.push_back(entry.path());
    if (error || texts.empty()) {
        std::fprintf(stderr, "mkdata: no screen texts in %s\n", source.string().c_str());
        return false;
    }
    std::sort(texts.begin(), texts.end());
    fs::create_directories(out, error);
    bool ok = true;
    for (const fs::path& path : texts) {
        VexMovieFiles files;
        std::string message;
        std::string text;
        VexScreenPieces pieces;
        if (!VexReadMovieSource(path.string(), &text, &message) ||
            !VexWriteMovieText(text, &files, &message)) {
            std::fprintf(stderr, "mkdata: %s: %s\n", path.string().c_str(), message.c_str());
            ok = false;
            continue;
        }
        pieces.image = std::move(files.image);
        pieces.constants = std::move(files.constants);
        pieces.models = std::move(files.models);
        const fs::path folder = out / path.parent_path().lexically_relative(source);
        fs::create_directories(folder, error);
        if (!VexWriteScreenArchive(folder.lexically_normal().string(), path.stem().string(),
                                   pieces, &message)) {
            std::fprintf(stderr, "mkdata: %s\n", message.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace Tools
