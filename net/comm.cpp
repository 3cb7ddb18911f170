/*
 * Binds the comm layer to the running program and gives the game plain functions over it, mostly
 * thin calls of numbered commands. One Layer is built on first use, over an environment (core
 * timer, settings, input system) and a link set that forwards to whichever links are installed.
 * Command 0, sent by COMM_init, starts the layer and hooks its service tick to the timer. From
 * then on the tick services the links and queues while game code sends, takes and waits through
 * these functions. Leaving a network game puts the layer, the controller assignments and the mode
 * settings back together.
 */
#include "net/comm.h"

#include "net/comm_layer.h"
#include "net/input_comm.h"
#include "net/match_comm_services.h"
#include "net/online_flow_services.h"
#include "net/sys_comm.h"
#include "platform/error.h"
#include "platform/timer.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "platform/byte_order.h"

#include <cstdio>
#include <thread>

namespace {

bool gInactivityCheck = false;
int gPalVsNtsc = 0;
// Borrowed, never deleted here. While null, opening fails and sends are refused.
Comm::LinkSet* gInstalledLinks = nullptr;
// Set exactly while the service tick is attached. Null tells the waiting functions that no tick
// will come to wake them.
Comm::Layer* gTicking = nullptr;

// The process's clock is the core timer. While the timer is stopped (tools, some tests) every
// poll counts as a tick, so that no wait of the layer can hang.
class ProgramEnvironment final : public Comm::Environment {
  public:
    // Ticks gathered while the timer stood still stay in the sum, so starting the timer does not
    // take them away again.
    uint32_t ticks() override { return TIMER_getcount() + idleTicks_; }
    void poll() override {
        if (TIMER_getrate() == 0) ++idleTicks_;
        SYNCTASK_poll(0);
    }
    // A waiting loop sleeps until the service tick has run again (it is what brings the other
    // machines' packets in), never spinning on the core.
    void idle() override {
        // With no running tick the wait below could end only by its timeout, so the thread just
        // yields and the caller polls again.
        if (TIMER_getrate() == 0 || !gTicking) {
            std::this_thread::yield();
            return;
        }
        // The 20 ms cap returns control to the caller's loop even when no tick comes, so its own
        // time limit is still checked.
        gTicking->waitForService(20);
    }
    int setting(const char* key) override { return SettingsDatabase::Instance().GetInt(key); }
    bool inactivityCheck() override { return gInactivityCheck; }
    void barrierDone() override {
        INPUTSYS_command(INPUTCMD_SET_DONE, 0);
        INPUTSYS_command(INPUTCMD_CLEAR, 0);
    }
    void attachServiceTick(Comm::Layer& layer) override {
        // Set before the callback is added, so that the first tick already finds its layer.
        // Detaching goes the other way round: callback off first, then the pointer cleared.
        gTicking = &layer;
        TIMER_addcallback(&tick);
    }
    void detachServiceTick(Comm::Layer&) override {
        TIMER_removecallback(&tick);
        gTicking = nullptr;
    }

  private:
    // The timer takes a plain function without an object, so the layer is reached through
    // gTicking.
    static void tick() {
        if (Comm::Layer* layer = gTicking) layer->serviceTick();
    }
    uint32_t idleTicks_ = 0;
};

// The links the process runs over: the installed game links, or none (opening then fails).
class ProgramLinks final : public Comm::LinkSet {
  public:
    bool open() override {
        if (gInstalledLinks) return gInstalledLinks->open();
        PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: no game links are installed\n");
        return false;
    }
    void closeTransport() override {
        if (gInstalledLinks) gInstalledLinks->closeTransport();
    }
    uint32_t localAddress() override {
        return gInstalledLinks ? gInstalledLinks->localAddress() : 0;
    }
    void completePendingLinks(Comm::LinkEvents& events) override {
        if (gInstalledLinks) gInstalledLinks->completePendingLinks(events);
    }
    void service(Comm::LinkEvents& events) override {
        if (gInstalledLinks) gInstalledLinks->service(events);
    }
    bool send(int link, const uint8_t* bytes, size_t length) override {
        return gInstalledLinks && gInstalledLinks->send(link, bytes, length);
    }
    void close(int link) override {
        if (gInstalledLinks) gInstalledLinks->close(link);
    }
    void closeAll() override {
        if (gInstalledLinks) gInstalledLinks->closeAll();
    }
};

// The environment and the links are declared first because the layer works through both from its
// construction on.
Comm::Layer& layer() {
    static ProgramEnvironment environment;
    static ProgramLinks links;
    // Never destroyed: the timer may be gone by the time static objects are torn down.
    static Comm::Layer* instance = new Comm::Layer(environment, links);
    return *instance;
}

CommLinkCallback gLinkHandler = nullptr;
// Fits the argument-less link callback to the three-integer signature of the layer's callback
// slots.
int linkHandler(int, int, int) {
    if (gLinkHandler) gLinkHandler();
    return 0;
}

} // namespace

// Keeps only the pointer, so the links must live as long as they are installed. Null takes them
// away.
void COMM_installLinks(Comm::LinkSet* links) {
    gInstalledLinks = links;
}

int CommCommand(int code, void* pointer, int value) {
    return layer().command(code, pointer, value);
}

bool COMM_isNetworkGame() {
    return CommCommand(11, nullptr, 0) != 0;
}
bool COMM_isConnectionTroubled() {
    return CommCommand(14, nullptr, 0) != 0;
}
void COMM_syncMachines() {
    CommCommand(16, nullptr, 0);
}
void COMM_init() {
    COMM_useGameLinks();
    CommCommand(0, nullptr, 0);
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("ONLINE/PAL_VS_NTSC", 0);
    db.BindInt("ONLINE/PAL_VS_NTSC", &gPalVsNtsc);
}
void COMM_shutdown() {
    CommCommand(1, nullptr, 0);
}
// The layer asks for this flag through its environment, while SysComm has to be told of the
// change.
void COMM_setInactivityCheck(bool on) {
    gInactivityCheck = on;
    SysComm_instance().SetInactivityCheck(on, &layer());
}
void COMM_leaveNetworkGame() {
    // The controller this machine played with becomes the one of machines 0 and 1 alike.
    const int controller = INPUTSYS_getActiveController(CommCommand(9, nullptr, 0));
    // A host that leaves stops listening: closing its links would otherwise open every slot to the
    // next caller again.
    SysCommLinks& links = SysComm_instance();
    links.setHosting(false);
    links.setMultiLink(false);
    // Offline there is no session to leave.
    if (layer().state() != 0) CommCommand(7, nullptr, 0);
    // The transport goes back to 0 only after the links were shut under the old one.
    CommCommand(3, nullptr, 0);
    INPUTSYS_command(INPUTCMD_SET_UI_MACHINE, 0);
    // Must come before the two calls below, or the reset would wipe the controller they put back.
    INPUTSYS_resetAssignments();
    INPUTSYS_setActiveController(0, controller);
    INPUTSYS_setActiveController(1, controller);
    ConnectionProbe::Instance().Reset();
    COMM_clearDisconnectCallback();
    COMM_clearOutOfSyncCallback();
    SettingsDatabase& db = SettingsDatabase::Instance();
    // "IS_DISCONNECTED" is not among these keys, so the mark set by the two report functions
    // survives the leaving.
    for (const char* key : {"IS_ONLINE_FLOW", "IS_PC_DIRECT_IP", "IS_PC_LAN_GAME", "IS_PC_ONLINE",
                            "IS_PS2_ONLINE", "IS_XBOX_ONLINE", "IS_MODEM_GAME"})
        db.SetInt(key, 0);
}

void COMM_finishNetworkGame() {
    // The links' last moment carries it, ahead of anything still queued.
    layer().announceLeaving();
    COMM_leaveNetworkGame();
}

void COMM_reportDisconnect() {
    PRINT_printf(">>> DISCONNECT DETECTED <<<\n");
    SettingsDatabase::Instance().SetInt("IS_DISCONNECTED", 1);
    COMM_leaveNetworkGame();
}

void COMM_reportOutOfSync() {
    PRINT_printf(">>> OOS DETECTED <<<\n");
    SettingsDatabase::Instance().SetInt("IS_DISCONNECTED", 1);
    COMM_leaveNetworkGame();
}

bool COMM_isLanTransport() {
    return CommCommand(5, nullptr, 0) == Comm::TRANSPORT_LAN;
}
int COMM_getLocalMachineId() {
    return CommCommand(9, nullptr, 0);
}
int COMM_getMachineCount() {
    return CommCommand(13, nullptr, 0);
}
// The command entry takes a non-const pointer for all its codes, but code 18 only copies from it.
void COMM_sendInputRecord(const uint8_t* record, int n) {
    CommCommand(18, const_cast<uint8_t*>(record), n);
}
// The packet needs room for kPacketBytes, as the whole packet is copied. A relayed packet answers
// false although the buffer was written.
bool COMM_receiveInputRecords(uint8_t* packet) {
    return CommCommand(19, packet, 0) != 0;
}
// Codes 20 and 22 move one integer as a block of four little-endian bytes, so machines of either
// byte order agree on it. Other codes pass the value straight on.
int COMM_command(int code, int value) {
    uint8_t bytes[4];
    if (code == 20) {
        BYTES_putLe32(bytes, uint32_t(value));
        return CommCommand(20, bytes, 4);
    }
    if (code == 22) return CommCommand(22, bytes, 4) ? int32_t(BYTES_getLe32(bytes)) : -1;
    return CommCommand(code, nullptr, value);
}

// The layer keeps one byte per stamp: 0x1234 is stamped as 0x34.
void COMM_stampFrame(int value) {
    CommCommand(17, nullptr, value & 0xFF);
}
bool COMM_isMixedVideoStandardGame() {
    return gPalVsNtsc != 0;
}
bool COMM_isHostMachine(int machine) {
    return machine == CommCommand(8, nullptr, 0);
}

// Uses slots 1 and 2, the same ones as the disconnect and out-of-sync callbacks, and so replaces
// whatever was set there. Null empties both slots.
void COMM_setLinkCallbacks(CommLinkCallback callback) {
    gLinkHandler = callback;
    for (int slot = 1; slot <= 2; ++slot)
        if (callback)
            CommCommand(29, reinterpret_cast<void*>(&linkHandler), slot);
        else
            CommCommand(30, nullptr, slot);
}
void COMM_removeLinkCallbacks() {
    COMM_setLinkCallbacks(nullptr);
}

bool COMM_isOnlineGame() {
    return CommCommand(5, nullptr, 0) == Comm::TRANSPORT_ONLINE;
}
bool COMM_isLanGame() {
    return CommCommand(5, nullptr, 0) == Comm::TRANSPORT_LAN;
}
bool COMM_isHost() {
    return CommCommand(10, nullptr, 0) != 0;
}
int COMM_getHostMachineId() {
    return CommCommand(8, nullptr, 0);
}
// An address with its top bit set passes through the command's int as a negative number; the cast
// brings the same bits back.
unsigned COMM_getLocalAddress() {
    return unsigned(CommCommand(27, nullptr, 0));
}
void COMM_getLocalAddressText(char* out, size_t room) {
    if (!out || room == 0) return;
    // Command 27 copies 64 bytes whatever the text's length, so it gets a buffer of that size and
    // the result is then cut to the caller's room.
    char text[64] = {};
    CommCommand(27, text, 0);
    text[sizeof text - 1] = 0;
    std::snprintf(out, room, "%s", text);
}
int COMM_getNumMachines() {
    return CommCommand(13, nullptr, 0);
}
// Null changes nothing, since command 29 ignores a null pointer; the clear functions empty a slot.
void COMM_setDisconnectCallback(CommSlotCallback callback) {
    CommCommand(29, reinterpret_cast<void*>(callback), 1);
}
void COMM_setOutOfSyncCallback(CommSlotCallback callback) {
    CommCommand(29, reinterpret_cast<void*>(callback), 2);
}
void COMM_clearDisconnectCallback() {
    CommCommand(30, nullptr, 1);
}
void COMM_clearOutOfSyncCallback() {
    CommCommand(30, nullptr, 2);
}
void COMM_notifyFocusLost() {
    CommCommand(32, nullptr, 1);
}
bool COMM_isPalVsNtsc() {
    return gPalVsNtsc != 0;
}
int COMM_exchangeBlock(void* buffer, int length, bool hostSends) {
    return layer().exchangeBlock(buffer, length, hostSends);
}

int COMM_takeBlockFrom(int kind, void* destination, int capacity, int* senderLink, int* senderId) {
    return layer().takeBlockFrom(kind, destination, capacity, senderLink, senderId);
}
void COMM_dropLink(int slot) {
    SysComm_instance().CloseLink(slot);
    layer().disconnect(slot);
}
void COMM_setLocalMachineName(const char* name) {
    SysComm_instance().SetLocalMachineName(name);
}
const char* COMM_getLocalMachineName() {
    return SysComm_instance().LocalMachineName();
}

Comm::LossRecord COMM_getLoss() {
    return layer().loss();
}
void COMM_clearLoss() {
    layer().clearLoss();
}
void COMM_announceMatchEnded(int kind, int machine, uint32_t step) {
    layer().announceMatchEnded(kind, machine, step);
}
// The answer false covers both a timeout and the case without a running tick, where it returns at
// once without sleeping.
bool COMM_waitForPeers(int timeoutMs) {
    if (TIMER_getrate() == 0 || !gTicking) return false;
    return gTicking->waitForService(timeoutMs);
}
