/*
 * Runs queries over a table that exists in two parts: rows of the database file and rows of a
 * cached table that holds changes. A Query collects table, joins, predicate and limit in a shared
 * body, and a QueryRun carries it out in two passes, file rows first and cached rows second. In
 * each pass a clone of the predicate narrows the sorted key ranges by search, and whatever it
 * could not answer is tested row by row after the joins. Matching rows are then collected as
 * handles, counted, updated through copies, or deleted. The engine must be current during all of
 * this, so each operation sets it first.
 */
#include "gamedb/query.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "gamedb/db_cached_table.h"
#include "gamedb/record_helpers.h"
#include "system/text_conversion.h"

namespace query_detail {

// Both hooks stay null until installed; fields whose name starts with an underscore then read as 0
// or empty text.
DB::ComputedIntHook gIntHook = nullptr;
DB::ComputedTextHook gTextHook = nullptr;

// A level above this marks a set narrowed on key (level - RANGE_MARK) by a test other than
// equality, or by a union: each range is still sorted by that key, but not by the next one.
constexpr int RANGE_MARK = 1000;

// May key field k be narrowed by binary search? Only when every earlier key was narrowed to one
// value, so that key k is sorted inside each range, or when k itself was narrowed already.
bool canNarrow(const DB::RowRanges& r, int k) {
    // Level 1 admits key 1 again or key 2 next. Level 1001 admits key 1 alone, since key 2 is
    // sorted only among rows that share one value of key 1.
    return r.level == k - 1 || r.level == k || r.level == k + RANGE_MARK;
}

// A range test on a key already held to one value cannot widen it, so the level stays k. On key 0,
// "> 3" gives level 1000 and a following "== 5" brings it to 0.
void markNarrowed(DB::RowRanges& r, int k, bool equality) {
    if (equality || r.level == k)
        r.level = k;
    else
        r.level = k + RANGE_MARK;
}

bool compare(int32_t a, DB::KeyTest op, int32_t b) {
    switch (op) {
    case DB::KEY_EQ:
        return a == b;
    case DB::KEY_NE:
        return a != b;
    case DB::KEY_GT:
        return a > b;
    case DB::KEY_GE:
        return a >= b;
    case DB::KEY_LT:
        return a < b;
    case DB::KEY_LE:
        return a <= b;
    }
    // Reached for a value outside the enum: such a test matches no row.
    return false;
}

// Blocks of the query interface remember the allocator they came from, so that they are freed
// correctly whichever database is current at release.
struct BlockHeader {
    DB::Allocator* allocator;
    size_t pad;
};
// The caller's block starts right behind the header, so a header of 16 bytes leaves it with the
// same 16-byte alignment as the raw allocation.
static_assert(sizeof(BlockHeader) == 16, "keeps 16-byte alignment");

// Takes memory from the current database's allocator, or from the heap when none is current. The
// returned pointer lies past the header, so it must go back through freeBlock and not straight to
// the allocator.
void* allocBlock(size_t size) {
    DB::Allocator* a = DB::getCurrentAllocator();
    if (!a) a = DB::heapAllocator();
    void* raw = a->alloc(size + sizeof(BlockHeader));
    if (!raw) return nullptr;
    BlockHeader* h = static_cast<BlockHeader*>(raw);
    h->allocator = a;
    h->pad = 0;
    return h + 1;
}

void freeBlock(void* block) {
    if (!block) return;
    // Steps back over the header to the address the allocator really handed out.
    BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
    h->allocator->free(h);
}

// Returns null when memory runs out, and the constructor is then not run.
template <class T, class... Args> T* make(Args&&... args) {
    void* p = allocBlock(sizeof(T));
    return p ? new (p) T(static_cast<Args&&>(args)...) : nullptr;
}

// Pairs with make and with objects built in an allocBlock block; plain delete would hand the
// allocator an address behind the header.
template <class T> void destroy(T* p) {
    if (!p) return;
    p->~T();
    freeBlock(p);
}

// The field of a row as text: string records as stored, numbers in decimal.
void valueText(const DB::FieldDesc& fd, DB::Handle row, DB::FieldName* out) {
    // readField delivers the 32 stored bits for every kind; the kind decides whether they are a
    // string record, a float pattern or a number.
    int32_t v = DB::readField(fd, row);
    if (fd.kind == DB::FIELD_STRING) {
        if (!DB::readStringRecord(v, out)) out->clear();
        return;
    }
    char text[48];
    if (fd.kind == DB::FIELD_FLOAT) {
        float f;
        // Copies the bit pattern into a float; a cast would convert the integer's value instead.
        std::memcpy(&f, &v, sizeof f);
        DB::floatToText(f, text, sizeof text);
    } else {
        std::snprintf(text, sizeof text, "%d", int(v));
    }
    out->assign(text);
}

// Handles from 0 up to the limit are offsets of file rows. Anything else, negative values
// included, is treated as a row of a cached table.
bool isFileHandle(DB::Handle h) {
    return h >= 0 && uint32_t(h) < DB::FILE_HANDLE_LIMIT;
}

} // namespace query_detail

namespace DB {

namespace qd = query_detail;

void setComputedFieldHooks(ComputedIntHook intHook, ComputedTextHook textHook) {
    qd::gIntHook = intHook;
    qd::gTextHook = textHook;
}

// ---------------------------------------------------------------------------------- predicates

void* Predicate::operator new(size_t size) noexcept {
    // Being noexcept, it may return null, and the new expression then skips the constructor. That
    // is why the clone methods check their copy before touching it.
    return qd::allocBlock(size);
}

void Predicate::operator delete(void* block) {
    qd::freeBlock(block);
}

FieldPredicate::FieldPredicate(const char* field, int value, KeyTest op)
    : field_(field), value_(value), op_(op) {}

// Returning true means the ranges now answer the condition fully, so the caller may drop the
// predicate. False leaves the ranges untouched and the condition to the row test.
bool FieldPredicate::narrow(RowRanges& ranges, const char* keyName, int keyIndex) {
    if (!field_.equals(keyName) || !qd::canNarrow(ranges, keyIndex)) return false;
    // The level from before the search is kept and put back, because markNarrowed has to judge by
    // the old level.
    int level = ranges.level;
    ranges.narrow(keyIndex, op_, value_);
    ranges.level = level;
    qd::markNarrowed(ranges, keyIndex, op_ == KEY_EQ);
    return true;
}

// Looks the field up once per run so that the row test need not search by name. The old binding is
// cleared first, so a refused bind leaves the predicate on the lookup by name.
void FieldBinding::bind(const char* name, const int32_t* descs, int tables) {
    descs_ = nullptr;
    if (!name || name[0] == '_' || !descs) return; // computed fields are asked for every row
    descs_ = descs;
    tables_ = tables;
    // Finding a field needs just the descriptors, hence a row without handles. An unknown field
    // gives slot -1, which later reads as 0 or empty.
    slot_ = Row(tables, descs, nullptr).findField(name, &field_);
}

// Compares the address of the descriptor array, not its contents: a row built on another array
// falls back to the lookup by name.
bool FieldBinding::holds(const Row& row) const {
    return descs_ && row.tableDescriptors() == descs_ && row.tableCount() == tables_;
}

bool FieldPredicate::test(const Row& row) const {
    const int v = binding_.holds(row) ? row.intAt(binding_.slot(), binding_.field())
                                      : row.getInt(field_.c_str());
    return qd::compare(v, op_, value_);
}

Predicate* FieldPredicate::clone() const {
    FieldPredicate* copy = new FieldPredicate(*this);
    // The binding points into the descriptors of one run; a copy may be used with other tables, so
    // it starts unbound.
    if (copy) copy->binding_ = FieldBinding();
    return copy;
}

void FieldPredicate::prepare(const int32_t* descs, int tables) {
    binding_.bind(field_.c_str(), descs, tables);
}

FieldTextEquals::FieldTextEquals(const char* field, const char* text)
    : field_(field), text_(text) {}

// Text fields are never key fields: the test always runs row by row.
bool FieldTextEquals::narrow(RowRanges&, const char*, int) {
    return false;
}

// When the row is absent the value stays empty, so a comparison with an empty text holds for it.
bool FieldTextEquals::test(const Row& row) const {
    FieldName value;
    if (binding_.holds(row))
        row.textAt(binding_.slot(), binding_.field(), &value);
    else
        value = row.getText(field_.c_str());
    // The lengths are compared first, so memcmp never reads past the shorter text and a mere
    // prefix does not match.
    return value.length() == text_.length() &&
           std::memcmp(value.c_str(), text_.c_str(), text_.length()) == 0;
}

Predicate* FieldTextEquals::clone() const {
    FieldTextEquals* copy = new FieldTextEquals(*this);
    if (copy) copy->binding_ = FieldBinding();
    return copy;
}

void FieldTextEquals::prepare(const int32_t* descs, int tables) {
    binding_.bind(field_.c_str(), descs, tables);
}

// Both children are cloned and owned here, so the caller's predicates may be temporaries.
And::And(const Predicate& a, const Predicate& b) : a_(a.clone()), b_(b.clone()) {}
And::And(const Predicate* a, const Predicate* b)
    : a_(a ? a->clone() : nullptr), b_(b ? b->clone() : nullptr) {}
And::~And() {
    delete a_;
    delete b_;
}

// Both children are tried even if the first fails, since each can shrink the ranges by itself.
// With keys (league, team) and the test league == 5 and team == 7, key 0 settles and removes the
// first child, key 1 the second, and then the whole And is answered.
bool And::narrow(RowRanges& ranges, const char* keyName, int keyIndex) {
    bool doneA = !a_ || a_->narrow(ranges, keyName, keyIndex);
    bool doneB = !b_ || b_->narrow(ranges, keyName, keyIndex);
    if (doneA && a_) {
        delete a_;
        a_ = nullptr;
    }
    if (doneB && b_) {
        delete b_;
        b_ = nullptr;
    }
    return doneA && doneB;
}

// A null child was settled by narrowing, or never given, and counts as true.
bool And::test(const Row& row) const {
    return (!a_ || a_->test(row)) && (!b_ || b_->test(row));
}

Predicate* And::clone() const {
    return new And(a_, b_);
}

void And::prepare(const int32_t* descs, int tables) {
    if (a_) a_->prepare(descs, tables);
    if (b_) b_->prepare(descs, tables);
}

Or::Or(const Predicate& a, const Predicate& b) : a_(a.clone()), b_(b.clone()) {}
Or::Or(const Predicate* a, const Predicate* b)
    : a_(a ? a->clone() : nullptr), b_(b ? b->clone() : nullptr) {}
Or::~Or() {
    delete a_;
    delete b_;
}

// The union of both children's rows answers the Or only when both children narrow completely;
// otherwise the set is left as it was and the Or is tested row by row. The children are tried on
// clones so that a partial narrowing does not strip conditions from the row test.
bool Or::narrow(RowRanges& ranges, const char* keyName, int keyIndex) {
    if (!a_ || !b_) return true; // a missing child holds for every row: nothing to narrow
    Predicate* ca = a_->clone();
    Predicate* cb = b_->clone();
    RowRanges left = ranges;
    RowRanges right = ranges;
    // Each child works on its own copy of the ranges, so a failure of either leaves the caller's
    // set as it was.
    bool done = ca->narrow(left, keyName, keyIndex) && cb->narrow(right, keyName, keyIndex);
    delete ca;
    delete cb;
    if (!done) return false;
    // Strips the mark to get back the plain key number. For id == 3 or id == 7 on key 0 both sides
    // have level 0 and the union gets 1000: key 0 may be narrowed again, but key 1 is no longer
    // sorted across a range holding both values.
    int k = std::max(left.level, right.level);
    if (k >= qd::RANGE_MARK) k -= qd::RANGE_MARK;
    left.add(right);
    ranges = left;
    ranges.level = k + qd::RANGE_MARK;
    delete a_;
    delete b_;
    // With both children gone, test returns true for each row, as the ranges already carry the
    // condition.
    a_ = b_ = nullptr;
    return true;
}

bool Or::test(const Row& row) const {
    if (!a_ || !b_) return true;
    return a_->test(row) || b_->test(row);
}

Predicate* Or::clone() const {
    return new Or(a_, b_);
}

void Or::prepare(const int32_t* descs, int tables) {
    if (a_) a_->prepare(descs, tables);
    if (b_) b_->prepare(descs, tables);
}

// ------------------------------------------------------------------------------------- rows

int Row::findField(const char* name, FieldDesc* desc) const {
    // Tables are searched in query order, main table first, so a name that occurs in several of
    // them is read from the earliest.
    for (int i = 0; i < tables_; ++i) {
        if (descs_[i] == NO_ROW) continue;
        FieldDesc fd = Table::getFieldDescByName(descs_[i], name);
        if (!fd.isAbsent()) {
            *desc = fd;
            return i;
        }
    }
    // A caller may still look at the kind of a field no table has.
    *desc = FieldDesc::absent();
    return -1;
}

int Row::getInt(const char* name) const {
    if (!name) return 0;
    if (name[0] == '_') return qd::gIntHook ? qd::gIntHook(*this, name) : 0;
    FieldDesc fd;
    return intAt(findField(name, &fd), fd);
}

// Returns the stored bits unconverted, so for a float field the result is its bit pattern;
// getFloat is the reader that converts. A missing field or an absent joined row gives 0.
int Row::intAt(int t, const FieldDesc& desc) const {
    return t < 0 || handles_[t] == NO_ROW ? 0 : readField(desc, handles_[t]);
}

// Leaves the text unchanged when there is no row, so callers pass in an empty one.
void Row::textAt(int t, const FieldDesc& desc, FieldName* text) const {
    if (t >= 0 && handles_[t] != NO_ROW) qd::valueText(desc, handles_[t], text);
}

FieldName Row::getText(const char* name) const {
    FieldName text;
    if (!name) return text;
    if (name[0] == '_') {
        if (qd::gTextHook) text.assign(qd::gTextHook(*this, name).c_str());
        return text;
    }
    FieldDesc fd;
    textAt(findField(name, &fd), fd, &text);
    return text;
}

SYSTEM::STRING Row::getString(const char* name) const {
    // A computed text is passed on directly, without the detour through a FieldName that getText
    // takes.
    if (name && name[0] == '_')
        return qd::gTextHook ? qd::gTextHook(*this, name) : SYSTEM::STRING();
    return SYSTEM::STRING(getText(name).c_str());
}

float Row::getFloat(const char* name) const {
    if (!name) return 0.0f;
    if (name[0] == '_') return float(getInt(name));
    FieldDesc fd;
    const int t = findField(name, &fd);
    if (t < 0 || handles_[t] == NO_ROW) return 0.0f;
    const int32_t v = readField(fd, handles_[t]);
    // Whole-number fields are converted by value; float fields have their bits reinterpreted
    // below.
    if (fd.kind != FIELD_FLOAT) return float(v);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

SYSTEM::STRING Row::getFieldText(const char* name) const {
    if (!name) return SYSTEM::STRING();
    if (name[0] == '_') return SYSTEM::STRING(getInt(name));
    FieldDesc fd;
    const int t = findField(name, &fd);
    // Relies on findField filling the descriptor even on failure. An absent joined row still shows
    // "" for a string field and "0" for a number.
    if (t < 0 || handles_[t] == NO_ROW) return SYSTEM::STRING(fd.kind == FIELD_STRING ? "" : "0");
    if (fd.kind == FIELD_STRING) return getString(name);
    const int32_t v = readField(fd, handles_[t]);
    if (fd.kind == FIELD_FLOAT) {
        float f;
        std::memcpy(&f, &v, sizeof f);
        return STR_fromFloatTenths(f);
    }
    return SYSTEM::STRING(int(v));
}

// True for a field no table has and for a joined row that was not found. The computed-field hooks
// are not asked.
bool Row::isNull(const char* name) const {
    FieldDesc fd;
    int t = findField(name ? name : "", &fd);
    return t < 0 || handles_[t] == NO_ROW;
}

// -------------------------------------------------------------------------------- result sets

ResultSet::ResultSet()
    : refs_(1), tables_(0), handles_(inline_), size_(0), capacity_(INLINE_HANDLES) {
    for (int32_t& d : descs_)
        d = NO_ROW;
}

// Keeps neither the handles nor adjusts size_, so callers must copy what they need before calling
// it.
void ResultSet::freeHandles() {
    if (handles_ != inline_) qd::freeBlock(handles_);
    handles_ = inline_;
    capacity_ = INLINE_HANDLES;
}

// The object lives in an allocBlock block, so it has to end through release() and not through
// delete.
ResultSet* ResultSet::create() {
    void* p = qd::allocBlock(sizeof(ResultSet));
    return p ? new (p) ResultSet() : nullptr;
}

Row ResultSet::row(int i) const {
    if (i < 0 || i >= count()) return Row(tables_, descs_, nullptr);
    // Handles lie row after row in one flat array: with 3 tables, row 2 starts at handle 6.
    return Row(tables_, descs_, handles_ + size_t(i) * size_t(tables_));
}

bool ResultSet::append(const int32_t* handles) {
    if (size_ + tables_ > capacity_) {
        // Capacity counts handles, not rows. With 3 tables the first block has room for at least
        // 64 x 3 = 192 handles, and doubling from there keeps copying rare.
        int capacity = std::max(capacity_ * 2, 64 * tables_);
        while (capacity < size_ + tables_)
            capacity *= 2;
        int32_t* grown = static_cast<int32_t*>(qd::allocBlock(sizeof(int32_t) * size_t(capacity)));
        // The old block is still in place here, so a failed growth loses no rows collected so far.
        if (!grown) return false;
        if (size_) std::memcpy(grown, handles_, sizeof(int32_t) * size_t(size_));
        freeHandles();
        handles_ = grown;
        capacity_ = capacity;
    }
    std::memcpy(handles_ + size_, handles, sizeof(int32_t) * size_t(tables_));
    size_ += tables_;
    return true;
}

// order[k] names the old index of the row that moves to place k: {2, 0, 1} puts the last of three
// rows first. A list of the wrong length, with duplicates or out of range, is refused.
bool ResultSet::reorder(const int32_t* order, int n) {
    const int rows = count();
    if (n != rows || (n > 0 && !order)) return false;
    if (n == 0) return true;
    int32_t* sorted = static_cast<int32_t*>(qd::allocBlock(sizeof(int32_t) * size_t(size_)));
    if (!sorted) return false;
    // Every row exactly once, or nothing moves.
    std::memset(sorted, 0xff, sizeof(int32_t) * size_t(n));
    bool ok = true;
    // The new block first serves as a list of marks: NO_ROW means not seen yet, 0 means seen. A
    // second use of an index therefore fails the test.
    for (int k = 0; k < n && ok; ++k) {
        const int32_t from = order[k];
        ok = from >= 0 && from < n && sorted[from] == NO_ROW;
        if (ok) sorted[from] = 0;
    }
    if (!ok) {
        qd::freeBlock(sorted);
        return false;
    }
    for (int k = 0; k < n; ++k)
        std::memcpy(sorted + size_t(k) * size_t(tables_),
                    handles_ + size_t(order[k]) * size_t(tables_),
                    sizeof(int32_t) * size_t(tables_));
    // The old handles may go only now, after every row has been copied out of them.
    freeHandles();
    handles_ = sorted;
    capacity_ = size_;
    return true;
}

// The last reference frees the handle block first and then the object itself.
void ResultSet::release() {
    if (--refs_ > 0) return;
    freeHandles();
    qd::destroy(this);
}

// ------------------------------------------------------------------------------------ queries

struct QueryBody {
    // Counts the Query objects that share this body; the last one to let go destroys it.
    int refs = 1;
    Engine* engine = nullptr;
    Predicate* predicate = nullptr;
    int rowLimit = QUERY_NO_LIMIT;
    FieldName table;
    FieldName joins[QUERY_MAX_JOINS];
    int joinCount = 0;
    FieldName outer[QUERY_MAX_JOINS];
    int outerCount = 0;
    // Filled anew by each run. Bound predicates refer to this very array, and a result set takes
    // its own copy.
    Handle descs[QUERY_MAX_TABLES];
    int tableCount = 0;
    // Borrowed, not owned: the row must live until the query has run.
    const Row* contextRow = nullptr;

    ~QueryBody() { delete predicate; }
};

enum RunMode { RUN_EXECUTE, RUN_COUNT, RUN_UPDATE, RUN_DELETE };

// A table of a query, looked up once per run before any row is read: names are found through the
// name tables and their strings compared, which costs far more than the row work itself.
struct RunTable {
    static constexpr int MAX_JOIN_KEYS = 8;

    // Set by resolve (and resolveJoin for joined tables) at the start of each run.
    int position;
    Handle file; // the file table
    Handle desc;
    CachedTable* cached; // the cached table in this table's slot
    CachedTable* hiding; // the cached table that hides rows of the file table
    int fileRows;
    int32_t rowSize; // of the file table's rows
    // For a joined table: its key fields (at most MAX_JOIN_KEYS are matched) as the main table
    // names them; joinable is false when the main table lacks one of them (no row ever joins).
    int keys;
    bool joinable;
    FieldDesc mainKeys[MAX_JOIN_KEYS];

    void resolve(const char* name) {
        position = tablePosition(name);
        file = tableHandleAt(position);
        desc = tableDescriptorOf(file);
        cached = cachedTableAt(position);
        // Without a descriptor there is nothing to match, and the table then counts as
        // unchangeable.
        hiding = desc == NO_ROW ? nullptr : cachedTableForDescriptor(desc);
        fileRows = tableRowCount(file);
        rowSize = Table::rowSize(desc);
    }

    void resolveJoin(Handle mainDesc) {
        keys = 0;
        // An unknown joined table can supply no row: a required join then drops every main row, an
        // optional one leaves its handle empty.
        joinable = desc != NO_ROW;
        if (!joinable) return;
        keys = std::min(Table::keyCount(desc), int(MAX_JOIN_KEYS));
        for (int i = 0; i < keys && joinable; ++i) {
            FieldName name = Table::fieldName(desc, i);
            mainKeys[i] = Table::getFieldDescByName(mainDesc, name.c_str());
            joinable = !mainKeys[i].isAbsent();
        }
    }

    // The index of the one row of a table (this one's file table or cached table) whose keys
    // equal the values, narrowed key by key as a row set is; -1 when none or several.
    int uniqueIndex(Handle table, int rows, const int32_t* values) const {
        // The range is half open and shrinks key by key: if rows 10 to 14 share the first key and
        // just row 12 has the second, it ends as 12 to 13 and the index is 12.
        int start = 0, end = rows;
        for (int i = 0; i < keys && end > start; ++i)
            if (!keyEqualRange(table, i, values[i], start, end, &start, &end)) break;
        // Several matches count as no match, so a join cannot multiply main rows.
        return end - start == 1 ? start : -1;
    }
};

// One run of a query; "applying" a row adds it, counts it, updates it or deletes it.
struct QueryRun {
    QueryBody* q;
    RunMode mode;
    ResultSet* result = nullptr;
    int applied = 0;
    int changed = 0;
    // Refers to the caller's list without copying it, so it is valid only while Query::update
    // runs.
    std::initializer_list<FieldValue*> values;
    // Cached rows to delete are collected here, because removing them during the scan would shift
    // the indexes still to be visited.
    std::vector<int> deleteIndices;
    // Set when the result set could not grow; the scan then stops and keeps the rows it has.
    bool failed = false;
    RunTable tables[QUERY_MAX_TABLES];

    QueryRun(QueryBody* body, RunMode m) : q(body), mode(m) {}

    // Tables are numbered main, required joins, optional joins: with two joins and one optional
    // table, 1 and 2 are the joins and 3 the optional one.
    const char* tableNameOf(int t) const {
        if (t == 0) return q->table.c_str();
        if (t <= q->joinCount) return q->joins[t - 1].c_str();
        return q->outer[t - 1 - q->joinCount].c_str();
    }

    // Looks up every table of the query (each unknown name is reported once, here) and, for the
    // joined tables, the main table's fields that match their keys.
    void buildTableList() {
        q->tableCount = 1 + q->joinCount + q->outerCount;
        for (int t = 0; t < q->tableCount; ++t) {
            tables[t].resolve(tableNameOf(t));
            q->descs[t] = tables[t].desc;
            // Needs the main table's descriptor, which the first turn of this loop has stored.
            if (t > 0) tables[t].resolveJoin(q->descs[0]);
        }
    }

    // The one row of table t joined for a main row: an equi-join of all key fields of the joined
    // table against the same-named fields of the main table; cached rows win over file rows.
    Handle joinedRow(int t, Handle mainRow) const {
        const RunTable& j = tables[t];
        if (!j.joinable) return NO_ROW;
        int32_t keyValues[RunTable::MAX_JOIN_KEYS];
        for (int i = 0; i < j.keys; ++i)
            keyValues[i] = readField(j.mainKeys[i], mainRow);
        // The cached table is asked first, so a changed copy of a row is joined in preference to
        // the file's version.
        if (j.cached) {
            Handle cachedTable = j.cached->tableHandle();
            int index = j.uniqueIndex(cachedTable, tableRowCount(cachedTable), keyValues);
            if (index >= 0) return j.cached->rowHandle(index);
        }
        if (j.file == NO_ROW) return NO_ROW;
        int index = j.uniqueIndex(j.file, j.fileRows, keyValues);
        // A hidden file row has been deleted or replaced and must not turn up again through a
        // join.
        if (index < 0 || (j.hiding && j.hiding->isHidden(index))) return NO_ROW;
        // A row handle is the table's offset plus the row area's offset plus the row's size times
        // its index.
        return j.file + TABLE_ROWS + index * j.rowSize;
    }

    void apply(int32_t* handles) {
        // Counted in every mode; a counting query needs nothing more than this number.
        ++applied;
        switch (mode) {
        case RUN_EXECUTE:
            if (!result->append(handles)) failed = true;
            break;
        case RUN_COUNT:
            break;
        case RUN_UPDATE:
            updateRow(handles);
            break;
        case RUN_DELETE:
            deleteRow(handles[0]);
            break;
        }
    }

    // Bit v of the result is set when the table has the field of value v (the first 32 values;
    // later ones are looked up as they come).
    uint32_t valueFields(Handle desc) const {
        uint32_t has = 0;
        int v = 0;
        for (auto it = values.begin(); it != values.end() && v < 32; ++it, ++v)
            if (*it && Table::findField(desc, (*it)->fieldName().c_str()) >= 0) has |= 1u << v;
        return has;
    }

    bool hasValueField(int t, int v, const FieldValue* value) const {
        if (!value) return false;
        if (v < 32) return valueMask[t] >> v & 1u;
        return Table::findField(tables[t].desc, value->fieldName().c_str()) >= 0;
    }

    // One mask per table, filled by prepareUpdate before the scan, so that the field names are not
    // searched again for each row.
    uint32_t valueMask[QUERY_MAX_TABLES] = {};

    void prepareUpdate() {
        for (int t = 0; t < q->tableCount; ++t)
            valueMask[t] = tables[t].desc == NO_ROW ? 0 : valueFields(tables[t].desc);
    }

    // Works in two steps: the first settles which row of each table is to be written, making
    // copies of file rows, and the second writes the collected values.
    void updateRow(int32_t* handles) {
        struct Pending {
            CachedTable* table;
            Handle row;
            FieldValue* value;
        };
        Pending pending[QUERY_MAX_TABLES * 10];
        int count = 0;
        const int valueCount = int(values.size());
        for (int t = 0; t < q->tableCount; ++t) {
            Handle desc = q->descs[t];
            if (desc == NO_ROW || handles[t] == NO_ROW) continue;
            int first = 0;
            // A table that has none of the fields is skipped before anything is copied, so a join
            // used only for its condition creates no cached rows.
            while (first < valueCount && !hasValueField(t, first, values.begin()[first]))
                ++first;
            if (first == valueCount) continue;
            CachedTable* cached = tables[t].hiding;
            if (!cached) continue; // the table cannot be changed
            Handle row = handles[t];
            if (qd::isFileHandle(row)) {
                row = cached->copyOnWrite(row, tables[t].file);
                if (row == NO_ROW) continue; // full: the file row stays as it is
                handles[t] = row;
            } else if (cached->isTouched(row)) {
                continue; // copied earlier in this update and written then
            }
            for (int v = first; v < valueCount; ++v) {
                if (hasValueField(t, v, values.begin()[v]) &&
                    count < int(sizeof pending / sizeof pending[0]))
                    pending[count++] = {cached, row, values.begin()[v]};
            }
        }
        bool wrote = false;
        for (int i = 0; i < count; ++i)
            if (pending[i].table->writeValue(pending[i].row, *pending[i].value)) wrote = true;
        // Counts the joined row once, however many values were written, and not at all if no write
        // succeeded.
        if (wrote) ++changed;
    }

    // Deletes from the main table alone; joined tables just help to choose the rows. A file row is
    // hidden, since the file table itself is not altered, while a cached row waits for
    // finishDeletes.
    void deleteRow(Handle row) {
        CachedTable* cached = tables[0].hiding;
        if (!cached || row == NO_ROW) return;
        if (qd::isFileHandle(row)) {
            int index = rowIndex(tables[0].file, row);
            if (index >= 0 && !cached->isHidden(index)) {
                cached->hideFileRow(index);
                ++changed;
            }
        } else {
            deleteIndices.push_back(rowIndex(cached->tableHandle(), row));
        }
    }

    // Must run after the scan. Going upwards, each removal moves the later rows down by one, so
    // the indexes 2, 5 and 7 are deleted as 2, 4 and 5.
    void finishDeletes() {
        if (deleteIndices.empty()) return;
        CachedTable* cached = tables[0].hiding;
        std::sort(deleteIndices.begin(), deleteIndices.end());
        // An index listed twice would remove the following row on its second turn.
        deleteIndices.erase(std::unique(deleteIndices.begin(), deleteIndices.end()),
                            deleteIndices.end());
        int removed = 0;
        for (int index : deleteIndices) {
            if (index < 0) continue;
            cached->deleteRow(index - removed);
            ++removed;
        }
        changed += removed;
    }

    // The names of the main table's key fields, read once for both passes.
    struct KeyNames {
        static constexpr int HELD = 3;
        FieldName held[HELD];
        int read = 0;
        FieldName other;
        // The first three names are read once and kept. Later ones share a single buffer, so the
        // returned pointer holds only until the next such call.
        const char* name(Handle desc, int k) {
            if (k >= HELD) {
                other = Table::fieldName(desc, k);
                return other.c_str();
            }
            for (; read <= k; ++read)
                held[read] = Table::fieldName(desc, read);
            return held[k].c_str();
        }
    };

    void run() {
        setCurrent(q->engine);
        buildTableList();
        if (mode == RUN_UPDATE) prepareUpdate();
        int tableCount = q->tableCount;
        // The result gets its own copy of the descriptors, so its rows can still be read after the
        // query body is gone.
        if (result) {
            result->tables_ = tableCount;
            for (int t = 0; t < tableCount; ++t)
                result->descs_[t] = q->descs[t];
        }
        int32_t handles[QUERY_MAX_TABLES];
        // With a context row there is no scan and no join: that one row is tested and applied, and
        // tables it does not cover get no row.
        if (q->contextRow) {
            Predicate* clone = q->predicate ? q->predicate->clone() : nullptr;
            const Row& ctx = *q->contextRow;
            if (!clone || clone->test(ctx)) {
                for (int t = 0; t < tableCount; ++t)
                    handles[t] = t < ctx.tableCount() ? ctx.handle(t) : NO_ROW;
                apply(handles);
            }
            delete clone;
            return;
        }
        const RunTable& main = tables[0];
        if (main.desc == NO_ROW) return; // the table is not in this database
        int limit = q->rowLimit;
        int keys = Table::keyCount(main.desc);
        KeyNames keyNames;
        // The row limit is declared outside this loop and so spans both passes: with a limit of 1,
        // a matching file row means no cached row is applied.
        for (int pass = 0; pass < 2; ++pass) {
            RowRanges ranges;
            int32_t rowSize = main.rowSize;
            if (pass == 0) {
                ranges = RowRanges::fromTable(main.file);
            } else if (main.cached) {
                ranges = RowRanges::fromTable(main.cached->tableHandle());
                // Cached rows have a size of their own, and the file's size would give wrong
                // handles here.
                rowSize = main.cached->rowSize();
            }
            if (ranges.table == NO_ROW) continue;
            // Only file rows are hidden, by the cached table that has the file table's rows.
            const CachedTable* hiding = pass == 0 ? main.hiding : nullptr;
            // Narrowing strips conditions that hold for this pass's ranges only, so each pass
            // needs a fresh clone and the query keeps its predicate for later runs.
            Predicate* clone = q->predicate ? q->predicate->clone() : nullptr;
            if (clone && ranges.count() > 0) {
                // Keys go in rising order because a key can be searched only once the keys before
                // it are fixed. When narrow reports true nothing is left to test, and the clone is
                // dropped.
                for (int k = 0; k < keys; ++k) {
                    if (clone->narrow(ranges, keyNames.name(main.desc, k), k)) {
                        delete clone;
                        clone = nullptr;
                        break;
                    }
                }
            }
            // Comes after narrowing, so just the conditions that are left get bound to their
            // fields.
            if (clone) clone->prepare(q->descs, tableCount);
            for (const RowRanges::Range& range : ranges.ranges) {
                for (int index = range.start; index < range.end; ++index) {
                    if (limit == 0 || failed) {
                        delete clone;
                        return;
                    }
                    if (index < 0 || (hiding && hiding->isHidden(index))) continue;
                    Handle row = ranges.table + TABLE_ROWS + index * rowSize;
                    handles[0] = row;
                    for (int t = 1; t < tableCount; ++t)
                        handles[t] = NO_ROW;
                    bool dropped = false;
                    for (int j = 0; j < q->joinCount && !dropped; ++j) {
                        handles[1 + j] = joinedRow(1 + j, row);
                        // A required join without a partner discards the main row, and the
                        // remaining joins are not looked up.
                        dropped = handles[1 + j] == NO_ROW;
                    }
                    if (dropped) continue;
                    // Optional joins keep the row: a missing partner stays NO_ROW and its fields
                    // read as 0 or empty.
                    for (int t = 1 + q->joinCount; t < tableCount; ++t)
                        handles[t] = joinedRow(t, row);
                    // The test has to follow the joins, as a condition may name a field of a
                    // joined table.
                    if (clone && !clone->test(Row(tableCount, q->descs, handles))) continue;
                    apply(handles);
                    // Only applied rows use up the limit; hidden, unjoined and failed ones do not.
                    if (limit > 0) --limit;
                }
            }
            delete clone;
        }
    }
};

// If memory runs out the body stays null, and the other methods then do nothing or return 0 or
// null.
Query::Query(Engine* engine, const char* table) : body_(nullptr) {
    QueryBody* b = qd::make<QueryBody>();
    if (!b) return;
    b->engine = engine;
    b->table = table ? table : "";
    body_ = b;
}

// Copies share one body, so a condition or limit set through one copy applies to the others as
// well.
Query::Query(const Query& other) : body_(other.body_) {
    if (body_) ++body_->refs;
}

Query& Query::operator=(const Query& other) {
    // The new body is counted before the old one is let go, so assigning a query to itself does
    // not destroy its body.
    if (other.body_) ++other.body_->refs;
    release();
    body_ = other.body_;
    return *this;
}

void Query::release() {
    if (body_ && --body_->refs == 0) {
        // Whichever engine was current is put back after the body is destroyed, so dropping a
        // query does not change the caller's database.
        Engine* current = getCurrent();
        qd::destroy(body_);
        setCurrent(current);
    }
    body_ = nullptr;
}

// Replaces the earlier predicate and does not add to it; two conditions have to be combined with
// And. The query keeps a clone, so a temporary may be passed.
Query& Query::where(const Predicate& predicate) {
    if (!body_) return *this;
    delete body_->predicate;
    body_->predicate = predicate.clone();
    return *this;
}

namespace query_detail_lists {
int fillList(FieldName* list, const char* const* names) {
    int n = 0;
    // Stops at the first null name, so names after a gap are ignored.
    while (n < QUERY_MAX_JOINS && names[n]) {
        list[n] = names[n];
        ++n;
    }
    return n;
}
} // namespace query_detail_lists

// Sets the required joins, replacing any earlier list: main rows without a partner in one of these
// tables are left out.
Query& Query::join(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                   const char* t6) {
    if (!body_) return *this;
    const char* names[] = {t1, t2, t3, t4, t5, t6};
    body_->joinCount = query_detail_lists::fillList(body_->joins, names);
    return *this;
}

// Sets the optional joins: main rows stay in the result even when these tables have no partner for
// them.
Query& Query::joinSecond(const char* t1, const char* t2, const char* t3, const char* t4,
                         const char* t5, const char* t6) {
    if (!body_) return *this;
    const char* names[] = {t1, t2, t3, t4, t5, t6};
    body_->outerCount = query_detail_lists::fillList(body_->outer, names);
    return *this;
}

// Any negative value means no limit, while 0 makes a scan apply no row at all.
Query& Query::setOption(int rowLimit) {
    if (body_) body_->rowLimit = rowLimit < 0 ? QUERY_NO_LIMIT : rowLimit;
    return *this;
}

// The pointer is stored as it is; passing null returns the query to the normal scan.
Query& Query::setContextRow(const Row* row) {
    if (body_) body_->contextRow = row;
    return *this;
}

ResultSet* Query::execute() {
    if (!body_) return nullptr;
    QueryRun run(body_, RUN_EXECUTE);
    // The engine is made current before the result set is created, so that its block comes from
    // this database's allocator.
    setCurrent(body_->engine);
    run.result = ResultSet::create();
    if (!run.result) return nullptr;
    run.run();
    // A query without matches returns an empty set, not null. The caller holds the one reference
    // and must release it.
    return run.result;
}

int Query::count() {
    if (!body_) return 0;
    setCurrent(body_->engine);
    // A plain count needs no scan: 100 file rows with 3 hidden, plus 5 cached rows, give 97 + 5 =
    // 102.
    if (body_->joinCount == 0 && !body_->predicate && !body_->contextRow) {
        Handle file = tableHandle(body_->table.c_str());
        if (file == NO_ROW) return 0;
        int rows = tableRowCount(file);
        int visible = 0;
        for (int i = 0; i < rows; ++i)
            if (rowHandleWithHiding(file, i) != NO_ROW) ++visible;
        CachedTable* cached = cachedTableForDescriptor(tableDescriptorOf(file));
        return visible + (cached ? cached->rowCount() : 0);
    }
    QueryRun run(body_, RUN_COUNT);
    run.run();
    return run.applied;
}

int Query::update(std::initializer_list<FieldValue*> values) {
    if (!body_) return 0;
    setCurrent(body_->engine);
    QueryRun run(body_, RUN_UPDATE);
    run.values = values;
    // The tables are looked up here already, because the cached tables must be prepared before the
    // run, which then builds the list again.
    run.buildTableList();
    CachedTable* prepared[QUERY_MAX_TABLES];
    int preparedCount = 0;
    for (int t = 0; t < body_->tableCount; ++t) {
        CachedTable* c = run.tables[t].hiding;
        // Two tables of the query may share one cached table, which is to be prepared and cleared
        // just once.
        if (!c || std::find(prepared, prepared + preparedCount, c) != prepared + preparedCount)
            continue;
        c->prepareTouched();
        prepared[preparedCount++] = c;
    }
    run.run();
    // The touched marks belong to a single update; left in place, they would make the next one
    // skip these rows.
    for (int i = 0; i < preparedCount; ++i)
        prepared[i]->clearTouched();
    return run.changed;
}

int Query::deleteRows() {
    if (!body_) return 0;
    setCurrent(body_->engine);
    QueryRun run(body_, RUN_DELETE);
    run.run();
    // Cached rows are removed only here, and changed is complete only after this call.
    run.finishDeletes();
    return run.changed;
}

int Query::fieldCount() {
    if (!body_) return 0;
    setCurrent(body_->engine);
    Handle desc = tableDescriptor(body_->table.c_str());
    return desc == NO_ROW ? 0 : Table::fieldCount(desc);
}

Query Interface::table(const char* name) {
    // The engine is current from here on, and the query also remembers it and sets it again
    // whenever it runs.
    makeCurrent();
    return Query(engine(), name);
}

} // namespace DB
