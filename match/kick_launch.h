// The launchers around the core launch (BALL_kick, match/ball.h): kick with a velocity, roll to a
// point, pass to a landing point, kick to a target in n ticks (optionally after one bounce),
// launch to a point, and deflect the ball off a moving surface (a foot, a head, a body). They
// take their velocities from the launch solvers (match/ball_solvers.h), check the freshly
// predicted path and correct a miss once.
//
// A launcher that needs a kicker refuses a null one, and a solve the solvers refuse is reported,
// never launched as a dead ball.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

enum KickResult : int {
    KICK_LAUNCHED = 0,
    KICK_NO_PLAYER = 1, // the launcher needs a kicker
    KICK_REFUSED = 2,   // the solver found no launch; the ball was left as it was
    KICK_BAD_TICKS = 3, // a flight time of 0 or less
};

// Touch kind of the keeper-aligned shot: collision suppression while it is predicted.
constexpr int KICK_TOUCH_SUPPRESS = 8192;

// What the launchers need of the players (each may be null: nothing happens).
struct KickHooks {
    // A deflection found the ball moving away from the surface: both keepers' records learn it.
    void (*keepersMissedDeflection)();
    // Ball-player contacts of a player are blocked for a number of ticks.
    void (*blockContacts)(MatchPlayer* player, int ticks);
};
void KICK_setHooks(const KickHooks* hooks);

// The facing a launch takes from a player: his facing, or none for no player or a facing that is
// not a finite number.
float KICK_facingOf(const MatchPlayer* player);
// Automatic backspin of a lofted kick: 0 for flat kicks (6 vy <= planar speed), else
// "AUTO_BACKSPIN_MULTIPLIER" x vy / planar speed, at most "AUTO_BACKSPIN_LIMITER", never
// negative.
float BALL_setAutoBackspin(float vy, float planarSpeed);

// Ball flags of BALL_kickWithVelocity.
enum : uint32_t {
    KICKF_KEEP_BOUNCE_POINT = 0x02,
};
int BALL_kickWithVelocity(MatchPlayer* player, const Vector3& velocity, float spin, float backspin,
                          int touchValue, uint32_t flags);
int BALL_rollToPoint(MatchPlayer* player, float vy, const Vector3& target, int ticks,
                     int touchKind);
int BALL_kickToLanding(MatchPlayer* player, const Vector3& target, int ticks, int touchKind);

struct KickToTarget {
    MatchPlayer* player;
    Vector3 target;
    int ticks;
    float spin;
    int touchKind;
    bool afterOneBounce;
    bool correct;
};
int BALL_kickToTarget(const KickToTarget& kick);
int BALL_launchToPoint(MatchPlayer* player, const Vector3& target, int ticks, float spin,
                       int touchKind);

// A moving surface the ball can strike.
struct BallSurface {
    Vector3 normal;
    Vector3 direction; // of the surface's own velocity
    float speed;
    float restitution;
    float friction;
    uint8_t hasAim;
    float aimHeading;
};
void BALL_makeSurface(BallSurface* surface, const Vector3& normal, float restitution,
                      const Vector3* velocity);
// The ball's velocity and spin after striking the surface turned by `turn` (and its normal back by
// `secondTurn`); false when the ball moves away from it (outputs untouched).
bool BALL_deflectOffSurface(const BallSurface& surface, float turn, float scale, bool mirror,
                            bool aim, float aimHeading, float secondTurn, Vector3* velocity,
                            float* spin);
bool BALL_kickAtTarget(MatchPlayer* player, const BallSurface& surface, float turn, float scale,
                       bool mirror, bool aim, float aimHeading);
bool BALL_deflectFromBody(MatchPlayer* player, const Vector3& normal, float restitution,
                          const Vector3& surfaceVelocity);
bool BALL_wouldDeflect(const Vector3& normal, const Vector3& surfaceVelocity);
bool BALL_previewDeflection(const BallSurface& surface, Vector3* velocity, float* spin, float turn,
                            float scale, bool mirror, bool aim, float aimHeading, float secondTurn);
int BALL_bounceOffPlayer(MatchPlayer* player, const BallSurface& surface, float turn, float scale);

// What aligning a shot with the goalkeeper asks of the goalkeeper AI. Each may be null: the
// clearing steps are then skipped, a missing save-choice test passes, and without a save plan
// nothing is aligned (as when the keeper cannot plan).
struct KeeperAlignHooks {
    // His animation plays a special sequence (not of type 1) while his state is not 14.
    bool (*inSpecialPlayback)(const MatchPlayer* keeper);
    void (*clearTransient)(MatchPlayer* keeper);
    // Cancels a pending action and stamps it with the flight serial; true when one was pending.
    bool (*cancelPending)(MatchPlayer* keeper, int32_t flightSerial);
    void (*clearAlert)(MatchPlayer* keeper);
    // The save-choice test (false: he does not go for a real save).
    bool (*saveChoice)(MatchPlayer* keeper);
    // Plans the save; writes the contact point and tick; false when he cannot.
    bool (*planSave)(MatchPlayer* keeper, int saveKind, float apexHeight, bool overBar, int keeperA,
                     int keeperB, Vector3* point, int* tick);
    void (*stampPlan)(MatchPlayer* keeper, int32_t flightSerial);
};
void KICK_setKeeperAlignHooks(const KeeperAlignHooks* hooks);
// Both goalkeepers stand down from a coming kick (the ball has left its owner's feet or hands).
void KICK_clearKeeperAlerts();
// Right after a shot: the goalkeeper of the goal the ball heads for plans his save, and the shot
// is launched again so that ball and keeper meet at his contact point (touch kind 8192).
void BALL_alignShotWithKeeper(MatchPlayer* kicker, float spin, int kind, int keeperA, int keeperB);

} // namespace AI
