// What the parts of the limb motion share: the body's vectors and targets, the gaits and the
// helpers the actions are built from (defined in limb_motion.cpp), and the actions, one per kind
// of movement (limb_actions.cpp).
#pragma once
#include "tools/lib/limb_motion.h"

#include "anim/bank/bank_stream.h"
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace limb_motion_detail {

using Tools::BodyTarget;
using Tools::BodyVec;
using Tools::LimbAction;
using Tools::LimbCue;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kBallRadius = 6.75f;

// The bind ankle's height and the foot from the ankle to its ball.
constexpr float kAnkleHeight = 4.0f;
const BodyVec kFoot{0.0f, -3.0f, 6.0f};

// A lying body's pelvis above the ground.
constexpr float kLyingPelvis = 10.0f;
constexpr float kPelvisHeight = 56.0f;
float clampf(float v, float lo, float hi);
float clamp01(float v);
float smooth(float x);

// 0 before a, 1 after b, smooth between.
float ramp(float t, float a, float b);

// 0 outside [a, d], 1 inside [b, c], smooth between.
float window(float t, float a, float b, float c, float d);

// A smooth rise and fall about `centre`, 1 there.
float bump(float t, float centre, float width);
float mix(float a, float b, float w);
BodyVec mix(BodyVec a, BodyVec b, float w);
BodyVec turnY(BodyVec v, float h);
BodyVec turnX(BodyVec v, float a);
BodyVec unit(BodyVec v);
bool has(const LimbCue& cue, const char* option);

// ---- The root's path and the body frame --------------------------------------------------------
BodyVec toBody(const LimbCue& cue, float t, BodyVec world);
BodyVec toWorld(const LimbCue& cue, float t, BodyVec body);

// ---- Gaits
// ---------------------------------------------------------------------------------------

struct Gait {
    float period = 24.0f;
    float duty = 0.5f;      // share of a cycle a foot stands
    float lift = 6.0f;      // the swinging foot's rise
    float width = 6.0f;     // the feet's distance from the middle
    float liftPitch = 0.5f; // the foot's pitch as it leaves the ground
    float arm = 0.3f;       // the arms' swing
    float elbow = 0.3f;     // the elbows' bend
    float lean = 0.0f;      // the body's lean into the run
    float bob = 0.0f;       // the body's rise at mid-stance (negative: it sinks, running)
};

float table(float v, const float* speeds, const float* values, int n);

// Frames of one stride cycle at a speed, from the default gait cycles (walk 32 frames at 2,
// jog 24 at 5, run 20 at 8, sprint 18 at 9).
float stridePeriod(float speed);

// Turning on the spot steps gently.
// The body leans into a run forward, a little back stepping backward, upright sideways.
Gait gaitOf(const LimbCue& cue);

// The phase of a foot's stance middle: the +x foot at a quarter, the other at three quarters.
float footPhase(int side);

struct FootState {
    BodyVec ankle; // in the world frame of the clip's start
    float pitch = 0.0f, toes = 0.0f;
    bool planted = false;
};

// The planted ankle of step k of a foot (its stance middle at time m).
BodyVec footprint(const LimbCue& cue, const Gait& g, int side, float m);

// A planted foot whose heel has risen by `pitch` about the ball of the foot, which stays put.
BodyVec heelRaised(BodyVec flatAnkle, float pitch, float heading);
float headingAt(const LimbCue& cue, float t);

// The foot leaves heel first and swings through low, rising most early in a run (the heel
// kicks up behind) and in the middle of a walk.
FootState gaitFoot(const LimbCue& cue, const Gait& g, int side, float t);

// How far the body must sink for a planted foot to be within the leg's reach of its hip.
float reachDrop(const BodyTarget& t, int side);

// Arms swinging against the legs, the body leaning into the run and rising and falling with it.
void gaitBody(const LimbCue& cue, const Gait& g, float t, BodyTarget* out, float weight);

// The body frame feet of a gait at t.
void gaitFeet(const LimbCue& cue, const Gait& g, float t, BodyTarget* out, bool planted[2]);

// Sinks the body as far as its planted feet need.
void keepReach(BodyTarget* t, const bool planted[2]);
bool moving(const LimbCue& cue);

// ---- Standing
// ------------------------------------------------------------------------------------
// One breath a clip (at least two seconds), a little weight on one foot then the other.
BodyTarget standing(const LimbCue& cue, float t);

// Feet for a body that stands or steps as its root moves.
void baseFeet(const LimbCue& cue, float t, BodyTarget* b, bool planted[2]);

// The keeper's ready stance: crouched on bent knees, leaning in, hands forward and apart.
void keeperReady(BodyTarget* b, float weight);

// Looking about: the chest and head tilt and nod to either side in turn.
// At ease: hands clasped behind his back.
// Light on his feet: a small bounce.
BodyTarget standAction(const LimbCue& cue, float t);

// Arms out to hold the man off; or the wall's hands covering up as it shuffles.
BodyTarget strideAction(const LimbCue& cue, float t);

// ---- Ball contacts
// -------------------------------------------------------------------------------

// A foot's path through keys (time, ankle in the world frame, pitch): a curve through each.
struct FootKey {
    float t;
    BodyVec at;
    float pitch;
};

// Tangents from the neighbours (Catmull-Rom on uneven times).
FootState alongKeys(const std::vector<FootKey>& keys, float t);

// A foot before and after an action: the stride's foot when the root travels, else standing.
FootState restingFoot(const LimbCue& cue, int side, float t);

// Which foot plays a ball: the one on its side, else the -x foot.
int kickingSide(const LimbCue& cue);

// The ankle that puts the ball of the foot at `ballOfFoot` with the foot pitched so.
BodyVec ankleFor(BodyVec ballOfFoot, float pitch);

// A kick: the support foot planted beside the ball, the kicking foot drawn back, brought through
// the ball at the contact frame and on into the follow-through, then down again. `swing` scales
// the backswing and the follow-through; a low swing is a touch.
// Where the support foot stands: beside the ball, a little behind it; for a ball off the
// ground, under the body.
// The support foot steps there and stays until the kicking foot is down again.
// The kicking foot.
// Through the ball along the kick's line: a frame either side of the contact the foot is
// a little short of and past its place, so that the contact holds between the keys the
// animation keeps (two frames apart).
// The body goes with the kick: over the support foot, leaning back a little for a hard or
// high one, the arm on the support side out for balance, the other back.
BodyTarget kickAction(const LimbCue& cue, float t, float swing, bool keepArms = false);

// The forehead to the ball at the contact frame: a nod through it, with a jump when the ball is
// above his reach, a stoop or a stretch when it is lower or further.
// The forehead from the pelvis: 42 up, 5 forward; leaning by `lean` brings it forward.
// The nod: back before the ball, through it at the contact.
// Off the ground: the legs hang and fold under him.
BodyTarget headerAction(const LimbCue& cue, float t, bool dive);

// A ball received with the foot, the thigh, the chest or the head, by its height.
// The thigh: the knee comes up under the ball.
// The chest: lean back under the ball, arms wide.
BodyTarget trapAction(const LimbCue& cue, float t);

// ---- Throw-ins
// -----------------------------------------------------------------------------------
// A stride stance: the +x foot ahead, both feet on the ground throughout.
// The ball behind the head, the hands on either side of it, elbows bent.
// Drawn back behind the head, whipped forward over it, let go and followed through.
BodyTarget throwInAction(const LimbCue& cue, float t);

// ---- Lying and getting up
// ------------------------------------------------------------------------

// Where the body's up points and where the pelvis lies, lying so.
struct Lying {
    BodyVec up, shift;
};

Lying lyingOf(const std::string& how);

// Legs that follow the body: straight on from the hips, a little apart, knees a touch bent.
void limpLegs(BodyTarget* b, float bend);

// Arms lying along the ground by the head (from a dive) or by the sides.
// The side across the body, on the ground.
void lyingArms(BodyTarget* b, bool overhead);
BodyTarget lyingTarget(const std::string& how, bool overhead);

// Blends two targets part by part (the hands' reaches by place).
BodyTarget blendTargets(const BodyTarget& a, const BodyTarget& b, float w);

// Kneeling on the -x knee, the +x foot planted ahead: the way up from the ground.
BodyTarget kneeling();
BodyTarget getUpAction(const LimbCue& cue, float t);

// Down to the ground (a trip, a shove, a fall after a header), then, with "up", lying a while and
// getting up again before the clip hands back to standing; a stumble staggers and keeps his feet.
// Thrown off balance his way: the body lurches and the arms fling out, and he recovers.
// Toppling: slowly at first, then the body hits the ground; the arms go out to break it.
BodyTarget fallAction(const LimbCue& cue, float t);

// ---- Tackles
// -------------------------------------------------------------------------------------
// A lunge at the ball: a long step in, low, a foot stretched to the ball.
// The slide: down onto the hip behind the leading leg, which reaches to the ball at the
// contact; he rises again before the clip ends.
// Sitting back on the grass behind the ball, the leading leg stretched along the ground to
// it, the other folded under, the trunk leaning back on the arm behind.
BodyTarget tackleAction(const LimbCue& cue, float t);

// ---- Goalkeeping
// ---------------------------------------------------------------------------------
// A save: the hands to the ball at the contact frame. Within reach of his stance he catches it
// standing, stooping for a low one and stretching up for a high one; beyond it he dives, his body
// laid out along the line to the ball, and ends lying on the side he dived to (or on his feet).
// Standing: get the body behind the ball, down to it or up to it, hands on it, then
// gather it in to the chest (a catch) or push it away (a parry).
// The dive: a push off the far foot, the body laid out along the line from the pelvis to the
// ball, hands first; after the touch down to the ground on that side.
// The ball gathered in to the chest as he lands.
BodyTarget saveAction(const LimbCue& cue, float t);

// Distribution: the throw (overarm), the roll (underarm, stooping), the punt (dropped from the
// hands and volleyed), the drop to his own feet, and the punched clearance.
// The ball held out in front until it is dropped onto the foot.
// Holding the ball, bending to put it down at his feet.
// Throws and rolls: the -x arm carries the ball back and brings it through; the +x arm points
// the way and the +x foot steps that way.
BodyTarget keeperAction(const LimbCue& cue, float t);

// ---- Challenges for the ball on the run
// ------------------------------------------------------------
BodyTarget jostleAction(const LimbCue& cue, float t);

// ---- Officials, gestures and celebrations
// ----------------------------------------------------------

struct ArmPose {
    float swing, spread, elbow;
};

void setArm(BodyTarget* b, int s, ArmPose p, float w);
void reachHand(BodyTarget* b, int s, BodyVec at, float w);

// The whistle to the lips, then the arm out toward the free kick.
// The card held up high in the +x hand while it shows (frames 20 to 80 of 100).
// The flag from one hand to the other in front of him, then out to the other side.
BodyTarget signalAction(const LimbCue& cue, float t);

// Waving his team-mates back into place.
// Held before him in both hands, then raised high over his head, and down again.
BodyTarget gestureAction(const LimbCue& cue, float t);

// A slide on his knees, arms spread wide, leaning back.
BodyTarget celebrateAction(const LimbCue& cue, float t);

// ---- Rules
// -----------------------------------------------------------------------------------------

struct ActionName {
    const char* word;
    LimbAction action;
    std::vector<std::string> kinds; // the first option's words this action knows (empty: any)
};

const std::vector<ActionName>& actionNames();
const std::set<std::string>& optionWords();
bool matches(const char* pattern, const char* name);

// The source frame of clip frame `frame` in the clip's segment that plays the source.
float sourceFrame(const Tools::BankSegment& s, float frame);
float tagF32(const Tools::BankTag& tag, size_t at);
uint16_t tagU16(const Tools::BankTag& tag, size_t at);

} // namespace limb_motion_detail
