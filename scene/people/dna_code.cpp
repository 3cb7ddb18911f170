/*
 * Packs 49 small numbers into a text, five bits to a character, and back. The one codec fills its
 * tables and field widths when constructed; Encode joins the fields into one bit string and spells
 * it through the alphabet, and Decode walks the same layout back and then clamps each field.
 * Encoding does not clamp, so a value wider than its field loses its high bits.
 */
#include "scene/people/dna_code.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dna_code_detail {

// A character's place is its five-bit value: B is 0 and + is 31. Reordering them would change the
// meaning of codes already stored.
constexpr char kDnaAlphabet[] = "BCDFGHJKLMNPQRSTVWXYZ23456789-#+";

// Bits per field: the sliders, then base, brow, brow colour, cheeks, ears, eyes, mouth, nose,
// hair, hair colour, facial hair, facial colour, forehead, teeth, race, skin.
constexpr uint8_t kDnaPartBits[kDnaFields - kDnaSliders] = {1, 4, 3, 3, 3, 3, 4, 4,
                                                            4, 3, 4, 3, 4, 2, 2, 4};
// Upper bounds of the parts for race 0 and for the other races.
constexpr uint8_t kDnaLimitRace0[kDnaFields - kDnaSliders] = {1,  7, 5, 6, 6, 5, 8, 10,
                                                              13, 5, 8, 5, 7, 3, 3, 15};
constexpr uint8_t kDnaLimitOther[kDnaFields - kDnaSliders] = {1,  7, 5, 5, 1, 5, 9, 11,
                                                              14, 5, 8, 5, 3, 3, 3, 15};
constexpr int kDnaRaceField = 47;
// Four bits could hold 15; stopping at 14 keeps seven steps on each side of the neutral 7.
constexpr uint8_t kDnaSliderMax = 14;

DnaCodec gDnaCodec;

} // namespace dna_code_detail

using namespace dna_code_detail;

DnaCodec::DnaCodec() {
    Init();
}

void DnaCodec::Init() {
    alphabet_ = kDnaAlphabet;
    alphabetLength_ = int(std::strlen(kDnaAlphabet));
    // Reads the alphabet and its length, so both must be set first.
    BuildTables();
    uint8_t holding[kDnaFields], width[kDnaFields];
    for (int i = 0; i < kDnaFields; ++i) {
        holding[i] = 8;
        width[i] = i < kDnaSliders ? 4 : kDnaPartBits[i - kDnaSliders];
    }
    SetLayout(kDnaFields, holding, width);
}

void DnaCodec::BuildTables() {
    std::fill(std::begin(reverse_), std::end(reverse_), uint8_t(0));
    for (int i = 0; i < alphabetLength_ && i < 32; ++i) {
        reverse_[uint8_t(alphabet_[i])] = uint8_t(i);
        forward_[i] = alphabet_[i];
    }
}

void DnaCodec::SetLayout(int fields, const uint8_t* holdingBits, const uint8_t* valueBits) {
    fields_ = std::clamp(fields, 0, kDnaFields);
    int total = 0;
    for (int i = 0; i < fields_; ++i) {
        holding_[i] = holdingBits[i];
        width_[i] = valueBits[i];
        total += valueBits[i];
    }
    // Rounds up to whole characters: 132 slider bits and 51 part bits make 183, and (183 + 4) / 5
    // = 37.
    symbols_ = std::min((total + 4) / 5, kDnaSymbols);
}

// Highest bit first, with fields crossing character borders: two sliders at 7 give 0111 0111, so
// the first character takes 01110, which is 14, or S. Bits are only ever set, so symbols must
// arrive zeroed.
void DnaCodec::PackBits(const uint8_t* values, uint8_t* symbols) const {
    int bit = 0;
    for (int f = 0; f < fields_; ++f)
        for (int b = width_[f] - 1; b >= 0; --b, ++bit)
            if ((values[f] >> b) & 1) symbols[bit / 5] |= uint8_t(16 >> (bit % 5));
}

void DnaCodec::UnpackBits(const uint8_t* symbols, uint8_t* values) const {
    int bit = 0;
    for (int f = 0; f < fields_; ++f) {
        uint8_t v = 0;
        for (int b = 0; b < width_[f]; ++b, ++bit)
            v = uint8_t(v << 1 | ((symbols[bit / 5] >> (4 - bit % 5)) & 1));
        values[f] = v;
    }
}

void DnaCodec::ClampFields(uint8_t* values) {
    for (int i = 0; i < kDnaSliders; ++i)
        values[i] = std::min(values[i], kDnaSliderMax);
    // The race picks the table: an ears value of 4 stays for race 0 and becomes 1 for the others.
    const uint8_t* limit = values[kDnaRaceField] != 0 ? kDnaLimitOther : kDnaLimitRace0;
    for (int i = kDnaSliders; i < kDnaFields; ++i)
        values[i] = std::min(values[i], limit[i - kDnaSliders]);
}

int DnaCodec::Encode(const uint8_t values[kDnaFields], char* out) const {
    uint8_t symbols[kDnaSymbols] = {};
    PackBits(values, symbols);
    for (int k = 0; k < symbols_; ++k)
        out[k] = forward_[symbols[k] & 31];
    out[symbols_] = 0;
    return symbols_;
}

void DnaCodec::Decode(const char* text, uint8_t values[kDnaFields]) const {
    uint8_t symbols[kDnaSymbols] = {};
    // Reading stops at the text's end: a short text decodes as if padded with the first symbol.
    for (int k = 0; text && k < symbols_ && text[k]; ++k)
        symbols[k] = reverse_[uint8_t(text[k])];
    UnpackBits(symbols, values);
    ClampFields(values);
}

int DNA_encode(const uint8_t values[kDnaFields], char* out) {
    return gDnaCodec.Encode(values, out);
}

void DNA_decode(const char* text, uint8_t values[kDnaFields]) {
    gDnaCodec.Decode(text, values);
}

bool DNA_isWellFormed(const char* text) {
    if (!text) return false;
    int n = 0;
    // Counts one past the full length, so that a 38th character makes the text fail.
    for (; n <= kDnaSymbols && text[n]; ++n)
        if (!std::strchr(kDnaAlphabet, text[n])) return false;
    return n == kDnaSymbols;
}
