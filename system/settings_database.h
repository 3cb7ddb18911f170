// The process-wide store of named settings: options, rules, tuning constants and flow flags.
//
// Keys are upper-case texts with "/" between sections ("OPTIONS/WEATHER"). Everything the store
// keeps lives in one fixed static arena and is never freed. Program variables can be bound to a
// key so that every later write reaches them. Lookups upper-case the key first ("a" to "z"), so a
// key written in lower case is one key with its upper-case spelling.
//
// When the arena or the key table is used up, a write that needs room is refused: it returns
// SETTINGS_REFUSED, stores nothing and prints one warning on the alert channel (once until the
// next Init).
#pragma once
#include <cstddef>
#include <cstdint>

namespace System {
struct HASHTABLE;
}

enum SettingsType : int32_t {
    SETTINGS_TYPE_NONE = -1, // GetType of an absent key
    SETTINGS_TYPE_STRING = 1,
    SETTINGS_TYPE_INT = 2,
    SETTINGS_TYPE_FLOAT = 3,
    SETTINGS_TYPE_FUNCTION = 4,
    SETTINGS_TYPE_POINTER = 5,
};

// Result of a write that the store could not keep (arena or key table full, name too long).
constexpr int SETTINGS_REFUSED = -1;

// A value as handed to and returned from callbacks; which member is meant follows the type/kind.
union SettingsValue {
    int32_t i;
    float f;
    const char* s;
    void* p;
};

// One key's record, 24 bytes in the arena. Texts are byte offsets into the arena; callbacks and
// the values of function/pointer entries are indices (+1) into a small side table of addresses.
struct SettingsEntry {
    int32_t type;           // SettingsType
    uint32_t writeCallback; // side-table index + 1, 0 none
    uint32_t readCallback;  // side-table index + 1, 0 none
    uint32_t value;         // int, float bits, text offset, or side-table index + 1 (types 4, 5)
    uint32_t bindings;      // arena offset of the first binding node, 0 none
    int32_t depth;          // values saved on the key's stack
};
static_assert(sizeof(SettingsEntry) == 24, "a settings entry keeps its 24 bytes");

class SettingsDatabase {
  public:
    // Called after every write of the key; its result is the result of the write.
    using WriteCallback = int (*)(const char* key, SettingsValue value, int type);
    // Called on every typed read (kind 1 string, 2 int, 3 float) with the stored value; what it
    // returns is what the read yields.
    using ReadCallback = SettingsValue (*)(const char* key, SettingsValue stored, int kind);
    // The code held by a function entry (type 4 or 5), run by the function forms of settings text.
    using Function = int (*)(const char* key, const char* text);

    static constexpr size_t kArenaBytes = 0x28000;
    static constexpr int kDefaultKeyCount = 1000;

    static SettingsDatabase& Instance();

    // The first call sets the store up (the key count is doubled and rounded up to a power of
    // two); later calls do nothing until Shutdown. A null arena means the built-in static arena,
    // which is wiped. False when the arena cannot hold the key table.
    bool Init(int keyCount = kDefaultKeyCount, void* arena = nullptr, size_t arenaSize = 0);
    void Shutdown();
    // Shutdown, then Init with the defaults: an empty store.
    void ResetForTests();
    bool IsInitialised() const { return initialised_ != 0; }

    bool Exists(const char* key) const;
    int GetType(const char* key) const;
    const char* GetString(const char* key) const;
    const char* GetStringDefault(const char* key, const char* defaultText) const;
    // The second argument has no meaning; an absent key reads as 0. A float value is converted
    // (towards zero, held to the int range); a text is read as a number when it is one, else the
    // read gives the default (0, or defaultValue) and one warning names the key.
    int GetInt(const char* key, int ignored = 1) const;
    int GetIntDefault(const char* key, int defaultValue, int ignored = 1) const;
    // An int value is converted; a text as for GetInt (0.0 when it is not a number).
    float GetFloat(const char* key, int ignored = 1) const;
    int ReadInt(const char* key, int* out) const;
    int ReadFloat(const char* key, float* out, int ignored = 1) const;
    // The value as text into out (a buffer of maxLength bytes, always terminated): strings as
    // stored, ints "%d", floats "%.4f", function/pointer entries "(void *)0x%08x"; empty when
    // the key is absent.
    void FormatValue(const char* key, char* out, int maxLength) const;
    void GetAsText(const char* key, char* out, int maxLength) const {
        FormatValue(key, out, maxLength);
    }

    int SetString(const char* key, const char* text);
    int SetInt(const char* key, int value);
    int SetFloat(const char* key, float value);
    // Stores a function entry (type 4) or a pointer entry (type 5).
    int SetFunction(const char* key, Function function);
    int SetPointer(const char* key, void* pointer);
    // The common writer. For strings `value.s` is copied into the arena.
    int SetEntry(const char* key, int type, SettingsValue value);

    // The key's function (types 4 and 5), null otherwise.
    Function GetFunction(const char* key) const;
    void* GetPointer(const char* key) const;

    // Install (or with null remove) a callback; the entry, or null when the key is absent.
    const SettingsEntry* SetWriteCallback(const char* key, WriteCallback callback);
    const SettingsEntry* SetReadCallback(const char* key, ReadCallback callback);

    // Binds an int variable: creates the key as int 0 when absent, copies the value into the
    // variable and returns it. Later writes reach every bound variable converted to its own type
    // as GetInt and GetFloat convert (a text that is not a number leaves the variable as it is).
    int BindInt(const char* key, int* variable);
    // Binds a float variable only when the key exists, and copies GetFloat into it.
    void BindFloat(const char* key, float* variable);

    // Per-key value stack, kept as keys "_STACK<depth>/<key>".
    void Push(const char* key);
    void PushInt(const char* key, int value);
    // Restores the value saved by the last push (int 0 when nothing was saved); returns the value
    // before the pop, read as GetInt.
    int Pop(const char* key);
    int PopInt(const char* key) { return Pop(key); }

    // Settings text and its sources. Each returns how many settings were applied. A text with a
    // source (the file it was read from) is checked as a file: one cut short, zeroed or holding
    // bytes no setting has is named in a message.
    int LoadText(const char* text, size_t length, const char* prefix, const char* source = nullptr);
    void SetFromText(const char* fullKey, const char* valueText);
    int LoadFile(const char* path, const char* prefix);
    int LoadBigIni(const char* path);
    // The first argument is the program's path and is not a setting; returns count. Arguments
    // that are not settings (IsArgumentSetting) and arguments longer than kMaxArgumentLength are
    // skipped; the command line takes at most kMaxArgumentKeys settings and kArgumentBytes of the
    // arena, so that the game's own settings always fit. Each skip is reported (on the first
    // call after Init that has any to report: the game reads its command line twice).
    int LoadArgs(int count, const char* const* args, const char* prefix);
    int LoadArgs(int count, char** args, const char* prefix) {
        return LoadArgs(count, const_cast<const char* const*>(args), prefix);
    }
    // True when a command-line argument has the form of a setting: one "-", then a key that
    // begins with a letter, digit or "_" and holds no blank, then optionally "=" and a value.
    // "-h", "-?" and "-help" are requests for help, not settings.
    static bool IsArgumentSetting(const char* argument);
    // A misspelt key on the command line is stored like any other and then nothing asks for it.
    // The first LoadArgs after Init notes each key the store did not hold already; a read of the
    // key (any Get, Exists, Read, Bind, a callback installed) or a settings text that holds it
    // makes it known. This names on the alert channel, once each, the noted keys nothing has read
    // so far, with the nearest key the store holds or the run looked for where one is close;
    // returns how many it named. Reads of keys that are absent are kept for the suggestion only
    // while a noted key is unread.
    int ReportUnreadArguments();
    static constexpr size_t kMaxArgumentLength = 4096;
    static constexpr int kMaxArgumentKeys = 256;
    static constexpr size_t kArgumentBytes = 0x6000;

    // Every value of HKEY_LOCAL_MACHINE\subKey; 0 when the key cannot be opened.
    int LoadRegistry(const char* subKey, const char* prefix);

    // Walks the keys matching a pattern in hash-table order. The pattern is upper-cased; a key
    // matches when the pattern is used up by its leading characters, "*" standing for any run
    // (no back-tracking), so "OPTIONS" selects every key beginning with OPTIONS.
    class KeyIterator {
      public:
        KeyIterator() = default;
        explicit KeyIterator(const char* pattern) { Init(pattern); }
        void Init(const char* pattern, SettingsDatabase* store = nullptr);
        void Reset();
        const char* Next();

      private:
        SettingsDatabase* store_ = nullptr;
        char pattern_[256] = {};
        int length_ = 0;
        int32_t slot_ = 0;
        uint32_t node_ = 0;
        bool started_ = false;
    };

    // Bytes still free in the arena (for diagnostics and tests).
    size_t FreeBytes() const;
    // Keys the key table can still take.
    int FreeKeys() const { return keySlots_ - keys_; }
    // Settings texts (files, archive members) add new keys only while more than this part of the
    // key table and of the arena is free: a text with thousands of keys cannot take the room of
    // the game's own settings. Values of keys that exist are always written.
    static constexpr int kTextReserveDivisor = 4;

    // Grows with every change to any store (each write, callback installed, Init, Shutdown): a
    // value read from the store is still what a read would give while this has not moved,
    // unless the key has a read callback.
    static uint64_t ChangeCount() { return changes_; }
    bool HasReadCallback(const char* key) const;

  private:
    struct Lookup;
    SettingsEntry* FindEntry(const char* key) const;
    // FindEntry for a read: the lookup counts for the command line's keys (ReportUnreadArguments).
    SettingsEntry* FindRead(const char* key) const;
    // LoadArgs notes the keys it stores that were not there before (once after Init).
    bool WatchesArguments() const;
    void WatchArgument(const char* key, const char* typed, size_t typedLength);
    void ArgumentsWatched();
    const char* TextAt(uint32_t offset) const;
    uint32_t Carve(size_t bytes, size_t align);
    bool Fits(size_t bytes) const;
    int Refuse(const char* key, const char* why);
    uint32_t AddressIndex(const void* address);
    void* AddressAt(uint32_t index) const;
    SettingsValue Decode(const SettingsEntry& entry) const;
    SettingsValue ReadThrough(const char* key, const SettingsEntry& entry, int kind) const;
    // The stored value converted (no read callback); fallback for a text that is no number.
    int IntOf(const char* key, const SettingsEntry& entry, int fallback) const;
    float FloatOf(const char* key, const SettingsEntry& entry, float fallback) const;
    void WarnNotNumber(const char* key, const SettingsEntry& entry) const;
    int Write(const char* key, int type, uint32_t raw, const char* text, bool inPlaceAllowed,
              bool* stored = nullptr);
    bool Bind(const char* key, SettingsEntry* entry, void* variable, bool isFloat);
    const SettingsEntry* SetCallback(const char* key, void* callback,
                                     uint32_t SettingsEntry::*slot);

    static constexpr int kAddressSlots = 256;
    static inline uint64_t changes_ = 1;
    // Entries already warned about for holding a text that is not a number (one warning each;
    // past this many no more warnings).
    static constexpr int kWarnedSlots = 64;

    // True when a settings text may add one more key (kTextReserveDivisor).
    bool TextMayAddKey() const;

    int32_t keys_ = 0;
    int32_t keySlots_ = 0;
    // The file or archive member whose text is being loaded, for messages; null for plain text.
    const char* textSource_ = nullptr;
    uint8_t initialised_ = 0;
    uint8_t warned_ = 0;
    uint8_t argumentsReported_ = 0;
    mutable int warnedCount_ = 0;
    mutable uint32_t warnedEntries_[kWarnedSlots] = {};
    System::HASHTABLE* table_ = nullptr;
    unsigned char* arena_ = nullptr;
    uint32_t freeStart_ = 0; // offset of the first byte after the key table
    uint32_t end_ = 0;       // arena size
    uint32_t cursor_ = 0;    // next free byte
    int addressCount_ = 0;
    void* addresses_[kAddressSlots] = {};
};

// An int setting read on a hot path (every step or frame): reads as GetIntDefault(key, fallback,
// argument) (GetInt when the fallback is 0), and looks the key up again only when the store has
// changed since the last read. A key with a read callback is read through it at every use.
class CachedIntSetting {
  public:
    constexpr explicit CachedIntSetting(const char* key, int argument = 1, int fallback = 0)
        : key_(key), argument_(argument), fallback_(fallback) {}
    int Get() { return seen_ == SettingsDatabase::ChangeCount() ? value_ : Refresh(); }

  private:
    int Refresh();

    const char* key_;
    int argument_;
    int fallback_;
    int value_ = 0;
    uint64_t seen_ = 0; // the store's change count when value_ was read; 0 never
};

// A float setting read on a hot path: reads as GetFloat(key, argument), cached as CachedIntSetting.
class CachedFloatSetting {
  public:
    constexpr explicit CachedFloatSetting(const char* key, int argument = 1)
        : key_(key), argument_(argument) {}
    float Get() { return seen_ == SettingsDatabase::ChangeCount() ? value_ : Refresh(); }

  private:
    float Refresh();

    const char* key_;
    int argument_;
    float value_ = 0.0f;
    uint64_t seen_ = 0;
};

// Whether a key exists, for a hot path: looked up again only when the store has changed.
class CachedSettingExists {
  public:
    constexpr explicit CachedSettingExists(const char* key) : key_(key) {}
    bool Get() {
        if (seen_ != SettingsDatabase::ChangeCount()) {
            exists_ = SettingsDatabase::Instance().Exists(key_);
            seen_ = SettingsDatabase::ChangeCount();
        }
        return exists_;
    }

  private:
    const char* key_;
    bool exists_ = false;
    uint64_t seen_ = 0;
};

// Older code reaches the store through these.
const char* SETTINGS_getString(const char* key);
int SETTINGS_setInt(const char* key, int value);
bool SETTINGS_exists(const char* key);
