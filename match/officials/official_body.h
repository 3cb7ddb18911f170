// The animated bodies of the match officials (referee, the two linesmen, the touchline manager)
// as the match engine drives them: a player animation controller each, made and stepped by the
// animation system, which installs this table at start-up. Until it does, no official has a body
// and every entry gives the neutral answer noted beside it.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

enum OfficialFigure : int {
    FIGURE_REFEREE = 0,
    FIGURE_LINESMAN_0 = 1,
    FIGURE_LINESMAN_1 = 2,
    FIGURE_MANAGER = 3,
    FIGURE_COUNT = 4,
};

struct OfficialBodyHooks {
    // Frees an existing body, then makes one over the main sequence bank with the steering gains
    // of every character; false when none could be made.
    bool (*create)(int figure);
    void (*destroy)(int figure);
    bool (*exists)(int figure); // false
    // Steering gains (0.1, 0.05, -0.05) for facing and travel, and the walking move group.
    void (*resetLocomotion)(int figure);
    // The phase-matched move group as the locomotion, at once.
    void (*playPhaseMoveGroup)(int figure);
    // Plays the named clip of the body's bank; false when the bank has no such clip.
    bool (*playClip)(int figure, const char* name, float facing, float rate, float blend);
    // Puts the body at the point at once.
    void (*place)(int figure, const Vector3& point);
    Vector3 (*position)(int figure); // the origin
    float (*facing)(int figure);     // 0
    float (*maxSpeed)(int figure);   // 0
    float (*speed)(int figure);      // 0
    float (*travel)(int figure);     // 0: direction of travel, turns
    // The speed asked for (held to the maximum speed), where to go (slowing down to stop there)
    // and which way to face.
    void (*setSpeed)(int figure, float speed);
    void (*setTarget)(int figure, const Vector3& point);
    void (*setFacingTarget)(int figure, float turns);
    Vector3 (*target)(int figure); // the origin
    // The closing update of the body's step (its locomotion upkeep), and a whole step of its
    // animation at once.
    void (*updateLocomotion)(int figure);
    void (*animate)(int figure, float dt);
    // The bone's world matrix (row-major, translation in the last row); false without a body.
    bool (*boneMatrix)(int figure, int bone, Matrix44* out);

    // The touchline manager's own bank: the model object (".EBO") handed to the animation
    // system and the sequence bank (".BNK"), by file name; false (nothing kept) when either is
    // missing or refused. Unloading first takes the manager's body off the bank's sequences.
    bool (*loadManagerBank)(const char* bankFile, const char* modelFile);
    void (*unloadManagerBank)();
    // The manager bank's sequence for a reaction (its tag 37 holds the reaction number, the lead
    // and the camera word); false when there is none.
    bool (*findReaction)(int reaction, float* lead, int32_t* cameraWord);
    // Plays it on the manager (the facing of the sequence's summary); onEnd runs when it ends.
    bool (*playReaction)(int reaction, float rate, float blend, void (*onEnd)());
};

// Installs the table (null: the neutral one). Every entry of a table given must be set.
void OFFICIALS_setBodyHooks(const OfficialBodyHooks* hooks);
const OfficialBodyHooks& OFFICIALS_body();

// The end of a side's own goal (1 the +z end, 0 the -z end).
int OFFICIALS_endOf(int side);

} // namespace AI
