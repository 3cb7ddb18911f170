// Writes animation list streams ("animlist.bin", ".bnk" banks) with every record type and tag
// layout the bank loader reads (anim/bank/sequence_bank.h), and the stream of the procedural
// source animations ("anmsrc.bin", anim/motion/motion_source.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "anim/motion/motion_source.h"

namespace Tools {

// A tag: code, value (a frame for most codes) and the stream fields after them, appended in
// order. Fields shorter than the code's layout are padded with zeros.
struct BankTag {
    uint16_t code = 0;
    uint16_t value = 0;
    std::vector<uint8_t> fields;

    BankTag() = default;
    BankTag(uint16_t c, int frame) : code(c), value(uint16_t(frame)) {}
    BankTag& U16(uint32_t v);
    BankTag& U32(uint32_t v);
    BankTag& I32(int32_t v) { return U32(uint32_t(v)); }
    BankTag& F32(float v);
};

// A motion entry: a hand-over, with its follow-on record (kind 1 clip: values[0] start frame;
// kind 6 move group: speed, gait phase, direction; other kinds none).
struct BankMotionEntry {
    float exitFacing = 0.0f;
    uint16_t kind = 0;
    uint16_t blendTime = 0;
    uint16_t blendCurve = 0;
    uint16_t exitFrame = 0;
    uint16_t followIndex = 0;
    uint16_t further = 0;
    float values[3] = {0.0f, 0.0f, 0.0f};

    bool operator==(const BankMotionEntry&) const = default;
};

struct BankSegment {
    std::string source;
    int16_t start = 0, entry = 0, length = 1, firstSource = 0, lastSource = 0, overlap = 0;
    uint16_t curve = 0;
    float facingOffset = 0.0f;
    float rate = 1.0f;
    uint16_t flags = 0;
};

struct BankLayer {
    std::string source;
    uint8_t group = 2;
    int16_t origin = 0, first = 0, end = 0;
    float rate = 1.0f;
};

// Kind 0: v1 start, v2 end, v3 curve, w1 and w2 the bits of the x and z offsets. Kind 1: v1,
// v2, w1.
struct BankMarker {
    uint16_t kind = 0;
    uint16_t v1 = 0, v2 = 0, v3 = 0;
    uint32_t w1 = 0, w2 = 0;
};

struct BankBallEntry {
    int16_t start = 0, end = 0;
    float distance = 0.0f, direction = 0.0f, height = 0.0f, spin = 0.0f;
    uint32_t roll = 0;
};

struct BankGaitEntry {
    uint16_t clip = 0;
    float phaseOffset = 0.0f;
    float speedKey = -1.0f;
};

struct BankMoveGroupEntry {
    uint16_t cycle = 0;
    float speedCap = -1.0f;
    float speeds[3] = {0.0f, 5.0f, 9.0f};
    float phases[3] = {0.0f, 0.0f, 0.0f};
};

struct BankCameraKey {
    uint16_t frame = 0, value = 0, channel = 0, eventFlag = 0;
    float arriving = 0.0f, leaving = 0.0f, tangentArriving = 0.0f, tangentLeaving = 0.0f;
};

// Reference placement and variant chain of a sequence (next 0xFFFF ends the chain; head is the
// index of the chain's first sequence).
struct BankSummary {
    uint16_t next = 0xFFFF;
    uint16_t head = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, facing = 0.0f;
};

struct BankSequence {
    uint32_t type = 1;
    std::string name;
    uint32_t flags = 0;
    uint16_t column = 0;
    std::vector<uint16_t> partKeys;
    std::vector<uint16_t> partMotionOffsets; // as many as keys
    uint16_t motionIndex = 0;                // entry of the bank's motion table
    BankMotionEntry own;                     // what follows the sequence
    std::vector<BankTag> tags;
    BankSummary summary;
    bool chainSet = false; // the summary's chain fields are given (else alone in its chain)
    // Type 1.
    std::vector<BankSegment> segments;
    std::vector<BankLayer> layers;
    std::vector<BankMarker> markers;
    // Type 2.
    std::vector<BankBallEntry> ballEntries;
    uint16_t clipIndex = 0;
    std::vector<BankTag> trackTags; // layouts 8, 9 and 17
    // Types 3, 4 and 7.
    std::vector<uint16_t> members;
    // Type 5.
    std::vector<BankGaitEntry> gaitEntries;
    // Type 6 (the stream holds one entry fewer than the count it states).
    uint32_t moveHeader[3] = {0, 0, 0};
    std::vector<BankMoveGroupEntry> moveEntries;
    // Type 8.
    uint32_t cameraA = 0, cameraB = 0;
    std::vector<BankCameraKey> cameraKeys;
};

struct BankDesc {
    uint32_t columns = 0;
    // 9 x columns entries; empty: each cell holds the first sequence of its type and column.
    std::vector<int32_t> lookup;
    std::vector<BankMotionEntry> motions;
    std::string textPool; // zero-terminated texts; tags of layouts 5 and 14 hold offsets into it
    std::vector<BankSequence> sequences;
    // Adds a text to the pool; its offset.
    uint32_t AddText(const std::string& text);
};

// Where the regions of a written stream begin (for tests that damage a stream on purpose).
struct BankLayout {
    size_t names = 0, texts = 0, lookup = 0, motions = 0, summaries = 0, nameOrder = 0;
    std::vector<size_t> records;
};

// False with a message when a value does not fit the stream (counts above a byte, a source name
// of 32 characters or more, a tag code without a layout, fields longer than the layout).
bool buildAnimBank(const BankDesc& desc, std::vector<uint8_t>* out, BankLayout* layout,
                   std::string* error);

// The procedural source animations.
void buildMotionSources(const std::vector<Animation::MotionCurve>& curves,
                        std::vector<uint8_t>* out);

} // namespace Tools
