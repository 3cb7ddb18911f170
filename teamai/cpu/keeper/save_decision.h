// The goalkeeper's save decision when a shot is struck: a small physical model (how close the ball
// comes to him, how long he has, how far and how high he must reach) with chance rolls that the
// difficulty bends toward the goals it allows for the match; and the classification of a shot for
// the kick event.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Crossing classes of the last decided shot.
enum ShotLineClass : int32_t {
    SHOTLINE_ON_TARGET = 0,
    SHOTLINE_FRAME = 2,
    SHOTLINE_WIDE = 3,
};
// Shot-description flags this code adds.
enum ShotDescriptionFlags : int32_t {
    SHOTDESC_CLOSE = 0x2,
    SHOTDESC_LONG = 0x8,
    SHOTDESC_OPEN = 0x20,
    SHOTDESC_FRAME = 0x100,
    SHOTDESC_WIDE = 0x200,
};

// The farthest the save scan follows a ball flying above reach before it comes down: the
// predicted path's ring holds this many steps.
constexpr int KEEPER_DESCENT_SCAN_LIMIT = 480;

bool KEEPER_decideSave(MatchPlayer* keeper, const Vector3& crossing, int* pace, float saveValue,
                       float skillScale);
bool KEEPER_rollMercySave(const MatchPlayer* keeper, float skill);
void KEEPER_recordShotLine(const Vector3& crossing);
int KEEPER_shotLineRecord();
void KEEPER_resetShotLine();
int KEEPER_classifyShot(const MatchPlayer* shooter);
void KEEPER_addShotFlags(int32_t* flags, const MatchPlayer* shooter);

} // namespace AI
