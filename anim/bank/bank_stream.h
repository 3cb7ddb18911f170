// The animation list stream ("animlist.bin" and the ".bnk" banks): the constants that the bank
// loader and the tools' bank writer share. All numbers are little-endian.
#pragma once
#include <cstdint>
#include <cstring>

namespace Animation::BankStream {

// Little-endian reads of the stream's fields.
inline uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Word 0 of the header as the tools write it. The loader does not read it: a stream is known by
// its structure.
constexpr uint32_t kMagic = 0x4C4E4D41u; // "AMNL"
constexpr uint32_t kHeaderBytes = 28;

// Sequence type codes.
enum SequenceType : uint32_t {
    TYPE_CLIP = 1,
    TYPE_BALL_TRACK = 2,
    TYPE_CONTACT_VARIANT = 3,
    TYPE_CONTACT_TIMING = 4,
    TYPE_GAIT_CYCLE = 5,
    TYPE_MOVE_GROUP = 6,
    TYPE_CONTACT_GROUP = 7,
    TYPE_CAMERA_TRACK = 8,
};

// Follow-on kinds of a motion entry; any other kind has no follow-on record.
constexpr uint16_t kFollowOnClip = 1;
constexpr uint16_t kFollowOnMoveGroup = 6;

constexpr uint32_t kMotionEntryBytes = 16; // before the follow-on record
constexpr uint32_t kSummaryBytes = 24;
constexpr uint32_t kSegmentBytes = 56;
constexpr uint32_t kLayerBytes = 44;
constexpr uint32_t kSourceNameBytes = 32;
constexpr uint32_t kBallTrackEntryBytes = 24;
constexpr uint32_t kCameraKeyBytes = 24;
constexpr uint32_t kGaitEntryBytes = 12;
constexpr uint32_t kMoveGroupEntryBytes = 32;
constexpr uint16_t kNoSummary = 0xFFFF;

// Bytes of the follow-on record that follows the 16-byte part of a motion entry.
constexpr uint32_t followOnBytes(uint16_t kind) {
    return kind == kFollowOnClip ? 4 : kind == kFollowOnMoveGroup ? 12 : 0;
}

constexpr int kTagCodes = 56; // codes 0..55

// The layout of each tag code.
constexpr uint8_t kTagLayout[kTagCodes] = {
    1,  1,  1,             // 0-2
    5,  5,  5,             // 3-5
    3,                     // 6
    8,  8,                 // 7-8
    0,  0,  0, 0, 0, 0, 0, // 9-15
    3,                     // 16
    0,  0,  0,             // 17-19
    6,  6,  7, 6,          // 20-23
    2,  2,  2, 2,          // 24-27
    13,                    // 28
    3,                     // 29
    0,  0,  0,             // 30-32
    11,                    // 33
    14,                    // 34
    3,                     // 35
    9,                     // 36
    10,                    // 37
    3,  3,  3, 3,          // 38-41
    4,                     // 42
    3,  3,                 // 43-44
    8,                     // 45
    3,                     // 46
    10,                    // 47
    2,                     // 48
    3,                     // 49
    13,                    // 50
    8,                     // 51
    17, 17,                // 52-53
    9,  9,                 // 54-55
};

// Stream bytes of a tag of each layout (code and value included); 0 for a layout no code has.
constexpr uint8_t kTagLayoutBytes[18] = {4,  24, 12, 8, 8,  8,  16, 20, 8,
                                         16, 24, 16, 0, 24, 20, 8,  20, 56};

constexpr uint32_t tagBytes(uint16_t code) {
    return code < kTagCodes ? kTagLayoutBytes[kTagLayout[code]] : 0;
}

// Layouts whose first 32-bit field is an offset into the text pool.
constexpr bool tagHasText(uint16_t code) {
    return code < kTagCodes && (kTagLayout[code] == 5 || kTagLayout[code] == 14);
}

// Tag codes that game code reads.
enum TagCode : uint16_t {
    TAG_BALL_DIRECTION = 20,
    TAG_CONTACT_DIRECTION = 21,
    TAG_CONTACT_FRAME = 27,
    TAG_BALL_CONTACT = 28,
    TAG_GAIT_SPEED = 39,
    TAG_GAIT_DIRECTION = 40,
    TAG_CONTACT_HEIGHT = 42,
    TAG_INPUT_PATTERN = 47,
    TAG_FALL_POINT = 49,
};

// Marker kinds of a clip: kind 0 takes 16 bytes, kind 1 12, others none.
constexpr uint32_t markerBytes(uint16_t kind) {
    return kind == 0 ? 16 : kind == 1 ? 12 : 0;
}

} // namespace Animation::BankStream
