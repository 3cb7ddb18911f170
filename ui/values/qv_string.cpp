/*
 * Holds the string's text in counted records and makes the edits copy a record first when others
 * share it. Constructors and copies take a share, the destructor gives it back, and the last
 * release frees the block through the host's functions if they are set. Most size changes go
 * through MakeRoom, which decides between editing in place, moving to a new record and switching
 * to the shared empty one. When memory runs out or a text is too long, constructors yield the
 * empty string and appends leave the old text as it was. Sizes and offsets here are in bytes, not
 * characters.
 */
#include "ui/values/qv_string.h"

#include "ui/values/vex_host.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// The shared empty record starts with 257 users so that it never reaches 0.
struct QvEmptyRecordStorage {
    QVStringC::StringDataC record;
    // Text() takes the bytes right after the record, so this member must stay directly behind it;
    // its first zero is the terminator an empty string hands out.
    char text[8];
};
QvEmptyRecordStorage g_qvEmptyStorage = {{257, 0, 0, 0}, {0}};
QVStringC::StringDataC& g_qvEmptyRecord = g_qvEmptyStorage.record;
const VexUserFunctions* g_qvHost = nullptr;

// Texts at or above this size are refused: the record stays within 32-bit sizes with room for
// head room and the terminator.
constexpr uint32_t kQvMaxSize = 0x3FFFFFFFu;

void* QvAllocate(size_t size) {
    if (g_qvHost && g_qvHost->Allocate) return g_qvHost->Allocate(size);
    return VexHost_allocate(size);
}
void QvFree(void* block) {
    if (g_qvHost && g_qvHost->Free)
        g_qvHost->Free(block);
    else
        VexHost_free(block);
}
} // namespace

QVStringC::StringDataC* QVStringC::EmptyRecord() {
    return &g_qvEmptyRecord;
}

// Blocks are freed through whichever table is set at that moment, so a record must be released
// under the same table it was allocated with. The table is kept by pointer and has to outlive its
// use here.
void QVStringC::MemInitialize(const VexUserFunctions* host) {
    g_qvHost = host;
}

void QVStringC::MemUninitialize() {
    g_qvHost = nullptr;
}

QVStringC::StringDataC* QVStringC::AllocateBuffer(uint32_t capacity) {
    // Rounds up so that capacity + 1, the text bytes with the terminator, is a multiple of 4: a
    // request for 5 gives 7, and 8 gives 11.
    capacity |= 3;
    if (capacity > kQvMaxSize + 3) return nullptr;
    auto* rec = static_cast<StringDataC*>(
        QvAllocate(sizeof(StringDataC) + static_cast<size_t>(capacity) + 1));
    if (!rec) return nullptr;
    rec->refCount = 1;
    rec->size = 0;
    rec->capacity = capacity;
    rec->hash = 0;
    rec->Text()[0] = 0;
    return rec;
}

void QVStringC::DeallocateBuffer(StringDataC* rec) {
    QvFree(rec);
}

void QVStringC::Acquire(StringDataC* rec) {
    // A plain increment without a lock, so strings sharing a record, the empty one included, must
    // stay on one thread.
    ++rec->refCount;
}

void QVStringC::ReleaseRecord(StringDataC* rec) {
    if (!rec) return;
    if (rec == &g_qvEmptyRecord) {
        // The static record must never reach DeallocateBuffer, so its count stops at 1 however
        // many releases arrive.
        if (rec->refCount > 1) --rec->refCount;
        return;
    }
    if (--rec->refCount == 0) DeallocateBuffer(rec);
}

QVStringC::QVStringC() : rec_(&g_qvEmptyRecord) {
    Acquire(rec_);
}

QVStringC::QVStringC(EmptyStringTag) : QVStringC() {}

QVStringC::QVStringC(const char* text)
    : QVStringC(text, text ? static_cast<int>(std::strlen(text)) : 0) {}

// Null text, a length of 0 or less, an oversized length and a failed allocation all end on the
// shared empty record. A new record starts with a count of 1, so only the fallback paths call
// Acquire.
QVStringC::QVStringC(const char* text, int length) : rec_(&g_qvEmptyRecord) {
    if (!text || length <= 0 || static_cast<uint32_t>(length) > kQvMaxSize) {
        Acquire(rec_);
        return;
    }
    StringDataC* rec = AllocateBuffer(static_cast<uint32_t>(length));
    if (!rec) {
        Acquire(rec_);
        return;
    }
    std::memcpy(rec->Text(), text, static_cast<size_t>(length));
    rec->Text()[length] = 0;
    rec->size = static_cast<uint32_t>(length);
    rec_ = rec;
}

QVStringC::QVStringC(const QVStringC& other) : rec_(other.rec_) {
    Acquire(rec_);
}

QVStringC& QVStringC::operator=(const QVStringC& other) {
    // Taking the new share first keeps the record alive when a string is assigned to itself or to
    // another holder of the same record.
    Acquire(other.rec_);
    ReleaseRecord(rec_);
    rec_ = other.rec_;
    return *this;
}

QVStringC& QVStringC::operator=(const char* text) {
    // The temporary copies the bytes before the old record is released, so text may point into
    // this very string.
    QVStringC made(text);
    return *this = made;
}

QVStringC::~QVStringC() {
    ReleaseRecord(rec_);
}

void QVStringC::Clear() {
    ReleaseRecord(rec_);
    rec_ = &g_qvEmptyRecord;
    Acquire(rec_);
}

void QVStringC::Invalidate() {
    ReleaseRecord(rec_);
    rec_ = nullptr;
}

// Overwrites the pointer without releasing it, so call this only after Invalidate; on a string
// that still holds a record that share would never be given back.
void QVStringC::Validate() {
    rec_ = &g_qvEmptyRecord;
    Acquire(rec_);
}

void QVStringC::Validate(const QVStringC& other) {
    rec_ = other.rec_;
    Acquire(rec_);
}

bool QVStringC::IsEmpty() const {
    // Compares the pointer, not the size, which is why MakeRoom with n 0 switches to the shared
    // record instead of setting a size of 0.
    return rec_ == &g_qvEmptyRecord;
}

uint16_t QVStringC::CalculateHashValue(const char* text) {
    uint32_t h = 2166136261u;
    for (const char* p = text; *p; ++p) {
        // Bytes enter sign-extended, as the names' hashes stored with movies expect.
        int32_t value = static_cast<signed char>(*p);
        // Folds only the ASCII capitals: 'P' (80) becomes 112, so "Play" and "play" hash alike,
        // while bytes above 127 are negative here and pass unchanged.
        if (value >= 'A' && value <= 'Z') value += 32;
        h = (h ^ static_cast<uint32_t>(value)) * 16777619u;
    }
    const uint16_t low = static_cast<uint16_t>(h & 0xFFFF);
    // 0 in a record means that no hash is computed yet, so a real result of 0 is replaced by a
    // fixed other value.
    return low ? low : 0x4567;
}

// Const for the string, yet it writes to the record, so every string sharing that record gets the
// cached hash too. Edits in place have to set it back to 0.
uint16_t QVStringC::UpdateHashValue() const {
    if (rec_->hash == 0) {
        const uint16_t h = CalculateHashValue(rec_->Text());
        // The shared empty record is static and its hash is constant; caching it is harmless.
        rec_->hash = h;
    }
    return rec_->hash;
}

void QVStringC::InvalidateHashValue() {
    if (rec_ != &g_qvEmptyRecord) rec_->hash = 0;
}

bool QVStringC::Equal(const QVStringC& other) const {
    if (rec_->size != other.rec_->size) return false;
    if (rec_ == other.rec_) return true;
    // Compares by size, so text after an embedded zero byte counts here; the overload for plain
    // text stops at the first zero.
    return std::memcmp(rec_->Text(), other.rec_->Text(), rec_->size) == 0;
}

bool QVStringC::Equal(const char* text) const {
    return std::strcmp(rec_->Text(), text ? text : "") == 0;
}

bool QVStringC::EqualNoCase(const QVStringC& other) const {
    if (rec_->size != other.rec_->size) return false;
    if (rec_ == other.rec_) return true;
    return strcasecmp(rec_->Text(), other.rec_->Text()) == 0;
}

bool QVStringC::EqualNoCase(const char* text) const {
    return strcasecmp(rec_->Text(), text ? text : "") == 0;
}

bool QVStringC::EqualNoCaseHash(const QVStringC& other) const {
    if (rec_ == other.rec_) return true;
    // Uses the cached hashes as they are and computes none, so call UpdateHashValue on both
    // strings first. If only one has its hash, equal texts are reported as different.
    if (rec_->hash != other.rec_->hash) return false;
    return strcasecmp(rec_->Text(), other.rec_->Text()) == 0;
}

int QVStringC::Compare(const QVStringC& other) const {
    if (rec_ == other.rec_) return 0;
    return Compare(other.rec_->Text());
}

int QVStringC::Compare(const char* text) const {
    const int c = std::strcmp(rec_->Text(), text ? text : "");
    // Reduces the result to -1, 0 or 1; CompareNoCase hands on what strcasecmp returns, so use
    // only its sign.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int QVStringC::CompareNoCase(const QVStringC& other) const {
    if (rec_ == other.rec_) return 0;
    return strcasecmp(rec_->Text(), other.rec_->Text());
}

// Leaves a record that this string alone owns, with k old bytes at the front, size s and a
// terminator after them. The caller then writes the new bytes and sets the final size. On false
// the string is unchanged.
bool QVStringC::MakeRoom(uint32_t n, uint32_t o, uint32_t k, uint32_t s) {
    if (rec_ != &g_qvEmptyRecord && rec_->refCount == 1 && rec_->capacity >= n && n != 0) {
        if (o != 0) std::memmove(rec_->Text(), rec_->Text() + o, k);
        rec_->size = s;
        rec_->hash = 0;
        rec_->Text()[s] = 0;
        return true;
    }
    if (n == 0) {
        ReleaseRecord(rec_);
        rec_ = &g_qvEmptyRecord;
        Acquire(rec_);
        return true;
    }
    if (n > kQvMaxSize) return false;
    // Adds an eighth as head room so that repeated appends do not reallocate each time: n 40 asks
    // for 45, which is rounded to a capacity of 47.
    StringDataC* rec = AllocateBuffer(n + n / 8);
    if (!rec) return false;
    // The kept bytes come from the old record, so it may be released only after this copy.
    if (k) std::memcpy(rec->Text(), rec_->Text() + o, k);
    rec->size = s;
    rec->Text()[s] = 0;
    ReleaseRecord(rec_);
    rec_ = rec;
    return true;
}

void QVStringC::Append(const QVStringC& other) {
    // Nothing to join, so the string simply shares the other record and copies no bytes.
    if (IsEmpty()) {
        *this = other;
        return;
    }
    if (other.rec_->size == 0) return;
    // Keep the other record alive across the make-room step (it may be this string's own).
    QVStringC keep(other);
    AppendBytes(keep.rec_->Text(), static_cast<int>(keep.rec_->size));
}

void QVStringC::Append(const char* text) {
    if (!text) return;
    AppendBytes(text, static_cast<int>(std::strlen(text)));
}

void QVStringC::AppendCount(const char* text, int n) {
    if (!text || n <= 0) return;
    // Stops at a terminator within the first n bytes, so text needs one only if it is shorter than
    // n.
    AppendBytes(text, static_cast<int>(strnlen(text, static_cast<size_t>(n))));
}

void QVStringC::AppendBytes(const char* bytes, int n) {
    if (!bytes || n <= 0) return;
    const uint32_t a = rec_->size;
    const uint64_t total = static_cast<uint64_t>(a) + static_cast<uint64_t>(n);
    if (total > kQvMaxSize) return;
    // The bytes may lie inside this string's own record; copy them before it can move.
    const bool inside = bytes >= rec_->Text() && bytes < rec_->Text() + rec_->capacity + 1;
    if (inside) {
        QVStringC copy(bytes, n);
        AppendBytes(copy.rec_->Text(), n);
        return;
    }
    // The size stays at the old a until the new bytes are in; on failure the append is dropped and
    // the text remains.
    if (!MakeRoom(static_cast<uint32_t>(total), 0, a, a)) return;
    std::memcpy(rec_->Text() + a, bytes, static_cast<size_t>(n));
    rec_->size = static_cast<uint32_t>(total);
    rec_->Text()[total] = 0;
    rec_->hash = 0;
}

QVStringC operator+(const char* text, const QVStringC& string) {
    QVStringC result(text);
    result.Append(string);
    return result;
}

// Can also shorten: text beyond n bytes is cut off, and n of 0 or less empties the string. A
// shared record is replaced by an own one, so the other holders keep their text.
void QVStringC::Reserve(int n) {
    if (n <= 0) {
        MakeRoom(0, 0, 0, 0);
        return;
    }
    const uint32_t keep =
        rec_->size < static_cast<uint32_t>(n) ? rec_->size : static_cast<uint32_t>(n);
    if (rec_ != &g_qvEmptyRecord && rec_->refCount == 1 &&
        rec_->capacity >= static_cast<uint32_t>(n)) {
        rec_->size = keep;
        rec_->Text()[keep] = 0;
        rec_->hash = 0;
        return;
    }
    StringDataC* rec = AllocateBuffer(static_cast<uint32_t>(n));
    if (!rec) return;
    std::memcpy(rec->Text(), rec_->Text(), keep);
    rec->size = keep;
    rec->Text()[keep] = 0;
    ReleaseRecord(rec_);
    rec_ = rec;
}

int QVStringC::Delete(int start, int count) {
    const int size = Size();
    // The part of the range before the text is cut away: Delete(-2, 5) on "abcdef" becomes start 0
    // and count 3, leaves "def" and returns 3.
    if (start < 0) {
        count += start;
        start = 0;
    }
    int end = start + count;
    if (count <= 0 || end <= 0) {
        MakeRoom(0, 0, 0, 0);
        return 0;
    }
    if (end > size) end = size;
    if (start >= size) return size;
    const int removed = end - start;
    const int newSize = size - removed;
    if (newSize == 0) {
        MakeRoom(0, 0, 0, 0);
        return 0;
    }
    QVStringC keep(*this);
    StringDataC* src = keep.rec_;
    // keep holds one share itself, so a record owned by this string alone stands at 2 here; 3 or
    // more means that another string uses it and must not see the change.
    if (rec_->refCount > 2 || rec_ == &g_qvEmptyRecord) {
        // Shared: build the result in a new record.
        StringDataC* rec = AllocateBuffer(static_cast<uint32_t>(newSize));
        if (!rec) return size;
        std::memcpy(rec->Text(), src->Text(), static_cast<size_t>(start));
        std::memcpy(rec->Text() + start, src->Text() + end, static_cast<size_t>(size - end));
        rec->size = static_cast<uint32_t>(newSize);
        rec->Text()[newSize] = 0;
        ReleaseRecord(rec_);
        rec_ = rec;
        return newSize;
    }
    // Source and target overlap when the tail is longer than the gap, hence memmove.
    std::memmove(rec_->Text() + start, rec_->Text() + end, static_cast<size_t>(size - end));
    rec_->size = static_cast<uint32_t>(newSize);
    rec_->Text()[newSize] = 0;
    rec_->hash = 0;
    return newSize;
}

QVStringC QVStringC::Left(int n) const {
    if (n <= 0) return QVStringC();
    // The whole text is returned as another share of the same record; only a real cut allocates.
    if (n >= Size()) return *this;
    return QVStringC(rec_->Text(), n);
}

QVStringC QVStringC::SubstringFrom(int start) const {
    if (start <= 0) return *this;
    if (start >= Size()) return QVStringC();
    return QVStringC(rec_->Text() + start, Size() - start);
}

QVStringC QVStringC::Substring(int start, int count) const {
    // A negative start uses up part of count: Substring(-1, 3) on "abcdef" gives "ab". A count
    // past the end is limited below, so Substring(4, 10) gives "ef".
    if (start < 0) {
        count += start;
        start = 0;
    }
    if (count <= 0 || start >= Size()) return QVStringC();
    const int available = Size() - start;
    return QVStringC(rec_->Text() + start, count < available ? count : available);
}

bool QVStringC::RemoveSuffix(const char* text) {
    if (!text) return false;
    const int n = static_cast<int>(std::strlen(text));
    const int size = Size();
    if (n == 0 || n > size ||
        std::memcmp(rec_->Text() + size - n, text, static_cast<size_t>(n)) != 0)
        return false;
    if (size == n) {
        MakeRoom(0, 0, 0, 0);
        return true;
    }
    // Keeps the first size - n bytes: a sole owner is shortened in place, while a shared record is
    // left alone and the shorter text copied. The comparison above is exact, case included.
    return MakeRoom(static_cast<uint32_t>(size - n), 0, static_cast<uint32_t>(size - n),
                    static_cast<uint32_t>(size - n));
}

int QVStringC::Find(const char* text, int start) const {
    if (start < 0) start = 0;
    if (!text || start >= Size()) return -1;
    const char* found = std::strstr(rec_->Text() + start, text);
    // The offset counts from the beginning of the text, not from start: "an" in "banana" from 2 is
    // found at 3.
    return found ? static_cast<int>(found - rec_->Text()) : -1;
}

int QVStringC::FindChar(int byte, int start) const {
    if (start < 0) start = 0;
    for (int i = start; i < Size(); ++i)
        if (static_cast<unsigned char>(rec_->Text()[i]) == static_cast<unsigned char>(byte))
            return i;
    return -1;
}

void QVStringC::Format(const char* format, ...) {
    // First guess at the size, four times the format: "%d" asks for 8 and gets a capacity of 11. A
    // longer result costs one more pass with the exact length.
    uint32_t guess = static_cast<uint32_t>(std::strlen(format)) * 4;
    if (guess == 0) {
        MakeRoom(0, 0, 0, 0);
        return;
    }
    for (;;) {
        if (!(rec_ != &g_qvEmptyRecord && rec_->refCount == 1 && rec_->capacity >= guess)) {
            StringDataC* rec = AllocateBuffer(guess);
            if (!rec) return;
            ReleaseRecord(rec_);
            rec_ = rec;
        }
        va_list args;
        // vsnprintf uses up the argument list, so each pass has to start it afresh.
        va_start(args, format);
        const int written = std::vsnprintf(rec_->Text(), rec_->capacity + 1, format, args);
        va_end(args);
        if (written < 0) {
            // An encoding error: nothing printable.
            MakeRoom(0, 0, 0, 0);
            return;
        }
        // The returned length leaves out the terminator and the buffer has capacity + 1 bytes, so
        // a length equal to the capacity still fits.
        if (static_cast<uint32_t>(written) <= rec_->capacity) {
            rec_->size = static_cast<uint32_t>(written);
            rec_->hash = 0;
            return;
        }
        if (static_cast<uint32_t>(written) > kQvMaxSize) {
            MakeRoom(0, 0, 0, 0);
            return;
        }
        guess = static_cast<uint32_t>(written);
    }
}
