// The default data set's commentary: the phrase table and event description of data/commentary/
// and the generated world's names, spoken at build time.
#include "tools/lib/big_writer.h"
#include "tools/lib/commentary_writer.h"
#include "tools/lib/speech_synth.h"
#include "tools/lib/stream_file_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace Tools {

namespace {

using Bytes = std::vector<uint8_t>;

// Lets a caller leave with "return fail(...)", storing the reason and giving false in one step. A
// null error pointer is allowed and drops the reason.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Base 0 lets the sources write 32 as 0x20, and makes a leading zero octal, so 010 reads as 8. The
// number must fill the whole text: "12a" is refused although *out already holds 12, so callers use
// *out only after true.
bool parseNumber(const std::string& text, long* out) {
    char* end = nullptr;
    *out = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

// Phrase id -> its alternatives.
bool parsePhrases(const std::string& text, std::map<int, std::vector<std::string>>* out,
                  std::string* error) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trimmedText(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find_first_of(" \t");
        long id = 0;
        // Phrase ids become clip ids unchanged in writeCommentarySet, so they must stay below the
        // id that the player name clips share.
        if (space == std::string::npos || !parseNumber(line.substr(0, space), &id) || id < 1 ||
            id >= kPlayerNameClipId)
            return fail(error,
                        "phrases line " + std::to_string(number) + ": an id 1-1999 and words");
        // operator[] makes an empty entry for a new id. An accepted phrase has at least one
        // alternative, so a non-empty list here means an earlier line used the same id.
        std::vector<std::string>& alternatives = (*out)[int(id)];
        if (!alternatives.empty()) return fail(error, "phrase " + std::to_string(id) + " twice");
        std::istringstream words(line.substr(space + 1));
        std::string one;
        while (std::getline(words, one, '|'))
            if (!trimmedText(one).empty()) alternatives.push_back(trimmedText(one));
        if (alternatives.empty() || alternatives.size() > 255)
            return fail(error, "phrase " + std::to_string(id) + ": 1 to 255 alternatives");
    }
    return true;
}

// The product is formed in size_t before the division, so 500 ms gives half of kSpeechRate
// samples; ms must not be negative.
std::vector<int16_t> silence(int ms) {
    return std::vector<int16_t>(size_t(kSpeechRate) * size_t(ms) / 1000, 0);
}

} // namespace

// The carriage return is in the set because the sources are read in binary mode, where a line
// ending in CR LF keeps its CR after getline. A text of blanks only gives an empty string.
std::string trimmedText(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Packs the alternative recordings of one clip back to back into data and describes them in
// header. Positions are counted in 256-byte blocks, which is exact only because clipSampleStream
// pads its result to a multiple of 256: streams of 512 and 768 bytes start at blocks 0 and 2, and
// the clip ends at block 5.
bool makeSpeechClip(uint16_t id, uint16_t subId, const std::vector<std::vector<int16_t>>& samples,
                    Bytes* header, Bytes* data, std::string* error) {
    SpeechClipDesc clip;
    clip.id = id;
    clip.subId = subId;
    data->clear();
    for (const std::vector<int16_t>& pcm : samples) {
        // Must come before the insert: the data size at this moment is the start of the new
        // stream.
        clip.samples.push_back({uint32_t(data->size() / 256), {}});
        const Bytes stream = clipSampleStream(pcm);
        data->insert(data->end(), stream.begin(), stream.end());
    }
    clip.end = uint32_t(data->size() / 256);
    // Half the alternatives are kept out of the next choice, so a line does not come twice
    // running.
    clip.history = int(samples.size() / 2);
    return writeClipHeader(clip, header, error);
}

Bytes clipSampleStream(const std::vector<int16_t>& pcm) {
    // 16-bit samples as they are: a coded form would cost the build far more time than the few
    // megabytes it saves.
    StreamFileHeader h;
    h.codec = 8;
    h.totalSamples = uint32_t(pcm.size());
    std::vector<StreamDataChunk> chunks;
    // 2500 samples become chunks of 1024, 1024 and 452; an empty recording gives no chunks.
    for (size_t at = 0; at < pcm.size(); at += 1024) {
        StreamDataChunk d;
        const size_t n = std::min<size_t>(1024, pcm.size() - at);
        d.samples = uint32_t(n);
        Bytes bytes(2 * n);
        for (size_t i = 0; i < n; ++i) {
            // Low byte first, whatever the byte order of the build machine. Going through uint16_t
            // keeps the bit pattern of negative samples: -2 is 0xFFFE and is stored as FE FF.
            bytes[2 * i] = uint8_t(uint16_t(pcm[at + i]));
            bytes[2 * i + 1] = uint8_t(uint16_t(pcm[at + i]) >> 8);
        }
        d.channels = {bytes};
        chunks.push_back(d);
    }
    Bytes file = writeStreamFile(h, chunks);
    // Rounds up to a multiple of 256: 1000 bytes become 1024, while 1024 stay 1024. The block
    // positions in makeSpeechClip depend on this.
    file.resize((file.size() + 255) / 256 * 256, 0);
    return file;
}

// Reads the description line by line: an "event" line opens an event with its options, and each
// "say" line after it adds one phrase to that event. On failure *out may hold the events read so
// far, so it is of use only after true.
bool parseCommentaryEvents(const std::string& text, const std::vector<int>& phraseIds,
                           SpeechBankDesc* out, std::string* error) {
    *out = SpeechBankDesc{};
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trimmedText(line);
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> t;
        for (std::string w; words >> w;)
            t.push_back(w);
        const std::string where = "events line " + std::to_string(number) + ": ";
        long v = 0;
        if (t[0] == "event") {
            if (t.size() < 2 || !parseNumber(t[1], &v) || v < 0 || v > 0xFFFF)
                return fail(error, where + "event and a type 0-65535");
            // A second block for one type would leave the bank with two events of which the
            // library only ever finds one: refuse it so the sources get merged instead.
            for (const SpeechEventDesc& earlier : out->events)
                if (earlier.index == v) return fail(error, where + "event " + t[1] + " twice");
            SpeechEventDesc e;
            // Taken before the option loop, which reuses v for the option values.
            e.index = uint16_t(v);
            for (size_t i = 2; i < t.size(); ++i) {
                if (t[i] == "interrupt") {
                    e.flags |= 0x20;
                } else if (t[i] == "keep") {
                    e.flags |= 0x04;
                } else if (i + 1 < t.size() && parseNumber(t[i + 1], &v) && v >= 0 && v <= 0xFFFF &&
                           (t[i] == "priority" || t[i] == "ttl" || (t[i] == "args" && v <= 15))) {
                    if (t[i] == "priority")
                        e.priority = uint16_t(v);
                    else if (t[i] == "ttl")
                        e.ttl = uint16_t(v);
                    else
                        e.argCount = uint8_t(v);
                    ++i;
                } else {
                    return fail(error, where + "unknown word " + t[i]);
                }
            }
            out->events.push_back(e);
        } else if (t[0] == "say") {
            if (out->events.empty()) return fail(error, where + "say before any event");
            SpeechEventDesc& e = out->events.back();
            SpeechPhraseDesc p;
            for (size_t i = 1; i < t.size(); ++i) {
                const std::string& w = t[i];
                const size_t colon = w.find(':');
                if (w == "weight" && i + 1 < t.size() && parseNumber(t[i + 1], &v) && v >= 0 &&
                    v <= 31) {
                    p.weightBase = int(v);
                    ++i;
                } else if (w == "if" && i + 1 < t.size() &&
                           t[i + 1].find(':') != std::string::npos) {
                    const std::string& c = t[++i];
                    long a = 0, mask = 0;
                    const size_t k = c.find(':');
                    if (!parseNumber(c.substr(0, k), &a) || a < 1 || a > 15 ||
                        !parseNumber(c.substr(k + 1), &mask))
                        return fail(error, where + "if <argument 1-15>:<mask>");
                    // The mask arguments are one list for the whole event, and position m in it is
                    // also the position of the mask in the phrase. If one say has "if 3:1" and the
                    // next "if 5:2", the event lists 3 and 5 and the second phrase gets the masks
                    // 0 and 2.
                    auto found =
                        std::find(e.maskArguments.begin(), e.maskArguments.end(), uint8_t(a));
                    const size_t m = size_t(found - e.maskArguments.begin());
                    if (found == e.maskArguments.end()) e.maskArguments.push_back(uint8_t(a));
                    if (p.requiredMasks.size() <= m) p.requiredMasks.resize(m + 1, 0);
                    p.requiredMasks[m] = uint32_t(mask);
                } else if (colon != std::string::npos) {
                    const std::string kind = w.substr(0, colon);
                    long a = 0;
                    if (!parseNumber(w.substr(colon + 1), &a) || a < 1 || a > 15)
                        return fail(error, where + "an argument 1-15 in " + w);
                    // The item names only an event argument, not a player or team;
                    // writeCommentarySet records these clips with the player's or team's id as the
                    // sub-id. Here 0 marks a kind that is not known.
                    const uint16_t clip = kind == "name"         ? kPlayerNameClipId
                                          : kind == "team"       ? kTeamScoreClipId
                                          : kind == "possession" ? kTeamPossessionClipId
                                                                 : 0;
                    if (clip == 0) return fail(error, where + "unknown item " + w);
                    p.slots.push_back({clip, uint8_t(a), 1, {}});
                } else if (parseNumber(w, &v) && std::find(phraseIds.begin(), phraseIds.end(),
                                                           int(v)) != phraseIds.end()) {
                    p.slots.push_back({uint16_t(v), 0, 0, {}});
                } else {
                    return fail(error, where + "no phrase " + w + " in the phrase table");
                }
            }
            // Weights and conditions add no slot, so a say made only of these is refused.
            if (p.slots.empty() || p.slots.size() > 12) return fail(error, where + "1 to 12 items");
            e.phrases.push_back(p);
        } else {
            return fail(error, where + "event or say expected");
        }
    }
    return true;
}

// Parses both sources and builds the event bank before any speech is made, so a mistake in the
// texts ends the work early. The clips are then gathered in memory, and the files are written only
// when all of them have succeeded. A failure during the writing can leave some of the files
// behind.
bool writeCommentarySet(const CommentarySource& source, const std::string& outputFolder,
                        std::string* error) {
    const Speaker speak = source.speak ? source.speak : speakText;
    std::map<int, std::vector<std::string>> phrases;
    if (!parsePhrases(source.phrases, &phrases, error)) return false;
    std::vector<int> ids;
    for (const auto& [id, alternatives] : phrases)
        ids.push_back(id);
    SpeechBankDesc bank;
    if (!parseCommentaryEvents(source.events, ids, &bank, error)) return false;
    Bytes bankImage;
    if (!writeSpeechBank(bank, &bankImage, error)) return false;

    std::vector<BigMember> headers, data;
    // Adds to both lists only after the clip is made, so the entries at one position in headers
    // and data belong to the same clip and share a base name.
    auto add = [&](const std::string& name, uint16_t id, uint16_t sub,
                   const std::vector<std::vector<int16_t>>& samples) {
        Bytes h, d;
        if (!makeSpeechClip(id, sub, samples, &h, &d, error)) return false;
        headers.push_back({name + ".hdr", h});
        data.push_back({name + ".dat", d});
        return true;
    };
    // Generic clips first, silence among them; then the name clips.
    if (!add("SILENCE", kSilenceClipId, 0, {silence(source.silenceMs)})) return false;
    for (const auto& [id, alternatives] : phrases) {
        std::vector<std::vector<int16_t>> samples;
        for (const std::string& words : alternatives)
            samples.push_back(speak(words));
        char name[16];
        std::snprintf(name, sizeof name, "p%04d", id);
        if (!add(name, uint16_t(id), 0, samples)) return false;
    }
    for (const WorldName& p : source.players) {
        char name[32];
        std::snprintf(name, sizeof name, "players/%05d", p.id);
        if (!add(name, kPlayerNameClipId, uint16_t(p.id), {speak(p.words)})) return false;
    }
    // Two clips for each team, both whole sentences under the team's id as sub-id: team 21 gets
    // "m_team_score/000021" and "col_h_team_poss/000021".
    for (const WorldName& t : source.teams) {
        char name[40];
        std::snprintf(name, sizeof name, "m_team_score/%06d", t.id);
        if (!add(name, kTeamScoreClipId, uint16_t(t.id), {speak(t.words + " score!")}))
            return false;
        std::snprintf(name, sizeof name, "col_h_team_poss/%06d", t.id);
        if (!add(name, kTeamPossessionClipId, uint16_t(t.id), {speak(t.words + " have the ball.")}))
            return false;
    }

    const std::string folder = outputFolder + "/data/audio/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string code = source.language;
    std::ofstream evt(folder + "pbp_" + code + ".evt", std::ios::binary);
    evt.write(reinterpret_cast<const char*>(bankImage.data()), std::streamsize(bankImage.size()));
    if (!evt) return fail(error, "cannot write " + folder + "pbp_" + code + ".evt");
    return writeBigArchive(folder + "hdr_" + code + ".big", headers, {}, error) &&
           writeBigArchive(folder + "dat_" + code + ".big", data, {}, error);
}

bool buildCommentaryData(const char* sourceFolder, const char* outputFolder) {
    CommentarySource source;
    // The result follows the file stream, so a file that cannot be opened gives false, while an
    // empty one is accepted.
    auto read = [&](const char* name, std::string* out) {
        std::ifstream in(std::string(sourceFolder) + "/commentary/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        *out = s.str();
        return bool(in);
    };
    if (!read("phrases.txt", &source.phrases) || !read("events.txt", &source.events)) {
        std::fprintf(
            stderr, "buildCommentaryData: data/commentary/phrases.txt and events.txt are needed\n");
        return false;
    }
    // The name lists are filled by buildMain while buildDatabases runs, so that has to come first
    // in the same process; before it both lists are empty and the set gets no name clips.
    source.players = worldPlayerNames();
    source.teams = worldTeamNames();
    std::string reason;
    if (!speechEngineAvailable(&reason))
        std::printf("Commentary: %s; the clips are short tones instead of speech\n",
                    reason.c_str());
    std::string error;
    if (!writeCommentarySet(source, outputFolder, &error)) {
        std::fprintf(stderr, "buildCommentaryData: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
