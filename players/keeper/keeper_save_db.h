// The goalkeeper's shot-save database: every save he can make against a shot, indexed by the
// ticks from the start of its first animation to the moment the hands meet the ball. Each entry
// pairs a save clip (and the step clip that may come before it) with the geometry of its contact
// and of where it leaves him. mkdata builds it from the animation catalogue's save clips
// ("keepsave.bin" in the motion archive), so that its frames and offsets are those of the clips.
//
// File layout (little-endian): magic "KSDB", version, entry count, name count, name bytes (u32
// each); 80 cell counts (u16); the names, each ending in a zero byte; then the entries in cell
// order, 18 bytes each: contact heading (i16, 1/65530 turn), contact distance (u16, 1/262 unit),
// end heading, end distance (the same), the bits word (u32, below), the save, step and get-up
// names (u16 indices; 0xFFFF: no step).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct KeeperSaveEntry {
    int16_t contactHeading;
    uint16_t contactDistance;
    int16_t endHeading;
    uint16_t endDistance;
    uint32_t bits;
    const char* name;
    const char* stepName; // null: the save starts at once
    const char* getup;
    // The contact point of the current shot, for entries marked usable.
    Vector3 contact;
};

namespace KeeperSaveFormat {
constexpr uint32_t kMagic = 0x4244534Bu; // "KSDB"
constexpr uint32_t kVersion = 1;
constexpr int kCells = 80;
constexpr uint32_t kHeaderBytes = 20 + 2 * kCells;
constexpr uint32_t kEntryBytes = 18;
constexpr uint16_t kNoName = 0xFFFF;
constexpr float kHeadingUnit = 65530.0f;
constexpr float kDistanceUnit = 262.0f;
constexpr float kHeightUnit = 8.0f;

// The bits word.
constexpr uint32_t kHeightMask = 0x3FFu;
constexpr int kMaskShift = 10; // 6-bit movement-class mask
constexpr int kKindShift = 16; // 3 bits: 0 catch, 1 parry, 2 no chance
constexpr int kClassShift = 19;
constexpr int kDelayShift = 23;
constexpr uint32_t kUsable = 0x80000000u;

constexpr uint32_t pack(float height, uint32_t mask, uint32_t kind, uint32_t saveClass,
                        uint32_t delay) {
    const float h = height * kHeightUnit + 0.5f;
    const uint32_t hv = h <= 0.0f ? 0u : h >= 1023.0f ? 1023u : uint32_t(h);
    return hv | (mask & 0x3Fu) << kMaskShift | (kind & 7u) << kKindShift |
           (saveClass & 0xFu) << kClassShift | (delay & 0xFFu) << kDelayShift;
}
} // namespace KeeperSaveFormat

inline float KEEPERSAVE_height(const KeeperSaveEntry& e) {
    return float(e.bits & KeeperSaveFormat::kHeightMask) / KeeperSaveFormat::kHeightUnit;
}
inline uint32_t KEEPERSAVE_mask(const KeeperSaveEntry& e) {
    return (e.bits >> KeeperSaveFormat::kMaskShift) & 0x3Fu;
}
inline uint32_t KEEPERSAVE_kind(const KeeperSaveEntry& e) {
    return (e.bits >> KeeperSaveFormat::kKindShift) & 7u;
}
inline uint32_t KEEPERSAVE_class(const KeeperSaveEntry& e) {
    return (e.bits >> KeeperSaveFormat::kClassShift) & 0xFu;
}
inline uint32_t KEEPERSAVE_delay(const KeeperSaveEntry& e) {
    return (e.bits >> KeeperSaveFormat::kDelayShift) & 0xFFu;
}
inline float KEEPERSAVE_contactHeading(const KeeperSaveEntry& e) {
    return float(e.contactHeading) / KeeperSaveFormat::kHeadingUnit;
}
inline float KEEPERSAVE_contactDistance(const KeeperSaveEntry& e) {
    return float(e.contactDistance) / KeeperSaveFormat::kDistanceUnit;
}
inline float KEEPERSAVE_endHeading(const KeeperSaveEntry& e) {
    return float(e.endHeading) / KeeperSaveFormat::kHeadingUnit;
}
inline float KEEPERSAVE_endDistance(const KeeperSaveEntry& e) {
    return float(e.endDistance) / KeeperSaveFormat::kDistanceUnit;
}

enum KeeperSaveLoad : int {
    KEEPERSAVE_OK = 0,
    KEEPERSAVE_TRUNCATED = 1, // the image ends before what its header announces
    KEEPERSAVE_BAD_MAGIC = 2, // not a save database, or another version
    KEEPERSAVE_BAD_NAME = 3,  // a name index outside the table, or a name without its zero
};

// Replaces the database with the image (copied; the image may be freed). On any error the
// database is left empty and the code says why.
int KEEPERSAVE_load(const void* data, size_t size);
// Reads "keepsave.bin" from the motion archive; empty (no shot saves) when it is missing or bad.
void KEEPERSAVE_loadDefault();
void KEEPERSAVE_clear();
int KEEPERSAVE_cellCount(int cell);
KeeperSaveEntry* KEEPERSAVE_cell(int cell);
int KEEPERSAVE_totalCount();

} // namespace AI
