// The groups of ball-contact clips: a contact group (type 7) lists alternative children; a
// contact variant (type 3) holds clips of one action recorded at different contact heights,
// blended by height; a contact timing group (type 4) holds clips of one action whose contact
// falls at different frames, blended and time-warped so that the contact lands on a requested
// frame. The views below read a group's members once when made and answer the queries the
// playback instances and the contact code ask.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {

class Sequence;
class ClipSequence;
class GroupSequence;
struct PoseStack;
struct EvaluatorCaches;

// The first member's motion info of a contact group (0 without a first member or motion info).
namespace ContactGroup {
float GetFirstMemberSpeed(const Sequence* group);
float GetFirstMemberPhase(const Sequence* group);
float GetFirstMemberDirection(const Sequence* group);
} // namespace ContactGroup

// A direction window of a contact-direction tag (type 21, else type 20): direction, lower and
// upper tolerance (turns). False when the sequence has neither tag.
bool ContactDirectionWindow(const Sequence* sequence, float* direction, float* lower, float* upper);

// Two members and the weight of the upper one: what every blended query plays.
struct MemberBlend {
    const ClipSequence* lower = nullptr;
    const ClipSequence* upper = nullptr;
    float weight = 0.0f;
    // Member time = group time x scale (1 for a contact variant).
    float lowerScale = 1.0f;
    float upperScale = 1.0f;
};

class ContactVariant {
  public:
    static constexpr int kMaxMembers = 32;
    // Null or a sequence of another type gives an empty view (no members).
    explicit ContactVariant(const Sequence* variant);

    bool Valid() const { return count_ > 0; }
    const ClipSequence* FirstMember() const { return first_; }
    float HighestKey() const { return highest_; }
    float LowestKey() const { return lowest_; }
    float DirectionLower() const { return dirLower_; }
    float DirectionUpper() const { return dirUpper_; }
    void SelectMembers(float key, const ClipSequence** lower, const ClipSequence** upper,
                       float* weight) const;
    const ClipSequence* GetNearestMember(float key) const;
    float GetDuration() const;
    MemberBlend Blend(float key) const;

  private:
    const ClipSequence* members_[kMaxMembers] = {};
    float keys_[kMaxMembers] = {};
    int count_ = 0;
    const ClipSequence* first_ = nullptr;
    float highest_ = -3.4028235e38f;
    float lowest_ = 3.4028235e38f;
    float dirLower_ = 0.5f;
    float dirUpper_ = -0.5f;
};

struct ContactTimingKey {
    int32_t frame = 0;
    float distance = 0.0f;
    float direction = 0.0f;
    float height = 0.0f;
    const ClipSequence* member = nullptr;
};

class ContactTimingGroup {
  public:
    static constexpr int kMaxMembers = 32;
    explicit ContactTimingGroup(const Sequence* group);

    bool Valid() const { return count_ > 0; }
    void GetFrameRange(int* lowest, int* highest) const;
    bool FindBracket(float frame, const ContactTimingKey** lower,
                     const ContactTimingKey** upper) const;
    float GetBlend(float frame, const ClipSequence** lower, const ClipSequence** upper) const;
    const ClipSequence* GetNearestMember(float frame) const;
    bool GetContactAt(float frame, float* distance, float* direction, float* height) const;
    // The member of a key and its contact frame (0 when none).
    int ContactFrameOf(const ClipSequence* member) const;
    MemberBlend Blend(float keyFrame) const;

  private:
    ContactTimingKey keys_[kMaxMembers] = {};
    int count_ = 0;
    int lowest_ = 1000;
    int highest_ = 0;
};

// The blended queries of two members (turn, root position, move, pose) at a group time.
float BlendedTurnBetween(const MemberBlend& b, float t0, float t1, bool mirror, bool scaleTurn);
void BlendedRootPositionAt(const MemberBlend& b, float t, bool mirror, Vector3* out);
void BlendedMoveBetween(const MemberBlend& b, float t0, float t1, float tref, bool mirror,
                        float* distance, float* direction);
void BlendedEvaluatePose(const MemberBlend& b, float facing, bool mirror, float t, PoseStack* pose,
                         EvaluatorCaches* caches, bool layers);

// The child of a contact group (type 7) for a contact height and direction, and whether it fits
// (direction inside its tag's tolerances and height inside the group's overall window); null
// when no child has a member for the height.
const Sequence* SelectContactChild(const Sequence* group, float height, float direction,
                                   bool* fits);
// That child's member for the height.
const ClipSequence* SelectContactVariant(const Sequence* group, float height, float direction,
                                         bool* fits);

} // namespace Animation
