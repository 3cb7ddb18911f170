/*
 * Turns stream chunks in memory into plain descriptions that hold offsets into the chunk, copying
 * no audio. Both parsers go through SND_chunkLength first, which settles how many bytes may be
 * read, and then check the tag. A header chunk comes in two forms, told apart by the word at byte
 * 8, and both pass their speaker-level and effect items to the same helper. The channel count a
 * data chunk needs is not stored in it, so the caller passes it in. Small lookups for data rate,
 * channel slot and error text complete the set; no state is kept between calls.
 */
#include "sound/snd/stream_chunks.h"

#include "sound/dsp/node.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_control.h"

#include <algorithm>

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The channel (0..5) that a per-channel tag of a family names, or -1.
int channelOfTag(int tag, const uint8_t (&family)[6]) {
    // The tags of a family are not consecutive (137 is followed by 148), so the channel is the
    // position in the table, not a difference of tags.
    for (int c = 0; c < 6; ++c)
        if (tag == family[c]) return c;
    return -1;
}

constexpr uint8_t kDataTags[6] = {136, 137, 148, 149, 162, 163};
constexpr uint8_t kStretchTags[6] = {152, 153, 154, 155, 164, 165};
constexpr uint8_t kAngleTags[6] = {156, 157, 158, 159, 166, 167};

// The filter and effect items; both header forms may carry them. A speaker-level item must give
// every channel its six levels, which is checked once the channel count is known.
void readSettingItem(int tag, const uint8_t* data, uint32_t size, int32_t value, SndStreamHeader* h,
                     uint32_t* levelBytes) {
    if (tag == SND_ITEM_SPEAKER_LEVELS) {
        h->hasSpeakerLevels = 1;
        *levelBytes = size;
        // The copy stops at the size of the array, while levelBytes keeps the item's full size for
        // the later check.
        std::copy(data, data + std::min<uint32_t>(size, sizeof h->speakerLevels), h->speakerLevels);
    } else if (tag == SND_ITEM_EFFECT) {
        h->effect = size >= 1 && size <= 4 ? value : 0;
    }
}

// Runs after all items are read, since the levels may come before the channel count. Two channels
// need at least 12 bytes.
int checkSettingItems(const SndStreamHeader& h, uint32_t levelBytes) {
    if (h.hasSpeakerLevels && levelBytes < uint32_t(h.channels) * 6) return SND_CHUNK_BAD_ITEM;
    return SND_CHUNK_OK;
}

} // namespace

// Reads four bytes without a bounds check; the parsers call it only after SND_chunkLength has
// accepted the chunk.
uint32_t SND_chunkTag(const uint8_t* chunk) {
    return le32(chunk);
}

int32_t SND_chunkLength(const uint8_t* chunk, uint32_t available) {
    if (available < 8) return SND_CHUNK_SHORT;
    // Only the low 24 bits are the length, which counts the 8 bytes of tag and length too. The
    // result therefore stays positive as an int32_t, and callers can take a negative one as an
    // error.
    const uint32_t length = le32(chunk + 4) & 0xFFFFFF;
    if (length < 8 || length > available) return SND_CHUNK_SHORT;
    return int32_t(length);
}

// Defaults are set first and items overwrite them. After an error the struct may be partly filled,
// so use it only on SND_CHUNK_OK.
int SND_parseStreamHeader(const uint8_t* chunk, uint32_t available, SndStreamHeader* h) {
    *h = SndStreamHeader{};
    h->channels = 1;
    h->rate = 22050;
    h->codec = 10;
    // Absence is marked by -1 because 0 passes the range check below as an offset.
    std::fill(h->dataOffset, h->dataOffset + SND_STREAM_MAX_CHANNELS, -1);
    std::fill(h->stretchOffset, h->stretchOffset + SND_STREAM_MAX_CHANNELS, -1);
    const int32_t length = SND_chunkLength(chunk, available);
    if (length < 0) return length;
    if (SND_chunkTag(chunk) != SND_CHUNK_HEADER) return SND_CHUNK_WRONG_TAG;
    if (length < 12) return SND_CHUNK_SHORT;
    if (be32(chunk + 8) == 0x47535452) { // "GSTR": a tagged sample header after 8 bytes
        SndSampleFormat f{};
        uint32_t count = 0;
        if (SND_readTaggedHeader(chunk + 8, uint32_t(length) - 8, &f, nullptr, &count) != 0)
            return SND_CHUNK_BAD_ITEM;
        h->channels = f.channels;
        h->rate = f.rate;
        h->codec = f.codec;
        h->totalSamples = count;
        h->bigEndian = 1;
        // The tagged reader keeps only the format; the settings items are read here.
        uint32_t levelBytes = 0;
        SndItemCursor cursor{chunk + 16, chunk + length};
        SndItem it{};
        // A cursor result of zero or less ends the walk just as the end mark does, and does not
        // fail the parse.
        while (SND_nextItem(&cursor, &it) > 0 && it.tag != SND_MARK_END)
            if (it.tag < SND_MARK_TAG)
                readSettingItem(it.tag, it.data, it.length, it.value, h, &levelBytes);
        return checkSettingItems(*h, levelBytes);
    }
    uint32_t levelBytes = 0;
    uint32_t at = 12; // "PT" and two bytes, or any 4 bytes
    const uint32_t end = uint32_t(length);
    for (;;) {
        if (at >= end) return SND_CHUNK_BAD_ITEM; // not ended by 0xFF
        const int tag = chunk[at++];
        if (tag == 0xFF || tag == 0xFE) break;
        // These two tags stand alone: no size byte follows, so reading one would put the walk out
        // of step.
        if (tag == 0xFC || tag == 0xFD) continue;
        if (at >= end) return SND_CHUNK_BAD_ITEM;
        uint32_t size = chunk[at++];
        // A size byte of 0xFF announces a four-byte big-endian size for longer items.
        if (size == 0xFF) {
            if (end - at < 4) return SND_CHUNK_BAD_ITEM;
            size = be32(chunk + at);
            at += 4;
        }
        // Compared with the bytes left rather than as at + size, which could wrap with a 32-bit
        // size.
        if (size > end - at) return SND_CHUNK_BAD_ITEM;
        const uint8_t* data = chunk + at;
        const int32_t value = size >= 1 && size <= 4 ? SND_readBE(data, int(size)) : 0;
        int c;
        switch (tag) {
        case 6:
            h->priority = int8_t(value);
            break;
        case 10:
            h->bendRange = int8_t(value);
            break;
        case 19:
            h->send = uint8_t(value);
            break;
        case 128:
            h->storeMode = uint8_t(value);
            break;
        case 130:
            h->channels = uint8_t(value);
            break;
        case 132:
            h->rate = value;
            break;
        case 133:
            h->totalSamples = uint32_t(value);
            break;
        case 140:
            h->kinds = uint16_t(value);
            break;
        case 160:
            h->codec = uint8_t(value);
            break;
        case SND_ITEM_SPEAKER_LEVELS:
        case SND_ITEM_EFFECT:
            readSettingItem(tag, data, size, value, h, &levelBytes);
            break;
        default:
            if ((c = channelOfTag(tag, kDataTags)) >= 0) {
                // Self-relative: the address of the item's data plus its value.
                const int64_t target = int64_t(at) + value;
                // Offsets count from the chunk start: an item whose data sits at 40 with value 100
                // gives 140. The sum is 64-bit so that it cannot overflow before this test.
                if (target < 0 || target >= int64_t(end)) return SND_CHUNK_BAD_OFFSET;
                h->dataOffset[c] = int32_t(target);
            } else if ((c = channelOfTag(tag, kStretchTags)) >= 0) {
                // Unlike the data items, the stretch data lies in the item itself, so its position
                // and size are kept.
                h->stretchOffset[c] = int32_t(at);
                h->stretchBytes[c] = size;
            } else if ((c = channelOfTag(tag, kAngleTags)) >= 0) {
                h->angleOffset[c] = int16_t(value);
            }
            break;
        }
        at += size;
    }
    if (h->channels < 1 || h->channels > SND_STREAM_MAX_CHANNELS) return SND_CHUNK_BAD_CHANNELS;
    return checkSettingItems(*h, levelBytes);
}

int SND_parseStreamData(const uint8_t* chunk, uint32_t available, int channels, bool bigEndian,
                        SndStreamData* d) {
    *d = SndStreamData{};
    const int32_t length = SND_chunkLength(chunk, available);
    if (length < 0) return length;
    if (SND_chunkTag(chunk) != SND_CHUNK_DATA) return SND_CHUNK_WRONG_TAG;
    if (channels < 1 || channels > SND_STREAM_MAX_CHANNELS) return SND_CHUNK_BAD_CHANNELS;
    if (length < 12) return SND_CHUNK_SHORT;
    // The flag covers only the words from byte 8 on; the tag and length are read as little-endian
    // either way.
    auto word = [&](uint32_t at) { return bigEndian ? be32(chunk + at) : le32(chunk + at); };
    d->samples = word(8) & 0x7FFFFFFF;
    // A chunk of no samples is given back whatever its offsets say.
    if (d->samples == 0) return SND_CHUNK_OK;
    const uint32_t listEnd = 12 + 4 * uint32_t(channels);
    if (uint32_t(length) < listEnd) return SND_CHUNK_SHORT;
    for (int c = 0; c < channels; ++c) {
        // Stored offsets count from the end of the offset list. With two channels the list ends at
        // 20, so a stored 100 becomes 120 from the chunk start. The 64-bit sum keeps a huge value
        // from wrapping into range.
        const uint64_t offset = uint64_t(listEnd) + word(12 + 4 * uint32_t(c));
        if (offset >= uint64_t(length)) return SND_CHUNK_BAD_OFFSET;
        d->offset[c] = uint32_t(offset);
    }
    for (int c = 0; c < channels; ++c) {
        uint32_t next = uint32_t(length);
        // A channel runs to the next higher offset or to the chunk end, so channels may lie in any
        // order. In a chunk of 220 bytes, offsets 20 and 120 give 100 bytes each; channels sharing
        // an offset get the same span.
        for (int o = 0; o < channels; ++o)
            if (d->offset[o] > d->offset[c]) next = std::min(next, d->offset[o]);
        d->bytes[c] = next - d->offset[c];
    }
    return SND_CHUNK_OK;
}

// k is in 256ths of a byte per sample: codec 10 at 48000 Hz mono gives 48000 * 136 / 256 = 25500.
// Fractions are dropped, and an unlisted codec gives 0.
uint32_t SND_streamBytesPerSecond(uint32_t rate, uint32_t channels, int codec) {
    uint32_t k;
    switch (codec) {
    case 10:
        k = 136;
        break;
    case 4:
        k = 51;
        break;
    case 22:
        k = 102;
        break;
    case 9:
        k = 256;
        break;
    case 8:
        k = 512;
        break;
    case 16:
    case 23:
        return channels * 8;
    default:
        return 0;
    }
    return uint32_t(uint64_t(rate) * channels * k / 256);
}

int SND_streamChannelSlot(int channels, int channel) {
    static const int8_t kSlots[7][6] = {{}, {0}, {1, 2}, {}, {1, 2, 3, 4}, {}, {1, 0, 2, 3, 4, 5}};
    if (channels < 1 || channels > 6 || channel < 0 || channel >= channels) return -1;
    // The table rows for 3 and 5 channels are empty and would read as slot 0, so these counts are
    // refused first.
    if (channels == 3 || channels == 5) return -1;
    return kSlots[channels][channel];
}

// Returns string literals, which the caller must not free; an unlisted code still gets a text,
// never null.
const char* SND_chunkErrorText(int error) {
    switch (error) {
    case SND_CHUNK_OK:
        return "ok";
    case SND_CHUNK_SHORT:
        return "chunk cut short";
    case SND_CHUNK_BAD_ITEM:
        return "header item runs past its chunk or is not ended";
    case SND_CHUNK_BAD_CHANNELS:
        return "channel count outside 1..6";
    case SND_CHUNK_BAD_OFFSET:
        return "channel data outside its chunk";
    case SND_CHUNK_WRONG_TAG:
        return "unexpected chunk tag";
    default:
        return "unknown chunk error";
    }
}
