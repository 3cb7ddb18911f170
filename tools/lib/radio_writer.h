// Writes a radio station archive "data/audio/radio/rad_<code>.big": the station's speech bank
// "Events.evt", a clip header "<NAME>.hdr" and its sounds "<NAME>.dat" for every clip, and the
// stingers "stingerN.asf". Clips come from a table (an id, a name and the words, alternatives
// separated by "|", a line); "MUSIC" and "STINGER" are markers that need no words; names
// beginning "DJ_" are the disc jockey's. Events are described as the commentary's are
// (commentary_writer.h), their items being clip ids.
#pragma once
#include "tools/lib/big_writer.h"
#include "tools/lib/commentary_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct RadioSource {
    std::string clips;
    std::string events;
    std::string language = "eng";
    Speaker speak = nullptr;                    // null: speakText
    std::vector<std::vector<int16_t>> stingers; // 22050 Hz mono, qvxa coded into ".asf"
    std::vector<BigMember> extraMembers;        // written as given (tests of damaged archives)
};

bool buildRadioArchive(const RadioSource& source, std::vector<uint8_t>* out, std::string* error);
// Into <outputFolder>/data/audio/radio/rad_<language>.big.
bool writeRadioStation(const RadioSource& source, const std::string& outputFolder,
                       std::string* error);

// A jingle: a rising arpeggio over the given root, seconds long.
std::vector<int16_t> synthesiseStinger(float rootHz, float seconds);

} // namespace Tools
