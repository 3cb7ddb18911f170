/*
 * Lays out two kinds of little-endian binary image, each fed by calls or by line-based text: one
 * of named signals, events and parameters, one of entries tying an event to signals. The writer
 * classes just collect entries; image() does the layout in one go. It sizes the header and fixed
 * records from the entry counts, then appends the NUL-terminated names and patches their offsets
 * back into the records. The text builders feed a writer line by line and touch the caller's image
 * only after the whole text has parsed.
 */
#include "tools/lib/audio_project_writer.h"

#include "sound/snd/aems.h"

#include <sstream>

namespace Tools {

namespace {

// Overwrites bytes that already exist, so out must reach past at + 1. The low byte goes first:
// 0x2633 is stored as 33 26.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// A negative hash asks for the computed one; 0 counts as a given hash and is kept. Given values
// are cut to 16 bits.
uint16_t hashOf(const std::string& name, int hash) {
    return hash < 0 ? AEMS_hashName(name.c_str()) : uint16_t(hash);
}

} // namespace

// The table index is also the order in which image() writes: 0 signals, 1 events, 2 parameters.
// Names are not checked for duplicates, so adding one twice gives two entries.
void AudioProjectWriter::addSignal(const std::string& name, int hash) {
    tables_[0].push_back({name, hashOf(name, hash), 0});
}

void AudioProjectWriter::addEvent(const std::string& name, int hash) {
    tables_[1].push_back({name, hashOf(name, hash), 0});
}

void AudioProjectWriter::addParameter(const std::string& name, int32_t value, int hash) {
    tables_[2].push_back({name, hashOf(name, hash), value});
}

std::vector<uint8_t> AudioProjectWriter::image() const {
    // Signals and events take 12 bytes a record, parameters 16. Two signals, one event and one
    // parameter give 3 * 12 + 16 = 52, so the first name lands at 0x28 + 52 = 92.
    const size_t tableBytes = 12 * (tables_[0].size() + tables_[1].size()) + 16 * tables_[2].size();
    std::vector<uint8_t> out(0x28 + tableBytes, 0);
    put16(out, 0x0A, uint32_t(tables_[0].size()));
    put16(out, 0x0C, uint32_t(tables_[1].size()));
    put16(out, 0x0E, uint32_t(tables_[2].size()));
    put16(out, 0x10, moduleId_);
    size_t at = 0x28;
    for (int t = 0; t < 3; ++t) {
        for (const Entry& e : tables_[t]) {
            // Taken before the name is appended, and counted from the start of the image. Records
            // are patched through the index `at`, not a pointer, because appending may move the
            // buffer.
            const uint32_t nameOffset = uint32_t(out.size());
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.push_back(0);
            // A parameter's value sits at +4 and pushes the name offset and hash four bytes
            // further than in the other tables. The first four bytes of a record stay zero.
            if (t == 2) {
                put32(out, at + 4, uint32_t(e.value));
                put32(out, at + 8, nameOffset);
                put16(out, at + 12, e.hash);
                at += 16;
            } else {
                put32(out, at + 4, nameOffset);
                put16(out, at + 8, e.hash);
                at += 12;
            }
        }
    }
    return out;
}

bool buildAudioProject(const std::string& text, std::vector<uint8_t>* image, std::string* error) {
    AudioProjectWriter w;
    std::istringstream in(text);
    std::string line;
    // Skipped lines are counted too, so the number in a message matches the text as an editor
    // shows it.
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string word, name, extra;
        if (!(words >> word) || word[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (word == "module") {
            long id = 0;
            // The id is read as hex with or without the prefix: 2633 and 0x2633 are the same. It
            // is used only when the image is made, so the line may stand anywhere and the last one
            // wins.
            if (!(words >> std::hex >> id) || id < 0 || id > 0xFFFF)
                return fail("module needs an id 0..0xFFFF");
            w.setModuleId(uint16_t(id));
        } else if (word == "signal" || word == "event") {
            if (!(words >> name)) return fail(word + " needs a name");
            word == "signal" ? w.addSignal(name) : w.addEvent(name);
        } else if (word == "parameter") {
            long value = 0;
            if (!(words >> name)) return fail("parameter needs a name");
            if (!(words >> value)) value = 0;
            w.addParameter(name, int32_t(value));
        } else {
            return fail("unknown word '" + word + "'");
        }
        if (words >> extra) return fail("unexpected '" + extra + "'");
    }
    if (image) *image = w.image();
    return true;
}

void ParameterMapWriter::add(const std::string& event, const std::string& start,
                             const std::string& arguments, const std::string& end,
                             uint16_t moduleId) {
    entries_.push_back({{event, start, arguments, end}, moduleId});
}

std::vector<uint8_t> ParameterMapWriter::image() const {
    std::vector<uint8_t> out(0x10 + 84 * entries_.size(), 0);
    put16(out, 0x0A, uint32_t(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
        const size_t e = 0x10 + 84 * i;
        for (int k = 0; k < 4; ++k) {
            const std::string& name = entries_[i].names[k];
            // Flags for the three signals sit at +0x30 to +0x32; the event, name 0, has none. The
            // flag is written before empty names are skipped.
            if (k > 0) out[e + 0x2F + size_t(k)] = name.empty() ? 0 : 1;
            if (name.empty()) continue;
            // Four 8-byte name references fill +0x34 to +0x53, the end of the 84-byte record. One
            // for an empty name stays all zero.
            const size_t n = e + 0x34 + 8 * size_t(k);
            put32(out, n, uint32_t(out.size()));
            put16(out, n + 4, entries_[i].moduleId);
            put16(out, n + 6, AEMS_hashName(name.c_str()));
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
        }
        // The record opens with four 8-byte slots, one for each name, whose second word starts out
        // as stale. Unnamed ones are marked as well.
        for (int k = 0; k < 4; ++k)
            put32(out, e + 8 * size_t(k) + 4, uint32_t(AEMS_ERR_STALE));
    }
    return out;
}

bool buildParameterMap(const std::string& text, std::vector<uint8_t>* image, std::string* error) {
    ParameterMapWriter w;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string word, event;
        if (!(words >> word) || word[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (word != "watch" || !(words >> event)) return fail("expected: watch EVENT ...");
        // Fresh for each line, so a key left out stays empty and its signal goes unflagged.
        std::string signals[3];
        static const char* const keys[3] = {"start=", "args=", "end="};
        while (words >> word) {
            bool known = false;
            // The test matches the key only at the start of the word. A bare `start=` is refused,
            // and a repeated key keeps its last value.
            for (int k = 0; k < 3; ++k)
                if (word.rfind(keys[k], 0) == 0) {
                    signals[k] = word.substr(std::string(keys[k]).size());
                    known = !signals[k].empty();
                }
            if (!known) return fail("unknown '" + word + "'");
        }
        w.add(event, signals[0], signals[1], signals[2]);
    }
    if (image) *image = w.image();
    return true;
}

} // namespace Tools
