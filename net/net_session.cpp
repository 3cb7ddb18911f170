#include "net/net_session.h"

#include "net/comm.h"
#include "net/comm_layer.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_random.h"

#include <cstdio>
#include <cstring>

namespace net_session_detail {

NetSessionHooks gHooks{};

SettingsDatabase& sessionSettings() {
    return SettingsDatabase::Instance();
}

// One block of an exchange, little-endian on the wire whatever the machine.
bool exchangeInt(const char* key, bool hostSends) {
    const uint32_t value = uint32_t(sessionSettings().GetInt(key));
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    if (!COMM_exchangeBlock(bytes, 4, hostSends)) return false;
    const uint32_t taken = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    sessionSettings().SetInt(key, int32_t(taken));
    return true;
}

bool exchangeText(const char* key, bool hostSends) {
    char text[64] = {};
    std::snprintf(text, sizeof text, "%s", sessionSettings().GetStringDefault(key, ""));
    if (!COMM_exchangeBlock(text, sizeof text, hostSends)) return false;
    text[sizeof text - 1] = 0; // whatever the other machine sent, the text ends inside the block
    sessionSettings().SetString(key, text);
    return true;
}

bool barrier(const char* what) {
    if (CommCommand(16, nullptr, 0)) return true;
    std::printf("Network session: the machines did not meet at the %s barrier\n", what);
    return false;
}

} // namespace net_session_detail

using namespace net_session_detail;

void NETSESSION_setHooks(const NetSessionHooks* hooks) {
    gHooks = hooks ? *hooks : NetSessionHooks{};
}

const NetSessionHooks& NETSESSION_hooks() {
    return gHooks;
}

bool NETSESSION_shareSeed(uint32_t* seedOut) {
    CommCommand(17, nullptr, 0);
    if (!barrier("seed")) return false;
    uint32_t seed = GAMERAND_next();
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(seed >> (8 * i));
    if (!COMM_exchangeBlock(bytes, 4, true)) {
        std::printf("Network session: the host's random seed did not arrive\n");
        return false;
    }
    seed = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
    GAMERAND_seed(seed);
    RAND_seed(seed);
    VEX_seedRandom(seed);
    std::printf("Network session: shared seed %u\n", seed);
    if (seedOut) *seedOut = seed;
    return barrier("seed");
}

bool NETSESSION_exchangeSettings(const NetSetting* settings, int count) {
    for (int i = 0; i < count; ++i) {
        const NetSetting& s = settings[i];
        const bool hostSends = s.source == NETSET_HOST;
        const bool ok =
            s.kind == NETSET_INT ? exchangeInt(s.key, hostSends) : exchangeText(s.key, hostSends);
        if (!ok) {
            std::printf("Network session: the setting %s could not be exchanged\n", s.key);
            return false;
        }
    }
    return true;
}

void NETSESSION_clearUnlocks() {
    SettingsDatabase& db = sessionSettings();
    SettingsDatabase::KeyIterator keys;
    keys.Init("UNLOCK", &db);
    // Collected first: writing while walking could move the walk.
    char found[64][64];
    int n = 0;
    while (const char* key = keys.Next())
        if (db.GetType(key) == 2 && n < 64) std::snprintf(found[n++], sizeof found[0], "%s", key);
    for (int i = 0; i < n; ++i)
        db.SetInt(found[i], 0);
}

bool NETSESSION_exchangeMatchSettings(bool lan, bool matchOptions) {
    SettingsDatabase& db = sessionSettings();
    db.SetInt("IS_ONLINE_FLOW", 1);
    if (lan) db.SetInt("IS_PC_LAN_GAME", 1);
    const int team = db.GetInt("OPTIONS/MYTEAM");
    const int league = db.GetInt("OPTIONS/MYLEAGUE");
    db.SetInt("ONLINE/HOMETEAM", team);
    db.SetInt("ONLINE/AWAYTEAM", team);
    db.SetInt("ONLINE/HOMELEAGUE", league);
    db.SetInt("ONLINE/AWAYLEAGUE", league);
    // On LAN every value is the host's; online the away side is the other machine's.
    const NetSettingSource away = lan ? NETSET_HOST : NETSET_OTHER;
    const NetSetting sides[] = {
        {"ONLINE/HOMETEAM", NETSET_INT, NETSET_HOST},
        {"ONLINE/HOMELEAGUE", NETSET_INT, NETSET_HOST},
        {"ONLINE/AWAYTEAM", NETSET_INT, away},
        {"ONLINE/AWAYLEAGUE", NETSET_INT, away},
    };
    if (!NETSESSION_exchangeSettings(sides, 4)) return false;
    if (!lan) {
        const NetSetting names[] = {
            {"HOME_PLAYER_NAME", NETSET_TEXT64, NETSET_HOST},
            {"AWAY_PLAYER_NAME", NETSET_TEXT64, NETSET_OTHER},
        };
        if (!NETSESSION_exchangeSettings(names, 2)) return false;
    }
    if (gHooks.restoreOptions) gHooks.restoreOptions();
    NETSESSION_clearUnlocks();
    const NetSetting options[] = {
        {"OPTIONS/HOME_AUTO_SWITCH_LEVEL", NETSET_INT, NETSET_HOST},
        {"OPTIONS/AWAY_AUTO_SWITCH_LEVEL", NETSET_INT, away},
        {"OPTIONS/WEATHER", NETSET_INT, NETSET_HOST},
        {"OPTIONS/WEATHER_RAW", NETSET_INT, NETSET_HOST},
        {"LIGHTING", NETSET_INT, NETSET_HOST},
        {"OPTIONS/HALF_LENGTH", NETSET_INT, NETSET_HOST},
        {"OPTIONS/DIFFICULTY_LEVEL", NETSET_INT, NETSET_HOST},
        {"OPTIONS/GAME_SPEED", NETSET_INT, NETSET_HOST},
        {"OPTIONS/INJURIES", NETSET_INT, NETSET_HOST},
        {"OPTIONS/OFFSIDE", NETSET_INT, NETSET_HOST},
        {"OPTIONS/BOOKINGS", NETSET_INT, NETSET_HOST},
    };
    return NETSESSION_exchangeSettings(options, matchOptions ? 11 : 5);
}
