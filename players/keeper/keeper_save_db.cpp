/*
 * Turns a packed save image into a table of entries grouped by cell, and hands out each cell as a
 * contiguous run. Loading empties the current table, checks and unpacks the image into a local
 * one, and installs that only once every entry has passed. Callers take a cell's pointer and its
 * count together; both hold until the next load or clear.
 */
#include "players/keeper/keeper_save_db.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/error.h"
#include "system/data_paths.h"

namespace keeper_save_db_detail {

using namespace AI::KeeperSaveFormat;

struct Database {
    std::string names; // the image's name bytes
    std::vector<AI::KeeperSaveEntry> entries;
    int first[kCells + 1] = {};
};
Database g_db;

// Builds the value byte by byte, so it works at any alignment; the entries follow names of
// arbitrary length and may start at an odd address.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace keeper_save_db_detail

namespace AI {

namespace ksdb = keeper_save_db_detail;

void KEEPERSAVE_clear() {
    ksdb::g_db = ksdb::Database();
}

int KEEPERSAVE_load(const void* data, size_t size) {
    using namespace KeeperSaveFormat;
    KEEPERSAVE_clear();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < kHeaderBytes) return KEEPERSAVE_TRUNCATED;
    if (ksdb::u32(p) != kMagic || ksdb::u32(p + 4) != kVersion) return KEEPERSAVE_BAD_MAGIC;
    // Held in 64 bits so that the size sum below cannot wrap when the header announces a name
    // block close to 4 GB.
    const uint64_t entries = ksdb::u32(p + 8), names = ksdb::u32(p + 12),
                   nameBytes = ksdb::u32(p + 16);
    uint64_t counted = 0;
    for (int c = 0; c < kCells; ++c)
        counted += ksdb::u16(p + 20 + 2 * c);
    if (counted != entries) return KEEPERSAVE_BAD_MAGIC;
    if (uint64_t(size) < kHeaderBytes + nameBytes + entries * kEntryBytes)
        return KEEPERSAVE_TRUNCATED;
    const char* pool = reinterpret_cast<const char*>(p + kHeaderBytes);
    // The closing zero keeps strlen in the walk below from running past the names.
    if (nameBytes > 0 && pool[nameBytes - 1] != 0) return KEEPERSAVE_BAD_NAME;
    ksdb::Database db;
    db.names.assign(pool, size_t(nameBytes));
    std::vector<uint32_t> starts;
    // Each name starts just after the previous one's zero: the bytes "a", 0, "bc", 0 give starts 0
    // and 2.
    for (uint32_t at = 0; at < nameBytes && starts.size() < names;) {
        starts.push_back(at);
        at += uint32_t(std::strlen(db.names.c_str() + at)) + 1;
    }
    if (starts.size() != names) return KEEPERSAVE_BAD_NAME;
    db.entries.resize(size_t(entries));
    const uint8_t* e = p + kHeaderBytes + nameBytes;
    auto name = [&](uint16_t index, bool optional, const char** out) {
        if (optional && index == kNoName) {
            *out = nullptr;
            return true;
        }
        if (index >= starts.size()) return false;
        *out = db.names.c_str() + starts[index];
        return true;
    };
    for (KeeperSaveEntry& x : db.entries) {
        x.contactHeading = int16_t(ksdb::u16(e));
        x.contactDistance = ksdb::u16(e + 2);
        x.endHeading = int16_t(ksdb::u16(e + 4));
        x.endDistance = ksdb::u16(e + 6);
        // The usable bit is dropped from the file's word, so every entry starts out unmarked.
        x.bits = ksdb::u32(e + 8) & ~kUsable;
        if (!name(ksdb::u16(e + 12), false, &x.name) ||
            !name(ksdb::u16(e + 14), true, &x.stepName) ||
            !name(ksdb::u16(e + 16), false, &x.getup))
            return KEEPERSAVE_BAD_NAME;
        x.contact = Vector3{};
        e += kEntryBytes;
    }
    // Running sums turn counts into ranges: counts 3, 0, 5 give starts 0, 3, 3 and then 8, so an
    // empty cell has equal bounds.
    int at = 0;
    for (int c = 0; c < kCells; ++c) {
        db.first[c] = at;
        at += ksdb::u16(p + 20 + 2 * c);
    }
    db.first[kCells] = at;
    ksdb::g_db = std::move(db);
    return KEEPERSAVE_OK;
}

void KEEPERSAVE_loadDefault() {
    size_t size = 0;
    void* data = DATAFILE_loadWithSize(
        "AI::KeeperSaveDatabase", "data\\cmn\\be\\motion.big|keepsave.bin", 0x100, &size, true);
    const int result = data ? KEEPERSAVE_load(data, size) : KEEPERSAVE_TRUNCATED;
    if (data && result != KEEPERSAVE_OK)
        PRINT_printf("KEEPERSAVE_loadDefault - keepsave.bin refused (%d)\n", result);
    if (!data) KEEPERSAVE_clear();
    DATAFILE_free(data);
}

int KEEPERSAVE_cellCount(int cell) {
    if (cell < 0 || cell >= KeeperSaveFormat::kCells || ksdb::g_db.entries.empty()) return 0;
    return ksdb::g_db.first[cell + 1] - ksdb::g_db.first[cell];
}

// The count check also covers a cell out of range and an empty database, which both give null.
KeeperSaveEntry* KEEPERSAVE_cell(int cell) {
    if (KEEPERSAVE_cellCount(cell) == 0) return nullptr;
    return ksdb::g_db.entries.data() + ksdb::g_db.first[cell];
}

int KEEPERSAVE_totalCount() {
    return int(ksdb::g_db.entries.size());
}

} // namespace AI
