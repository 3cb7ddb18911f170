/*
 * Computes, stores, loads and searches the three ball tables, which share one block marked with
 * the weather they were made for. BALL_loadTables either builds them from the ball's tuning or
 * requests a file; BALL_onTablesLoaded later decodes that file into the block, and a failed load
 * falls back to a build. The travel and curve tables come from small recursions, while the lob
 * table flies the real ball, so a build saves and restores the ball around it. BALL_ensureTables
 * covers a lookup that comes before the first load has finished, provided BALL_loadTables was
 * called.
 */
#include "match/ball_tables.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ball_goal.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "system/asynch_loader.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace ball_tables_detail {

AI::BallTables gTables{};
int gWeather = AI::BALLTAB_NO_WEATHER;
// Set before the file is requested: the callback and BALL_ensureTables take from here the weather
// to record, since gWeather moves to a new weather only once the block is filled.
int gRequestedWeather = AI::BALLTAB_NO_WEATHER;

constexpr float kCurveFactor = 0.15258789f;
constexpr float kSpinDecay = 0.976f;
// Bound on a squared speed: at ground height it means a vertical speed under about 0.42 units per
// tick.
constexpr float kSettleLimit = 0.18f;

// A test flight of the lob table: from the centre spot along +x, pre-simulated in full.
void launchTest(float vy, float spin, float backspin) {
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 0.0f}, false);
    // The kick writes the live ball's own path, so a test flight replaces the one before it and
    // must be read before the next launch.
    AI::BALL_kick(&AI::BALL_get().path, Vector3{12.0f, vy, 0.0f}, spin, backspin, AI::BALLPATH_SIZE,
                  AI::BALL_NO_FACING);
}

const AI::BallPathEntry& entryOfStep(int step) {
    return AI::BALL_get().path.ring[step % AI::BALLPATH_SIZE];
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void putF(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(p, v);
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float getF(const uint8_t* p) {
    const uint32_t v = get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The build uses whatever tuning the ball has now; `weather` only labels the result, so that
// weather's tuning must already be in place.
void rebuildFor(int weather, const char* why) {
    PRINT_printf("BALL_loadTables - %s: ball tables rebuilt from the tuning.\n", why);
    AI::BALL_buildTables();
    gWeather = weather;
}

} // namespace ball_tables_detail

namespace AI {

BallTables& BALL_tables() {
    return ball_tables_detail::gTables;
}

int BALL_tablesWeather() {
    return ball_tables_detail::gWeather;
}

// With the requested weather cleared too, BALL_ensureTables does nothing until BALL_loadTables
// requests a file again.
void BALL_resetTables() {
    ball_tables_detail::gTables = BallTables{};
    ball_tables_detail::gWeather = BALLTAB_NO_WEATHER;
    ball_tables_detail::gRequestedWeather = BALLTAB_NO_WEATHER;
}

const char* BALL_tablesFileName(int weather) {
    return weather == 1 ? "balltabr.bin" : "balltab.bin";
}

// Row i holds launch speed / distance after i ticks, scaled by 65535. With k = 0.01 two ticks
// cover 100 + 99 = 199, so row 2 is 32932, and covering 400 units in two ticks takes a speed of
// about 201. Drag between 0 and 1 makes the rows fall steadily, which the binary search in
// BALL_rollTableLookup relies on.
void BALL_buildTravelTable(int rows) {
    BallTables& t = ball_tables_detail::gTables;
    if (rows > BALLTAB_ROWS) rows = BALLTAB_ROWS;
    const float k = BALL_get().tuning.airResistanceXZ;
    if (rows > 0) t.travel[0] = 0xFFFF;
    float distance = 0.0f, speed = 100.0f;
    for (int i = 1; i < rows; ++i) {
        distance += speed;
        speed -= k * speed;
        const float ratio = 100.0f / distance;
        t.travel[i] = ratio <= 1.0f ? uint16_t(65535.0f * ratio) : uint16_t(0xFFFF);
    }
}

void BALL_buildCurveTable(float airResistance, float spinDecay, float curveFactor, int rows) {
    BallTables& t = ball_tables_detail::gTables;
    if (rows > BALLTAB_ROWS) rows = BALLTAB_ROWS;
    if (rows > 0) t.curve[0] = 0;
    float x = 0.0f, z = 0.0f, vx = 0.0f, vz = 4.0f;
    float spin = -0.0152587890625f;
    for (int i = 1; i < rows; ++i) {
        x += vx;
        z += vz;
        vx -= airResistance * vx;
        vz -= airResistance * vz;
        if (spin != 0.0f) {
            vx += spin * vz * curveFactor;
            // Uses the vx just changed above, so swapping the two updates would change the table.
            vz -= spin * vx * curveFactor;
            spin *= spinDecay;
        }
        // -65.536 is 1 / the starting spin, so this is the heading in turns per unit of spin. A
        // heading of -0.001 turns gives 0.065536, stored as 4294.
        const float bend = -65.536f * MATH_atan2(x, z);
        t.curve[i] = bend <= 1.0f ? uint16_t(bend * 65536.0f) : uint16_t(0xFFFF);
    }
}

// Mode 0 also falls through to the bounce lookup when the ball has not settled within the scanned
// ticks. The test flight stays in the ball's path afterwards, and BALL_buildLobTable reads it
// there.
int BALL_settleTick(float vy, float spin, float backspin, int mode, int bounceIndex) {
    using namespace ball_tables_detail;
    if (mode != 0 && mode != 1) return -1;
    launchTest(vy, spin, backspin);
    const BallPath& path = BALL_get().path;
    if (mode == 0) {
        const float g = BALL_get().tuning.gravity;
        float previousY = 0.0f;
        for (int i = 1; i < BALLTAB_ROWS; ++i) {
            const float y = entryOfStep(i - 1).y;
            const float v = y - previousY;
            // With g negative this is v * v plus the squared speed the remaining height would add
            // in a fall, so a ball that is momentarily still at the top of a bounce does not count
            // as settled.
            if (v * v - 2.0f * g * y < kSettleLimit) return i;
            previousY = y;
        }
    }
    if (bounceIndex >= 0 && path.bounceCount > bounceIndex) return path.bounces[bounceIndex];
    return -1;
}

void BALL_buildLobTable(BallLobRow* table, float firstVy, float lastVy, float vyStep, float spin,
                        float backspin, int mode, int bounceIndex) {
    using namespace ball_tables_detail;
    for (int i = 0; i < BALLTAB_LOB_ROWS; ++i)
        table[i] = BallLobRow{-1, 0.0f, 0.0f, 0.0f, 0.0f};
    // 1. One launch per vertical speed; a row takes the first launch that settles later than
    // every one before it.
    int largest = -1;
    if (vyStep > 0.0f) {
        for (float vy = firstVy; vy <= lastVy; vy += vyStep) {
            const int t = BALL_settleTick(vy, 0.0f, backspin, mode, bounceIndex);
            if (t > BALLTAB_LOB_ROWS) break;
            // Strictly later, so among launches settling at the same tick the slowest wins, and -1
            // is never recorded.
            if (t > largest) {
                table[t] = BallLobRow{t, vy, entryOfStep(t).x, 0.0f, 0.0f};
                largest = t;
            }
        }
    }
    // 2. Rows between recorded ones (and after the last) reuse the launch of the row before.
    for (int i = 0; i < BALLTAB_LOB_ROWS; ++i) {
        if (table[i].tick < 0) continue;
        int j = i + 1;
        if (j >= BALLTAB_LOB_ROWS || table[j].tick >= 0) continue;
        const float vy = table[i].launchVy;
        // The path holds some other flight by now, so the row's launch is flown again. If rows 40
        // and 43 are recorded, 41 and 42 take the launch of row 40 with its x at steps 41 and 42.
        // Rows before the first recorded one stay empty.
        launchTest(vy, 0.0f, backspin);
        for (; j < BALLTAB_LOB_ROWS && table[j].tick < 0; ++j)
            table[j] = BallLobRow{j, vy, entryOfStep(j).x, 0.0f, 0.0f};
        i = j - 1;
    }
    // 3. The bend of the same launches with spin.
    for (int i = 0; i < BALLTAB_LOB_ROWS; ++i) {
        BallLobRow& row = table[i];
        if (row.tick < 0) continue;
        launchTest(row.launchVy, spin, backspin);
        const BallPathEntry& e = entryOfStep(row.tick);
        row.distance = std::sqrt(e.x * e.x + e.z * e.z);
        // The test flies along +x, so the angle is measured from x, unlike the curve table's
        // heading, which is measured from +z.
        row.curveAngle = MATH_atan2(e.z, e.x);
    }
}

void BALL_buildTables() {
    // The lob table flies the real ball: keep everything the test flights touch.
    BallState& ball = BALL_get();
    // A full copy, path and tuning included; `ball` is a reference, so the assignment at the end
    // writes it back over the live ball.
    const BallState savedBall = ball;
    const GameRandomState savedRandom = *GAMERAND_state();
    const bool suppressed = BALL_isCollisionSuppressed();
    const int walls = BALL_unlocks().invisibleWalls;
    // The tables describe the free flight: no stadium, no walls.
    BALL_setCollisionSuppression();
    BALL_unlocks().invisibleWalls = 0;

    BALL_buildTravelTable(BALLTAB_ROWS);
    BALL_buildCurveTable(ball.tuning.airResistanceXZ, ball_tables_detail::kSpinDecay,
                         ball_tables_detail::kCurveFactor, BALLTAB_ROWS);
    // Rows are keyed by settling tick, with the eighth bounce (index 7) as the fallback for a
    // launch that does not settle in time.
    BALL_buildLobTable(ball_tables_detail::gTables.lob, 1.0f, 6.0f, 0.05f, BALLTAB_LOB_SPIN,
                       BALLTAB_LOB_BACKSPIN, 0, 7);

    BALL_unlocks().invisibleWalls = walls;
    // Lifted only if it was off on entry, otherwise the build would cancel a suppression set by
    // the caller.
    if (!suppressed) BALL_clearCollisionSuppression();
    *GAMERAND_state() = savedRandom;
    ball = savedBall;
}

// Later rows and the lob table keep their earlier values, and gWeather is not touched, so
// BALL_loadTables still regards the block as current for that weather.
void BALL_rebuildFlightRows(int rows) {
    if (rows > BALLTAB_ROWS) rows = BALLTAB_ROWS;
    if (rows <= 0) return;
    BALL_buildTravelTable(rows);
    BALL_buildCurveTable(BALL_get().tuning.airResistanceXZ, ball_tables_detail::kSpinDecay,
                         ball_tables_detail::kCurveFactor, rows);
}

int BALL_loadTables() {
    using namespace ball_tables_detail;
    SettingsDatabase& s = SettingsDatabase::Instance();
    const int weather = s.GetInt("OPTIONS/WEATHER");
    // Tested before the weather comparison, so the setting forces a build on each call even when
    // the weather has not changed.
    if (s.GetInt("REBUILD_BALL_TABLES") != 0) {
        BALL_buildTables();
        gWeather = weather;
        return BALLTAB_BUILT;
    }
    if (weather == gWeather) return BALLTAB_UNCHANGED;
    gRequestedWeather = weather;
    const int state = System::AsynchLoader::GetState();
    const bool loading =
        state == System::AsynchLoader::STATE_READY || state == System::AsynchLoader::STATE_LOADING;
    const int handle =
        loading ? System::AsynchLoader::RequestLoad("AI", BALL_tablesFileName(weather), 10, 0x100,
                                                    BALL_onTablesLoaded, nullptr, 0)
                : 0;
    // Handle 0 stands both for a loader that is not running and for a refused request; either way
    // no callback will fill the block, so it is built now.
    if (handle == 0) {
        rebuildFor(weather, "no load for the table file");
        return BALLTAB_REBUILT;
    }
    return BALLTAB_REQUESTED;
}

void BALL_onTablesLoaded(void* buffer, int size, int, void*) {
    using namespace ball_tables_detail;
    const int weather = gRequestedWeather;
    // The decoder copies everything out of the buffer, so it can be released straight after, on
    // failure as well as on success.
    if (!buffer || !BALL_tablesFromBytes(static_cast<const uint8_t*>(buffer), size, &gTables)) {
        if (buffer) System::AsynchLoader::Release(buffer);
        rebuildFor(weather, buffer ? "table file too short" : "table file missing");
        return;
    }
    System::AsynchLoader::Release(buffer);
    gWeather = weather;
    PRINT_channel(PRINT_CHANNEL_GENERAL, "BALL_onTablesLoaded - %s loaded.\n",
                  BALL_tablesFileName(weather));
}

void BALL_ensureTables() {
    using namespace ball_tables_detail;
    // Only a block that was never filled is built here. During a change of weather the previous
    // weather's tables stay in use until the new file arrives.
    if (gWeather == BALLTAB_NO_WEATHER && gRequestedWeather != BALLTAB_NO_WEATHER)
        rebuildFor(gRequestedWeather, "tables needed before their file was loaded");
}

// Finds the row nearest to speed / distance. Without drag, speed 10 over 400 units gives 1638,
// which is row 40. A zero distance gives 1 tick, and a speed too low for the last row gives 479.
int BALL_rollTableLookup(float distance, float speed) {
    BALL_ensureTables();
    const uint16_t* t = ball_tables_detail::gTables.travel;
    // v / d x 65536, saturated: a distance no longer than the speed needs one tick.
    const float ratio = distance > 0.0f ? speed / distance * 65536.0f : 1e9f;
    const int64_t c = ratio >= 2147483647.0f ? 2147483647 : int64_t(ratio);
    if (c > t[1]) return 1;
    if (c < t[BALLTAB_ROWS - 1]) return BALLTAB_ROWS - 1;
    int lo = 1, hi = BALLTAB_ROWS - 1;
    int64_t best = 0x0FFFFFFF;
    int bestIndex = 1;
    for (;;) {
        const int h = hi - lo;
        // Rounds down for a negative h as well: lo = 5 and hi = 4 give mid = 4.
        const int mid = lo + (h >= 0 ? h / 2 : -((-h + 1) / 2));
        const int64_t diff = int64_t(t[mid < 0 ? 0 : mid]) - c;
        const int64_t mag = diff < 0 ? -diff : diff;
        if (mag < best) {
            best = mag;
            bestIndex = mid;
        }
        if (diff == 0) break;
        // Rows fall with the tick count, so an entry that is too large means more ticks are
        // needed.
        if (diff >= 1)
            lo = mid + 1;
        else
            hi = mid - 1;
        if (h < 1) break;
    }
    return bestIndex;
}

int BALL_rollTableLookupToPoint(const Vector3& point, const Vector3& objectPosition, float speed) {
    const float dx = point.x - objectPosition.x, dz = point.z - objectPosition.z;
    return BALL_rollTableLookup(std::sqrt(dx * dx + dz * dz), speed);
}

// The offsets follow from the sizes: 480 two-byte travel rows, 480 curve rows from 960, then 600
// lob rows of 20 bytes from 1920, ending at 13920. Changing a row count or a field means changing
// these numbers, BALLTAB_BYTES and the reader together.
void BALL_tablesToBytes(const BallTables& tables, uint8_t* out) {
    using namespace ball_tables_detail;
    for (int i = 0; i < BALLTAB_ROWS; ++i) {
        put16(out + 2 * i, tables.travel[i]);
        put16(out + 960 + 2 * i, tables.curve[i]);
    }
    for (int i = 0; i < BALLTAB_LOB_ROWS; ++i) {
        uint8_t* p = out + 1920 + 20 * i;
        const BallLobRow& r = tables.lob[i];
        put32(p, uint32_t(r.tick));
        putF(p + 4, r.launchVy);
        putF(p + 8, r.x);
        putF(p + 12, r.distance);
        putF(p + 16, r.curveAngle);
    }
}

bool BALL_tablesFromBytes(const uint8_t* bytes, int size, BallTables* out) {
    using namespace ball_tables_detail;
    // Checked before the first write, so a refused buffer leaves `out` as it was; bytes beyond
    // BALLTAB_BYTES are ignored.
    if (!bytes || size < BALLTAB_BYTES) return false;
    for (int i = 0; i < BALLTAB_ROWS; ++i) {
        out->travel[i] = get16(bytes + 2 * i);
        out->curve[i] = get16(bytes + 960 + 2 * i);
    }
    for (int i = 0; i < BALLTAB_LOB_ROWS; ++i) {
        const uint8_t* p = bytes + 1920 + 20 * i;
        BallLobRow& r = out->lob[i];
        r.tick = int32_t(get32(p));
        r.launchVy = getF(p + 4);
        r.x = getF(p + 8);
        r.distance = getF(p + 12);
        r.curveAngle = getF(p + 16);
    }
    return true;
}

} // namespace AI
