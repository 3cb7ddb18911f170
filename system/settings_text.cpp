// Settings text and the sources that fill the settings store: text, files, archives, the command
// line and the registry.
#include "system/settings_text.h"

#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/packed_data.h"
#include "port/os/registry.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "port/os/file_lookup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace settings_text_detail {

enum State { kBetweenLines = 0, kSection = 1, kKey = 2, kValue = 3, kComment = 4, kDone = 5 };

// Registry values whose name or text do not fit these are skipped.
constexpr size_t kMaxRegistryName = 255;
constexpr size_t kMaxRegistryData = 256;

void upperInPlace(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

std::string trimRight(const std::string& text) {
    size_t end = text.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string trimLeft(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

std::string joinKey(const char* prefix, const std::string& section, const std::string& key) {
    std::string full;
    if (prefix && *prefix) {
        full = prefix;
        full += '/';
    }
    if (!section.empty()) {
        full += section;
        full += '/';
    }
    full += key;
    upperInPlace(full);
    return full;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Stores the value when it has a number form; false when it is not a number.
bool storeNumber(SettingsDatabase& db, const std::string& key, const std::string& text) {
    SettingsNumber number;
    if (!SETTINGS_parseNumber(text.c_str(), &number)) return false;
    if (number.isFloat)
        db.SetFloat(key.c_str(), number.f);
    else
        db.SetInt(key.c_str(), number.i);
    // A number no int holds is kept at the int's end, and said: the value shown later (a range
    // check naming it) is not the one given.
    if (number.heldAtLimit)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "SettingsDatabase - \"%s\" %s is beyond what an int holds: %d is used.\n",
                      key.c_str(), trimLeft(trimRight(text)).c_str(), number.i);
    return true;
}

} // namespace settings_text_detail

bool SETTINGS_parseNumber(const char* source, SettingsNumber* out) {
    using namespace settings_text_detail;
    if (!source || !out) return false;
    const std::string text = trimLeft(trimRight(source));
    if (text.empty()) return false;
    *out = SettingsNumber{};
    size_t pos = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        pos = 1;
    }
    if (pos == text.size()) return true; // "-" alone reads as 0
    if (text.compare(pos, 2, "0x") == 0) {
        std::string digits = text.substr(pos + 2);
        if (digits.empty()) return false;
        for (char c : digits)
            if (!isHexDigit(c)) return false;
        errno = 0;
        unsigned long long value = std::strtoull(digits.c_str(), nullptr, 16);
        if (errno == ERANGE || value > 0xFFFFFFFFull) {
            value = 0xFFFFFFFFull;
            out->heldAtLimit = true;
        }
        uint32_t bits = uint32_t(value);
        if (negative) bits = 0u - bits;
        out->i = int32_t(bits);
        return true;
    }
    int dots = 0;
    int digits = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        if (text[i] == '.')
            ++dots;
        else if (isDigit(text[i]))
            ++digits;
        else
            return false;
    }
    if (dots > 1 || digits == 0) return false;
    if (dots == 1) {
        out->isFloat = true;
        out->f = std::strtof(text.c_str(), nullptr);
        return true;
    }
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    out->heldAtLimit = errno == ERANGE || value > INT_MAX || value < INT_MIN;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    out->i = int32_t(value);
    return true;
}

long long SettingsTokenizer::Step(const char* text, size_t length, size_t position) {
    using namespace settings_text_detail;
    key_.clear();
    value_.clear();
    int state = kBetweenLines;
    bool quoted = false;
    size_t i = position;
    while (i < length && state != kDone) {
        char c = text[i];
        switch (c) {
        case ' ':
        case '\t':
            if (state == kValue && (!value_.empty() || quoted)) value_ += c;
            break;
        case '\n':
            if (state == kValue) {
                state = kDone;
            } else {
                state = kBetweenLines; // a key in progress continues on the next line
                if (i + 1 < length && text[i + 1] == '\n') ++i;
            }
            break;
        case '\r':
        case '\0':
            break;
        case '"':
            if (state == kValue) quoted = !quoted;
            break;
        case '/':
            if (i + 1 < length && text[i + 1] == '/' && !(state == kValue && quoted)) {
                if (state == kValue) {
                    // The value ends here; the next step starts on the comment.
                    state = kDone;
                    continue;
                }
                state = kComment;
            } else if (state == kValue) {
                value_ += c;
            } else if (state == kSection) {
                pending_ += c;
            }
            break;
        case '=':
            if (state == kKey)
                state = kValue;
            else if (state == kValue)
                value_ += c;
            break;
        case '[':
            if (state == kBetweenLines) {
                state = kSection;
                pending_.clear();
            } else if (state == kValue) {
                value_ += c;
            }
            break;
        case ']':
            if (state == kSection) {
                section_ = pending_;
                state = kBetweenLines;
            } else if (state == kValue) {
                value_ += c;
            }
            break;
        default:
            // A byte-order mark at the start of a line (a file joined to the end of another)
            // reads as nothing, as it does at the start of the text.
            if (state == kBetweenLines && (i == 0 || text[i - 1] == '\n') && i + 3 <= length &&
                std::memcmp(text + i, "\xEF\xBB\xBF", 3) == 0) {
                i += 3;
                continue;
            }
            if (state == kBetweenLines) {
                state = kKey;
                key_ += c;
            } else if (state == kSection) {
                pending_ += c;
            } else if (state == kKey) {
                key_ += c;
            } else if (state == kValue) {
                value_ += c;
            }
            break;
        }
        ++i;
    }
    return key_.empty() ? -1 : (long long)i;
}

int SettingsDatabase::LoadText(const char* text, size_t length, const char* prefix,
                               const char* source) {
    if (!text) return 0;
    // A text loaded while another is being read (a setting's write callback reading its own
    // file) is named by its own source, and the outer one's name comes back after it.
    if (source && textSource_ != source) {
        const char* outer = textSource_;
        textSource_ = source;
        const int applied = LoadText(text, length, prefix);
        textSource_ = outer;
        return applied;
    }
    size_t position = 0;
    // A UTF-8 byte-order mark reads as nothing.
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) position = 3;
    SettingsTokenizer tokenizer;
    int applied = 0;
    int refused = 0;
    int damaged = 0;
    std::string firstRefused;
    while (position < length) {
        long long next = tokenizer.Step(text, length, position);
        if (next < 0) break;
        position = size_t(next);
        // Settings text is 8-bit: accented letters are key characters like any other, but a
        // control character in a key is a damaged file, not a setting.
        const std::string& raw = tokenizer.Key();
        if (std::any_of(raw.begin(), raw.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            ++damaged;
            continue;
        }
        std::string key =
            settings_text_detail::joinKey(prefix, tokenizer.Section(), tokenizer.Key());
        if (!Exists(key.c_str()) && !TextMayAddKey()) {
            if (refused++ == 0) firstRefused = key;
            continue;
        }
        SetFromText(key.c_str(), tokenizer.Value().c_str());
        ++applied;
    }
    if (refused)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "SettingsDatabase::LoadText - %s: %d new keys from \"%.40s\" on are refused: "
                      "the store keeps its room for the game's own settings.\n",
                      textSource_ ? textSource_ : "settings text", refused, firstRefused.c_str());
    if (textSource_) {
        // A settings file ends with a line end: one that stops inside a line was cut short, and
        // the settings after the cut are missing.
        size_t end = length;
        while (end > 0 && text[end - 1] == '\0')
            --end;
        if (damaged)
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SettingsDatabase::LoadText - %s is damaged: %d of its lines are no "
                          "settings and are left out.\n",
                          textSource_, damaged);
        else if (end > 0 && text[end - 1] != '\n')
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SettingsDatabase::LoadText - %s stops inside a line: it may have been "
                          "cut short, and the settings after the cut are missing.\n",
                          textSource_);
        else if (end < length)
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SettingsDatabase::LoadText - %s ends in zero bytes: it is damaged.\n",
                          textSource_);
    }
    return applied;
}

void SettingsDatabase::SetFromText(const char* fullKey, const char* valueText) {
    using namespace settings_text_detail;
    if (!fullKey) return;
    std::string key = fullKey;
    std::string value = trimRight(valueText ? valueText : "");

    // KEY:FUNCTION hands the value to a function entry instead of storing it.
    size_t colon = key.find(':');
    if (colon != std::string::npos) {
        std::string target = key.substr(colon + 1);
        key.resize(colon);
        if (Function function = GetFunction(target.c_str())) {
            function(key.c_str(), value.c_str());
            return;
        }
    }

    std::string test = trimLeft(value);
    // NAME(ARGUMENT) with NAME a function entry calls it with the argument.
    size_t open = test.find('(');
    size_t close = test.rfind(')');
    if (open != std::string::npos && open > 0 && close != std::string::npos && close > open) {
        std::string name = test.substr(0, open);
        if (Function function = GetFunction(name.c_str())) {
            std::string argument = test.substr(open + 1, close - open - 1);
            function(key.c_str(), argument.c_str());
            return;
        }
    }

    if (test.empty()) {
        SetString(key.c_str(), "");
        return;
    }
    if (storeNumber(*this, key, test)) return;
    SetString(key.c_str(), value.c_str());
}

int SettingsDatabase::LoadFile(const char* path, const char* prefix) {
    size_t size = 0;
    void* data = DATAFILE_loadWithSize("System", path, 256, &size, true);
    if (!data) {
        // A settings file asked for and not there: what its settings would set keeps the values
        // it has, which the user must hear of (or a missing team is all that is said).
        if (path && !DATAFILE_exists(path))
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SettingsDatabase::LoadFile - the settings file %s is missing from "
                          "the data root %s: its settings are not loaded.\n",
                          port::shownPath(path).c_str(), DATAPATH_getFolder(DATAPATH_INSTALL));
        return 0;
    }
    const std::string shown = port::shownPath(path);
    const char* outer = textSource_;
    textSource_ = shown.c_str();
    int applied = LoadText(static_cast<const char*>(data), size, prefix);
    textSource_ = outer;
    DATAFILE_free(data);
    return applied;
}

int SettingsDatabase::LoadBigIni(const char* path) {
    if (!path || !DATAFILE_exists(path)) return 0;
    size_t size = 0;
    // An archive packed as a whole comes back unpacked.
    void* data = DATAFILE_loadWithSize("System", path, 256, &size, true);
    if (!data || size == 0) {
        // The archive is there but gives nothing: its settings are missing, which the user must
        // hear of.
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "SettingsDatabase::LoadBigIni - %s is empty or cannot be read: none of its "
                      "settings are loaded.\n",
                      port::shownPath(path).c_str());
        if (data) DATAFILE_free(data);
        return 0;
    }
    BigArchive archive;
    if (int error = archive.Open(data, size)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "SettingsDatabase::LoadBigIni - %s: %s\n",
                      port::shownPath(path).c_str(), BIGARCHIVE_errortext(error));
        DATAFILE_free(data);
        return 0;
    }
    int applied = 0;
    uint32_t cursor = 0;
    BigArchiveEntry entry{};
    std::vector<char> unpacked;
    std::string source;
    while (archive.Next(&cursor, &entry)) {
        if (!std::strstr(entry.name, ".ini")) continue;
        source = port::shownPath(path) + "|" + entry.name;
        textSource_ = source.c_str();
        const unsigned char* bytes = archive.Data(entry);
        uint32_t unpackedSize = PACK_getsizechecked(bytes, entry.size);
        if (unpackedSize == 0) {
            applied += LoadText(reinterpret_cast<const char*>(bytes), entry.size, nullptr);
            continue;
        }
        if (unpackedSize > PACK_maxunpacked(entry.size)) unpackedSize = 0; // damaged header
        unpacked.resize(unpackedSize);
        int error = PACK_decodechecked(unpacked.data(), unpacked.size(), bytes, entry.size, nullptr,
                                       nullptr);
        if (error != PACK_OK) {
            // Only this member is lost; the others still apply.
            PRINT_channel(PRINT_CHANNEL_ALERT, "SettingsDatabase::LoadBigIni - %s: %s\n",
                          source.c_str(), PACK_errortext(error));
            continue;
        }
        applied += LoadText(unpacked.data(), unpacked.size(), nullptr);
    }
    textSource_ = nullptr;
    DATAFILE_free(data);
    return applied;
}

bool SettingsDatabase::IsArgumentSetting(const char* argument) {
    if (!argument || argument[0] != '-') return false;
    const char* key = argument + 1;
    const char first = key[0];
    const bool keyStart = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ||
                          (first >= '0' && first <= '9') || first == '_';
    if (!keyStart) return false;
    for (const char* p = key; *p && *p != '='; ++p)
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') return false;
    // The usual requests for help are not keys of this game.
    static const char* const kHelp[] = {"h", "H", "help", "HELP", "Help"};
    for (const char* help : kHelp)
        if (std::strcmp(key, help) == 0) return false;
    return true;
}

int SettingsDatabase::LoadArgs(int count, const char* const* args, const char* prefix) {
    using namespace settings_text_detail;
    if (!args) return count;
    // Reports once: the game reads the same command line twice.
    const bool report = !argumentsReported_;
    bool reported = false;
    const size_t freeAtStart = FreeBytes();
    // The first command line after Init: the keys it brings are watched until something reads
    // them, so that a misspelt one is named (ReportUnreadArguments).
    const bool watch = WatchesArguments();
    int taken = 0;
    // args[0] is the program's path, not a setting.
    for (int i = 1; i < count; ++i) {
        const char* arg = args[i];
        if (!arg) continue;
        if (!IsArgumentSetting(arg)) {
            if (report)
                PRINT_channel(PRINT_CHANNEL_ALERT,
                              "SettingsDatabase::LoadArgs - \"%.40s\" is not a setting "
                              "(-KEY or -KEY=VALUE): ignored.\n",
                              arg);
            reported = true;
            continue;
        }
        const size_t length = std::strlen(arg);
        if (length > kMaxArgumentLength) {
            if (report)
                PRINT_channel(PRINT_CHANNEL_ALERT,
                              "SettingsDatabase::LoadArgs - \"%.40s...\" is %zu bytes long, "
                              "more than %zu: ignored.\n",
                              arg, length, kMaxArgumentLength);
            reported = true;
            continue;
        }
        ++arg;
        const char* equals = std::strchr(arg, '=');
        std::string name = equals ? std::string(arg, size_t(equals - arg)) : std::string(arg);
        std::string key = joinKey(prefix, std::string(), name);
        // What a new key with this value can take: its entry, key and value texts.
        const size_t need = sizeof(SettingsEntry) + 2 * sizeof(uint32_t) + key.size() +
                            (equals ? std::strlen(equals + 1) : 0);
        const size_t used = freeAtStart - FreeBytes();
        if (taken >= kMaxArgumentKeys || used + need > kArgumentBytes) {
            if (report)
                PRINT_channel(PRINT_CHANNEL_ALERT,
                              "SettingsDatabase::LoadArgs - the command line holds more settings "
                              "than the store keeps for it: %d arguments from \"%.40s\" on are "
                              "ignored.\n",
                              count - i, args[i]);
            reported = true;
            break;
        }
        const bool wasThere = watch && FindEntry(key.c_str()) != nullptr;
        if (equals)
            SetFromText(key.c_str(), equals + 1);
        else
            SetInt(key.c_str(), 1);
        if (watch && !wasThere) WatchArgument(key.c_str(), arg, name.size());
        ++taken;
    }
    if (watch) ArgumentsWatched();
    if (reported) argumentsReported_ = 1;
    return count;
}

int SettingsDatabase::LoadRegistry(const char* subKey, const char* prefix) {
    using namespace settings_text_detail;
    std::vector<port::RegistryValue> values;
    std::string repaired;
    const bool opened = subKey && port::registryReadKey(port::RegistryRoot::LocalMachine, subKey,
                                                        &values, &repaired);
    if (!repaired.empty())
        PRINT_channel(PRINT_CHANNEL_ALERT, "SettingsDatabase::LoadRegistry - %s.\n",
                      repaired.c_str());
    if (!opened) return 0;
    size_t prefixLength = (prefix && *prefix) ? std::strlen(prefix) + 1 : 0;
    int applied = 0;
    for (const port::RegistryValue& value : values) {
        bool nameFits =
            prefixLength < kMaxRegistryName && value.name.size() <= kMaxRegistryName - prefixLength;
        bool dataFits =
            value.type != port::RegistryType::String || value.text.size() + 1 <= kMaxRegistryData;
        if (!nameFits || !dataFits) {
            // Only this value is lost; the ones after it are still read.
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SettingsDatabase::LoadRegistry - VALUE %.40s... TOO LONG, SKIPPED.\n",
                          value.name.c_str());
            continue;
        }
        std::string key = joinKey(prefix, std::string(), value.name);
        if (value.type == port::RegistryType::String)
            SetString(key.c_str(), value.text.c_str());
        else
            SetInt(key.c_str(), int32_t(value.number));
        ++applied;
    }
    return applied;
}
