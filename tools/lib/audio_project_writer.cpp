#include "tools/lib/audio_project_writer.h"

#include "sound/snd/aems.h"

#include <sstream>

namespace Tools {

namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

uint16_t hashOf(const std::string& name, int hash) {
    return hash < 0 ? AEMS_hashName(name.c_str()) : uint16_t(hash);
}

} // namespace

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
    const size_t tableBytes = 12 * (tables_[0].size() + tables_[1].size()) + 16 * tables_[2].size();
    std::vector<uint8_t> out(0x28 + tableBytes, 0);
    put16(out, 0x0A, uint32_t(tables_[0].size()));
    put16(out, 0x0C, uint32_t(tables_[1].size()));
    put16(out, 0x0E, uint32_t(tables_[2].size()));
    put16(out, 0x10, moduleId_);
    size_t at = 0x28;
    for (int t = 0; t < 3; ++t) {
        for (const Entry& e : tables_[t]) {
            const uint32_t nameOffset = uint32_t(out.size());
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.push_back(0);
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

} // namespace Tools
