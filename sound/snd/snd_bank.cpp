/*
 * Parses sample bank images, checks them and keeps the table of registered ones. Registration
 * walks the whole image first, from header to sound table to the items of each zone, so a damaged
 * bank is refused before it takes a slot. Zones and slots hold pointers straight into the caller's
 * image instead of copies. The slot table is shared state: it is made at start-up, freed at
 * shutdown, and registering, releasing or moving a bank changes it under the library lock.
 */
#include "sound/snd/snd_bank.h"

#include "platform/error.h"
#include "sound/dsp/node.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_voice.h"

#include <cstring>

// Moves the cursor past one item, checking each read against the end first, so a cut-off image
// gives -1 instead of a read past its bytes.
int SND_nextItem(SndItemCursor* c, SndItem* item) {
    while (c->at < c->end && *c->at == 0xFC)
        ++c->at;
    if (c->at >= c->end) return 0;
    const int tag = *c->at++;
    *item = {tag, nullptr, 0, 0};
    // Marks end here with no data and a zero length, because the byte after a mark already belongs
    // to the next item.
    if (tag >= SND_MARK_TAG) return 1;
    if (c->at >= c->end) return -1;
    uint32_t length = *c->at++;
    // The long form: the bytes 05 FF 00 00 01 00 open an item of tag 5 with 256 data bytes.
    if (length == 0xFF) {
        if (c->end - c->at < 4) return -1;
        length = uint32_t(c->at[0]) << 24 | uint32_t(c->at[1]) << 16 | uint32_t(c->at[2]) << 8 |
                 c->at[3];
        c->at += 4;
    }
    // Compares with the bytes left instead of adding length to the pointer, which a huge length
    // could carry out of range.
    if (uint64_t(c->end - c->at) < length) return -1;
    item->data = c->at;
    item->length = length;
    // Longer data leaves value at 0, so callers must test length before they trust value.
    item->value = length <= 4 ? SND_readBE(c->at, int(length)) : 0;
    c->at += length;
    return 1;
}

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Turns a tag into a channel index by its place in the list: 148 in kDataTags is channel 2. The
// order of the lists below is therefore part of the format.
int channelOf(int tag, const int (&tags)[6]) {
    for (int i = 0; i < 6; ++i)
        if (tags[i] == tag) return i;
    return -1;
}

const int kDataTags[6] = {136, 137, 148, 149, 162, 163};
const int kLoopTags[6] = {26, 38, 39, 40, 41, 42};
const int kStretchTags[6] = {152, 153, 154, 155, 164, 165};
const int kAngleTags[6] = {156, 157, 158, 159, 166, 167};

// A pointer item: its data's address plus its value, when need bytes from there lie in the
// image; null otherwise.
const uint8_t* target(const uint8_t* image, uint32_t bytes, const SndItem& item, uint32_t need) {
    // The value is relative to the item's own data, not to the image start: data at offset 100
    // with value 20 gives 120, and a negative value points backwards.
    const int64_t at = int64_t(item.data - image) + item.value;
    // The sign is tested before the unsigned cast. With need 0 an address right at the end passes,
    // so a table whose size is not yet known must be checked again later.
    if (at < 0 || uint64_t(at) + need > bytes) return nullptr;
    return image + at;
}

// The tags a zone reads as values or pointers (stretch data aside).
bool isKnownTag(int tag) {
    static const uint8_t known[] = {
        1,   2,   3,   4,   6,   7,   9,   10,  12,  13,  14,  15,  16,  17,  18,  19,  23,  25,
        26,  28,  29,  30,  31,  32,  33,  34,  35,  36,  38,  39,  40,  41,  42,  128, 130, 132,
        133, 134, 135, 136, 137, 138, 140, 148, 149, 156, 157, 158, 159, 160, 162, 163, 166, 167};
    for (uint8_t k : known)
        if (k == tag) return true;
    return false;
}

// A null image marks a free slot. bytes is the length the header declares, which may be less than
// the caller passed.
struct Slot {
    const uint8_t* image;
    uint32_t bytes;
    uint8_t registering;
};

struct Banks {
    Slot* slots = nullptr;
    int count = 0;
};
Banks gBanks;

// Callers pass string literals, so the stored message stays valid after the return; message itself
// may be null.
int fail(const char** message, const char* text) {
    if (message) *message = text;
    return SND_ERR_BAD_HANDLE;
}

} // namespace

// Gives a zone that omits items usable values: the key and velocity ranges cover 0 to 127, there
// is one channel and no loop. The memset also leaves the table pointers null, meaning absent.
void SND_zoneDefaults(SndZone* z) {
    std::memset(z, 0, sizeof *z);
    z->velocityHigh = 127;
    z->keyHigh = 127;
    z->rootKey = 60;
    z->envelopePoints = 1;
    z->pan = 64;
    z->volume = 127;
    z->startLevel = 127;
    z->channels = 1;
    z->rate = 22050;
    z->loopStart = z->loopEnd = -1;
    z->codec = 10;
}

// Works in two passes: it collects the items, then checks sizes and ranges, since items may come
// in any order and a table's length can follow its pointer. next and more are written before the
// second pass, so they count only when the result is 0.
int SND_readZone(const uint8_t* image, uint32_t bytes, uint32_t offset, SndZone* z, uint32_t* next,
                 bool* more, const char** message) {
    SND_zoneDefaults(z);
    if (offset >= bytes) return fail(message, "a zone starts past the end of the bank");
    // A zone carries no length of its own, so the cursor runs to the end of the bank and only a
    // mark stops it.
    SndItemCursor c{image + offset, image + bytes};
    z->key = c.at;
    const uint8_t* envelopeAt = nullptr;
    SndItem it{};
    for (;;) {
        const int r = SND_nextItem(&c, &it);
        if (r == 0) return fail(message, "a zone runs past the end of the bank");
        if (r < 0) return fail(message, "a zone item runs past the end of the bank");
        if (it.tag == SND_MARK_MORE || it.tag == SND_MARK_END) break;
        if (it.tag == SND_MARK_TAG) continue;
        const int32_t v = it.value;
        // Keeps the low eight bits, so a one-byte 200 that was read as -56 becomes 200 again.
        const auto u8 = uint8_t(v);
        int ch;
        if ((ch = channelOf(it.tag, kStretchTags)) >= 0) {
            // Stretch data: a block of its own, or a pointer into the image.
            if (it.length > 4) {
                z->stretch[ch] = it.data, z->stretchLength[ch] = it.length;
            } else if (!(z->stretch[ch] = target(image, bytes, it, 0))) {
                return fail(message, "a zone's stretch data lies outside the bank");
            } else {
                // Bounded by the bank: the node reads no further than its end.
                z->stretchLength[ch] = uint32_t(image + bytes - z->stretch[ch]);
            }
            continue;
        }
        // Such an item would have value 0 and quietly be taken as that. Unknown tags may have any
        // length and are passed over by the switch.
        if (it.length > 4 && isKnownTag(it.tag))
            return fail(message, "a zone value is longer than 4 bytes");
        if ((ch = channelOf(it.tag, kDataTags)) >= 0) {
            z->dataOffset[ch] = uint32_t(v);
            continue;
        }
        if ((ch = channelOf(it.tag, kLoopTags)) >= 0) {
            z->loopOffset[ch] = uint32_t(v);
            continue;
        }
        if ((ch = channelOf(it.tag, kAngleTags)) >= 0) {
            z->angleOffset[ch] = int16_t(v);
            continue;
        }
        switch (it.tag) {
        case 1:
            z->velocityLow = u8;
            break;
        case 2:
            z->velocityHigh = u8;
            break;
        case 3:
            z->keyLow = u8;
            break;
        case 4:
            z->keyHigh = u8;
            break;
        case 6:
            z->priority = int8_t(u8);
            break;
        case 7:
            z->rootKey = u8;
            break;
        case 9:
            z->envelopePoints = u8;
            break;
        case 10:
            z->bendRange = u8;
            break;
        case 12:
            z->pan = u8;
            break;
        case 13:
            z->panRange = u8;
            break;
        case 14:
            z->volume = u8;
            break;
        case 15:
            z->volumeRange = u8;
            break;
        case 16:
            z->fineTune = int16_t(v);
            break;
        case 17:
            z->pitchRange = v;
            break;
        case 19:
            z->send = u8;
            break;
        case 28:
            z->startLevel = u8;
            break;
        case 30:
            z->tremoloLength = u8;
            break;
        case 31:
            z->tremoloStartRange = u8;
            break;
        case 33:
            z->vibratoLength = u8;
            break;
        case 34:
            z->vibratoDepth = int16_t(v);
            break;
        case 35:
            z->vibratoRandomStart = u8;
            break;
        case 36:
            z->soundPitchRange = v;
            break;
        case 128:
            z->storeMode = u8;
            break;
        case 130:
            z->channels = u8;
            break;
        case 132:
            z->rate = uint32_t(v);
            break;
        case 133:
            z->length = uint32_t(v);
            break;
        case 134:
            z->loopStart = v;
            break;
        case 135:
            z->loopEnd = v;
            break;
        case 140:
            z->kinds = uint16_t(v);
            break;
        case 160:
            z->codec = u8;
            break;
        // Curves have a fixed size of 128 bytes, so they can be checked in full here, unlike the
        // tables below.
        case 18:
        case 23:
            if (!((it.tag == 18 ? z->volumeCurve : z->bendCurve) = target(image, bytes, it, 128)))
                return fail(message, "a zone's curve lies outside the bank");
            break;
        // Held in a local until the point count is final; the zone gets its envelope only after
        // the size check.
        case 25:
            if (!(envelopeAt = target(image, bytes, it, 0)))
                return fail(message, "a zone's envelope lies outside the bank");
            break;
        case 29:
            if (!(z->tremolo = target(image, bytes, it, 0)))
                return fail(message, "a zone's tremolo table lies outside the bank");
            break;
        case 32:
            if (!(z->vibrato = target(image, bytes, it, 0)))
                return fail(message, "a zone's vibrato table lies outside the bank");
            break;
        case 138:
            if (!(z->block = target(image, bytes, it, 0)))
                return fail(message, "a zone's data block lies outside the bank");
            break;
        default:
            break;
        }
    }
    *next = uint32_t(c.at - image);
    *more = it.tag == SND_MARK_MORE;
    // What the tables need is known once every item is read.
    const auto inside = [&](const uint8_t* p, uint64_t need) {
        // target() has already placed p within the image, so the difference cannot be negative.
        return uint64_t(p - image) + need <= bytes;
    };
    if (envelopeAt) {
        if (z->envelopePoints == 0) return fail(message, "a zone's envelope has no points");
        // A point takes 8 bytes, so 3 points need 24.
        if (!inside(envelopeAt, uint64_t(z->envelopePoints) * 8))
            return fail(message, "a zone's envelope runs past the end of the bank");
        z->envelope = envelopeAt;
    }
    if (z->tremolo && !inside(z->tremolo, z->tremoloLength))
        return fail(message, "a zone's tremolo table runs past the end of the bank");
    if (z->vibrato && !inside(z->vibrato, z->vibratoLength))
        return fail(message, "a zone's vibrato table runs past the end of the bank");
    // A table of no entries would be stepped past its end: the zone has none.
    if (z->tremoloLength == 0) z->tremolo = nullptr;
    if (z->vibratoLength == 0) z->vibrato = nullptr;
    // Must come before the loop below, which indexes arrays of six entries by channel.
    if (z->channels < 1 || z->channels > 6) return fail(message, "a zone has 0 or over 6 channels");
    // Codec 8 takes 2 bytes a sample and codec 9 takes 1. For other codecs the size does not
    // follow from the sample count, so only the start is checked. With codec 8, 1000 samples at
    // offset 500 need a bank of 2500 bytes.
    const uint32_t width = z->codec == 8 ? 2 : z->codec == 9 ? 1 : 0;
    for (int i = 0; i < z->channels; ++i) {
        if (z->dataOffset[i] >= bytes)
            return fail(message, "a zone's sample data lies outside the bank");
        if (width && uint64_t(z->dataOffset[i]) + uint64_t(z->length) * width > bytes)
            return fail(message, "a zone's sample data runs past the end of the bank");
        // Loop offsets count from the first channel's data for every channel, and 0 means no loop
        // data.
        if (z->loopOffset[i] && uint64_t(z->dataOffset[0]) + z->loopOffset[i] >= bytes)
            return fail(message, "a zone's loop data lies outside the bank");
    }
    // loopEnd is the last sample of the loop, not one past it: a length of 1000 allows at most
    // 999.
    if (z->loopEnd != -1 && z->storeMode <= 1 &&
        (z->loopStart < 0 || z->loopStart > z->loopEnd || uint32_t(z->loopEnd) >= z->length))
        return fail(message, "a zone's loop lies outside its sample");
    return 0;
}

// The header takes 0x14 bytes, with the sound count at 6 and two lengths at 8 and 12 that add up
// to the bank's size. Header and table are little-endian, while zone items are big-endian.
int SND_checkBank(const void* data, uint32_t bytes, const char** message) {
    const uint8_t* image = static_cast<const uint8_t*>(data);
    if (!image || bytes < 0x14) return fail(message, "the bank is shorter than its header");
    const uint32_t sounds = uint32_t(image[6]) | uint32_t(image[7]) << 8;
    // Added in 64 bits, so two large lengths cannot wrap round to a small sum that passes.
    const uint64_t declared = uint64_t(le32(image + 8)) + le32(image + 12);
    if (declared > bytes) return fail(message, "the bank is shorter than its header says");
    if (declared < 0x14 + uint64_t(sounds) * 4)
        return fail(message, "the bank's sound table runs past its length");
    const uint32_t limit = uint32_t(declared);
    for (uint32_t s = 0; s < sounds; ++s) {
        const uint32_t at = 0x14 + 4 * s;
        const uint32_t offset = le32(image + at);
        if (offset == 0) continue;
        // An offset counts from its own table entry: sound 3 has its entry at 0x20, so an offset
        // of 0x100 puts it at 0x120, with its zones from 0x124.
        const uint64_t sound = uint64_t(at) + offset;
        if (sound + 4 >= limit) return fail(message, "a sound lies outside the bank");
        uint32_t zoneAt = uint32_t(sound + 4);
        // This ends even on bad data, since a zone uses up at least its closing mark and zoneAt
        // therefore moves forward each time.
        for (bool more = true; more;) {
            SndZone zone;
            const int r = SND_readZone(image, limit, zoneAt, &zone, &zoneAt, &more, message);
            if (r != 0) return r;
        }
    }
    return 0;
}

int SND_banksInit() {
    gBanks.count = SND_settingsInForce().bankSlots;
    gBanks.slots = static_cast<Slot*>(SND_heapAlloc(uint32_t(sizeof(Slot) * gBanks.count)));
    if (!gBanks.slots) {
        gBanks.count = 0;
        return SND_ERR_NO_MEMORY;
    }
    // Zeroed memory makes each slot free, because a null image means free.
    std::memset(gBanks.slots, 0, sizeof(Slot) * gBanks.count);
    return 0;
}

void SND_banksShutdown() {
    // Voices must stop reading the banks before the table goes. SND_releaseBank does nothing once
    // the library counts as stopped, so this has to run while it is still initialised.
    if (gBanks.slots) SND_releaseBank(-1);
    SND_heapFree(gBanks.slots);
    gBanks.slots = nullptr;
    gBanks.count = 0;
}

// The image is checked before the lock is taken, so the lock covers only the search for a slot and
// filling it.
int SND_registerBank(int* id, const void* image, uint32_t bytes) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    const char* message = nullptr;
    const int checked = SND_checkBank(image, bytes, &message);
    if (checked != 0) {
        PRINT_printf("SND - bank refused: %s\n", message);
        if (id) *id = checked;
        return checked;
    }
    SND_lock();
    int slot = -1;
    for (int i = 0; i < gBanks.count && slot < 0; ++i)
        if (!gBanks.slots[i].image) slot = i;
    if (slot < 0) {
        SND_unlock();
        if (id) *id = SND_ERR_NO_SLOT;
        return SND_ERR_NO_SLOT;
    }
    Slot& s = gBanks.slots[slot];
    s.image = static_cast<const uint8_t*>(image);
    s.bytes = uint32_t(uint64_t(le32(s.image + 8)) + le32(s.image + 12));
    // While this is set, SND_checkBankId refuses the slot, so no sound can be looked up in it and
    // it cannot be released.
    s.registering = 1;
    SND_unlock();
    // Hardware samples would be made here for zones that hardware 3-D voices may play; no output
    // of ours has hardware buffers, so those zones play on the next enabled kind.
    SND_lock();
    s.registering = 0;
    SND_unlock();
    if (id) *id = slot;
    return 8;
}

int SND_checkBankId(int id) {
    if (!gBanks.slots || id < 0 || id >= gBanks.count || !gBanks.slots[id].image)
        return SND_ERR_BAD_HANDLE;
    return gBanks.slots[id].registering ? SND_ERR_DEVICE_IN_USE : 0;
}

int SND_releaseBank(int id) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    SND_lock();
    // Slots still being registered are passed over and stay in the table.
    if (id == -1) {
        for (int i = 0; i < gBanks.count; ++i)
            if (gBanks.slots[i].image && !gBanks.slots[i].registering) {
                SND_stopBankVoices(i);
                gBanks.slots[i] = {};
            }
        SND_unlock();
        return 0;
    }
    if (SND_checkBankId(id) != 0) {
        SND_unlock();
        return SND_ERR_BAD_HANDLE;
    }
    // Voices stop first, while the slot still names the image they play from.
    SND_stopBankVoices(id);
    gBanks.slots[id] = {};
    SND_unlock();
    return 0;
}

// 0 can serve as the failure value because a real sound lies behind the header and so never at 0.
uint32_t SND_bankSound(int id, int sound) {
    if (SND_checkBankId(id) != 0) return 0;
    const Slot& s = gBanks.slots[id];
    const uint32_t sounds = uint32_t(s.image[6]) | uint32_t(s.image[7]) << 8;
    if (sound < 0 || uint32_t(sound) >= sounds) return 0;
    const uint32_t at = 0x14 + 4 * uint32_t(sound);
    const uint32_t offset = le32(s.image + at);
    // The sum needs no range check, since SND_checkBank tested it when the bank was registered.
    return offset == 0 ? 0 : at + offset;
}

const uint8_t* SND_bankImage(int id, uint32_t* bytes) {
    if (SND_checkBankId(id) != 0) return nullptr;
    if (bytes) *bytes = gBanks.slots[id].bytes;
    return gBanks.slots[id].image;
}

int SND_moveBank(int id, void* image) {
    if (SND_checkBankId(id) != 0 || !image) return SND_ERR_BAD_HANDLE;
    Slot& s = gBanks.slots[id];
    // memmove lets the new place overlap the old one. The slot is switched only after the copy, so
    // a lookup never finds a half-filled image; the target must hold the whole declared length.
    std::memmove(image, s.image, s.bytes);
    SND_lock();
    s.image = static_cast<const uint8_t*>(image);
    SND_unlock();
    return 0;
}
