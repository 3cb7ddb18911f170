#include "net/lan_session.h"

#include "net/comm.h"
#include "net/comm_layer.h"
#include "net/net_game_list.h"
#include "net/net_session.h"
#include "net/net_socket.h"
#include "net/online_flow_services.h"
#include "net/sys_comm.h"
#include "platform/error.h"
#include "platform/timer.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lan_session_detail {

struct LanSession {
    NetGameList* list = nullptr;
    int gameCount = 0;
    LanGameEntry games[LAN_MAX_GAMES] = {};
    int machineCount = 0;
    LanMachineEntry machines[LAN_MAX_MACHINES] = {};
    int advertisedPlayers = 0;
    char gameName[32] = {}; // the list's 31-character name (LAN_formatGameName)
    char advert[126] = {};
    char advertData[126] = {};
    int chatCount = 0;
    char lastChat[LAN_CHAT_BYTES] = {};
    uint32_t lastListSend = 0;
    // The game this machine joined, watched until its host answers with its machine list. A
    // call the host never took (lost, or the link dropped while this machine waited for its id
    // from a host too busy to give it) is made again; after LAN_JOIN_CALLS calls it is given
    // up and said, never left looking joined.
    char joinName[33] = {};
    char joinAddress[33] = {};
    int joinCalls = 0;
    uint32_t joinSince = 0;
    bool joinAnswered = false;
    bool joinLost = false;
};

LanSession* gSession = nullptr;
// From the session's opening to its start: the lobby, where each machine runs its own screens.
bool gLobby = false;

// This machine hosts the session's game (only the host advertises one).
bool hosting() {
    return gSession && gSession->advertisedPlayers > 0;
}

SettingsDatabase& lanSettings() {
    return SettingsDatabase::Instance();
}

int sessionTask(int, int) {
    LAN_tick();
    return 0;
}

void copyText(char* out, size_t room, const char* text, size_t length) {
    if (room == 0) return;
    const size_t n = length < room - 1 ? length : room - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The port game links use: the configured one, else the standard one.
int gamePort() {
    const int port = lanSettings().GetIntDefault("LAN_GAME_PORT", SysCommLinks::kDefaultPort);
    return port > 0 && port < 65536 ? port : SysCommLinks::kDefaultPort;
}

// "address:port" into a host-order address and a port; false when it is neither.
bool parseEndpoint(const char* text, uint32_t* address, int* port) {
    char host[64] = {};
    const char* colon = std::strrchr(text, ':');
    if (!colon) return false;
    copyText(host, sizeof host, text, size_t(colon - text));
    *address = NET_textToAddr(host);
    *port = std::atoi(colon + 1);
    return *address != 0 && *port >= 0 && *port <= 65535;
}

// The list service: the network's broadcast list, or with "LAN_LIST_PEER" ("address:port") a
// list that sends to that one address only, bound to the port "LAN_LIST_PORT", for machines that
// share one host. A setting that names no address and port is said once and opens no list.
NetGameList* makeList() {
    SettingsDatabase& db = lanSettings();
    const char* peer = db.GetStringDefault("LAN_LIST_PEER", "");
    if (!peer || !*peer) return NetGameList_create(LAN_MAX_GAMES);
    uint32_t to = 0;
    int toPort = 0;
    const int bindPort = db.GetInt("LAN_LIST_PORT");
    if (!parseEndpoint(peer, &to, &toPort) || toPort == 0 || bindPort < 0 || bindPort > 65535) {
        static bool said = false;
        if (!said)
            std::printf("LAN: \"%s\" and port %d name no game list to send to\n", peer, bindPort);
        said = true;
        return nullptr;
    }
    return NetGameList_createAt(LAN_MAX_GAMES, 0, bindPort, to, toPort);
}

void dropList() {
    if (gSession && gSession->list) {
        NetGameList_destroy(gSession->list);
        gSession->list = nullptr;
    }
}

void rebuildHostMachineList() {
    LanSession& s = *gSession;
    s.machineCount = 0;
    LanMachineEntry& own = s.machines[s.machineCount++];
    std::snprintf(own.name, sizeof own.name, "%s", COMM_getLocalMachineName());
    COMM_getLocalAddressText(own.address, sizeof own.address);
    SysCommLinks& links = SysComm_instance();
    for (int slot = 0; slot < SysCommLinks::kSlots && s.machineCount < LAN_MAX_MACHINES; ++slot) {
        if (!links.link(slot)) continue;
        LanMachineEntry& e = s.machines[s.machineCount++];
        std::snprintf(e.name, sizeof e.name, "%s", links.LinkName(slot));
        std::snprintf(e.address, sizeof e.address, "%s", links.LinkAddress(slot));
    }
}

void writeEntry(uint8_t* out, const char* name, uint32_t address) {
    std::memset(out, 0, LAN_MACHINE_ENTRY_BYTES);
    copyText(reinterpret_cast<char*>(out), 32, name ? name : "", std::strlen(name ? name : ""));
    for (int i = 0; i < 4; ++i)
        out[32 + i] = uint8_t(address >> (8 * i));
}

void advertise() {
    LanSession& s = *gSession;
    LAN_formatAdvert(s.advert, sizeof s.advert, s.gameName, s.advertisedPlayers, gamePort());
    LAN_formatAdvertData(s.advertData, sizeof s.advertData, SysComm_instance().SessionKey());
    PRINT_channel(PRINT_CHANNEL_CONNECTION, "LAN advert %s\n", s.advert);
    if (s.list) NetGameList_advertise(s.list, LAN_LIST_PRODUCT, s.advert, "", s.advertData, 250);
    std::printf("Creating game: %s \n", s.advert);
}

void refreshGameList() {
    LanSession& s = *gSession;
    if (!s.list) s.list = makeList();
    if (!s.list) return;
    char text[1024] = {};
    // Games of this machine's own address count too: a host never lists, and two players may
    // share one machine.
    NetGameList_query(s.list, LAN_LIST_PRODUCT, LAN_LIST_PROTOCOLS, text, sizeof text, 1);
    s.gameCount = LAN_parseGameList(text, s.games, LAN_MAX_GAMES);
}

void sendMachineList() {
    uint8_t block[LAN_MAX_MACHINES * LAN_MACHINE_ENTRY_BYTES] = {};
    int n = 0;
    SysCommLinks& links = SysComm_instance();
    writeEntry(block, COMM_getLocalMachineName(), COMM_getLocalAddress());
    n = 1;
    if (hosting()) {
        for (int slot = 0; slot < SysCommLinks::kSlots && n < LAN_MAX_MACHINES; ++slot) {
            if (!links.link(slot)) continue;
            writeEntry(block + n * LAN_MACHINE_ENTRY_BYTES, links.LinkName(slot),
                       NET_textToAddr(links.LinkAddress(slot)));
            ++n;
        }
    }
    CommCommand(23, block, n * LAN_MACHINE_ENTRY_BYTES);
}

void takeMachineList() {
    LanSession& s = *gSession;
    uint8_t block[LAN_MAX_MACHINES * LAN_MACHINE_ENTRY_BYTES] = {};
    int link = -1, sender = -1;
    // A block longer than eight entries is refused by the layer, never written past this one.
    const int taken = COMM_takeBlockFrom(2, block, sizeof block, &link, &sender);
    if (!taken) return;
    LanMachineEntry entries[LAN_MAX_MACHINES] = {};
    // The length is not told back: the zero padding ends the list.
    const int n = LAN_parseMachineList(block, sizeof block, entries, LAN_MAX_MACHINES);
    // A machine names only itself: the first entry names the link it came in on.
    if (n > 0) SysComm_instance().SetLinkName(link, entries[0].name);
    if (!hosting()) {
        // Only the host's list describes the session.
        if (sender == COMM_getHostMachineId()) {
            s.machineCount = n;
            std::memcpy(s.machines, entries, sizeof entries);
        }
        return;
    }
    rebuildHostMachineList();
}

// Calls the host of a listed game at its game port: one link, this machine not the host.
void callHost(const LanGameEntry& game) {
    SysCommLinks& links = SysComm_instance();
    links.setMultiLink(true);
    links.setHosting(false);
    links.SetTransport(SysCommTransport{});
    // The advert's key: the host takes no call without it.
    links.SetSessionKey(game.key);
    links.setBasePort(std::atoi(game.port));
    CommCommand(4, nullptr, 0);
    CommCommand(28, const_cast<char*>(game.address), 0);
    links.Connect(false, NET_textToAddr(game.address));
}

const LanGameEntry* findGame(const char* name, const char* address) {
    LanSession& s = *gSession;
    for (int i = 0; i < s.gameCount; ++i)
        if (std::strcmp(s.games[i].name, name ? name : "") == 0 &&
            std::strcmp(s.games[i].address, address ? address : "") == 0)
            return &s.games[i];
    return nullptr;
}

void giveUpJoin(const char* why) {
    LanSession& s = *gSession;
    std::printf("LAN: the join of \"%s\" is given up: %s\n", s.joinName, why);
    s.joinName[0] = 0;
    s.joinLost = true;
    LAN_leaveGame();
}

// The joined game's host answers with its machine list once it has taken this machine's link.
// Until then a join with no link left (the call unanswered, or the link dropped unanswered) is
// called again once the wait is over.
void watchJoin(uint32_t now) {
    LanSession& s = *gSession;
    if (!s.joinName[0] || s.joinAnswered) return;
    if (s.machineCount > 0) {
        s.joinAnswered = true;
        return;
    }
    if (SysComm_instance().LinkCount() > 0 || now - s.joinSince < LAN_JOIN_WAIT_MS) return;
    if (s.joinCalls >= LAN_JOIN_CALLS) {
        char why[64];
        std::snprintf(why, sizeof why, "its host did not answer %d calls", s.joinCalls);
        giveUpJoin(why);
        return;
    }
    refreshGameList();
    const LanGameEntry* game = findGame(s.joinName, s.joinAddress);
    if (!game) {
        giveUpJoin("it is no longer listed");
        return;
    }
    ++s.joinCalls;
    s.joinSince = now;
    // A call still under way is repeated by its transport: a second one beside it would reach
    // the host as one more machine once the host gets to them.
    SysCommLinks& links = SysComm_instance();
    if (links.HasConnection()) {
        std::printf("LAN: \"%s\" has not answered: still calling (wait %d of %d)\n", s.joinName,
                    s.joinCalls, LAN_JOIN_CALLS);
        return;
    }
    std::printf("LAN: \"%s\" has not answered: calling it again (call %d of %d)\n", s.joinName,
                s.joinCalls, LAN_JOIN_CALLS);
    links.CloseLink(0);
    callHost(*game);
}

} // namespace lan_session_detail

using namespace lan_session_detail;

// ---- record formats ----

void LAN_formatGameName(char* out, size_t room, const char* chosen, uint32_t hostAddress) {
    // The advert must fit the list's 31-character name whole: with four hexadecimal digits and
    // a five-digit port there is room for nine characters of the chosen name.
    std::snprintf(out, room, "%.9s!%x", chosen ? chosen : "", hostAddress & 0xFFFFu);
}

void LAN_formatAdvert(char* out, size_t room, const char* gameName, int players, int port) {
    std::snprintf(out, room, ";%s%s;%s%d;%s%d;", "G:", gameName, "N:", players, "P:", port);
}

void LAN_formatAdvertData(char* out, size_t room, const char* key) {
    std::snprintf(out, room, "%s~1:0%s%s", "UDP:", key && *key ? "#" : "", key ? key : "");
}

namespace lan_session_detail {
// The text after the key within the record, up to the first of the stop characters (or the
// record's end), at most room - 1 characters; false when the key is missing.
bool fieldAfter(const char* record, size_t length, const char* key, const char* stops, char* out,
                size_t room) {
    const size_t keyLength = std::strlen(key);
    for (size_t i = 0; i + keyLength <= length; ++i) {
        if (std::memcmp(record + i, key, keyLength) != 0) continue;
        const char* begin = record + i + keyLength;
        size_t n = 0;
        while (begin + n < record + length && !std::strchr(stops, begin[n]))
            ++n;
        copyText(out, room, begin, n);
        return true;
    }
    return false;
}
} // namespace lan_session_detail

int LAN_parseGameList(const char* text, LanGameEntry* out, int room) {
    int count = 0;
    for (const char* line = text; line && *line && count < room;) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? size_t(end - line) : std::strlen(line);
        LanGameEntry e{};
        char players[8] = {};
        if (!fieldAfter(line, length, "G:", ";:\t", e.name, sizeof e.name) ||
            !fieldAfter(line, length, "N:", ";\t", players, sizeof players) ||
            !fieldAfter(line, length, "P:", ";\t", e.port, 9) ||
            !fieldAfter(line, length, "UDP:", ":;\t", e.address, sizeof e.address))
            break;
        if (char* bang = std::strchr(e.name, '!')) *bang = 0;
        // The key after the '#' of the address text, hexadecimal digits only.
        char token[64] = {};
        fieldAfter(line, length, "UDP:", ";\t", token, sizeof token);
        if (const char* hash = std::strchr(token, '#')) {
            const size_t n = std::strlen(hash + 1);
            if (n < sizeof e.key && std::strspn(hash + 1, "0123456789abcdef") == n)
                std::memcpy(e.key, hash + 1, n + 1);
        }
        e.players = players[0] ? players[0] - '0' : 0;
        out[count++] = e;
        line = end ? end + 1 : nullptr;
    }
    return count;
}

int LAN_parseMachineList(const uint8_t* block, int length, LanMachineEntry* out, int room) {
    int n = 0;
    for (int at = 0; at + LAN_MACHINE_ENTRY_BYTES <= length && n < room;
         at += LAN_MACHINE_ENTRY_BYTES) {
        const uint8_t* e = block + at;
        if (e[0] == 0) continue;
        LanMachineEntry& m = out[n++];
        copyText(m.name, sizeof m.name, reinterpret_cast<const char*>(e),
                 strnlen(reinterpret_cast<const char*>(e), 32));
        const uint32_t a =
            uint32_t(e[32]) | uint32_t(e[33]) << 8 | uint32_t(e[34]) << 16 | uint32_t(e[35]) << 24;
        NET_formatAddr(a, m.address, int(sizeof m.address));
    }
    return n;
}

// ---- the session ----

bool COMMLAN_isSessionOpen() {
    return gSession != nullptr;
}

bool LAN_isSessionOpen() {
    return COMMLAN_isSessionOpen();
}

bool COMMLAN_isLobbyOpen() {
    return gSession != nullptr && gLobby;
}

void LAN_closeSession() {
    LAN_closeSessionNow();
}

void LAN_openSession() {
    if (!gSession) gSession = new LanSession();
    gLobby = true;
    SYNCTASK_add(&sessionTask, 0, 0);
    CommCommand(3, nullptr, Comm::TRANSPORT_LAN);
    CommCommand(6, nullptr, 0);
    SysComm_instance().setHosting(false);
    lanSettings().SetInt("IS_PC_LAN_GAME", 1);
}

void LAN_closeSessionNow() {
    gLobby = false;
    if (!gSession) return;
    SYNCTASK_remove(&sessionTask);
    dropList();
    delete gSession;
    gSession = nullptr;
}

void LAN_init() {
    // The comm layer's machine ids, barriers and transfers serve network games only.
    lanSettings().SetInt("ENABLE_ONLINE", 1);
    COMM_init();
    LAN_openSession();
    // "ONLINE_MACHINE_NAME", else the machine's host name: a lobby lists no nameless machine.
    char name[33];
    NETSESSION_machineName(name, sizeof name);
    COMM_setLocalMachineName(name);
}

void LAN_exit() {
    // A host stops listening: closing its links alone would listen on every slot again.
    if (gSession) LAN_leaveGame();
    COMM_leaveNetworkGame();
    LAN_closeSessionNow();
}

void LAN_leaveGame() {
    if (gSession) gSession->joinName[0] = 0;
    COMM_clearDisconnectCallback();
    COMM_clearOutOfSyncCallback();
    SysCommLinks& links = SysComm_instance();
    links.setHosting(false);
    links.setMultiLink(false);
    CommCommand(7, nullptr, 0);
    dropList();
}

void LAN_resetSession() {
    if (!gSession) return;
    LAN_leaveGame();
    LAN_closeSessionNow();
    LAN_openSession();
}

void LAN_leaveSession() {
    if (!gSession) return;
    LAN_leaveGame();
    LAN_closeSessionNow();
}

bool LAN_hostGame(const char* name) {
    if (!gSession) {
        std::printf("LAN: no session is open to host a game in\n");
        return false;
    }
    LanSession& s = *gSession;
    LAN_formatGameName(s.gameName, sizeof s.gameName, name, COMM_getLocalAddress());
    s.advertisedPlayers = 1;
    dropList();
    s.list = makeList();
    if (!s.list) {
        std::printf("LAN: the game list cannot be opened\n");
        return false;
    }
    // Listening before the advert goes out: no machine hears of a game it cannot yet call.
    SysCommLinks& links = SysComm_instance();
    links.setBasePort(gamePort());
    links.setHosting(true);
    links.setMultiLink(true);
    // A LAN game is played over the datagram transport its advert names.
    links.SetTransport(SysCommTransport{});
    links.SetCapacity(Comm::kMaxMachines - 1);
    CommCommand(4, nullptr, 1);
    CommCommand(28, nullptr, 0);
    links.Connect(true, 0);
    if (!links.HasConnection()) {
        std::printf("LAN: nothing can listen on the game port %d: the game is not hosted\n",
                    gamePort());
        s.advertisedPlayers = 0;
        LAN_leaveGame();
        return false;
    }
    advertise();
    rebuildHostMachineList();
    return true;
}

bool LAN_joinGame(const char* gameName, const char* address) {
    if (!gSession) return false;
    refreshGameList();
    LanSession& s = *gSession;
    const LanGameEntry* found = findGame(gameName, address);
    if (!found) {
        std::printf("LAN: no game \"%s\" at %s is listed\n", gameName ? gameName : "",
                    address ? address : "");
        return false;
    }
    if (found->players > 3) {
        std::printf("LAN: the game \"%s\" is full\n", found->name);
        return false;
    }
    const uint32_t peer = NET_textToAddr(found->address);
    const int port = std::atoi(found->port);
    if (peer == 0 || port <= 0 || port > 65535) {
        std::printf("LAN: the game \"%s\" gave no address to call\n", found->name);
        return false;
    }
    callHost(*found);
    if (NETSESSION_hooks().installCommCallbacks) NETSESSION_hooks().installCommCallbacks();
    std::printf("LAN: joining \"%s\" at %s port %d\n", found->name, found->address, port);
    std::snprintf(s.joinName, sizeof s.joinName, "%s", found->name);
    std::snprintf(s.joinAddress, sizeof s.joinAddress, "%s", found->address);
    s.joinCalls = 1;
    s.joinSince = NET_now();
    s.joinAnswered = s.joinLost = false;
    s.machineCount = 0; // a list of an earlier game is no answer from this one
    return true;
}

bool LAN_startGame() {
    dropList();
    // The lobby's work (adverts, machine lists sent and awaited) must not run inside the start's
    // blocking transfers, which poll the periodic tasks while they wait.
    SYNCTASK_remove(&sessionTask);
    // From here the machines meet and play in lockstep.
    gLobby = false;
    SysCommLinks& links = SysComm_instance();
    // The game is under way: no slot listens any more, and none listens again when a machine is
    // lost.
    links.Seal();
    const int linked = links.LinkCount();
    bool ok = linked > 0;
    if (!ok) std::printf("LAN: no other machine is in the game to start it with\n");
    ok = ok && NETSESSION_checkPeers();
    ok = ok && NETSESSION_shareSeed();
    if (ok) {
        // The machines of the host's game: the host counts what it advertises (itself and its
        // links), every other machine the host's machine list, which the host sends it every
        // second in the lobby. (The present mask of the lockstep's frames is no count here: no
        // frame passes in the lobby.) Every machine counts the same machines, so every machine
        // assigns the same sides.
        const int machines = !gSession   ? 0
                             : hosting() ? gSession->advertisedPlayers
                                         : gSession->machineCount;
        INPUTSYS_resetAssignments();
        if (lanSettings().GetInt("COMM_LAN_TEST")) {
            for (int i = 0; i < machines; ++i) {
                std::printf("Assigning machine %d's controller %d to side %d \n", i, 0, i % 2);
                INPUTSYS_assignController(i, i % 2, 0);
            }
        }
        ok = NETSESSION_exchangeMatchSettings(true, true);
    }
    // A machine lost on the way leaves the others with values it never agreed to: with fewer
    // machines than began, the start fails on every machine rather than playing on.
    if (ok && links.LinkCount() < linked) {
        std::printf("LAN: a machine was lost while the match was agreed (%d of %d links left)\n",
                    links.LinkCount(), linked);
        ok = false;
    }
    if (!ok) {
        std::printf("LAN: the machines could not agree on the match; the game is left\n");
        LAN_closeSessionNow();
        COMM_leaveNetworkGame();
        return false;
    }
    if (NETSESSION_hooks().installCommCallbacks) NETSESSION_hooks().installCommCallbacks();
    // Every machine plays with the host's options: each says which it took.
    std::printf("LAN: the match's options: difficulty %d, half length %d, game speed %d, "
                "weather %d\n",
                lanSettings().GetInt("OPTIONS/DIFFICULTY_LEVEL"),
                lanSettings().GetInt("OPTIONS/HALF_LENGTH"),
                lanSettings().GetInt("OPTIONS/GAME_SPEED"),
                lanSettings().GetInt("OPTIONS/WEATHER"));
    std::printf("Game states updated! \n");
    LAN_closeSessionNow();
    return true;
}

bool LAN_dropPlayer(const char* address) {
    // Only the host decides who plays in its game.
    if (!hosting() || !address) return false;
    SysCommLinks& links = SysComm_instance();
    for (int slot = 0; slot < SysCommLinks::kSlots; ++slot)
        if (links.link(slot) && std::strcmp(links.LinkAddress(slot), address) == 0)
            COMM_dropLink(slot);
    rebuildHostMachineList();
    return true;
}

bool LAN_ejectPlayer(const char* address) {
    if (!gSession || !address) return false;
    if (hosting()) {
        LAN_dropPlayer(address);
        return false;
    }
    char own[40] = {};
    COMM_getLocalAddressText(own, sizeof own);
    if (std::strcmp(own, address) != 0) return false;
    LAN_leaveGame();
    return true;
}

void LAN_tick() {
    if (!gSession) return;
    LanSession& s = *gSession;
    CommCommand(2, nullptr, 0);
    if (hosting()) {
        const int players = SysComm_instance().LinkCount() + 1;
        if (players != s.advertisedPlayers) {
            if (s.list) NetGameList_withdraw(s.list, LAN_LIST_PRODUCT, s.advert);
            s.advertisedPlayers = players;
            advertise();
        }
    } else {
        refreshGameList();
        watchJoin(NET_now());
        if (!gSession) return;
    }
    const uint32_t now = TIMER_getcount();
    const uint32_t second = TIMER_getrate() ? TIMER_getrate() : 100;
    if (COMM_isNetworkGame() && now - s.lastListSend >= second) {
        s.lastListSend = now;
        sendMachineList();
        if (!gSession) return; // a link lost while the list went out may have closed it
    }
    takeMachineList();
}

int LAN_gameCount() {
    return gSession ? gSession->gameCount : 0;
}

const LanGameEntry* LAN_game(int index) {
    if (!gSession || index < 0 || index >= gSession->gameCount) return nullptr;
    return &gSession->games[index];
}

int LAN_machines(LanMachineEntry* out, int room) {
    if (!gSession) return 0;
    int n = 0;
    if (hosting()) {
        LanMachineEntry& own = out[n++];
        std::snprintf(own.name, sizeof own.name, "%s", COMM_getLocalMachineName());
        COMM_getLocalAddressText(own.address, sizeof own.address);
        SysCommLinks& links = SysComm_instance();
        for (int slot = 0; slot < SysCommLinks::kSlots && n < room; ++slot) {
            if (!links.link(slot) || !*links.LinkName(slot)) continue;
            std::snprintf(out[n].name, sizeof out[n].name, "%s", links.LinkName(slot));
            std::snprintf(out[n].address, sizeof out[n].address, "%s", links.LinkAddress(slot));
            ++n;
        }
        return n;
    }
    for (; n < gSession->machineCount && n < room; ++n)
        out[n] = gSession->machines[n];
    return n;
}

void LAN_takeChatLine() {
    if (!gSession) return;
    char line[LAN_CHAT_BYTES] = {};
    if (!CommCommand(26, line, sizeof line)) return;
    line[sizeof line - 1] = 0; // whatever arrived, the line ends inside the buffer
    ++gSession->chatCount;
    std::memcpy(gSession->lastChat, line, sizeof line);
}

const char* LAN_lastChatLine() {
    return gSession ? gSession->lastChat : "";
}

int LAN_chatLineCount() {
    return gSession ? gSession->chatCount : 0;
}

void LAN_sendChatLine(const char* text) {
    char line[LAN_CHAT_BYTES] = {};
    copyText(line, sizeof line, text ? text : "", std::strlen(text ? text : ""));
    CommCommand(25, line, int(std::strlen(line)) + 1);
    if (hosting()) {
        ++gSession->chatCount;
        std::memcpy(gSession->lastChat, line, sizeof line);
    }
}

bool LAN_joinLost() {
    return gSession && gSession->joinLost;
}

int LAN_advertisedPlayers() {
    return gSession ? gSession->advertisedPlayers : 0;
}

const char* LAN_advertText() {
    return gSession ? gSession->advert : "";
}
