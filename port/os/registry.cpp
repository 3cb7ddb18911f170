/*
 * Reads the values of one registry key from a text file of bracketed sections and name=value
 * lines. registryReadKey picks the file: the user's own in the configuration folder or, when that
 * is absent or has been set aside as damaged, a fresh copy of the one beside the program. The
 * chosen file is read whole and registryParseKey gathers the values of the matching sections. The
 * damage test and the parser share parseValueLine, so they agree on what a value line is, but the
 * test rejects the text for a bad line where the parser skips it. Nothing is cached between calls.
 */
#include "port/os/registry.h"

#include "port/os/file.h"
#include "port/os/file_lookup.h"

#include <cstdlib>
#include <strings.h>

namespace port {
namespace registry_detail {

constexpr const char* kFileName = "registry.ini";

struct RootName {
    const char* name;
    RegistryRoot root;
};
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    {"HKCR", RegistryRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
    {"HKCU", RegistryRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
    {"HKLM", RegistryRoot::LocalMachine},
    {"HKEY_USERS", RegistryRoot::Users},
    {"HKU", RegistryRoot::Users},
};

// Strips only spaces and tabs; callers remove the line ending themselves.
std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Backslashes or slashes between parts, none at either end, no empty parts.
std::string normaliseKeyPath(const std::string& path) {
    // "/HKCU//Software\" becomes "HKCU\Software". Section names and the caller's subKey both pass
    // through here, so either spelling matches.
    std::string out;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Splits the section at its first separator: "HKCU\Software\Game" gives the root name "HKCU" and
// the rest "Software\Game". Long and short root names are equal, and case does not matter in
// either half. A section that names only a root has an empty rest and matches an empty subKey.
bool sectionMatches(const std::string& section, RegistryRoot root, const std::string& subKey) {
    std::string path = normaliseKeyPath(section);
    size_t split = path.find('\\');
    std::string rootName = path.substr(0, split);
    std::string rest = split == std::string::npos ? std::string() : path.substr(split + 1);
    bool rootFound = false;
    for (const RootName& entry : kRoots) {
        if (::strcasecmp(entry.name, rootName.c_str()) == 0) {
            if (entry.root != root) return false;
            rootFound = true;
        }
    }
    return rootFound && ::strcasecmp(rest.c_str(), normaliseKeyPath(subKey).c_str()) == 0;
}

// Reads a quoted text starting at text[pos] (a double quote); pos moves past the closing quote.
bool readQuoted(const std::string& text, size_t& pos, std::string* out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    out->clear();
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // A backslash escapes only a backslash or a quote. Before any other character it stands
        // for itself, so "C:\dir" and "C:\\dir" read the same.
        if (c == '\\' && pos + 1 < text.size() && (text[pos + 1] == '\\' || text[pos + 1] == '"'))
            c = text[++pos];
        *out += c;
    }
    // The closing quote is missing; out then holds the text gathered so far, and callers drop the
    // line.
    return false;
}

// Accepts "name"="text" and "name"=dword:hex, with blanks allowed around the equals sign. On false
// the value may be partly filled, so it must not be used.
bool parseValueLine(const std::string& line, RegistryValue* value) {
    size_t pos = 0;
    if (!readQuoted(line, pos, &value->name) || value->name.empty()) return false;
    std::string rest = trim(line.substr(pos));
    if (rest.empty() || rest[0] != '=') return false;
    rest = trim(rest.substr(1));
    if (!rest.empty() && rest[0] == '"') {
        size_t at = 0;
        if (!readQuoted(rest, at, &value->text)) return false;
        // Anything but blanks after the closing quote makes the whole line invalid.
        if (!trim(rest.substr(at)).empty()) return false;
        value->type = RegistryType::String;
        return true;
    }
    if (rest.size() > 6 && ::strncasecmp(rest.c_str(), "dword:", 6) == 0) {
        std::string digits = rest.substr(6);
        // Eight hex digits are exactly 32 bits, so the shifts below cannot lose any.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t number = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            // For "dword:1F" number goes from 0 to 1 and then to (1 << 4) | 15 = 31.
            number = (number << 4) | uint32_t(digit);
        }
        value->type = RegistryType::Dword;
        value->number = number;
        return true;
    }
    return false;
}

} // namespace registry_detail

// True means damaged, with the first reason found in why (which may be null). The checks go from
// the whole text to single lines, so a line is parsed only in text free of control bytes.
bool registryTextDamaged(const std::string& text, std::string* why) {
    auto say = [why](const std::string& reason) {
        if (why) *why = reason;
        return true;
    };
    if (text.empty()) return say("it is empty");
    // A UTF-8 byte order mark at the start is skipped here and in registryParseKey, else it would
    // stick to the first line.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t i = pos; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) return say("it holds zero bytes");
        // Tab, CR and LF are the control bytes allowed; bytes from 0x80 up pass, so names and
        // texts may be UTF-8.
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            return say("it holds bytes that are no text");
    }
    // A file cut off in the middle of a write usually lacks its last line end, even when the
    // remaining piece would still parse.
    if (text.back() != '\n') return say("it stops inside a line");
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = registry_detail::trim(line);
        // A section header needs only its brackets here; an unknown root is no damage.
        if (line.empty() || line[0] == ';' || (line[0] == '[' && line.back() == ']')) continue;
        RegistryValue value;
        if (!registry_detail::parseValueLine(line, &value))
            return say("line " + std::to_string(number) + " is no registry line");
    }
    return false;
}

// PITCHSIDE_CONFIG_DIR names the folder itself, while the other two variables name a parent to
// which the program's own part is added. The result is empty when none is set, and callers must
// handle that.
std::string configFolder() {
    const char* direct = std::getenv("PITCHSIDE_CONFIG_DIR");
    if (direct && *direct) return normaliseSeparators(direct);
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return normaliseSeparators(std::string(xdg) + "/Pitchside");
    const char* home = std::getenv("HOME");
    if (home && *home) return normaliseSeparators(std::string(home) + "/.config/Pitchside");
    return std::string();
}

std::string registryFilePath() {
    std::string folder = configFolder();
    return folder.empty() ? std::string() : folder + "/" + registry_detail::kFileName;
}

// Returns whether the key's section exists, so true with no values is possible. Several sections
// for the same key are merged in file order.
bool registryParseKey(const std::string& text, RegistryRoot root, const std::string& subKey,
                      std::vector<RegistryValue>* values) {
    values->clear();
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    bool found = false;
    bool inKey = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = registry_detail::trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The closing bracket is tested first: it guarantees two characters, so size() - 2
            // cannot wrap for a lone "[". A header without it ends the current section.
            inKey = line.back() == ']' &&
                    registry_detail::sectionMatches(line.substr(1, line.size() - 2), root, subKey);
            found = found || inKey;
            continue;
        }
        if (!inKey) continue;
        RegistryValue value;
        if (!registry_detail::parseValueLine(line, &value)) continue;
        bool replaced = false;
        for (RegistryValue& old : *values) {
            if (::strcasecmp(old.name.c_str(), value.name.c_str()) == 0) {
                // A repeated name, compared without case, takes the later value but keeps its
                // first place in the list.
                old = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) values->push_back(value);
    }
    return found;
}

bool registryReadKey(RegistryRoot root, const std::string& subKey,
                     std::vector<RegistryValue>* values, std::string* repaired) {
    values->clear();
    if (repaired) repaired->clear();
    std::string userFile = registryFilePath();
    std::string source = userFile.empty() ? std::string() : resolveCaseInsensitive(userFile);
    const std::string seedFile =
        resolveCaseInsensitive(programFolder() + "/" + registry_detail::kFileName);
    // The test runs only when there is a file to start again from; without one, the user's file is
    // parsed as it is.
    if (!source.empty() && !seedFile.empty()) {
        // A damaged file of the user's is set aside beside it, whole, and written again from the
        // one beside the program: nothing of it is read, and nothing of it is lost.
        size_t size = 0;
        unsigned char* data = readWholeFile(source, &size);
        std::string why;
        // A file that cannot be read gives an empty text here and so counts as damaged.
        if (registryTextDamaged(data ? std::string(reinterpret_cast<const char*>(data), size)
                                     : std::string(),
                                &why)) {
            const std::string aside = source + ".damaged";
            if (fileRename(source.c_str(), aside.c_str())) {
                if (repaired)
                    *repaired = source + " was damaged (" + why + "): it is kept as " + aside +
                                " and written again from " + seedFile;
                // An empty source leads into the copying step below, just as on first use.
                source.clear();
            } else if (repaired) {
                *repaired = source + " is damaged (" + why +
                            ") and cannot be set aside: its "
                            "lines that read are used";
            }
        }
        delete[] data;
    }
    if (source.empty()) {
        // First use: copy the registry file shipped beside the program, when there is one.
        const std::string& seed = seedFile;
        if (seed.empty()) return false;
        // The seed stays the source unless the copy succeeds, so the values can still be read when
        // the user's folder cannot be written.
        source = seed;
        size_t size = 0;
        unsigned char* data = readWholeFile(seed, &size);
        if (data && !userFile.empty() &&
            fileSaveSafely(userFile.c_str(), data, size) != SaveResult::kFailed)
            source = userFile;
        delete[] data;
    }
    size_t size = 0;
    unsigned char* data = readWholeFile(source, &size);
    if (!data) return false;
    std::string text(reinterpret_cast<const char*>(data), size);
    delete[] data;
    return registryParseKey(text, root, subKey, values);
}

} // namespace port
