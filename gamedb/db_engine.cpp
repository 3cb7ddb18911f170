/*
 * Reads a record database file through one buffer and finds its tables, rows and fields by name,
 * position or key. Data is addressed by handles: with the top six bits clear a handle is a byte
 * offset in the file and goes through PageCache, otherwise it leads to a CachedTable in one of the
 * engine's slots. The free functions work on one current engine, so the right one must be made
 * current before they are called. Table turns a descriptor into field positions, and RowRanges
 * narrows row indexes by binary search. Failed lookups give -1, NO_ROW, 0 or an empty result.
 */
#include "gamedb/db_engine.h"

#include "gamedb/db_cached_table.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace DB {

namespace db_engine_detail {

class HeapAllocator : public Allocator {
  public:
    // A request for 0 bytes becomes 1, since malloc(0) may return null and callers take null to
    // mean out of memory.
    void* alloc(size_t size) override { return std::malloc(size ? size : 1); }
    void free(void* block) override { std::free(block); }
};

HeapAllocator heap;
// Plain globals shared by all callers: the current engine, the allocator behind DB::alloc and
// DB::free, and one error text. Switching engines affects each later call of the free functions.
Engine* currentEngine = nullptr;
Allocator* currentAllocator = &heap;
char errorText[256];

bool isCachedHandle(Handle handle) {
    // Any of the top six bits marks a cached handle: bit 31 chooses string data over row data and
    // bits 26 to 30 hold the slot. File offsets must therefore stay below 0x04000000.
    return (uint32_t(handle) & 0xFC000000u) != 0;
}

// Keeps a record's handle on the base-handle stack while its fields are read.
class BaseScope {
  public:
    BaseScope(Engine* engine, Handle handle)
        : pages_(engine ? &engine->pages : nullptr), ok_(pages_ && pages_->pushBase(handle)) {}
    // Pops only what the constructor pushed; after a refused push the top entry belongs to an
    // outer scope.
    ~BaseScope() {
        if (ok_) pages_->popBase();
    }
    bool ok() const { return ok_; }
    // Reads relative to the top of the stack, not to a handle of its own, so an outer scope must
    // not be read through while an inner one is alive.
    int32_t word(Engine* engine, int offset, bool* good) const {
        return engine->readWord(pages_->topBase() + offset, good);
    }

  private:
    PageCache* pages_;
    bool ok_;
};

// The handle at a byte offset from another, when it is one (a handle is a non-negative int32):
// offsets come from a file's counts and hash moduli, which no int is trusted to hold.
bool offsetHandle(Handle base, int64_t offset, Handle* out) {
    // The sum is made in 64 bits, so a large count or hash from the file is refused here instead
    // of wrapping round to a handle that looks valid.
    const int64_t at = int64_t(base) + offset;
    if (base < 0 || offset < 0 || at > INT32_MAX) return false;
    *out = Handle(at);
    return true;
}

// Position of a name in the name table at handle, before any range check; -1 when the table
// cannot be read.
int64_t namePosition(Engine* engine, Handle nameTable, const char* name) {
    // The table holds two seeds, a modulus m and then m words. The name is hashed once with each
    // seed, and the sum of the two words picked is the position. A hash of 3, for example, picks
    // the word at byte 12 + 4 * 3 = 24. A name that is not in the table still yields some number,
    // so callers must check the range and compare the stored name.
    if (const uint8_t* head = engine->resolveSpan(nameTable, 12)) {
        uint32_t seed1 = loadU32(head), seed2 = loadU32(head + 4), m = loadU32(head + 8);
        // m is the hash modulus; zero would leave no word to pick.
        if (m == 0) return -1;
        size_t length = std::strlen(name);
        uint32_t h1 = nameHash(name, length, seed1, m), h2 = nameHash(name, length, seed2, m);
        bool ok = true;
        Handle at1 = NO_ROW, at2 = NO_ROW;
        if (!offsetHandle(nameTable, 12 + 4 * int64_t(h1), &at1) ||
            !offsetHandle(nameTable, 12 + 4 * int64_t(h2), &at2))
            return -1;
        uint32_t g1 = uint32_t(engine->readWord(at1, &ok));
        uint32_t g2 = uint32_t(engine->readWord(at2, &ok));
        return ok ? int32_t(g1 + g2) : -1;
    }
    // Reached when the header cannot be had in place, as in a paged file. The steps are the same,
    // but each word is read by itself because a later read may replace the page of an earlier one.
    BaseScope base(engine, nameTable);
    if (!base.ok()) return -1;
    bool ok = true;
    uint32_t seed1 = uint32_t(base.word(engine, 0, &ok));
    uint32_t seed2 = uint32_t(base.word(engine, 4, &ok));
    uint32_t m = uint32_t(base.word(engine, 8, &ok));
    if (!ok || m == 0) return -1;
    size_t length = std::strlen(name);
    uint32_t h1 = nameHash(name, length, seed1, m), h2 = nameHash(name, length, seed2, m);
    Handle at1 = NO_ROW, at2 = NO_ROW;
    if (!offsetHandle(nameTable, 12 + 4 * int64_t(h1), &at1) ||
        !offsetHandle(nameTable, 12 + 4 * int64_t(h2), &at2))
        return -1;
    // Taking nameTable off again turns the checked handle back into an offset, which is what
    // word() adds to the base.
    uint32_t g1 = uint32_t(base.word(engine, at1 - nameTable, &ok));
    uint32_t g2 = uint32_t(base.word(engine, at2 - nameTable, &ok));
    if (!ok) return -1;
    return int32_t(g1 + g2);
}

// True when the string record at handle holds exactly the name.
bool stringEquals(Engine* engine, Handle handle, const char* name) {
    bool ok = true;
    uint32_t length = engine->readHalf(handle, &ok);
    // The length is compared first, so a name that is only a prefix of the stored string does not
    // match.
    if (!ok || length != std::strlen(name)) return false;
    if (const uint8_t* bytes = engine->resolveSpan(handle + 2, length))
        return std::memcmp(bytes, name, length) == 0;
    // In a paged file the string may cross pages, so it is compared in pieces of up to 64 bytes
    // and the first difference ends the reading.
    char chunk[64];
    for (uint32_t done = 0; done < length;) {
        uint32_t n = std::min<uint32_t>(sizeof chunk, length - done);
        if (!engine->readBytes(handle + 2 + Handle(done), n, chunk)) return false;
        if (std::memcmp(chunk, name + done, n) != 0) return false;
        done += n;
    }
    return true;
}

// Reads key fields of rows [start, end) of a table: in place when the rows lie in one block that
// stays put (nothing else is resolved while a search runs), else word by word.
class KeyReader {
  public:
    KeyReader(Engine* engine, Handle table, int32_t rowSize, int start, int end)
        : engine_(engine), table_(table), rowSize_(rowSize), start_(start) {
        // An empty or reversed range counts as 0 bytes, and the 64-bit product is checked before
        // it is cut to the 32-bit length of resolveSpan. If rows_ stays null, key() reads through
        // the engine instead.
        uint64_t bytes = uint64_t(end > start ? end - start : 0) * uint64_t(rowSize);
        if (rowSize > 0 && bytes <= 0xFFFFFFFFu)
            rows_ = engine->resolveSpan(table + TABLE_ROWS + start * rowSize, uint32_t(bytes));
    }
    int32_t key(int index, int keyIndex) const {
        // rows_ points at row start_, not row 0, hence the subtraction. Key fields are the leading
        // 4-byte words of a row, so key 2 lies 8 bytes into it.
        if (rows_)
            return int32_t(loadU32(rows_ + int64_t(index - start_) * rowSize_ + 4 * keyIndex));
        return engine_->readWord(table_ + TABLE_ROWS + index * rowSize_ + 4 * keyIndex);
    }

  private:
    Engine* engine_;
    Handle table_;
    int32_t rowSize_;
    int start_;
    const uint8_t* rows_ = nullptr;
};

// Index just past the last row whose key equals value, or where value would be inserted if there
// is none. Keys must ascend over [start, end). With keys 10, 20, 20, 30 the value 20 gives 3: the
// middle row 2 matches and row 3 ends the run. The value 25 also gives 3.
int upperBound(const KeyReader& keys, int keyIndex, int32_t value, int start, int end) {
    while (start < end) {
        int mid = start + (end - start) / 2;
        int32_t key = keys.key(mid, keyIndex);
        if (value < key) {
            end = mid;
        } else if (value > key) {
            start = mid + 1;
        } else {
            // The end of a run of equal keys is found by stepping, so the cost grows with the
            // number of duplicates after the hit.
            int i = mid + 1;
            while (i < end && keys.key(i, keyIndex) == value)
                ++i;
            return i;
        }
    }
    return start;
}

} // namespace db_engine_detail

Allocator* heapAllocator() {
    return &db_engine_detail::heap;
}
void* alloc(size_t size) {
    return db_engine_detail::currentAllocator->alloc(size);
}
void free(void* block) {
    // Null is dropped here and does not reach the allocator. The current allocator must be the one
    // the block came from, which is why code that tears down an engine switches allocators first.
    if (block) db_engine_detail::currentAllocator->free(block);
}

uint32_t MemoryReader::read(uint32_t offset, uint32_t length, void* destination) {
    // Past this test size_ - offset cannot wrap. A read over the end is cut short: with 100 bytes,
    // 20 asked for at offset 90 return 10.
    if (offset >= size_) return 0;
    uint32_t n = std::min(length, size_ - offset);
    std::memcpy(destination, data_ + offset, n);
    return n;
}

const char* lastError() {
    // Points into the shared buffer, so the text changes with the next setError. Successful calls
    // do not clear it; call clearError first if an old message would mislead.
    return db_engine_detail::errorText;
}
void clearError() {
    db_engine_detail::errorText[0] = 0;
}
void setError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Text longer than the buffer is cut to 255 characters and still terminated.
    std::vsnprintf(db_engine_detail::errorText, sizeof db_engine_detail::errorText, format, args);
    va_end(args);
}

Engine* getCurrent() {
    return db_engine_detail::currentEngine;
}
void setCurrent(Engine* engine) {
    db_engine_detail::currentEngine = engine;
    // The allocator follows the engine, so later blocks come from the engine's own memory. Passing
    // null clears the engine but leaves the allocator as it was.
    if (engine && engine->allocator) db_engine_detail::currentAllocator = engine->allocator;
}
Allocator* getCurrentAllocator() {
    return db_engine_detail::currentAllocator;
}

// ---- page cache ----

void PageCache::init(Reader* reader, uint8_t* buffer, uint32_t bufferSize, uint32_t pageSize) {
    // Frees the arrays of an earlier init through the current allocator, so the owning engine must
    // be current when init is called again.
    destroy();
    reader_ = reader;
    buffer_ = buffer;
    bufferSize_ = buffer ? bufferSize : 0;
    // Page sizes are powers of two; round down anything else.
    uint32_t size = 1;
    // Doubles while the result still fits in pageSize: 3000 gives 2048, 4096 stays 4096, and 0
    // gives 1. Comparing with half of pageSize keeps the shift from overflowing. The shift and
    // mask below depend on a power of two.
    while (pageSize && size <= pageSize / 2)
        size <<= 1;
    pageSize_ = size;
    pageShift_ = 0;
    while ((1u << pageShift_) < pageSize_)
        ++pageShift_;
    pageMask_ = pageSize_ - 1;
    // Slots are whole pages of the buffer, rounded down, while pages of the file are rounded up.
    // With 2048-byte pages, 5000 bytes make 2 slots but 3 pages.
    slotCount_ = bufferSize_ / pageSize_;
    fileSize_ = reader ? reader->size() : 0;
    if (fileSize_ >= FILE_HANDLE_LIMIT) fileSize_ = 0; // never a file handle
    pageCount_ = uint32_t((uint64_t(fileSize_) + pageMask_) >> pageShift_);
    pages_ = static_cast<PageEntry*>(DB::alloc(sizeof(PageEntry) * (pageCount_ ? pageCount_ : 1)));
    slots_ = static_cast<uint32_t*>(DB::alloc(sizeof(uint32_t) * (slotCount_ ? slotCount_ : 1)));
    // If either array is missing both are given up; resolve then sees a null pages_ and refuses
    // each request.
    if (!pages_ || !slots_) {
        DB::free(pages_);
        DB::free(slots_);
        pages_ = nullptr;
        slots_ = nullptr;
        pageCount_ = slotCount_ = 0;
    } else {
        std::memset(pages_, 0, sizeof(PageEntry) * (pageCount_ ? pageCount_ : 1));
        std::memset(slots_, 0, sizeof(uint32_t) * (slotCount_ ? slotCount_ : 1));
    }
    // No file data is read during init. A fault count of 0 tells resolve that the first load is
    // still to come.
    depth_ = 0;
    clock_ = 0;
    faults_ = 0;
    whole_ = false;
}

void PageCache::destroy() {
    // The arrays go back to the current allocator. The reader and the buffer are only forgotten,
    // since this class does not own them.
    DB::free(pages_);
    DB::free(slots_);
    pages_ = nullptr;
    slots_ = nullptr;
    reader_ = nullptr;
    buffer_ = nullptr;
    bufferSize_ = 0;
    pageCount_ = slotCount_ = 0;
    fileSize_ = 0;
    whole_ = false;
    faults_ = 0;
    depth_ = 0;
}

// Brings the page holding offset into the buffer. The first call fills the buffer from the start
// of the file instead, whatever the offset, so resolve may have to call it again for a page
// further on.
void PageCache::fault(uint32_t offset) {
    ++faults_;
    if (faults_ == 1) {
        reader_->read(0, bufferSize_, buffer_);
        uint32_t loaded = std::min(slotCount_, pageCount_);
        for (uint32_t i = 0; i < loaded; ++i) {
            pages_[i].loaded = 1;
            pages_[i].present = true;
            pages_[i].bufferOffset = i * pageSize_;
            slots_[i] = i * pageSize_;
        }
        // The test is on bytes, not slots: a file of 5000 bytes in a buffer of 5000 is whole
        // although only 2 full 2048-byte pages fit. From then on an offset in the file is also an
        // offset in the buffer.
        if (fileSize_ <= bufferSize_) whole_ = true;
        return;
    }
    // Evicts the page unused for longest. Ages are unsigned differences, so they stay right when
    // the clock wraps; on equal ages the lower slot goes.
    uint32_t victim = 0, oldest = 0;
    for (uint32_t s = 0; s < slotCount_; ++s) {
        uint32_t age = clock_ - pages_[slots_[s] >> pageShift_].lastUse;
        if (age > oldest) {
            oldest = age;
            victim = s;
        }
    }
    // The old entry is marked absent before its slot is overwritten; otherwise a later resolve
    // would return the new page's bytes for the old page.
    PageEntry& old = pages_[slots_[victim] >> pageShift_];
    old.loaded = 0;
    old.present = false;
    old.bufferOffset = 0;
    uint32_t pageOffset = offset & ~pageMask_;
    reader_->read(pageOffset, pageSize_, buffer_ + victim * pageSize_);
    PageEntry& entry = pages_[pageOffset >> pageShift_];
    entry.loaded = 1;
    entry.present = true;
    entry.bufferOffset = victim * pageSize_;
    slots_[victim] = pageOffset;
}

// Gives a pointer into the buffer for a range that must lie in the file and, unless the file is
// whole, within one page. In a paged file the pointer holds only until another page is loaded over
// it, so copy the bytes before resolving again.
const uint8_t* PageCache::resolve(uint32_t offset, uint32_t length) {
    if (!reader_ || !buffer_ || !pages_ || uint64_t(offset) + length > fileSize_) {
        setError("record database: bytes at %u (%u) lie outside the file", offset, length);
        return nullptr;
    }
    if (faults_ == 0) fault(offset); // the first access reads as much as the buffer holds
    // Tested before the page checks: a whole file may have no full slot at all, and its ranges may
    // cross page borders freely.
    if (whole_) return buffer_ + offset;
    // With 2048-byte pages, 4 bytes at offset 2046 are refused here, as neighbouring pages need
    // not be neighbours in the buffer. Engine::readBytes splits such a read.
    if (slotCount_ == 0 || (offset & pageMask_) + length > pageSize_) {
        setError("record database: bytes at %u (%u) cross a page", offset, length);
        return nullptr;
    }
    // A missing page is loaded in one pass and found in the next, which also stamps its lastUse.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (whole_) return buffer_ + offset;
        ++clock_;
        PageEntry& entry = pages_[offset >> pageShift_];
        if (entry.present) {
            entry.lastUse = clock_;
            return buffer_ + entry.bufferOffset + (offset & pageMask_);
        }
        fault(offset);
    }
    setError("record database: page of %u could not be loaded", offset);
    return nullptr;
}

bool PageCache::pushBase(Handle handle) {
    // The stack has a fixed depth, so a refused push must not be matched by a pop; BaseScope
    // remembers which case it had.
    if (depth_ >= BASE_STACK_DEPTH) {
        setError("record database: base-handle stack full");
        return false;
    }
    baseStack_[depth_++] = handle;
    return true;
}

void PageCache::popBase() {
    if (depth_ > 0) --depth_;
}

// ---- engine ----

const uint8_t* Engine::resolve(Handle handle, uint32_t length) {
    if (db_engine_detail::isCachedHandle(handle)) return resolveCached(handle, length);
    return pages.resolve(uint32_t(handle), length);
}

uint8_t* Engine::resolveCached(Handle handle, uint32_t length) {
    // The result is writable, so file handles are turned away here; file bytes are handed out only
    // as const through resolve.
    if (!db_engine_detail::isCachedHandle(handle)) {
        setError("record database: file handle %d is read-only", handle);
        return nullptr;
    }
    pages.advanceClock();
    // For example, 0x84000010 means string data of slot 1 at offset 0x10, and 0x04000010 means row
    // data of the same slot at the same offset.
    CachedTable* table = slots[(uint32_t(handle) >> 26) & 31];
    if (!table) {
        setError("record database: no cached table for handle %08x", uint32_t(handle));
        return nullptr;
    }
    uint32_t offset = uint32_t(handle) & 0x3FFFFFFu;
    return (uint32_t(handle) & 0x80000000u) ? table->stringData(offset, length)
                                            : table->rowData(offset, length);
}

const uint8_t* Engine::resolveSpan(Handle handle, uint32_t length) {
    if (db_engine_detail::isCachedHandle(handle)) return resolveCached(handle, length);
    // Null here is no error and sets no text: it tells the caller to read piece by piece. This
    // also happens before the first load, when even a file that fits is not yet marked whole.
    if (!pages.isWhole()) return nullptr;
    return pages.resolve(uint32_t(handle), length);
}

bool Engine::readBytes(Handle handle, uint32_t length, void* destination) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    // A file wholly in memory (the common case) is read in place; resolve would only repeat
    // these checks.
    if (pages.isWhole() && !db_engine_detail::isCachedHandle(handle) &&
        uint64_t(uint32_t(handle)) + length <= pages.fileSize()) {
        std::memcpy(out, pages.buffer() + uint32_t(handle), length);
        return true;
    }
    // Cached data and a whole file come as one block. A file range that failed the test above gets
    // here too, so that resolve refuses it and sets the error.
    if (db_engine_detail::isCachedHandle(handle) || pages.isWhole() || length == 0) {
        const uint8_t* p = resolve(handle, length);
        if (!p) return false;
        std::memcpy(out, p, length);
        return true;
    }
    // Paged: copy page by page.
    uint32_t offset = uint32_t(handle);
    if (uint64_t(offset) + length > pages.fileSize()) {
        setError("record database: bytes at %u (%u) lie outside the file", offset, length);
        return false;
    }
    while (length) {
        uint32_t pageSize = pages.pageSize();
        // Goes no further than the end of the current page: with 2048-byte pages, 4 bytes at 2046
        // are copied as 2 and 2. Each piece is copied before the next resolve can evict its page.
        uint32_t n = std::min(length, pageSize - (offset & (pageSize - 1)));
        const uint8_t* p = pages.resolve(offset, n);
        if (!p) return false;
        std::memcpy(out, p, n);
        out += n;
        offset += n;
        length -= n;
    }
    return true;
}

// On failure the result is 0 and *ok becomes false; success leaves *ok alone. A caller can thus
// set it to true once, read several words and test it at the end. Without ok, a failed read looks
// like a stored 0.
int32_t Engine::readWord(Handle handle, bool* ok) {
    if (pages.isWhole() && !db_engine_detail::isCachedHandle(handle) &&
        uint64_t(uint32_t(handle)) + 4 <= pages.fileSize())
        return int32_t(loadU32(pages.buffer() + uint32_t(handle)));
    uint8_t bytes[4];
    if (!readBytes(handle, 4, bytes)) {
        if (ok) *ok = false;
        return 0;
    }
    return int32_t(loadU32(bytes));
}

uint16_t Engine::readHalf(Handle handle, bool* ok) {
    uint8_t bytes[2];
    if (!readBytes(handle, 2, bytes)) {
        if (ok) *ok = false;
        return 0;
    }
    return loadU16(bytes);
}

void Engine::installCachedTable(CachedTable* table) {
    if (!table) return;
    int slot = int((uint32_t(table->tableHandle()) >> 26) & 31);
    // Slot 0 is not usable: a row handle with slot 0 has its top six bits clear and would be taken
    // for a file offset.
    if (slot == 0) return;
    // The new reference is taken before the old one is dropped, so installing the table already in
    // the slot cannot destroy it.
    table->addRef();
    CachedTable* old = slots[slot];
    slots[slot] = table;
    if (old) old->release();
}

void Engine::destroy() {
    for (int slot = SLOT_COUNT - 1; slot >= 1; --slot) {
        if (slots[slot]) slots[slot]->release();
        slots[slot] = nullptr;
    }
    pages.destroy();
}

void Engine::release() {
    if (--refCount > 0) return;
    // The owner is read out first, as it is still needed to free the engine after its destructor
    // has run.
    Allocator* owner = allocator ? allocator : heapAllocator();
    Allocator* saved = db_engine_detail::currentAllocator;
    // The engine's arrays are freed through the current allocator, which may belong to another
    // engine at this point. It is switched for the teardown and put back at the end.
    db_engine_detail::currentAllocator = owner;
    destroy();
    if (db_engine_detail::currentEngine == this) db_engine_detail::currentEngine = nullptr;
    this->~Engine();
    owner->free(this);
    db_engine_detail::currentAllocator = saved;
}

// ---- interface ----

Interface* Interface::create(Reader* reader, Allocator* allocator, uint8_t* buffer,
                             uint32_t bufferSize, uint32_t pageSize) {
    // Set before the first allocation, so that both objects and the page arrays come from the
    // allocator that will later free them.
    db_engine_detail::currentAllocator = allocator ? allocator : heapAllocator();
    void* block = DB::alloc(sizeof(Interface));
    void* engineBlock = DB::alloc(sizeof(Engine));
    if (!block || !engineBlock) {
        DB::free(block);
        DB::free(engineBlock);
        setError("record database: out of memory for the engine");
        return nullptr;
    }
    Interface* self = new (block) Interface();
    self->engine_ = new (engineBlock) Engine();
    self->engine_->allocator = db_engine_detail::currentAllocator;
    // The new engine stays current after create returns. Code that was using another engine must
    // make that one current again.
    setCurrent(self->engine_);
    self->engine_->pages.init(reader, buffer, bufferSize, pageSize);
    return self;
}

void Interface::release() {
    // Taken before the engine is released, since the engine may be gone by the time this object's
    // own block is freed.
    Allocator* owner = engine_ && engine_->allocator ? engine_->allocator : heapAllocator();
    if (engine_) engine_->release();
    engine_ = nullptr;
    this->~Interface();
    owner->free(this);
}

void Interface::reload(uint8_t* buffer, uint32_t bufferSize, uint32_t pageSize) {
    // Making this engine current also selects its allocator, which init needs to free the old page
    // arrays and allocate new ones.
    makeCurrent();
    Reader* reader = engine_->pages.reader();
    engine_->pages.init(reader, buffer, bufferSize, pageSize);
}

void Interface::setReader(Reader* reader) {
    makeCurrent();
    PageCache& pages = engine_->pages;
    // init clears these members before it sets them, so they are copied out first. The same buffer
    // is reused, but its content counts as unloaded and is read again from the new reader.
    uint8_t* buffer = pages.buffer();
    uint32_t size = pages.bufferSize(), pageSize = pages.pageSize();
    pages.init(reader, buffer, size, pageSize);
}

void Interface::makeCurrent() {
    setCurrent(engine_);
}

void Interface::setTableCount(int count) {
    if (engine_) engine_->tables = count;
}

CachedTable* Interface::cachedTableByName(const char* name) {
    makeCurrent();
    CachedTable* table = cachedTableAt(tablePosition(name));
    // The caller gets a reference of its own and must release it; cachedTableAt returns the
    // pointer without one.
    if (table) table->addRef();
    return table;
}

WriterContext Interface::openWriter(const RowKey& key) {
    makeCurrent();
    return WriterContext(engine_, key);
}

// ---- tables ----

int tableCount() {
    Engine* engine = db_engine_detail::currentEngine;
    if (!engine) return 0;
    // A count given through setTableCount wins over the word in the file, as long as it is not
    // negative. A failed read or a negative word counts as no tables.
    int32_t count = engine->tables >= 0 ? engine->tables : engine->readWord(DIR_TABLE_COUNT);
    return count > 0 ? count : 0;
}

int tablePosition(const char* name) {
    Engine* engine = db_engine_detail::currentEngine;
    if (!engine || !name) return -1;
    int64_t position =
        db_engine_detail::namePosition(engine, engine->readWord(DIR_NAME_TABLE), name);
    // The position comes from a hash, so an unknown name can land on a real table. The range check
    // comes first because the position indexes the directory, then the table's own name decides.
    if (position < 0 || position >= tableCount()) {
        setError("record database: no table \"%s\"", name);
        return -1;
    }
    Handle table = engine->readWord(DIR_TABLES + 4 * Handle(position));
    Handle desc = engine->readWord(table + TABLE_DESCRIPTOR);
    if (!db_engine_detail::stringEquals(engine, engine->readWord(desc + DESC_NAME), name)) {
        setError("record database: no table \"%s\"", name);
        return -1;
    }
    return int(position);
}

Handle tableHandle(const char* name) {
    return tableHandleAt(tablePosition(name));
}

Handle tableDescriptor(const char* name) {
    Handle table = tableHandle(name);
    // A handle other than NO_ROW means tableCount was above zero, which needs a current engine, so
    // the pointer is not null here.
    return table == NO_ROW ? NO_ROW
                           : db_engine_detail::currentEngine->readWord(table + TABLE_DESCRIPTOR);
}

FieldName tableNameAt(int position) {
    FieldName name;
    if (position < 0 || position >= tableCount()) return name;
    Handle table = db_engine_detail::currentEngine->readWord(DIR_TABLES + 4 * position);
    return Table::tableName(db_engine_detail::currentEngine->readWord(table + TABLE_DESCRIPTOR));
}

Handle tableHandleAt(int position) {
    if (position < 0 || position >= tableCount()) return NO_ROW;
    return db_engine_detail::currentEngine->readWord(DIR_TABLES + 4 * position);
}

CachedTable* cachedTableForDescriptor(Handle descriptor) {
    Engine* engine = db_engine_detail::currentEngine;
    if (!engine) return nullptr;
    for (int slot = 1; slot < Engine::SLOT_COUNT; ++slot)
        if (engine->slots[slot] && engine->slots[slot]->descriptor() == descriptor)
            return engine->slots[slot];
    return nullptr;
}

CachedTable* cachedTableAt(int position) {
    Engine* engine = db_engine_detail::currentEngine;
    if (!engine || position < 0 || position + 1 >= Engine::SLOT_COUNT) return nullptr;
    // Tables are found one slot above their position, because slot 0 is not used: position 0 is in
    // slot 1. Null means the table has no cached copy or its position is beyond the slots.
    return engine->slots[position + 1];
}

int32_t tableRowCount(Handle table) {
    if (table == NO_ROW || !db_engine_detail::currentEngine) return 0;
    int32_t count = db_engine_detail::currentEngine->readWord(table + TABLE_ROW_COUNT);
    return count > 0 ? count : 0;
}

Handle tableDescriptorOf(Handle table) {
    if (table == NO_ROW || !db_engine_detail::currentEngine) return NO_ROW;
    bool ok = true;
    Handle desc = db_engine_detail::currentEngine->readWord(table + TABLE_DESCRIPTOR, &ok);
    return ok ? desc : NO_ROW;
}

int32_t tableRowSize(Handle table) {
    return Table::rowSize(tableDescriptorOf(table));
}

Handle rowHandle(Handle table, int index) {
    // The index is not checked against the row count; that is up to the caller.
    return table + TABLE_ROWS + index * tableRowSize(table);
}

int rowIndex(Handle table, Handle row) {
    int32_t size = tableRowSize(table);
    // The division rounds down, so a handle inside a row gives the index of that row. Without a
    // usable row size the result is -1.
    return size > 0 ? (row - table - TABLE_ROWS) / size : -1;
}

Handle rowHandleWithHiding(Handle table, int index) {
    if (table == NO_ROW || index < 0) return NO_ROW;
    Handle desc = tableDescriptorOf(table);
    // For a file table, the cached table with the same descriptor says which rows are hidden. A
    // handle of the cached table itself skips the test, and neither path checks the index against
    // the row count.
    if (!db_engine_detail::isCachedHandle(table)) {
        CachedTable* cached = cachedTableForDescriptor(desc);
        if (cached && cached->isHidden(index)) return NO_ROW;
    }
    return table + TABLE_ROWS + index * Table::rowSize(desc);
}

// ---- fields ----

namespace db_engine_detail {
// Field counts by kind, in the order the fields are numbered: int, float, string, packed. They may
// be used only when ok is true.
struct Counts {
    int32_t n[4] = {0, 0, 0, 0};
    bool ok = false;
    int total() const { return n[0] + n[1] + n[2] + n[3]; }
};
Counts counts(Handle descriptor) {
    Counts c;
    Engine* engine = currentEngine;
    if (!engine || descriptor == NO_ROW) return c;
    if (const uint8_t* words = engine->resolveSpan(descriptor + DESC_NINT, 16)) {
        c.ok = true;
        for (int k = 0; k < 4; ++k) {
            c.n[k] = int32_t(loadU32(words + 4 * k));
            // The file check allows no more than 0xFFFF fields of a kind: their sum and their
            // byte offsets then fit an int.
            if (c.n[k] < 0 || c.n[k] > 0xFFFF) c.ok = false;
        }
        return c;
    }
    BaseScope base(engine, descriptor);
    if (!base.ok()) return c;
    c.ok = true;
    for (int k = 0; k < 4; ++k) {
        // A failed read clears ok and a good one leaves it, so one bad word spoils the whole
        // result.
        c.n[k] = base.word(engine, DESC_NINT + 4 * k, &c.ok);
        if (c.n[k] < 0 || c.n[k] > 0xFFFF) c.ok = false;
    }
    return c;
}
} // namespace db_engine_detail
namespace Table {

int fieldCount(Handle descriptor) {
    db_engine_detail::Counts c = db_engine_detail::counts(descriptor);
    return c.ok ? c.total() : 0;
}

int keyCount(Handle descriptor) {
    db_engine_detail::Counts c = db_engine_detail::counts(descriptor);
    // The int fields come first and serve as the keys, so a key index is also a field index.
    return c.ok ? c.n[0] : 0;
}

int32_t rowSize(Handle descriptor) {
    if (!db_engine_detail::currentEngine || descriptor == NO_ROW) return 0;
    return db_engine_detail::currentEngine->readWord(descriptor + DESC_ROW_SIZE);
}

int findField(Handle descriptor, const char* name) {
    Engine* engine = db_engine_detail::currentEngine;
    db_engine_detail::Counts c = db_engine_detail::counts(descriptor);
    if (!c.ok || !name) return -1;
    int64_t position = db_engine_detail::namePosition(
        engine, engine->readWord(descriptor + DESC_FIELD_NAMES), name);
    if (position < 0 || position >= c.total()) return -1;
    Handle at = NO_ROW;
    // The descriptor lists an 8-byte range for each packed field and then a 4-byte name handle for
    // each field. With 2 packed fields, the name of field 5 is at DESC_RANGES + 16 + 20.
    if (!db_engine_detail::offsetHandle(descriptor,
                                        DESC_RANGES + 8 * int64_t(c.n[3]) + 4 * position, &at))
        return -1;
    return db_engine_detail::stringEquals(engine, engine->readWord(at), name) ? int(position) : -1;
}

FieldDesc getFieldDesc(Handle descriptor, int index) {
    Engine* engine = db_engine_detail::currentEngine;
    db_engine_detail::Counts c = db_engine_detail::counts(descriptor);
    if (!c.ok || index < 0 || index >= c.total()) return FieldDesc::absent();
    int words = c.n[0] + c.n[1] + c.n[2];
    // Int, float and string fields take one 4-byte word each, so their index alone gives their
    // place in the row. Packed fields follow as a run of bits.
    if (index < c.n[0]) return FieldDesc::word(index, FIELD_INT);
    if (index < c.n[0] + c.n[1]) return FieldDesc::word(index, FIELD_FLOAT);
    if (index < words) return FieldDesc::word(index, FIELD_STRING);
    db_engine_detail::BaseScope base(engine, descriptor + DESC_RANGES);
    if (!base.ok()) return FieldDesc::absent();
    bool ok = true;
    int bit = 0;
    int j = index - words;
    // A packed field starts where the widths of those before it end, so they are all added up.
    // After 3 word fields and packed widths of 3 and 7 bits, the next field starts at bit 10: byte
    // 12 + 1 = 13, bit 2. The loop ends because j is below the packed count.
    for (int i = 0;; ++i) {
        int32_t minimum = base.word(engine, 8 * i, &ok);
        int32_t maximum = base.word(engine, 8 * i + 4, &ok);
        // Subtracted as unsigned because a range such as INT32_MIN to INT32_MAX would overflow a
        // signed int.
        int width = packedWidth(int32_t(uint32_t(maximum) - uint32_t(minimum)));
        if (!ok || width == 0) return FieldDesc::absent();
        if (i == j) return {4 * words + bit / 8, bit % 8, width, minimum, maximum, FIELD_PACKED};
        bit += width;
    }
}

FieldDesc getFieldDescByName(Handle descriptor, const char* name) {
    int index = findField(descriptor, name);
    // An unknown name gives the absent descriptor, which readField answers with 0.
    return index < 0 ? FieldDesc::absent() : getFieldDesc(descriptor, index);
}

int getFieldKind(Handle descriptor, const char* name) {
    return getFieldDescByName(descriptor, name).kind;
}

FieldName fieldName(Handle descriptor, int index) {
    FieldName name;
    db_engine_detail::Counts c = db_engine_detail::counts(descriptor);
    Handle at = NO_ROW;
    if (!c.ok || index < 0 || index >= c.total() ||
        !db_engine_detail::offsetHandle(descriptor, DESC_RANGES + 8 * int64_t(c.n[3]) + 4 * index,
                                        &at))
        return name;
    readStringRecord(db_engine_detail::currentEngine->readWord(at), &name);
    return name;
}

FieldName tableName(Handle descriptor) {
    FieldName name;
    if (db_engine_detail::currentEngine && descriptor != NO_ROW)
        readStringRecord(db_engine_detail::currentEngine->readWord(descriptor + DESC_NAME), &name);
    return name;
}

} // namespace Table

int32_t readField(const FieldDesc& desc, Handle row) {
    Engine* engine = db_engine_detail::currentEngine;
    // Each failure returns 0, the same as a stored 0, so callers who must tell them apart have to
    // check the descriptor and row themselves.
    if (!engine || row == NO_ROW || desc.isAbsent() || desc.byteOffset < 0) return 0;
    // Packed fields need not start on a byte: 32 bits starting at bit 7 touch 5 bytes, more than a
    // word holds.
    uint8_t bytes[8] = {};
    int span = desc.byteSpan();
    if (span <= 0 || span > 8 || !engine->readBytes(row + desc.byteOffset, uint32_t(span), bytes))
        return 0;
    return decodeField(bytes, desc);
}

bool readStringRecord(Handle handle, FieldName* text) {
    // Cleared first and again if a later piece fails, so a false result never leaves part of a
    // string behind. An empty stored string returns true.
    text->clear();
    Engine* engine = db_engine_detail::currentEngine;
    if (!engine) return false;
    bool ok = true;
    // The record is a 16-bit length followed by that many bytes; the length, not a terminator,
    // ends the text.
    uint32_t length = engine->readHalf(handle, &ok);
    if (!ok) return false;
    if (const uint8_t* bytes = engine->resolveSpan(handle + 2, length)) {
        text->assign(reinterpret_cast<const char*>(bytes), length);
        return true;
    }
    char chunk[256];
    for (uint32_t done = 0; done < length;) {
        uint32_t n = std::min<uint32_t>(sizeof chunk, length - done);
        if (!engine->readBytes(handle + 2 + Handle(done), n, chunk)) {
            text->clear();
            return false;
        }
        text->append(chunk, n);
        done += n;
    }
    return true;
}

// ---- row ranges ----

RowRanges RowRanges::fromTable(Handle table) {
    RowRanges set;
    set.table = table;
    // NO_ROW gives a set with no ranges, while an empty table gives one range of length 0; both
    // count 0 rows.
    if (table != NO_ROW) set.ranges.push_back({0, tableRowCount(table)});
    return set;
}

int RowRanges::count() const {
    int total = 0;
    // Hidden rows are included, since only the range lengths are added.
    for (const Range& r : ranges)
        total += r.end - r.start;
    return total;
}

Handle RowRanges::rowAt(int position) const {
    if (position < 0) return NO_ROW;
    for (const Range& r : ranges) {
        int length = r.end - r.start;
        // Positions run on from one range to the next: with [2, 5) and [9, 12), position 4 is row
        // 10. A hidden row keeps its position and gives NO_ROW, so NO_ROW alone does not mark the
        // end of the set.
        if (position < length) return rowHandleWithHiding(table, r.start + position);
        position -= length;
    }
    return NO_ROW;
}

int keyUpperBound(Handle table, int keyIndex, int32_t value, int start, int end) {
    Engine* engine = db_engine_detail::currentEngine;
    int32_t size = tableRowSize(table);
    // Returning start makes the range before the bound empty when the table cannot be read.
    if (!engine || size <= 0) return start;
    db_engine_detail::KeyReader keys(engine, table, size, start, end);
    return db_engine_detail::upperBound(keys, keyIndex, value, start, end);
}

bool keyEqualRange(Handle table, int keyIndex, int32_t value, int start, int end, int* lower,
                   int* upper) {
    Engine* engine = db_engine_detail::currentEngine;
    int32_t size = tableRowSize(table);
    if (!engine || table == NO_ROW || size <= 0) return false;
    db_engine_detail::KeyReader keys(engine, table, size, start, end);
    int u = db_engine_detail::upperBound(keys, keyIndex, value, start, end);
    // Steps back from the upper bound over the equal keys. If the value is absent nothing is
    // stepped over, and both bounds are the place where it would go.
    int l = u;
    while (l > start && keys.key(l - 1, keyIndex) == value)
        --l;
    *lower = l;
    *upper = u;
    return true;
}

// Keeps the rows whose key passes the test. The rows of each range must be sorted by that key.
// With keys 10, 20, 20, 30 and value 20 the bounds are 1 and 3, so KEY_EQ leaves [1, 3), KEY_GT
// [3, 4), KEY_LT [0, 1), and KEY_NE both of the last two.
void RowRanges::narrow(int keyIndex, KeyTest test, int32_t value) {
    // KEY_NE appends ranges while the loop runs. The count is fixed here so that those pieces,
    // already tested, are not visited again.
    size_t original = ranges.size();
    for (size_t i = 0; i < original; ++i) {
        Range r = ranges[i];
        int lower, upper;
        if (!keyEqualRange(table, keyIndex, value, r.start, r.end, &lower, &upper)) return;
        switch (test) {
        case KEY_EQ:
            ranges[i] = {lower, upper};
            break;
        case KEY_GT:
            ranges[i] = {upper, r.end};
            break;
        case KEY_GE:
            ranges[i] = {lower, r.end};
            break;
        case KEY_LT:
            ranges[i] = {r.start, lower};
            break;
        case KEY_LE:
            ranges[i] = {r.start, upper};
            break;
        case KEY_NE:
            ranges[i] = {r.start, lower};
            // The second half goes to the end of the list, out of order, and normalise sorts it
            // into place.
            ranges.push_back({upper, r.end});
            break;
        }
    }
    normalise();
}

void RowRanges::add(const RowRanges& other) {
    // Only the row indexes are taken over, not the other set's table, so both sets must be about
    // the same table.
    ranges.insert(ranges.end(), other.ranges.begin(), other.ranges.end());
    normalise();
}

// Sorts the ranges, then joins those that overlap or touch, so that count and rowAt see each row
// once: [0, 3), [3, 5), [8, 9) become [0, 5), [8, 9). Empty ranges are dropped, except that the
// last range stays even when empty.
void RowRanges::normalise() {
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    size_t i = 0;
    while (i < ranges.size()) {
        bool last = i + 1 == ranges.size();
        if (!last && ranges[i].end == ranges[i].start) {
            ranges.erase(ranges.begin() + long(i));
            i = 0;
        } else if (!last && ranges[i].end >= ranges[i + 1].start) {
            // The larger end is kept because a range may lie wholly inside the one before it, as
            // [2, 4) does in [0, 9).
            ranges[i].end = std::max(ranges[i].end, ranges[i + 1].end);
            ranges.erase(ranges.begin() + long(i) + 1);
            i = 0;
        } else {
            ++i;
        }
    }
}

RowRanges fileRowRanges(const char* tableName) {
    return RowRanges::fromTable(tableHandle(tableName));
}

RowRanges cachedRowRanges(const char* tableName) {
    CachedTable* table = cachedTableAt(tablePosition(tableName));
    if (!table) return RowRanges();
    // The ranges are built on the cached table's own handle, so its rows are read from the cached
    // copy and not from the file. A table without a cached copy gives an empty set.
    return RowRanges::fromTable(table->tableHandle());
}

} // namespace DB
