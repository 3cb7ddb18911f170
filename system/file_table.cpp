#include "system/file_table.h"

#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/file_inline_scope.h"
#include "platform/mem/mem.h"
#include "platform/open_files.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "port/os/file.h"
#include "system/alloc_tagged.h"
#include "port/os/file_lookup.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace file_table_detail {

uint32_t readLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t readBE32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void* allocate(const char* name, size_t size, uint32_t memtype, int alignment = 0) {
    if (size == 0 || size > 0x7FFFFFFF) return nullptr;
    return MEM_allocalignquiet(name, int(size), alignment, 0, memtype);
}

bool failParse(const char* what, unsigned long long need, size_t have) {
    PRINT_channel(PRINT_CHANNEL_ALERT,
                  "ERROR: System::FAT::Parse - %s (needs %llu bytes, has %zu)\n", what, need, have);
    return false;
}

constexpr char kNameSection[4] = {'N', 'A', 'M', 'E'};

// Waits for a queued file operation and collects its result (0 for no operation).
int collect(int op, int* outStatus) {
    if (outStatus) *outStatus = FILEOP_STATE_UNKNOWN;
    if (!op) return 0;
    int status = FILESYS_waitop(op);
    if (outStatus) *outStatus = status;
    return int(FILESYS_completeop(op));
}

// Collects a close that nobody waits for: at once when it ran inline, else on the device thread.
void collectClose(int op, int, intptr_t) {
    FILESYS_completeop(op);
}

// Opening an archive's header: open the header file, read it whole, close it, then open the
// archive. Each step queues the next from the callback of the one before. The steps run in inline
// mode: with the device idle (as it is between loading phases) they are all done on the calling
// thread before the first queueing call returns, without waking the device thread; otherwise they
// chain on the device thread and the caller waits for the device once, not six times. The sizes
// are read from the open-file entries, as a size operation would.
struct OpenJob {
    char headerPath[FILESYS_PATH_MAX * 2];
    char archivePath[FILESYS_PATH_MAX * 2];
    int header = 0;
    int headerSize = 0;
    unsigned char* block = nullptr;
    int bytesRead = 0;
    bool closeHeader = false; // the chain could not close the header file: the caller does
    int file = 0;
    int archiveSize = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> done{false};
};

constexpr int kHeaderMode = FILEMODE_READONLY | FILEMODE_NOARCHIVE;
constexpr int kHeaderPriority = 100;
constexpr int kSpinMicroseconds = 200;

void finishJob(OpenJob* job) {
    std::lock_guard<std::mutex> guard(job->lock);
    job->done = true;
    job->changed.notify_all();
}

void archiveOpened(int op, int status, intptr_t user) {
    OpenJob* job = reinterpret_cast<OpenJob*>(user);
    int file = int(FILESYS_completeop(op));
    job->file = status == FILEOP_STATE_DONE ? file : 0;
    // A size operation would only read the open-file entry on this same thread.
    if (job->file && !FILE_osinfo(job->file, nullptr, &job->archiveSize)) job->archiveSize = 0;
    finishJob(job);
}

// After the header file: the archive, unless the header already failed.
void openArchive(OpenJob* job) {
    int next = 0;
    if (job->header && job->block && job->bytesRead == job->headerSize)
        next = FILE_openop(job->archivePath, kHeaderMode, kHeaderPriority,
                           reinterpret_cast<intptr_t>(job));
    if (next)
        FILESYS_callbackop(next, &archiveOpened);
    else
        finishJob(job);
}

void headerClosed(int op, int, intptr_t user) {
    FILESYS_completeop(op);
    openArchive(reinterpret_cast<OpenJob*>(user));
}

void closeHeader(OpenJob* job) {
    int next = FILE_closeop(job->header, kHeaderPriority, reinterpret_cast<intptr_t>(job));
    if (next) {
        FILESYS_callbackop(next, &headerClosed);
        return;
    }
    job->closeHeader = true;
    openArchive(job);
}

void headerRead(int op, int, intptr_t user) {
    OpenJob* job = reinterpret_cast<OpenJob*>(user);
    job->bytesRead = int(FILESYS_completeop(op));
    closeHeader(job);
}

void readHeaderFile(OpenJob* job) {
    const intptr_t user = reinterpret_cast<intptr_t>(job);
    int next = 0;
    if (job->headerSize >= 16) {
        job->block = static_cast<unsigned char*>(
            allocate("System::BigHeader", size_t(job->headerSize), 0, 16));
        if (job->block)
            next = FILE_readop(job->header, 0, job->block, job->headerSize, kHeaderPriority, user);
    }
    if (next)
        FILESYS_callbackop(next, &headerRead);
    else
        closeHeader(job);
}

void headerOpened(int op, int status, intptr_t user) {
    OpenJob* job = reinterpret_cast<OpenJob*>(user);
    int header = int(FILESYS_completeop(op));
    job->header = status == FILEOP_STATE_DONE ? header : 0;
    if (!job->header) {
        finishJob(job);
        return;
    }
    if (!FILE_osinfo(job->header, nullptr, &job->headerSize)) job->headerSize = 0;
    readHeaderFile(job);
}

// Starts the chain; the job is done at once when it cannot start.
void startOpenJob(OpenJob* job) {
    int first =
        FILE_openop(job->headerPath, kHeaderMode, kHeaderPriority, reinterpret_cast<intptr_t>(job));
    if (first)
        FILESYS_callbackop(first, &headerOpened);
    else
        job->done.store(true, std::memory_order_release);
}

// Waits for the end of the chain; the main thread keeps the periodic tasks running meanwhile, as
// in every wait for the file system.
void waitOpenJob(OpenJob* job) {
    if (job->done.load(std::memory_order_acquire)) return;
    // The chain is short: poll for a while before sleeping, since waking a sleeping thread costs
    // more than the chain usually takes.
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; !job->done.load(std::memory_order_acquire); ++i) {
        if ((i & 63) == 0 &&
            std::chrono::steady_clock::now() - start > std::chrono::microseconds(kSpinMicroseconds))
            break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    const bool main = SYS_isthread(nullptr);
    std::unique_lock<std::mutex> lock(job->lock);
    while (!job->done) {
        if (!main) {
            job->changed.wait(lock);
            continue;
        }
        lock.unlock();
        SYNCTASK_poll(0);
        lock.lock();
        if (!job->done) job->changed.wait_for(lock, std::chrono::milliseconds(1));
    }
}

// Short synchronous steps run on the calling thread when the device is idle
// (FILESYS_setinline), for the scope of the object.
// 33^k (mod 2^32).
uint32_t power33(size_t k) {
    uint32_t result = 1, base = 33;
    for (; k; k >>= 1, base *= base)
        if (k & 1) result *= base;
    return result;
}

static_assert(std::endian::native == std::endian::little, "names are read a word at a time");

// Eight name bytes at once: "A".."Z" lower-cased, "\\" turned into "/", every other byte (those
// of 0x80 and above too) kept.
inline uint64_t normaliseWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t x = w ^ (kOnes * uint64_t('\\'));
    const uint64_t backslash = ~(((x & kLow7) + kLow7) | x) & kHigh;
    w ^= (backslash >> 7) * uint64_t('\\' ^ '/');
    const uint64_t low = w & kLow7;
    const uint64_t fromA = low + kOnes * uint64_t(0x80 - 'A');
    const uint64_t pastZ = low + kOnes * uint64_t(0x80 - 'Z' - 1);
    const uint64_t upper = fromA & ~pastZ & ~w & kHigh;
    return w | (upper >> 2);
}

// Byte k of a word as the name key adds it (a signed byte).
inline uint32_t keyByte(uint64_t w, size_t k) {
    return uint32_t(int32_t(static_cast<signed char>(static_cast<unsigned char>(w >> (8 * k)))));
}

// 33^k (mod 2^32) for k = 0..8.
constexpr auto kPowers33 = [] {
    std::array<uint32_t, 9> powers{};
    uint32_t power = 1;
    for (uint32_t& p : powers) {
        p = power;
        power *= 33u;
    }
    return powers;
}();

// What the bytes of a word add to the name key's h over them, the first byte (the lowest)
// taking the highest power of 33: h over them is h x 33^8 + this. The terms do not wait on h,
// nor on each other. Bytes shifted in at the low end as zeros add nothing, so over the last
// count bytes of a name it is taken of the word shifted up by the bytes missing.
inline uint32_t wordTerms(uint64_t w) {
    uint32_t terms = 0;
    for (size_t k = 0; k < 8; ++k)
        terms += keyByte(w, k) * kPowers33[7 - k];
    return terms;
}

// Lower-cases the name with "/" separators into out, eight bytes at a time, and makes its name key
// under seedA as it goes. Of g only the low 8 bits are kept, and g is multiplied by 32 at every
// byte, so they follow from the last two bytes hashed: the name's last byte b with h after it,
// and the NUL: g = 32 x (b + h) + 33 x h (mod 256); for the empty name, 32 x (seed + 12345) + h.
// The key under seedB follows from the key under seedA: h and g are linear in the seed, so over n
// hashed bytes (the NUL included) h moves by (seedB - seedA) x 33^n, and g by (seedB - seedA) x
// (32^n + the sum of 32^(n-k) x 33^k for k = 1..n), where every term with 32^2 or a higher power
// of 32 vanishes modulo 256.
template <bool BothKeys>
bool normaliseAndKey(char* out, size_t outSize, const char* name, size_t* outLength, uint32_t seedA,
                     System::HashKey* keyA, uint32_t seedB, System::HashKey* keyB) {
    const size_t length = std::strlen(name);
    if (length >= outSize) {
        out[0] = '\0';
        return false;
    }
    uint32_t h = seedA;
    uint64_t lastWord = 0; // the word holding the name's last byte
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, name + i, 8);
        w = normaliseWord(w);
        std::memcpy(out + i, &w, 8);
        h = h * kPowers33[8] + wordTerms(w);
        lastWord = w;
    }
    // The last bytes, gathered in a register without reading past the name: from the end of a
    // long name (the bytes already done shifted out), byte by byte from a short one.
    const size_t rest = length - i;
    uint64_t w = 0;
    if (length >= 8 && rest) {
        std::memcpy(&w, name + length - 8, 8);
        w >>= 8 * (8 - rest);
    } else {
        for (size_t k = 0; k < rest; ++k)
            w |= uint64_t(static_cast<unsigned char>(name[k])) << (8 * k);
    }
    w = normaliseWord(w);
    // With the terminator: a whole word where out has room for it.
    std::memcpy(out + i, &w, i + 8 <= outSize ? 8 : rest + 1);
    if (rest) h = h * kPowers33[rest] + wordTerms(w << (8 * (8 - rest)));
    const uint32_t last = rest ? keyByte(w, rest - 1) : keyByte(lastWord, 7);
    const uint32_t beforeNul = h;
    h *= 33u;
    const uint32_t g = length ? 32u * (last + beforeNul) + h : 32u * (seedA + 12345u) + h;
    if (keyA) *keyA = System::HashKey{h, g & 0xFFu};
    if (BothKeys && keyB) {
        const size_t n = length + 1;
        const uint32_t d = seedB - seedA;
        const uint32_t p = power33(n - 1);
        // The terms k = n and k = n - 1; for n = 1 the second stands for 32^1 instead.
        const uint32_t dg = d * (p * 33u + 32u * p);
        *keyB = System::HashKey{h + d * (p * 33u), (g + dg) & 0xFFu};
    }
    if (outLength) *outLength = length;
    return true;
}

struct NameMatch {
    const System::FAT* fat;
    const char* name;
};

} // namespace file_table_detail

namespace ftd = file_table_detail;

namespace System {

// ---------------------------------------------------------------------------------------------
// Hash

void Hash::HashName(HashKey* out, const char* text, uint32_t seed) {
    uint32_t h = seed;
    uint32_t g = seed + 12345u;
    const char* p = text ? text : "";
    for (;;) {
        uint32_t c = uint32_t(int32_t(static_cast<signed char>(*p)));
        h = h * 33u + c;
        g = g * 32u + c + h;
        if (*p == '\0') break;
        ++p;
    }
    out->h = h;
    out->check = g & 0xFFu;
}

bool Hash::Init(int buckets, int capacity, uint32_t seed) {
    Destroy();
    if (buckets <= 0 || capacity <= 0) return false;
    buckets_ = static_cast<Entry**>(
        ftd::allocate("System::Hash::HashEntryList pool", sizeof(Entry*) * size_t(buckets), 0));
    entries_ = static_cast<Entry*>(
        ftd::allocate("System::Hash::HashEntry pool", sizeof(Entry) * size_t(capacity), 0));
    if (!buckets_ || !entries_) {
        MEM_free(buckets_);
        MEM_free(entries_);
        buckets_ = nullptr;
        entries_ = nullptr;
        return false;
    }
    seed_ = seed;
    keepValues_ = 1;
    key_ = &HashName;
    allocator_ = nullptr;
    bucketCount_ = buckets;
    capacity_ = capacity;
    Clear();
    return true;
}

void Hash::Clear() {
    if (!buckets_) return;
    for (int i = 0; i < bucketCount_; ++i)
        buckets_[i] = nullptr;
    free_ = nullptr;
    for (int i = capacity_ - 1; i >= 0; --i) {
        entries_[i].next = free_;
        free_ = &entries_[i];
    }
    count_ = 0;
}

void Hash::Destroy() {
    if (buckets_) MEM_free(buckets_);
    if (entries_) MEM_free(entries_);
    buckets_ = nullptr;
    entries_ = nullptr;
    free_ = nullptr;
    bucketCount_ = capacity_ = count_ = 0;
}

bool Hash::Insert(const HashKey& key, void* value) {
    if (!buckets_ || !free_) return false;
    Entry* e = free_;
    free_ = e->next;
    e->h = key.h;
    e->check = key.check;
    e->value = value;
    Entry*& head = buckets_[key.h % uint32_t(bucketCount_)];
    e->next = head;
    head = e;
    ++count_;
    return true;
}

void* Hash::Find(const HashKey& key, Accept accept, const void* context) const {
    if (!buckets_) return nullptr;
    for (Entry* e = buckets_[key.h % uint32_t(bucketCount_)]; e; e = e->next)
        if (e->h == key.h && e->check == key.check && (!accept || accept(e->value, context)))
            return e->value;
    return nullptr;
}

bool Hash::FindName(const char* name, void** outValue) const {
    HashKey key;
    key_(&key, name, seed_);
    void* value = Find(key);
    if (outValue) *outValue = value;
    return value != nullptr;
}

bool Hash::Remove(const HashKey& key, const void* value) {
    if (!buckets_) return false;
    for (Entry** at = &buckets_[key.h % uint32_t(bucketCount_)]; *at; at = &(*at)->next) {
        Entry* e = *at;
        if (e->h != key.h || e->check != key.check || (value && e->value != value)) continue;
        *at = e->next;
        e->next = free_;
        free_ = e;
        --count_;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// FAT

bool FAT::NormaliseName(char* out, size_t outSize, const char* name) {
    if (!out || outSize == 0) return false;
    size_t length = name ? std::strlen(name) : 0;
    if (length >= outSize) {
        out[0] = '\0';
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '\\') c = '/';
        out[i] = c;
    }
    out[length] = '\0';
    return true;
}

bool FAT::NormaliseAndKey(char* out, size_t outSize, const char* name, size_t* outLength,
                          uint32_t seedA, HashKey* keyA, uint32_t seedB, HashKey* keyB) {
    if (outLength) *outLength = 0;
    if (!out || outSize == 0) return false;
    if (!name) name = "";
    return keyB
               ? ftd::normaliseAndKey<true>(out, outSize, name, outLength, seedA, keyA, seedB, keyB)
               : ftd::normaliseAndKey<false>(out, outSize, name, outLength, seedA, keyA, seedB,
                                             keyB);
}

void FAT::Destroy() {
    hash_.Destroy();
    MEM_free(archiveNames_);
    MEM_free(raw_);
    MEM_free(entries_);
    MEM_free(names_);
    archiveNames_ = nullptr;
    raw_ = nullptr;
    entries_ = nullptr;
    names_ = nullptr;
    archiveCount_ = entryCount_ = 0;
    rawSize_ = 0;
}

bool FAT::Parse(const void* rawImage, size_t size) {
    Destroy();
    const unsigned char* in = static_cast<const unsigned char*>(rawImage);
    if (!in || size < 12) return ftd::failParse("file table shorter than its header", 12, size);
    uint32_t archives = ftd::readLE32(in + 8);
    // Every archive name takes at least its terminator.
    if (archives > 255 || 12ull + archives > size)
        return ftd::failParse("archive count does not fit the file table", 12ull + archives, size);
    raw_ = static_cast<unsigned char*>(ftd::allocate("System::FAT::Raw info", size, 0));
    if (!raw_) return ftd::failParse("no memory for the file table", size, 0);
    std::memcpy(raw_, in, size);
    rawSize_ = size;
    if (archives) {
        archiveNames_ = static_cast<const char**>(
            ftd::allocate("System::FAT::bigfilenames", sizeof(char*) * archives, 0));
        if (!archiveNames_) {
            Destroy();
            return ftd::failParse("no memory for the archive names", archives, 0);
        }
    }
    size_t p = 12;
    for (uint32_t i = 0; i < archives; ++i) {
        const void* end = std::memchr(raw_ + p, 0, size - p);
        if (!end) {
            Destroy();
            return ftd::failParse("archive name runs past the end", size + 1, size);
        }
        archiveNames_[i] = reinterpret_cast<const char*>(raw_ + p);
        p = size_t(static_cast<const unsigned char*>(end) - raw_) + 1;
        while (p < size && raw_[p] == 0)
            ++p;
    }
    archiveCount_ = int(archives);
    if (p + 12 > size) {
        Destroy();
        return ftd::failParse("file table shorter than its entry header", p + 12, size);
    }
    uint32_t count = ftd::readLE32(raw_ + p + 8);
    unsigned long long need = p + 12 + 20ull * count;
    if (need > size) {
        Destroy();
        return ftd::failParse("file table shorter than its entry count says", need, size);
    }
    if (count > FAT_CAPACITY) {
        Destroy();
        return ftd::failParse("file table holds more entries than the table takes", count,
                              FAT_CAPACITY);
    }
    const unsigned char* at = raw_ + p + 12;
    if (count) {
        entries_ = static_cast<FatEntry*>(
            ftd::allocate("System::FAT::entries", sizeof(FatEntry) * count, 0));
        if (!entries_) {
            Destroy();
            return ftd::failParse("no memory for the entries", count, 0);
        }
    }
    for (uint32_t i = 0; i < count; ++i, at += FAT_ENTRY_SIZE) {
        FatEntry& e = entries_[i];
        e.h = ftd::readLE32(at);
        e.check = ftd::readLE32(at + 4);
        e.position = ftd::readLE32(at + 8);
        e.size = ftd::readLE32(at + 12);
        e.archive = at[16];
        e.packed = at[17];
        if (e.size > FAT_MAX_ENTRY_SIZE) {
            const unsigned long long wanted = e.size;
            Destroy();
            return ftd::failParse("entry size beyond what a load can hold", wanted,
                                  FAT_MAX_ENTRY_SIZE);
        }
        if (e.archive >= archives) {
            unsigned long long wanted = e.archive + 1ull;
            Destroy();
            return ftd::failParse("entry names an archive the table does not list", wanted,
                                  archives);
        }
    }
    entryCount_ = int(count);
    // The optional name section.
    size_t q = size_t(need);
    if (count && q + 4 <= size && std::memcmp(raw_ + q, ftd::kNameSection, 4) == 0) {
        names_ = static_cast<const char**>(
            ftd::allocate("System::FAT::names", sizeof(char*) * count, 0));
        if (!names_) {
            Destroy();
            return ftd::failParse("no memory for the entry names", count, 0);
        }
        q += 4;
        for (uint32_t i = 0; i < count; ++i) {
            const void* end = q < size ? std::memchr(raw_ + q, 0, size - q) : nullptr;
            if (!end) {
                Destroy();
                return ftd::failParse("entry names run past the end", size + 1, size);
            }
            names_[i] = reinterpret_cast<const char*>(raw_ + q);
            HashKey key;
            Hash::HashName(&key, names_[i], FAT_SEED);
            if (key.h != entries_[i].h || key.check != entries_[i].check) {
                Destroy();
                return ftd::failParse("entry name does not match its key", i, count);
            }
            q = size_t(static_cast<const unsigned char*>(end) - raw_) + 1;
        }
    }
    if (!hash_.Init(int(FAT_BUCKETS), int(FAT_CAPACITY), FAT_SEED)) {
        Destroy();
        return ftd::failParse("no memory for the name hash", FAT_CAPACITY, 0);
    }
    for (uint32_t i = 0; i < count; ++i)
        hash_.Insert(HashKey{entries_[i].h, entries_[i].check}, &entries_[i]);
    return true;
}

const char* FAT::ArchiveName(int archive) const {
    return archive >= 0 && archive < archiveCount_ ? archiveNames_[archive] : nullptr;
}

const char* FAT::EntryName(const FatEntry* entry) const {
    if (!names_ || !entry || entry < entries_ || entry >= entries_ + entryCount_) return nullptr;
    return names_[entry - entries_];
}

const FatEntry* FAT::Find(const char* lowerName) {
    busy = 1;
    if (!lowerName || !hash_.IsMade()) return nullptr;
    HashKey key;
    Hash::HashName(&key, lowerName, FAT_SEED);
    return Find(lowerName, key);
}

const FatEntry* FAT::Find(const char* lowerName, const HashKey& key) {
    busy = 1;
    if (!lowerName || !hash_.IsMade()) return nullptr;
    if (!names_) return static_cast<const FatEntry*>(hash_.Find(key));
    ftd::NameMatch match{this, lowerName};
    return static_cast<const FatEntry*>(hash_.Find(
        key,
        [](const void* value, const void* context) {
            const ftd::NameMatch* m = static_cast<const ftd::NameMatch*>(context);
            const char* stored = m->fat->EntryName(static_cast<const FatEntry*>(value));
            return stored && std::strcmp(stored, m->name) == 0;
        },
        &match));
}

// ---------------------------------------------------------------------------------------------
// BigHeader

bool BigHeader::HeaderPath(char* out, size_t outSize, const char* archivePath) {
    size_t length = archivePath ? std::strlen(archivePath) : 0;
    if (!out || length < 4 || length - 4 + 4 > outSize) {
        if (out && outSize) out[0] = '\0';
        return false;
    }
    for (size_t i = 0; i < length - 4; ++i)
        out[i] = archivePath[i] == '/' ? '\\' : archivePath[i];
    std::memcpy(out + length - 4, ".bh", 4);
    return true;
}

namespace {
// A path as messages show it: with the separators users write.
std::string shownPath(const char* path) {
    return port::shownPath(path ? path : "(null)");
}
} // namespace

bool BigHeader::Open(const char* archivePath) {
    Close();
    ftd::OpenJob* job = new (std::nothrow) ftd::OpenJob;
    if (!job) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: System::BigHeader::Open - no memory for %s\n",
                      archivePath ? archivePath : "(null)");
        return false;
    }
    struct Owner {
        ftd::OpenJob* job;
        ~Owner() { delete job; }
    } owner{job};
    if (!archivePath || std::strlen(archivePath) >= sizeof job->archivePath ||
        !HeaderPath(job->headerPath, sizeof job->headerPath, archivePath)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: System::BigHeader::Open - bad archive path %s\n",
                      archivePath ? archivePath : "(null)");
        return false;
    }
    std::memcpy(job->archivePath, archivePath, std::strlen(archivePath) + 1);
    {
        // The steps usually run here at once: the device is idle between loading phases.
        FileSysInlineScope steps;
        ftd::startOpenJob(job);
        ftd::waitOpenJob(job);
        if (job->closeHeader) FILE_close(job->header, 100);
    }
    if (!job->header) {
        // Named as the user writes paths; an archive that is not there is what is missing, not
        // just its header.
        if (!port::fileExists(job->archivePath))
            PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: System::BigHeader::Open - no archive %s\n",
                          shownPath(job->archivePath).c_str());
        else
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "ERROR: System::BigHeader::Open - no header file %s\n",
                          shownPath(job->headerPath).c_str());
        MEM_free(job->block);
        return false;
    }
    block_ = job->block;
    bool ok = job->headerSize >= 16 && block_ && job->bytesRead == job->headerSize;
    if (ok) {
        blockSize_ = size_t(job->headerSize);
        uint32_t count = ftd::readBE32(block_ + 8);
        ok = count <= (blockSize_ - 16) / 8;
        count_ = ok ? int(count) : 0;
    }
    if (!ok) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "ERROR: System::BigHeader::Open - header file %s is truncated or damaged\n",
                      shownPath(job->headerPath).c_str());
        if (job->file) FILE_close(job->file, 100);
        Close();
        return false;
    }
    if (!job->file) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: System::BigHeader::Open - no archive %s\n",
                      shownPath(job->archivePath).c_str());
        Close();
        return false;
    }
    file_ = job->file;
    archiveSize_ = job->archiveSize > 0 ? uint32_t(job->archiveSize) : 0;
    // The members are read where the header file says, so the archive itself is never looked
    // at: one zeroed or overwritten would hand out its bytes as members. Its directory's mark
    // tells an archive from such a file.
    unsigned char start[16] = {};
    const port::FileHandle archive = port::fileOpen(job->archivePath, port::kFileRead);
    const int64_t got =
        archive == port::kNoFile ? -1 : port::fileReadAt(archive, start, sizeof start, 0);
    if (archive != port::kNoFile) port::fileClose(archive);
    if (got > 0 && BIGFILE_type(start) == BIGFILE_TYPE_NONE) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "ERROR: System::BigHeader::Open - archive %s is damaged: it does not start "
                      "as an archive\n",
                      shownPath(job->archivePath).c_str());
        Close();
        return false;
    }
    // An archive cut short still serves the members it holds whole; the others are refused as
    // they are asked for, and the cut is said here.
    int past = 0;
    for (int i = 0; i < count_; ++i) {
        const unsigned char* r = block_ + 16 + 8 * size_t(i);
        if (uint64_t(ftd::readBE32(r)) + ftd::readBE32(r + 4) > archiveSize_) ++past;
    }
    if (past)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "ERROR: System::BigHeader::Open - archive %s is shorter than its header file "
                      "says: %d of its %d members lie past its end\n",
                      shownPath(job->archivePath).c_str(), past, count_);
    return true;
}

void BigHeader::Close(bool wait) {
    if (file_) {
        FileSysInlineScope steps;
        int op = wait ? 0 : FILE_closeop(file_, 100, 0);
        if (op)
            FILESYS_callbackop(op, &ftd::collectClose);
        else
            FILE_close(file_, 100);
    }
    file_ = 0;
    MEM_free(block_);
    block_ = nullptr;
    blockSize_ = 0;
    count_ = 0;
    archiveSize_ = 0;
}

bool BigHeader::Record(uint32_t position, uint32_t* outOffset, uint32_t* outSize) const {
    if (outOffset) *outOffset = 0;
    if (outSize) *outSize = 0;
    if (!block_ || position >= uint32_t(count_)) return false;
    const unsigned char* r = block_ + 16 + 8 * size_t(position);
    uint32_t offset = ftd::readBE32(r);
    uint32_t size = ftd::readBE32(r + 4);
    if (uint64_t(offset) + size > archiveSize_) return false;
    if (outOffset) *outOffset = offset;
    if (outSize) *outSize = size;
    return true;
}

} // namespace System
