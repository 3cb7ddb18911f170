// The UI runtime's shared string: one pointer to a reference-counted record holding UTF-8 bytes,
// the size, the capacity and a cached case-insensitive 16-bit hash. Copies share the record and
// editing copies it first; every empty string shares one static record.
#pragma once
#include <cstdint>

struct VexUserFunctions;

class QVStringC {
  public:
    // Sizes, capacities and the share count are 32-bit so that long texts (large native replies)
    // and widely shared names are held whole.
    struct StringDataC {
        uint32_t refCount;
        uint32_t size;
        uint32_t capacity; // always of the form n OR 3
        uint16_t hash;     // 0: not computed yet
        // The text (capacity + 1 bytes) follows the record.
        char* Text() const;
    };
    enum EmptyStringTag { EmptyString };

    QVStringC();
    explicit QVStringC(EmptyStringTag);
    QVStringC(const char* text);
    QVStringC(const char* text, int length);
    QVStringC(const QVStringC& other);
    QVStringC& operator=(const QVStringC& other);
    QVStringC& operator=(const char* text);
    ~QVStringC();

    static void MemInitialize(const VexUserFunctions* host);
    static void MemUninitialize();

    // Releases the record; the string then points at the shared empty record.
    void Clear();
    // Releases the record and leaves the string unusable (null) until Validate.
    void Invalidate();
    void Validate();
    void Validate(const QVStringC& other);
    bool IsValid() const { return rec_ != nullptr; }

    const char* c_str() const { return rec_->Text(); }
    const char* ConstRawPtr() const { return rec_->Text(); }
    operator const char*() const { return rec_->Text(); }
    unsigned operator[](int i) const { return static_cast<unsigned char>(rec_->Text()[i]); }
    int GetLength() const { return static_cast<int>(rec_->size); }
    int Size() const { return static_cast<int>(rec_->size); }
    bool IsEmpty() const;
    const StringDataC* Record() const { return rec_; }
    int GetInternalRefCount() const { return static_cast<int>(rec_->refCount); }
    int GetInternalMaxSize() const { return static_cast<int>(rec_->capacity); }

    static uint16_t CalculateHashValue(const char* text);
    uint16_t GetHashValue() const { return rec_->hash; }
    uint16_t UpdateHashValue() const;
    void InvalidateHashValue();

    bool Equal(const QVStringC& other) const;
    bool Equal(const char* text) const;
    bool operator==(const QVStringC& other) const { return Equal(other); }
    bool operator!=(const QVStringC& other) const { return !Equal(other); }
    bool operator==(const char* text) const { return Equal(text); }
    bool operator!=(const char* text) const { return !Equal(text); }
    bool EqualNoCase(const QVStringC& other) const;
    bool EqualNoCase(const char* text) const;
    bool EqualNoCaseHash(const QVStringC& other) const;
    int Compare(const QVStringC& other) const;
    int Compare(const char* text) const;
    int CompareNoCase(const QVStringC& other) const;
    bool operator<(const QVStringC& other) const { return Compare(other) < 0; }
    bool operator<=(const QVStringC& other) const { return Compare(other) <= 0; }
    bool operator>(const QVStringC& other) const { return Compare(other) > 0; }
    bool operator>=(const QVStringC& other) const { return Compare(other) >= 0; }

    // Editing.
    void Append(const QVStringC& other);
    void Append(const char* text);
    void AppendCount(const char* text, int n);
    void AppendBytes(const char* bytes, int n);
    void Reserve(int n);
    int Delete(int start, int count);
    QVStringC Left(int n) const;
    QVStringC SubstringFrom(int start) const;
    QVStringC Substring(int start, int count) const;
    bool RemoveSuffix(const char* text);
    int Find(const char* text, int start) const;
    int FindChar(int byte, int start) const;
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // UTF-8 helpers. Lengths come from the lead byte; a zero byte always ends a character, so a
    // character cut off by the end of the text is never read past the terminator.
    static int UTF8_GetCharacterSize(const char* text);
    static int UTF8_GetCharacterSize(int32_t codePoint);
    static int32_t UTF8_GetCharacter(const char* text);
    static const char* UTF8_ReadCharacter(const char* text, int32_t* codePoint);
    static int UTF8_SetCharacter(char* buffer, int32_t codePoint);
    static bool UTF8_IsValid(int32_t codePoint);
    static const char* UTF8_GetBuffer(const char* text, int n);
    static int UTF8_GetSize(const char* text);

    void FromCharacter(int32_t codePoint);
    const char* UTF8_CharPointer(int n) const { return UTF8_GetBuffer(c_str(), n); }
    int UTF8_Length() const { return UTF8_GetSize(c_str()); }
    QVStringC UTF8_SubstringFrom(int start) const;
    QVStringC UTF8_Substring(int start, int count) const;
    int UTF8_Find(const char* text, int start) const;
    void ToLower();
    void ToUpper();

  private:
    explicit QVStringC(StringDataC* rec) : rec_(rec) {}
    static StringDataC* AllocateBuffer(uint32_t capacity);
    static void DeallocateBuffer(StringDataC* rec);
    static void Acquire(StringDataC* rec);
    static void ReleaseRecord(StringDataC* rec);
    static StringDataC* EmptyRecord();
    // Makes room for n bytes, keeping k bytes from offset o, and sets the size to s.
    bool MakeRoom(uint32_t n, uint32_t o, uint32_t k, uint32_t s);

    StringDataC* rec_;
};

QVStringC operator+(const char* text, const QVStringC& string);

inline char* QVStringC::StringDataC::Text() const {
    return reinterpret_cast<char*>(const_cast<StringDataC*>(this)) + sizeof(StringDataC);
}
