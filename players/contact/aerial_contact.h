// Meeting a high ball in the air instead of trapping it: the search of the ball's path for the
// tick at which an aerial animation (volley, overhead kick, clearing volley, header) can meet it,
// the run there, the contested two-player header, and the ladder of aerial tries a receiver with
// a kick request makes.
#pragma once
#include <cstdint>

#include "anim/bank/contact_record.h"
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Flags of one aerial try.
enum AerialFlag : uint32_t {
    AERIAL_PLAIN = 1,
    AERIAL_OVERHEAD = 2,
    AERIAL_REQUEST_KIND = 4, // a pass or power-kick contact
    AERIAL_OWN_CHOICE = 8,   // the request's own contact choice
    AERIAL_CONTESTED = 16,
    AERIAL_CONTESTED_OVERHEAD = 32,
};

// Scans a predicted path (entry k: the ball k ticks ahead) while the ground distance to the
// player is above the tag's distance and still shrinking; the step at which it reaches that
// distance (or stops shrinking), the one before when that is closer to it. False when the scan
// runs past `steps` or off the path.
bool BALL_findContactTickIn(const Vector3* path, int count, const Vector3& player,
                            float tagDistance, Vector3* out, int* tick, int steps);
// The same over the ball's live prediction.
bool BALL_findContactTick(const Vector3& player, float tagDistance, Vector3* out, int* tick,
                          int steps);

// What the planning of one aerial try reads.
struct AerialInput {
    const Vector3* path; // the ball's predicted path from now
    int pathCount;
    Vector3 player;
    int frame; // the animation's contact frame
    float tagDistance;
    float tagHeight;
    float tagDirection;
    bool searchByDistance; // a group, or a ball below 8: search by the tag's distance
    int searchSteps;
    bool contested;
    int opponentClass; // the opponent as seen by the player: 0 front, 1 behind, 2 left, 3 right
    uint32_t flags;
    bool powerKick;
    int tick;
};
struct AerialPlan {
    int contactTick;      // ticks ahead (n)
    Vector3 contactPoint; // where the player's root must be
    Vector3 ball;         // the ball at the contact
    int startTick;        // when the animation starts
    bool stopAfter;       // leave the state once the contact has started
    bool anticipationRun; // a run is needed before the animation
};
// False when no contact fits: the tick is found, late enough, the contested limits hold and the
// player can run to the contact point.
bool CONTACT_planAerial(const AerialInput& in, AerialPlan* out);

// The aerial ladder's situation and its one try.
struct AerialSituation {
    int32_t requestKind;
    bool targetNear; // within 1920 of the ball
    bool bicycle;    // the overhead-kick chance
    bool contested;
    bool inOpponentsPenaltyArea;
    bool inOpponentsGoalArea;
    bool receiverContactClose; // the opposing receiver's contact within 4 ticks of ours
    uint16_t kickRandom;
};
struct AerialTrier {
    bool (*tryAerial)(void* context, uint32_t flags);
    void* context;
};
bool CONTACT_aerialLadder(const AerialSituation& s, const AerialTrier& t);

// One aerial try of a player with a pending kick request: the animation the flags name (see
// AerialFlag) planned against the ball's predicted path and, when it fits, started as ball
// control's approach (sub-state 3), with a run to the contact point when one is needed. True
// when the approach started.
bool CONTACT_tryAerial(MatchPlayer* player, uint32_t flags);
// The request's own contact choice in the air, while its contact has not started.
bool CONTACT_tryAerialForRequest(MatchPlayer* player);
// The ladder of aerial tries of a receiver whose request waits for its contact (nothing while a
// contest opponent has started his own contact or turned the contest).
bool CONTACT_tryAerialLadder(MatchPlayer* player);

// The contested header's facing: the relative turn r from the player's facing to the heading to
// the opponent stays below 70 degrees, is snapped to 140 degrees on the other side between 70 and
// 140; the returned correction is added to the heading to the opponent.
float CONTACT_contestFacingCorrection(float relativeTurn);

} // namespace AI
