/*
 * Turns descriptions of speech events and clips into two binary layouts, built in memory as byte
 * vectors. writeSpeechBank lays down a 24-byte header and an event offset table, lets writeEvent
 * append one record per event, and adds a listener table when some event names a listener. Numbers
 * are little-endian except the condition masks and the sample starts. Event, phrase and slot
 * offsets count in units of 4 bytes, which is why sections are padded as they are built. Both
 * public writers fill a local buffer and assign *out last, so a failed call leaves *out untouched.
 */
#include "tools/lib/speech_bank_writer.h"

#include "sound/snd/aems.h"

#include <cstddef>

namespace Tools {

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites two bytes that must already exist, low byte first: 0x1234 becomes 34 12. Bits above
// the lowest 16 are dropped.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void pad4(Bytes& b) {
    while (b.size() % 4)
        b.push_back(0);
}
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The condition mask bytes of one phrase: (conditions + 7) / 8 bytes, big-endian.
void putMask(Bytes& b, uint32_t mask, int bytes) {
    // The first byte takes the top 8 bits, so condition 0 lands in its highest bit. A mask holds
    // 32 conditions; the bytes of later ones are written as 0.
    for (int i = 0; i < bytes; ++i)
        b.push_back(i < 4 ? uint8_t(mask >> (24 - 8 * i)) : 0);
}

// Builds the record in its own buffer and appends it to out last, so a rejected event adds
// nothing. Phrase offsets count from the start of the record; at, its position in the bank, serves
// the final length check alone.
bool writeEvent(const SpeechEventDesc& e, Bytes& out, size_t at, std::string* error) {
    const int phrases = int(e.phrases.size()), conditions = int(e.conditions.size());
    const int masks = int(e.maskArguments.size());
    if (phrases > 255 || conditions > 255 || masks > 15 || e.repeatLimit > 15)
        return fail(error, "event " + std::to_string(e.index) + ": too many entries");
    Bytes b(12, 0);
    put16(b, 0, e.index);
    put16(b, 2, e.ttl);
    put16(b, 4, e.priority);
    b[6] = uint8_t(phrases);
    b[7] = uint8_t(conditions);
    // Two 4-bit fields share this byte, hence the limit of 15 on both: repeat limit 3 with 2 mask
    // entries gives 0x23.
    b[8] = uint8_t(e.repeatLimit | masks << 4);
    b[9] = uint8_t(int8_t(e.chance));
    b[10] = e.flags;
    b[11] = e.argCount;
    // Phrase positions are not known yet, so the offset table is reserved as zeros and filled in
    // as the phrases are appended.
    const size_t offsetsAt = b.size();
    b.resize(b.size() + 2 * size_t(phrases), 0);
    pad4(b);
    for (const SpeechConditionDesc& c : e.conditions)
        b.insert(b.end(), {c.type, c.argument, c.report});
    pad4(b);
    const int maskBytes = (conditions + 7) / 8;
    // The required values of all phrases come first, then all their care masks; the two are not
    // interleaved.
    for (const SpeechPhraseDesc& p : e.phrases)
        putMask(b, p.requiredValues, maskBytes);
    for (const SpeechPhraseDesc& p : e.phrases)
        putMask(b, p.careMask, maskBytes);
    pad4(b);
    for (uint8_t a : e.maskArguments)
        b.insert(b.end(), {0, a, 0});
    pad4(b);
    if (e.flags & 0x08) {
        b.resize(b.size() + 4, 0);
        put32(b, b.size() - 4, e.presence);
        for (const SpeechPhraseDesc& p : e.phrases) {
            b.resize(b.size() + 2, 0);
            put16(b, b.size() - 2, p.signature);
        }
        pad4(b);
    }
    // The zero after the count byte keeps the 16-bit entries on even positions.
    if (e.flags & 0x10) {
        if (e.followUps.size() > 255) return fail(error, "too many follow-ups");
        b.push_back(uint8_t(e.followUps.size()));
        b.push_back(0);
        for (uint16_t f : e.followUps) {
            b.resize(b.size() + 2, 0);
            put16(b, b.size() - 2, f);
        }
        pad4(b);
    }
    for (int p = 0; p < phrases; ++p) {
        const SpeechPhraseDesc& ph = e.phrases[size_t(p)];
        const int slots = int(ph.slots.size());
        // The limits follow from the packed bytes below: the slot count has 6 bits above the mode
        // rule, the weight base 5 bits under a 3-bit exponent. Base 5 with exponent 2 is stored as
        // 0x45.
        if (slots > 63 || ph.variables > 255 || ph.weightBase > 31 || ph.weightExponent > 7)
            return fail(error, "event " + std::to_string(e.index) + ": a phrase out of range");
        if (int(ph.requiredMasks.size()) > masks)
            return fail(error, "a phrase has more required masks than its event has entries");
        const size_t phraseAt = b.size();
        if (phraseAt / 4 > 0xFFFF) return fail(error, "an event record is too long");
        put16(b, offsetsAt + 2 * size_t(p), uint32_t(phraseAt / 4));
        b.insert(b.end(), {uint8_t(ph.weightBase | ph.weightExponent << 5), uint8_t(ph.chance),
                           uint8_t(slots << 2 | (ph.modeRule & 3)), uint8_t(ph.variables),
                           uint8_t(masks), 0, 0, 0});
        const size_t slotOffsetsAt = b.size();
        b.resize(b.size() + size_t(slots), 0);
        pad4(b);
        // The event fixes how many masks a phrase carries, so a shorter list is filled up with 0.
        for (int m = 0; m < masks; ++m) {
            b.resize(b.size() + 4, 0);
            put32(b, b.size() - 4,
                  size_t(m) < ph.requiredMasks.size() ? ph.requiredMasks[size_t(m)] : 0);
        }
        b.resize(b.size() + 4 * size_t(ph.variables), 0);
        for (int s = 0; s < slots; ++s) {
            const SpeechSlotDesc& sl = ph.slots[size_t(s)];
            // Slot offsets count from the phrase, not the event, and have one byte each. With two
            // slots, no masks and no variables, the first slot follows 8 header bytes and 4 padded
            // offset bytes, at 12, stored as 3. If it has no constraints it takes 8 bytes, and the
            // second is stored as 5.
            const size_t slotAt = b.size() - phraseAt;
            if (slotAt / 4 > 255) return fail(error, "a phrase's slots lie too far from it");
            b[slotOffsetsAt + size_t(s)] = uint8_t(slotAt / 4);
            if (sl.constraints.size() > 127) return fail(error, "too many constraints");
            Bytes slot(8, 0);
            put16(slot, 0, sl.clipId);
            slot[2] = sl.argument;
            slot[3] = sl.kind;
            slot[4] = uint8_t(sl.constraints.size());
            for (const SpeechConstraintDesc& c : sl.constraints) {
                slot.resize(slot.size() + 8, 0);
                put32(slot, slot.size() - 8, c.allowed);
                slot[slot.size() - 4] = c.source;
                slot[slot.size() - 3] = c.report;
                slot[slot.size() - 2] = c.variable;
            }
            b.insert(b.end(), slot.begin(), slot.end());
        }
    }
    // The end of this record is the start of the next one, which must still fit a 16-bit offset in
    // units of 4 bytes.
    if ((at + b.size()) / 4 > 0xFFFF) return fail(error, "the bank is too long");
    out.insert(out.end(), b.begin(), b.end());
    return true;
}

} // namespace

bool writeSpeechBank(const SpeechBankDesc& bank, std::vector<uint8_t>* out, std::string* error) {
    Bytes b(24, 0);
    b[0] = 3;
    b[1] = 16;
    b[8] = bank.bank;
    b[9] = bank.group;
    const size_t events = bank.events.size();
    if (events > 0xFFFF) return fail(error, "too many events");
    put16(b, 16, uint32_t(events));
    put16(b, 18, bank.variables);
    put16(b, 20, bank.maxLength);
    put16(b, 22, bank.threshold);
    b.resize(24 + 2 * events, 0);
    pad4(b);
    b.resize(b.size() + bank.variables, 0xFF);
    pad4(b);
    for (size_t e = 0; e < events; ++e) {
        // Must come before writeEvent, while the size of b is still the position where the record
        // will start.
        put16(b, 24 + 2 * e, uint32_t(b.size() / 4));
        if (!writeEvent(bank.events[e], b, b.size(), error)) return false;
    }
    bool listeners = false;
    for (const SpeechEventDesc& e : bank.events)
        listeners = listeners || !e.listener.empty();
    // One event with a listener is enough to give all events a 32-byte entry, so the event number
    // indexes the table. Without listeners the offset at byte 4 stays 0.
    if (listeners) {
        const size_t table = b.size();
        put32(b, 4, uint32_t(table));
        b.resize(table + 32 * events, 0);
        std::string names;
        for (size_t e = 0; e < events; ++e) {
            const SpeechEventDesc& ev = bank.events[e];
            // Name offsets are in bytes from the end of the table. An event without a listener
            // still adds a terminator: after "GOAL" at 0, the next name starts at 5.
            put32(b, table + 32 * e, uint32_t(names.size()));
            put16(b, table + 32 * e + 4, ev.listenerModule);
            put16(b, table + 32 * e + 6, AEMS_hashName(ev.listener.c_str()));
            names += ev.listener;
            names.push_back('\0');
        }
        b.insert(b.end(), names.begin(), names.end());
    }
    *out = std::move(b);
    return true;
}

bool writeClipHeader(const SpeechClipDesc& clip, std::vector<uint8_t>* out, std::string* error) {
    const int n = int(clip.samples.size());
    if (n > 255 || clip.attributes > 127 || clip.history > 255 || clip.unitShift > 255 ||
        clip.end > 0xFFFF)
        return fail(error, "clip " + std::to_string(clip.id) + ": a count out of range");
    Bytes b(12, 0);
    put16(b, 0, clip.id);
    put16(b, 2, clip.subId);
    b[4] = uint8_t(clip.attributes | (clip.useOnce ? 0x80 : 0));
    b[5] = uint8_t(n);
    b[6] = uint8_t(clip.history);
    b[7] = uint8_t(clip.unitShift);
    put16(b, 8, clip.end);
    put16(b, 10, uint32_t(clip.variants));
    // Gathers, per attribute, the set of values that occur in the samples, one bit per value. This
    // is why values stop at 31.
    std::vector<uint32_t> unions(size_t(clip.attributes), 0);
    for (const SpeechSampleDesc& s : clip.samples) {
        if (s.start > 0xFFFF || s.start > clip.end)
            return fail(error, "a sample start is past the end");
        b.push_back(uint8_t(s.start >> 8));
        b.push_back(uint8_t(s.start));
        for (int i = 0; i < clip.attributes; ++i) {
            const uint8_t v = size_t(i) < s.attributes.size() ? s.attributes[size_t(i)] : 0;
            if (v > 31) return fail(error, "an attribute value above 31");
            b.push_back(v);
            unions[size_t(i)] |= 1u << v;
        }
    }
    pad4(b);
    for (uint32_t u : unions) {
        b.resize(b.size() + 4, 0);
        put32(b, b.size() - 4, u);
    }
    if (clip.useOnce) {
        b.push_back(uint8_t(clip.partitions));
        // One bit per sample, lowest bit first: 10 samples take 2 bytes, and sample 9 is bit 1 of
        // the second. Surplus entries are ignored and missing ones stay 0.
        Bytes bits((size_t(n) + 7) / 8, 0);
        for (size_t j = 0; j < clip.available.size() && j < size_t(n); ++j)
            if (clip.available[j]) bits[j / 8] |= uint8_t(1 << (j % 8));
        b.insert(b.end(), bits.begin(), bits.end());
    }
    if (clip.history) {
        b.push_back(0);
        b.insert(b.end(), size_t(clip.history), 0xFF);
    }
    // 0xFFFF stands for a clip without variants and writes no presence bits. Otherwise, with 3
    // variants of 5 samples, sample 3 of variant 2 is bit 2 x 5 + 3 = 13 of 15.
    if (clip.variants != 0xFFFF) {
        Bytes bits((size_t(clip.variants) * size_t(n) + 7) / 8, 0);
        for (size_t i = 0; i < clip.presence.size() && i < bits.size() * 8; ++i)
            if (clip.presence[i]) bits[i / 8] |= uint8_t(1 << (i % 8));
        b.insert(b.end(), bits.begin(), bits.end());
    }
    *out = std::move(b);
    return true;
}

SpeechClipDesc singleSampleClip(uint16_t id, uint16_t subId, uint32_t bytes) {
    SpeechClipDesc c;
    c.id = id;
    c.subId = subId;
    // Rounds up to whole units, which are 256 bytes because unitShift stays 0: 1000 bytes give 4.
    c.end = (bytes + 255) / 256;
    c.samples = {SpeechSampleDesc{}};
    return c;
}

} // namespace Tools
