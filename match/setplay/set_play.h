// Set plays at corners and free kicks near goal: the 13 zones around each corner of the pitch,
// the choice of a play by zone and menu choices, its placing at the restart, the record of rows
// (one per participant) and pairs (player and row) that the kickers, the wall and the runners
// read, and the serial that marks the ball flight the set play launched.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;
struct SetPlay;
struct SetPlayGroup;
struct SetPlayParticipant;

constexpr int SETPLAY_ZONE_COUNT = 13;
constexpr int SETPLAY_ROWS = 10;
constexpr int SETPLAY_PLAY_NAME_COUNT = 34;

struct SetPlayZone {
    float outerX, outerZ, xExtent, zExtent;
    int32_t number;
    int32_t type;
};

struct SetPlayRow {
    float x, y, z; // start position: the participant's first waypoint, placed
    SetPlayParticipant* participant;
    SetPlayGroup* group;
};

struct SetPlayPair {
    MatchPlayer* player;
    int32_t row;
};

struct SetPlayState {
    SetPlay* play;
    uint8_t mirrorX, mirrorZ;
    int32_t rowCount[2];
    SetPlayRow rows[2][SETPLAY_ROWS];
    SetPlayPair pairs[2][SETPLAY_ROWS];
    int32_t pairCount[2];
    int32_t chosenTick;
    int32_t attackingSide;
    int32_t kind;
    int32_t zone;
    // The restart's set-play marks: the wall's two ends and midpoint (valid with
    // SETPLAY_RF_WALL), the taker walking up to the ball (SETPLAY_RF_TAKER_WALKING).
    uint32_t restartFlags;
    float wallEnds[2][3];
    float wallMid[3];
    // Each side's next controller for handing control to a set-play player; it turns over the
    // side's human controllers from one restart to the next.
    int32_t nextController[2];
    // The tick (plus one) the receiver of the set play's ball was last chosen.
    int32_t receiverTick;
    // The wall's average sidestep, measured from its clips when the match's first wall forms:
    // the distance the root travels and the direction it travels in, relative to the facing.
    uint8_t wallStepKnown;
    float wallStepDistance;
    float wallStepTurn;
};

enum SetPlayRestartFlag : uint32_t {
    SETPLAY_RF_TAKER_WALKING = 0x2,
    SETPLAY_RF_WALL = 0x80,
};

SetPlayState& SETPLAY_state();

// The zones of a pitch of half-width hw and half-length hl, in table order.
void SETPLAY_buildZones(float hw, float hl, SetPlayZone out[SETPLAY_ZONE_COUNT]);

void SETPLAY_reset();
const SetPlayZone* SETPLAY_getZone(int i);
const SetPlayZone* SETPLAY_findZone(const float point[3]);
bool SETPLAY_isInZone(const float point[3]);
int SETPLAY_getZoneType(const float point[3]);
bool SETPLAY_getZoneCentre(const float point[3], float out[3]);
int SETPLAY_classifyFreeKickSpot(int side, const float point[3]);
bool SETPLAY_isDirectFreeKick(float x, float z, int side);
void SETPLAY_getZoneTypeBounds(int zoneType, float* minX, float* minZ, float* maxX, float* maxZ);

// The set-play menu's choices of a side (-1: none made).
void SETPLAY_setMenuChoice(int side, int attack, int defence);
// A side's picks as the menu left them (-1 where none was made).
void SETPLAY_getMenuChoice(int side, int* attack, int* defence);
int32_t SETPLAY_getPlayId(int row, int attack, int defence, int matchKind = 0);
int SETPLAY_getPlayTextId(int row, int attack);
int SETPLAY_getPlayNameCount();
int SETPLAY_getPlayNameTextId(int index);

// Picks and reads the play for the current restart; null when the phase has none or the library
// cannot give the chosen play (the restart then goes on without a set play).
SetPlay* SETPLAY_choosePlay();
const void* SETPLAY_choose();
void SETPLAY_place(SetPlay* play, const float point[3]);
void SETPLAY_place(const void* play, const float point[3]);
void SETPLAY_placeAgain(const float point[3]);
bool SETPLAY_isLoaded();

int SETPLAY_getPlayerRow(const MatchPlayer* player);
const SetPlayRow* SETPLAY_getRowOf(const MatchPlayer* player);
MatchPlayer* SETPLAY_getMatchedOpponent(const MatchPlayer* player);
// The participant's place in its group (0: the first).
int SETPLAY_participantIndex(const SetPlayRow& row);

void SETPLAY_setBallSerial(int serial);
int SETPLAY_getBallSerial();
bool SETPLAY_isBallFromSetPlay();
bool SETPLAY_isRunning();

// The library's images kept for the run (the resident "setplays.bin" and "setplays.big"); match
// initialisation hands them to the library, match shut-down empties it.
void SETPLAY_setLibrarySource(const void* index, int indexSize, const void* archive,
                              int archiveSize);
void SETPLAY_loadLibrary();
void SETPLAY_freeLibrary();

} // namespace AI
