/*
 * Hashes names, packs and unpacks fields, and checks a whole database image. validateImage has the
 * Checker verify the table records that the directory points to, collecting their names, and then
 * looks those names up through the table name table. A failed check writes its reason through fail
 * and returns false, which its callers pass up. Order matters inside the Checker: a range is
 * proved to lie inside the image before word reads it, because word itself checks nothing.
 */
#include "gamedb/db_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace DB {

// Bytes are sign-extended before they are mixed in, so 0xE9 enters as 0xFFFFFFE9; treating them as
// unsigned would send names with bytes above 127 to other slots. The arithmetic wraps at 32 bits,
// and an empty name gives seed % m.
uint32_t nameHash(const char* name, size_t length, uint32_t seed, uint32_t m) {
    int32_t first = length ? int32_t(int8_t(name[0])) : 0;
    uint32_t h = seed + 128u * uint32_t(first);
    for (size_t i = 0; i < length; ++i)
        h = (h * 1000003u) ^ uint32_t(int32_t(int8_t(name[i])));
    h ^= uint32_t(length);
    return m ? h % m : 0;
}

// The difference arrives wrapped to 32 bits, which is why -1 means the full int32 span. A range
// [10, 15] gives 5, binary 101, so 3 bits; a range with a single value still takes 1 bit.
int packedWidth(int32_t diff) {
    if (diff == -1) return 32;
    if (diff < 0) return 0; // not a valid range
    if (diff == 0) return 1;
    int bits = 0;
    for (uint32_t x = uint32_t(diff); x; x >>= 1)
        ++bits;
    return bits;
}

int32_t decodeField(const uint8_t* bytes, const FieldDesc& desc) {
    if (desc.bitOffset == 0 && desc.width == 32) return int32_t(loadU32(bytes));
    int width = desc.width;
    int n = desc.byteSpan();
    // 64 bits are needed: a 32-bit field that starts at bit 7 spans 5 bytes and gathers 39 bits
    // before the mask.
    uint64_t bits;
    if (n == 1) {
        bits = uint64_t(bytes[0] >> (8 - desc.bitOffset - width));
    } else {
        bits = 0;
        for (int i = 0; i < n - 1; ++i)
            bits = bits << 8 | bytes[i];
        // The last byte gives only its top tail bits. With bitOffset 6 and width 5, tail is 3, so
        // bytes 03 A0 give 3 << 3 | 5 = 29. A field ending on a byte boundary has remainder 0 and
        // takes all 8 bits.
        int tail = (desc.bitOffset + width) % 8;
        if (tail == 0) tail = 8;
        bits = bits << tail | uint64_t(bytes[n - 1] >> (8 - tail));
    }
    // The high end of the gathered bits can still hold the neighbour that shares the field's first
    // byte; the mask drops it.
    uint64_t mask = width >= 32 ? 0xFFFFFFFFull : (1ull << width) - 1;
    return int32_t(uint32_t(desc.minimum) + uint32_t(bits & mask));
}

void encodeField(uint8_t* bytes, const FieldDesc& desc, int32_t value) {
    if (desc.bitOffset == 0 && desc.width == 32) {
        storeU32(bytes, uint32_t(value));
        return;
    }
    // Unclamped, an offset too wide for the field would lose its high bits: in [0, 7], 9 would be
    // stored as 1.
    if (desc.maximum >= desc.minimum) {
        if (value < desc.minimum) value = desc.minimum;
        if (value > desc.maximum) value = desc.maximum;
    }
    uint32_t bits = uint32_t(value) - uint32_t(desc.minimum);
    // Writes the most significant bit first, as decodeField reads it. Offset 29 (11101) at
    // bitOffset 6, width 5 sets bits 6, 7, 8 and 10, clears bit 9 and touches no others.
    for (int i = 0; i < desc.width; ++i) {
        int position = desc.bitOffset + i;
        uint8_t mask = uint8_t(0x80u >> (position % 8));
        if (bits >> (desc.width - 1 - i) & 1u)
            bytes[position / 8] |= mask;
        else
            bytes[position / 8] &= uint8_t(~mask);
    }
}

namespace db_format_detail {

// Walks a file image with every offset checked against its size.
struct Checker {
    const uint8_t* data;
    uint32_t size;
    char* error;
    size_t errorSize;

    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (error && errorSize) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(error, errorSize, format, args);
            va_end(args);
        }
        return false;
    }
    bool inside(int64_t offset, int64_t length) const {
        // The sum is taken in 64 bits, so a large 32-bit offset or length from the image cannot
        // wrap round and appear to fit.
        return offset >= 0 && length >= 0 && offset + length <= int64_t(size);
    }
    uint32_t word(uint32_t offset) const { return loadU32(data + offset); }

    // A string record inside the file; its text in text/length.
    bool string(int64_t handle, const char* what, const char** text, uint32_t* length) {
        if (!inside(handle, 2))
            return fail("%s string at %lld lies outside the file", what, (long long)handle);
        uint32_t n = loadU16(data + handle);
        if (!inside(handle + 2, n))
            return fail("%s string at %lld runs past the end of the file", what, (long long)handle);
        if (text) *text = reinterpret_cast<const char*>(data + handle + 2);
        if (length) *length = n;
        return true;
    }

    // A name table that places each of the count names given by nameAt on its own index.
    template <class NameAt>
    bool nameTable(int64_t handle, uint32_t count, const char* what, NameAt nameAt) {
        if (!inside(handle, 12))
            return fail("%s name table at %lld lies outside the file", what, (long long)handle);
        uint32_t seed1 = word(uint32_t(handle)), seed2 = word(uint32_t(handle) + 4);
        uint32_t m = word(uint32_t(handle) + 8);
        if (!inside(handle + 12, int64_t(m) * 4))
            return fail("%s name table at %lld runs past the end of the file", what,
                        (long long)handle);
        // An empty table may have m = 0, since the loop below then hashes nothing. With names
        // present, m > 0 keeps both hashes below m and so inside the slots just checked.
        if (count > 0 && m == 0) return fail("%s name table has no slots", what);
        for (uint32_t i = 0; i < count; ++i) {
            const char* text = nullptr;
            uint32_t length = 0;
            if (!nameAt(i, &text, &length)) return false;
            uint32_t h1 = nameHash(text, length, seed1, m), h2 = nameHash(text, length, seed2, m);
            // A name's position is the sum of two slot values, one for each seed. The sum wraps at
            // 32 bits, so slots 0xFFFFFFFF and 3 give position 2.
            uint32_t position =
                word(uint32_t(handle) + 12 + 4 * h1) + word(uint32_t(handle) + 12 + 4 * h2);
            if (position != i)
                return fail("%s name table does not place name %u on its position", what, i);
        }
        return true;
    }

    bool table(uint32_t position, const char** tableName, uint32_t* tableNameLength) {
        // Handles are read as signed words, so one with the top bit set becomes negative and
        // inside rejects it. The caller must already know that this directory entry lies in the
        // image.
        int64_t table = int32_t(word(DIR_TABLES + 4 * position));
        if (!inside(table, TABLE_ROWS))
            return fail("table %u at %lld lies outside the file", position, (long long)table);
        int32_t rowCount = int32_t(word(uint32_t(table)));
        int64_t desc = int32_t(word(uint32_t(table) + TABLE_DESCRIPTOR));
        if (rowCount < 0) return fail("table %u has a negative row count", position);
        if (!inside(desc, DESC_RANGES))
            return fail("descriptor of table %u lies outside the file", position);
        uint32_t d = uint32_t(desc);
        int32_t rowSize = int32_t(word(d + DESC_ROW_SIZE));
        int32_t counts[4];
        int64_t nFields = 0;
        for (int k = 0; k < 4; ++k) {
            counts[k] = int32_t(word(d + DESC_NINT + 4 * k));
            // The bound keeps the later sums small: four counts give at most 262140 fields, so the
            // offsets built from them cannot overflow.
            if (counts[k] < 0 || counts[k] > 0xFFFF)
                return fail("table %u has a bad field count", position);
            nFields += counts[k];
        }
        int64_t wordFields = int64_t(counts[0]) + counts[1] + counts[2];
        int64_t namesAt = desc + DESC_RANGES + 8 * int64_t(counts[3]);
        // Covers the fixed words, the packed ranges and the field name handles at once. With 2
        // packed fields among 5, that is 28 + 16 + 20 = 64 bytes.
        if (!inside(desc, namesAt - desc + 4 * nFields))
            return fail("descriptor of table %u runs past the end of the file", position);
        if (!string(int32_t(word(d + DESC_NAME)), "table name", tableName, tableNameLength))
            return false;
        int64_t bits = 0;
        for (int32_t j = 0; j < counts[3]; ++j) {
            int32_t minimum = int32_t(word(d + DESC_RANGES + 8 * j));
            int32_t maximum = int32_t(word(d + DESC_RANGES + 8 * j + 4));
            int width = packedWidth(int32_t(uint32_t(maximum) - uint32_t(minimum)));
            // [5, 2] differs by -3 and gives width 0; [0, -1] gives width 32. Both are refused, so
            // a packed field here is 1 to 31 bits wide.
            if (width == 0 || width >= 32)
                return fail("table %u: packed field %d has a bad range [%d, %d]", position, j,
                            minimum, maximum);
            bits += width;
        }
        // Packed bits are rounded up to whole bytes: 3 word fields and packed widths 5 and 6 need
        // 12 + 2 = 14 bytes. A larger row size is accepted. Being positive, it also makes each row
        // start after the previous one.
        if (rowSize <= 0 || rowSize < 4 * wordFields + (bits + 7) / 8)
            return fail("table %u: row size %d does not hold its fields", position, rowSize);
        if (!inside(table + TABLE_ROWS, int64_t(rowCount) * rowSize))
            return fail("rows of table %u run past the end of the file", position);
        int64_t fieldNames = int32_t(word(d + DESC_FIELD_NAMES));
        auto fieldName = [&](uint32_t i, const char** text, uint32_t* length) {
            return string(int32_t(word(uint32_t(namesAt) + 4 * i)), "field name", text, length);
        };
        if (!nameTable(fieldNames, uint32_t(nFields), "field", fieldName)) return false;
        uint32_t rows = uint32_t(table) + TABLE_ROWS;
        for (int32_t r = 0; r < rowCount; ++r) {
            uint32_t row = rows + uint32_t(r) * uint32_t(rowSize);
            for (int32_t s = 0; s < counts[2]; ++s) {
                // String handles follow the int and float words of the row, hence the index
                // offset.
                int32_t handle = int32_t(word(row + 4 * uint32_t(counts[0] + counts[1] + s)));
                if (!string(handle, "string field", nullptr, nullptr)) return false;
            }
            if (r > 0) {
                uint32_t previous = row - uint32_t(rowSize);
                // The int fields are compared in order and the first that differs decides: (1, 5)
                // before (2, 0) passes, (2, 3) before (2, 1) fails. Equal keys are allowed.
                // Narrowing by binary search on key fields depends on this order.
                for (int32_t k = 0; k < counts[0]; ++k) {
                    int32_t a = int32_t(word(previous + 4 * k)), b = int32_t(word(row + 4 * k));
                    if (a < b) break;
                    if (a > b) return fail("rows of table %u are not sorted by key", position);
                }
            }
        }
        return true;
    }
};

} // namespace db_format_detail

bool validateImage(const uint8_t* data, uint32_t size, char* error, size_t errorSize,
                   uint32_t* tableCount) {
    db_format_detail::Checker check{data, size, error, errorSize};
    if (error && errorSize) error[0] = 0;
    if (tableCount) *tableCount = 0;
    // From here on the 16 leading bytes can be read without further checks.
    if (!data || size < DIR_TABLES) return check.fail("file of %u bytes is too short", size);
    // Larger offsets would set bits that mark a handle as belonging to a cached table.
    if (size >= FILE_HANDLE_LIMIT) return check.fail("file of %u bytes is too large", size);
    std::vector<std::pair<const char*, uint32_t>> names;
    auto tableName = [&](uint32_t i, const char** text, uint32_t* length) {
        *text = names[i].first;
        *length = names[i].second;
        return true;
    };
    const int32_t nameTable = int32_t(check.word(DIR_NAME_TABLE));
    if (check.word(DIR_MAGIC) == FILE_MAGIC) {
        if (check.word(DIR_VERSION) != FILE_VERSION)
            return check.fail("unsupported record database version %u", check.word(DIR_VERSION));
        uint32_t tables = check.word(DIR_TABLE_COUNT);
        if (!check.inside(DIR_TABLES, int64_t(tables) * 4))
            return check.fail("directory runs past the end of the file");
        for (uint32_t p = 0; p < tables; ++p) {
            const char* name;
            uint32_t length;
            if (!check.table(p, &name, &length)) return false;
            names.push_back({name, length});
        }
        if (!check.nameTable(nameTable, tables, "table", tableName)) return false;
        if (tableCount) *tableCount = tables;
        return true;
    }
    // Without the magic the three leading words say nothing: the directory holds as many table
    // handles as lead to valid tables whose names the table-name hash places on their positions.
    const uint32_t most = std::min<uint32_t>(MAX_TABLES, (size - DIR_TABLES) / 4);
    // The first entry that is not a valid table ends the run. That is expected here, as the words
    // after the directory are tried as handles too.
    for (uint32_t p = 0; p < most; ++p) {
        const char* name;
        uint32_t length;
        if (!check.table(p, &name, &length)) break;
        names.push_back({name, length});
    }
    // A word after the directory can happen to lead to a valid table, so the run may be too long.
    // With 3 real tables and one such word, 4 names are tried first, and 3 if the name table does
    // not place them all.
    for (uint32_t tables = uint32_t(names.size()); tables > 0; --tables)
        if (check.nameTable(nameTable, tables, "table", tableName)) {
            if (tableCount) *tableCount = tables;
            // Failed attempts above have left their reasons in the buffer; success must not return
            // with one.
            if (error && errorSize) error[0] = 0;
            return true;
        }
    // Replaces the reason left by the last attempt. An image without the magic and with no valid
    // table also ends here, whereas one with the magic may declare 0 tables.
    return check.fail("not a record database: no table directory validates");
}

} // namespace DB
