// Replay records of the character animation: each recorded frame stores, per character, a compact
// description of what its controller played (the root transition node and, recursively, the
// instances on it). Playback rebuilds a pose from two consecutive records at a fraction, without
// any playback instance.
//
// Words are 32-bit little-endian; floats IEEE; angles in turns. A transition record is
// {-1, size, current child's record, [previous child's record, current weight], final word},
// size counting the bytes from the size word up to the final word, which holds the current
// child's blend curve while it blends in and -2 otherwise. A sequence record starts with its
// SequenceId: clips add {mirror, time, facing}, contact variants {mirror, time, facing, key},
// contact timing groups {time, facing, key frame, mirror}, move groups {speed, phase, facing,
// heading}. A lone -2 is an instance that records nothing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Animation {

class SequenceInstance;
class TransitionInstance;
struct EvaluatorCaches;
struct Pose;
struct PoseStack;

constexpr int32_t kRecordTransition = -1;
constexpr int32_t kRecordNone = -2;

// Appends records to a fixed buffer without allocating; once full it writes nothing more.
struct RecordWriter {
    uint8_t* at;
    uint8_t* end;
    bool full = false;

    RecordWriter(uint8_t* buffer, size_t bytes) : at(buffer), end(buffer + bytes) {}
    void Word(uint32_t w);
    void Float(float f);
    size_t Written(const uint8_t* buffer) const { return size_t(at - buffer); }
};

// The instance's record (a transition node's nested record for a node).
void WriteInstanceRecord(const SequenceInstance* instance, RecordWriter* out);
// The controller record of a root node: look yaw, look pitch, lean, then its transition record.
void WriteControllerRecord(const TransitionInstance* root, RecordWriter* out);

// A sequence record as it lies in a transition record: where it starts and its bytes.
struct RecordSlot {
    const uint8_t* record;
    size_t bytes;
};
struct TransitionRecordView {
    RecordSlot slots[2]; // current, previous (bytes 0 when absent)
    float weight;        // 0 when the previous slot is empty
    int32_t curve;       // kRecordNone without a blend
};

// Bytes of the record at p, within limit; 0 when it cannot be read there (an id that names no
// sequence, a record running past the limit).
size_t RecordBytes(const uint8_t* p, const uint8_t* limit);
// Parses the transition record at *cursor (within limit) and moves the cursor past it; false
// when it is not one or does not fit.
bool ParseTransitionRecord(TransitionRecordView* view, const uint8_t** cursor,
                           const uint8_t* limit);
bool RecordsMatch(const uint8_t* a, const uint8_t* b);
// The record of the same sequence between a and b at fraction h (a earlier); false when the
// sequence has no interpolation (the out record then holds a's words).
bool InterpolateRecords(const uint8_t* a, const uint8_t* b, float h, uint8_t out[20]);

// Adds what the record plays to the pose stack.
void EvaluateRecord(PoseStack* pose, const uint8_t* record, size_t bytes, EvaluatorCaches* caches,
                    bool layers);
// Two transition records (b may be null) blended at fraction a.
void EvaluateRecordPair(PoseStack* pose, const TransitionRecordView& a,
                        const TransitionRecordView* b, float fraction, EvaluatorCaches* caches,
                        bool layers);

// The pose of a character between two controller records (b may be null) at fraction x, into
// out; head holds the interpolated look yaw, look pitch and lean. False when record a cannot be
// read or no pose stack could be had.
bool EvaluateReplayPose(Pose* out, const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes,
                        float x, EvaluatorCaches* caches, float head[3]);

} // namespace Animation
