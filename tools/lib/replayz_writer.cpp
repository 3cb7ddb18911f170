/*
 * Turns a replay script description into its binary image in two separate stages. The text stage
 * reads statements line by line into a ReplayScriptFile, holding a pointer to the script that is
 * open and resolving names to numbers as it meets them. The build stage checks the size limits and
 * appends the image front to back, so the order of its writes is the file layout. Loading a file
 * stops after parsing; a caller hands the result to buildReplayScripts itself. Failures return
 * false with a reason in `error` and can leave `out` partly filled.
 */
#include "tools/lib/replayz_writer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace replayz_writer_detail {

constexpr uint8_t kMagic[12] = {0x52, 0x45, 0x05, 0x00, 0x10, 0x0E,
                                0x10, 0x1A, 0x20, 0x32, 0x40, 0x40};
// A name's position is the opcode stored in the image, so CAMERA_SHOT is 6 and the order must not
// change. END has to stay first: zero-filled instruction slots read as END only because its opcode
// is 0.
constexpr const char* kOps[] = {
    "END",         "SEEK_MARK",   "STEP_BACK", "PLAY_TO_MARK", "PLAY_TO_BEFORE_MARK",
    "PLAY_TO_END", "CAMERA_SHOT", "LOOK_AT",   "SET_SPEED",    "RAMP_SPEED",
    "PLAY_FOR",    "TRANSITION",  "NOP",       "FIRE_EVENT"};

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Sets bit k for each kind k, so "0,3" gives 1 | 8 = 9 and "any" gives bits 0 to 25. An item that
// is not a whole number in 0..25 fails the list.
bool kindList(const std::string& text, uint32_t* mask) {
    if (text == "any") {
        *mask = (1u << 26) - 1;
        return true;
    }
    *mask = 0;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long k = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || k < 0 || k > 25) return false;
        *mask |= 1u << k;
    }
    return true;
}

} // namespace replayz_writer_detail

namespace Tools {

using namespace replayz_writer_detail;

// Kinds are not checked here, so each must be in 0..31 for the shift to be defined; a repeated
// kind changes nothing.
uint32_t replayKindMask(std::initializer_list<int> kinds) {
    uint32_t mask = 0;
    for (int k : kinds)
        mask |= 1u << k;
    return mask;
}

// Rounds to the nearest step of 1/65536: 1.5 gives 98304. The scaled value has to fit 32 bits.
int32_t replayFixed(double value) {
    return int32_t(std::lround(value * 65536.0));
}

bool buildReplayScripts(const ReplayScriptFile& file, std::vector<uint8_t>* out,
                        std::string* error) {
    out->clear();
    if (file.scripts.size() > 50) {
        *error = "more than 50 scripts";
        return false;
    }
    if (file.pathNames.size() > 64) {
        *error = "more than 64 camera path names";
        return false;
    }
    for (uint8_t b : kMagic)
        out->push_back(b);
    put32(*out, uint32_t(file.scripts.size()));
    for (size_t s = 0; s < file.scripts.size(); ++s) {
        const ReplayScriptDesc& d = file.scripts[s];
        if (d.conditions.size() > 10 || d.code.size() > 50 || d.key < 0 || d.key > 255) {
            *error = "script " + std::to_string(s) +
                     ": more than 10 conditions or 50 instructions, or a key outside 0..255";
            return false;
        }
        // A script is 4 bytes, 8 per condition and a fixed 600 of code, so two conditions make 620
        // bytes. The limits checked above also keep the key and the count within one byte each.
        out->push_back(uint8_t(d.key));
        out->push_back(uint8_t(d.conditions.size()));
        out->push_back(0);
        out->push_back(0);
        for (const auto& c : d.conditions) {
            put32(*out, c.first);
            put32(*out, c.second);
        }
        // The code area has 50 slots of three words whatever the script's length; the unused ones
        // are zeros, which is END.
        for (size_t i = 0; i < 50; ++i) {
            const std::array<int32_t, 3> in =
                i < d.code.size() ? d.code[i] : std::array<int32_t, 3>{};
            for (int32_t w : in)
                put32(*out, uint32_t(w));
        }
    }
    // All 64 name slots are written, unused ones as zeros. A name of at most 63 bytes leaves the
    // last byte of its slot zero, so it stays terminated.
    for (size_t i = 0; i < 64; ++i) {
        uint8_t name[64] = {};
        if (i < file.pathNames.size()) {
            if (file.pathNames[i].size() >= 64) {
                *error = "camera path name \"" + file.pathNames[i] + "\" is 64 bytes or longer";
                return false;
            }
            std::memcpy(name, file.pathNames[i].data(), file.pathNames[i].size());
        }
        out->insert(out->end(), name, name + 64);
    }
    return true;
}

bool parseReplayScriptText(const std::string& text, ReplayScriptFile* out, std::string* error) {
    *out = ReplayScriptFile{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Points into out->scripts. It stays valid because a new script, which could move the vector's
    // storage, is refused until "end" has cleared it.
    ReplayScriptDesc* script = nullptr;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "path") {
            std::string name;
            if (!(words >> name)) return fail("a path needs a name");
            out->pathNames.push_back(name);
        } else if (word == "script") {
            int key = -1;
            if (script) return fail("a script begins before the last one ended");
            if (!(words >> key) || key < 0 || key > 255) return fail("a script needs a key 0..255");
            out->scripts.emplace_back();
            script = &out->scripts.back();
            script->key = key;
        } else if (word == "end") {
            if (!script) return fail("end outside a script");
            script = nullptr;
        } else if (word == "when") {
            std::string kinds, zones;
            uint32_t kindMask = 0, zoneMask = 0;
            if (!script || !(words >> kinds >> zones) || !kindList(kinds, &kindMask))
                return fail("a condition is \"when KINDS ZONES\" inside a script");
            if (zones == "all")
                zoneMask = 0xFFFFFFFFu;
            else
                zoneMask = uint32_t(std::strtoul(zones.c_str(), nullptr, 0));
            script->conditions.emplace_back(kindMask, zoneMask);
        } else {
            int op = -1;
            for (int k = 0; k < int(std::size(kOps)); ++k)
                if (word == kOps[k]) op = k;
            if (op < 0 || !script) return fail("unknown statement \"" + word + "\"");
            std::array<int32_t, 3> in{op, 0, 0};
            for (int k = 1; k <= 2 && words >> word; ++k) {
                if (word.rfind("k:", 0) == 0) {
                    uint32_t mask = 0;
                    if (!kindList(word.substr(2), &mask)) return fail("bad kind list " + word);
                    in[size_t(k)] = int32_t(mask);
                } else if (word.rfind("x:", 0) == 0) {
                    in[size_t(k)] = replayFixed(std::strtod(word.c_str() + 2, nullptr));
                } else if (word.rfind("p:", 0) == 0) {
                    // Only paths declared above this line are found, and the last of two equal
                    // names wins.
                    int index = -1;
                    for (size_t p = 0; p < out->pathNames.size(); ++p)
                        if (out->pathNames[p] == word.substr(2)) index = int(p);
                    if (index < 0) return fail("no camera path named " + word.substr(2));
                    in[size_t(k)] = index;
                } else {
                    char* end = nullptr;
                    in[size_t(k)] = int32_t(std::strtol(word.c_str(), &end, 0));
                    if (*end) return fail("bad operand " + word);
                }
            }
            script->code.push_back(in);
        }
    }
    if (script) return fail("the last script has no end");
    return true;
}

bool loadReplayScriptText(const std::string& path, ReplayScriptFile* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!parseReplayScriptText(text.str(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

} // namespace Tools
