// CPU tuning: before a match each side's tuning files (the base file and the attacking-style
// file of the resident archive "aicpu.big", then "tm%d.ini" and "pl%d.ini" on the data search
// path) are parsed into the settings and read into small integer records, one per attitude for
// the side and for every player on the pitch, and one table of option values for the side. A
// decision then selects the record of the attitude that matches the side's CPU mentality.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

constexpr int CPU_ATTITUDES = 5; // SAFE, CONTAIN, NORMAL, ATTACK, DESPERATE
constexpr int CPU_OPTION_SLOTS = 33;

struct CpuTuning {
    int32_t dribblePercent;
    int32_t passPercent;
    int32_t remainingPercent;
    int32_t sprintDribblePercent;
    int32_t plainDribblePercent;
    int32_t safeDribblePercent;
    int32_t forwardDribblePercent;
    int32_t shotDistance;
    int32_t shotAngle;
    int32_t lobPassPercent;
    int32_t throughPassPercent;
    int32_t clearancePercent;
    int32_t groundPassPercent;
    int32_t safeGroundPassPercent;
    int32_t forwardGroundPassPercent;
    int32_t ownerId;
};

enum CpuOptionSlot : int {
    OPT_MAX_OPTION_VALUE = 0,
    OPT_SHOT_DIST = 1,
    OPT_SHOT_ANGLE = 2,
    OPT_SHOT_NUMDEF = 3,
    OPT_CLEARANCE = 4,
    OPT_CROSS = 5,
    OPT_DRIBBLE_FORWARD = 6,
    OPT_DRIBBLE_SAFE = 7,
    OPT_DRIBBLE = 8,
    OPT_DRIBBLE_BREAKAWAY = 9,
    OPT_DRIBBLE_MOMENTUM = 10,
    OPT_SPRINTDRIBBLE = 13,
    OPT_SPRINTDRIBBLE_NETDIST = 14,
    OPT_SPRINTDRIBBLE_SAFE = 15,
    OPT_45DEGREE_CROSS = 16,
    OPT_LONGPASS_KILLTIME = 17,
    OPT_LOB_PASS_FORWARD = 18,
    OPT_LOB_RECV_SAFE = 19,
    OPT_MIN_LOB_PASS_DIST = 20,
    OPT_MAX_LOB_PASS_DIST = 21,
    OPT_PASS_FORWARD = 22,
    OPT_PASS_SAFE = 23,
    OPT_RECV_SAFE = 24,
    OPT_MIN_PASS_DIST = 25,
    OPT_MAX_GROUND_PASS_DIST = 26,
    OPT_MAX_PASS_DIST = 27,
    OPT_THROUGH_PASS_FORWARD = 28,
    OPT_THROUGH_PASS_SAFE = 29,
    OPT_MIN_THROUGH_PASS_DIST = 30,
    OPT_MAX_THROUGH_PASS_DIST = 31,
    OPT_WALLPASS = 32,
};

struct CpuOptionValues {
    int32_t value[CPU_OPTION_SLOTS];
};

// The settings key of an option slot (null for the two unused slots and outside 0..32).
const char* CPU_optionKey(int slot);
// The attitude's key prefix ("SAFE" .. "DESPERATE"; null outside 0..4).
const char* CPU_attitudePrefix(int attitude);

// The resident tuning archive (an image of "aicpu.big"), installed by the start-up code that
// loads it; null or a damaged image leaves no base or style file.
void CPU_setTuningArchive(const void* image, int size);

// Clears every table of the tuning and the CPU decision state (match set-up).
void CPU_resetDecisionState();
// Loads the side's files and records, fills its option values and makes them current; the CPU
// team manager re-initialises the side.
void CPU_loadTeamTuning(int side);
void CPU_loadTuningFiles(int side, int teamId);
void CPU_readTuningRecord(CpuTuning* record, int ownerId, int attitude);
// Makes the player's record of his side's current attitude the current one (replacing it by the
// side's team record when it was read for another player); the attitude.
int CPU_selectTuning(const MatchPlayer* player, int side);

// The records, null outside the tables.
CpuTuning* CPU_teamTuning(int side, int attitude);
CpuTuning* CPU_playerTuning(int slot, int side, int attitude);
CpuOptionValues* CPU_sideOptions(int side);
// The current references (null after the reset until a side is loaded or selected).
const CpuTuning* CPU_currentTuning();
const CpuOptionValues* CPU_currentOptions();
// A slot of the current option table, 0 when none is current.
int CPU_option(int slot);
// 3 once the side's tuning has been loaded.
int CPU_loadMarker(int side);

} // namespace AI
