// The settings part of the default data set: loose settings files, the tuning archive and the
// registry seed.
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/packer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace Tools {

namespace data_settings_detail {
// Both calls write to the same ec, and copy_file clears it on success, so the copy alone decides
// the result; a folder that could not be made is noticed when the copy into it fails.
bool copyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        std::fprintf(stderr, "mkdata: cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
    return !ec;
}

// Every data/ini/*.ini, in name order, as a member of data/cmn/ini.big; packed where that makes
// the member smaller.
bool buildIniArchive(const fs::path& source, const fs::path& output) {
    std::error_code ec;
    std::vector<fs::path> files;
    // If the folder cannot be opened, ec is set and the iterator equals the end, so the loop does
    // nothing and the test after it returns false.
    for (const auto& entry : fs::directory_iterator(source / "ini", ec))
        if (entry.path().extension() == ".ini") files.push_back(entry.path());
    if (ec) {
        std::fprintf(stderr, "mkdata: cannot read %s: %s\n", (source / "ini").c_str(),
                     ec.message().c_str());
        return false;
    }
    // Makes the member order independent of the order in which the file system lists the folder.
    std::sort(files.begin(), files.end());
    std::vector<Tools::BigMember> members;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        // The buffer iterators above leave the stream's state bits alone, so what shows here is a
        // file that did not open.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "mkdata: cannot read %s\n", file.c_str());
            return false;
        }
        // Members carry the bare file name: ini/ball.ini is stored as "ball.ini".
        members.push_back({file.filename().string(), packIfSmaller(text.data(), text.size())});
    }
    const fs::path archive = output / "data" / "cmn" / "ini.big";
    fs::create_directories(archive.parent_path(), ec);
    std::string error;
    if (!writeBigArchive(archive.string(), members, BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", archive.c_str(), error.c_str());
        return false;
    }
    return true;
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
    ok &= data_settings_detail::buildIniArchive(source, output);
    // The registry store's seed.
    ok &= data_settings_detail::copyFile(source / "registry.ini", output / "registry.ini");
    return ok;
}

} // namespace Tools
