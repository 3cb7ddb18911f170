/*
 * Keeps named, typed settings in one fixed block of memory, with callbacks, bound variables, a
 * stack of saved values and a watch on unread command-line keys. Init places the key table at the
 * start of the block and Carve hands out the rest upwards; nothing carved is given back before the
 * next Init. Values are stored through Write, which either overwrites a text in place or checks
 * the room, carves, updates bound variables and calls the write callback. The getters look keys up
 * through FindRead, which also tells the argument watch what was asked for.
 */
#include "system/settings_database.h"

#include "platform/error.h"
#include "system/hash_table.h"
#include "system/settings_text.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace settings_database_detail {

// The store's memory: the key table at the start, then entries, texts and binding nodes.
alignas(16) unsigned char gArena[SettingsDatabase::kArenaBytes];

// Lookups upper-case keys into a buffer of this size; longer keys are not kept.
constexpr size_t kMaxKeyLength = 511;

// One bound variable. The variable's address is a real pointer: bound variables live anywhere.
enum BoundKind : uint32_t { kBoundInt = 0, kBoundFloat = 1 };
// Nodes form a list that starts at the entry's bindings field, newest first. Offset 0 can mean
// "none" because the key table occupies the start of the arena.
struct BindingNode {
    uint32_t next; // arena offset of the next node, 0 none
    uint32_t kind; // BoundKind: the variable's own type
    void* variable;
};
// Holds where pointers take 8 bytes: 4 + 4 + 8, with no padding.
static_assert(sizeof(BindingNode) == 16, "binding node layout");

// Room for a text and its terminator, rounded up to a multiple of four: length 3 takes 4 bytes,
// length 4 takes 8.
uint32_t textBytes(size_t length) {
    return uint32_t((length + 4) & ~size_t(3));
}

// The alignment must be a power of two for the mask to work; 13 aligned to 8 gives 16.
size_t alignUp(size_t value, size_t align) {
    return (value + align - 1) & ~(align - 1);
}

// Changes the letters a to z only, whatever the locale, so a key is folded the same way on every
// machine.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Carries the float's bit pattern in the entry's 32-bit value field; memcpy does this without
// breaking the aliasing rules.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A float as an int: towards zero, held to the int range; NaN has no int value.
bool floatToInt(float value, int* out) {
    // Leaves *out untouched, which is how the fallback set by IntOf survives a NaN.
    if (std::isnan(value)) return false;
    // This is 2 to the power 31, the first float above the int range. Converting a value out of
    // range directly would be undefined behaviour.
    if (value >= 2147483648.0f)
        *out = INT_MAX;
    else if (value <= -2147483648.0f)
        *out = INT_MIN;
    else
        *out = int(value);
    return true;
}

// The command line's keys that the store did not hold before it, watched until something reads
// them (ReportUnreadArguments). The game has one store.
struct ArgumentWatch {
    struct Key {
        // Identifies the key by address, which works because an entry stays where it was carved
        // until the store is set up again.
        const SettingsEntry* entry = nullptr;
        std::string typed; // the key as the command line spelt it
        bool read = false;
        bool reported = false;
    };
    std::vector<Key> keys;
    // Keys neither read nor reported: while there are none, a read costs one test.
    std::atomic<int> unread{0};
    bool watched = false; // the first command line since Init has been noted
    // Keys looked for in vain while a key was unread: what the run reads without a settings file
    // holding it, for the nearest-key suggestion. Bounded; a long run looks for few new names.
    std::set<std::string> missed;
    // Reads come from the mixer and loader threads too.
    std::mutex lock;

    void clear() {
        std::lock_guard<std::mutex> hold(lock);
        keys.clear();
        unread = 0;
        watched = false;
        missed.clear();
    }
};
ArgumentWatch gWatch;
constexpr size_t kMaxMissedKeys = 4096;

void noteRead(const SettingsEntry* entry, const char* key) {
    std::lock_guard<std::mutex> hold(gWatch.lock);
    if (entry) {
        for (ArgumentWatch::Key& k : gWatch.keys) {
            if (k.entry != entry || k.read) continue;
            k.read = true;
            // ReportUnreadArguments has already taken a reported key off the count, so a read that
            // comes after the report must not take it off twice.
            if (!k.reported) --gWatch.unread;
        }
    } else if (key && gWatch.missed.size() < kMaxMissedKeys && std::strlen(key) <= kMaxKeyLength) {
        // Folded like the stored keys, so that both kinds of candidate compare alike in
        // nearestKey.
        std::string name = key;
        for (char& c : name)
            c = upper(c);
        gWatch.missed.insert(std::move(name));
    }
}

// Edits (insertions, deletions, changes and swaps of two neighbours) between two keys.
size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] holds the fewest edits that turn the first i characters of a into the first j
    // characters of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours cost one edit instead of two changes, so VOLUEM is at
            // distance 1 from VOLUME.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The candidate nearest the key, when it is near enough to be what was meant (a quarter of the
// key's letters, at least one and at most three edits); empty otherwise. Candidates are sorted, so
// that of equally near ones the same is named on every run.
std::string nearestKey(const std::string& key, const std::vector<std::string>& candidates) {
    // Keys of up to 7 letters allow one edit, 8 to 11 letters two, and longer ones three.
    const size_t limit = std::clamp<size_t>(key.size() / 4, 1, 3);
    std::string best;
    // Starts one above the limit, so the same comparison rejects candidates that are too far away
    // and those no better than the best so far.
    size_t bestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        const size_t longer = std::max(candidate.size(), key.size());
        const size_t shorter = std::min(candidate.size(), key.size());
        // The difference in length is a lower bound for the distance, so the table need not be
        // built for this candidate.
        if (longer - shorter >= bestDistance) continue;
        const size_t distance = editDistance(key, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace settings_database_detail

// A key as it is looked up: upper-cased when it holds lower-case letters. Null `text` means the
// key is unusable (null or too long).
struct SettingsDatabase::Lookup {
    char buffer[settings_database_detail::kMaxKeyLength + 1];
    // Points at the caller's own key or at buffer, so it is valid only while both that key and
    // this object live, and it does not survive a copy of the object.
    const char* text = nullptr;

    explicit Lookup(const char* key) {
        if (!key) return;
        size_t length = std::strlen(key);
        if (length > settings_database_detail::kMaxKeyLength) return;
        text = key;
        for (size_t i = 0; i < length; ++i) {
            if (key[i] >= 'a' && key[i] <= 'z') {
                // Copies the whole key from its start, terminator included, once the first
                // lower-case letter is found. A key without one is used where it stands.
                for (size_t j = 0; j <= length; ++j)
                    buffer[j] = settings_database_detail::upper(key[j]);
                text = buffer;
                break;
            }
        }
    }
};

SettingsDatabase& SettingsDatabase::Instance() {
    static SettingsDatabase store;
    return store;
}

bool SettingsDatabase::Init(int keyCount, void* arena, size_t arenaSize) {
    // A second call changes nothing: the store keeps its contents and the new arguments are
    // ignored.
    if (initialised_) return true;
    if (!arena) {
        arena = settings_database_detail::gArena;
        arenaSize = sizeof settings_database_detail::gArena;
    }
    // Offsets into the arena are 32-bit, so no more than this is used of a larger block.
    if (arenaSize > 0xFFFFFFF0u) arenaSize = 0xFFFFFFF0u;
    int slots = 0;
    // Asks for two slots per key, so 100 keys want 200. Above 1 << 24 keys the request is held at
    // 1 << 25, which keeps the doubling inside the int range.
    int wanted = keyCount < 1 ? 1 : (keyCount > (1 << 24) ? (1 << 25) : keyCount * 2);
    size_t tableBytes = System::HASHTABLE::SizeFor(wanted, &slots);
    size_t start = settings_database_detail::alignUp(tableBytes, 8);
    // The table must leave at least one byte behind it; refused here, the store stays
    // uninitialised and the arena untouched.
    if (start >= arenaSize) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "SettingsDatabase::Init - ARENA OF %zu BYTES CANNOT HOLD %d KEYS.\n",
                      arenaSize, keyCount);
        return false;
    }
    // A fresh store: nothing of an earlier run survives in the arena.
    std::memset(arena, 0, arenaSize);
    table_ = System::HASHTABLE::Init(arena, arenaSize, slots);
    if (!table_) return false;
    arena_ = static_cast<unsigned char*>(arena);
    // Never 0, since the table lies in front of it. That lets Carve return 0 for failure and the
    // bindings list use 0 as its end.
    freeStart_ = cursor_ = uint32_t(start);
    end_ = uint32_t(arenaSize);
    addressCount_ = 0;
    std::memset(addresses_, 0, sizeof addresses_);
    warned_ = 0;
    argumentsReported_ = 0;
    warnedCount_ = 0;
    keys_ = 0;
    keySlots_ = slots;
    settings_database_detail::gWatch.clear();
    initialised_ = 1;
    // Not reset by Init or Shutdown: a count that began again could match a number a cached
    // setting has already noted.
    ++changes_;
    return true;
}

// Forgets the arena without freeing it, as the block is static or belongs to the caller of Init.
// Texts handed out earlier stay readable until the memory is used again.
void SettingsDatabase::Shutdown() {
    if (!initialised_) return;
    ++changes_;
    initialised_ = 0;
    warned_ = 0;
    argumentsReported_ = 0;
    warnedCount_ = 0;
    table_ = nullptr;
    arena_ = nullptr;
    settings_database_detail::gWatch.clear();
    keys_ = keySlots_ = 0;
    freeStart_ = end_ = cursor_ = 0;
    addressCount_ = 0;
    std::memset(addresses_, 0, sizeof addresses_);
}

void SettingsDatabase::ResetForTests() {
    Shutdown();
    Init();
}

size_t SettingsDatabase::FreeBytes() const {
    return initialised_ ? end_ - cursor_ : 0;
}

// Holds back one part in kTextReserveDivisor of the key slots and of the space behind the table.
// False means that the reserve has been reached, while Write itself can still add keys.
bool SettingsDatabase::TextMayAddKey() const {
    if (!initialised_) return false;
    return FreeKeys() > keySlots_ / kTextReserveDivisor &&
           FreeBytes() > (end_ - freeStart_) / kTextReserveDivisor;
}

const char* SettingsDatabase::TextAt(uint32_t offset) const {
    return reinterpret_cast<const char*>(arena_ + offset);
}

bool SettingsDatabase::Fits(size_t bytes) const {
    // The cursor must stay below the end of the arena.
    return size_t(cursor_) + bytes < size_t(end_);
}

// Returns the offset of the new piece, or 0 when it does not fit, and then the cursor has not
// moved. The padding for the alignment is used up along with the piece.
uint32_t SettingsDatabase::Carve(size_t bytes, size_t align) {
    size_t at = settings_database_detail::alignUp(cursor_, align);
    if (at + bytes >= end_) return 0;
    cursor_ = uint32_t(at + bytes);
    return uint32_t(at);
}

// Only the first refusal since Init is printed, whatever key it concerns; later ones show in the
// return value alone.
int SettingsDatabase::Refuse(const char* key, const char* why) {
    if (!warned_) {
        warned_ = 1;
        PRINT_channel(PRINT_CHANNEL_ALERT, "SettingsDatabase - %s: \"%s\" NOT STORED.\n", why,
                      key ? key : "(null)");
    }
    return SETTINGS_REFUSED;
}

// Turns a pointer into a number from 1 that fits an entry's 32-bit field. A known address gets its
// old number again. 0 means the table is full; slots are not released before Shutdown.
uint32_t SettingsDatabase::AddressIndex(const void* address) {
    for (int i = 0; i < addressCount_; ++i)
        if (addresses_[i] == address) return uint32_t(i + 1);
    if (addressCount_ >= kAddressSlots) return 0;
    addresses_[addressCount_++] = const_cast<void*>(address);
    return uint32_t(addressCount_);
}

// Index 0, which stands for a null address or an unset callback, gives null.
void* SettingsDatabase::AddressAt(uint32_t index) const {
    return (index >= 1 && index <= uint32_t(addressCount_)) ? addresses_[index - 1] : nullptr;
}

SettingsEntry* SettingsDatabase::FindEntry(const char* key) const {
    if (!initialised_) return nullptr;
    Lookup lookup(key);
    if (!lookup.text) return nullptr;
    return static_cast<SettingsEntry*>(System::HASHTABLE::Find(table_, lookup.text));
}

// For lookups that count as a use of the setting. WatchArgument and ReportUnreadArguments call
// FindEntry instead, or their own lookups would mark the arguments as read.
SettingsEntry* SettingsDatabase::FindRead(const char* key) const {
    SettingsEntry* entry = FindEntry(key);
    if (settings_database_detail::gWatch.unread > 0) settings_database_detail::noteRead(entry, key);
    return entry;
}

bool SettingsDatabase::WatchesArguments() const {
    return initialised_ && !settings_database_detail::gWatch.watched;
}

// The key must already be stored, as the watch holds its entry. typed need not be terminated,
// because its length is given.
void SettingsDatabase::WatchArgument(const char* key, const char* typed, size_t typedLength) {
    using settings_database_detail::gWatch;
    const SettingsEntry* entry = FindEntry(key);
    if (!entry) return;
    std::lock_guard<std::mutex> hold(gWatch.lock);
    // A key given twice on the command line is watched once, under its first spelling, so unread
    // counts it once.
    for (const auto& k : gWatch.keys)
        if (k.entry == entry) return;
    settings_database_detail::ArgumentWatch::Key k;
    k.entry = entry;
    k.typed.assign(typed, typedLength);
    gWatch.keys.push_back(std::move(k));
    ++gWatch.unread;
}

void SettingsDatabase::ArgumentsWatched() {
    settings_database_detail::gWatch.watched = true;
}

// Collects the unread keys under the lock and prints after releasing it. Each key is reported
// once, and the result is the number reported by this call.
int SettingsDatabase::ReportUnreadArguments() {
    using namespace settings_database_detail;
    if (!initialised_ || gWatch.unread == 0) return 0;
    std::vector<std::pair<std::string, std::string>> unread; // as typed, the nearest known key
    {
        std::lock_guard<std::mutex> hold(gWatch.lock);
        // Unread arguments are kept out of the candidates; each is in the store itself and would
        // otherwise be suggested as its own nearest key at distance 0.
        auto unreadArgument = [](const SettingsEntry* entry) {
            for (const ArgumentWatch::Key& k : gWatch.keys)
                if (k.entry == entry && !k.read) return true;
            return false;
        };
        // What the key may have been meant as: the keys the store holds (settings files, the
        // registry, what the game set) and the keys the run looked for and did not find.
        std::set<std::string> known(gWatch.missed.begin(), gWatch.missed.end());
        // An empty pattern walks every key. The walk and FindEntry leave gWatch.lock alone, while
        // FindRead could take it a second time through noteRead and block for ever. The copies
        // saved by Push start with _STACK and are passed over.
        KeyIterator walk;
        walk.Init("", this);
        for (const char* key = walk.Next(); key; key = walk.Next())
            if (std::strncmp(key, "_STACK", 6) != 0 && !unreadArgument(FindEntry(key)))
                known.insert(key);
        const std::vector<std::string> candidates(known.begin(), known.end());
        for (ArgumentWatch::Key& k : gWatch.keys) {
            if (k.read || k.reported) continue;
            k.reported = true;
            --gWatch.unread;
            // Compared in upper case like the candidates, while the message shows the key as it
            // was typed.
            std::string key = k.typed;
            for (char& c : key)
                c = upper(c);
            unread.push_back({k.typed, nearestKey(key, candidates)});
        }
        // With nothing left unread there is no suggestion to make, and noteRead is not called
        // again until another argument is watched.
        if (gWatch.unread == 0) gWatch.missed.clear();
    }
    for (const auto& [typed, nearest] : unread) {
        if (nearest.empty())
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SettingsDatabase - nothing in this run read -%.200s from the command "
                          "line (no setting the game knows has a name near it).\n",
                          typed.c_str());
        else
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SettingsDatabase - nothing in this run read -%.200s from the command "
                          "line: did you mean -%.200s?\n",
                          typed.c_str(), nearest.c_str());
    }
    return int(unread.size());
}

SettingsValue SettingsDatabase::Decode(const SettingsEntry& entry) const {
    SettingsValue value;
    value.p = nullptr;
    switch (entry.type) {
    case SETTINGS_TYPE_STRING:
        value.s = TextAt(entry.value);
        break;
    case SETTINGS_TYPE_FUNCTION:
    case SETTINGS_TYPE_POINTER:
        value.p = AddressAt(entry.value);
        break;
    default:
        // Floats come this way too: their raw bits are put in place unconverted.
        value.i = int32_t(entry.value);
        break;
    }
    return value;
}

// kind is the type the caller wants, which may differ from the type stored, and the caller picks
// the matching member of the result. The entry must have a read callback.
SettingsValue SettingsDatabase::ReadThrough(const char* key, const SettingsEntry& entry,
                                            int kind) const {
    auto callback = reinterpret_cast<ReadCallback>(AddressAt(entry.readCallback));
    return callback(key, Decode(entry), kind);
}

bool SettingsDatabase::Exists(const char* key) const {
    return FindRead(key) != nullptr;
}

int SettingsDatabase::GetType(const char* key) const {
    const SettingsEntry* entry = FindRead(key);
    return entry ? entry->type : SETTINGS_TYPE_NONE;
}

// A stored text is returned as a pointer into the arena. A later SetString that is no longer
// overwrites it there, while a longer one is carved elsewhere and leaves the old text behind this
// pointer.
const char* SettingsDatabase::GetString(const char* key) const {
    const SettingsEntry* entry = FindRead(key);
    if (!entry) return nullptr;
    // The callback goes before the type check, so it can supply a text for an entry of another
    // type.
    if (entry->readCallback) return ReadThrough(key, *entry, SETTINGS_TYPE_STRING).s;
    // Only string entries hold a text; other values have none to hand out.
    return entry->type == SETTINGS_TYPE_STRING ? TextAt(entry->value) : nullptr;
}

// The default stands in for an absent key only; a key that holds no text gives null.
const char* SettingsDatabase::GetStringDefault(const char* key, const char* defaultText) const {
    return Exists(key) ? GetString(key) : defaultText;
}

void SettingsDatabase::WarnNotNumber(const char* key, const SettingsEntry& entry) const {
    // The entry's offset in the arena identifies it, so each entry warns once. When all slots are
    // taken, further entries give no warning.
    const uint32_t at = uint32_t(reinterpret_cast<const unsigned char*>(&entry) - arena_);
    for (int i = 0; i < warnedCount_; ++i)
        if (warnedEntries_[i] == at) return;
    if (warnedCount_ >= kWarnedSlots) return;
    warnedEntries_[warnedCount_++] = at;
    PRINT_channel(
        PRINT_CHANNEL_ALERT,
        "SettingsDatabase - \"%.80s\" is not a number (\"%.40s\"): its default is used.\n",
        key ? key : "(null)", TextAt(entry.value));
}

// Text is parsed on each call and the stored entry stays text. The fallback is the result for text
// that is no number and for a NaN.
int SettingsDatabase::IntOf(const char* key, const SettingsEntry& entry, int fallback) const {
    using namespace settings_database_detail;
    int value = fallback;
    switch (entry.type) {
    case SETTINGS_TYPE_FLOAT:
        floatToInt(bitsFloat(entry.value), &value);
        return value;
    case SETTINGS_TYPE_STRING: {
        SettingsNumber number;
        if (!SETTINGS_parseNumber(TextAt(entry.value), &number)) {
            WarnNotNumber(key, entry);
            return fallback;
        }
        // A text such as 2.9 is parsed as a float and then cut towards zero, giving 2, just like a
        // stored float.
        if (!number.isFloat) return number.i;
        floatToInt(number.f, &value);
        return value;
    }
    default:
        return int32_t(entry.value);
    }
}

float SettingsDatabase::FloatOf(const char* key, const SettingsEntry& entry, float fallback) const {
    switch (entry.type) {
    case SETTINGS_TYPE_FLOAT:
        return settings_database_detail::bitsFloat(entry.value);
    case SETTINGS_TYPE_STRING: {
        SettingsNumber number;
        if (!SETTINGS_parseNumber(TextAt(entry.value), &number)) {
            WarnNotNumber(key, entry);
            return fallback;
        }
        return number.isFloat ? number.f : float(number.i);
    }
    default:
        return float(int32_t(entry.value));
    }
}

// The second argument has no effect; an absent key or text that is no number reads as 0.
int SettingsDatabase::GetInt(const char* key, int) const {
    return GetIntDefault(key, 0);
}

bool SettingsDatabase::HasReadCallback(const char* key) const {
    const SettingsEntry* entry = FindRead(key);
    return entry && entry->readCallback != 0;
}

// An absent key gives the default, a read callback has the last word when there is one, and
// otherwise IntOf converts, using the default for text that is no number.
int SettingsDatabase::GetIntDefault(const char* key, int defaultValue, int) const {
    const SettingsEntry* entry = FindRead(key);
    if (!entry) return defaultValue;
    if (entry->readCallback) return ReadThrough(key, *entry, SETTINGS_TYPE_INT).i;
    return IntOf(key, *entry, defaultValue);
}

float SettingsDatabase::GetFloat(const char* key, int) const {
    const SettingsEntry* entry = FindRead(key);
    if (!entry) return 0.0f;
    // An int entry asks its callback for an int and converts the answer; entries of other types
    // ask for a float directly.
    if (entry->type == SETTINGS_TYPE_INT) {
        if (entry->readCallback) return float(ReadThrough(key, *entry, SETTINGS_TYPE_INT).i);
        return float(int32_t(entry->value));
    }
    if (entry->readCallback) return ReadThrough(key, *entry, SETTINGS_TYPE_FLOAT).f;
    return FloatOf(key, *entry, 0.0f);
}

// With an absent key *out keeps its old value, so the caller can set its own default there first.
// The result is then 0.
int SettingsDatabase::ReadInt(const char* key, int* out) const {
    if (!Exists(key)) return 0;
    int value = GetInt(key);
    if (out) *out = value;
    return value;
}

// The result is 0 in every case; the value comes back only through out, which stays as it was when
// the key is absent.
int SettingsDatabase::ReadFloat(const char* key, float* out, int) const {
    if (Exists(key) && out) *out = GetFloat(key);
    return 0;
}

void SettingsDatabase::FormatValue(const char* key, char* out, int maxLength) const {
    if (!out || maxLength <= 0) return;
    // Emptied first, so an absent key gives an empty text instead of whatever the buffer held.
    out[0] = 0;
    const SettingsEntry* entry = FindRead(key);
    if (!entry) return;
    size_t size = size_t(maxLength);
    switch (entry->type) {
    case SETTINGS_TYPE_STRING: {
        // Strings, ints and floats go through the getters, so a read callback's answer is what
        // gets shown. Addresses below are printed as stored.
        const char* text = GetString(key);
        std::snprintf(out, size, "%s", text ? text : "");
        break;
    }
    case SETTINGS_TYPE_INT:
        std::snprintf(out, size, "%d", GetInt(key));
        break;
    case SETTINGS_TYPE_FLOAT:
        std::snprintf(out, size, "%.4f", double(GetFloat(key)));
        break;
    default:
        std::snprintf(
            out, size, "(void *)0x%08llx",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(AddressAt(entry->value))));
        break;
    }
}

// Takes a text, or for other types the raw 32 bits of the value. The result is the write
// callback's answer, SETTINGS_REFUSED or 0, so it does not tell whether the value went in; stored
// does.
int SettingsDatabase::Write(const char* key, int type, uint32_t raw, const char* text,
                            bool inPlaceAllowed, bool* stored) {
    using namespace settings_database_detail;
    if (stored) *stored = false;
    if (!initialised_) return 0;
    // Counted before the outcome is known: a refused write costs cached settings one needless
    // refresh, but no change goes unnoticed.
    ++changes_;
    Lookup lookup(key);
    if (!lookup.text) return Refuse(key, "KEY TOO LONG");
    SettingsEntry* entry =
        static_cast<SettingsEntry*>(System::HASHTABLE::Find(table_, lookup.text));

    size_t textLength = text ? std::strlen(text) : 0;
    if (text && inPlaceAllowed && entry && entry->type == SETTINGS_TYPE_STRING &&
        !entry->writeCallback) {
        char* old = reinterpret_cast<char*>(arena_ + entry->value);
        // The room is judged by the text now held, not by the space first carved. After ABCDEF is
        // replaced by AB, writing ABCD carves a new piece although the old one would hold it.
        if (std::strlen(old) >= textLength) {
            // memmove, because the new text may be a pointer from GetString into this same piece
            // of the arena.
            std::memmove(old, text, textLength + 1);
            if (stored) *stored = true;
            return 0;
        }
    }

    // Everything the write needs is checked before anything is carved, so a refused write
    // leaves the store as it was.
    size_t keyLength = std::strlen(lookup.text);
    // Each piece carved is a multiple of four bytes long, so the 4-byte alignment adds no padding
    // and this sum is exactly what Carve will use.
    size_t need = text ? textBytes(textLength) : 0;
    if (!entry) {
        if (System::HASHTABLE::IsFull(table_)) return Refuse(lookup.text, "KEY TABLE FULL");
        need += sizeof(SettingsEntry) + textBytes(keyLength);
    }
    if (!Fits(need)) return Refuse(lookup.text, "ARENA FULL");

    if (text) {
        // From here on raw is the offset of the new copy. The previous text, if there was one,
        // keeps its space in the arena until the next Init.
        raw = Carve(textBytes(textLength), 4);
        std::memcpy(arena_ + raw, text, textLength + 1);
    }
    // An existing entry changes type and value only; its callbacks, bindings and stack depth
    // remain.
    if (entry) {
        entry->type = type;
        entry->value = raw;
        if (type != SETTINGS_TYPE_FUNCTION && type != SETTINGS_TYPE_POINTER) {
            // Every bound variable receives the value converted to its own type.
            for (uint32_t at = entry->bindings; at != 0;) {
                BindingNode* node = reinterpret_cast<BindingNode*>(arena_ + at);
                if (node->kind == kBoundFloat) {
                    // The variable's present value is the fallback, so text that is no number
                    // leaves the variable as it is.
                    float* variable = static_cast<float*>(node->variable);
                    *variable = FloatOf(lookup.text, *entry, *variable);
                } else {
                    int* variable = static_cast<int*>(node->variable);
                    *variable = IntOf(lookup.text, *entry, *variable);
                }
                at = node->next;
            }
        }
    } else {
        // The key is copied into the arena because lookup.text may point into the Lookup's buffer,
        // which ends with this call, while the table goes on using the key.
        uint32_t entryAt = Carve(sizeof(SettingsEntry), 4);
        uint32_t keyAt = Carve(textBytes(keyLength), 4);
        entry = reinterpret_cast<SettingsEntry*>(arena_ + entryAt);
        *entry = SettingsEntry{type, 0, 0, raw, 0, 0};
        char* keyCopy = reinterpret_cast<char*>(arena_ + keyAt);
        std::memcpy(keyCopy, lookup.text, keyLength + 1);
        System::HASHTABLE::Insert(table_, keyCopy, entry);
        ++keys_;
    }
    if (stored) *stored = true;
    // Runs last, so a callback that reads the store or a bound variable finds the new value there.
    // It gets the key as the caller spelt it.
    if (entry->writeCallback) {
        auto callback = reinterpret_cast<WriteCallback>(AddressAt(entry->writeCallback));
        return callback(key, Decode(*entry), type);
    }
    return 0;
}

// Null is stored as an empty text. This setter allows overwriting in place, so repeated texts of
// equal or falling length use no more arena.
int SettingsDatabase::SetString(const char* key, const char* text) {
    return Write(key, SETTINGS_TYPE_STRING, 0, text ? text : "", true);
}

int SettingsDatabase::SetInt(const char* key, int value) {
    return Write(key, SETTINGS_TYPE_INT, uint32_t(value), nullptr, false);
}

int SettingsDatabase::SetFloat(const char* key, float value) {
    return Write(key, SETTINGS_TYPE_FLOAT, settings_database_detail::floatBits(value), nullptr,
                 false);
}

int SettingsDatabase::SetFunction(const char* key, Function function) {
    SettingsValue value;
    value.p = reinterpret_cast<void*>(function);
    return SetEntry(key, SETTINGS_TYPE_FUNCTION, value);
}

int SettingsDatabase::SetPointer(const char* key, void* pointer) {
    SettingsValue value;
    value.p = pointer;
    return SetEntry(key, SETTINGS_TYPE_POINTER, value);
}

int SettingsDatabase::SetEntry(const char* key, int type, SettingsValue value) {
    if (!initialised_) return 0;
    switch (type) {
    case SETTINGS_TYPE_STRING:
        // Does not overwrite in place, unlike SetString: each call carves a new copy, and pointers
        // handed out earlier keep the old text.
        return Write(key, type, 0, value.s ? value.s : "", false);
    case SETTINGS_TYPE_FLOAT:
        return Write(key, type, settings_database_detail::floatBits(value.f), nullptr, false);
    case SETTINGS_TYPE_FUNCTION:
    case SETTINGS_TYPE_POINTER: {
        // A null pointer is stored as index 0, which AddressAt turns back into null. Index 0 for a
        // non-null pointer therefore means that no slot was left.
        uint32_t index = value.p ? AddressIndex(value.p) : 0;
        if (value.p && index == 0) return Refuse(key, "ADDRESS TABLE FULL");
        return Write(key, type, index, nullptr, false);
    }
    default:
        return Write(key, type, uint32_t(value.i), nullptr, false);
    }
}

SettingsDatabase::Function SettingsDatabase::GetFunction(const char* key) const {
    return reinterpret_cast<Function>(GetPointer(key));
}

// Gives null for every other type and does not ask the read callback.
void* SettingsDatabase::GetPointer(const char* key) const {
    const SettingsEntry* entry = FindRead(key);
    if (!entry || (entry->type != SETTINGS_TYPE_FUNCTION && entry->type != SETTINGS_TYPE_POINTER))
        return nullptr;
    return AddressAt(entry->value);
}

const SettingsEntry* SettingsDatabase::SetWriteCallback(const char* key, WriteCallback callback) {
    return SetCallback(key, reinterpret_cast<void*>(callback), &SettingsEntry::writeCallback);
}

const SettingsEntry* SettingsDatabase::SetReadCallback(const char* key, ReadCallback callback) {
    return SetCallback(key, reinterpret_cast<void*>(callback), &SettingsEntry::readCallback);
}

// slot selects which of the entry's two callback fields is set, and a null callback clears it. The
// key must exist already; null comes back when it does not or when no address slot is left.
const SettingsEntry* SettingsDatabase::SetCallback(const char* key, void* callback,
                                                   uint32_t SettingsEntry::*slot) {
    SettingsEntry* entry = FindRead(key);
    if (!entry) return nullptr;
    ++changes_;
    uint32_t index = callback ? AddressIndex(callback) : 0;
    if (callback && index == 0) {
        Refuse(key, "ADDRESS TABLE FULL");
        return nullptr;
    }
    entry->*slot = index;
    return entry;
}

// Adds the variable to those Write updates. Binding the same variable to the key again succeeds
// without a second node and keeps the kind first given.
bool SettingsDatabase::Bind(const char* key, SettingsEntry* entry, void* variable, bool isFloat) {
    using settings_database_detail::BindingNode;
    for (uint32_t at = entry->bindings; at != 0;) {
        BindingNode* node = reinterpret_cast<BindingNode*>(arena_ + at);
        if (node->variable == variable) return true;
        at = node->next;
    }
    uint32_t at = Carve(sizeof(BindingNode), alignof(BindingNode));
    if (at == 0) {
        Refuse(key, "ARENA FULL");
        return false;
    }
    BindingNode* node = reinterpret_cast<BindingNode*>(arena_ + at);
    // Put at the head of the list, so the newest binding is updated first.
    node->next = entry->bindings;
    node->kind =
        isFloat ? settings_database_detail::kBoundFloat : settings_database_detail::kBoundInt;
    node->variable = variable;
    entry->bindings = at;
    return true;
}

int SettingsDatabase::BindInt(const char* key, int* variable) {
    if (!initialised_ || !variable) return 0;
    SettingsEntry* entry = FindRead(key);
    if (!entry) {
        // An absent key is created with 0 so that there is an entry to bind to. BindFloat does not
        // do this and leaves the variable unbound and unchanged.
        SetInt(key, 0);
        entry = FindRead(key);
        if (!entry) return 0;
    }
    Bind(key, entry, variable, false);
    // Brings the variable up to date at once, through the read callback when there is one.
    return ReadInt(key, variable);
}

void SettingsDatabase::BindFloat(const char* key, float* variable) {
    if (!variable) return;
    SettingsEntry* entry = FindRead(key);
    if (!entry) return;
    Bind(key, entry, variable, true);
    *variable = GetFloat(key);
}

namespace settings_database_detail {

// Builds the name a saved value is kept under: VOLUME at depth 1 becomes _STACK1/VOLUME. False
// means the name did not fit.
bool stackKey(char* out, size_t size, int depth, const char* key) {
    int written = std::snprintf(out, size, "_STACK%d/%s", depth, key);
    return written > 0 && size_t(written) < size;
}

} // namespace settings_database_detail

// Saves the current value as an ordinary entry under a name made from the next depth. Copies stay
// in the store after Pop, so a later Push to the same depth reuses the entry. An absent key is
// left alone.
void SettingsDatabase::Push(const char* key) {
    Lookup lookup(key);
    SettingsEntry* entry = FindRead(key);
    if (!entry) return;
    char saved[settings_database_detail::kMaxKeyLength + 1];
    if (!settings_database_detail::stackKey(saved, sizeof saved, entry->depth + 1, lookup.text)) {
        Refuse(key, "KEY TOO LONG");
        return;
    }
    // A saved text is a copy of its own, so changing the key's text in place leaves it alone.
    bool savedText = entry->type == SETTINGS_TYPE_STRING;
    bool stored = false;
    Write(saved, entry->type, entry->value, savedText ? TextAt(entry->value) : nullptr, savedText,
          &stored);
    // The depth grows only when the copy went in, so Pop does not go looking for a copy that a
    // full store refused.
    if (stored) entry->depth += 1;
}

// An absent key has nothing to save but is still created with the value; the matching Pop then
// finds depth 0 and sets it to 0.
void SettingsDatabase::PushInt(const char* key, int value) {
    Push(key);
    SetInt(key, value);
}

// Returns the int value held before the restore. With A at 5, PushInt of 9 saves 5 as _STACK1/A;
// Pop then returns 9 and A is 5 again.
int SettingsDatabase::Pop(const char* key) {
    Lookup lookup(key);
    int before = GetInt(key);
    SettingsEntry* entry = FindEntry(key);
    if (entry && entry->depth > 0) {
        char saved[settings_database_detail::kMaxKeyLength + 1];
        const SettingsEntry* copy = nullptr;
        if (settings_database_detail::stackKey(saved, sizeof saved, entry->depth, lookup.text))
            copy = FindEntry(saved);
        // Lowered even when the copy cannot be found, so the next Pop moves on to the level below.
        entry->depth -= 1;
        if (copy) {
            // The saved value comes back with its own type.
            if (copy->type == SETTINGS_TYPE_STRING)
                SetString(key, TextAt(copy->value));
            else
                Write(key, copy->type, copy->value, nullptr, false);
            return before;
        }
    }
    // Nothing was saved, so the key becomes the int 0, and is created if it was absent.
    SetInt(key, 0);
    return before;
}

namespace settings_database_detail {

// The key matches when the pattern is used up by its leading characters. A "*" is skipped and
// marks the restart point; a mismatch after a "*" restarts the pattern there and consumes the
// key character; the key is never rewound.
bool keyMatches(const char* key, const char* pattern) {
    // Key ABCD matches pattern A*C: the star sets the restart at C, B is passed over, C matches,
    // and the pattern is used up with D left. An empty pattern matches every key.
    const char* restart = nullptr;
    while (*key && *pattern) {
        if (*pattern == '*') {
            restart = ++pattern;
            continue;
        }
        if (*pattern == *key) {
            ++pattern;
            ++key;
        } else if (!restart) {
            return false;
        } else {
            pattern = restart;
            ++key;
        }
    }
    // Stars left over when the key ends match nothing at all, so AB* accepts the key AB.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

} // namespace settings_database_detail

// The pattern is folded to upper case like the stored keys, and cut when it is longer than the
// buffer. A null pattern becomes an empty one; a null store means the single instance.
void SettingsDatabase::KeyIterator::Init(const char* pattern, SettingsDatabase* store) {
    store_ = store ? store : &SettingsDatabase::Instance();
    length_ = 0;
    if (pattern) {
        while (pattern[length_] && length_ < int(sizeof pattern_) - 1) {
            pattern_[length_] = settings_database_detail::upper(pattern[length_]);
            ++length_;
        }
    }
    pattern_[length_] = 0;
    Reset();
}

void SettingsDatabase::KeyIterator::Reset() {
    started_ = false;
    slot_ = 0;
    node_ = 0;
}

const char* SettingsDatabase::KeyIterator::Next() {
    if (!store_ || !store_->initialised_) return nullptr;
    System::HASHTABLE::Iterator iterator;
    if (!started_) {
        System::HASHTABLE::IterInit(&iterator, store_->table_);
        started_ = true;
    } else {
        // Between calls only the slot and node are kept, and the table pointer is taken from the
        // store each time. Call Reset after the store has been set up again, since the old
        // position belongs to the earlier table.
        iterator.table = store_->table_;
        iterator.slot = slot_;
        iterator.node = node_;
    }
    const char* key = nullptr;
    while (System::HASHTABLE::IterNext(&iterator, &key)) {
        if (settings_database_detail::keyMatches(key, pattern_)) break;
    }
    slot_ = iterator.slot;
    node_ = iterator.node;
    return key;
}

int CachedIntSetting::Refresh() {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    value_ = db.GetIntDefault(key_, fallback_, argument_);
    // A read callback can give a new answer without any write being counted, so such a key notes 0
    // instead of the current count.
    seen_ = db.HasReadCallback(key_) ? 0 : SettingsDatabase::ChangeCount();
    return value_;
}

float CachedFloatSetting::Refresh() {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    // There is no fallback here: an absent key, or text that is no number, caches 0.
    value_ = db.GetFloat(key_, argument_);
    seen_ = db.HasReadCallback(key_) ? 0 : SettingsDatabase::ChangeCount();
    return value_;
}

// Null when the key is absent or holds no text, unless a read callback supplies one.
const char* SETTINGS_getString(const char* key) {
    return SettingsDatabase::Instance().GetString(key);
}

int SETTINGS_setInt(const char* key, int value) {
    return SettingsDatabase::Instance().SetInt(key, value);
}

bool SETTINGS_exists(const char* key) {
    return SettingsDatabase::Instance().Exists(key);
}
