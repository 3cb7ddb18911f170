// The speech library's shared state and the views of its image formats, for its own sources.
#pragma once
#include "sound/snd/aems.h"
#include "sound/speech/spch.h"
#include "sound/speech/spch_bank.h"

#include <cstddef>
#include <cstdint>

namespace spch {

inline uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void wr32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline size_t align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

// The sections of one event record, as offsets from its start.
struct EventView {
    uint8_t* base = nullptr;
    int index = 0, ttl = 0, priority = 0, phrases = 0, conditions = 0, limit = 0, masks = 0;
    int chance = 0, flags = 0, argCount = 0;
    size_t conditionsAt = 0, requiredAt = 0, careAt = 0, masksAt = 0, presenceAt = 0;
    size_t signaturesAt = 0, followUpAt = 0, end = 0;
    int maskBytes = 0;
    bool parse(uint8_t* event);
    uint8_t* phrase(int p) const { return base + size_t(rd16(base + 12 + 2 * size_t(p))) * 4; }
    // Condition bits of phrase p, condition i in bit 31 - i.
    uint32_t maskWord(size_t at, int p) const;
    int followUpCount() const { return flags & SPCH_EVENT_FOLLOW_UP ? base[followUpAt] : 0; }
    int followUp(int i) const { return rd16(base + followUpAt + 2 + 2 * size_t(i)); }
};

struct PhraseView {
    uint8_t* base = nullptr;
    int weight = 0, chance = 0, slots = 0, modeRule = 0, variables = 0;
    size_t requiredAt = 0, variablesAt = 0, end = 0;
    void parse(uint8_t* phrase, int masks);
    uint8_t* slot(int s) const { return base + size_t(base[8 + s]) * 4; }
    uint32_t variable(int n) const { return rd32(base + variablesAt + 4 * size_t(n)); }
    void setVariable(int n, uint32_t v) const { wr32(base + variablesAt + 4 * size_t(n), v); }
};

struct ClipView {
    uint8_t* base = nullptr;
    int id = 0, subId = 0, attributes = 0, samples = 0, history = 0, variants = 0;
    bool useOnce = false;
    uint32_t unit = 0, endPosition = 0;
    size_t unionAt = 0, partitionsAt = 0, historyAt = 0, presenceAt = 0, end = 0;
    // Lays out the sections from the counts; false when the header is shorter than bytes says.
    bool parse(uint8_t* header, size_t bytes = SIZE_MAX);
    uint32_t start(int j) const;
    int attribute(int j, int i) const {
        return base[12 + size_t(j) * size_t(2 + attributes) + 2 + size_t(i)];
    }
    uint32_t unionMask(int i) const { return rd32(base + unionAt + 4 * size_t(i)); }
    bool available(int j) const;
    void setAvailable(int j, bool on) const;
    bool inVariant(int v, int j) const;
    uint32_t sampleOffset(int j, int variant) const;
    uint32_t sampleBytes(int j) const;
};

// Offsets of the bank header.
struct BankView {
    uint8_t* base = nullptr;
    int events() const { return rd16(base + 16); }
    int variableCount() const { return rd16(base + 18); }
    int maxLength() const { return rd16(base + 20); }
    int threshold() const { return rd16(base + 22); }
    uint8_t* event(int e) const { return base + size_t(rd16(base + 24 + 2 * size_t(e))) * 4; }
    uint8_t* variables() const { return base + 24 + align4(2 * size_t(events())); }
};

struct SlotEntry {
    int32_t key;
    int16_t index;
    int16_t variant;
    int16_t sample;
};

struct PhraseState {
    uint8_t* event;
    uint8_t* phrase;
    uint8_t phraseIndex;
    uint8_t active;
    uint8_t slotCount;
    int16_t argCount;
    int32_t* command;
    SlotEntry slots[SPCH_MAX_SLOTS];
};

struct Row {
    uint32_t postTime;
    uint16_t sequence;
    uint8_t inUse;
    uint8_t queue;
    uint8_t* event;
    int32_t* command;
    int16_t argCount;
};

// The listeners of one registered bank, linked to the registry's signals.
struct BankListeners {
    AudioHandle* handles = nullptr;
    AemsListener* nodes = nullptr;
    int count = 0;
};

struct BankSlot {
    uint8_t* image;
    int queue;
    BankListeners listeners;
};

struct State {
    uint32_t marker;
    int32_t counts[SPCH_QUEUES];
    int32_t heads[SPCH_QUEUES];
    Row rows[SPCH_CHANNELS];
    PhraseState phrases[SPCH_QUEUES];
    int32_t lastEvent[SPCH_QUEUES];
    int32_t repeats[SPCH_QUEUES];
    int32_t modes[SPCH_QUEUES];
    BankSlot banks[SPCH_BANK_SLOTS];
    SpeechClipEntry* clips;
    int32_t clipCapacity, clipCount, nextKey;
    uint16_t ringValue[32], ringKey[32];
    uint32_t ringPosition;
    uint32_t s[6];
    uint32_t seed, unit, leadTicks;
    uint32_t lastPostTime;
    uint16_t lastSequence;
    bool anyPost;
    SpchDataCallback data;
    SpchConditionCallback condition;
    SpchVariableCallback variable;
    SpchReadyCallback ready;
    SpchRetryCallback retry;
    bool posting, servicing;
};

State& state();
uint32_t now();
void* alloc(uint32_t bytes);
void release(void* block);

// Finds the event of an id among the registered banks; the bank slot through slot.
uint8_t* findEvent(int32_t eventId, int* slot);
// Clip table lookups: the table index of (id, sub id), of the first entry of id, of a key; -1.
int findClip(int id, int subId);
int findClipById(int id);
int findClipByKey(int32_t key);
// Chooses a use-once clip's available part from the seed (clearing the rest first when asked).
void choosePartition(const ClipView& clip, bool clearFirst);

// Builds a phrase for the command into the queue's phrase state; false on failure.
bool buildPhrase(int queue, int32_t* command, int argCount);
// Plays the queue's phrase through the data callback; the slot count played.
int playPhrase(int queue);
void clearPhrase(int queue);

// Links and unlinks the listener table of a bank in a slot.
void linkBank(BankSlot& slot, int bankIndex);
void unlinkBank(BankSlot& slot);

} // namespace spch
