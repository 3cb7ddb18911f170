// The appearance code: a person's look (33 face sliders and 16 face parts) packed into a short
// text of 37 characters, the way created players and the story's manager store their faces.
#pragma once
#include <cstdint>

constexpr int kDnaFields = 49;
constexpr int kDnaSliders = 33;
constexpr int kDnaSymbols = 37;
// The text with its terminating NUL.
constexpr int kDnaTextSize = kDnaSymbols + 1;

// The one codec: the alphabet, its reverse table and the field layout, set before main runs and
// read-only afterwards.
class DnaCodec {
  public:
    DnaCodec();
    void Init();
    void BuildTables();
    void SetLayout(int fields, const uint8_t* holdingBits, const uint8_t* valueBits);
    // Writes the text (kDnaTextSize bytes with its NUL); the number of characters written.
    int Encode(const uint8_t values[kDnaFields], char* out) const;
    // Reads at most kDnaSymbols characters (a text that ends early reads as symbol 0 beyond its
    // end) and applies the field limits.
    void Decode(const char* text, uint8_t values[kDnaFields]) const;
    int symbolCount() const { return symbols_; }

  private:
    void PackBits(const uint8_t* values, uint8_t* symbols) const;
    void UnpackBits(const uint8_t* symbols, uint8_t* values) const;
    static void ClampFields(uint8_t* values);
    const char* alphabet_ = nullptr;
    int alphabetLength_ = 0;
    int fields_ = 0;
    int symbols_ = 0;
    uint8_t holding_[kDnaFields] = {};
    uint8_t width_[kDnaFields] = {};
    uint8_t reverse_[256] = {};
    char forward_[32] = {};
};

int DNA_encode(const uint8_t values[kDnaFields], char* out);
void DNA_decode(const char* text, uint8_t values[kDnaFields]);
// Whether a text is a whole code as the encoder writes it: exactly kDnaSymbols characters, each
// one of the alphabet's. Decoding takes any text; what is stored should be whole.
bool DNA_isWellFormed(const char* text);
