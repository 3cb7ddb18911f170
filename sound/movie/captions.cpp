/*
 * Reads caption records from tab-separated text and finds the one that applies to a given frame.
 * Parse sizes the table by counting line ends, maps the header cells to column numbers, then fills
 * one running record that is copied into the table at each line end. The lookup is a binary
 * search, so records must stand in ascending order of frame, compared unsigned; nothing here sorts
 * them.
 */
#include "sound/movie/captions.h"

#include "sound/movie/movie_types.h"

#include <cstring>
#include <new>

namespace AV {

namespace {

// A name's index is the column number that captionsStore switches on, so the two must change
// together.
const char* const kCaptionColumns[13] = {"X",     "Y",         "WIDTH",     "HEIGHT", "STRINGID",
                                         "FRAME", "JUSTIFY_X", "JUSTIFY_Y", "SHAPE",  "A",
                                         "R",     "G",         "B"};

bool captionsCellEnd(char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

bool captionsContains(const char* text, int length, const char* word) {
    const int n = int(std::strlen(word));
    for (int i = 0; i + n <= length; ++i)
        if (std::memcmp(text + i, word, size_t(n)) == 0) return true;
    return false;
}

// Only the cell is folded to upper case, so word must be upper case already: "Width" matches
// "WIDTH".
bool captionsSameWord(const char* cell, int cellLength, const char* word) {
    const int n = int(std::strlen(word));
    if (cellLength != n) return false;
    for (int i = 0; i < n; ++i) {
        char c = cell[i];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (c != word[i]) return false;
    }
    return true;
}

// A decimal number with an optional sign; false when the cell has no digits.
bool captionsNumber(const char* cell, int cellLength, int32_t* out) {
    int i = 0;
    bool negative = false;
    if (i < cellLength && (cell[i] == '-' || cell[i] == '+')) negative = cell[i++] == '-';
    int64_t v = 0;
    bool digits = false;
    while (i < cellLength && cell[i] >= '0' && cell[i] <= '9') {
        // Growth stops once v reaches the 32-bit maximum, so the 64-bit value cannot overflow
        // however many digits follow; the clamp below then brings it into range. Text after the
        // digits is ignored: "12px" gives 12.
        if (v < 0x7FFFFFFF) v = v * 10 + (cell[i] - '0');
        ++i;
        digits = true;
    }
    if (!digits) return false;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    *out = int32_t(negative ? -v : v);
    return true;
}

// The stored value is the word's index, so the default of 2 in Caption means CENTER. Both justify
// columns accept all five words.
bool captionsJustify(const char* cell, int cellLength, int32_t* out) {
    static const char* const kWords[5] = {"RIGHT", "TOP", "CENTER", "LEFT", "BOTTOM"};
    for (int i = 0; i < 5; ++i)
        if (captionsSameWord(cell, cellLength, kWords[i])) {
            *out = i;
            return true;
        }
    return false;
}

// A cell that is empty or cannot be read leaves the field as it was. Colours keep only their low
// eight bits: 300 becomes 44.
void captionsStore(Caption& rec, int column, const char* cell, int cellLength) {
    int32_t v = 0;
    if (column == 6 || column == 7) {
        if (captionsJustify(cell, cellLength, &v)) (column == 6 ? rec.justifyX : rec.justifyY) = v;
        return;
    }
    if (!captionsNumber(cell, cellLength, &v)) return;
    switch (column) {
    case 0:
        rec.x = v;
        break;
    case 1:
        rec.y = v;
        break;
    case 2:
        rec.width = v;
        break;
    case 3:
        rec.height = v;
        break;
    case 4:
        rec.stringId = v;
        break;
    case 5:
        rec.frame = v;
        break;
    case 8:
        rec.shape = v;
        break;
    case 9:
        rec.a = uint8_t(v);
        break;
    case 10:
        rec.r = uint8_t(v);
        break;
    case 11:
        rec.g = uint8_t(v);
        break;
    case 12:
        rec.b = uint8_t(v);
        break;
    default:
        break;
    }
}

} // namespace

bool CaptionTable::Allocate(int count) {
    Free();
    if (count <= 0) return true;
    // The block holds the count in its first 16 bytes and the records after them. Free steps back
    // by the same 16 to recover the allocated address, so both must agree.
    void* block = AV_alloc("AV::CaptionTable", int(sizeof(Caption)) * count + 16, 8);
    if (!block) return false;
    *static_cast<int32_t*>(block) = count;
    records_ = reinterpret_cast<Caption*>(static_cast<uint8_t*>(block) + 16);
    // The memory is raw; constructing each record gives it the default box, colours and frame -1.
    for (int i = 0; i < count; ++i)
        new (&records_[i]) Caption();
    count_ = count;
    return true;
}

void CaptionTable::Free() {
    if (records_) AV_free(reinterpret_cast<uint8_t*>(records_) - 16);
    records_ = nullptr;
    count_ = 0;
}

int CaptionTable::Parse(const char* text, int length) {
    Free();
    if (!text || length <= 0) return length < 0 ? 0 : length;
    bool named = false;
    for (const char* name : kCaptionColumns)
        named = named || captionsContains(text, length, name);
    if (!named) return length;
    int headerEnd = 0;
    while (headerEnd < length && text[headerEnd] != '\n')
        ++headerEnd;
    int records = 0;
    // One record per line end after the header, so a last line without a newline makes no record.
    for (int i = headerEnd + 1; i < length; ++i)
        records += text[i] == '\n';
    if (!Allocate(records)) return 0;
    // Column of each header cell (-1 unknown).
    int columns[64];
    int cellCount = 0;
    for (int i = 0; i <= headerEnd && cellCount < 64;) {
        int j = i;
        while (j < headerEnd && !captionsCellEnd(text[j]))
            ++j;
        int column = -1;
        for (int c = 0; c < 13; ++c)
            if (captionsSameWord(text + i, j - i, kCaptionColumns[c])) column = c;
        columns[cellCount++] = column;
        if (j >= headerEnd || text[j] != '\t') break;
        i = j + 1;
    }
    // Declared outside the loop so that values carry down: under STRINGID and FRAME, the rows "5,
    // 10" and "6, empty" both get frame 10. The first row starts from the defaults.
    Caption current;
    int record = 0;
    int cell = 0;
    for (int i = headerEnd + 1; i < length && record < count_;) {
        int j = i;
        while (j < length && !captionsCellEnd(text[j]))
            ++j;
        if (cell < cellCount && columns[cell] >= 0)
            captionsStore(current, columns[cell], text + i, j - i);
        // Cells in unknown columns are skipped but still counted, which keeps later cells under
        // their own headers.
        ++cell;
        // Steps over the carriage return so that the newline after it ends the record.
        if (j < length && text[j] == '\r') ++j;
        if (j >= length) break;
        if (text[j] == '\n') {
            records_[record++] = current;
            cell = 0;
        }
        i = j + 1;
    }
    return length;
}

void CaptionTable::BuildDefaults(int count, int x, int y, int width, int height) {
    if (!Allocate(count)) return;
    for (int i = 0; i < count; ++i) {
        records_[i].x = x;
        records_[i].y = y;
        records_[i].width = width;
        records_[i].height = height;
        records_[i].stringId = i;
    }
    // The other records keep frame -1, the largest unsigned value, so the first stays in effect
    // until their frames are set.
    if (count > 0) records_[0].frame = 0;
}

Caption* CaptionTable::RecordAt(int index) const {
    return index >= 0 && index < count_ ? &records_[index] : nullptr;
}

// A record takes over on the frame after its own number. With frames 0, 100 and 200, frame 100
// finds lo = 1 and gives record 0; frame 101 finds lo = 2 and gives record 1. Frames at or before
// the first record's give the first record.
const Caption* CaptionTable::CaptionAt(uint32_t frame) const {
    if (count_ == 0) return nullptr;
    int lo = 0;
    int hi = count_;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (uint32_t(records_[mid].frame) < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo: the first record whose frame is not below f.
    if (lo == count_) return &records_[count_ - 1];
    return lo == 0 ? &records_[0] : &records_[lo - 1];
}

} // namespace AV
