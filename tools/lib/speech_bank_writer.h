// Writes speech banks (".evt") and clip headers (".hdr") as the speech library reads them
// (sound/speech/spch_bank.h), from descriptions of their events, phrases, slots and samples.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct SpeechConstraintDesc {
    uint32_t allowed = 0xFFFFFFFFu;
    uint8_t source = 0;   // 0 none, 1..253 an argument, 254 assignment, 255 a variable test
    uint8_t report = 255; // event condition reported with the chosen value, 255 none
    uint8_t variable = 0; // bit 7: phrase variable; else bank variable
};

struct SpeechSlotDesc {
    uint16_t clipId = 0;
    uint8_t argument = 0;
    uint8_t kind = 0; // 0 the clip; 1 sub id from the argument; 2 variant from the argument
    std::vector<SpeechConstraintDesc> constraints;
};

struct SpeechPhraseDesc {
    int weightBase = 1;     // 0..31
    int weightExponent = 0; // 0..7: weight = base x 4^exponent
    int chance = 100;
    int modeRule = 0;
    int variables = 0;
    std::vector<uint32_t> requiredMasks; // one per argument-mask entry of the event (0 none)
    uint32_t requiredValues = 0;         // condition bits, condition i in bit 31 - i
    uint32_t careMask = 0;
    uint16_t signature = 0;
    std::vector<SpeechSlotDesc> slots;
};

struct SpeechConditionDesc {
    uint8_t type = 0, argument = 0, report = 0;
};

struct SpeechEventDesc {
    uint16_t index = 0;
    uint16_t ttl = 0;
    uint16_t priority = 0;
    int repeatLimit = 0;
    int chance = 100;
    uint8_t flags = 0;
    uint8_t argCount = 0;
    std::vector<SpeechConditionDesc> conditions;
    std::vector<uint8_t> maskArguments; // the argument of each argument-mask entry
    uint32_t presence = 0;              // with flag 0x08
    std::vector<uint16_t> followUps;    // with flag 0x10
    std::vector<SpeechPhraseDesc> phrases;
    // A registry signal that posts the event (empty: none); module id searched first.
    std::string listener;
    uint16_t listenerModule = 0;
};

struct SpeechBankDesc {
    uint8_t bank = 1, group = 0;
    uint16_t variables = 0;
    uint16_t maxLength = 0, threshold = 0;
    std::vector<SpeechEventDesc> events;
};

// False with a message when a count or offset does not fit the format.
bool writeSpeechBank(const SpeechBankDesc& bank, std::vector<uint8_t>* out, std::string* error);

struct SpeechSampleDesc {
    uint32_t start = 0; // in units of 256 x (unitShift + 1) bytes
    std::vector<uint8_t> attributes;
};

struct SpeechClipDesc {
    uint16_t id = 0, subId = 0;
    int attributes = 0;
    int unitShift = 0; // M
    uint32_t end = 0;  // end position (units)
    int variants = 0xFFFF;
    std::vector<SpeechSampleDesc> samples;
    bool useOnce = false;
    int partitions = 0;
    std::vector<bool> available; // per sample (use-once clips); empty: none available
    int history = 0;
    std::vector<bool> presence; // variant x samples + sample
};

bool writeClipHeader(const SpeechClipDesc& clip, std::vector<uint8_t>* out, std::string* error);

// The smallest clip: one sample of the given byte length at unit 256 (rounded up).
SpeechClipDesc singleSampleClip(uint16_t id, uint16_t subId, uint32_t bytes);

} // namespace Tools
