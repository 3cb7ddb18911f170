// Queries on the record databases: a query is started on a table by name, given a predicate, join
// lists and a row limit in a chain, and then executed (a reference-counted result whose rows are
// read field by field by name), counted, used to update fields or to delete rows.
//
// Tests on key fields narrow the rows by binary search; other tests run row by row. Field names
// that begin with "_" are computed fields, answered by game code through the computed-field hooks.
//
//   DB::Query q = iface->table("players");
//   q.where(DB::And(DB::FieldEquals("teamid", 5), DB::FieldGreater("overall", 70)))
//       .join("playerwrite");
//   DB::ResultSet* rs = q.execute();
//   for (int i = 0; i < rs->count(); ++i) use(rs->row(i).getInt("playerid"));
//   rs->release();
//   q.release();
#pragma once
#include <cstdint>
#include <initializer_list>

#include "gamedb/db_engine.h"
#include "system/string.h"

struct SortComparator;

namespace DB {

class Row;
class FieldValue;

enum : int {
    QUERY_MAX_JOINS = 6,
    QUERY_MAX_TABLES = 1 + 2 * QUERY_MAX_JOINS,
    QUERY_NO_LIMIT = -1,
};

// A test on rows, cloned into the query that uses it. narrow() applies the test by binary search
// when it is on key field keyIndex (named keyName) and returns true when nothing is left to test
// row by row.
class Predicate {
  public:
    virtual ~Predicate() = default;
    virtual bool narrow(RowRanges& ranges, const char* keyName, int keyIndex) = 0;
    virtual bool test(const Row& row) const = 0;
    virtual Predicate* clone() const = 0;
    // Called once before a run tests its rows, with the run's table list: what test() reads by
    // name can be looked up here instead of in every row.
    virtual void prepare(const int32_t* descs, int tables) {
        (void)descs;
        (void)tables;
    }
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
};

// A field name looked up once in a table list: the slot of the first table that has it (-1 for
// none) and its descriptor. Rows of another table list are read by name as before.
class FieldBinding {
  public:
    void bind(const char* name, const int32_t* descs, int tables);
    bool holds(const Row& row) const;
    int slot() const { return slot_; }
    const FieldDesc& field() const { return field_; }

  private:
    const int32_t* descs_ = nullptr; // null: not bound (or a computed field)
    int tables_ = 0;
    int slot_ = -1;
    FieldDesc field_ = FieldDesc::absent();
};

// field <op> value on signed 32-bit values.
class FieldPredicate : public Predicate {
  public:
    FieldPredicate(const char* field, int value, KeyTest op);
    bool narrow(RowRanges& ranges, const char* keyName, int keyIndex) override;
    bool test(const Row& row) const override;
    Predicate* clone() const override;
    void prepare(const int32_t* descs, int tables) override;
    const char* field() const { return field_.c_str(); }
    int value() const { return value_; }

  protected:
    FieldName field_;
    int value_;
    KeyTest op_;
    FieldBinding binding_;
};

struct FieldEquals : FieldPredicate {
    FieldEquals(const char* f, int v) : FieldPredicate(f, v, KEY_EQ) {}
};
struct FieldNotEquals : FieldPredicate {
    FieldNotEquals(const char* f, int v) : FieldPredicate(f, v, KEY_NE) {}
};
struct FieldGreater : FieldPredicate {
    FieldGreater(const char* f, int v) : FieldPredicate(f, v, KEY_GT) {}
};
struct FieldGreaterEqual : FieldPredicate {
    FieldGreaterEqual(const char* f, int v) : FieldPredicate(f, v, KEY_GE) {}
};
struct FieldLess : FieldPredicate {
    FieldLess(const char* f, int v) : FieldPredicate(f, v, KEY_LT) {}
};
struct FieldLessEqual : FieldPredicate {
    FieldLessEqual(const char* f, int v) : FieldPredicate(f, v, KEY_LE) {}
};

// The field's text equals the text (byte comparison). String fields are never key fields, so it
// is always tested row by row.
class FieldTextEquals : public Predicate {
  public:
    FieldTextEquals(const char* field, const char* text);
    bool narrow(RowRanges& ranges, const char* keyName, int keyIndex) override;
    bool test(const Row& row) const override;
    Predicate* clone() const override;
    void prepare(const int32_t* descs, int tables) override;

  private:
    FieldName field_;
    FieldName text_;
    FieldBinding binding_;
};

// Both children hold (a missing child holds).
class And : public Predicate {
  public:
    And(const Predicate& a, const Predicate& b);
    And(const Predicate* a, const Predicate* b);
    And(const And& other) : And(other.a_, other.b_) {}
    And& operator=(const And&) = delete;
    ~And() override;
    bool narrow(RowRanges& ranges, const char* keyName, int keyIndex) override;
    bool test(const Row& row) const override;
    Predicate* clone() const override;
    void prepare(const int32_t* descs, int tables) override;

  private:
    Predicate* a_;
    Predicate* b_;
};

// Either child holds (false only when both exist and both fail).
class Or : public Predicate {
  public:
    Or(const Predicate& a, const Predicate& b);
    Or(const Predicate* a, const Predicate* b);
    Or(const Or& other) : Or(other.a_, other.b_) {}
    Or& operator=(const Or&) = delete;
    ~Or() override;
    bool narrow(RowRanges& ranges, const char* keyName, int keyIndex) override;
    bool test(const Row& row) const override;
    Predicate* clone() const override;
    void prepare(const int32_t* descs, int tables) override;

  private:
    Predicate* a_;
    Predicate* b_;
};

// One row of a result: a handle per table of the query (-1 for an outer join without a match).
// A view; it owns nothing.
class Row {
  public:
    Row() : tables_(0), descs_(nullptr), handles_(nullptr) {}
    Row(int tables, const int32_t* descs, const int32_t* handles)
        : tables_(tables), descs_(descs), handles_(handles) {}
    int getInt(const char* name) const;
    // A float field as stored, any other field's int value as a float (0 when no table has it).
    float getFloat(const char* name) const;
    SYSTEM::STRING getString(const char* name) const;
    // The field as text for display and lists: a text field as stored, a float by
    // STR_fromFloatTenths, any other field (computed ones too) as a decimal int.
    SYSTEM::STRING getFieldText(const char* name) const;
    FieldName getText(const char* name) const;
    // True when the table that has the field has no row here, or when no table has it.
    bool isNull(const char* name) const;
    int tableCount() const { return tables_; }
    int32_t tableDescriptor(int i) const { return descs_[i]; }
    const int32_t* tableDescriptors() const { return descs_; }
    int32_t handle(int i) const { return handles_[i]; }
    // The table slot that has the field, or -1; the field's descriptor in *desc (absent for -1).
    int findField(const char* name, FieldDesc* desc) const;
    // The field found in slot t as getInt and getText read it (0 / empty for -1 or no row).
    int intAt(int t, const FieldDesc& desc) const;
    void textAt(int t, const FieldDesc& desc, FieldName* text) const;

  private:
    int tables_;
    const int32_t* descs_;
    const int32_t* handles_;
};

// Computed fields ("_" names) are answered by game code through these hooks; without them they
// read as 0 and the empty text.
using ComputedIntHook = int (*)(const Row& row, const char* name);
using ComputedTextHook = SYSTEM::STRING (*)(const Row& row, const char* name);
void setComputedFieldHooks(ComputedIntHook intHook, ComputedTextHook textHook);

class ResultSet {
  public:
    int count() const { return tables_ ? size_ / tables_ : 0; }
    Row row(int i) const;
    void addRef() { ++refs_; }
    // Reorders the rows by an int field (equal keys need not keep their order); false, with the
    // rows left as they were, when memory runs out.
    bool sortByField(const SortComparator& comparator);
    // Puts the rows in the given order: order[k] is the index of the row that comes k-th (a
    // permutation of 0..count-1). False, with the rows left as they were, for anything else.
    bool reorder(const int32_t* order, int n);
    // Drops one reference; frees the set at 0.
    void release();

  private:
    friend class Query;
    friend struct QueryRun;
    ResultSet();
    static ResultSet* create();
    bool append(const int32_t* handles);

    // Small results (a key lookup, a squad) need no block of their own.
    static constexpr int INLINE_HANDLES = 64;
    void freeHandles();

    int refs_;
    int tables_;
    int32_t descs_[QUERY_MAX_TABLES];
    int32_t* handles_;
    int size_;     // handles held
    int capacity_; // handles room
    int32_t inline_[INLINE_HANDLES];
};

struct QueryBody;

// A handle to a shared, reference-counted query body. Copies share the body; release() drops this
// handle's reference.
class Query {
  public:
    Query() : body_(nullptr) {}
    explicit Query(Engine* engine, const char* table);
    Query(const Query& other);
    Query& operator=(const Query& other);
    ~Query() = default; // references are dropped by release(), as the callers do
    void release();
    bool valid() const { return body_ != nullptr; }

    Query& where(const Predicate& predicate);
    // Inner joins (a row without a match is dropped): the names up to the first null.
    Query& join(const char* t1, const char* t2 = nullptr, const char* t3 = nullptr,
                const char* t4 = nullptr, const char* t5 = nullptr, const char* t6 = nullptr);
    // Outer joins (a row without a match keeps -1 in that table's slot).
    Query& joinSecond(const char* t1, const char* t2 = nullptr, const char* t3 = nullptr,
                      const char* t4 = nullptr, const char* t5 = nullptr, const char* t6 = nullptr);
    // At most n rows (0 yields none); negative means no limit.
    Query& setOption(int rowLimit);
    // Works on that row only; the row must stay valid while the query runs.
    Query& setContextRow(const Row* row);

    // Null only when allocation fails. The caller owns one reference.
    ResultSet* execute();
    int count();
    // Writes the values into every selected row (per table of the row, the values whose field
    // that table has); returns how many rows were changed. Rows that a full cached table cannot
    // take are skipped and not counted.
    int update(std::initializer_list<FieldValue*> values);
    // Deletes the selected rows of the main table; returns how many.
    int deleteRows();
    int fieldCount();

  private:
    QueryBody* body_;
};

} // namespace DB
