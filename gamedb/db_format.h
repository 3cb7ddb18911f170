// The record database file: an image of linked little-endian records addressed by 32-bit byte
// offsets (handles), found by name through minimal perfect-hash name tables.
//
// Layout (all words little-endian):
//   directory at 0: magic, format version, table count (read only where the magic is present),
//                   name-table handle, table handles[count]
//   name table:     seed 1, seed 2, slot count m, slot values[m]
//   table record:   row count, descriptor handle, rows
//   descriptor:     name string, field name table, row size, nInt, nFloat, nString, nPacked,
//                   {min, max}[nPacked], field name strings[nFields]
//   string record:  16-bit length, bytes (no terminator)
// The engine only reads a file that passes DB::validateImage, so every handle that the image
// holds stays inside it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DB {

using Handle = int32_t;
constexpr Handle NO_ROW = -1;

// Handles with any of bits 26-31 set are in-memory handles of cached tables, never file offsets.
constexpr uint32_t FILE_HANDLE_LIMIT = 0x4000000u;
constexpr uint32_t FILE_MAGIC = 0x42445350u; // "PSDB" as little-endian bytes
constexpr uint32_t FILE_VERSION = 1;
constexpr int MAX_TABLES = 31; // a cached table's position + 1 must fit bits 26-30 of a handle

// Directory and descriptor offsets.
enum : int {
    DIR_MAGIC = 0,
    DIR_VERSION = 4,
    DIR_TABLE_COUNT = 8,
    DIR_NAME_TABLE = 12,
    DIR_TABLES = 16,
    DESC_NAME = 0,
    DESC_FIELD_NAMES = 4,
    DESC_ROW_SIZE = 8,
    DESC_NINT = 12,
    DESC_NFLOAT = 16,
    DESC_NSTRING = 20,
    DESC_NPACKED = 24,
    DESC_RANGES = 28,
    TABLE_ROW_COUNT = 0,
    TABLE_DESCRIPTOR = 4,
    TABLE_ROWS = 8,
};

enum FieldKind : int {
    FIELD_INT = 0,
    FIELD_FLOAT = 1,
    FIELD_STRING = 2,
    FIELD_PACKED = 3,
    FIELD_ABSENT = 4,
};

// The decoded location of a field in a row.
struct FieldDesc {
    int32_t byteOffset;
    int32_t bitOffset;
    int32_t width;
    int32_t minimum;
    int32_t maximum;
    int32_t kind; // FieldKind

    static FieldDesc absent() { return {-1, -1, -1, -1, -1, FIELD_ABSENT}; }
    static FieldDesc word(int index, int kind) { return {4 * index, 0, 32, 0, 0, kind}; }
    bool isAbsent() const { return kind == FIELD_ABSENT; }
    // Bytes of the row that the field touches.
    int byteSpan() const { return (bitOffset + width + 7) / 8; }
};

// H(name, seed, m): the perfect-hash function of the name tables (m > 0).
uint32_t nameHash(const char* name, size_t length, uint32_t seed, uint32_t m);
// Width in bits of a packed field whose maximum - minimum (as a signed 32-bit value) is diff:
// bits(-1) = 32, bits(0) = 1, else the significant bits of diff.
int packedWidth(int32_t diff);

// Reads a field from its bytes: bytes points at the field's byte offset and holds byteSpan()
// bytes. Word fields give the word; packed fields minimum + the unsigned bit string.
int32_t decodeField(const uint8_t* bytes, const FieldDesc& desc);
// Stores a value: packed fields clamp to [minimum, maximum] and keep the neighbouring bits.
void encodeField(uint8_t* bytes, const FieldDesc& desc, int32_t value);

inline uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t loadU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void storeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Checks a whole file image before the engine uses it: size below FILE_HANDLE_LIMIT, and every
// record, name table, field name, row and string field value inside the file. The leading words
// are only read where they hold FILE_MAGIC (then the version must match and the count is taken
// from them); otherwise the table count is the longest run of directory handles to valid tables
// that the table-name hash places. The count goes to tableCount (when given). On failure writes
// a one-line reason into error (when given) and returns false.
bool validateImage(const uint8_t* data, uint32_t size, char* error, size_t errorSize,
                   uint32_t* tableCount = nullptr);

} // namespace DB
