// The settings part of the default data set: loose settings files and the registry seed.
#include "tools/lib/data_set.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Tools {

namespace data_settings_detail {
bool copyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) std::fprintf(stderr, "mkdata: cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
    return !ec;
}
} // namespace data_settings_detail

bool buildSettingsData(const char* sourceFolder, const char* outputFolder) {
    const fs::path source(sourceFolder), output(outputFolder);
    bool ok = true;
    // The settings files sit on the data search path, beside the program.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(source / "settings", ec)) {
        if (entry.path().extension() == ".ini")
            ok &= data_settings_detail::copyFile(entry.path(), output / entry.path().filename());
    }
    if (ec) {
        std::fprintf(stderr, "mkdata: cannot read %s: %s\n", (source / "settings").c_str(),
                     ec.message().c_str());
        return false;
    }
    // The registry store's seed.
    ok &= data_settings_detail::copyFile(source / "registry.ini", output / "registry.ini");
    return ok;
}

} // namespace Tools
