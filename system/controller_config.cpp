/*
 * Matches the attached input devices to the known controller models and their button layouts,
 * hands them to the mapping layer, and turns raw device states into poll frames.
 * CONFIG_registerDevices drives it: it parses the player's and the data set's config.dat,
 * registers each device with a poll function, fills in model layouts and writes a report of the
 * controllers back to the player's file. The poll functions are then reached through the pointer
 * stored in each ControllerDevice. Parsed texts, the mouse, rumble effect slots and the Escape
 * latch live in file-wide state, which CONFIG_reset clears. Rumble effects need registration
 * first, since that sizes the slot list.
 */
#include "system/controller_config.h"

#include "platform/error.h"
#include "platform/input.h"
#include "port/os/file.h"
#include "port/os/file_lookup.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// The path is relative, so readText looks for it along the data search path before trying it as it
// stands.
const char* const CONFIG_DATA_LAYOUT_PATH = "data\\system\\config.dat";

namespace controller_config_detail {

// A row counts as a model only when shortName is set; the loops over the table skip rows without
// one.
struct ModelRow {
    const char* shortName;
    const char* fullName; // null: the same as the short name
};

// Known controller models by row number (= model id); rows 62-64 are empty.
const ModelRow kModels[CONFIG_MODEL_ROWS + 1] = {
    {nullptr, nullptr},
    {"Keyboard", nullptr},
    {"Mouse", nullptr},
    {"Default", nullptr},
    {"DestroyerTiltpad", nullptr},
    {"EliminatorGamePadPro", "GravisEliminatorGamePadPro"},
    {"GamePad", "GravisGamePad"},
    {"GravisGamePadPro", nullptr},
    {"GamepadPro", "GamepadProUSB"},
    {"GamePadProUSB", nullptr},
    {"Xterminator", "GravisXterminatorDigitalGamePad"},
    {"Interact3DProgramPad", nullptr},
    {"InteractGamingDevice", "InterAct HammerHead Fx"},
    {"InteractGamingDevice", nullptr},
    {"AxisPad", nullptr},
    {"Logitech WingMan", "WingMan"},
    {"LogitechWingManGamepad", "WingManGamepad"},
    {"LogitechWingManGamePad(Black)", "LogitechWingManGamepadBlack"},
    {"LogitechWingManGamepadExtreme", "WingManGamepadExtreme"},
    {"LogitechWingManRumblePad", "WingManRumblePad"},
    {"WingmanRumad", "WingManblePad"},
    {"WingmanRumblePad", nullptr},
    {"LogitechCordlessRumblePad2", nullptr},
    {"LogitechDualActionUSB", "LogitechDualAction"},
    {"LogitechDualAction(USB)", nullptr},
    {"WingmanCordlessGamepad", "LogitechWingManCordlessGamepadUSB"},
    {"LogitechWingManActionPad", "WingManActionPad"},
    {"MicrosoftSidewinderFreeStylePro", nullptr},
    {"MicrosoftSideWindergamepad", "MicrosoftSideWinder"},
    {"MicrosoftSideWinderDualStrike", nullptr},
    {"SideWinderDualStrikeUSBversion1.0", nullptr},
    {"SideWinderGamePadUSBversion1.0", nullptr},
    // Device names are 8-bit texts; 0xAE is the registered sign.
    {"Microsoft\xAESideWinder\xAEGamePadUSB", nullptr},
    {"Microsoft\xAESideWinder\xAEPlug&PlayGamePad", nullptr},
    {"SideWinderGamePadProUSBversion1.0", "MicrosoftSidewinderGamePadPro"},
    {"EliminatorAftershock", "GravisEliminatorAftershock"},
    {"SidewinderPlugandPlay", "MicrosoftSideWinderPlug&PlayGamePad"},
    {"MP-8866DualUSBJoypad", nullptr},
    {"DualUSBForceFeedbackJoypad(MP-8866)", nullptr},
    {"MP-8866DualUSBconverter", nullptr},
    {"WingManPrecisionUSB", nullptr},
    {"LogitechWingManPrecisionUSBGamepad", nullptr},
    {"CyborgForceRumblePad", nullptr},
    {"CyborgForceRumblePadUSB", nullptr},
    {"P880", nullptr},
    {"SaitekP880PadUSB", nullptr},
    {"P220", nullptr},
    {"SaitekP3000RFGame-Pad", nullptr},
    {"SaitekP2000", nullptr},
    {"SaitekP2000TiltPad", nullptr},
    {"SaitekP2000TiltPadUSB", nullptr},
    {"Thrustmastervibratinggamepad", nullptr},
    {"ThrustmasterFireStorm(TM)DualPower4Gamepad", nullptr},
    {"FireStormDualAnalog2", nullptr},
    {"Thrustmasteranaloggamepad", nullptr},
    {"FirestormWirelessGamepad", nullptr},
    {"2axis8buttongamepad", nullptr},
    {"USB2-Axis8-ButtonGamepad", nullptr},
    {"LogitechRumblePad2USB", nullptr},
    {"DualPSX-USBAdaptor", nullptr},
    {"GenericDualAnalogGamepad", nullptr},
    {"NostromoN40Gamepad", nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

// Tried on a row's names after the bare names, in this order. The relaxed comparison drops
// brackets and spaces, so there "USB" and "(USB)" come to the same key; CONFIG_modelFromName keeps
// brackets and tells them apart.
const char* const kSuffixes[8] = {"USB",    "(USB)",    "GamePort",    "(GamePort)",
                                  "laptop", "(laptop)", "auto detect", "(auto detect)"};

// The fallback for a product with neither a layout record nor a row in the model table: the start
// of its name picks a model id and a button order.
struct MakerLayout {
    const char* prefix;
    int model;
    const int32_t* values;
};
// Entry i is the value for logical button i. The two orders differ at entries 3, 4, 5 and 8: 4, 5,
// 10, 9 here against 5, 4, 9, 10 in the Gravis one.
const int32_t kLogitechValues[CONFIG_LAYOUT_VALUES] = {1, 2, 3, 4, 5, 10, 7, 8, 9, 6, 11, 0};
const int32_t kGravisValues[CONFIG_LAYOUT_VALUES] = {1, 2, 3, 5, 4, 9, 7, 8, 10, 6, 11, 0};
// No prefix here begins another, so at most one entry fits a name and the order of the entries
// does not matter. Keep that in mind when adding one, because the search takes the first that
// fits.
const MakerLayout kMakers[] = {
    {"Logitech", 16, kLogitechValues},   {"Wingman", 16, kLogitechValues},
    {"Microsoft", 28, kLogitechValues},  {"Sidewinder", 28, kLogitechValues},
    {"Xterminator", 7, kLogitechValues}, {"Gravis", 7, kGravisValues},
    {"Eliminator", 7, kGravisValues},
};

const char* fullName(int row) {
    return kModels[row].fullName ? kModels[row].fullName : kModels[row].shortName;
}

// CONFIG_namesEqual and relaxedKey both rely on this one test, which is what keeps the key lookup
// and the direct comparison in agreement. The parameter is unsigned because the character
// functions must not be given negative values.
bool skipped(unsigned char c) {
    return c >= 0x80 || std::isspace(c) || std::ispunct(c);
}

// Case-insensitive: text begins with prefix over the prefix's length.
bool beginsWith(const std::string& text, const std::string& prefix) {
    // An empty prefix passes this test and matches any text.
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)prefix[i]))
            return false;
    return true;
}

// The same for the text made of head and tail joined, without joining them.
bool joinedBeginsWith(const char* head, const char* tail, const std::string& prefix) {
    // The count runs on from head into tail, so a prefix may end inside either part or span both.
    size_t i = 0;
    for (const char* part : {head, tail})
        for (const char* p = part; *p && i < prefix.size(); ++p, ++i)
            if (std::tolower((unsigned char)*p) != std::tolower((unsigned char)prefix[i]))
                return false;
    // The loops also end when the joined text runs out first. With head "P220" and tail "USB", the
    // prefix "P220U" is used up (5 of 5) and matches, while "P220USBX" stops at 7 of 8 and does
    // not.
    return i == prefix.size();
}

// A name as the relaxed comparison sees it: high bytes, white space and punctuation left out,
// letters in lower case. Two names are equal under that comparison exactly when their keys are.
std::string relaxedKey(const char* name) {
    // For example "Wing Man-2" gives "wingman2".
    std::string key;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (!skipped(*p)) key += char(std::tolower(*p));
    return key;
}

// Drops only the space character. Tabs, brackets and other punctuation stay, so this is stricter
// than relaxedKey.
std::string withoutSpaces(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        if (*p != ' ') out += *p;
    return out;
}

// ---- config.dat text ----

// Reads whitespace-separated items: quoted texts (any characters but a quote) and bare words.
class Items {
  public:
    // Only the pointer is kept, so the text must outlive the reader. A null text reads as an empty
    // one.
    explicit Items(const char* text) : p_(text ? text : "") {}
    // This is the place right after the last item, before any white space that follows it; a
    // caller that wants the start of the next item has to skip that space itself.
    const char* position() const { return p_; }
    // Next item; false at the end. quoted tells which kind it was.
    bool next(std::string* out, bool* quoted) {
        while (*p_ && std::isspace((unsigned char)*p_))
            ++p_;
        if (!*p_) return false;
        out->clear();
        if (*p_ == '"') {
            ++p_;
            while (*p_ && *p_ != '"')
                *out += *p_++;
            // The reader is now at the end of the text. nextQuoted and nextInt put it back to
            // where it was; a direct caller of next finds nothing more to read.
            if (*p_ != '"') return false; // an unterminated text does not fit
            // No white space is needed after the closing quote: in "a"12 the next item is 12. The
            // text may also be empty or run over several lines.
            ++p_;
            *quoted = true;
            return true;
        }
        // A bare word ends only at white space, so a quote inside it belongs to the word: 12"x" is
        // one word, and nextInt refuses it.
        while (*p_ && !std::isspace((unsigned char)*p_))
            *out += *p_++;
        *quoted = false;
        return true;
    }
    // Takes the next item only if it is a bare word that is a decimal number to its last character
    // ("12" but not "12a"). On failure the position is as before, so the same item can be read
    // another way.
    bool nextInt(int32_t* out) {
        std::string item;
        bool quoted;
        const char* save = p_;
        if (!next(&item, &quoted) || quoted) {
            p_ = save;
            return false;
        }
        char* end = nullptr;
        long v = std::strtol(item.c_str(), &end, 10);
        if (end == item.c_str() || *end) {
            p_ = save;
            return false;
        }
        *out = int32_t(v);
        return true;
    }
    // On failure the position is restored but *out may already have been overwritten, so the
    // caller must not count on its old contents.
    bool nextQuoted(std::string* out) {
        bool quoted;
        const char* save = p_;
        if (!next(out, &quoted) || !quoted) {
            p_ = save;
            return false;
        }
        return true;
    }

  private:
    const char* p_;
};

// The fields stand in the order the file gives them: a quoted name, the button count, a second
// quoted text with its number, then the layout values. The second text and number must be there
// for a record to be complete, though lookups use only the name, the button count and the values.
struct LayoutRecord {
    std::string name;
    int32_t buttonCount = 0;
    std::string second;
    int32_t secondValue = 0;
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
};

// kRecord and kSkipped let the reading go on, kEnd and kCut stop it. kEnd covers the end of the
// text as well as an item that cannot begin a record; parseLayouts tells these apart by looking
// for text left at the item's start.
enum class ParseStep { kRecord, kSkipped, kEnd, kCut };

// Reads one record (or one report line, which is skipped).
ParseStep readRecord(Items& items, LayoutRecord* record) {
    std::string item;
    bool quoted;
    if (!items.next(&item, &quoted)) return ParseStep::kEnd;
    if (!quoted) {
        // A report line: "YES" or "NO" and a quoted product name.
        if ((item == "YES" || item == "NO") && items.nextQuoted(&item)) return ParseStep::kSkipped;
        // A bare word that does not begin a report line cannot be stepped over, because the reader
        // would not know where the next record starts.
        return ParseStep::kEnd;
    }
    record->name = item;
    // From here the record is filled in place, so after kCut it holds a mix of new and old fields
    // and must not be used. A complete read sets every field, which is why the caller can reuse
    // one record for the whole text.
    if (!items.nextInt(&record->buttonCount)) return ParseStep::kCut;
    if (!items.nextQuoted(&record->second) || !items.nextInt(&record->secondValue))
        return ParseStep::kCut;
    for (int i = 0; i < CONFIG_LAYOUT_VALUES; ++i)
        if (!items.nextInt(&record->values[i])) return ParseStep::kCut;
    return ParseStep::kRecord;
}

// Holds a count between 2 and 16: 0 becomes 2 and 20 becomes 16. Counts from a layout file and
// counts from the device's button mask both go through it.
int clampButtons(int count) {
    return count < 2 ? 2 : count > 16 ? 16 : count;
}

// A path starting with a separator is used as it stands; any other is searched for along the data
// path and tried as given when the search finds nothing. A file that cannot be read gives an empty
// text, so callers cannot tell it from an empty file.
std::string readText(const char* path) {
    std::string found = path;
    char resolved[1024];
    if (!(path[0] == '/' || path[0] == '\\') &&
        DATAFILE_searchPath(resolved, sizeof resolved, path))
        found = resolved;
    size_t size = 0;
    unsigned char* data = port::readWholeFile(found, &size);
    if (!data) return std::string();
    std::string text(reinterpret_cast<char*>(data), size);
    // The buffer is ours to free, and it can go now because the string holds its own copy.
    delete[] data;
    return text;
}

// One line of the attached-controller report, as the registration writes it (its line end left
// out): "YES" or "NO", a tab and a quoted product name.
bool isReportLine(const std::string& line) {
    std::string body = line;
    // Only the copy loses its carriage return, so a file with CR LF line ends has its report
    // recognised too.
    if (!body.empty() && body.back() == '\r') body.pop_back();
    size_t at = 0;
    if (body.compare(0, 4, "YES\t") == 0)
        at = 4;
    else if (body.compare(0, 3, "NO\t") == 0)
        at = 3;
    else
        return false;
    // The quoted name must fill the rest of the line with exactly one pair of quotes. For NO, a
    // tab and "Pad", at is 3 and the line has 8 characters: the quote at 3 opens, and the next one
    // found is at 7, the last place.
    return body.size() >= at + 2 && body[at] == '"' && body.back() == '"' &&
           body.find('"', at + 1) == body.size() - 1;
}

// The user's layout file with its old report replaced by the new one: every other line (layout
// records, comments, lines the reader cannot use) is kept as it stands, in its place.
std::string withReport(const std::string& text, const std::string& report) {
    std::string out;
    out.reserve(text.size() + report.size() + 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Counts the line end as part of the line, so kept lines are copied with their own line
        // ends. A last line without one ends at the end of the text.
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (!isReportLine(
                text.substr(start, (end == std::string::npos ? text.size() : end) - start)))
            out.append(text, start, next - start);
        start = next;
    }
    // Without this the first report line would be joined to a last line that has no line end. With
    // no report to add nothing is inserted, so a text without old report lines comes back byte for
    // byte.
    if (!out.empty() && out.back() != '\n' && !report.empty()) out += '\n';
    return out + report;
}

// A layout text read once: its complete records up to where the reader stops, and the first
// record of each name (by the relaxed comparison), so that a search costs one lookup.
struct ParsedLayouts {
    // The text is kept as the cache key: parsedLayouts compares it in full to see whether this
    // parse still holds.
    std::string text;
    // Tells a slot that was never filled from one that holds the parse of an empty text.
    bool used = false;
    std::vector<LayoutRecord> records;
    // Holds indexes, not pointers, because records may move in memory while the vector grows.
    std::unordered_map<std::string, size_t> firstByKey;
    int stopLine = 0; // line of the first item the reader could not use; 0 when read to the end
    uint64_t lastUse = 0;
};

void parseLayouts(const char* text, ParsedLayouts* parsed) {
    parsed->text = text;
    parsed->used = true;
    parsed->records.clear();
    parsed->firstByKey.clear();
    parsed->stopLine = 0;
    Items items(text);
    LayoutRecord record;
    for (;;) {
        // The start of the item is noted before reading, since a failed read may leave the reader
        // further on. It serves to tell a real end from a stop and to name the line.
        const char* start = items.position();
        while (*start && std::isspace((unsigned char)*start))
            ++start;
        const ParseStep step = readRecord(items, &record);
        if (step == ParseStep::kSkipped) continue;
        if (step == ParseStep::kRecord) {
            // emplace leaves an existing entry alone, so the first record of a name wins. A later
            // one with the same key stays in records but cannot be found by name. The size taken
            // here is the index the record gets on the next line.
            parsed->firstByKey.emplace(relaxedKey(record.name.c_str()), parsed->records.size());
            parsed->records.push_back(record);
            continue;
        }
        if (*start) {
            parsed->stopLine = 1;
            for (const char* p = text; p < start; ++p)
                parsed->stopLine += *p == '\n';
        }
        return;
    }
}

// The parsed form of a text. The two texts used last (the user's and the shipped file) are kept,
// so that each is parsed once for as long as it does not change.
ParsedLayouts gParsed[2];
// A running count used as the clock for lastUse. It is raised before it is stored, so a filled
// slot has at least 1 and an empty slot, at 0, is taken first.
uint64_t gParseUses = 0;

// Returns the parse of the text, making it only when neither slot holds that text. The result is a
// reference into a slot: two results can be held at once, because the second call replaces the
// slot used longest ago and not the first result. A further call with another text may overwrite
// one of them.
const ParsedLayouts& parsedLayouts(const char* text) {
    const size_t length = std::strlen(text);
    ParsedLayouts* oldest = &gParsed[0];
    for (ParsedLayouts& p : gParsed) {
        // The lengths are compared first so that memcmp does not read past the shorter text. Both
        // lengths stop at the first zero byte.
        if (p.used && p.text.size() == length && std::memcmp(p.text.data(), text, length) == 0) {
            p.lastUse = ++gParseUses;
            return p;
        }
        if (p.lastUse < oldest->lastUse) oldest = &p;
    }
    parseLayouts(text, oldest);
    oldest->lastUse = ++gParseUses;
    return *oldest;
}

// The first record of that name in the parsed text (null when none).
const LayoutRecord* findRecord(const ParsedLayouts& parsed, const std::string& key) {
    // The key must come from relaxedKey. The pointer returned is good only until its slot is
    // parsed again or reset.
    const auto found = parsed.firstByKey.find(key);
    return found == parsed.firstByKey.end() ? nullptr : &parsed.records[found->second];
}

// A found record's model, button count and values (the search result: 0 when not found).
int useRecord(const LayoutRecord* record, ControllerLayoutInfo* info,
              int32_t values[CONFIG_LAYOUT_VALUES]) {
    if (!record) return 0;
    // The model comes from the record's own name, not from the name searched for. A record whose
    // name fits no row gets the default model, so that it is not taken for a search that found
    // nothing.
    int model = CONFIG_modelFromName(record->name.c_str());
    if (model == 0) model = CONFIG_MODEL_DEFAULT;
    if (info) {
        info->modelId = model;
        info->buttonCount = clampButtons(record->buttonCount);
    }
    // Both outputs are optional, and both are left untouched when there is no record, so callers
    // clear them beforehand.
    if (values) std::memcpy(values, record->values, sizeof record->values);
    return model;
}

// ---- Registration state ----

struct State {
    // Worked out on first use and kept until CONFIG_reset, so a user folder that changes in
    // between is not noticed.
    std::string userPath;
    bool userPathSet = false;
    // One entry per device index, -1 where the device has no rumble effect. It is empty until
    // CONFIG_registerDevices sizes it.
    std::vector<int32_t> effectSlots; // "System::deviceFlags"
    // The mouse is kept here and not added to the mapping layer; CONFIG_mouseDevice hands it out.
    ControllerDevice mouse{};
    bool mouseSet = false;
    bool escapeLatched = false;
    int displayWidth = 640;
    int displayHeight = 480;
    // While on, keyboard polls do not fetch typed characters.
    bool matchRecordMode = false;
    // The two layout files, parsed, while registering.
    const ParsedLayouts* userLayouts = nullptr;
    // Both pointers are null outside CONFIG_registerDevices. CONFIG_registerController called on
    // its own therefore finds no records and falls back on the model table and the maker prefixes.
    const ParsedLayouts* dataLayouts = nullptr;
    // What the last registration was made from: devices (and the dump setting), both layout
    // texts as read, and the mapping layer's device count after it.
    bool registered = false;
    // These copies are compared with fresh ones on the next call of CONFIG_registerDevices, to
    // decide whether anything has to be done again.
    std::string devicesKey;
    std::string userText;
    std::string dataText;
    int registeredDevices = 0;
};
State gState;

// Everything about the enumerated devices that registration reads.
std::string devicesKey(bool dump) {
    const int count = int(INPUT_getstate(0, INPUT_STATE_COUNT));
    // The dump setting is part of the key, so switching it on makes the next call register again
    // and write the names file.
    std::string key(dump ? "D" : "-");
    for (int i = 0; i < count; ++i) {
        const InputDeviceInfo* info =
            reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(i, INPUT_STATE_ABOUT));
        if (!info) {
            // A device without information still leaves a mark, so the devices after it do not
            // seem to have moved up by one.
            key += '\x01';
            continue;
        }
        const uint32_t words[] = {info->type, info->subtype, info->flags,
                                  info->axes, info->buttons, info->hats};
        key.append(reinterpret_cast<const char*>(words), sizeof words);
        // The length is bounded by the field, which keeps the read inside it even without a
        // closing zero. The zero byte added next separates the names: "ab" and "c" must not give
        // the same key as "a" and "bc".
        key.append(info->instanceName, strnlen(info->instanceName, sizeof info->instanceName));
        key += '\0';
        key.append(info->productName, strnlen(info->productName, sizeof info->productName));
        key += '\0';
    }
    return key;
}

// What is known of each model row, worked out once: its names as the relaxed comparison sees
// them, in search order (short, full, then each suffix on short and full), and the model of its
// short name (else full name) by the model table (0 when none).
struct RowFacts {
    std::vector<std::string> keys;
    int model = 0;
};

// Built for all rows on the first call and only read afterwards. The row must lie between 0 and
// CONFIG_MODEL_ROWS; a row without a short name has no keys and model 0.
const RowFacts& rowFacts(int row) {
    static RowFacts facts[CONFIG_MODEL_ROWS + 1];
    static bool made = false;
    if (!made) {
        for (int r = 1; r <= CONFIG_MODEL_ROWS; ++r) {
            if (!kModels[r].shortName) continue;
            const std::string shortKey = relaxedKey(kModels[r].shortName);
            const std::string fullKey = relaxedKey(fullName(r));
            // A full row has 18 keys: 2 bare names and 2 for each of the 8 suffixes. Where the
            // short and full names are the same, keys repeat, which costs a lookup but does not
            // change the result.
            facts[r].keys = {shortKey, fullKey};
            for (const char* suffix : kSuffixes) {
                facts[r].keys.push_back(shortKey + relaxedKey(suffix));
                facts[r].keys.push_back(fullKey + relaxedKey(suffix));
            }
            // The model may be a lower row than r, since the first row that fits wins: rows 12 and
            // 13 share the short name "InteractGamingDevice", so both get model 12.
            facts[r].model = CONFIG_modelFromName(kModels[r].shortName);
            if (!facts[r].model) facts[r].model = CONFIG_modelFromName(fullName(r));
        }
        made = true;
    }
    return facts[row];
}

// The first record for a model row's names in search order (null when none).
const LayoutRecord* findModelRecord(const ParsedLayouts& parsed, int row) {
    // Spares the row's whole series of lookups when the file gave no records. Otherwise the order
    // of the keys decides, not the order of records in the file: a record under the short name
    // beats an earlier one under a suffixed name.
    if (parsed.records.empty()) return nullptr;
    for (const std::string& key : rowFacts(row).keys)
        if (const LayoutRecord* r = findRecord(parsed, key)) return r;
    return nullptr;
}

int popcount(uint32_t v) {
    int n = 0;
    // Each round clears the lowest set bit, so binary 1011 takes 3 rounds.
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// The result can be null, and callers test it before use.
const InputDeviceInfo* infoOf(int device) {
    return reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(device, INPUT_STATE_ABOUT));
}

void dumpNames(std::string* dump, const InputDeviceInfo* info) {
    char line[600];
    std::snprintf(line, sizeof line, "product=%s, devicename=%s\n", info->productName,
                  info->instanceName);
    *dump += line;
}

// Without a user folder the bare name is returned, which makes the path relative.
std::string userFolderFile(const char* name) {
    const char* folder = DATAPATH_getFolder(DATAPATH_USER);
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + name;
}

} // namespace controller_config_detail

// ---- Names ----

int CONFIG_namesEqual(const char* a, const char* b) {
    using namespace controller_config_detail;
    // Despite its name this returns 0 for equal names and -1 or 1 for their order, so callers must
    // test for 0: "P-880" and "p880" give 0. A null name counts as an empty one.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;;) {
        // Both names are advanced past ignored characters before the end is tested, so trailing
        // punctuation makes no difference: "Pad!" equals "Pad".
        while (*p && skipped(*p))
            ++p;
        while (*q && skipped(*q))
            ++q;
        if (!*p || !*q) break;
        int x = std::tolower(*p), y = std::tolower(*q);
        if (x != y) return x < y ? -1 : 1;
        ++p;
        ++q;
    }
    if (!*p && !*q) return 0;
    // One name ended first, and the one with characters left is the greater.
    return *p ? 1 : -1;
}

const char* CONFIG_modelShortName(int modelId) {
    using namespace controller_config_detail;
    if (modelId < 1 || modelId > CONFIG_MODEL_ROWS) return nullptr;
    return kModels[modelId].shortName;
}

const char* CONFIG_modelFullName(int modelId) {
    using namespace controller_config_detail;
    if (modelId < 1 || modelId > CONFIG_MODEL_ROWS || !kModels[modelId].shortName) return nullptr;
    return fullName(modelId);
}

// Finds the first row with a name that begins with the given one, spaces removed and case ignored.
// The argument is the prefix, so a shortened name is enough: "P" gives row 44 (P880). Lower rows
// win: "WingmanRumblePad" gives 19, whose full name fits, and not row 21 where it stands as the
// short name.
int CONFIG_modelFromName(const char* name) {
    using namespace controller_config_detail;
    if (!name) return 0;
    const std::string stripped = withoutSpaces(name);
    // An empty prefix would fit the first row and turn a nameless device into a keyboard.
    if (stripped.empty()) return 0;
    for (int row = 1; row <= CONFIG_MODEL_ROWS; ++row) {
        const char* shortName = kModels[row].shortName;
        if (!shortName) continue;
        const char* full = fullName(row);
        if (joinedBeginsWith(shortName, "", stripped) || joinedBeginsWith(full, "", stripped))
            return row;
        // A row's suffixed forms are tried before the next row is looked at, so the row order
        // outranks the kind of match.
        for (const char* suffix : kSuffixes)
            if (joinedBeginsWith(shortName, suffix, stripped) ||
                joinedBeginsWith(full, suffix, stripped))
                return row;
    }
    return 0;
}

// Unlike CONFIG_modelFromName this needs the whole name to match by the relaxed comparison, with
// or without one of the suffixes. A product that fits no row gets the default model, never 0.
int CONFIG_modelOfProduct(const char* productName, bool keyboard) {
    using namespace controller_config_detail;
    if (keyboard) return CONFIG_MODEL_KEYBOARD;
    // The loop must stop at the last filled row: rows 62 to 64 have null names, from which a
    // std::string cannot be made.
    for (int row = 1; row <= 61; ++row) {
        const std::string shortName = kModels[row].shortName, full = fullName(row);
        if (CONFIG_namesEqual(shortName.c_str(), productName) == 0 ||
            CONFIG_namesEqual(full.c_str(), productName) == 0)
            return row;
        for (const char* suffix : kSuffixes)
            if (CONFIG_namesEqual((shortName + suffix).c_str(), productName) == 0 ||
                CONFIG_namesEqual((full + suffix).c_str(), productName) == 0)
                return row;
    }
    return CONFIG_MODEL_DEFAULT;
}

int INPUTSYS_findControllerModel(int deviceIndex) {
    using namespace controller_config_detail;
    const InputDeviceInfo* info = infoOf(deviceIndex);
    if (!info) return CONFIG_MODEL_DEFAULT;
    return CONFIG_modelOfProduct(info->productName, info->type == 3);
}

// Compares the start of the raw product name, spaces included. When no maker fits, values is not
// written, so the caller has to pass it in already cleared.
int CONFIG_builtinLayout(const char* productName, int32_t values[CONFIG_LAYOUT_VALUES]) {
    using namespace controller_config_detail;
    const std::string name = productName ? productName : "";
    for (const MakerLayout& maker : kMakers) {
        if (!beginsWith(name, maker.prefix)) continue;
        std::memcpy(values, maker.values, sizeof(int32_t) * CONFIG_LAYOUT_VALUES);
        return maker.model;
    }
    return CONFIG_MODEL_DEFAULT;
}

// ---- config.dat ----

int CONFIG_readLayoutText(const char* text, const char* deviceName, ControllerLayoutInfo* info,
                          int32_t values[CONFIG_LAYOUT_VALUES]) {
    using namespace controller_config_detail;
    // Returns 0 when an argument is missing or no record has that name; the outputs are then left
    // as they were.
    if (!text || !deviceName) return 0;
    const ParsedLayouts& parsed = parsedLayouts(text);
    return useRecord(findRecord(parsed, relaxedKey(deviceName)), info, values);
}

int CONFIG_readLayout(const char* path, const char* deviceName, ControllerLayoutInfo* info,
                      int32_t values[CONFIG_LAYOUT_VALUES]) {
    using namespace controller_config_detail;
    if (!path) return 0;
    const std::string text = readText(path);
    // Passing the text as a C string ends it at the first zero byte. An unreadable file gives an
    // empty text and so reads as "not found".
    return CONFIG_readLayoutText(text.c_str(), deviceName, info, values);
}

const char* CONFIG_userLayoutPath() {
    using namespace controller_config_detail;
    if (!gState.userPathSet) {
        const char* folder = DATAPATH_getFolder(DATAPATH_USER);
        if (folder && folder[0])
            gState.userPath = userFolderFile("user\\config.dat");
        else
            gState.userPath = "user\\config.dat";
        // The pointer returned below stays good until CONFIG_reset, because the path is not worked
        // out again before that.
        gState.userPathSet = true;
    }
    return gState.userPath.c_str();
}

bool CONFIG_getProductName(int deviceIndex, char* out, int size) {
    using namespace controller_config_detail;
    const InputDeviceInfo* info = infoOf(deviceIndex);
    if (!info || !out || size <= 0) return false;
    // A name that does not fit is cut to size - 1 characters and still closed with a zero. On the
    // false return above, out is not touched.
    std::snprintf(out, size_t(size), "%s", info->productName);
    return true;
}

bool CONFIG_restoreModelLayout(int modelId) {
    using namespace controller_config_detail;
    const char* shortName = CONFIG_modelShortName(modelId);
    if (!shortName) return false;
    // Only the data set's file is read here, so the player's own records play no part in a
    // restore.
    const std::string text = readText(CONFIG_DATA_LAYOUT_PATH);
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
    const int found =
        useRecord(findModelRecord(parsedLayouts(text.c_str()), modelId), nullptr, values);
    // The record must itself resolve to the model asked for. A model with no record gives 0, and
    // one whose record belongs to another row gives that row; in both cases nothing is changed.
    if (found != modelId) return false;
    for (int i = 0; i < CONFIG_LOGICAL_BUTTONS; ++i)
        MAP_setModelValue(modelId, i, values[i]);
    // The flag marks the model as having a layout, which keeps CONFIG_registerDevices from writing
    // over it.
    MAP_setModelFlag(modelId, 1);
    return true;
}

// ---- Registration ----

void CONFIG_registerController(int deviceIndex, void* report) {
    using namespace controller_config_detail;
    const InputDeviceInfo* info = infoOf(deviceIndex);
    if (!info) return;
    ControllerDevice device{};
    device.axisMinimum = 0;
    device.axisRange = 0xFFFF;
    // The mask has one bit per button, so the count of set bits is used. It stands only when no
    // layout record gives a count of its own.
    device.buttonCount = clampButtons(popcount(info->buttons));
    device.axesPresent = info->axes;
    device.deviceIndex = deviceIndex;
    device.poll = CONFIG_pollController;

    ControllerLayoutInfo layout{};
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
    int model = 0;
    const std::string key = relaxedKey(info->productName);
    // The player's file is asked first, and the data set only when that has no record for the
    // product.
    if (gState.userLayouts)
        model = useRecord(findRecord(*gState.userLayouts, key), &layout, values);
    if (!model && gState.dataLayouts)
        model = useRecord(findRecord(*gState.dataLayouts, key), &layout, values);
    // Kept apart from model, which may be set from the name table just below without any layout
    // values having been found.
    bool recordFound = model != 0;
    if (recordFound) {
        // The count in the record replaces the device's own; useRecord has already clamped it.
        device.buttonCount = layout.buttonCount;
    } else {
        std::memset(values, 0, sizeof values);
        model = CONFIG_modelFromName(info->productName);
    }
    // The report is a std::string passed as void*, and may be null. The line is written before the
    // maker fallback, so a controller known only by its maker's prefix is reported as NO.
    if (report) {
        char line[400];
        std::snprintf(line, sizeof line, "%s\t\"%s\"\n", model ? "YES" : "NO", info->productName);
        *static_cast<std::string*>(report) += line;
    }
    // The last resort for a name in neither the files nor the table. It fills values only when a
    // maker fits; otherwise the device gets the default model and a layout of zeros.
    if (!recordFound && !model) model = CONFIG_builtinLayout(info->productName, values);
    device.modelId = model;
    device.layoutActive = 1;
    for (int i = 0; i < CONFIG_LOGICAL_BUTTONS; ++i)
        device.layout[i] = int16_t(values[i]);
    MAP_addDevice(device);
}

void CONFIG_registerDevices() {
    using namespace controller_config_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Read both layout files before the report is written into the user file, so that the
    // player's own layout records are used and kept.
    const std::string userPath = CONFIG_userLayoutPath();
    std::string userText = readText(userPath.c_str());
    std::string dataText = readText(CONFIG_DATA_LAYOUT_PATH);
    const bool dump = db.GetInt("DUMPDEVICENAMES") != 0;
    // Taken before anything is registered, and stored at the end only if the call runs through, so
    // it describes the devices this registration was made from.
    std::string devices = devicesKey(dump);
    // Each display mode change asks again: with the same devices and layout files nothing would
    // change, so the registration made stands (and a pad keeps its one slot).
    if (gState.registered && devices == gState.devicesKey && userText == gState.userText &&
        dataText == gState.dataText && MAP_deviceCount() == gState.registeredDevices &&
        MAP_getMode() == 1)
        return;
    // Both references point into the two cache slots and are used until the end of the model loop,
    // so no third text may be parsed in between.
    const ParsedLayouts& userLayouts = parsedLayouts(userText.c_str());
    const ParsedLayouts& dataLayouts = parsedLayouts(dataText.c_str());
    // The data set's layouts: a file that is missing, or that holds no layout (a zeroed one
    // reads as empty), leaves every controller on its built-in mapping, which the player hears of.
    if (!DATAFILE_exists(CONFIG_DATA_LAYOUT_PATH))
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "%s is missing: controllers get no layouts from the data set\n",
                      port::normaliseSeparators(CONFIG_DATA_LAYOUT_PATH).c_str());
    else if (dataLayouts.records.empty() && !dataLayouts.stopLine)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "%s holds no controller layouts: it is damaged, and controllers get no "
                      "layouts from it\n",
                      port::normaliseSeparators(CONFIG_DATA_LAYOUT_PATH).c_str());
    for (const auto& [parsed, path] : {std::pair{&userLayouts, userPath.c_str()},
                                       std::pair{&dataLayouts, CONFIG_DATA_LAYOUT_PATH}})
        if (parsed->stopLine)
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "%s: line %d is not a controller layout; the layouts after it are not "
                          "read (the file is kept as it is)\n",
                          port::normaliseSeparators(path).c_str(), parsed->stopLine);
    // Lets CONFIG_registerController, called from the device loop below, search both files without
    // reading them again.
    gState.userLayouts = &userLayouts;
    gState.dataLayouts = &dataLayouts;
    // The player's saved edits come first: models customised there keep their layouts.
    MAP_loadMappings();

    std::string report;
    const int count = int(INPUT_getstate(0, INPUT_STATE_COUNT));
    // Must come before the device loop: CONFIG_startRumbleEffect refuses an index outside this
    // list, and the -1 entries stand for "no effect".
    gState.effectSlots.assign(size_t(count > 0 ? count : 0), -1);
    std::string dumpText;
    bool keyboardSet = false;
    for (int i = 0; i < count; ++i) {
        const InputDeviceInfo* info = infoOf(i);
        if (!info) continue;
        if (dump) dumpNames(&dumpText, info);
        if (info->type == 2) {
            gState.mouse = ControllerDevice{};
            gState.mouse.modelId = CONFIG_MODEL_MOUSE;
            gState.mouse.deviceIndex = i;
            gState.mouse.poll = CONFIG_pollMouse;
            gState.mouseSet = true;
        } else if (info->type == 3) {
            // Only the first keyboard is added to the mapping layer; further ones are passed over.
            if (keyboardSet) continue;
            keyboardSet = true;
            ControllerDevice keyboard{};
            keyboard.modelId = CONFIG_MODEL_KEYBOARD;
            keyboard.deviceIndex = i;
            keyboard.poll = CONFIG_pollKeyboard;
            MAP_addDevice(keyboard);
        } else if (info->type == 4 && (info->flags & 1)) {
            CONFIG_registerController(i, &report);
            // Comes after the slot list was sized above, and fills the entry for this device if it
            // can make an effect.
            CONFIG_startRumbleEffect(i);
        }
    }
    if (dump) {
        const std::string dumpPath = userFolderFile("devicenames.txt");
        if (port::fileSaveSafely(dumpPath.c_str(), dumpText.data(), dumpText.size()) ==
            port::SaveResult::kFailed)
            PRINT_channel(PRINT_CHANNEL_ALERT, "CONFIG_registerDevices - could not write %s\n",
                          dumpPath.c_str());
    }
    // The early return above tests for this mode, so if it is changed elsewhere the next call
    // registers again.
    MAP_setMode(1);

    for (int row = 1; row <= CONFIG_MODEL_ROWS; ++row) {
        if (!kModels[row].shortName) continue;
        const LayoutRecord* inUser = findModelRecord(userLayouts, row);
        const LayoutRecord* inData = findModelRecord(dataLayouts, row);
        const int model = rowFacts(row).model;
        if (!model) continue;
        // Here the data set goes first and the player's file second, the reverse of
        // CONFIG_registerController: this fills the layout of the model, that one the layout of a
        // single device.
        const LayoutRecord* record = inData ? inData : inUser;
        // A flagged model is left alone, which protects the edits loaded by MAP_loadMappings. It
        // also settles rows that share a model: once one has filled it, the later ones skip it.
        if (record && !MAP_getModelFlag(model)) {
            for (int i = 0; i < CONFIG_LOGICAL_BUTTONS; ++i)
                MAP_setModelValue(model, i, record->values[i]);
            MAP_setModelFlag(model, 1);
        }
        MAP_setModelName(model, kModels[row].shortName);
    }
    // The slots may be parsed anew by a later call, so the pointers must not outlive this
    // registration.
    gState.userLayouts = nullptr;
    gState.dataLayouts = nullptr;

    // The new report takes the old one's place in the user file; everything else in it stays as
    // it stands. A file holding nothing of the player's and no report is not created.
    const std::string rewritten = withReport(userText, report);
    if (!rewritten.empty() || port::pathExists(port::normaliseSeparators(userPath))) {
        // After a good write the new text is remembered, or the next call would see a changed file
        // and register everything again. After a failed one the text read earlier is kept, since
        // that is what was on disk.
        if (port::fileSaveSafely(userPath.c_str(), rewritten.data(), rewritten.size()) ==
            port::SaveResult::kFailed)
            PRINT_channel(PRINT_CHANNEL_ALERT, "CONFIG_registerDevices - could not write %s\n",
                          userPath.c_str());
        else
            userText = rewritten;
    }
    gState.registered = true;
    gState.devicesKey = std::move(devices);
    gState.userText = std::move(userText);
    gState.dataText = std::move(dataText);
    // Taken after all devices were added; a count that differs on the next call means the mapping
    // layer was changed and forces a new registration.
    gState.registeredDevices = MAP_deviceCount();
}

// The pointer leads into the shared state, so a later registration or reset changes what it points
// to.
ControllerDevice* CONFIG_mouseDevice() {
    using namespace controller_config_detail;
    return gState.mouseSet ? &gState.mouse : nullptr;
}

void CONFIG_setDisplaySize(int width, int height) {
    using namespace controller_config_detail;
    // CONFIG_pollMouse limits x to width - 24 and y to height - 20 and divides by both sizes.
    // Smaller values are ignored so that those limits stay above 0 and the divisors are not 0.
    if (width > 24) gState.displayWidth = width;
    if (height > 20) gState.displayHeight = height;
}

void CONFIG_setMatchRecordMode(bool on) {
    using namespace controller_config_detail;
    gState.matchRecordMode = on;
}

void CONFIG_reset() {
    using namespace controller_config_detail;
    // The state may point into the parsed texts, so the two are cleared together. The row facts
    // are kept, because they depend only on the fixed model table.
    gState = State{};
    for (ParsedLayouts& p : gParsed)
        p = ParsedLayouts{};
}

// ---- Polls ----

namespace controller_config_detail {

// True when no key of a keyboard state (0x80 = down) is down.
bool noKeyDown(const uint8_t* keys) {
    // Tests the 256 key bytes eight at a time. All words are merged first, and the mask then picks
    // the top bit of each byte, so byte order does not matter; memcpy avoids any need for
    // alignment.
    uint64_t any = 0;
    for (int i = 0; i < 256; i += 8) {
        uint64_t word;
        std::memcpy(&word, keys + i, sizeof word);
        any |= word;
    }
    return (any & 0x8080808080808080ull) == 0;
}

} // namespace controller_config_detail

void CONFIG_pollKeyboard(ControllerDevice*, ControllerPollFrame* frame) {
    using namespace controller_config_detail;
    *frame = ControllerPollFrame{};
    const uint8_t* shared = reinterpret_cast<const uint8_t*>(KEYBOARD_getstate(0));
    // Most polls find no key down (a headless run that scripts no keys never does): the frame
    // then only says that the keyboard is there, with its stick at rest and any typed character.
    if (!shared || noKeyDown(shared)) {
        // This path skips the Escape handling below, so the latch has to be released here, or the
        // next press of Escape would be dropped.
        gState.escapeLatched = false;
        frame->present = 1;
        if (!gState.matchRecordMode) frame->typedChar = KEYBOARD_getkey();
        frame->stick[0] = frame->stick[1] = frame->stick[2] = frame->stick[3] = 127;
        return;
    }
    // The state belongs to the keyboard layer. Working on a copy lets the Escape key be blanked
    // for this frame without changing what others read.
    uint8_t keys[256] = {};
    if (shared) std::memcpy(keys, shared, sizeof keys);
    auto down = [&](int scan) { return (keys[scan] & 0x80) != 0; };
    // Escape is seen down by the first poll of a press only.
    if (down(1)) {
        if (gState.escapeLatched)
            keys[1] = 0;
        else
            gState.escapeLatched = true;
    } else {
        gState.escapeLatched = false;
    }
    frame->present = 1;
    uint32_t dirs = 0;
    // Each direction has two keys, and the four keys further down set two directions at once.
    // Opposite keys are not cancelled here, so left and right can both be set.
    if (down(200) || down(72)) dirs |= MAP_DIR_UP;
    if (down(208) || down(80)) dirs |= MAP_DIR_DOWN;
    if (down(203) || down(75)) dirs |= MAP_DIR_LEFT;
    if (down(205) || down(77)) dirs |= MAP_DIR_RIGHT;
    if (down(71)) dirs |= MAP_DIR_UP | MAP_DIR_LEFT;
    if (down(73)) dirs |= MAP_DIR_UP | MAP_DIR_RIGHT;
    if (down(79)) dirs |= MAP_DIR_DOWN | MAP_DIR_LEFT;
    if (down(81)) dirs |= MAP_DIR_DOWN | MAP_DIR_RIGHT;
    uint32_t buttons = 0;
    // Adds up the buttons of each bound key that is down. A row with key 0 is unbound, and the
    // upper bound keeps the index inside the 256 key bytes.
    for (int row = 0; row < MAP_KEY_ROWS; ++row) {
        MapKeyRow r = MAP_getKeyRow(row);
        if (r.key > 0 && r.key < 256 && down(r.key)) buttons |= uint32_t(r.buttons);
    }
    // Pairs of request code and key: key 59 gives request 2. The loop does not stop at a match, so
    // the last pair whose key is down wins; with keys 59 and 2 both down, the pair 14, 2 comes
    // later and the request is 14.
    static const uint8_t kRequestKeys[][2] = {
        {2, 59},  {3, 60},  {4, 61},  {5, 62},  {6, 63},  {7, 64},  {8, 65},  {9, 66},
        {10, 67}, {11, 68}, {12, 87}, {13, 88}, {14, 2},  {15, 3},  {16, 4},  {17, 5},
        {18, 6},  {19, 7},  {20, 8},  {21, 9},  {22, 10}, {23, 11}, {24, 21}, {25, 15}};
    for (const auto& pair : kRequestKeys)
        if (down(pair[1])) frame->requestCode = pair[0];
    if (!gState.matchRecordMode) frame->typedChar = KEYBOARD_getkey();
    frame->state = dirs | ((buttons & 0xFFF) << MAP_BUTTON_SHIFT);
    frame->stick[0] = frame->stick[1] = frame->stick[2] = frame->stick[3] = 127;
    // While key 42 or 54 is held, the direction keys move the right stick instead. The direction
    // bits are removed afterwards, so one key press does not count twice; the buttons stay.
    if (down(42) || down(54)) {
        frame->stick[2] = (dirs & MAP_DIR_LEFT) ? 0 : (dirs & MAP_DIR_RIGHT) ? 255 : 127;
        frame->stick[3] = (dirs & MAP_DIR_UP) ? 255 : (dirs & MAP_DIR_DOWN) ? 0 : 127;
        frame->state &= ~uint32_t(MAP_DIRECTIONS);
    }
}

void CONFIG_pollMouse(ControllerDevice* device, ControllerPollFrame* frame) {
    using namespace controller_config_detail;
    *frame = ControllerPollFrame{};
    const InputDeviceInfo* info =
        reinterpret_cast<const InputDeviceInfo*>(MOUSE_getstate(INPUT_STATE_ABOUT));
    // With a device given and flag bit 0 clear, the frame stays zeroed and present is 0. Without a
    // device this test is left out.
    if (device && info && !(info->flags & 1)) return;
    const MouseState* mouse = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_DATA));
    if (!mouse) return;
    const int w = gState.displayWidth, h = gState.displayHeight;
    int x = mouse->x < 0 ? 0 : mouse->x, y = mouse->y < 0 ? 0 : mouse->y;
    // The pointer stops short of the right and bottom edges: at 640 by 480 the largest position is
    // 616, 460.
    if (x > w - 24) x = w - 24;
    if (y > h - 20) y = h - 20;
    // Scales the position to the same range whatever the display size, x in the low 12 bits and y
    // in the next 12. At 640 by 480 the furthest corner gives 616 * 2047 / 640 = 1970 and 460 *
    // 2047 / 480 = 1961. The buttons follow as bits 24 and 25.
    uint32_t word = uint32_t(x * 2047 / w) & 0xFFF;
    word |= (uint32_t(y * 2047 / h) & 0xFFF) << 12;
    // A pressed button reads 0x80 from the device but 112 from the window cursor (the mode the
    // menus read): any non-zero byte is a pressed button, or no click from the cursor would count.
    if (mouse->buttons[0] != 0) word |= 1u << 24;
    if (mouse->buttons[1] != 0) word |= 1u << 25;
    frame->mouseWord = word;
    frame->present = 1;
}

namespace controller_config_detail {

// The order is fixed by two uses: the number is the position of the axis in the device data and
// its bit in axesPresent.
enum Axis { kX = 0, kY, kZ, kRx, kRy, kRz, kSlider0, kSlider1 };

// Puts the value together byte by byte, lowest first, so neither alignment nor the machine's byte
// order matters.
int32_t padAxis(const uint8_t* data, int axis) {
    const uint8_t* p = data + 4 * axis;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

// The range 0 to 0xFFFF has no exact middle, so both values next to it count as rest.
bool atRest(int32_t v) {
    return v == 0x8000 || v == 0x7FFF;
}

// The right-stick axes of a model (-1: none).
void rightStickAxes(int model, uint32_t present, int* rx, int* ry) {
    // Reads one bit of the mask. The fixed choices in the switch do not ask it, so the caller has
    // to check that the chosen axis is really there.
    auto has = [&](int a) { return (present >> a) & 1u; };
    const bool sliders = has(kSlider0) || has(kSlider1);
    *rx = *ry = -1;
    switch (model) {
    case 14:
    case 22:
    case 23:
    case 24:
    case 37:
    case 38:
    case 39:
    case 58:
        *rx = kZ, *ry = kRz;
        return;
    case 35:
    case 44:
    case 45:
    case 59:
    case 60:
        *rx = kRz, *ry = kZ;
        return;
    case 25:
    case 42:
    case 43:
    case 47:
    case 51:
    case 53:
    case 54:
    case 55:
        *rx = kRz, *ry = kSlider0;
        return;
    // Leaves both at -1, so the right stick of this model stays at rest.
    case 26:
        return;
    case 27:
        if (has(kRx)) *rx = kRx;
        if (has(kRy)) *ry = kRy;
        return;
    // These models are told apart by their axes. Without Rx and Ry, a device with Z, Rz and slider
    // 0 uses Rz and the slider; one with Z and Rz but no slider uses Rz and Z.
    case 19:
    case 20:
    case 21:
        if (has(kRx))
            *rx = kRx;
        else if (has(kSlider0) && has(kZ))
            *rx = has(kRz) ? kRz : -1;
        else if (has(kRz) && !sliders)
            *rx = kRz;
        if (has(kRy))
            *ry = kRy;
        else if (has(kSlider0) && has(kZ) && has(kRz))
            *ry = kSlider0;
        else if (has(kZ) && !sliders)
            *ry = kZ;
        return;
    // Rx and Ry are used where present. Rz and Z replace them only on a device without sliders: X,
    // Y, Z, Rz gives Rz and Z, but the same device with a slider has no right stick.
    default:
        if (has(kRx))
            *rx = kRx;
        else if (has(kRz) && !sliders)
            *rx = kRz;
        if (has(kRy))
            *ry = kRy;
        else if (has(kZ) && !sliders)
            *ry = kZ;
        return;
    }
}

uint8_t stickByte(ControllerDevice* device, int32_t v) {
    // A pad that only ever reports the two ends and the middle is digital, and its sticks stay at
    // 127. The first value in between marks the whole device as analogue, and from then on the
    // ends count as well.
    if (!device->analogueSeen) {
        if (v == device->axisMinimum || v == device->axisRange || atRest(v)) return 127;
        device->analogueSeen = 1;
    }
    // A range of 0 would divide by zero, so the full range is used instead.
    const int range = device->axisRange ? device->axisRange : 0xFFFF;
    // Maps the axis to 0 to 255 and clamps what falls outside: 0x8000 gives 127 and 0xC000 gives
    // 191. The 64-bit step keeps large values from overflowing.
    int byte = int((int64_t(v) - device->axisMinimum) * 255 / range);
    byte = byte < 0 ? 0 : byte > 255 ? 255 : byte;
    const int dead = device->modelId == 5 ? 31 : 12;
    // Snaps small movements to the centre. With 12, the bytes 116 to 138 become 127 and 139 is
    // kept; with 31, for model 5, it is 97 to 157.
    if (byte - 127 < dead && 127 - byte < dead) byte = 127;
    return uint8_t(byte);
}

} // namespace controller_config_detail

void CONFIG_pollController(ControllerDevice* device, ControllerPollFrame* frame) {
    using namespace controller_config_detail;
    *frame = ControllerPollFrame{};
    // Set before the early returns, so a missing or unreadable device gives a frame with its
    // sticks at rest and present 0.
    frame->stick[0] = frame->stick[1] = frame->stick[2] = frame->stick[3] = 127;
    if (!device) return;
    const InputDeviceState* st = reinterpret_cast<const InputDeviceState*>(
        INPUT_getstate(device->deviceIndex, INPUT_STATE_DATA));
    if (!st) return;
    const uint8_t* data = st->data;
    uint32_t buttons = 0;
    // All 16 buttons are read, but only the lowest 12 fit into the frame's state; the others still
    // count as a sign of input below.
    for (int b = 0; b < 16; ++b)
        if (data[48 + b] & 0x80) buttons |= 1u << b;
    const int32_t x = padAxis(data, kX), y = padAxis(data, kY);
    if (!device->inputSeen) {
        // Two axes at 0, or both at the same rest value, do not count as movement. Without this a
        // device that has reported nothing but zeros would read as held up and left, since 0 lies
        // below 0x4000. A pressed button also ends the wait.
        const bool moved = (x != 0 && (!atRest(x) || x != y)) || (x == 0 && y != 0);
        if (moved || buttons) device->inputSeen = 1;
    }
    frame->present = 1;
    // The device is reported as present but with no directions, buttons or stick movement until
    // its first input.
    if (!device->inputSeen) return;
    uint32_t state = 0;
    // A direction is set only in the outer quarters of the range 0 to 0xFFFF, whether or not the
    // pad is analogue.
    if (y < 0x4000) state |= MAP_DIR_UP;
    if (y > 0xC000) state |= MAP_DIR_DOWN;
    if (x < 0x4000) state |= MAP_DIR_LEFT;
    if (x > 0xC000) state |= MAP_DIR_RIGHT;
    state |= (buttons & 0xFFF) << MAP_BUTTON_SHIFT;
    frame->state = state;
    const uint32_t present = device->axesPresent;
    if (present & (1u << kX)) frame->stick[0] = stickByte(device, x);
    if (present & (1u << kY)) frame->stick[1] = stickByte(device, y);
    int rx, ry;
    rightStickAxes(device->modelId, present, &rx, &ry);
    // rightStickAxes may name an axis this device lacks; its byte then stays at the centre value
    // set above.
    if (rx >= 0 && (present >> rx & 1u)) frame->stick[2] = stickByte(device, padAxis(data, rx));
    if (ry >= 0 && (present >> ry & 1u)) frame->stick[3] = stickByte(device, padAxis(data, ry));
    // Tested last because the stickByte calls above can set the flag, so the event already shows
    // in the poll where the first analogue value arrives.
    if (device->analogueSeen) frame->event |= MAP_EVENT_ANALOGUE;
}

void CONFIG_padAsRightStick(ControllerPollFrame* frame, bool on) {
    using namespace controller_config_detail;
    if (!on || !frame) return;
    const uint32_t d = frame->state;
    // If opposite directions are both set, left and up win. The buttons in state are kept, as only
    // the direction bits are cleared below.
    frame->stick[2] = (d & MAP_DIR_LEFT) ? 0 : (d & MAP_DIR_RIGHT) ? 255 : 127;
    frame->stick[3] = (d & MAP_DIR_UP) ? 255 : (d & MAP_DIR_DOWN) ? 0 : 127;
    frame->state &= ~uint32_t(MAP_DIRECTIONS);
}

// ---- Force feedback ----

void CONFIG_startRumbleEffect(int deviceIndex) {
    using namespace controller_config_detail;
    // The slot list is sized by CONFIG_registerDevices, so a call before the first registration
    // does nothing.
    if (deviceIndex < 0 || size_t(deviceIndex) >= gState.effectSlots.size()) return;
    const InputDeviceInfo* info = infoOf(deviceIndex);
    // Both of the low flag bits must be set, or the device is left without an effect.
    if (!info || !(info->flags & 1) || !(info->flags & 2)) return;
    INPUT_initforcefeedback(deviceIndex);
    if (!INPUT_isforcefeedback(deviceIndex)) return;
    InputEffectDesc desc{};
    desc.type = 0; // constant force
    const int32_t magnitude = 10000;
    std::memcpy(desc.params, &magnitude, sizeof magnitude);
    desc.duration = 1000000;
    desc.gain = 100;
    desc.axes = 3;
    desc.trigger = -1;
    // CONFIG_rumble works out the direction by the same rule; change both together, or the first
    // update would turn the effect.
    desc.direction = info->subtype == 6 ? 90 : 0;
    const int slot = INPUT_createeffect(deviceIndex, &desc);
    if (slot < 0) return;
    // Stored only after the effect was made, so a failure leaves -1 and CONFIG_rumble then does
    // nothing for this device.
    gState.effectSlots[size_t(deviceIndex)] = slot;
    // The effect has to be on the device before it can be started.
    INPUT_downloadeffect(slot);
    INPUT_starteffect(slot);
}

int CONFIG_effectSlot(int deviceIndex) {
    using namespace controller_config_detail;
    if (deviceIndex < 0 || size_t(deviceIndex) >= gState.effectSlots.size()) return -1;
    return gState.effectSlots[size_t(deviceIndex)];
}

int CONFIG_rumble(int controlSlot, int strength, int, int duration) {
    using namespace controller_config_detail;
    // The way from a control slot to an effect has three steps: the device slot attached to it,
    // the mapping layer's device there, and that device's index into the effect slots. If the
    // device or the effect is missing, the call ends without rumble and returns 1 as usual.
    const int deviceSlot = MAP_attachedDeviceSlot(controlSlot);
    const ControllerDevice* device = MAP_device(deviceSlot);
    if (!device) return 1;
    const int slot = CONFIG_effectSlot(device->deviceIndex);
    if (slot < 0) return 1;
    if (strength < 0) strength = 0;
    if (strength > 5) strength = 5;
    const InputDeviceInfo* info = infoOf(device->deviceIndex);
    const int direction = info && info->subtype == 6 ? 90 : 0;
    // Strength 0 to 5 becomes a gain of 0 to 100 in steps of 20. A duration of 15 becomes 1000000
    // and one of 30 becomes 2000000; the product is made in 64 bits because a duration of 3000
    // would already overflow 32.
    INPUT_seteffect(slot, 0, nullptr, int32_t(int64_t(duration) * 1000000 / 15), strength * 20, -1,
                    direction, nullptr);
    INPUT_starteffect(slot);
    return 1;
}
