// The comm layer: a table of up to four machines exchanging fixed 512-byte packets over a set of
// game links, with the lockstep exchange of input records, frame stamps and the out-of-sync check,
// checkpoints, barriers and block transfers on top. Everything is reached through one command
// entry (CommCommand for the process's layer). A layer runs over a link set and an environment
// (its 100 Hz clock, the periodic tasks its waits poll, the settings it reads), both injected, so
// that several machines can run in one process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Comm {

constexpr int kMaxMachines = 4;
constexpr int kLinkSlots = 8;
constexpr int kPacketBytes = 512;
constexpr int kHeaderBytes = 8;
constexpr int kDataBytes = 504;
constexpr int kPoolPackets = 1024;
// Input records: LAN machines send the first 62 bytes of their record, online machines all 110.
constexpr int kLanRecordBytes = 62;
constexpr int kOnlineRecordBytes = 110;
// The longest block a peer may announce; longer announcements are refused before anything is
// allocated for them.
constexpr int kMaxBlockBytes = 8192;
// Completed blocks waiting to be taken; a peer cannot make the list grow past this.
constexpr int kMaxCompletedBlocks = 64;
// Barriers, checkpoint waits and blocking receives give up after 30 seconds of 100 Hz ticks.
constexpr int kWaitLimitTicks = 3000;
// The value that marks the start of an online match, sent as a 4-byte block.
constexpr uint32_t kStartMarker = 0x2425407E;
// Start value of the block CRC-16 (reflected 0xA001); shared with the saved user texts.
constexpr uint16_t kBlockCrcStart = 0x5053;

enum PacketKind : int {
    PACKET_NONE = 0,
    PACKET_INPUT = 1,
    PACKET_RELAY = 2,
    PACKET_FRAME = 3,
    PACKET_CONTROL = 4,
    PACKET_BLOCK_QUEUED = 5,
    PACKET_BLOCK_NOW = 6,
    PACKET_BLOCK_NOW2 = 7,
};

enum ControlCode : int {
    CONTROL_MACHINE_ID = 1,
    CONTROL_CHECKPOINT = 2,
    CONTROL_BARRIER = 3,
    CONTROL_ECHO_REQUEST = 4,
    CONTROL_ECHO_REPLY = 5,
    CONTROL_HOST_TROUBLE = 6,
    CONTROL_LAG = 7,
    // A machine ends the match for everyone: the loss it saw (below), sent before it leaves so
    // that every machine says the same thing instead of finding out by silence.
    CONTROL_MATCH_ENDED = 8,
    // A machine leaves the game in order (its end, or a player's choice): its link going down
    // afterwards is no loss.
    CONTROL_LEAVING = 9,
};

// What ended a network game on this machine, as the game flow reports it.
enum LossKind : int {
    LOSS_NONE = 0,
    LOSS_LINK = 1,        // a link to another machine was lost (LinkEvents::noteLoss says why)
    LOSS_OUT_OF_SYNC = 2, // another machine's check of the same step differs
    LOSS_STALLED = 3,     // this machine stood still longer than the others wait
    LOSS_PEER_ENDED = 4,  // another machine ended the match and said why (CONTROL_MATCH_ENDED)
    LOSS_KINDS = 5,
};

struct LossRecord {
    int kind = LOSS_NONE;
    int machine = -1;  // the machine lost or out of step (-1 unknown)
    int reason = 0;    // the link watchdog's reason for a lost link (DISCONNECT_* of sys_comm.h)
    int silenceMs = 0; // how long the link had been silent, or this machine had stood still
    char address[33] = {}; // the lost link's address as it saw it ("" unknown)
    // Told by another machine (LOSS_PEER_ENDED): who told, what it saw and at which step.
    int from = -1;
    int toldKind = LOSS_NONE;
    uint32_t step = 0;
};

// The value of CONTROL_MATCH_ENDED: kind in bits 0-3, machine (0-15, 15 unknown) in bits 4-7,
// the simulation step (low 24 bits) above.
constexpr int32_t matchEndedValue(int kind, int machine, uint32_t step) {
    return int32_t(uint32_t(kind & 15) | uint32_t(machine < 0 ? 15 : machine & 15) << 4 |
                   (step & 0xFFFFFFu) << 8);
}

enum ErrorBits : int {
    ERROR_OWN_BARRIER_ID = 0x01,
    ERROR_OUT_OF_SYNC = 0x02,
    ERROR_LAST_MACHINE_LOST = 0x08,
    ERROR_POOL_EMPTY = 0x10,
};

enum Transport : int { TRANSPORT_NONE = 0, TRANSPORT_LAN = 1, TRANSPORT_ONLINE = 2 };

// Byte 0 of every packet: sender id, packet kind and slot value.
constexpr uint8_t headerByte(int id, int kind, int slot) {
    return uint8_t((id & 7) | (kind & 7) << 3 | (slot & 3) << 6);
}

// CRC-16 of a block as it travels with it.
uint16_t blockCrc(const uint8_t* data, size_t length);

// Callback slots: 0 packet status, 1 disconnect, 2 out of sync; called with (slot, a, b).
using Callback = int (*)(int slot, int a, int b);

// What a link watchdog reads of the layer.
struct LinkWatch {
    bool connected = false;
    bool focusLost = false; // command 32 set it
    int localId = 0;
    int transport = 0;
    uint32_t ticks = 0;        // the 100 Hz clock now
    uint32_t lastActivity = 0; // when a link was last made or a packet last sent
};

// What a link set tells the layer; called from inside LinkSet::service or completePendingLinks.
class LinkEvents {
  public:
    virtual void linkReceived(int link, const uint8_t* bytes, size_t length) = 0;
    virtual void linkMade(int link) = 0;
    virtual void linkLost(int link) = 0;
    // Why a link is about to be dropped (before linkLost): the watchdog's reason and how long
    // the link or this machine had been silent.
    virtual void noteLoss(int /*link*/, int /*reason*/, int /*silenceMs*/, bool /*thisMachine*/,
                          const char* /*address*/) {}
    // The machine on the link said it leaves the game: its link is closed without a report.
    virtual bool linkLeaving(int /*link*/) { return false; }
    virtual LinkWatch watch() { return {}; }
    // A link the watchdog gave up: the focus-lost flag is cleared first, and after the link is
    // closed the game hears of it through the disconnect callback (slot 1 with 1, 0, 0).
    virtual void clearFocusLost() {}
    virtual void reportDisconnect() {}

  protected:
    ~LinkEvents() = default;
};

// The game links the layer runs over: up to kLinkSlots links, each carrying whole packets (the
// 8 header bytes and up to 504 data bytes) in order, or refusing them for now.
class LinkSet {
  public:
    virtual ~LinkSet() = default;
    // Opens the transport (starting the network library as needed); false when it cannot.
    virtual bool open() = 0;
    virtual void closeTransport() = 0;
    virtual uint32_t localAddress() = 0;
    // Completes links whose set-up is under way, reporting each made link.
    virtual void completePendingLinks(LinkEvents& events) = 0;
    // Receives from every link and watches them, reporting packets and made or lost links.
    virtual void service(LinkEvents& events) = 0;
    // Sends one packet whole; false when the link refuses it now (it is offered again later).
    virtual bool send(int link, const uint8_t* bytes, size_t length) = 0;
    virtual void close(int link) = 0;
    virtual void closeAll() = 0;
};

// What the layer needs of the program around it.
class Environment {
  public:
    virtual ~Environment() = default;
    // The 100 Hz clock.
    virtual uint32_t ticks() = 0;
    // Runs the periodic tasks once; every round of a waiting loop calls it.
    virtual void poll() = 0;
    // Every round of a waiting loop, after its poll: gives the time up until something may have
    // changed (the program blocks until the next service tick), so that no wait holds a core.
    virtual void idle() {}
    // Waits n ticks, polling.
    virtual void wait(int n) {
        const uint32_t start = ticks();
        while (ticks() - start < uint32_t(n)) {
            poll();
            if (ticks() - start < uint32_t(n)) idle();
        }
    }
    // A settings value ("ENABLE_ONLINE"), 0 when absent.
    virtual int setting(const char* key) = 0;
    // True while link inactivity checking is on (waiting barriers then draw no loading screen).
    virtual bool inactivityCheck() { return false; }
    // One frame of the loading screen while a barrier waits.
    virtual void refreshScreen() {}
    // After a barrier's wait: the input system starts from a clean state.
    virtual void barrierDone() {}
    // Arranges for layer.serviceTick() to run at every tick of the clock (once per layer).
    virtual void attachServiceTick(class Layer& layer) = 0;
    virtual void detachServiceTick(class Layer& layer) = 0;
};

// Counts of what the layer refused or lost, for reports and tests.
struct Faults {
    uint32_t refusedPackets = 0; // malformed or out-of-range packets from peers
    uint32_t lostPackets = 0;    // packets dropped because the pool was empty
    uint32_t refusedBlocks = 0;  // blocks refused: too long, overrun, short, bad CRC, no room
    uint32_t gaveUpWaits = 0;    // checkpoint waits and block sends that ran out of time
    uint32_t refusedLinks = 0;   // links made when every machine record was taken
};

class Layer final : private LinkEvents {
  public:
    Layer(Environment& environment, LinkSet& links);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The command entry: codes 0-33; 34 and above do nothing and answer 1. Commands 21, 22, 24
    // and 26 take the destination's size in bytes as their value: a block longer than that is
    // refused, never written past the destination.
    int command(int code, void* pointer, int value);
    // The 100 Hz service: receive, out-of-sync check, merge, send one packet.
    void serviceTick();
    // Moves length bytes between the machines so that all end with the same bytes (the host's,
    // or with hostSends false the other machine's). 1 when sent or received, 0 on failure.
    int exchangeBlock(void* buffer, int length, bool hostSends);
    // Takes a completed block of kind 0 (queued), 1 or 2 as commands 26, 21 and 24 do, and says
    // which link it came in on and which machine sent it; 0 when none is there.
    int takeBlockFrom(int kind, void* destination, int capacity, int* senderLink, int* senderId);
    // Runs a checkpoint (the full resynchronisation); false when a wait ran out of time.
    bool checkpoint(void (*function)(int, int), int x, int y);
    int callCallback(int slot, int a, int b);

    int errorBits() const;
    int localId() const;
    int state() const;
    bool lost() const;
    Faults faults() const;

    // Receive dispatch, exposed for link sets that deliver outside service() and for fuzzing.
    void receive(int link, const uint8_t* bytes, size_t length) {
        linkReceived(link, bytes, length);
    }
    void connect(int link) { linkMade(link); }
    void disconnect(int link) { linkLost(link); }
    void dropping(int link, int reason, int silenceMs, bool thisMachine, const char* address) {
        noteLoss(link, reason, silenceMs, thisMachine, address);
    }
    bool leaving(int link) { return linkLeaving(link); }
    // Inactivity checking switched on: the silence of the whole game is measured from now.
    void touchActivity();

    // The first loss of the session (kind LOSS_NONE while there is none); a new session clears
    // it. The out-of-sync check and lost links fill it, and so does another machine's notice.
    LossRecord loss() const;
    void clearLoss();
    // Tells every connected machine that this one ends the match (before it leaves), ahead of
    // anything still queued.
    void announceMatchEnded(int kind, int machine, uint32_t step);
    // Tells every connected machine that this one leaves the game in order, ahead of anything
    // still queued.
    void announceLeaving();
    // Blocks until the next service tick has run or the time has passed: waits for the peers
    // without holding a core. False when it timed out.
    bool waitForService(int timeoutMs);

  private:
    void linkReceived(int link, const uint8_t* bytes, size_t length) override;
    void linkMade(int link) override;
    void linkLost(int link) override;
    void noteLoss(int link, int reason, int silenceMs, bool thisMachine,
                  const char* address) override;
    bool linkLeaving(int link) override;
    LinkWatch watch() override;
    void clearFocusLost() override;
    void reportDisconnect() override;

    struct Core;
    std::unique_ptr<Core> core_;
};

} // namespace Comm

// The process's comm layer, over the core timer, the periodic tasks, the settings database and
// the installed link set. Links are installed by the game links; until then opening fails.
void COMM_installLinks(Comm::LinkSet* links);
int CommCommand(int code, void* pointer, int value);
