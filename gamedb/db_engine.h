// The record database engine: serves one database file from one memory block, whole or through
// a page cache with least-recently-used replacement, turns handles into bytes, finds tables and
// fields by name and keeps the row sets that queries narrow by binary search on key fields.
//
// One engine at a time is current; the lookups below work on the current engine. Every read is
// bounds-checked: a handle outside the file or a cached table's buffers reads as 0 / fails, and
// DB::lastError() says why.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gamedb/db_field_name.h"
#include "gamedb/db_format.h"

namespace DB {

class CachedTable;
class Engine;
class Query; // the query interface's handle type
class WriterContext;
struct RowKey;

// Where a database's engine objects, page tables, cached tables and queries are allocated.
class Allocator {
  public:
    virtual ~Allocator() = default;
    virtual void* alloc(size_t size) = 0;
    virtual void free(void* block) = 0;
};
// A process-wide allocator on the C heap, current until a database makes its own current.
Allocator* heapAllocator();
// Allocate / free through the current allocator.
void* alloc(size_t size);
void free(void* block);

// The file behind an engine.
class Reader {
  public:
    virtual ~Reader() = default;
    virtual uint32_t size() = 0;
    // Reads at most length bytes at offset, never past the end of the file; returns the count.
    virtual uint32_t read(uint32_t offset, uint32_t length, void* destination) = 0;
};

// A reader over a block of memory that the caller keeps alive (tests, in-memory databases).
class MemoryReader : public Reader {
  public:
    MemoryReader(const void* data, uint32_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint32_t size() override { return size_; }
    uint32_t read(uint32_t offset, uint32_t length, void* destination) override;

  private:
    const uint8_t* data_;
    uint32_t size_;
};

// The page cache of an engine.
class PageCache {
  public:
    static constexpr int BASE_STACK_DEPTH = 8;

    struct PageEntry {
        uint8_t loaded;
        uint32_t bufferOffset; // valid when present
        uint32_t lastUse;
        bool present;
    };

    void init(Reader* reader, uint8_t* buffer, uint32_t bufferSize, uint32_t pageSize);
    void destroy();

    // Address of length bytes of the file at offset, valid until the next resolve; null (and
    // DB::lastError set) when the bytes lie outside the file or cannot be held in one page.
    const uint8_t* resolve(uint32_t offset, uint32_t length);

    // The base-handle stack: records with several fields are read as (top + field offset).
    // Push fails (false, with DB::lastError) when all 8 entries are in use.
    bool pushBase(Handle handle);
    void popBase();
    Handle topBase() const { return depth_ > 0 ? baseStack_[depth_ - 1] : NO_ROW; }
    int baseDepth() const { return depth_; }

    void advanceClock() { ++clock_; }
    bool isWhole() const { return whole_; }
    bool hasRead() const { return faults_ > 0; }
    uint32_t faultCount() const { return faults_; }
    uint32_t accessClock() const { return clock_; }
    uint32_t pageSize() const { return pageSize_; }
    uint32_t slotCount() const { return slotCount_; }
    uint32_t pageCount() const { return pageCount_; }
    uint32_t fileSize() const { return fileSize_; }
    Reader* reader() const { return reader_; }
    uint8_t* buffer() const { return buffer_; }
    uint32_t bufferSize() const { return bufferSize_; }
    // File offset of the page held by a buffer slot (tests follow the replacement order).
    uint32_t slotOffset(uint32_t slot) const { return slot < slotCount_ ? slots_[slot] : 0; }
    bool isPagePresent(uint32_t page) const { return page < pageCount_ && pages_[page].present; }

  private:
    void fault(uint32_t offset);

    Reader* reader_ = nullptr;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint32_t pageSize_ = 0;
    uint32_t pageShift_ = 0;
    uint32_t pageMask_ = 0;
    uint32_t slotCount_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t fileSize_ = 0;
    PageEntry* pages_ = nullptr;
    uint32_t* slots_ = nullptr;
    Handle baseStack_[BASE_STACK_DEPTH] = {};
    int depth_ = 0;
    uint32_t clock_ = 0;
    uint32_t faults_ = 0;
    bool whole_ = false;
};

class Engine {
  public:
    static constexpr int SLOT_COUNT = 32;

    int refCount = 1;
    Allocator* allocator = nullptr;
    PageCache pages;
    // slots[0] is the directory handle (0); slots[1..31] the cached table of the table at
    // directory position slot - 1, each holding one reference.
    CachedTable* slots[SLOT_COUNT] = {};
    // Tables in the directory as the file's check found them; -1: read the directory's count.
    int32_t tables = -1;

    // Bytes at a handle (file or cached table), valid until the next resolve; null when the
    // handle and length do not lie inside what the handle addresses.
    const uint8_t* resolve(Handle handle, uint32_t length);
    // Writable bytes of a cached-table handle (file handles are read-only: null).
    uint8_t* resolveCached(Handle handle, uint32_t length);
    // Bytes at a handle that lie in one block that no page fault can move: a cached table's, or
    // the file's when it is wholly in memory. Valid until the next resolve or table change; null
    // (and no error) when the bytes are paged, so that the caller reads them word by word.
    const uint8_t* resolveSpan(Handle handle, uint32_t length);

    // Checked reads (0 when out of range; ok, when given, says whether the read succeeded).
    int32_t readWord(Handle handle, bool* ok = nullptr);
    uint16_t readHalf(Handle handle, bool* ok = nullptr);
    bool readBytes(Handle handle, uint32_t length, void* destination);

    // Installs a cached table in its slot (taking a reference, releasing the old one).
    void installCachedTable(CachedTable* table);
    // Releases the cached tables (slots 31..1), then the page tables.
    void destroy();
    void addRef() { ++refCount; }
    void release();
};

// The current database: engine, its page cache and its allocator, changed together.
Engine* getCurrent();
void setCurrent(Engine* engine);
Allocator* getCurrentAllocator();

// The reason of the last failed lookup or load (empty when none); cleared by clearError.
const char* lastError();
void clearError();
void setError(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Interface {
  public:
    // Makes the allocator current, allocates an engine through it and makes it current. Reads
    // nothing. Null when allocation fails.
    static Interface* create(Reader* reader, Allocator* allocator, uint8_t* buffer,
                             uint32_t bufferSize, uint32_t pageSize);
    // Drops the interface's engine reference (the engine is destroyed at 0) and frees the object.
    void release();

    void reload(uint8_t* buffer, uint32_t bufferSize, uint32_t pageSize);
    void setReader(Reader* reader);
    void makeCurrent();
    // The number of tables in the directory, as the file's check found it.
    void setTableCount(int count);
    Engine* engine() const { return engine_; }

    // The cached table of the named table with one more reference, or null.
    CachedTable* cachedTableByName(const char* name);
    // A writer for inserting a row with the given key (makes the database current).
    WriterContext openWriter(const RowKey& key);
    // Starts a query on a table (defined by the query interface).
    Query table(const char* name);

  private:
    Engine* engine_ = nullptr;
};

// Table lookups on the current engine. A name that the file lacks gives -1 / null: the position
// from the name table is range-checked and the stored table name compared.
Handle tableHandle(const char* name);
Handle tableDescriptor(const char* name);
int tablePosition(const char* name);
int tableCount();
// The name of the table at a directory position (empty when out of range).
FieldName tableNameAt(int position);
// The table handle at a directory position (-1 when out of range).
Handle tableHandleAt(int position);
// The cached table whose file table has the descriptor (slots 1..31 in order), or null.
CachedTable* cachedTableForDescriptor(Handle descriptor);
// The cached table of a directory position in the current engine, or null.
CachedTable* cachedTableAt(int position);

// A table handle (file table or cached table): row count, descriptor and rows.
int32_t tableRowCount(Handle table);
Handle tableDescriptorOf(Handle table);
int32_t tableRowSize(Handle table);
Handle rowHandle(Handle table, int index);
int rowIndex(Handle table, Handle row);
// -1 when the table is a file table whose cached table hides the row.
Handle rowHandleWithHiding(Handle table, int index);

// Field lookups on a table descriptor.
namespace Table {
int findField(Handle descriptor, const char* name);
FieldDesc getFieldDesc(Handle descriptor, int index);
FieldDesc getFieldDescByName(Handle descriptor, const char* name);
int getFieldKind(Handle descriptor, const char* name);
int fieldCount(Handle descriptor);
int keyCount(Handle descriptor); // the int fields, which are the key fields
int32_t rowSize(Handle descriptor);
FieldName fieldName(Handle descriptor, int index);
FieldName tableName(Handle descriptor);
} // namespace Table

// The 32-bit value of a field of a row (int, float bits, string handle or packed value); 0 for an
// absent field or a row of -1.
int32_t readField(const FieldDesc& desc, Handle row);
// The text of a string record; false (and empty text) when the handle is not a valid record.
bool readStringRecord(Handle handle, FieldName* text);

// Key tests of row narrowing.
enum KeyTest : int { KEY_EQ, KEY_NE, KEY_GT, KEY_GE, KEY_LT, KEY_LE };

// A set of rows of one table: half-open index ranges in the table's order.
struct RowRanges {
    struct Range {
        int start;
        int end;
    };
    std::vector<Range> ranges;
    Handle table = NO_ROW; // file table or cached table; -1 for none
    int level = -1;        // index of the last key field narrowed, -1 when none

    static RowRanges fromTable(Handle table); // one range [0, row count); empty when -1
    int count() const;                        // hiding is not looked at
    Handle rowAt(int position) const;         // with hiding; -1 past the end
    // Narrows every range by key field k against value, then normalises.
    void narrow(int keyIndex, KeyTest test, int32_t value);
    void add(const RowRanges& other); // union, normalised
    void normalise();
    bool empty() const { return count() == 0; }
};

// File rows of a table by name (all rows); the cached table's rows by name (an empty set with
// table -1 when the table has none).
RowRanges fileRowRanges(const char* tableName);
RowRanges cachedRowRanges(const char* tableName);

// Upper bound of key field k == value in rows [start, end) of a table (hiding not applied).
int keyUpperBound(Handle table, int keyIndex, int32_t value, int start, int end);
// The rows of [start, end) whose key field k equals value, as narrowing finds them: the upper
// bound, and the lower bound found by scanning back from it. False (bounds untouched) when the
// table cannot be read.
bool keyEqualRange(Handle table, int keyIndex, int32_t value, int start, int end, int* lower,
                   int* upper);

} // namespace DB
