// The two assistant referees: they run the touchlines level with the offside line of the half
// they watch, take fixed places at restarts and signal throw-ins, corners, goal kicks and fouls
// with their flags. Their states only follow the referee's match events; they decide nothing.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

enum LinesmanState : int32_t {
    LINESMAN_RESTART_PLACE = 0,
    LINESMAN_FOLLOWING = 1,
    LINESMAN_THROW_IN = 2,
    LINESMAN_FLAG_RAISED = 3,
    LINESMAN_OFFSIDE_NOTED = 4,
    LINESMAN_GOAL_KICK = 5,
    LINESMAN_CORNER = 6,
    LINESMAN_FOUL = 8,
};

struct LinesmanEntry {
    int32_t state;
    int32_t signalPlayed;
    int32_t nextWaveTick;
    int32_t waveCount;
};

// Match entry and exit (bodies of both: false as soon as one cannot be made), the reset of both,
// and the period start and hiding (both sent far off the pitch at once).
bool LINESMEN_create();
void LINESMEN_destroy();
// The same at match entry and exit, as the engine's set-up and shut-down call them.
void LINESMEN_init();
void LINESMEN_free();
void LINESMEN_reset();
void LINESMEN_hide();
void LINESMEN_startPeriod();
void LINESMEN_subscribeEvents();
void LINESMEN_onEvent(int id, const void* payload);
// Per step: signals, movement and the bodies' closing update.
void LINESMEN_tick();
// Each linesman put at once where his movement takes him at a restart set-up.
void LINESMEN_placeForRestart();
const LinesmanEntry& LINESMEN_entry(int k);

// Linesman k (1 on the +x touchline watching the -z half, 0 on the -x touchline watching the +z
// half): his place level with the offside line, his place for the restart being set up, and his
// movement for this step.
void LINESMAN_offsideLinePlace(int k, Vector3* out);
void LINESMAN_restartPlace(int k, Vector3* out);
void LINESMAN_move(int k);
// The side whose goal lies in the half linesman k watches.
int LINESMAN_defendingSide(int k);

} // namespace AI
