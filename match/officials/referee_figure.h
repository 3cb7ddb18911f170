// The referee as a figure on the pitch: he follows play at a distance, keeps out of the players'
// way and out of the depth of the penalty areas, takes his place for each kind of restart and
// walks to the touchline at the end of a period. The decisions he signals belong to the rules.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// What the referee figure remembers between calls of the running position.
struct RefereeFigureRecord {
    Vector3 lastFocus;
    Vector3 lastTarget;
    float lastDistance;    // to the focus, at the previous call
    float currentDistance; // to the focus, at this call
    int32_t mode;          // 0 normal play, 2 refereeing a shoot-out
};

// Frees an existing body, clears the record and makes a new body; false when none could be made.
bool REFEREE_create();
void REFEREE_destroy();
// The figure's part of a reset: the positioning memory, the steering gains and the walking move
// group.
void REFEREE_resetFigure();
// Resets the figure and places it for the start of a period of the kind (4 a shoot-out): it is
// put at its place at once.
void REFEREE_startPeriodFigure(int periodKind);
// Sets the target for a restart kind or end-of-period code.
void REFEREE_placeForRestart(int kind);
// The phase-matched move group and the figure put at its target at once.
void REFEREE_putAtTarget();
// The running position for a focus point.
void REFEREE_choosePosition(const Vector3& focus, Vector3* target);
// Pushes the target away from players within 192 of it; true when any was.
bool REFEREE_avoidPlayers(Vector3* target);
bool REFEREE_isInBoxZone(const Vector3& point);
// The per-step figure update (end of the referee's tick).
void REFEREE_update();
// The figure's position (the origin without a body).
Vector3 REFEREE_getPosition();
int32_t REFEREE_mode();
const RefereeFigureRecord& REFEREE_figureRecord();

// Whether the player faces the ball within a twelfth of a turn.
bool PLAYER_isFacingBall(const MatchPlayer* player);

} // namespace AI
