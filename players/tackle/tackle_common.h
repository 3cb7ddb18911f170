// Small helpers the challenge states share (not for use outside players/tackle/).
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Sequence;
class ClipSequence;
struct SequenceTag;
} // namespace Animation

namespace AI {
struct MatchPlayer;
} // namespace AI

namespace tackle_common {

using AI::MatchPlayer;

int now();
float wrap(float turns);
// -1, 0 or +1.
float signOf(float v);
// The direction he moves in (his facing while he stands).
float travelDirection(const MatchPlayer* player);
float speedOf(const MatchPlayer* player);
float groundDistance(const MatchPlayer* a, const MatchPlayer* b);
// The ball where it will be k ticks ahead (where it is when no prediction can be had).
Vector3 predictedBall(int k);
int kickSerial();
// A sequence of the main bank by name; null without a bank or the name.
const Animation::Sequence* findSequence(const char* name);
// The clip of that sequence (null when it is not a clip).
const Animation::ClipSequence* asClip(const Animation::Sequence* sequence);
float durationOf(const Animation::Sequence* sequence);
// The motion speed a clip starts at (its motion info), 0 without one.
float motionSpeedOf(const Animation::Sequence* sequence);
// The clip plays on the player (time 0, rate 1) with the facing, blend and mirror; the player's
// body takes the facing at once (also without an animation controller).
void playClip(MatchPlayer* player, const Animation::Sequence* sequence, float facing, float blend,
              bool mirror);
// What he plays now: his controller's sequence, or without a controller the clip last started on
// him here.
const Animation::Sequence* currentSequence(const MatchPlayer* player);
// His controller covers the displacement over the frames (nothing without one).
void moveOverTime(MatchPlayer* player, float dx, float dz, float frames);
// The blend frames of a sequence's own motion entry.
float blendOf(const Animation::Sequence* sequence);
// Integer setting; an absent key reads 0.
int settingInt(const char* key);
float settingFloat(const char* key);
// Whether a human controls anyone of the side.
bool sideHasHumans(int side);
// The on-pitch players of a side.
int teamCount(int side);
MatchPlayer* teamPlayer(int side, int i);
// The player of a pitch slot (side x 11 + his place in the team), null for none.
MatchPlayer* playerOfSlot(int32_t slot);
// Best clip of (type 1, column) whose flags contain every bit, judged by its direction tag
// (code tagCode, heading relative to the facing) against the wanted direction and by the speed
// difference (within maxSpeedDiff); null when none qualifies.
const Animation::Sequence* bestDirectedClip(int column, uint32_t flags, uint16_t tagCode,
                                            float facing, float wanted, float speed,
                                            float maxSpeedDiff);

// A person's controls (through the human hooks; all false for a computer player).
bool isHuman(const MatchPlayer* player);
bool humanWantsChallenge(const MatchPlayer* player);
bool humanButton7(const MatchPlayer* player);
bool humanButton11(const MatchPlayer* player);
bool humanHardTackle(const MatchPlayer* player);
bool humanStick(const MatchPlayer* player, float* direction);

} // namespace tackle_common
