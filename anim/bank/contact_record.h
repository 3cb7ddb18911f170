// What the player states know of an animation in which a player touches the ball, built once
// from the bank so that candidate animations can be tried against the ball's path without going
// back to the bank: the ball heights and directions it can meet the ball at, how the player moves
// while it plays, its contact frame and its sequence.
#pragma once
#include <cstdint>

namespace Animation {

class Sequence;
class SequenceBank;
struct SequenceTag;

enum ContactRecordKind : int32_t {
    CONTACT_VARIANT_GROUP = 0, // a contact group whose children are contact variants
    CONTACT_PLAIN_GROUP = 1,   // a contact group of plain children
    CONTACT_SINGLE_CLIP = 2,
};

struct ContactRecord {
    float maxBallHeight;
    float minBallHeight;
    float minDirection; // turns, relative to the player's reference heading
    float maxDirection;
    float motionSpeed;   // 0 for a standing animation
    float motionHeading; // turns, relative to the facing
    float gaitPhase;
    const SequenceTag* contactTag; // null when the animation has no contact frame
    int32_t kind;
    const Sequence* sequence; // the group (kinds 0 and 1) or the clip
    const Sequence* partnerSequence;
    uint8_t standing;
    uint8_t closeContact;
};

// The working copy the contact code fills while it tries a candidate.
struct ContactAttempt {
    ContactRecord record;
    int32_t ignoreHeight;    // the reach test skips the ball-height window
    float relativeDirection; // turns, wrapped to [-0.5, 0.5)
    float sideSign;          // +1 or -1: the side of the body the request favours
};

// The contact-frame tag's fields after its frame.
float ContactTagDirection(const SequenceTag* tag);
float ContactTagDistance(const SequenceTag* tag);
float ContactTagHeight(const SequenceTag* tag);
// The first ball-contact marker (tag 28) of a sequence; false (and null) when it has none.
bool ANIM_findBallContactMarker(const Sequence* sequence, const SequenceTag** out);

// Fills the record from the sequence: defaults first, then what the sequence's type gives. A null
// sequence, or one of a type that touches no ball, leaves the record at the defaults.
void BuildContactRecord(const Sequence* sequence, ContactRecord* record, const Sequence* partner);
// A contact group's default variant: the one that meets a ball at height 0 straight ahead (null
// for a group without contact variants).
const Sequence* DefaultContactVariant(const Sequence* group);
// The same by names in the bank; a name the bank lacks is a null sequence.
void BuildContactRecordByName(SequenceBank* bank, const char* name, ContactRecord* record,
                              const char* partnerName);

} // namespace Animation
