// Contact between the ball and the players' bodies: each body is approximated by 15 capsules
// between bones of the player's current pose; the ball is tested against them every step, and a
// ball that strikes a forearm may be reported as a hand ball.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

constexpr int BODY_CAPSULES = 15;
constexpr int BODY_NO_CAPSULE = 15;
constexpr int BODY_BONES = 26;

struct BodyCapsule {
    float deflection; // handed to the ball's deflection as the factor of the body part
    float f1, f2;
    int32_t boneA, boneB;
    float radius;
};
extern const BodyCapsule BODY_capsuleTable[BODY_CAPSULES];

// The bone matrices of a player's current pose and of the previous step's (the previous may be
// null). Installed by the layer that owns the players' animation; without it no body is
// touched.
using BodyBoneSource = bool (*)(const MatchPlayer* player, const Matrix44** current,
                                const Matrix44** previous);
void BODY_setBoneSource(BodyBoneSource source);

// What the ball does when it strikes a body part: true when it took the touch as a controlled
// one (then the hand-ball rules apply), false when it simply goes on along its way past the
// part. BALL_deflectOffBody unless another is set (null: it again).
using BodyDeflection = bool (*)(MatchPlayer* player, float factor, const Vector3& contact);
void BODY_setDeflection(BodyDeflection deflection);
// The ball's own response to a body touch: it comes off the part at the contact point like off a
// surface moving with the player, keeping `factor` of its speed into the part (the ball is
// cushioned). False, with the ball untouched, when it was moving away from the part already.
bool BALL_deflectOffBody(MatchPlayer* player, float factor, const Vector3& contact);

bool BODY_capsulesTouch(const Matrix44* poseA, int capsuleA, const Matrix44* poseB, int capsuleB);
bool BODY_findAnyContact(const MatchPlayer* a, const MatchPlayer* b);
bool TACKLE_findBodyContact(const MatchPlayer* tackler, const MatchPlayer* target, int* capsule);
bool BODY_findBallContact(MatchPlayer* player, bool usePrevious, Vector3* point, int* capsule);
bool BALL_tryPlayerContact(MatchPlayer* player, bool resolve);
void BALL_checkBodyContacts();
void BALL_holdOffBodyContacts(int ticks);
void BALL_reportHandBall(MatchPlayer* player);
// A ball played in play with an outfield opponent closing in on him within reach: now and then
// ("LATE_CHALLENGE_PERCENT" of such kicks) the challenger arrives late and is reported for the
// foul on the man who played it. Never bookable by itself, so it is not given in a penalty area.
void BALL_reportLateChallenge(MatchPlayer* kicker);
float BALL_reachRadius(const MatchPlayer* player, float height);

// Whether a touch on a capsule is a hand ball by the touch alone: a forearm, in a match whose
// hand-ball coin came up true, with the player trapping, or deflecting the ball by at least 1/12
// turn once its path has run long enough since the ball was struck (10 ticks, 4 when the touch
// before was not a body touch).
bool BODY_isHandBallTouch(const MatchPlayer* player, int capsule, float deflectionTurns,
                          int pathTicks, int touchKindBefore);

// Match start: every player's contact records cleared.
void BODY_resetForMatch();

} // namespace AI
