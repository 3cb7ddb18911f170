/*
 * Brings up the link between two machines through a state machine that advances by at most one
 * state per call. begin() opens the links and picks the first state; runStep() then calls the
 * helper for the current state and move() turns its result into the next one, where 0 means wait,
 * 1 success and 2 failure. When the direct attempt runs out of time, the address service supplies
 * a new peer and port, and the same connecting code runs again. The progress lives in gSetup and
 * the current address request in gRequest. CONNSETUP_init() must have made the record before steps
 * do anything, and CONNSETUP_cleanup() frees it.
 */
#include "net/connection_setup.h"

#include "net/comm.h"
#include "net/comm_layer.h"
#include "net/demangler_client.h"
#include "net/net_session.h"
#include "net/net_socket.h"
#include "net/sys_comm.h"
#include "platform/timer.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>

namespace connection_setup_detail {

// The state of one attempt. The deadline is an absolute clock value, and peer and port hold the
// address being called, which the service's answer replaces after a failed direct attempt.
struct ConnectionSetup {
    int state = CONNSETUP_IDLE;
    uint32_t deadline = 0;
    bool isHost = false;
    char machineAddrs[2][64] = {};
    uint32_t peer = 0;
    int port = CONNSETUP_PORT;
    uint32_t secondPeer = 0;
    int secondPort = 0;
};

// The peer-address request: the client, its deadline and what it found.
struct DemanglerRequest {
    // Created by the first request, reused by later ones and destroyed in CONNSETUP_cleanup().
    DemanglerClient* client = nullptr;
    uint32_t deadline = 0;
    uint32_t address = 0;
    int port = 0;
    uint32_t nextPoll = 0;
};

// Null before CONNSETUP_init() and after CONNSETUP_cleanup(); the public queries test for that.
ConnectionSetup* gSetup = nullptr;
DemanglerRequest gRequest;
char gKey[128] = {};
char gServer[64] = {};
uint32_t (*gClock)() = nullptr;

SettingsDatabase& setupSettings() {
    return SettingsDatabase::Instance();
}

uint32_t now() {
    return gClock ? gClock() : TIMER_getcount();
}

// A timer rate of zero is read as 100, or every deadline would fall at the present moment.
uint32_t rate() {
    const uint32_t r = TIMER_getrate();
    return r ? r : 100;
}

// The signed difference keeps the test right when the counter wraps: at 0xFFFFFFF0 a deadline of
// 0x10 is still 32 ticks ahead and gives -32. The deadline tick itself does not count as passed.
// This holds for spans below 2^31 ticks.
bool passed(uint32_t deadline) {
    return int32_t(now() - deadline) > 0;
}

void runStep();

int stepTask(int, int) {
    CONNSETUP_step();
    return 0;
}

// False, said, when the settings name a transport this set-up cannot use.
bool commConnect(int seconds) {
    ConnectionSetup& s = *gSetup;
    SysCommTransport transport;
    if (!SysComm_transportFromSettings(&transport, true)) return false;
    CommCommand(4, nullptr, s.isHost ? 1 : 0);
    SysCommLinks& links = SysComm_instance();
    // The transport, the capacity, the ports and the host role are all set before Connect begins
    // the attempt.
    links.SetTransport(transport);
    links.SetCapacity(1); // two machines
    links.setBasePort(s.port);
    links.setPortOverride(s.port);
    CommCommand(28, nullptr, int(s.peer));
    std::printf("CommConnect:: Attempting connection to %08x on port %d and isHost=%d \n", s.peer,
                s.port, s.isHost ? 1 : 0);
    // At 100 ticks a second, 30 seconds puts the deadline 3000 ticks ahead; connectionCheck()
    // tests it on later steps.
    s.deadline = now() + uint32_t(seconds) * rate();
    links.setHosting(s.isHost);
    links.Connect(s.isHost, s.peer);
    return true;
}

// 1 linked, 2 out of time (the links are shut), 0 still trying.
int connectionCheck() {
    // The link is tested before the deadline, so one that comes up at the last moment still
    // counts.
    if (CommCommand(2, nullptr, 0)) {
        // Two machines are all the game takes: nothing listens for a third.
        SysComm_instance().Seal();
        std::printf("Connected! \n");
        return 1;
    }
    if (passed(gSetup->deadline)) {
        CommCommand(7, nullptr, 0);
        std::printf("Connection Timeout! \n");
        return 2;
    }
    return 0;
}

// Starts a request and returns without waiting for the answer: 1 when polling may begin, 2 when
// online play is off. If no client could be made it still returns 1, and addressPoll() then
// reports the failure.
int addressRequest(int port, int seconds) {
    if (setupSettings().GetInt("IS_PC_ONLINE") == 0) {
        std::printf("Demangler not enabled for this mode. \n");
        return 2;
    }
    DemanglerRequest& r = gRequest;
    // An existing client is kept, so a server set after this point takes effect only once cleanup
    // has destroyed it.
    if (!r.client) {
        NET_init();
        // The configured service host when there is one; the built-in one otherwise.
        const char* host = gServer[0] ? gServer : DEMANGLER_DEFAULT_HOST;
        r.client = DemanglerClient::Create(host, CONNSETUP_PORT, CONNSETUP_PRODUCT, gKey);
    }
    if (r.client) {
        char tag[160];
        // The tag joins key and port, so key "abc" with port 3658 gives "abc-3658". The longest
        // key and number fit the buffer uncut.
        std::snprintf(tag, sizeof tag, "%s-%d", gKey, port);
        DemanglerClient::Request(r.client, port, tag);
    }
    // The last answer is cleared so that it cannot pass for this one, and the first poll is due at
    // once.
    r.address = 0;
    r.port = 0;
    r.deadline = now() + uint32_t(seconds) * rate();
    r.nextPoll = now();
    std::printf("Demangler setup! \n");
    return 1;
}

// 1 an address was found, 2 none, 0 still waiting. The service is asked at most every tenth of
// a second.
int addressPoll() {
    DemanglerRequest& r = gRequest;
    // Stays true when there is no client, so the poll ends in failure instead of waiting for an
    // answer that cannot come.
    bool done = true;
    if (r.client) {
        if (int32_t(now() - r.nextPoll) < 0) return 0;
        r.nextPoll = now() + rate() / 10;
        DemanglerClient::Update(r.client);
        uint32_t address = 0;
        int port = 0;
        const int result = DemanglerClient::GetResult(r.client, &address, &port);
        r.address = address;
        r.port = port;
        // A negative result is an error, zero means no answer yet and a positive one ends the
        // wait. An answer found by this poll is accepted even if the deadline has just passed;
        // only an error or continued silence clears the address.
        if (result < 0 || (result == 0 && passed(r.deadline))) r.address = 0;
        done = result != 0 || passed(r.deadline);
    } else {
        r.address = 0;
    }
    if (!done) return 0;
    if (r.address != 0) {
        std::printf("Demangler Successful! \n");
        return 1;
    }
    std::printf("Demangler Failed! \n");
    return 2;
}

// A result of 0 changes nothing, so the same state runs again on the next step.
void move(int result, int onSuccess, int onFailure) {
    if (result == 1) gSetup->state = onSuccess;
    if (result == 2) gSetup->state = onFailure;
}

// Both machines send their own number before reading the other's, so the same code can run on each
// side. The number travels as four bytes, low byte first, whatever the machine's byte order.
bool exchangeControllers() {
    const bool host = COMM_isHost();
    const int own = INPUTSYS_getActiveController(0);
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(uint32_t(own) >> (8 * i));
    if (!CommCommand(20, bytes, 4)) return false;
    auto take = [&](int32_t& value) {
        if (!CommCommand(22, bytes, 4)) return false;
        value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                        uint32_t(bytes[3]) << 24);
        return true;
    };
    int32_t other = 0;
    if (!take(other)) return false;
    // A start marker may arrive ahead of the number; it is skipped once and the next transfer is
    // read.
    if (uint32_t(other) == Comm::kStartMarker && !take(other)) return false;
    // A controller number outside the eight slots is the other machine's error: slot 0 stands in.
    if (other < 0 || other > 7) other = 0;
    // Side 0 is the host on both machines. If the host uses controller 2 and the other machine 5,
    // each ends up with 2 on side 0 and 5 on side 1.
    const int side0 = host ? own : other;
    const int side1 = host ? other : own;
    INPUTSYS_setActiveController(0, side0);
    INPUTSYS_setActiveController(1, side1);
    INPUTSYS_command(INPUTCMD_SLOT_TABLE, reinterpret_cast<void*>(intptr_t(0)), side0);
    INPUTSYS_command(INPUTCMD_SLOT_TABLE, reinterpret_cast<void*>(intptr_t(1)), side1);
    INPUTSYS_resetAssignments();
    SettingsDatabase& db = setupSettings();
    // With "CPU_ONLINE" set no controller is assigned to either side; with "1P_ONLINE" set only
    // side 0 gets one.
    if (db.GetInt("CPU_ONLINE") == 0) {
        INPUTSYS_assignController(0, 0, side0);
        if (db.GetInt("1P_ONLINE") == 0) INPUTSYS_assignController(1, 1, side1);
    }
    return true;
}

// The network game is checked again at the end because the link may drop while the seed is shared.
// The result is 1 or 2, so this state is left after one step.
int finalStep() {
    if (!COMM_isNetworkGame()) return 2;
    if (!NETSESSION_shareSeed()) return 2;
    DisconnectReport_reset();
    if (NETSESSION_hooks().installCommCallbacks) NETSESSION_hooks().installCommCallbacks();
    return COMM_isNetworkGame() ? 1 : 2;
}

} // namespace connection_setup_detail

using namespace connection_setup_detail;

// The order of the transfers is part of what the two machines agree on: moving one on a single
// side would match a seed with a controller number. The first failure ends the exchange.
bool CONNSETUP_exchangeGameState() {
    INPUTSYS_command(INPUTCMD_CLEAR);
    if (!NETSESSION_checkPeers()) return false;
    if (!NETSESSION_shareSeed()) return false;
    if (!exchangeControllers()) {
        std::printf("Network session: the controllers could not be exchanged\n");
        return false;
    }
    SettingsDatabase& db = setupSettings();
    if (!NETSESSION_exchangeMatchSettings(false, db.GetInt("IS_PC_ONLINE") == 0)) return false;
    if (db.GetInt("IS_MODEM_GAME") == 1) {
        // Starts from the present limits, so the two values raised for modem games are the only
        // ones changed.
        ProbeLimits limits = ConnectionProbe::Instance().limits();
        limits.linkInactivityLimit = 10000;
        limits.linkWaitTime = 15000;
        ConnectionProbe::Instance().Configure(limits);
    }
    SysComm_instance().ClearLatencySamples();
    std::printf("Game states updated! \n");
    return true;
}

void CONNSETUP_step() {
    // The waits inside a step (links shut, barriers, transfers) run the periodic tasks: a step
    // never starts inside another.
    static bool stepping = false;
    if (!gSetup || stepping) return;
    stepping = true;
    runStep();
    stepping = false;
}

namespace connection_setup_detail {
void runStep() {
    ConnectionSetup& s = *gSetup;
    const bool viaService = setupSettings().Exists("COMM_TEST_DEMANGLER");
    switch (s.state) {
    case CONNSETUP_DIRECT:
        // With the test setting present the direct attempt is not judged at all, and the set-up
        // goes straight to the service.
        if (viaService)
            s.state = CONNSETUP_ASK_ADDRESS;
        else
            move(connectionCheck(), CONNSETUP_DIRECT_EXCHANGE, CONNSETUP_ASK_ADDRESS);
        break;
    case CONNSETUP_DIRECT_EXCHANGE:
        move(CONNSETUP_exchangeGameState() ? 1 : 2, CONNSETUP_VOICE_START, CONNSETUP_FAILED);
        break;
    case CONNSETUP_ASK_ADDRESS:
        move(addressRequest(s.port, 15), CONNSETUP_AWAIT_ADDRESS, CONNSETUP_FAILED);
        break;
    case CONNSETUP_AWAIT_ADDRESS: {
        // The found address and port replace the old ones before commConnect() reads them, and the
        // call starts a fresh 30-second deadline. If the links cannot be opened, the success is
        // turned into a failure.
        int r = addressPoll();
        if (r == 1) {
            s.peer = gRequest.address;
            s.port = gRequest.port;
            std::printf("Demangler for connection succeeded! \n");
            if (!commConnect(30)) r = 2;
        }
        move(r, CONNSETUP_RELAYED, CONNSETUP_FAILED);
        break;
    }
    case CONNSETUP_RELAYED:
        move(connectionCheck(), CONNSETUP_RELAYED_EXCHANGE, CONNSETUP_FAILED);
        break;
    case CONNSETUP_RELAYED_EXCHANGE:
        move(CONNSETUP_exchangeGameState() ? 1 : 2, CONNSETUP_VOICE_ASK, CONNSETUP_FAILED);
        break;
    // Voice cannot fail the set-up: whatever the voice states meet, they lead on to
    // CONNSETUP_FINAL.
    case CONNSETUP_VOICE_START:
        std::printf("VOIP Failed! \n");
        s.state =
            setupSettings().Exists("TEST_DIRECT_CONNECT") ? CONNSETUP_FINAL : CONNSETUP_VOICE_ASK;
        break;
    case CONNSETUP_VOICE_ASK:
        // This reuses gRequest, which is harmless to the game link because its address was already
        // copied into the record.
        move(addressRequest(s.secondPort, 10), CONNSETUP_VOICE_AWAIT, CONNSETUP_FINAL);
        break;
    case CONNSETUP_VOICE_AWAIT: {
        const int r = addressPoll();
        if (r == 1) {
            s.secondPeer = gRequest.address;
            std::printf("Demangler for VOIP succeeded! \n");
        }
        move(r, CONNSETUP_VOICE_FAILED, CONNSETUP_FINAL);
        break;
    }
    case CONNSETUP_VOICE_FAILED:
        std::printf("VOIP Failed! \n");
        s.state = CONNSETUP_FINAL;
        break;
    case CONNSETUP_FINAL:
        move(finalStep(), CONNSETUP_CONNECTED, CONNSETUP_FAILED);
        break;
    default: // idle, connected and failed wait for the natives
        break;
    }
}
} // namespace connection_setup_detail

void CONNSETUP_init() {
    // The record and its periodic task are made together and only once, so a repeated call does
    // not add a second task. The comm commands below run on every call.
    if (!gSetup) {
        gSetup = new ConnectionSetup();
        SYNCTASK_add(&stepTask, 0, 0);
    }
    // The comm layer's machine ids, barriers and transfers serve network games only.
    setupSettings().SetInt("ENABLE_ONLINE", 1);
    COMM_useGameLinks();
    CommCommand(0, nullptr, 0);
    CommCommand(3, nullptr, Comm::TRANSPORT_ONLINE);
    CommCommand(6, nullptr, 0);
}

namespace connection_setup_detail {
// Common start of hosting and calling. It overwrites the fields of an earlier attempt, so a new
// one may follow a failure without cleanup. A peer of 0 means no address is expected, and an
// unusable transport fails at once.
void begin(bool host, uint32_t peer) {
    if (!gSetup) CONNSETUP_init();
    ConnectionSetup& s = *gSetup;
    s.isHost = host;
    s.peer = peer;
    // The game port; "CONNECT_PORT" moves it (two machines sharing one host).
    const int port = setupSettings().GetIntDefault("CONNECT_PORT", CONNSETUP_PORT);
    // Values outside 1 to 65535 fall back to the default: 0, -5 and 70000 all give 3658.
    s.port = port > 0 && port < 65536 ? port : CONNSETUP_PORT;
    s.secondPeer = peer;
    s.secondPort = 0;
    s.state = commConnect(30) ? CONNSETUP_DIRECT : CONNSETUP_FAILED;
}
} // namespace connection_setup_detail

void CONNSETUP_host() {
    begin(true, 0);
}

void CONNSETUP_client(const char* address) {
    begin(false, NET_textToAddr(address ? address : ""));
}

void CONNSETUP_hostWithClientIp(const char* address) {
    // In this test mode the given address is ignored, since the peer is to come from the service.
    if (setupSettings().Exists("COMM_TEST_DEMANGLER")) {
        CONNSETUP_host();
        return;
    }
    begin(true, NET_textToAddr(address ? address : ""));
}

// Keeps the record, the periodic task and the address client, so a new attempt can begin without
// another init.
void CONNSETUP_reset() {
    CommCommand(7, nullptr, 0);
    CommCommand(6, nullptr, 0);
    if (gSetup) gSetup->state = CONNSETUP_IDLE;
}

void CONNSETUP_exit() {
    CommCommand(7, nullptr, 0);
    CommCommand(3, nullptr, 0);
    CONNSETUP_cleanup();
}

// The task is removed before the record is deleted, so no step is left scheduled for it. Resetting
// gRequest drops the pointer to the destroyed client, and the next request makes a new one.
void CONNSETUP_cleanup() {
    COMM_setInactivityCheck(true);
    if (gRequest.client) DemanglerClient::Destroy(gRequest.client);
    gRequest = DemanglerRequest{};
    SYNCTASK_remove(&stepTask);
    delete gSetup;
    gSetup = nullptr;
}

int CONNSETUP_isConnected() {
    if (!gSetup) return 0;
    if (gSetup->state == CONNSETUP_CONNECTED) {
        setupSettings().SetInt("IS_PC_DIRECT_IP", 1);
        return 1;
    }
    return gSetup->state == CONNSETUP_FAILED ? -1 : 0;
}

void CONNSETUP_setDemanglerKey(const char* key) {
    // A key of 30 characters is stored as its last 20, while one of 26 is stored whole.
    const char* k = key ? key : "";
    // A lobby key of 27 characters or more carries a 10-character prefix the service does not use.
    std::snprintf(gKey, sizeof gKey, "%s", std::strlen(k) < 27 ? k : k + 10);
}

const char* CONNSETUP_demanglerKey() {
    return gKey;
}

void CONNSETUP_setDemanglerServer(const char* server) {
    std::snprintf(gServer, sizeof gServer, "%s", server ? server : "");
}

const char* CONNSETUP_demanglerServer() {
    return gServer;
}

void CONNSETUP_setLobbyServer(const char* server) {
    ConnectionProbe::Instance().SetTestHost(server);
}

void CONNSETUP_setMachineAddrs(const char* first, const char* second) {
    // Without a record the addresses are dropped, so CONNSETUP_init() has to come first.
    if (!gSetup) return;
    std::snprintf(gSetup->machineAddrs[0], sizeof gSetup->machineAddrs[0], "%s",
                  first ? first : "");
    std::snprintf(gSetup->machineAddrs[1], sizeof gSetup->machineAddrs[1], "%s",
                  second ? second : "");
}

int CONNSETUP_state() {
    return gSetup ? gSetup->state : -1;
}

bool CONNSETUP_isHost() {
    return gSetup && gSetup->isHost;
}

uint32_t CONNSETUP_peerAddress() {
    return gSetup ? gSetup->peer : 0;
}

// Deadlines are stored as absolute values of the clock in use, so changing it during an attempt
// would compare values from two different clocks.
void CONNSETUP_setClock(uint32_t (*ticks)()) {
    gClock = ticks;
}
