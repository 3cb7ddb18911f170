// The kick power bars of human control: one per team, charged while a button is held and fired
// when it is released or the bar is full, and the charge handlers the button gestures bind.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;
struct ButtonGesture;

struct PowerBarRecord {
    uint8_t charging;
    MatchPlayer* lastKicker;
    int32_t lastKickTick;
    float level;
    float lastKickLevel;
    float displayLevel;
    uint8_t hudRead;
    uint8_t clearPending;
    int32_t kind; // 1, 2 or 4 by the button charged
};

PowerBarRecord* POWERBAR_get(int team);
void POWERBAR_resetAll();
void POWERBAR_setCharging(int team, bool on);
void POWERBAR_setLevel(int team, float level);
float POWERBAR_getLevel(int team);
float POWERBAR_takeLevel(int team);
void POWERBAR_setKind(int team, int kind);
int POWERBAR_getKind(int team);
void POWERBAR_recordKick(MatchPlayer* player);
float POWERBAR_levelFromCharge(const MatchPlayer* player, int charge, int ticks, int buttonId);

// The charges underneath the handlers; true when finished.
bool POWERBAR_chargeFlat(ButtonGesture* gesture, int rate);
bool POWERBAR_chargeAnalogue(ButtonGesture* gesture, int value);
bool POWERBAR_chargePenalty(ButtonGesture* gesture, int rate);

// Tick handlers of the button gestures.
bool GESTURE_chargeKick(ButtonGesture* gesture, int value);
bool GESTURE_chargeFlat(ButtonGesture* gesture, int value);
bool GESTURE_chargeFlatWithStart(ButtonGesture* gesture, int value);
bool GESTURE_chargeFlatWithUpdate(ButtonGesture* gesture, int value);
bool GESTURE_chargePenalty(ButtonGesture* gesture, int value);

} // namespace AI
