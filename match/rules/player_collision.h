// Players against each other and against the pitch surroundings: overlapping bodies are pushed
// apart, players are held out of the goal nets, inside the invisible walls when they are on and
// off the stadium's ground edges, and a goalkeeper holding the ball keeps it inside his area.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

struct BoundarySegment {
    Vector3 start;
    Vector3 end;
};

// Every player's body radius for the push-apart.
constexpr float PLAYER_BODY_RADIUS = 18.0f;

// Where a player's body is put when a collision moves him (the layer that owns his animation
// installs it so that his controller moves too; without it only the record moves).
using BodyPlacer = void (*)(MatchPlayer* player, const Vector3& position);
void BODY_setPlacer(BodyPlacer placer);

// The segment sets of the match: the nets and penalty-area outlines of both ends, and the
// invisible walls when they are on.
void FIELD_buildBoundarySegments(bool invisibleWalls);
const BoundarySegment* FIELD_netSegments(int end);     // 3 per end
const BoundarySegment* FIELD_penaltyOutline(int end);  // 4 per end
const BoundarySegment* FIELD_wallSegments(int* count); // 4 or none

void PLAYER_collidePlayers(MatchPlayer* player);
void PLAYER_collideEnvironment(MatchPlayer* player);
void PLAYER_pushOffSegment(MatchPlayer* player, const BoundarySegment& segment);
void PLAYER_keepHeldBallOffSegment(MatchPlayer* player, const BoundarySegment& segment);
// A player's push-apart switched off until a tick (or for good with -1; 0 switches it on).
void PLAYER_setCollisionOff(MatchPlayer* player, int untilTick);

} // namespace AI
