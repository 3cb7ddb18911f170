// Cached tables: the in-memory layer of a writable table. It holds new rows, copies of changed
// file rows and the strings written into them, and hides the file rows it replaces; queries read
// the visible file rows and then the cached rows. Database files are never written.
//
// A cached table's row buffer starts with the same 8-byte header as a file table record, so its
// handle ((directory position + 1) << 26) works with every row function of the engine.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "gamedb/db_engine.h"

namespace DB {

// The key values of a row to insert; slot k is key field k.
struct RowKey {
    static constexpr int SLOTS = 3;
    struct Slot {
        bool given = false;
        int32_t value = 0;
        FieldName name; // for the caller's reference; the engine keys by position
    };
    Slot slots[SLOTS];

    RowKey() = default;
    RowKey(const char* name, int32_t value) { set(0, name, value); }
    RowKey& set(int slot, const char* name, int32_t value) {
        slots[slot].given = true;
        slots[slot].value = value;
        slots[slot].name = name;
        return *this;
    }
};

// A value to write into one named field of a row.
class FieldValue {
  public:
    explicit FieldValue(const char* fieldName) : name_(fieldName) {}
    virtual ~FieldValue() = default;
    // Looks the field up in the descriptor; unbound (kind absent) when the table lacks it.
    virtual void bind(Handle descriptor, Handle row);
    // Stores the work value into the row bytes; string forms write their record at
    // stringDestination, whose handle is stringHandle.
    virtual void write(uint8_t* row, uint8_t* stringDestination, Handle stringHandle) = 0;
    // Bytes of string buffer the write needs (0 for ints).
    virtual int stringBytes() const { return 0; }
    const FieldName& fieldName() const { return name_; }
    const FieldDesc& desc() const { return desc_; }
    bool isBound() const { return !desc_.isAbsent(); }

  protected:
    FieldName name_;
    Handle boundDescriptor_ = NO_ROW;
    FieldDesc desc_ = FieldDesc::absent();
};

// Sets an int (or packed, clamped to its range) field.
class IntFieldValue : public FieldValue {
  public:
    IntFieldValue(const char* fieldName, int32_t value) : FieldValue(fieldName), value_(value) {}
    void bind(Handle descriptor, Handle row) override;
    void write(uint8_t* row, uint8_t* stringDestination, Handle stringHandle) override;

  protected:
    int32_t value_;
    int32_t work_ = 0;
};

// Adds to an int field: work = the row's current value + value.
class IntFieldIncrement : public IntFieldValue {
  public:
    IntFieldIncrement(const char* fieldName, int32_t value) : IntFieldValue(fieldName, value) {}
    void bind(Handle descriptor, Handle row) override;
};

// Sets a float field to the value (an int or packed field takes it rounded toward zero).
class FloatFieldValue : public IntFieldValue {
  public:
    FloatFieldValue(const char* fieldName, float value)
        : IntFieldValue(fieldName, 0), float_(value) {}
    void bind(Handle descriptor, Handle row) override;

  private:
    float float_;
};

// Sets a string field to a text.
class TextFieldValue : public FieldValue {
  public:
    TextFieldValue(const char* fieldName, const char* text) : FieldValue(fieldName), text_(text) {}
    void write(uint8_t* row, uint8_t* stringDestination, Handle stringHandle) override;
    int stringBytes() const override;

  private:
    FieldName text_;
};

class CachedTable {
  public:
    // Made on the current engine for the table at a directory position: extra rows and string
    // bytes of capacity; startEmpty false starts with copies of all file rows (which hides
    // them). Allocated through the current allocator; null on failure. Not growable.
    static CachedTable* create(int position, Handle fileTable, int extraRows, int extraStringBytes,
                               bool startEmpty);
    void addRef() { ++refCount_; }
    void release();
    int refCount() const { return refCount_; }

    void setGrowable(bool growable) { growable_ = growable; }
    bool growable() const { return growable_; }

    // Inserts a zeroed row at the place of its key (unset key slots are filled with the next
    // key); returns its index, or -1 when the table is full. The key is updated with the
    // values used.
    int newRow(RowKey& key);
    // First change of file row: hides it and copies it into the cached table (touched).
    // Returns the cached row's handle, or -1 when the table is full.
    Handle copyOnWrite(Handle fileRow, Handle fileTable);
    // Writes one value into a cached row. False when the row is -1 or the text does not fit
    // the string buffer (nothing written). A value whose field the table lacks writes nothing
    // and counts as success.
    bool writeValue(Handle row, FieldValue& value);
    // True when every value fits (a row insert and its texts are refused as a whole).
    bool hasStringRoom(std::initializer_list<FieldValue*> values) const;
    void deleteRow(int index);
    void hideFileRow(int index);
    bool isHidden(int fileIndex) const;
    // Back to the file's state: strings gone, hidden bits clear, rows empty or copied again.
    void reset();

    void prepareTouched();
    void clearTouched();
    bool isTouched(Handle row) const;
    bool hasRoom(int rows) const;

    Handle tableHandle() const { return tableHandle_; }
    int position() const { return int((uint32_t(tableHandle_) >> 26) & 31) - 1; }
    Handle descriptor() const;
    int rowCount() const;
    int32_t rowSize() const { return rowSize_; }
    int fileRowCount() const { return fileRowCount_; }
    Handle rowHandle(int index) const { return tableHandle_ + TABLE_ROWS + index * rowSize_; }
    int stringBytesUsed() const { return int(strings_.size); }
    int stringCapacity() const { return int(strings_.capacity); }
    int rowCapacity() const;

    // The engine resolves cached handles through these (checked against the used size).
    uint8_t* rowData(uint32_t offset, uint32_t length);
    uint8_t* stringData(uint32_t offset, uint32_t length);

  private:
    struct Buffer {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        uint32_t capacity = 0;
    };
    CachedTable() = default;
    bool reserve(Buffer& buffer, uint32_t capacity);
    bool insertBytes(Buffer& buffer, uint32_t at, uint32_t count);
    void eraseBytes(Buffer& buffer, uint32_t at, uint32_t count);
    void fillFromFile();
    void setRowCount(int count);
    int32_t keyOfRow(const uint8_t* row, int k) const;
    void destroy();

    int refCount_ = 1;
    Allocator* allocator_ = nullptr;
    Buffer rows_;
    Buffer strings_;
    Buffer touched_;
    uint8_t* hidden_ = nullptr;
    Handle tableHandle_ = 0;
    Handle fileTable_ = NO_ROW;
    Handle descriptor_ = NO_ROW;
    int fileRowCount_ = 0;
    int32_t rowSize_ = 0;
    int keyCount_ = 0;
    bool growable_ = false;
    bool startEmpty_ = true;
};

class RowInserter;

// What Interface::openWriter returns: a row key bound to an engine.
class WriterContext {
  public:
    WriterContext(Engine* engine, const RowKey& key) : engine_(engine), key_(key) {}
    // An inserter for the named table; its cached table is null when the table has none.
    RowInserter insertInto(const char* tableName);

  private:
    Engine* engine_;
    RowKey key_;
};

class RowInserter {
  public:
    RowInserter(Engine* engine, const RowKey& key, Handle descriptor, CachedTable* table);
    RowInserter(RowInserter&& other) noexcept;
    RowInserter(const RowInserter&) = delete;
    RowInserter& operator=(const RowInserter&) = delete;
    ~RowInserter();

    // Inserts a row with the key and the values (argument order). False when the table has no
    // cached table, no room for the row or no room for its texts (then nothing is inserted).
    bool insert(std::initializer_list<FieldValue*> values = {});
    // Inserts a row with no values when insert was never called, then detaches.
    bool finish();
    // The key the last insert used (auto-filled slots included).
    const RowKey& key() const { return usedKey_; }
    // Index of the last inserted row, -1 when none.
    int insertedIndex() const { return insertedIndex_; }

  private:
    Engine* engine_;
    RowKey key_;
    RowKey usedKey_;
    Handle descriptor_;
    CachedTable* table_;
    bool inserted_ = false;
    int insertedIndex_ = -1;
};

} // namespace DB
