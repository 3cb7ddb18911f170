// The bodies of the default character animations: what each source animation of the catalogue
// does with the whole skeleton over its length, from the rules of data/anim/actions.txt, the
// source's motion and the tags of the first clip that plays it.
//
// Feet are planned where they stand on the ground: a step puts the foot down at a place that then
// stays fixed while the root travels and turns as its channel says, so a stride is as long as the
// travel asks and the planted foot does not slide; gait cycles step twice over their length so
// that they loop and their clips blend at equal phases. Kicks bring the foot through the ball at
// the contact frame and headers the forehead to it; a keeper's hands meet the ball where his
// save's contact says, and the whole body dives, falls, lies and gets up through the root's
// translation and the pelvis's turn, which the match's own body (the bind pose under the root's
// turn) never sees.
//
// Rules ("PATTERN ACTION [OPTION...]" a line, '#' comments; the grammar of the file's head):
// the first rule whose pattern matches the source's name, else the first that matches the
// name of the first clip playing it, says what the body does; a source no rule names stands,
// or strides when it moves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "anim/motion/motion_source.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/body_pose.h"

namespace Tools {

struct ActionRule {
    std::string pattern;
    std::string action;
    std::vector<std::string> options;
    int line = 0;
};
// False with a message naming the line for a line without an action, or an action or option the
// generator does not know.
bool parseActionRules(const std::string& text, std::vector<ActionRule>* out, std::string* error);
bool loadActionRules(const std::string& path, std::vector<ActionRule>* out, std::string* error);
// The first rule of the list whose pattern matches the name; null when none does.
const ActionRule* findActionRule(const std::vector<ActionRule>& rules, const std::string& name);

enum class LimbAction : uint8_t {
    Stand,
    Stride,
    Kick,
    Trap,
    Header,
    ThrowIn,
    Tackle,
    Fall,
    GetUp,
    Save,
    Keeper,
    Jostle,
    Signal,
    Gesture,
    Celebrate,
};

// What the body of one source animation does.
struct LimbCue {
    LimbAction action = LimbAction::Stand;
    std::string kind; // the action's variant (the rule's first option word)
    std::vector<std::string> options;
    float length = 0.0f;                               // source frames
    float speed = 0.0f, turn = 0.0f, direction = 0.0f; // the root channel's motion
    float period = 0.0f;                               // frames of one stride cycle (two steps)
    float phase = 0.0f;                                // the stride's phase at the first frame
    float swing = 1.0f; // how hard a kick is: 1 a full shot, less for a touch
    // The ball at the contact frame, in the body frame of the root at that frame.
    bool contact = false;
    float contactFrame = 0.0f;
    BodyVec ball;
    float release = -1.0f; // the frame a throw lets go of the ball
    float side = 1.0f;     // +1 toward the body's +x side, -1 the other
    std::string lying;     // how a save or fall ends: "left", "right", "front", "back"
};

// What the body does in every source animation (by index of `motions`), from the bank that plays
// them, the keeper saves' end positions and the rules.
std::vector<LimbCue> limbCues(const std::vector<Animation::MotionCurve>& motions,
                              const BankDesc& bank, const std::vector<ActionRule>& rules,
                              const std::vector<std::pair<std::string, std::string>>& saveEnds);

// The body's target at source frame t of a source animation.
BodyTarget limbTarget(const LimbCue& cue, float t);

// The root's travel at source frame t: where it stands (on the ground, in the frame of the body at
// the first frame) and how far it has turned (radians, toward +x positive).
void limbRootAt(const LimbCue& cue, float t, BodyVec* at, float* heading);

// The animation of a source of `length` frames as a raw animation of the character rig: keys a
// time unit (two frames) apart, since the evaluator reads a source at half the character's time;
// every bone that turns keyed as mirrored floats (x, z and w), and the root's translation as a
// mirrored vector.
RawAnimDesc limbAnimation(const LimbCue& cue, float frames);

} // namespace Tools
