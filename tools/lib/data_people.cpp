// What the default data set gives the people of the match: the shadow settings of every lighting
// kind ("shad_%i.shd").
#include "tools/lib/data_set.h"
#include "tools/lib/shadow_settings_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace Tools {

namespace {

bool writePeopleFile(const std::filesystem::path& path, const void* bytes, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    if (!out) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

bool buildPeopleData(const char*, const char* outputFolder) {
    namespace fs = std::filesystem;
    bool ok = true;
    for (int kind = 0; kind <= 6; ++kind) {
        const std::string text = writeShadowSettings(defaultShadowSettings(kind));
        char name[32];
        std::snprintf(name, sizeof name, "shad_%d.shd", kind);
        ok = writePeopleFile(fs::path(outputFolder) / name, text.data(), text.size()) && ok;
    }
    return ok;
}

} // namespace Tools
