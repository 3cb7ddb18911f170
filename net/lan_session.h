// The LAN session: up to four machines of one local network gather for a match. The host
// advertises its game in the LAN game list and listens on every link slot; the others read the
// list and join. While they wait in the lobby the host shares the list of machines and everyone
// can send chat lines; when the host starts, the machines share a random seed and the host's
// match settings and the lockstep match begins. The LAN screens' natives drive it.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int LAN_MAX_GAMES = 16;
constexpr int LAN_MAX_MACHINES = 8;
constexpr int LAN_CHAT_BYTES = 128;
// A join waits this long for its host to answer before calling it again, at most LAN_JOIN_CALLS
// calls in all.
constexpr uint32_t LAN_JOIN_WAIT_MS = 10000;
constexpr int LAN_JOIN_CALLS = 5;
// A machine list entry on the wire: a 32-byte zero-padded name and a 32-bit address.
constexpr int LAN_MACHINE_ENTRY_BYTES = 36;
constexpr const char* LAN_LIST_PRODUCT = "KORU";
constexpr const char* LAN_LIST_PROTOCOLS = "TCP\tUDP\tSER";

struct LanGameEntry {
    char name[33];
    char address[33];
    char port[10];
    int players;
    char key[17]; // the session key the host's advert carries ("" from a host that gives none)
};

struct LanMachineEntry {
    char name[33];
    char address[33];
};

// The record formats, shared by every machine.
// The chosen name (its first nine characters), "!" and the low 16 bits of the host's address in
// lower-case hexadecimal.
void LAN_formatGameName(char* out, size_t room, const char* chosen, uint32_t hostAddress);
// ";G:<game name>;N:<players>;P:<port>;"
void LAN_formatAdvert(char* out, size_t room, const char* gameName, int players, int port);
// "UDP:~1:0#<key>": the list service puts the address the advert came from in place of "~1";
// the session key follows the '#', as the datagram transport takes it behind an address.
void LAN_formatAdvertData(char* out, size_t room, const char* key);
// Parses the list service's answer (one record a line) into at most `room` entries; parsing
// stops at a record that misses a key. The number parsed.
int LAN_parseGameList(const char* text, LanGameEntry* out, int room);
// The entries of a machine list block that carry a name, at most `room`.
int LAN_parseMachineList(const uint8_t* block, int length, LanMachineEntry* out, int room);

// The session.
bool COMMLAN_isSessionOpen();
// The lobby: a session is open and its match is not being started. Linked machines there each run
// their own screens and exchange no input records (each enters the start when it sees the host's
// start line, at its own moment, so a lockstep exchange would hold the later one's screens for
// frames the earlier one no longer sends).
bool COMMLAN_isLobbyOpen();
// Network_Init: starts the comm layer, opens the session and names this machine.
void LAN_init();
// Network_Exit: leaves the network game and closes the session.
void LAN_exit();
void LAN_openSession();
void LAN_closeSessionNow();
// Leaves the game: callbacks cleared, links shut, the list handle dropped.
void LAN_leaveGame();
// Network_Reset / Network_LeaveGame: only with an open session.
void LAN_resetSession();
void LAN_leaveSession();
// Hosts a game under the chosen name; false when there is no session or no list.
bool LAN_hostGame(const char* name);
// Joins a listed game; false when it is not listed (exactly that name and address) or is full.
// The session's tick calls the host again while it has not answered.
bool LAN_joinGame(const char* gameName, const char* address);
// The last join was given up: its host never answered (said when it was given up).
bool LAN_joinLost();
// Network_StartGame on every machine at the same moment: seed and settings from the host, then
// the session closes. False, said, when the machines could not agree: the network game is left.
bool LAN_startGame();
// The host closes the links of the machine with that address; false on any other machine.
bool LAN_dropPlayer(const char* address);
// The host drops the machine; a machine told its own address leaves (true).
bool LAN_ejectPlayer(const char* address);
// One session tick (the periodic task runs it every tick while the session is open).
void LAN_tick();

// What the screens read.
int LAN_gameCount();
const LanGameEntry* LAN_game(int index);
// The machines as the lobby shows them (the host's own view of its links, or the host's list on
// a client); the number written.
int LAN_machines(LanMachineEntry* out, int room);
// Takes one waiting chat line, if any; then the last line and the count.
void LAN_takeChatLine();
const char* LAN_lastChatLine();
int LAN_chatLineCount();
// Sends a chat line (cut to 127 characters).
void LAN_sendChatLine(const char* text);
int LAN_advertisedPlayers();
const char* LAN_advertText();
