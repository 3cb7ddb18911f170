/*
 * Turns two plain credits sources into the reply-style texts of the output folder. Each source is
 * read into lines, the lines are escaped and joined into numbered pairs, and the result is written
 * under the same name. The two files are handled independently: a failure is reported and makes
 * the final result false, but the other file is still built.
 */
#include "tools/lib/credits_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Tools {

namespace credits_writer_detail {
// As the native replies escape their values.
std::string escapeReplyValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '$':
            out += "%24";
            break;
        case '&':
            out += "%26";
            break;
        case '+':
            out += "%2B";
            break;
        case '=':
            out += "%3D";
            break;
        case '?':
            out += "%3F";
            break;
        // Escaping the percent sign itself keeps literal text apart from escapes: "%26" in a
        // credit becomes "%2526" and does not decode to "&".
        case '%':
            out += "%25";
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace credits_writer_detail

// After the byte-order mark, the lines "A&B" and "" give
// line0=A%26B&line1=&arr_names=line&arr_nelements=2 and a line end.
std::string creditsText(const std::vector<std::string>& lines) {
    std::string text = "\xEF\xBB\xBF";
    for (size_t i = 0; i < lines.size(); ++i) {
        text += "line" + std::to_string(i) + "=";
        text += credits_writer_detail::escapeReplyValue(lines[i]);
        text += "&";
    }
    text += "arr_names=line&arr_nelements=" + std::to_string(lines.size()) + "\n";
    return text;
}

bool readCreditsSource(const std::string& path, std::vector<std::string>* lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    lines->clear();
    std::string line;
    // A last line without a line end is still returned, and a final line end adds no extra blank
    // line.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    // The loop also stops on a read error; reaching the end of the file is what counts as success.
    // An empty file therefore succeeds with no lines.
    return in.eof();
}

bool buildCreditsData(const char* sourceFolder, const char* outputFolder) {
    bool ok = true;
    for (const char* name : {"cred.txt", "fcred.txt"}) {
        const fs::path source = fs::path(sourceFolder) / "gui" / name;
        const fs::path target = fs::path(outputFolder) / "data" / "gui" / name;
        std::vector<std::string> lines;
        if (!readCreditsSource(source.string(), &lines)) {
            std::fprintf(stderr, "mkdata: cannot read %s\n", source.c_str());
            ok = false;
            continue;
        }
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary);
        const std::string text = creditsText(lines);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out) {
            std::fprintf(stderr, "mkdata: cannot write %s\n", target.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace Tools
