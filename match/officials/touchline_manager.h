// The user's manager on the touchline in the season story mode: he reacts to what happens in the
// match (a booking, a missed chance, a goal, a stoppage while his side leads) with sequences of
// his own animation bank, shown in a picture-in-picture overlay. Without the story mode no bank
// is loaded and nothing reacts.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

// What the manager needs of the story data and of the presentation, installed by those layers;
// until they are, the neutral answers noted beside the entries.
struct ManagerHooks {
    int (*seasonModeWord)(); // 0
    int (*managerDigit)();   // 1
    int (*outfitCode)();     // 0
    // The presentation's frame counter (0).
    int (*frameCounter)();
    // The overlay that shows a reaction: on, with its camera setting; faded out; hidden at once
    // and shown again (the in-match menu).
    void (*showOverlay)(int cameraId);
    void (*hideOverlay)();
    void (*pauseOverlay)(bool hide);
};
void MANAGER_setHooks(const ManagerHooks* hooks);

struct ManagerRecord {
    uint8_t reacted; // already reacted in this half
    uint8_t showing;
    uint8_t hiddenByPause;
    uint8_t pending;
    int32_t lastReactionFrame;
    int32_t lastReaction; // -1 none
    float startTick;
    float lead;
    int32_t cameraWord;
    int32_t cameraFlag;
    int32_t cameraId;
    uint8_t bankLoaded;
};
const ManagerRecord& MANAGER_record();

// "MANAGER<digit>_<outfit>": the base name of the bank and model files (out holds 32 bytes).
void MANAGER_baseName(int digit, int outfitCode, char out[32]);
bool MANAGER_isStoryMode();

void MANAGER_loadBank();
void MANAGER_unloadBank();
bool MANAGER_create();
void MANAGER_destroy();
void MANAGER_playStandIdle();
void MANAGER_resetFigure();
bool MANAGER_tryReaction(int reaction);
void MANAGER_showReaction();
bool MANAGER_playReaction(int reaction);
void MANAGER_stopReaction();
void MANAGER_reactToStoppage();
void MANAGER_onMatchEvent(int id, const void* payload);
void MANAGER_onPause(int id, const void* payload);
void MANAGER_onStoppage(int id, const void* payload);
void MANAGER_onReactionEnd(int id, const void* payload);
bool MANAGER_getRootMatrix(Matrix44* out);
bool MANAGER_getHeadMatrix(Matrix44* out);

} // namespace AI
