// The matchmaking record: what the lobby page set for the coming online match, the lobby run
// (MM_connect), and the step after Play that links the two machines and sets the match up.
#pragma once
#include <cstdint>

struct MMMatchSettings {
    int leagueId;
    int opponentLeagueId;
    int gameType;
    int halfLength;
    int skill;
    int speed;
    int injuries; // 0 or 1
    int bookings; // 0 or 1
    int opponentTeamId;
    int teamId;
};

// Names, ids and addresses keep at most 24, 31 and 63 units, so a terminator always follows.
struct MMConnectionRecord {
    int reserved;
    int reportStatus; // 0, or 2 after a disconnected match
    char16_t localName[25];
    char16_t opponentName[25];
    char16_t localPlayerId[32];
    char16_t opponentPlayerId[32];
    int reserved2[2];
    int isHost;
    int proPlay;
    MMMatchSettings settings;
};

enum : int { MM_STATUS_IDLE = 0, MM_STATUS_PLAY = 1, MM_STATUS_CONNECTED = 2 };

MMConnectionRecord& MM_record();
// Clears the status and the record, runs the lobby and prints what it agreed.
void MM_connect();
int MM_getStatus();
void MM_setStatus(int status);
const MMMatchSettings& MM_getMatchSettings();
MMMatchSettings& MM_matchSettings();
void MM_applyMatchSettings();
// Once per run: a guest, both names the language's default player name.
void MM_initDefaultNames();
void MM_setLocalPlayerQVSOID(const char16_t* id);
void MM_setPeerPlayerQVSOID(const char16_t* id);
void MM_setPeerIP(const char16_t* address);
void MM_setPeerLocalIP(const char16_t* address);
const char* MM_peerAddress();
const char* MM_peerLocalAddress();
// Copies a page text into a record field of capacity units, cut to leave a terminator.
void MM_copyName(char16_t* field, int capacity, const char16_t* text);
// Player ids by role as 8-bit text: host's and guest's.
void MM_playerIdsByRole(char* hostId, char* guestId, int room);

// Teams, names and kits by role: the host's side is home.
void MM_applyRoles();
// Connects the two machines after Play and sets the match up; nothing unless Play was pressed.
void FEB_setUpOnlineMatch();
void FEB_startOnlineMatch();
// After the online match: the engine is released and the status goes back to idle, so that a
// later match is not reported as an online one.
void FEB_endOnlineSession();

// The time of the host's interim score submissions: due every "QVSO_SCORE_SUBMISSION_INTERVAL"
// seconds of core-timer time while connected; the game loop calls it every frame.
void MM_pollInterimScore(uint32_t timerTicks, uint32_t timerRate);

// Forgets the record, status, addresses and once-only names (tests).
void MM_resetForTests();
