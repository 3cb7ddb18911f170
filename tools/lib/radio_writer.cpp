/*
 * Turns a table of clips, a list of events and some stingers into one radio archive. The clip
 * table is parsed and checked first, because the event parser is handed its ids; then the speech
 * bank is built, the clips are spoken and coded, and the members are gathered in memory and
 * packed. A step that reports failure ends the build with false, and the disk is touched only once
 * the whole archive exists.
 */
#include "tools/lib/radio_writer.h"

#include "tools/lib/big_writer.h"
#include "tools/lib/speech_synth.h"
#include "tools/lib/stream_file_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace radio_writer_detail {

using Bytes = std::vector<uint8_t>;

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

struct ClipLine {
    int id = 0;
    std::string name;
    std::vector<std::string> alternatives;
};

// Checks each new line against the clips already in out, so out should start empty. After a
// failure it still holds the lines read before the bad one.
bool parseClips(const std::string& text, std::vector<ClipLine>* out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Tools::trimmedText(line);
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        ClipLine c;
        std::string id;
        words >> id >> c.name;
        char* end = nullptr;
        // Base 0 also takes hexadecimal and octal, so "0x10" is 16 and "010" is 8. A number too
        // large comes back as the largest long and fails the range test below; leftover letters,
        // as in "12a", fail on *end.
        const long v = std::strtol(id.c_str(), &end, 0);
        const std::string where = "clips line " + std::to_string(number) + ": ";
        if (id.empty() || *end || v < 1 || v > 1999 || c.name.empty() || c.name.size() > 60)
            return fail(error, where + "an id 1-1999, a name of up to 60 letters, the words");
        c.id = int(v);
        std::string rest;
        std::getline(words, rest);
        std::istringstream alternatives(rest);
        // Blank pieces are dropped: "hello | | bye" gives two alternatives.
        for (std::string one; std::getline(alternatives, one, '|');)
            if (!Tools::trimmedText(one).empty()) c.alternatives.push_back(Tools::trimmedText(one));
        const bool marker = c.name == "MUSIC" || c.name == "STINGER";
        if (!marker && c.alternatives.empty()) return fail(error, where + "words are missing");
        for (const ClipLine& other : *out)
            if (other.id == c.id || other.name == c.name)
                return fail(error, where + "id or name given twice");
        out->push_back(c);
    }
    if (out->size() > 45) return fail(error, "a station holds at most 45 clips");
    return true;
}

} // namespace radio_writer_detail

namespace Tools {

namespace rwd = radio_writer_detail;

std::vector<int16_t> synthesiseStinger(float rootHz, float seconds) {
    const size_t count = size_t(float(kSpeechRate) * seconds);
    std::vector<int16_t> out(count);
    static const int kSteps[4] = {0, 4, 7, 12};
    // Four equal notes: with 2 seconds each lasts 0.5, so t = 0.6 falls in note 1, 4 semitones
    // above the root, where the envelope is exp(-0.8), about 0.45.
    const float note = seconds / 4.0f;
    for (size_t i = 0; i < count; ++i) {
        const float t = float(i) / float(kSpeechRate);
        // Rounding could make t / note reach 4 at the very end, which would read past kSteps.
        const int n = std::min(3, int(t / note));
        const float f = rootHz * std::pow(2.0f, float(kSteps[n]) / 12.0f);
        const float env = std::exp(-4.0f * (t - float(n) * note) / note);
        const float x = 0.5f * env *
                        (std::sin(6.2831853f * f * t) + 0.3f * std::sin(6.2831853f * 2.0f * f * t));
        // The two sines add up to at most 1.3, so the peak stays within 0.5 * 1.3 * 20000 = 13000,
        // well inside 16 bits.
        out[i] = int16_t(std::lround(x * 20000.0f));
    }
    return out;
}

bool buildRadioArchive(const RadioSource& source, std::vector<uint8_t>* out, std::string* error) {
    std::vector<rwd::ClipLine> clips;
    if (!rwd::parseClips(source.clips, &clips, error)) return false;
    std::vector<int> ids;
    for (const rwd::ClipLine& c : clips)
        ids.push_back(c.id);
    SpeechBankDesc bank;
    if (!parseCommentaryEvents(source.events, ids, &bank, error)) return false;
    bank.bank = 2;
    rwd::Bytes bankImage;
    if (!writeSpeechBank(bank, &bankImage, error)) return false;

    const Speaker speak = source.speak ? source.speak : speakText;
    std::vector<BigMember> members = {{"Events.evt", bankImage}};
    for (const rwd::ClipLine& c : clips) {
        std::vector<std::vector<int16_t>> samples;
        for (const std::string& words : c.alternatives)
            samples.push_back(speak(words));
        // A marker is never heard: a moment of silence keeps it a proper clip.
        if (samples.empty()) samples.push_back(std::vector<int16_t>(kSpeechRate / 50, 0));
        rwd::Bytes header, data;
        if (!makeSpeechClip(uint16_t(c.id), 0, samples, &header, &data, error)) return false;
        members.push_back({c.name + ".hdr", header});
        members.push_back({c.name + ".dat", data});
    }
    for (size_t i = 0; i < source.stingers.size(); ++i)
        members.push_back({"stinger" + std::to_string(i + 1) + ".asf",
                           writeQvxaStreamFile(source.stingers[i], kSpeechRate)});
    members.insert(members.end(), source.extraMembers.begin(), source.extraMembers.end());
    return buildBigArchive(members, {}, out, error);
}

bool writeRadioStation(const RadioSource& source, const std::string& outputFolder,
                       std::string* error) {
    rwd::Bytes image;
    if (!buildRadioArchive(source, &image, error)) return false;
    const std::filesystem::path folder =
        std::filesystem::path(outputFolder) / "data" / "audio" / "radio";
    std::error_code ec;
    // An error here is not tested on its own: without the folder fopen fails below and the path is
    // reported.
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / ("rad_" + source.language + ".big")).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    if (f && std::fclose(f) != 0) ok = false;
    return ok || rwd::fail(error, "cannot write " + path);
}

} // namespace Tools
