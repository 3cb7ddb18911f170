// The one ball of the match. It never integrates its own motion tick by tick: every launch
// writes its predicted path (match/ball_path.h), which the flight integrator fills up to 480
// ticks ahead, and the ball then walks along that path one entry per tick, reacting to the
// entries' event flags (out of play, goal frame, net, bounce, apex).
//
// Positions are pitch units (1/48 yard), x and z of the ball's centre and y of its underside;
// velocities are units per tick (50 ticks per second); angles are turns.
#pragma once
#include <cstdint>

#include "match/ball_path.h"
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Ball flags.
enum BallFlags : uint32_t {
    BALLF_OUT = 0x01,
    BALLF_GOAL = 0x02,
    BALLF_OWN_GOAL = 0x04,
    BALLF_WALL = 0x08,
    BALLF_PLACED = 0x10,
    BALLF_HELD = 0x20,
    BALLF_KEEP_BOUNCE_POINT = 0x80,
};

// The tuning the flight reads. The three bound values (air resistance and gravity) follow their
// settings keys at once.
struct BallTuning {
    float bounceCoeffXZ;
    float rollingCoeff;
    float bounceDamping;
    float nlBounceDampingSpeed;
    float lBounceDamping;
    float maxVelocityXZ;
    float maxVelocityY;
    float airResistanceXZ;
    float airResistanceY;
    float gravity;
};

struct BallReAim {
    Vector3 target;
    int32_t targetStep;
    int32_t active;
    int32_t flightSerial;
};

struct BallState {
    float spin;
    float backspin;
    Vector3 firstBounceOffset;
    Vector3 spare;
    Vector3 velocity;
    float planarSpeed;
    float apexHeight;
    int32_t firstBounceTick;
    int32_t ticksSinceLaunch;
    int32_t descentTick;
    int32_t flightSerial;
    int32_t flightRandom;
    BallPath path;
    Vector3 position;
    Vector3 previousPosition;
    Vector3 placedPosition;
    Vector3 firstBouncePoint;
    Vector3 restartPoint;
    Vector3 descentPoint;
    int32_t restartBookkeeping[3];
    MatchPlayer* lastKickerOfTeam[2];
    float radius;
    float invRadius;
    float heading;
    Quaternion shownOrientation;
    Quaternion rotationPerTick;
    int32_t bounceCount;
    BallReAim reAim;
    BallTuning tuning;
    uint32_t stepFlags;
    int32_t possessionTick;
    int32_t netState;
    int32_t netContactKind;
    MatchPlayer* holder;
    int32_t launchedByPlayer;
    int32_t touchKind;
    int32_t comingTouchKind;
    int32_t previousTouchKind;
    uint32_t flags;
    MatchPlayer* lastKicker;
    // The player whose kick launched the current flight (none for a bounce or a deflection):
    // his own kick never strikes his body.
    MatchPlayer* flightKicker;
    MatchPlayer* owner;
    MatchPlayer* lastToucher;
    // The player who touched the ball last: its owner, the kicker of a flight or the player it
    // struck; the referee gives the restart against his side when it goes out.
    MatchPlayer* lastTouch;
    MatchPlayer* previousOwner;
    MatchPlayer* ownerBeforeThat;
    int32_t possessionTeam;
    int32_t passBookkeeping[4];
    // The player whose pass is on its way (none once someone owns the ball): the statistics
    // judge it by who owns the ball next.
    MatchPlayer* passer;
    // The referee's mistaken out calls: a line touch he may call out once the ball comes clear of
    // the line (armed, and the tick it touched), and an out ball he has not seen (since when).
    uint8_t calledOutArmed;
    int32_t calledOutTick;
    uint8_t missActive;
    int32_t missTick;
    // The flight a trap's first touch rolled on to a point, and the trapper (null: none yet).
    int32_t trapRollSerial;
    MatchPlayer* trapRollPlayer;
};

// What the ball needs to know of the players and the match around it. Each hook may be null
// (neutral answer); the player and team code installs them at match set-up.
struct BallWorldHooks {
    // Team index (0 or 1) of a player, -1 when unknown.
    int (*teamOf)(const MatchPlayer* player);
    // 1 when the team attacks the goal at +z, 0 when it attacks the goal at -z.
    int (*attackEnd)(int team);
    bool (*inShootingRange)(const MatchPlayer* player);
    // Where a carried ball sits for its carrier this step (position: centre x, z; underside y).
    bool (*carryPoint)(const MatchPlayer* player, Vector3* out);
    // The players' contact checks with a free ball (run when nobody carries it).
    void (*playerContacts)();
    // The 32-bit handle of a player carried in event payloads (-1 for none).
    int32_t (*playerHandle)(const MatchPlayer* player);
    // A player's ground position.
    bool (*positionOf)(const MatchPlayer* player, Vector3* out);
    // Whether a player taking the ball is the contact his side's pass or his own plan leads to
    // (the referee then judges offside); null: never.
    bool (*pendingContact)(const MatchPlayer* player);
};

// The ball record of the match.
BallState& BALL_get();
// A trap has just rolled the ball on to a point: the current flight is its roll-away.
void BALL_stampTrapRollAway(MatchPlayer* trapper);
// The current flight is a trap's roll-away (stamped since its launch).
bool BALL_isTrapRollAway();
void BALL_setWorldHooks(const BallWorldHooks* hooks);
const BallWorldHooks& BALL_hooks();

// Match start: clears possession and the flight, sets the radius and loads the tuning for
// "OPTIONS/WEATHER".
void BALL_init();
// Checks the ball's physics keys in the settings: a value the flight cannot run with (gravity
// that does not pull down, drag or rolling that would not slow the ball, a bounce that gives back
// more than it took, not a number) is replaced by the shipped default, with a message naming the
// key. Absent keys are left alone. BALL_init runs it.
void BALL_checkTuning();
// Reads the bounce and rolling keys (RAIN_ variants for weather 1) and the bound drag and
// gravity keys into the record, then recomputes the closed-form flight constants.
void BALL_loadTuning(BallState* ball, int weather);
// Releases the settings bindings of the tuning (match shut-down, tests).
void BALL_shutdown();
// The ball's part of the simulation step.
void BALL_update();
// Walks n entries of the path.
void BALL_advance(int n);
// Restart of play (kick-off, period start).
void BALL_reset();

enum BallPlaceResult : int {
    BALL_PLACED = 0,
    // The point lay beyond the pitch surroundings; the ball was put at the nearest point inside
    // them.
    BALL_PLACED_CLAMPED = 1,
    // Not a finite point: the ball was not moved.
    BALL_PLACE_REJECTED = 2,
};
// Puts the ball dead at a point and launches a zero-velocity flight from it.
int BALL_placeAt(const Vector3& point, bool keepHolder);

float BALL_getRadius();
float BALL_getSpeed();
float BALL_headingToPoint(const Vector3& point);
void BALL_updateRotation();

// The launch (every change of the ball's motion that does not come from the flight itself):
// starts a new flight from the ball's position, rewrites the path and pre-simulates it.
// preSimulate -1 means 25; facing -999.9 means none.
constexpr float BALL_NO_FACING = -999.9f;
void BALL_kick(BallPath* path, const Vector3& velocity, float spin, float backspin, int preSimulate,
               float facing);

} // namespace AI
