// Caption tables: from which frame on which localized string is shown where, read from a
// tab-separated text whose first line names the columns.
#pragma once
#include <cstdint>

namespace AV {

struct Caption {
    int32_t x = 32;
    int32_t y = 350;
    int32_t width = 600;
    int32_t height = 50;
    int32_t stringId = -1;
    int32_t frame = -1; // compared unsigned: -1 is "never"
    int32_t justifyX = 2;
    int32_t justifyY = 2;
    int32_t shape = 0;
    uint8_t a = 255;
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    int32_t spare[3] = {0, 0, 0};

    void SetX(int32_t v) { x = v; }
    void SetY(int32_t v) { y = v; }
    void SetWidth(int32_t v) { width = v; }
    void SetHeight(int32_t v) { height = v; }
    void SetStringId(int32_t v) { stringId = v; }
    void SetFrame(int32_t v) { frame = v; }
    void SetJustifyX(int32_t v) { justifyX = v; }
    void SetJustifyY(int32_t v) { justifyY = v; }
    void SetShape(int32_t v) { shape = v; }
    void SetColour(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
        a = alpha;
        r = red;
        g = green;
        b = blue;
    }
};

class CaptionTable {
  public:
    CaptionTable() = default;
    ~CaptionTable() { Free(); }
    CaptionTable(const CaptionTable&) = delete;
    CaptionTable& operator=(const CaptionTable&) = delete;

    // Fills the table from the text; returns the length. A text naming no column leaves it empty.
    int Parse(const char* text, int length);
    // count records at the given box, string id = index, the first from frame 0.
    void BuildDefaults(int count, int x, int y, int width, int height);
    void Free();
    Caption* RecordAt(int index) const;
    // The caption in effect at a frame position; null for an empty table.
    const Caption* CaptionAt(uint32_t frame) const;
    int Count() const { return count_; }

  private:
    bool Allocate(int count);
    Caption* records_ = nullptr;
    int count_ = 0;
};

} // namespace AV
