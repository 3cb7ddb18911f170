// Writes a language's commentary set: the event bank "pbp_<code>.evt", the clip headers
// "hdr_<code>.big" and the clip sounds "dat_<code>.big" (all in data/audio/), from a phrase table
// (a phrase id and its words a line, alternatives separated by "|"), an event description (see
// data/commentary/events.txt) and the names of the world's players and teams, each spoken by a
// given speaker.
#pragma once
#include "tools/lib/data_set.h"
#include "tools/lib/speech_bank_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

// Clip ids of the clips that are not phrases: silence, and the name clips, whose sub id is the
// player's or team's id.
enum : uint16_t {
    kSilenceClipId = 0,
    kPlayerNameClipId = 2000,
    kTeamScoreClipId = 2001,
    kTeamPossessionClipId = 2002,
};

using Speaker = std::vector<int16_t> (*)(const std::string& text);

struct CommentarySource {
    std::string phrases;
    std::string events;
    std::vector<WorldName> players, teams;
    std::string language = "eng";
    Speaker speak = nullptr; // null: speakText
    int silenceMs = 300;
};

bool writeCommentarySet(const CommentarySource& source, const std::string& outputFolder,
                        std::string* error);

// The event description as a bank (bank 1, group 0); clip ids of phrases must be in ids.
bool parseCommentaryEvents(const std::string& text, const std::vector<int>& phraseIds,
                           SpeechBankDesc* out, std::string* error);

// The text without the blanks (spaces, tabs, carriage returns) around it.
std::string trimmedText(const std::string& s);

// A clip of one sample per alternative, each sample a whole stream (clipSampleStream) laid back
// to back in *data; *header is its clip header.
bool makeSpeechClip(uint16_t id, uint16_t subId, const std::vector<std::vector<int16_t>>& samples,
                    std::vector<uint8_t>* header, std::vector<uint8_t>* data, std::string* error);

// One sample as a whole stream (16-bit, 22050 Hz mono) padded with zeros to a
// multiple of 256 bytes, the unit of clip positions.
std::vector<uint8_t> clipSampleStream(const std::vector<int16_t>& pcm);

} // namespace Tools
