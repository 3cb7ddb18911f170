/*
 * Collects sounds, zones and data blocks in memory and lays them out as one bank image. Callers
 * add data blocks first to get their indices, then add zones and chain items that name those
 * indices. Nothing has an address until image() runs: it writes the header and the zones, leaves
 * gaps where items refer to data, places the data and then fills the gaps. Header fields are
 * little-endian, while item values and lengths are big-endian. image() changes nothing in the
 * writer, so it can be called again after more is added.
 */
#include "tools/lib/sound_bank_writer.h"

#include <cstddef>

namespace Tools {

namespace {

void put32le(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Width 0 picks the fewest bytes that keep the sign: 22050 takes two (56 22), but 44100 takes
// three (00 AC 44), as its top bit would read as a sign in two. A given width that is too small
// drops the high bytes.
std::vector<uint8_t> be(int32_t v, int width) {
    if (width == 0) {
        width = 4;
        if (v >= -128 && v <= 127)
            width = 1;
        else if (v >= -32768 && v <= 32767)
            width = 2;
        else if (v >= -8388608 && v <= 8388607)
            width = 3;
    }
    std::vector<uint8_t> out(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        out[size_t(i)] = uint8_t(uint32_t(v) >> (8 * (width - 1 - i)));
    return out;
}

} // namespace

SoundBankWriter::Zone& SoundBankWriter::Zone::value(int tag, int32_t v, int width) {
    items_.push_back({0, tag, be(v, width), 0, 0});
    return *this;
}
SoundBankWriter::Zone& SoundBankWriter::Zone::pointer(int tag, int data, int32_t plus) {
    items_.push_back({1, tag, {}, data, plus});
    return *this;
}
SoundBankWriter::Zone& SoundBankWriter::Zone::offset(int tag, int data, int32_t plus) {
    items_.push_back({2, tag, {}, data, plus});
    return *this;
}
// The extra -1 lets tag 0 be marked too: 0 is kept as -1 and 5 as -6, and image() turns them back
// the same way.
SoundBankWriter::Zone& SoundBankWriter::Zone::raw(int tag, std::vector<uint8_t> bytes,
                                                  bool longLength) {
    // A long-length item is kept apart by a negative tag until it is written.
    items_.push_back({0, longLength ? -tag - 1 : tag, std::move(bytes), 0, 0});
    return *this;
}
SoundBankWriter::Zone& SoundBankWriter::Zone::mark() {
    items_.push_back({0, 0xFD, {}, 0, 0});
    return *this;
}
SoundBankWriter::Zone& SoundBankWriter::Zone::pad() {
    items_.push_back({0, 0xFC, {}, 0, 0});
    return *this;
}

// Blocks are only ever appended, so an index stays valid for the writer's life.
int SoundBankWriter::addData(std::vector<uint8_t> bytes) {
    data_.push_back(std::move(bytes));
    return int(data_.size()) - 1;
}

int SoundBankWriter::addSamples(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s)));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return addData(std::move(bytes));
}

int SoundBankWriter::addEnvelope(const std::vector<std::pair<int32_t, int32_t>>& points) {
    std::vector<uint8_t> bytes(points.size() * 8);
    for (size_t i = 0; i < points.size(); ++i) {
        put32le(bytes, i * 8, uint32_t(points[i].first));
        put32le(bytes, i * 8 + 4, uint32_t(points[i].second));
    }
    return addData(std::move(bytes));
}

// The reference points into the sound's vector of zones, so adding another zone to the same sound
// may invalidate it; finish one zone's items before adding the next.
SoundBankWriter::Zone& SoundBankWriter::addZone(int sound) {
    setSoundCount(sound + 1);
    sounds_[size_t(sound)].emplace_back();
    return sounds_[size_t(sound)].back();
}

// Only grows the table; a smaller count leaves the existing sounds alone.
void SoundBankWriter::setSoundCount(int count) {
    if (size_t(count) > sounds_.size()) sounds_.resize(size_t(count));
}

std::vector<uint8_t> SoundBankWriter::image() const {
    std::vector<uint8_t> out(0x14 + 4 * sounds_.size(), 0);
    const char magic[6] = {'S', 'B', 'N', 'K', 0, 1};
    for (int i = 0; i < 6; ++i)
        out[size_t(i)] = uint8_t(magic[i]);
    out[6] = uint8_t(sounds_.size());
    out[7] = uint8_t(sounds_.size() >> 8);
    struct Fixup {
        size_t at; // where the 4-byte value goes
        int kind, data;
        int32_t plus;
    };
    std::vector<Fixup> fixups;
    for (size_t s = 0; s < sounds_.size(); ++s) {
        if (sounds_[s].empty()) continue;
        const size_t entry = 0x14 + 4 * s;
        // The entry holds the distance from itself to the sound: with one sound, entry 0x14 and a
        // start at 0x18 give 4. It must be taken before the sound's own bytes are appended.
        put32le(out, entry, uint32_t(out.size() - entry));
        out.insert(out.end(), 4, 0);
        for (size_t z = 0; z < sounds_[s].size(); ++z) {
            for (const Zone::Item& it : sounds_[s][z].items_) {
                if (it.kind != 0) {
                    out.push_back(uint8_t(it.tag));
                    out.push_back(4);
                    // The data blocks are placed after all the zones, so only the position of the
                    // gap is noted here, before its four bytes are added.
                    fixups.push_back({out.size(), it.kind, it.data, it.plus});
                    out.insert(out.end(), 4, 0);
                    continue;
                }
                const bool longLength = it.tag < 0;
                const int tag = longLength ? -it.tag - 1 : it.tag;
                out.push_back(uint8_t(tag));
                if (tag >= 0xFC) continue;
                const uint32_t n = uint32_t(it.bytes.size());
                // 0xFF in the length byte announces a 4-byte length, so 254 is the longest short
                // form and 255 is written as FF 00 00 00 FF.
                if (longLength || n >= 0xFF) {
                    out.push_back(0xFF);
                    for (int i = 3; i >= 0; --i)
                        out.push_back(uint8_t(n >> (8 * i)));
                } else {
                    out.push_back(uint8_t(n));
                }
                out.insert(out.end(), it.bytes.begin(), it.bytes.end());
            }
            // 0xFE says another zone of this sound follows; 0xFF ends the sound.
            out.push_back(z + 1 < sounds_[s].size() ? 0xFE : 0xFF);
        }
    }
    while (out.size() % 4)
        out.push_back(0);
    const uint32_t first = uint32_t(out.size());
    std::vector<size_t> placed;
    for (const std::vector<uint8_t>& d : data_) {
        placed.push_back(out.size());
        out.insert(out.end(), d.begin(), d.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    for (const Fixup& f : fixups) {
        // at() throws for an index that addData never returned.
        const int64_t at = int64_t(placed.at(size_t(f.data))) + f.plus;
        // A pointer counts from its own value field, an offset from the start of the image: for a
        // field at 40 and a block at 48 they hold 8 and 48.
        const int64_t v = f.kind == 1 ? at - int64_t(f.at) : at;
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            out[f.at + size_t(i)] = uint8_t(u >> (8 * (3 - i)));
    }
    put32le(out, 8, first);
    put32le(out, 12, uint32_t(out.size()) - first);
    return out;
}

// With 100 samples at rate 22050 and no loop, the zone ends at byte 45, the data starts at 48
// after padding, and the image is 248 bytes. A loop runs from sample 0 to 99, the last index
// rather than the count.
std::vector<uint8_t> buildToneBank(const std::vector<int16_t>& samples, int rate, bool loop) {
    SoundBankWriter w;
    const int data = w.addSamples(samples);
    SoundBankWriter::Zone& z = w.addZone(0);
    z.value(160, 8).value(132, rate).value(133, int32_t(samples.size())).offset(136, data);
    if (loop) z.value(134, 0).value(135, int32_t(samples.size()) - 1);
    return w.image();
}

} // namespace Tools
