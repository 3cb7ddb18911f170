// Sequences: the named animations of a bank, their tags, motion entries, summaries and the
// timing and root-motion queries of clips.
//
// Everything here lives inside its bank's block. Links between the records are 32-bit offsets
// from the start of that block (0 is none), read through the bank's accessors, so that a record
// keeps the size it has in the stream's 32-bit world; source animations are 32-bit handles of the
// motion library (anim/motion/motion_source.h).
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {

class SequenceBank;
class ClipSequence;

// A clip's facing and root position at the times asked lately, for one player of the clip: each
// advance asks at its start for what the previous one asked at its end, and for the facing at 0
// every time. Both are functions of the clip, the time and the mirror alone.
struct ClipMotionMemo {
    struct Facing {
        uint32_t bits; // of the time
        bool mirror, known;
        uint32_t used;
        float value;
    };
    struct Root {
        uint32_t bits;
        bool mirror, known;
        uint32_t used;
        Vector3 value;
    };
    Facing facings[3] = {};
    Root roots[2] = {};
    uint32_t clock = 0;
};

// Weight of the outgoing pose for x in [0, 1]: kind 0 cos(pi x / 2), kind 1 a logistic step,
// kind 2 1 - sin(pi x / 2) (all three from 20-value tables), kind 3 1 - x.
float BlendCurve(uint32_t kind, float x);

// The record that says what is created when a sequence hands over: a clip request (kind 1:
// index, bank, start frame) or a move-group request (kind 6: index, bank, speed, gait phase,
// direction).
struct FollowOnRecord {
    uint16_t kind;
    uint16_t index;  // follow-on sequence in the same bank
    int32_t bank;    // bank number
    float values[3]; // kind 1: start frame; kind 6: speed, gait phase, direction (turns)

    float StartFrame() const { return values[0]; }
    float Speed() const { return values[0]; }
    float GaitPhase() const { return values[1]; }
    float Direction() const { return values[2]; }
};

// A hand-over between animations.
struct MotionEntry {
    uint16_t further;
    uint16_t followIndex;
    uint16_t kind;
    uint16_t exitFrame;
    uint16_t blendTime;
    uint16_t blendCurve;
    float exitFacing;
    uint32_t followOn; // offset of the FollowOnRecord, 0 for kinds other than 1 and 6
};

// Reference placement and variant-chain links of one sequence.
struct SequenceSummary {
    uint16_t index;
    uint16_t next; // 0xFFFF ends the chain
    uint16_t head;
    uint16_t reserved;
    float x, y, z;
    float facing;
};

// An event marker carried by a sequence. The stream bytes after code and value follow the
// header; fields are read by their byte offset in the stream's tag (4 is the first after the
// value).
struct SequenceTag {
    uint16_t code;
    uint16_t value; // for most codes a frame
    uint8_t layout;
    uint8_t bytes; // stream bytes of the whole tag
    uint16_t reserved;

    uint16_t U16(int offset) const;
    int16_t I16(int offset) const { return int16_t(U16(offset)); }
    uint32_t U32(int offset) const;
    int32_t I32(int offset) const { return int32_t(U32(offset)); }
    float F32(int offset) const;
    // The frame (the value read as signed).
    int16_t Frame() const { return int16_t(value); }

  private:
    const uint8_t* Raw() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// One window of a source animation on a clip's time line.
struct KeySegment {
    uint32_t source;    // motion library handle, 0 none
    uint32_t rootTrack; // motion library handle, 0 none
    int16_t start;
    int16_t entry;
    int16_t length;
    int16_t firstSource;
    int16_t lastSource;
    int16_t overlap;
    uint16_t curve;
    uint16_t flags; // bit 0 mirror, bit 1 reference from the first source frame, bit 2 stop root
    float facingOffset;
    float rate;
    float rootTurn;      // computed at load
    float segmentFacing; // computed at load
};

struct OverlayLayer {
    uint32_t source;
    uint32_t rootTrack;
    uint8_t group; // 1, 2, 4 or 8
    uint8_t reserved;
    int16_t origin;
    int16_t first;
    int16_t end;
    float rate;
};

// Kind 0: start frame, end frame, curve kind, x offset, z offset. Kind 1: two u16 and a word.
struct ClipMarker {
    uint16_t kind;
    uint16_t v1;
    uint16_t v2;
    uint16_t v3;
    uint32_t w1;
    uint32_t w2;
};

class Sequence {
  public:
    virtual ~Sequence() = default;
    // The own motion entry's follow-on record, null when its kind is neither 1 nor 6.
    virtual const FollowOnRecord* FollowOn() const;
    virtual uint32_t TypeCode() const { return 0; }

    const char* Name() const;
    uint32_t Id() const { return id_; }
    uint32_t Index() const { return id_ & 0xFFFFu; }
    uint32_t Flags() const { return flags_; }
    uint16_t Column() const { return column_; }
    SequenceBank* Bank() const { return bank_; }
    const MotionEntry& OwnMotionEntry() const { return own_; }

    // Tags in stream order.
    int TagCount() const { return tagCount_; }
    const SequenceTag* Tag(int i) const;
    // The first tag of the code, or null.
    const SequenceTag* FindTag(uint16_t code) const;
    // The text of a tag of layouts 5 and 14 (its offset into the text pool), or null.
    const char* TagText(const SequenceTag* tag) const;
    bool GetContactFrameTag(const SequenceTag** out) const;
    bool GetContactDirectionTag(const SequenceTag** out) const;
    // The n-th (from 0) contact-frame tag: successive touches of one animation.
    bool GetContactFrameTagAt(const SequenceTag** out, int n) const;
    // Where a fall lands (frame, then the direction class 0-3 as a 32-bit word at offset 4).
    bool GetFallTag(const SequenceTag** out) const;
    // The stick pattern of a skill move (four packed entries).
    bool GetInputPatternTag(const SequenceTag** out) const;
    bool GetBallDirectionTag(const SequenceTag** out) const;
    bool GetContactHeightTag(const SequenceTag** out) const;

    // Clip timing (callers make sure the sequence is a clip).
    float GetDuration() const;
    // A memo, when given, answers the facings and root positions asked before through it.
    float GetTurnBetween(float t0, float t1, bool mirror, ClipMotionMemo* memo = nullptr) const;
    void GetMoveBetween(float t0, float t1, float tref, bool mirror, float* distance,
                        float* direction, ClipMotionMemo* memo = nullptr) const;
    const ClipSequence* GetFollowOnClip() const;
    float GetFollowOnStartFrame() const;

    // Variant chain and summary.
    int GetVariantCount() const;
    const ClipSequence* GetVariant(int i) const;
    const ClipSequence* GetVariantChainHead() const;
    bool IsVariantChainHead() const;
    // Among the clip variants of the chain: the one equivalent to the sequence whose gait phase
    // best continues the phase (half a cycle apart counts as the same), else the sequence; and
    // the best of any variant, ties drawn at random (null for an empty chain).
    static const ClipSequence* SelectVariantByPhase(const ClipSequence* sequence, float phase);
    static const ClipSequence* PickAnyVariantByPhase(const Sequence* sequence, float phase);
    float GetSummaryFacing() const;
    void GetSummaryPosition(Vector3* out) const;
    float GetSummaryFacingDelta(const Sequence* other) const;
    void GetSummaryOffsetTo(const Sequence* other, float* distance, float* direction) const;

    // Parts and motion info.
    int GetPartCount() const { return partCount_; }
    uint16_t GetPartKey(int i) const;
    const MotionEntry* GetPartMotionEntry(int i, int offset) const;
    float GetPartExitFrame(int i) const;
    const MotionEntry* GetMotionEntry() const;
    const FollowOnRecord* GetMotionInfo() const;

    // Type 2: the clip the ball track belongs to.
    const ClipSequence* GetLinkedClip() const;

  protected:
    friend class SequenceBank;
    friend struct BankBuilder;
    const SequenceSummary* Summary() const;

    SequenceBank* bank_ = nullptr;
    uint32_t name_ = 0; // offset in the name pool (the start of the block)
    uint32_t id_ = 0;
    uint32_t flags_ = 0;
    uint16_t column_ = 0;
    uint16_t partCount_ = 0;
    uint32_t parts_ = 0; // K keys then K motion offsets, u16 each
    uint16_t motionIndex_ = 0;
    uint8_t tagCount_ = 0;
    uint32_t tags_ = 0; // K u32 offsets of SequenceTag records
    MotionEntry own_ = {};
};

class ClipSequence final : public Sequence {
  public:
    uint32_t TypeCode() const override { return 1; }
    int SegmentCount() const { return segmentCount_; }
    int LayerCount() const { return layerCount_; }
    int MarkerCount() const { return markerCount_; }
    const KeySegment& Segment(int i) const;
    const OverlayLayer& Layer(int i) const;
    const ClipMarker& Marker(int i) const;

    float Duration() const;
    // Last segment's start + length (the overlap not taken off).
    float End() const;
    int GetSegmentAt(float t) const;
    float GetFacingAt(float t, bool mirror) const;
    void GetRootPositionAt(float t, bool mirror, Vector3* out) const;
    // The same through a memo (none: computed).
    float FacingAt(float t, bool mirror, ClipMotionMemo* memo) const;
    void RootPositionAt(float t, bool mirror, ClipMotionMemo* memo, Vector3* out) const;

  private:
    friend struct BankBuilder;
    friend class SequenceBank;
    void SourceWindow(int i, float t, bool current, float* a, float* b) const;
    float RootFacing(int i, float time, bool mirror) const;
    void ComputeLoadTimeValues();

    uint8_t segmentCount_ = 0;
    uint8_t layerCount_ = 0;
    uint8_t markerCount_ = 0;
    uint32_t segments_ = 0;
    uint32_t layers_ = 0;
    uint32_t markers_ = 0;
};

struct BallTrackEntry {
    int16_t start;
    int16_t end;
    float distance;
    float direction;
    float height;
    float spin;
    bool roll;
};

class BallTrackSequence final : public Sequence {
  public:
    uint32_t TypeCode() const override { return 2; }
    int EntryCount() const { return entryCount_; }
    const BallTrackEntry& Entry(int i) const;
    uint16_t ClipIndex() const { return clipIndex_; }
    int TrackTagCount() const { return trackTagCount_; }
    const SequenceTag* TrackTag(int i) const;

  private:
    friend struct BankBuilder;
    uint8_t entryCount_ = 0;
    uint8_t trackTagCount_ = 0;
    uint16_t clipIndex_ = 0;
    uint32_t entries_ = 0;
    uint32_t trackTags_ = 0;
};

// Type 7 and the types built on it: a list of member sequences.
class GroupSequence : public Sequence {
  public:
    explicit GroupSequence(uint32_t type) : type_(type) {}
    uint32_t TypeCode() const override { return type_; }
    int MemberCount() const { return memberCount_; }
    // Null for a member index at or beyond the bank's count or not yet read when the group was.
    const Sequence* Member(int i) const;

  private:
    friend struct BankBuilder;
    uint32_t type_;
    uint8_t memberCount_ = 0;
    uint32_t members_ = 0; // u16 indices, 0xFFFF for none
};

struct PoseStack;
struct EvaluatorCaches;

struct GaitEntry {
    uint16_t clipIndex;
    uint16_t hasClip;  // 1 when the index names a clip of the bank
    float phaseOffset; // at least 0 once loaded
    float speedKey;
    float length;     // frames: start plus length of the clip's last key segment
    float rateFactor; // speed key over the clip's own speed
};

// Looping clips of one gait in one direction at several speeds, slowest first once loaded. The
// speed bracket is cached and searched again only when a speed leaves it.
class GaitCycleSequence final : public Sequence {
  public:
    uint32_t TypeCode() const override { return 5; }
    int EntryCount() const { return entryCount_; }
    const GaitEntry& Entry(int i) const;
    const ClipSequence* EntryClip(int i) const;

    float GetMinSpeed() const;
    float GetMaxSpeed() const;
    // Frames per cycle at the speed (1 with fewer than two entries).
    float GetCycleTime(float speed) const;
    // Direction of travel relative to the facing, turns.
    float GetDirection() const { return direction_; }
    void SelectSpeed(float speed) const;
    float SpeedWeight() const { return weight_; }
    int LowerEntry() const { return lower_; }
    int UpperEntry() const { return upper_; }
    // The two bracketing clips blended at one phase (0..1 of the cycle), turned by minus the
    // cycle's direction.
    void EvaluatePose(PoseStack* pose, float phase, EvaluatorCaches* caches, bool layers) const;

  private:
    friend struct BankBuilder;
    friend class SequenceBank;
    void ComputeLoadTimeValues();
    GaitEntry* MutableEntries();

    uint8_t entryCount_ = 0;
    uint32_t entries_ = 0;
    mutable int32_t lower_ = 0;
    mutable int32_t upper_ = 0;
    mutable float weight_ = 0.0f;
    mutable float rate_ = 0.0f;
    // The speed (its bits) the selection above was made for, once one was made.
    mutable uint32_t selectedBits_ = 0;
    mutable bool selected_ = false;
    float direction_ = 0.0f;
};

struct MoveGroupEntry {
    uint16_t cycleIndex;
    uint16_t hasCycle; // 1 when the index names a gait cycle of the bank
    float speedCap;    // negative: none
    float speeds[3];
    float phases[3];
    float directionKey; // turns in [0, 1]; the wrap-around entry adds 1
};

// Gait cycles of one gait family by direction of travel relative to the facing, ordered by
// direction key, with the first copied at the end one turn on. The direction brackets, speed
// ranges and cycle times of the directions asked lately are kept by the bits of their inputs.
class MoveGroupSequence final : public Sequence {
  public:
    static constexpr int kPhaseTable = 128;
    static constexpr float kPhaseStep = 0.4f;

    uint32_t TypeCode() const override { return 6; }
    // Direction entries including the wrap-around one (the stream holds one fewer).
    int EntryCount() const { return entryCount_; }
    const MoveGroupEntry& Entry(int i) const; // i below EntryCount()
    const GaitCycleSequence* EntryCycle(int i) const;
    uint32_t HeaderValue(int i) const { return header_[i]; }

    // All take the direction of facing minus travel, turns.
    float GetMinSpeed(float direction) const;
    float GetMaxSpeed(float direction) const;
    // Both at once: GetMinSpeed and GetMaxSpeed of the direction.
    void GetSpeedRange(float direction, float* low, float* high) const;
    // Bounds on GetMaxSpeed over every direction (widened a little beyond the entries' own tops,
    // which a direction between two entries blends with rounding), fixed at load.
    float TopSpeedFloor() const { return topFloor_; }
    float TopSpeedCeiling() const { return topCeiling_; }
    float GetCycleTime(float direction, float speed) const;
    float GetCycleRate(float direction, float speed) const;
    // What one direction selects: its bracket, blend weight and speed range. An instance keeps
    // its own while its direction holds, so that the steps of 22 players do not take turns over
    // the group's shared selection. Leaves the shared selection as it was.
    struct Selection {
        int32_t lower = 0, upper = 1;
        float weight = 0.0f, minSpeed = 0.0f, maxSpeed = 0.0f;
    };
    // needs two entries or more; the search starts from the caller's last bracket.
    Selection SelectionOf(float direction, const Selection& last) const;
    // The two bracketing cycles' frames per cycle at the speed asked last by one caller: a
    // runner's speed stays the same, bit for bit, over many steps while his direction drifts.
    struct CycleTimes {
        int32_t lower = -1, upper = -1; // the entries whose cycles were asked
        uint32_t speedBits = 0;
        bool known = false;
        float lowerTime = 1.0f, upperTime = 1.0f;
    };
    // GetCycleTime of the direction the selection was made for (two entries or more).
    float CycleTimeOf(const Selection& s, float speed, CycleTimes* kept) const;
    // Gait phase covered between two speeds at direction 0 (from the table built at load).
    float GetPhaseSpan(float a, float b) const;
    void SelectDirection(float direction) const;
    float DirectionWeight() const { return weight_; }
    int LowerEntry() const { return lower_; }
    int UpperEntry() const { return upper_; }
    float PhaseOffsetOf(int entry, float speed) const;
    int PhaseTableCount() const { return tableCount_; }
    void EvaluatePose(float heading, PoseStack* pose, float speed, float phase, float direction,
                      EvaluatorCaches* caches, bool layers) const;

  private:
    friend struct BankBuilder;
    friend class SequenceBank;
    void ComputeLoadTimeValues();
    MoveGroupEntry* MutableEntries();
    float TableAt(float speed) const;

    // What a direction selects: its bracket, blend weight and speed range.
    struct DirectionPick {
        uint32_t bits; // of the direction asked
        bool known;
        uint8_t lower, upper;
        float weight, minSpeed, maxSpeed;
    };
    struct CyclePick {
        uint32_t directionBits, speedBits;
        bool known;
        float time;
    };
    // Every player asks for his own direction several times a step, and many share one (straight
    // ahead, the sixteenths the steering snaps to): one remembered selection was replaced at
    // almost every call, so a few are kept, each in the slot its bits hash to. Every value is a
    // function of the asked bits alone, so a kept one is the one computing again would give.
    static constexpr int kPicks = 32;
    static int PickSlot(uint32_t bits) { return int((bits * 0x9E3779B1u) >> 27); }
    // The speed range of each entry's cycle (the top one capped), fixed at load: a selection
    // blends the two of its bracket. Entries beyond the kept ones compute theirs when asked.
    static constexpr int kKeptEntries = 16;
    float EntryMinSpeed(int i) const;
    float EntryTopSpeed(int i) const;
    float KeptMinSpeed(int i) const { return i < kKeptEntries ? entryMin_[i] : EntryMinSpeed(i); }
    float KeptTopSpeed(int i) const { return i < kKeptEntries ? entryTop_[i] : EntryTopSpeed(i); }
    const DirectionPick& Pick(float direction) const { return Pick(direction, lower_, upper_); }
    // The search for a bracket not kept yet starts from the given one.
    const DirectionPick& Pick(float direction, int32_t lower, int32_t upper) const;
    // The pick, kept as the last selection too.
    const DirectionPick& Select(float direction) const;
    void ForgetPicks();

    uint32_t header_[3] = {};
    uint8_t entryCount_ = 0;
    uint32_t entries_ = 0;
    float topFloor_ = 0.0f, topCeiling_ = 0.0f;
    // The last selection asked for, as the pose and the load-time table read it.
    mutable float weight_ = 0.0f;
    mutable int32_t lower_ = 0;
    mutable int32_t upper_ = 1;
    mutable DirectionPick picks_[kPicks] = {};
    mutable CyclePick cyclePicks_[kPicks] = {};
    float entryMin_[kKeptEntries] = {};
    float entryTop_[kKeptEntries] = {};
    int32_t tableCount_ = 0;
    float table_[kPhaseTable] = {};
};

struct CameraKey {
    uint16_t frame;
    uint16_t value;
    uint16_t channel;
    uint16_t eventFlag;
    float arriving;
    float leaving;
    float tangentArriving;
    float tangentLeaving;
};

class CameraTrackSequence final : public Sequence {
  public:
    uint32_t TypeCode() const override { return 8; }
    uint32_t KeyCount() const { return keyCount_; }
    const CameraKey& Key(uint32_t i) const;
    uint32_t ValueA() const { return a_; }
    uint32_t ValueB() const { return b_; }

  private:
    friend struct BankBuilder;
    uint32_t keyCount_ = 0;
    uint32_t a_ = 0;
    uint32_t b_ = 0;
    uint32_t keys_ = 0;
};

} // namespace Animation
