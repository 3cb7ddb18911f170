// The render methods of the default data set: "qvglrm.o", the relocatable object of the
// built-in methods and the methods models are drawn with, in "data/qvglrm.big".
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/render_object_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace Tools {

bool buildRenderMethodData(const char*, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(outputFolder) / "data" / "qvglrm.big";
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string error;
    if (!writeBigArchive(path.string(), {BigMember{"qvglrm.o", buildRenderMethodObject()}},
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", path.string().c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
