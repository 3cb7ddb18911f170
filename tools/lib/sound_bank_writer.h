// Writes sample bank images: a header with the sound offset table, the sounds as lists of zones of
// tagged items, and a data area of sample data and tables that zone items point at or name by
// offset (sound/snd/snd_bank.h reads them).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace Tools {

class SoundBankWriter {
  public:
    class Zone {
      public:
        // An integer item, big-endian in width bytes (0: the fewest that hold it signed).
        Zone& value(int tag, int32_t v, int width = 0);
        // A 4-byte item whose value is the self-relative offset of data block `data` (plus bytes).
        Zone& pointer(int tag, int data, int32_t plus = 0);
        // A 4-byte item whose value is the offset of data block `data` from the bank's start.
        Zone& offset(int tag, int data, int32_t plus = 0);
        // An item with these data bytes; longLength writes the 0xFF form with a 4-byte length.
        Zone& raw(int tag, std::vector<uint8_t> bytes, bool longLength = false);
        // A tag without length or data (0xFD) and a padding byte (0xFC).
        Zone& mark();
        Zone& pad();

      private:
        friend class SoundBankWriter;
        struct Item {
            int kind; // 0 bytes as they stand, 1 pointer, 2 offset
            int tag;
            std::vector<uint8_t> bytes;
            int data;
            int32_t plus;
        };
        std::vector<Item> items_;
    };

    // A data block (aligned to 4 bytes); its index.
    int addData(std::vector<uint8_t> bytes);
    // 16-bit samples, little-endian.
    int addSamples(const std::vector<int16_t>& samples);
    // An envelope of {duration in 10 ms ticks (negative: forever), level} points.
    int addEnvelope(const std::vector<std::pair<int32_t, int32_t>>& points);
    // A new zone at the end of a sound (sounds up to it are made empty-present as needed).
    Zone& addZone(int sound);
    // Makes sure the sound table has count entries; sounds without zones are absent (offset 0).
    void setSoundCount(int count);

    std::vector<uint8_t> image() const;

  private:
    std::vector<std::vector<Zone>> sounds_;
    std::vector<std::vector<uint8_t>> data_;
};

// A bank of one sound with one mono 16-bit zone playing the samples (rate, optional loop over the
// whole sample) with default values otherwise.
std::vector<uint8_t> buildToneBank(const std::vector<int16_t>& samples, int rate, bool loop);

} // namespace Tools
