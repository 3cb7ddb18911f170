/*
 * Turns tables filled in memory into one file image whose parts refer to each other by byte
 * offset. Fields are declared first, then rows take values by field name; a wrong name or kind is
 * remembered in the table and only surfaces when the image is built. The build reserves a
 * directory, writes the table-name hash, then appends each table's new strings, field-name hash,
 * descriptor and sorted rows, filling in the directory slot once the rows have a position. Writing
 * to disk is a build followed by one file write.
 */
#include "tools/lib/db_writer.h"

#include "gamedb/db_format.h"
#include "port/os/file_lookup.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace Tools {

namespace db_writer_detail {

// Least significant byte first on any host, so the image does not depend on the building machine.
// The four bytes must already exist.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

// Appends zeroed space rounded up to a multiple of 4 (5 bytes take 8) and returns its start, which
// keeps each piece aligned. The resize may move the buffer, so keep offsets across calls, not
// pointers.
size_t grow(std::vector<uint8_t>& out, size_t bytes) {
    size_t at = out.size();
    out.resize(at + ((bytes + 3) & ~size_t(3)), 0);
    return at;
}

uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Significant bits of a packed range (the width rule of the file format).
int widthOf(int32_t minimum, int32_t maximum) {
    // Unsigned subtraction avoids signed overflow: -5 to 10 gives 15, which needs 4 bits. A span
    // of 0 still takes 1 bit.
    uint32_t diff = uint32_t(maximum) - uint32_t(minimum);
    if (diff == 0xFFFFFFFFu) return 32;
    int bits = 1;
    while (bits < 32 && (diff >> bits))
        ++bits;
    return bits;
}

// Stores width bits most significant first from bit position `bit` of the area.
void putBits(uint8_t* area, int bit, int width, uint32_t value) {
    for (int i = 0; i < width; ++i, ++bit) {
        // Only sets ones, so the area must be zero beforehand, as grow leaves it. Value 5 in 3
        // bits at position 6 sets 0x02 in byte 0 and 0x80 in byte 1.
        if ((value >> (width - 1 - i)) & 1u) area[bit / 8] |= uint8_t(0x80u >> (bit % 8));
    }
}

} // namespace db_writer_detail

// ---- rows and tables ----

DbWriter::Row& DbWriter::Row::set(const char* field, int32_t value) {
    // The index counts across all kinds, so declare every field before setting values: an int
    // field added later would shift the positions of the float, string and packed fields.
    int index = table_->fieldIndex(field);
    std::vector<Table::Field> fields = table_->ordered();
    // Anything but a string field is accepted. The value is kept as raw 32 bits, so a float field
    // takes it as a bit pattern.
    if (index < 0 || fields[size_t(index)].kind == DB::FIELD_STRING) {
        // The first mistake is kept, and the row is returned unchanged so that a chain of calls
        // can go on.
        if (table_->error_.empty())
            table_->error_ = std::string("no int field \"") + field + "\" in " + table_->name_;
        return *this;
    }
    ints_.resize(fields.size(), 0);
    ints_[size_t(index)] = value;
    return *this;
}

// The float travels through ints_ as its bit pattern: 1.0 is held as 0x3F800000 and written like
// any other word.
DbWriter::Row& DbWriter::Row::setFloat(const char* field, float value) {
    int index = table_->fieldIndex(field);
    std::vector<Table::Field> fields = table_->ordered();
    if (index < 0 || fields[size_t(index)].kind != DB::FIELD_FLOAT) {
        if (table_->error_.empty())
            table_->error_ = std::string("no float field \"") + field + "\" in " + table_->name_;
        return *this;
    }
    ints_.resize(fields.size(), 0);
    ints_[size_t(index)] = int32_t(db_writer_detail::floatBits(value));
    return *this;
}

DbWriter::Row& DbWriter::Row::setText(const char* field, const char* text) {
    int index = table_->fieldIndex(field);
    std::vector<Table::Field> fields = table_->ordered();
    if (index < 0 || fields[size_t(index)].kind != DB::FIELD_STRING) {
        if (table_->error_.empty())
            table_->error_ = std::string("no string field \"") + field + "\" in " + table_->name_;
        return *this;
    }
    texts_.resize(fields.size());
    texts_[size_t(index)] = text ? text : "";
    return *this;
}

// The kind is also the index into fields_. Duplicate names are not noticed here but make the hash
// search fail in build.
DbWriter::Table& DbWriter::Table::addInt(const char* name) {
    fields_[DB::FIELD_INT].push_back({name, DB::FIELD_INT, 0, 0});
    return *this;
}
DbWriter::Table& DbWriter::Table::addFloat(const char* name) {
    fields_[DB::FIELD_FLOAT].push_back({name, DB::FIELD_FLOAT, 0, 0});
    return *this;
}
DbWriter::Table& DbWriter::Table::addString(const char* name) {
    fields_[DB::FIELD_STRING].push_back({name, DB::FIELD_STRING, 0, 0});
    return *this;
}
DbWriter::Table& DbWriter::Table::addPacked(const char* name, int32_t minimum, int32_t maximum) {
    fields_[DB::FIELD_PACKED].push_back({name, DB::FIELD_PACKED, minimum, maximum});
    return *this;
}
DbWriter::Table& DbWriter::Table::setRowPadding(int bytes) {
    padding_ = bytes > 0 ? bytes : 0;
    return *this;
}

// The row points back to its table for field lookup and errors, so the table must stay at one
// address.
DbWriter::Row& DbWriter::Table::addRow() {
    rows_.emplace_back();
    rows_.back().table_ = this;
    return rows_.back();
}

// Defines the field numbering that rows, the field-name hash and the descriptor share; changing
// the order here changes all three.
std::vector<DbWriter::Table::Field> DbWriter::Table::ordered() const {
    std::vector<Field> all;
    for (const auto& group : fields_)
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

int DbWriter::Table::fieldIndex(const char* name) const {
    std::vector<Field> all = ordered();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name) return int(i);
    return -1;
}

// The reference survives later calls because growing the vector moves only the owning pointers,
// not the tables.
DbWriter::Table& DbWriter::table(const char* name) {
    if (Table* found = findTable(name)) return *found;
    tables_.push_back(std::make_unique<Table>());
    tables_.back()->name_ = name;
    return *tables_.back();
}

DbWriter::Table* DbWriter::findTable(const char* name) {
    for (auto& t : tables_)
        if (t->name_ == name) return t.get();
    return nullptr;
}

// ---- perfect hash ----

bool DbWriter::buildPerfectHash(const std::vector<std::string>& names, PerfectHash* hash) {
    size_t n = names.size();
    if (n == 0) {
        hash->seed1 = hash->seed2 = 0;
        hash->slots.assign(1, 0);
        return true;
    }
    // An acyclic random graph with one edge per name between its two slots; a walk of each
    // tree then gives slot values whose sum along every edge is that edge's index.
    uint32_t m = uint32_t(2 * n + 1);
    // The fixed seed makes the search repeatable: the same names in the same order give the same
    // result.
    std::mt19937 random(12345);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        // Widens the graph after every 100 failed tries, since a sparser one is less likely to
        // contain a cycle. Eight names start with 17 slots and go on to 20.
        if (attempt && attempt % 100 == 0) m += uint32_t(n / 4 + 1);
        uint32_t s1 = random(), s2 = random();
        std::vector<std::vector<std::pair<uint32_t, int>>> edges(m);
        bool bad = false;
        for (size_t i = 0; i < n && !bad; ++i) {
            uint32_t a = DB::nameHash(names[i].data(), names[i].size(), s1, m);
            uint32_t b = DB::nameHash(names[i].data(), names[i].size(), s2, m);
            if (a == b) bad = true;
            edges[a].push_back({b, int(i)});
            edges[b].push_back({a, int(i)});
        }
        if (bad) continue;
        std::vector<int32_t> g(m, 0);
        std::vector<char> seen(m, 0);
        for (uint32_t root = 0; root < m && !bad; ++root) {
            if (seen[root]) continue;
            seen[root] = 1;
            // (vertex, edge it was reached by)
            std::vector<std::pair<uint32_t, int>> stack{{root, -1}};
            while (!stack.empty() && !bad) {
                auto [v, via] = stack.back();
                stack.pop_back();
                for (auto [w, index] : edges[v]) {
                    // Skips the way back by edge number, not by slot, so two names that share both
                    // slots still count as a cycle. Equal names do so with any seeds.
                    if (index == via) continue;
                    if (seen[w]) {
                        bad = true; // a cycle: values cannot satisfy every edge
                        break;
                    }
                    seen[w] = 1;
                    // Picks the value that completes this edge's sum: from a root at 0, edge 5
                    // gives 5, and edge 2 beyond it gives -3, as 5 + -3 = 2. Unsigned arithmetic
                    // may wrap.
                    g[w] = int32_t(uint32_t(index) - uint32_t(g[v]));
                    stack.push_back({w, index});
                }
            }
        }
        if (bad) continue;
        // Written only on success, so a failed search leaves the caller's hash as it was. A name
        // outside the set also sums to some number, so the sum alone does not prove membership.
        hash->seed1 = s1;
        hash->seed2 = s2;
        hash->slots = std::move(g);
        return true;
    }
    return false;
}

// ---- image ----

bool DbWriter::build(std::vector<uint8_t>* image, std::string* error) const {
    // Only the check of field errors runs before the image is cleared; a later failure leaves a
    // partial image behind.
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    for (const auto& t : tables_)
        if (!t->error_.empty()) return fail(t->error_);

    std::vector<uint8_t>& out = *image;
    out.clear();
    size_t count = tables_.size();
    db_writer_detail::grow(out, size_t(DB::DIR_TABLES) + 4 * count);
    db_writer_detail::put32(out, DB::DIR_MAGIC, DB::FILE_MAGIC);
    db_writer_detail::put32(out, DB::DIR_VERSION, DB::FILE_VERSION);
    db_writer_detail::put32(out, DB::DIR_TABLE_COUNT, uint32_t(count));

    // Stores the seeds, the slot count and the slots. The hash yields positions in names, so that
    // order must match whatever the index selects.
    auto writeNameTable = [&](const std::vector<std::string>& names, uint32_t* handle) {
        PerfectHash hash;
        if (!buildPerfectHash(names, &hash)) return false;
        size_t at = db_writer_detail::grow(out, 12 + 4 * hash.slots.size());
        db_writer_detail::put32(out, at, hash.seed1);
        db_writer_detail::put32(out, at + 4, hash.seed2);
        db_writer_detail::put32(out, at + 8, uint32_t(hash.slots.size()));
        for (size_t i = 0; i < hash.slots.size(); ++i)
            db_writer_detail::put32(out, at + 12 + 4 * i, uint32_t(hash.slots[i]));
        *handle = uint32_t(at);
        return true;
    };

    std::vector<std::string> tableNames;
    for (const auto& t : tables_)
        tableNames.push_back(t->name_);
    uint32_t nameTable;
    if (!writeNameTable(tableNames, &nameTable)) return fail("cannot place the table names");
    db_writer_detail::put32(out, DB::DIR_NAME_TABLE, nameTable);

    std::map<std::string, uint32_t> strings;
    auto stringHandle = [&](const std::string& text) {
        auto found = strings.find(text);
        if (found != strings.end()) return found->second;
        // A string is a 16-bit length, low byte first, then its bytes; longer texts are cut at
        // 65535. The map serves all tables, so a field name and a row value can share one offset.
        size_t length = std::min<size_t>(text.size(), 0xFFFF);
        size_t at = db_writer_detail::grow(out, 2 + length);
        out[at] = uint8_t(length);
        out[at + 1] = uint8_t(length >> 8);
        std::memcpy(out.data() + at + 2, text.data(), length);
        strings[text] = uint32_t(at);
        return uint32_t(at);
    };

    for (size_t p = 0; p < count; ++p) {
        const Table& t = *tables_[p];
        std::vector<Table::Field> fields = t.ordered();
        std::vector<std::string> fieldNames;
        for (const auto& f : fields)
            fieldNames.push_back(f.name);
        int counts[4];
        for (int k = 0; k < 4; ++k)
            counts[k] = int(t.fields_[k].size());
        int words = counts[0] + counts[1] + counts[2];
        int bits = 0;
        std::vector<int> bitAt;
        for (const auto& f : t.fields_[DB::FIELD_PACKED]) {
            bitAt.push_back(bits);
            bits += db_writer_detail::widthOf(f.minimum, f.maximum);
        }
        // Two ints, one string and packed ranges 0 to 7 and 0 to 100 need 12 bytes plus 3 + 7
        // bits, so 14 bytes, rounded to 16.
        int rowSize = 4 * words + (bits + 7) / 8 + t.padding_;
        rowSize = (rowSize + 3) & ~3;
        // A table without fields or padding still gets rows of 4 bytes.
        if (rowSize == 0) rowSize = 4;

        uint32_t tableNameHandle = stringHandle(t.name_);
        std::vector<uint32_t> fieldNameHandles;
        for (const auto& name : fieldNames)
            fieldNameHandles.push_back(stringHandle(name));
        // String values, in row order.
        std::vector<const Row*> rows;
        for (const Row& r : t.rows_)
            rows.push_back(&r);
        auto intOf = [&](const Row* r, size_t i) { return i < r->ints_.size() ? r->ints_[i] : 0; };
        // Compares the int fields in turn as signed numbers: (1, 9) comes before (2, 0). Rows with
        // equal keys are all kept, in the order they were added, as are rows without int fields.
        std::stable_sort(rows.begin(), rows.end(), [&](const Row* a, const Row* b) {
            for (int k = 0; k < counts[0]; ++k) {
                int32_t x = intOf(a, size_t(k)), y = intOf(b, size_t(k));
                if (x != y) return x < y;
            }
            return false;
        });
        // Collected in sorted row order, counts[2] per row, so string s of row r is at r *
        // counts[2] + s.
        std::vector<uint32_t> textHandles;
        for (const Row* r : rows)
            for (int s = 0; s < counts[2]; ++s) {
                size_t i = size_t(counts[0] + counts[1] + s);
                textHandles.push_back(
                    stringHandle(i < r->texts_.size() ? r->texts_[i] : std::string()));
            }

        uint32_t fieldTable;
        if (!writeNameTable(fieldNames, &fieldTable))
            return fail("cannot place the field names of " + t.name_);
        size_t desc = db_writer_detail::grow(out, size_t(DB::DESC_RANGES) + 8 * size_t(counts[3]) +
                                                      4 * fields.size());
        db_writer_detail::put32(out, desc + DB::DESC_NAME, tableNameHandle);
        db_writer_detail::put32(out, desc + DB::DESC_FIELD_NAMES, fieldTable);
        db_writer_detail::put32(out, desc + DB::DESC_ROW_SIZE, uint32_t(rowSize));
        for (int k = 0; k < 4; ++k)
            db_writer_detail::put32(out, desc + DB::DESC_NINT + 4 * size_t(k), uint32_t(counts[k]));
        for (int j = 0; j < counts[3]; ++j) {
            db_writer_detail::put32(out, desc + DB::DESC_RANGES + 8 * size_t(j),
                                    uint32_t(t.fields_[3][size_t(j)].minimum));
            db_writer_detail::put32(out, desc + DB::DESC_RANGES + 8 * size_t(j) + 4,
                                    uint32_t(t.fields_[3][size_t(j)].maximum));
        }
        for (size_t i = 0; i < fields.size(); ++i)
            db_writer_detail::put32(out, desc + DB::DESC_RANGES + 8 * size_t(counts[3]) + 4 * i,
                                    fieldNameHandles[i]);

        size_t record =
            db_writer_detail::grow(out, size_t(DB::TABLE_ROWS) + rows.size() * size_t(rowSize));
        db_writer_detail::put32(out, record + DB::TABLE_ROW_COUNT, uint32_t(rows.size()));
        db_writer_detail::put32(out, record + DB::TABLE_DESCRIPTOR, uint32_t(desc));
        db_writer_detail::put32(out, size_t(DB::DIR_TABLES) + 4 * p, uint32_t(record));
        for (size_t r = 0; r < rows.size(); ++r) {
            size_t row = record + DB::TABLE_ROWS + r * size_t(rowSize);
            for (int i = 0; i < counts[0] + counts[1]; ++i)
                db_writer_detail::put32(out, row + 4 * size_t(i),
                                        uint32_t(intOf(rows[r], size_t(i))));
            for (int s = 0; s < counts[2]; ++s)
                db_writer_detail::put32(out, row + 4 * size_t(counts[0] + counts[1] + s),
                                        textHandles[r * size_t(counts[2]) + size_t(s)]);
            for (int j = 0; j < counts[3]; ++j) {
                const Table::Field& f = t.fields_[3][size_t(j)];
                int32_t value = intOf(rows[r], size_t(words + j));
                // std::clamp needs a low bound not above the high one, hence the max. With range
                // -5 to 10, a value of 20 becomes 10 and is stored as 15.
                value = std::clamp(value, f.minimum, std::max(f.minimum, f.maximum));
                db_writer_detail::putBits(out.data() + row + 4 * size_t(words), bitAt[size_t(j)],
                                          db_writer_detail::widthOf(f.minimum, f.maximum),
                                          uint32_t(value) - uint32_t(f.minimum));
            }
        }
    }
    // Checked last, when the full size is known; the oversized image stays in the caller's vector.
    if (out.size() >= DB::FILE_HANDLE_LIMIT) return fail("database larger than 64 MiB");
    return true;
}

bool DbWriter::write(const char* path, std::string* error) const {
    std::vector<uint8_t> image;
    if (!build(&image, error)) return false;
    // The folder is what precedes the last slash of either kind: out/db/game.bin gives out/db, and
    // a bare file name creates nothing.
    std::string folder(path);
    size_t slash = folder.find_last_of("/\\");
    if (slash != std::string::npos) port::makeFolders(folder.substr(0, slash).c_str());
    if (!port::writeWholeFile(path, image.data(), image.size())) {
        if (error) *error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

} // namespace Tools
