// The pictures of the default data set: the graphics library's stand-in image, a shape file
// "data/cmn/default.fsh" of simple geometry made by the shape-file writer.
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Tools {

bool buildPictures(const char*, const char* outputFolder) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> bytes;
    std::string error;
    const fs::path path = fs::path(outputFolder) / "data" / "cmn" / "default.fsh";
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (!buildDefaultImage(&bytes, &error)) {
        std::fprintf(stderr, "mkdata: default image: %s\n", error.c_str());
        return false;
    }
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    if (!ok) std::fprintf(stderr, "mkdata: cannot write %s\n", path.string().c_str());
    return ok;
}

} // namespace Tools
