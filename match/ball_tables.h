// The ball tables: three precomputed answers that let the launch solvers and the AI work without
// simulating a flight.
//  - travel: how fast the ball must leave to cover a distance in n ticks (horizontal drag only);
//  - curve: how far a unit of side spin bends the heading of the ball in n ticks;
//  - lob: which lofted launch comes down and settles after n ticks, and where.
// They depend only on the drag, rolling and bounce tuning, so each weather has its own file,
// "balltab.bin" (dry) and "balltabr.bin" (rain), one 13920-byte little-endian block each, read
// from the AI archive. The game rebuilds them from the current tuning with "REBUILD_BALL_TABLES",
// and also whenever the file cannot be had: zero tables would give zero launch speeds.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

constexpr int BALLTAB_ROWS = 480;
constexpr int BALLTAB_LOB_ROWS = 600;
constexpr int BALLTAB_BYTES = 13920;
constexpr int BALLTAB_NO_WEATHER = -1;

struct BallLobRow {
    int32_t tick; // the row's own index, -1 for an empty row
    float launchVy;
    float x;          // x of the unspun test flight (planar speed 12 along +x) at this step
    float distance;   // ground distance of the spun test flight at this step
    float curveAngle; // atan2(z, x) of the spun test flight, turns
};

struct BallTables {
    uint16_t travel[BALLTAB_ROWS];
    uint16_t curve[BALLTAB_ROWS];
    BallLobRow lob[BALLTAB_LOB_ROWS];
};

// The spin and backspin of the lob table's test flights.
constexpr float BALLTAB_LOB_SPIN = -0.1373291f;
constexpr float BALLTAB_LOB_BACKSPIN = 0.2f;

BallTables& BALL_tables();
// Weather of the tables in the block (BALLTAB_NO_WEATHER before any load).
int BALL_tablesWeather();
// Empties the block and forgets its weather (tests, process start).
void BALL_resetTables();

enum BallTablesLoad : int {
    BALLTAB_UNCHANGED = 0, // the block already holds the tables of this weather
    BALLTAB_REQUESTED = 1, // the file is being loaded; the completion callback fills the block
    BALLTAB_BUILT = 2,     // "REBUILD_BALL_TABLES": computed from the current tuning
    BALLTAB_REBUILT = 3,   // the file could not be requested; computed from the current tuning
};
// At ball start: tables for "OPTIONS/WEATHER" (the ball's tuning must be loaded for it).
int BALL_loadTables();
// Completion of the file load (an asynchronous loader callback). A missing or short file is
// reported and the tables are computed from the current tuning instead.
void BALL_onTablesLoaded(void* buffer, int size, int handle, void* user);

// Before a table is read: when the block has never been filled (the file load of the match has
// not completed yet), the tables are computed now from the tuning rather than read as zeros.
void BALL_ensureTables();

// Computes all three tables from the ball's current tuning. The lob table flies the real ball:
// the ball record, the game random generator and the collision switches are saved and restored.
void BALL_buildTables();
// Rebuilds the first rows of the travel and curve tables for the ball's current flight tuning
// (a physics override changes them for one kick).
void BALL_rebuildFlightRows(int rows);
void BALL_buildTravelTable(int rows);
void BALL_buildCurveTable(float airResistance, float spinDecay, float curveFactor, int rows);
void BALL_buildLobTable(BallLobRow* table, float firstVy, float lastVy, float vyStep, float spin,
                        float backspin, int mode, int bounceIndex);
// Launches a test ball from the origin at (12, vy, 0) and returns the tick at which it settles
// (mode 0), the tick of its bounce number bounceIndex (mode 1), or -1.
int BALL_settleTick(float vy, float spin, float backspin, int mode, int bounceIndex);

// Ticks (1..479) that the travel table gives for covering distance d at launch speed v.
int BALL_rollTableLookup(float distance, float speed);
int BALL_rollTableLookupToPoint(const Vector3& point, const Vector3& objectPosition, float speed);

// The file form of the block, field by field, little-endian.
void BALL_tablesToBytes(const BallTables& tables, uint8_t* out /* BALLTAB_BYTES */);
// False (block untouched) when fewer than BALLTAB_BYTES bytes are given.
bool BALL_tablesFromBytes(const uint8_t* bytes, int size, BallTables* out);
// The file name of a weather's tables.
const char* BALL_tablesFileName(int weather);

} // namespace AI
