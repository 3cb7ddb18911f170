/*
 * Keeps an editable layer in memory over one table of a read-only file: a row buffer sorted by
 * key, a string buffer, a hidden bit per file row and an optional touched byte per cached row. An
 * insert binds its values, checks the string room, lets newRow choose key and place, then writes
 * each value through writeValue, which appends texts and stores their handles in the row. A change
 * to a file row starts with copyOnWrite, which copies the row and hides the original. Handles are
 * byte offsets, so inserting or deleting a row shifts the handles of later rows.
 */
#include "gamedb/db_cached_table.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace DB {

namespace db_cached_table_detail {

// A handle packs three parts: bit 31 marks a string, bits 26 to 30 hold the directory position
// plus one, and the low 26 bits are a byte offset into the row or string buffer. Position 2 with
// row offset 20 gives 0x0C000014; the same offset as a string gives 0x8C000014.
constexpr uint32_t STRING_BIT = 0x80000000u;
constexpr uint32_t OFFSET_MASK = 0x3FFFFFFu;

// Rounds up to a multiple of 4, so 5 becomes 8. Room check, append and erase must all round the
// same way.
uint32_t padded(uint32_t bytes) {
    return (bytes + 3u) & ~3u;
}

// The bytes at offset..offset+length of a buffer of which `used` bytes are in use; null (with
// the error set) when they reach beyond them.
uint8_t* usedBytes(uint8_t* data, uint32_t used, uint32_t offset, uint32_t length,
                   const char* what) {
    // The sum is made in 64 bits, since offset plus length could wrap in 32 and pass the test.
    if (uint64_t(offset) + length > used) {
        setError("record database: cached %s bytes at %u (%u) lie outside the table", what, offset,
                 length);
        return nullptr;
    }
    return data + offset;
}

} // namespace db_cached_table_detail

// ---- field values ----

void FieldValue::bind(Handle descriptor, Handle) {
    boundDescriptor_ = descriptor;
    desc_ = Table::getFieldDescByName(descriptor, name_.c_str());
}

void IntFieldValue::bind(Handle descriptor, Handle row) {
    FieldValue::bind(descriptor, row);
    work_ = value_;
}

void IntFieldValue::write(uint8_t* row, uint8_t*, Handle) {
    if (!isBound() || !row) return;
    encodeField(row + desc_.byteOffset, desc_, work_);
}

// Reads the row while binding, so it has to be bound to the real row right before the write. The
// sum is unsigned so that it wraps instead of being a signed overflow.
void IntFieldIncrement::bind(Handle descriptor, Handle row) {
    FieldValue::bind(descriptor, row);
    work_ = int32_t(uint32_t(readField(desc_, row)) + uint32_t(value_));
}

// A float field gets the raw bits of the float in work_, other kinds the number cut toward zero,
// so -2.7 becomes -2. Casting a float outside the int range is undefined, hence the clamp: 3e9
// gives INT32_MAX, while NaN fails every comparison and gives 0.
void FloatFieldValue::bind(Handle descriptor, Handle row) {
    FieldValue::bind(descriptor, row);
    if (desc_.kind == FIELD_FLOAT)
        std::memcpy(&work_, &float_, sizeof work_);
    else if (float_ > -2147483648.0f && float_ < 2147483648.0f)
        work_ = int32_t(float_);
    else
        work_ = float_ > 0.0f ? INT32_MAX : float_ < 0.0f ? INT32_MIN : 0;
}

// The record is a 16-bit length followed by the characters without a terminator, cut at 65535, so
// "abc" needs 5 bytes. The answer is 0 until bind has found a string field, so bind must come
// first.
int TextFieldValue::stringBytes() const {
    if (!isBound() || desc_.kind != FIELD_STRING) return 0;
    return 2 + int(std::min<size_t>(text_.length(), 0xFFFF));
}

void TextFieldValue::write(uint8_t* row, uint8_t* stringDestination, Handle stringHandle) {
    if (!isBound() || desc_.kind != FIELD_STRING || !row || !stringDestination) return;
    uint16_t length = uint16_t(std::min<size_t>(text_.length(), 0xFFFF));
    storeU32(row + desc_.byteOffset, uint32_t(stringHandle));
    storeU16(stringDestination, length);
    std::memcpy(stringDestination + 2, text_.c_str(), length);
}

// ---- cached table ----

CachedTable* CachedTable::create(int position, Handle fileTable, int extraRows,
                                 int extraStringBytes, bool startEmpty) {
    Engine* engine = getCurrent();
    if (!engine || position < 0 || position + 1 >= Engine::SLOT_COUNT || fileTable == NO_ROW) {
        setError("record database: no cached table for table position %d", position);
        return nullptr;
    }
    Handle descriptor = tableDescriptorOf(fileTable);
    int32_t rowSize = Table::rowSize(descriptor);
    if (descriptor == NO_ROW || rowSize <= 0) {
        setError("record database: table at position %d has no descriptor", position);
        return nullptr;
    }
    void* block = DB::alloc(sizeof(CachedTable));
    if (!block) return nullptr;
    CachedTable* table = new (block) CachedTable();
    // Remembered because destroy must return the buffers and the object itself to the allocator
    // that was current here, whichever is current then.
    table->allocator_ = getCurrentAllocator();
    table->tableHandle_ = Handle(uint32_t(position + 1) << 26);
    table->fileTable_ = fileTable;
    table->descriptor_ = descriptor;
    table->rowSize_ = rowSize;
    table->keyCount_ = std::min(Table::keyCount(descriptor), RowKey::SLOTS);
    table->fileRowCount_ = tableRowCount(fileTable);
    table->startEmpty_ = startEmpty;
    // One bit per file row, rounded up to whole bytes: 9 rows take 2 bytes. An empty table still
    // asks for 1.
    uint32_t hiddenBytes = uint32_t(table->fileRowCount_ + 7) / 8;
    table->hidden_ = static_cast<uint8_t*>(table->allocator_->alloc(hiddenBytes ? hiddenBytes : 1));
    uint64_t rows = uint64_t(std::max(extraRows, 0)) + (startEmpty ? 0 : table->fileRowCount_);
    uint64_t rowBytes = TABLE_ROWS + rows * uint64_t(rowSize);
    if (!table->hidden_ || rowBytes >= FILE_HANDLE_LIMIT ||
        uint64_t(std::max(extraStringBytes, 0)) >= FILE_HANDLE_LIMIT ||
        !table->reserve(table->rows_, uint32_t(rowBytes)) ||
        !table->reserve(table->strings_, uint32_t(std::max(extraStringBytes, 0)))) {
        setError("record database: out of memory for a cached table");
        table->destroy();
        return nullptr;
    }
    std::memset(table->hidden_, 0, hiddenBytes ? hiddenBytes : 1);
    table->rows_.size = TABLE_ROWS;
    storeU32(table->rows_.data + TABLE_DESCRIPTOR, uint32_t(descriptor));
    table->setRowCount(0);
    if (!startEmpty) table->fillFromFile();
    return table;
}

void CachedTable::release() {
    if (--refCount_ <= 0) destroy();
}

void CachedTable::destroy() {
    // Copied to a local because the member is gone once the destructor has run, and the object's
    // own block is freed after that.
    Allocator* owner = allocator_;
    owner->free(rows_.data);
    owner->free(strings_.data);
    owner->free(touched_.data);
    owner->free(hidden_);
    this->~CachedTable();
    owner->free(this);
}

// Growing moves the contents to a new block, so pointers into the buffer go stale. If the
// allocation fails, the old block and its contents stay as they were.
bool CachedTable::reserve(Buffer& buffer, uint32_t capacity) {
    if (capacity <= buffer.capacity && buffer.data) return true;
    uint8_t* data = static_cast<uint8_t*>(allocator_->alloc(capacity ? capacity : 1));
    if (!data) return false;
    if (buffer.size) std::memcpy(data, buffer.data, buffer.size);
    allocator_->free(buffer.data);
    buffer.data = data;
    buffer.capacity = std::max(capacity, buffer.capacity);
    return true;
}

// Opens a zeroed gap of count bytes; at must not exceed the used size. Growth takes the larger of
// the need and twice the capacity, so adding 20 bytes to 90 used of 100 reserves 200.
bool CachedTable::insertBytes(Buffer& buffer, uint32_t at, uint32_t count) {
    uint64_t needed = uint64_t(buffer.size) + count;
    if (needed > buffer.capacity) {
        if (needed >= FILE_HANDLE_LIMIT) return false;
        if (!reserve(buffer, uint32_t(std::max<uint64_t>(needed, uint64_t(buffer.capacity) * 2))))
            return false;
    }
    std::memmove(buffer.data + at + count, buffer.data + at, buffer.size - at);
    std::memset(buffer.data + at, 0, count);
    buffer.size += count;
    return true;
}

void CachedTable::eraseBytes(Buffer& buffer, uint32_t at, uint32_t count) {
    std::memmove(buffer.data + at, buffer.data + at + count, buffer.size - at - count);
    buffer.size -= count;
}

void CachedTable::setRowCount(int count) {
    storeU32(rows_.data + TABLE_ROW_COUNT, uint32_t(count));
}

int CachedTable::rowCount() const {
    return int32_t(loadU32(rows_.data + TABLE_ROW_COUNT));
}

Handle CachedTable::descriptor() const {
    return descriptor_;
}

int CachedTable::rowCapacity() const {
    return int((rows_.capacity - TABLE_ROWS) / uint32_t(rowSize_));
}

int32_t CachedTable::keyOfRow(const uint8_t* row, int k) const {
    return int32_t(loadU32(row + 4 * k));
}

// Copies rows in file order, which newRow relies on being key order, until the buffer is full or a
// read fails. Rows not reached stay visible in the file.
void CachedTable::fillFromFile() {
    Engine* engine = getCurrent();
    int copied = 0;
    for (int i = 0; i < fileRowCount_; ++i) {
        uint32_t at = TABLE_ROWS + uint32_t(copied) * uint32_t(rowSize_);
        if (at + uint32_t(rowSize_) > rows_.capacity) break;
        if (!engine || !engine->readBytes(fileTable_ + TABLE_ROWS + i * rowSize_,
                                          uint32_t(rowSize_), rows_.data + at))
            break;
        // Set only after the read succeeded, or the row would be missing from both places. Row 10
        // is bit 2 of byte 1.
        hidden_[i / 8] |= uint8_t(1u << (i % 8));
        ++copied;
    }
    rows_.size = TABLE_ROWS + uint32_t(copied) * uint32_t(rowSize_);
    setRowCount(copied);
}

bool CachedTable::hasRoom(int rows) const {
    return int64_t((rows_.capacity - rows_.size) / uint32_t(rowSize_)) >= rows;
}

uint8_t* CachedTable::rowData(uint32_t offset, uint32_t length) {
    return db_cached_table_detail::usedBytes(rows_.data, rows_.size, offset, length, "row");
}

uint8_t* CachedTable::stringData(uint32_t offset, uint32_t length) {
    return db_cached_table_detail::usedBytes(strings_.data, strings_.size, offset, length,
                                             "string");
}

bool CachedTable::isHidden(int fileIndex) const {
    if (fileIndex < 0 || fileIndex >= fileRowCount_) return false;
    return (hidden_[fileIndex / 8] >> (fileIndex % 8)) & 1;
}

void CachedTable::hideFileRow(int index) {
    if (index >= 0 && index < fileRowCount_) hidden_[index / 8] |= uint8_t(1u << (index % 8));
}

int CachedTable::newRow(RowKey& key) {
    if (!growable_ && !hasRoom(1)) {
        setError("record database: cached table at position %d is full", position());
        return -1;
    }
    Engine* engine = getCurrent();
    // Valid only until insertBytes, which may move the buffer; the new row's address is taken
    // afresh afterwards.
    const uint8_t* rows = rows_.data + TABLE_ROWS;
    int cachedCount = rowCount();
    // Compares row keys 0..count-1 with the key's slots.
    auto comparePrefix = [&](auto keyOf, int count) {
        for (int j = 0; j < count; ++j) {
            int32_t a = keyOf(j), b = key.slots[j].value;
            if (a != b) return a < b ? -1 : 1;
        }
        return 0;
    };
    for (int k = 0; k < keyCount_; ++k) {
        // With rows (7,0), (7,3) and (8,1) and a key of 7 with slot 1 unset, the search ends just
        // after (7,3), so slot 1 becomes 4. With no row under 7 it becomes 0.
        if (key.slots[k].given) continue;
        // The slots before k are all given here. The next key is one above the largest key k
        // among the rows (file rows, hidden or not, and cached rows) that share those slots, so
        // an automatic key never repeats an existing one.
        bool found = false;
        int32_t largest = 0;
        auto consider = [&](int count, auto rowKey) {
            int lo = 0, hi = count; // first row whose prefix is above the key's
            while (lo < hi) {
                int mid = lo + (hi - lo) / 2;
                if (comparePrefix([&](int j) { return rowKey(mid, j); }, k) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo > 0 && comparePrefix([&](int j) { return rowKey(lo - 1, j); }, k) == 0) {
                int32_t value = rowKey(lo - 1, k);
                if (!found || value > largest) largest = value;
                found = true;
            }
        };
        // File rows and cached rows are two separately sorted lists, so each is searched and the
        // larger result wins.
        if (engine)
            consider(fileRowCount_, [&](int row, int j) {
                return engine->readWord(fileTable_ + TABLE_ROWS + row * rowSize_ + 4 * j);
            });
        consider(cachedCount, [&](int row, int j) {
            return keyOfRow(rows + size_t(row) * size_t(rowSize_), j);
        });
        if (found && largest == INT32_MAX) {
            setError("record database: no key left in table at position %d", position());
            return -1;
        }
        key.slots[k].value = found ? largest + 1 : 0;
        key.slots[k].given = true;
        // No row has the new prefix yet, so the later slots start at 0, replacing even values the
        // caller gave.
        for (int later = k + 1; later < keyCount_; ++later) {
            key.slots[later].value = 0;
            key.slots[later].given = true;
        }
    }
    // Insert before the first cached row whose key tuple is not below the key.
    int lo = 0, hi = cachedCount;
    // Equal keys are allowed: adding 5 to cached rows 2, 5, 5 gives index 1, ahead of the existing
    // ones.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        const uint8_t* row = rows + size_t(mid) * size_t(rowSize_);
        if (comparePrefix([&](int j) { return keyOfRow(row, j); }, keyCount_) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!insertBytes(rows_, TABLE_ROWS + uint32_t(lo) * uint32_t(rowSize_), uint32_t(rowSize_))) {
        setError("record database: out of memory growing a cached table");
        return -1;
    }
    uint8_t* row = rows_.data + TABLE_ROWS + size_t(lo) * size_t(rowSize_);
    for (int j = 0; j < keyCount_; ++j)
        storeU32(row + 4 * j, uint32_t(key.slots[j].value));
    setRowCount(cachedCount + 1);
    // Keeps one touched byte per row, the new one being 0. When the sizes already differ, the map
    // no longer lines up with the rows and is left alone.
    if (touched_.data && touched_.size == uint32_t(cachedCount))
        insertBytes(touched_, uint32_t(lo), 1);
    return lo;
}

// The copy takes the file row's key, so newRow puts it in sorted order and numbers nothing. String
// fields keep the words read from the file; no text is copied.
Handle CachedTable::copyOnWrite(Handle fileRow, Handle fileTable) {
    if (!growable_ && !hasRoom(1)) {
        setError("record database: cached table at position %d is full", position());
        return NO_ROW;
    }
    Engine* engine = getCurrent();
    if (!engine || fileTable != fileTable_) return NO_ROW;
    int index = rowIndex(fileTable, fileRow);
    if (index < 0 || index >= fileRowCount_ || fileTable + TABLE_ROWS + index * rowSize_ != fileRow)
        return NO_ROW;
    RowKey key;
    for (int k = 0; k < keyCount_; ++k) {
        key.slots[k].given = true;
        key.slots[k].value = engine->readWord(fileRow + 4 * k);
    }
    int position = newRow(key);
    if (position < 0) return NO_ROW;
    uint8_t* row = rows_.data + TABLE_ROWS + size_t(position) * size_t(rowSize_);
    // The read overwrites the whole new row, keys included. On failure the row is taken out again
    // and the file row's hidden bit is not set.
    if (!engine->readBytes(fileRow, uint32_t(rowSize_), row)) {
        deleteRow(position);
        return NO_ROW;
    }
    hidden_[index / 8] |= uint8_t(1u << (index % 8)); // only once the copy exists
    if (touched_.data && uint32_t(position) < touched_.size) touched_.data[position] = 1;
    return rowHandle(position);
}

// Counts the padded size of each text, since that is what writeValue appends: texts of 3 and 4
// characters need 8 bytes each. The values must be bound already, or texts count as 0.
bool CachedTable::hasStringRoom(std::initializer_list<FieldValue*> values) const {
    uint64_t needed = 0;
    for (FieldValue* value : values)
        if (value) needed += db_cached_table_detail::padded(uint32_t(value->stringBytes()));
    return growable_ || needed <= strings_.capacity - strings_.size;
}

bool CachedTable::writeValue(Handle row, FieldValue& value) {
    if (row == NO_ROW || (row & ~Handle(db_cached_table_detail::OFFSET_MASK)) != tableHandle_)
        return false;
    uint32_t offset = uint32_t(row) & db_cached_table_detail::OFFSET_MASK;
    if (offset < TABLE_ROWS || offset + uint32_t(rowSize_) > rows_.size ||
        (offset - TABLE_ROWS) % uint32_t(rowSize_) != 0)
        return false;
    // Binding again with the real row is what lets an increment see the current value.
    value.bind(descriptor_, row);
    if (!value.isBound()) return true;
    int n = value.stringBytes();
    if (n == 0) {
        value.write(rows_.data + offset, nullptr, NO_ROW);
        return true;
    }
    uint32_t size = db_cached_table_detail::padded(uint32_t(n));
    if (!growable_ && size > strings_.capacity - strings_.size) {
        setError("record database: no room for a text in the cached table at position %d",
                 position());
        return false;
    }
    uint32_t at = strings_.size;
    if (!insertBytes(strings_, at, size)) return false;
    value.write(rows_.data + offset, strings_.data + at,
                Handle(uint32_t(tableHandle_) | at | db_cached_table_detail::STRING_BIT));
    return true;
}

// Erases the row's own texts first, then the row. A file row hidden in favour of this copy stays
// hidden, so deleting the copy does not bring it back.
void CachedTable::deleteRow(int index) {
    int count = rowCount();
    if (index < 0 || index >= count) return;
    Handle desc = descriptor_;
    int nInt = Table::keyCount(desc);
    int nFields = Table::fieldCount(desc);
    int firstString = -1, nString = 0;
    for (int i = nInt; i < nFields; ++i) {
        FieldDesc f = Table::getFieldDesc(desc, i);
        if (f.kind == FIELD_STRING) {
            if (firstString < 0) firstString = i;
            ++nString;
        }
    }
    auto rowAt = [&](int r) { return rows_.data + TABLE_ROWS + size_t(r) * size_t(rowSize_); };
    for (int s = 0; s < nString; ++s) {
        uint32_t word = loadU32(rowAt(index) + 4 * (firstString + s));
        if (!(word & db_cached_table_detail::STRING_BIT) ||
            (word & ~(db_cached_table_detail::OFFSET_MASK | db_cached_table_detail::STRING_BIT)) !=
                uint32_t(tableHandle_))
            continue;
        uint32_t at = word & db_cached_table_detail::OFFSET_MASK;
        if (at + 2 > strings_.size) continue;
        uint32_t size = db_cached_table_detail::padded(2u + loadU16(strings_.data + at));
        if (at + size > strings_.size) continue;
        eraseBytes(strings_, at, size);
        // Texts behind the erased one moved down, so their handles must follow: erasing 8 bytes at
        // 16 turns offset 24 into 16. The row being deleted is included because its remaining
        // string words are read in later rounds.
        for (int r = 0; r < count; ++r) {
            for (int t = 0; t < nString; ++t) {
                uint8_t* p = rowAt(r) + 4 * (firstString + t);
                uint32_t other = loadU32(p);
                if ((other & 0xFC000000u) &&
                    (other & ~(db_cached_table_detail::OFFSET_MASK |
                               db_cached_table_detail::STRING_BIT)) == uint32_t(tableHandle_) &&
                    int32_t(other) > int32_t(word))
                    storeU32(p, other - size);
            }
        }
    }
    eraseBytes(rows_, TABLE_ROWS + uint32_t(index) * uint32_t(rowSize_), uint32_t(rowSize_));
    setRowCount(count - 1);
    if (touched_.data && uint32_t(index) < touched_.size) eraseBytes(touched_, uint32_t(index), 1);
}

// Buffers for rows and strings keep their capacity. The hidden bits must be cleared before
// fillFromFile, which sets them again for the rows it copies.
void CachedTable::reset() {
    strings_.size = 0;
    rows_.size = TABLE_ROWS;
    setRowCount(0);
    std::memset(hidden_, 0, size_t(fileRowCount_ + 7) / 8);
    clearTouched();
    if (!startEmpty_) fillFromFile();
}

// Starts a fresh map with a 0 for each cached row. It reserves at least one and a half times the
// file's row count, 150 bytes for 100 rows, so rows can be added before it grows.
void CachedTable::prepareTouched() {
    int count = rowCount();
    uint32_t wanted = uint32_t(std::max<int64_t>(count, int64_t(fileRowCount_) * 3 / 2));
    if (!reserve(touched_, wanted ? wanted : 1)) return;
    touched_.size = uint32_t(count);
    std::memset(touched_.data, 0, touched_.size);
}

void CachedTable::clearTouched() {
    allocator_->free(touched_.data);
    touched_ = Buffer();
}

bool CachedTable::isTouched(Handle row) const {
    if (!touched_.data || (row & ~Handle(db_cached_table_detail::OFFSET_MASK)) != tableHandle_)
        return false;
    uint32_t offset = uint32_t(row) & db_cached_table_detail::OFFSET_MASK;
    if (offset < TABLE_ROWS) return false;
    uint32_t index = (offset - TABLE_ROWS) / uint32_t(rowSize_);
    return index < touched_.size && touched_.data[index] == 1;
}

// ---- inserts ----

RowInserter WriterContext::insertInto(const char* tableName) {
    setCurrent(engine_);
    int position = tablePosition(tableName);
    Handle descriptor = position < 0 ? NO_ROW : tableDescriptor(tableName);
    return RowInserter(engine_, key_, descriptor, cachedTableAt(position));
}

RowInserter::RowInserter(Engine* engine, const RowKey& key, Handle descriptor, CachedTable* table)
    : engine_(engine), key_(key), descriptor_(descriptor), table_(table) {
    if (table_) table_->addRef();
}

RowInserter::RowInserter(RowInserter&& other) noexcept
    : engine_(other.engine_), key_(other.key_), usedKey_(other.usedKey_),
      descriptor_(other.descriptor_), table_(other.table_), inserted_(other.inserted_),
      insertedIndex_(other.insertedIndex_) {
    // The reference moves with the pointer; leaving it here would release the table twice.
    other.table_ = nullptr;
}

RowInserter::~RowInserter() {
    if (table_) table_->release();
}

bool RowInserter::insert(std::initializer_list<FieldValue*> values) {
    // Set even if the insert fails, so finish does not try a second one.
    inserted_ = true;
    if (!table_) {
        setError("record database: table has no cached table to insert into");
        return false;
    }
    setCurrent(engine_);
    // Bound without a row first, to learn the field kinds that stringBytes depends on; writeValue
    // binds again.
    for (FieldValue* value : values)
        if (value) value->bind(descriptor_, NO_ROW);
    // Checked before newRow so that a refusal leaves no half-filled row behind.
    if (!table_->hasStringRoom(values)) {
        setError("record database: no room for the texts of a new row");
        return false;
    }
    // A copy, so unset slots stay unset in key_: two inserts into an empty table get 0 and then 1.
    RowKey key = key_;
    int index = table_->newRow(key);
    if (index < 0) return false;
    usedKey_ = key;
    insertedIndex_ = index;
    Handle row = table_->rowHandle(index);
    for (FieldValue* value : values)
        if (value) table_->writeValue(row, *value);
    return true;
}

// Afterwards the inserter has no table, so a later insert fails and the destructor releases
// nothing. The result reports only an insert made here, not an earlier one.
bool RowInserter::finish() {
    bool ok = true;
    if (!inserted_) ok = insert();
    if (table_) table_->release();
    table_ = nullptr;
    return ok;
}

} // namespace DB
