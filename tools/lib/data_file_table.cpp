// The file table of the default data set: every .big archive made under the output folder's
// data/ gets its header file (.bh) beside it and its members listed in data/koru.fat, which the
// asynchronous loader reads at start-up.
#include "platform/error.h"
#include "tools/lib/data_set.h"
#include "tools/lib/file_table_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace data_file_table_detail {

bool isArchive(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == ".big";
}

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c == '\\') c = '/';
    }
    return text;
}

// An archive's family: its path without digits. The numbered archives of one family (a stadium's
// effects, "fx01.big", "fx02.big", ...) hold members of the same names, each read through its own
// archive; only the first of them is listed, as intended.
std::string family(const std::string& archive) {
    std::string text;
    for (char c : archive)
        if (c < '0' || c > '9') text += c;
    return text;
}

} // namespace data_file_table_detail

namespace Tools {

bool buildFileTable(const char*, const char* outputFolder) {
    namespace fs = std::filesystem;
    namespace dd = data_file_table_detail;
    const fs::path data = fs::path(outputFolder) / "data";
    std::error_code error;
    fs::create_directories(data, error);
    std::vector<fs::path> archives;
    for (fs::recursive_directory_iterator it(data, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file() && dd::isArchive(it->path())) archives.push_back(it->path());
    if (error) {
        std::fprintf(stderr, "buildFileTable: cannot walk %s\n", data.string().c_str());
        return false;
    }
    std::sort(archives.begin(), archives.end()); // the same table on every run
    std::vector<std::string> names;
    std::vector<FileTableMember> members;
    std::map<std::string, size_t> seen; // a member's name: the archive that lists it
    bool ok = true;
    for (const fs::path& archive : archives) {
        std::vector<FileTableMember> found;
        if (!addArchive(archive.string(), int(names.size()), &found)) {
            ok = false;
            continue;
        }
        names.push_back(fs::relative(archive, data).generic_string());
        // One name loads one member: the first archive (in name order) that holds it wins. The
        // same name in another kind of archive is a clash the data's author must hear of; in the
        // numbered archives of one family it is how they are made (a developer sees them with
        // PRINT_CHANNEL=file).
        for (FileTableMember& m : found) {
            const auto [first, added] = seen.emplace(dd::lowered(m.name), names.size() - 1);
            if (added) {
                members.push_back(m);
                continue;
            }
            const std::string& earlier = names[first->second];
            if (dd::family(earlier) == dd::family(names.back()))
                PRINT_channel(PRINT_CHANNEL_FILE, "buildFileTable: %s in %s is listed from %s\n",
                              m.name.c_str(), names.back().c_str(), earlier.c_str());
            else
                std::fprintf(stderr, "buildFileTable: %s in %s is listed from %s\n", m.name.c_str(),
                             names.back().c_str(), earlier.c_str());
        }
    }
    return writeFileTable((data / "koru.fat").string(), names, members) && ok;
}

} // namespace Tools
