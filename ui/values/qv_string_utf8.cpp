// Character-indexed operations on the UTF-8 text of QVStringC.
#include "ui/values/qv_string.h"

#include <cstring>

namespace {
constexpr int32_t kUtf8Replacement = 0xFFFD;

// The length the lead byte announces.
int Utf8LeadLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}
} // namespace

int QVStringC::UTF8_GetCharacterSize(const char* text) {
    const int announced = Utf8LeadLength(static_cast<unsigned char>(text[0]));
    // A character cut off by the terminator ends before it.
    for (int i = 1; i < announced; ++i)
        if (text[i] == 0) return i;
    return announced;
}

int QVStringC::UTF8_GetCharacterSize(int32_t codePoint) {
    if (codePoint >= 0 && codePoint < 128) return 1;
    if (codePoint >= 0 && codePoint <= 2047) return 2;
    if (codePoint >= 0 && codePoint < 0x10000) return 3;
    if (!UTF8_IsValid(codePoint)) return 3; // written as the replacement character
    return 4;
}

int32_t QVStringC::UTF8_GetCharacter(const char* text) {
    int32_t c = 0;
    UTF8_ReadCharacter(text, &c);
    return c;
}

const char* QVStringC::UTF8_ReadCharacter(const char* text, int32_t* codePoint) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const int announced = Utf8LeadLength(p[0]);
    const int size = UTF8_GetCharacterSize(text);
    int32_t c;
    if (announced == 1) {
        c = p[0];
    } else if (size < announced || (p[0] & 0xC0) == 0x80 || p[0] >= 0xF8) {
        // Cut off by the terminator, a stray continuation byte, or no lead byte at all.
        c = kUtf8Replacement;
    } else {
        static const unsigned char kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
        c = p[0] & kLeadMask[announced];
        bool wellFormed = true;
        for (int i = 1; i < announced; ++i) {
            if ((p[i] & 0xC0) != 0x80) wellFormed = false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        static const int32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms (an overlong zero would otherwise end the text early), surrogates and
        // values beyond the code space read as the replacement character.
        if (!wellFormed || c < kLeast[announced] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = kUtf8Replacement;
    }
    if (codePoint) *codePoint = c;
    return text + size;
}

int QVStringC::UTF8_SetCharacter(char* buffer, int32_t codePoint) {
    auto* b = reinterpret_cast<unsigned char*>(buffer);
    if (!UTF8_IsValid(codePoint) || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = kUtf8Replacement;
    if (codePoint < 0x80) {
        b[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        b[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        b[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        b[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        b[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    b[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    b[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    b[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 4;
}

bool QVStringC::UTF8_IsValid(int32_t codePoint) {
    return codePoint >= 0 && codePoint < 0x110000;
}

const char* QVStringC::UTF8_GetBuffer(const char* text, int n) {
    const char* p = text;
    for (int i = 0; i < n; ++i) {
        if (*p == 0) return nullptr;
        p += UTF8_GetCharacterSize(p);
    }
    return p;
}

int QVStringC::UTF8_GetSize(const char* text) {
    int n = 0;
    for (const char* p = text; *p; p += UTF8_GetCharacterSize(p))
        ++n;
    return n;
}

void QVStringC::FromCharacter(int32_t codePoint) {
    char bytes[4];
    const int n = UTF8_SetCharacter(bytes, codePoint);
    // The character 0 makes a one-byte string whose text ends at once.
    *this = QVStringC(bytes, n);
}

QVStringC QVStringC::UTF8_SubstringFrom(int start) const {
    if (start < 0) start = 0;
    const char* p = UTF8_GetBuffer(c_str(), start);
    if (!p) return QVStringC();
    return SubstringFrom(static_cast<int>(p - c_str()));
}

QVStringC QVStringC::UTF8_Substring(int start, int count) const {
    if (start < 0) {
        count -= start;
        start = 0;
    }
    if (count <= 0) return QVStringC();
    const char* from = UTF8_GetBuffer(c_str(), start);
    if (!from || *from == 0) return QVStringC();
    const char* to = from;
    for (int i = 0; i < count && *to; ++i)
        to += UTF8_GetCharacterSize(to);
    return QVStringC(from, static_cast<int>(to - from));
}

int QVStringC::UTF8_Find(const char* text, int start) const {
    if (start < 0) start = 0;
    const char* from = UTF8_GetBuffer(c_str(), start);
    if (!from || !text) return -1;
    const int b = static_cast<int>(from - c_str());
    if (b >= Size()) return -1;
    const char* match = std::strstr(from, text);
    if (!match) return -1;
    int index = start;
    for (const char* p = from; p < match; p += UTF8_GetCharacterSize(p))
        ++index;
    return index;
}

void QVStringC::ToLower() {
    if (Size() == 0) return;
    MakeRoom(rec_->size, 0, rec_->size, rec_->size);
    // Only ASCII letters change case; every other byte is left as it stands, so malformed
    // sequences are never re-encoded over their neighbours.
    for (uint32_t i = 0; i < rec_->size; ++i)
        if (rec_->Text()[i] >= 'A' && rec_->Text()[i] <= 'Z')
            rec_->Text()[i] = static_cast<char>(rec_->Text()[i] + 32);
    rec_->hash = 0;
}

void QVStringC::ToUpper() {
    if (Size() == 0) return;
    MakeRoom(rec_->size, 0, rec_->size, rec_->size);
    for (uint32_t i = 0; i < rec_->size; ++i)
        if (rec_->Text()[i] >= 'a' && rec_->Text()[i] <= 'z')
            rec_->Text()[i] = static_cast<char>(rec_->Text()[i] - 32);
    rec_->hash = 0;
}
