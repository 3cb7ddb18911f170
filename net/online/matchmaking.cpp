/*
 * Keeps the state of an online match and takes it from the lobby to a connected game. MM_connect
 * clears the record and runs the front-end session, during which the page's calls fill it in.
 * FEB_setUpOnlineMatch then needs the status PLAY; it writes the roles, connects as host or client
 * and, once connected, writes the match settings and starts the match. While the status is
 * CONNECTED, MM_pollInterimScore sends scores at intervals, and FEB_endOnlineSession returns it to
 * IDLE. All of it shares the single State object, with no locking.
 */
#include "net/online/matchmaking.h"

#include "gamedb/language_services.h"
#include "net/connection_setup.h"
#include "net/net_socket.h"
#include "net/online/browser_host.h"
#include "net/online/game_interface.h"
#include "net/online/match_report.h"
#include "net/sys_comm.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>

namespace matchmaking_detail {

MMMatchSettings defaultSettings() {
    MMMatchSettings s{};
    s.bookings = 1;
    s.teamId = -1;
    s.opponentTeamId = -1;
    return s;
}

// The peer's addresses lie outside the record, so the record reset in MM_connect leaves them as
// they were.
struct State {
    MMConnectionRecord record{};
    int status = MM_STATUS_IDLE;
    char peerAddress[64] = {};
    char peerLocalAddress[64] = {};
    bool defaultNames = false;
    uint32_t lastScoreTicks = 0;
    bool scoreClockStarted = false;
    State() { record.settings = defaultSettings(); }
};
// Made at the first call, so it is ready even for code that runs during static initialisation.
State& state() {
    static State s;
    return s;
}

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// The 8-bit form of a page text (units above 255 keep their low byte, as the address fields
// hold plain dotted text), cut to leave the terminator.
void copyNarrow(char* field, int capacity, const char16_t* text) {
    int i = 0;
    for (; text && text[i] && i < capacity - 1; ++i)
        field[i] = char(text[i] & 0xFF);
    // The loop stops at capacity - 1 at the latest, so at least one zero is written: a field of 64
    // keeps up to 63 characters. Clearing the rest removes what a longer earlier text left.
    std::memset(field + i, 0, size_t(capacity - i));
}

// Converts to real UTF-8, unlike copyNarrow, so names and ids keep their non-Latin letters. The
// text must be terminated and not null.
std::string narrow(const char16_t* text) {
    return ONLINE_utf8(std::u16string(text));
}

} // namespace matchmaking_detail

MMConnectionRecord& MM_record() {
    return matchmaking_detail::state().record;
}
int MM_getStatus() {
    return matchmaking_detail::state().status;
}
// Play sets PLAY, FEB_setUpOnlineMatch turns that into CONNECTED or back into IDLE, and
// FEB_endOnlineSession sets IDLE.
void MM_setStatus(int status) {
    matchmaking_detail::state().status = status;
}
const MMMatchSettings& MM_getMatchSettings() {
    return MM_record().settings;
}
// Gives write access to the live settings in the record; a change shows at once through
// MM_getMatchSettings.
MMMatchSettings& MM_matchSettings() {
    return MM_record().settings;
}
const char* MM_peerAddress() {
    return matchmaking_detail::state().peerAddress;
}
const char* MM_peerLocalAddress() {
    return matchmaking_detail::state().peerLocalAddress;
}

// Copies at most capacity - 1 units and fills the rest with zeros, so the field is always
// terminated: 25 keeps 24 units. A null text clears the field.
void MM_copyName(char16_t* field, int capacity, const char16_t* text) {
    int i = 0;
    for (; text && text[i] && i < capacity - 1; ++i)
        field[i] = text[i];
    for (; i < capacity; ++i)
        field[i] = 0;
}

void MM_setLocalPlayerQVSOID(const char16_t* id) {
    std::printf("MM_setLocalPlayerQVSOID: '%s'\n", matchmaking_detail::narrow(id).c_str());
    MM_copyName(MM_record().localPlayerId, 32, id);
}
void MM_setPeerPlayerQVSOID(const char16_t* id) {
    std::printf("MM_setPeerPlayerQVSOID: '%s'\n", matchmaking_detail::narrow(id).c_str());
    MM_copyName(MM_record().opponentPlayerId, 32, id);
}
void MM_setPeerIP(const char16_t* address) {
    std::printf("MM_setPeerIP: '%s'\n", matchmaking_detail::narrow(address).c_str());
    // This stored form is what FEB_setUpOnlineMatch gives to the client set-up as the address to
    // reach.
    matchmaking_detail::copyNarrow(matchmaking_detail::state().peerAddress, 64, address);
}
void MM_setPeerLocalIP(const char16_t* address) {
    std::printf("MM_setPeerLocalIP: '%s'\n", matchmaking_detail::narrow(address).c_str());
    matchmaking_detail::copyNarrow(matchmaking_detail::state().peerLocalAddress, 64, address);
}

void MM_playerIdsByRole(char* hostId, char* guestId, int room) {
    const MMConnectionRecord& r = MM_record();
    const std::string local = matchmaking_detail::narrow(r.localPlayerId);
    const std::string other = matchmaking_detail::narrow(r.opponentPlayerId);
    // Both machines get the same order: on the host the local id comes first, on the guest the
    // opponent's does. Each buffer needs room bytes, and a longer id is cut to fit.
    std::snprintf(hostId, size_t(room), "%s", (r.isHost ? local : other).c_str());
    std::snprintf(guestId, size_t(room), "%s", (r.isHost ? other : local).c_str());
}

void MM_initDefaultNames() {
    matchmaking_detail::State& s = matchmaking_detail::state();
    // Runs once, so a later call cannot overwrite names the page has set since.
    if (s.defaultNames) return;
    s.defaultNames = true;
    s.record.isHost = 0;
    LanguageManager* language = LANG_getManager();
    // Falls back to "Player" without a language manager. The text is converted within this
    // statement, so no pointer into it is kept.
    const std::u16string name = ONLINE_utf16(language ? language->getText(5378).c_str() : "Player");
    // The language text may be of any length: the fields keep what fits.
    MM_copyName(s.record.localName, 25, name.c_str());
    MM_copyName(s.record.opponentName, 25, name.c_str());
}

void MM_connect() {
    matchmaking_detail::State& s = matchmaking_detail::state();
    s.status = MM_STATUS_IDLE;
    // Cleared before the session runs, so that no ids, names or settings of an earlier match
    // remain. Clearing it afterwards would wipe what the page has just set.
    s.record = MMConnectionRecord{};
    MM_runFrontEndSession();
    std::printf("MM_connect: status %d\n", s.status);
    std::printf("MM_connect: isHost %d\n", s.record.isHost);
    std::printf("MM_connect: localName %s\n",
                matchmaking_detail::narrow(s.record.localName).c_str());
    std::printf("MM_connect: peerAddress %08x\n", NET_textToAddr(s.peerAddress));
    std::printf("MM_connect: peerLocalAddress %08x\n", NET_textToAddr(s.peerLocalAddress));
}

void MM_applyMatchSettings() {
    const MMMatchSettings& m = MM_getMatchSettings();
    SettingsDatabase& db = matchmaking_detail::db();
    db.SetInt("OPTIONS/RANKED", 0);
    db.SetInt("OPTIONS/HALF_LENGTH", m.halfLength);
    db.SetInt("OPTIONS/HALF_LENGTH_RANKED", m.halfLength);
    db.SetInt("OPTIONS/DIFFICULTY_LEVEL", m.skill);
    db.SetInt("OPTIONS/POWERUPSPEED", m.speed);
    db.SetInt("OPTIONS/INJURIES", m.injuries);
    db.SetInt("OPTIONS/BOOKINGS", m.bookings);
    db.SetInt("OPTIONS/FATIGUE", 1);
    db.SetInt("OPTIONS/GAME_SPEED", 1);
    // Game type 0 gets tie mode 6, any other type 0. This key is separate from the TIEMODE that
    // SetIsTournament writes.
    db.SetInt("QVSO_TIEMODE", m.gameType == 0 ? 6 : 0);
}

void MM_applyRoles() {
    const MMConnectionRecord& r = MM_record();
    SettingsDatabase& db = matchmaking_detail::db();
    const bool host = r.isHost != 0;
    // The host plays at home on both machines. A host with team 5 against 9 and a guest with team
    // 9 against 5 both get home 5 and away 9.
    const int home = host ? r.settings.teamId : r.settings.opponentTeamId;
    const int away = host ? r.settings.opponentTeamId : r.settings.teamId;
    db.SetInt("HOME_TEAM", home);
    db.SetInt("AWAY_TEAM", away);
    db.SetString("HOME_PLAYER_NAME",
                 matchmaking_detail::narrow(host ? r.localName : r.opponentName).c_str());
    db.SetString("AWAY_PLAYER_NAME",
                 matchmaking_detail::narrow(host ? r.opponentName : r.localName).c_str());
    const OnlineHostHooks& hooks = FEB_hostHooks();
    // Without the hook the kit settings keep the values they had.
    if (hooks.chooseKits) {
        int homeKit = 0, awayKit = 0;
        hooks.chooseKits(home, away, &homeKit, &awayKit);
        db.SetInt("HOME_TEAM_KIT", homeKit);
        db.SetInt("AWAY_TEAM_KIT", awayKit);
    }
}

void FEB_setUpOnlineMatch() {
    matchmaking_detail::State& s = matchmaking_detail::state();
    if (s.status != MM_STATUS_PLAY) return;
    // The teams and names are written before connecting, so they stay in the database even if the
    // connection fails.
    MM_applyRoles();
    const bool host = s.record.isHost != 0;
    const OnlineHostHooks& hooks = FEB_hostHooks();
    CONNSETUP_init();
    if (host)
        CONNSETUP_host();
    else
        CONNSETUP_client(s.peerAddress);
    // The set-up gives up by itself (its own deadlines); this only runs it.
    int setup = CONNSETUP_state();
    // Blocks the caller until the set-up ends. A negative state also ends the loop and is then
    // handled as a failure.
    while (setup != CONNSETUP_CONNECTED && setup != CONNSETUP_FAILED && setup >= 0) {
        SYNCTASK_poll(0);
        // Gives up the processor briefly between polls instead of spinning.
        port::sleepMs(1);
        setup = CONNSETUP_state();
    }
    if (setup != CONNSETUP_CONNECTED) {
        std::printf("FEB_setUpOnlineMatch: the other machine could not be reached\n");
        // Back to IDLE, so another call returns at once until Play is pressed again.
        s.status = MM_STATUS_IDLE;
        CONNSETUP_cleanup();
        return;
    }
    std::printf("**********Connected!\n");
    s.status = MM_STATUS_CONNECTED;
    // Makes the next MM_pollInterimScore start a new interval instead of measuring from an earlier
    // match.
    s.scoreClockStarted = false;
    // Otherwise the blame from an earlier match could end up in this one's report.
    DisconnectReport_reset();
    MM_applyMatchSettings();
    CONNSETUP_cleanup();
    // Comes last, so the hook finds the roles, kits and match settings already in the database.
    if (hooks.initializeMatch) hooks.initializeMatch();
}

void FEB_startOnlineMatch() {
    FEB_setUpOnlineMatch();
}

void FEB_endOnlineSession() {
    // With the status IDLE the engine may still be running, for example after a failed set-up, and
    // then it is still released.
    if (MM_getStatus() == MM_STATUS_IDLE && !FEB_isEngineRunning()) return;
    FEB_releaseEngine();
    MM_setStatus(MM_STATUS_IDLE);
}

void MM_pollInterimScore(uint32_t timerTicks, uint32_t timerRate) {
    matchmaking_detail::State& s = matchmaking_detail::state();
    if (s.status != MM_STATUS_CONNECTED || timerRate == 0) return;
    // The first poll after connecting just notes the time, so the first score goes out a full
    // interval later.
    if (!s.scoreClockStarted) {
        s.scoreClockStarted = true;
        s.lastScoreTicks = timerTicks;
        return;
    }
    const int interval =
        matchmaking_detail::db().GetIntDefault("QVSO_SCORE_SUBMISSION_INTERVAL", 60);
    // A setting of zero or below turns interim scores off.
    if (interval <= 0) return;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ticks. The division drops part seconds, so at 1000 ticks a second and an interval of 60,
    // 59999 ticks still wait and 60000 submit.
    if ((timerTicks - s.lastScoreTicks) / timerRate < uint32_t(interval)) return;
    s.lastScoreTicks = timerTicks;
    MM_submitInterimScore();
}

void MM_resetForTests() {
    matchmaking_detail::state() = matchmaking_detail::State{};
}
