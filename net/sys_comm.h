// The game links of the comm layer: eight link slots, each a connection made through the
// connection set-up and carried by a game link; the link watchdog that drops silent links and
// names the machine to blame; and the connection probe that tells a failure of this machine's own
// network from the loss of the other player.
#pragma once
#include <cstdint>

#include "net/comm_layer.h"

struct NetGameUtil;
struct NetGameLink;
struct NetPing;
struct NetHostLookup;

// The record of a lost online game that the match report reads: who is to blame, why, and what
// the probe found. The report builder owns the rest of the report.
struct DisconnectReport {
    uint8_t blame[2]; // machine 0's and machine 1's part
    int reason;       // DISCONNECT_*
    int probeStatus;  // PROBE_STATUS_*
};
enum : int {
    DISCONNECT_GLOBAL_INACTIVITY = 1,
    DISCONNECT_FOCUS_LOST = 3,
    DISCONNECT_PROBE_FAILED = 4,
    DISCONNECT_LINK_SILENT = 5,
    // This machine stood still (stopped, suspended) for longer than the others wait for it.
    DISCONNECT_STALLED = 6,
    // The other machine closed the link (it left the game or its transport failed).
    DISCONNECT_CLOSED = 7,
};
// A gap this long between two runs of the link watchdog means this machine stood still.
constexpr int kStallMs = 1000;
enum : int {
    PROBE_STATUS_LOOKUP_NOT_STARTED = 2,
    PROBE_STATUS_LOOKUP_FAILED = 3,
    PROBE_STATUS_LOOKUP_TIMED_OUT = 4,
    PROBE_STATUS_NO_SECOND_REPLY = 5,
};
DisconnectReport& DisconnectReport_get(); // zeroed once on first use
void DisconnectReport_reset();

// The probe's time limits, in milliseconds.
struct ProbeLimits {
    int linkWaitTime = 5000;
    int globalInactivityTime = 15000;
    int linkInactivityLimit = 1500;
    int lookupTimeout = 1000;
    int echoWait = 1000;
    int retryDelay = 0;
    int resendWait = 1000;
    int idleDelay = 0;
};

class ConnectionProbe {
  public:
    enum State { IDLE, LOOKUP, AWAIT, RETRY, AWAIT_SECOND, FINISHED, RESTING };
    enum Result { NONE = 0, UNREACHABLE = 1, ANSWERED = 2 };
    static ConnectionProbe& Instance();
    void Reset();
    // Runs the current state once; the result.
    int Step();
    void Stop();
    // The online service's test host (a name or dotted address). With none the probe cannot
    // judge this machine's network and answers NONE.
    void SetTestHost(const char* name);
    // Sets the limits as configured; an inactivity episode later halves them from these values.
    void Configure(const ProbeLimits& limits);
    void HalveAfterEpisode();
    const ProbeLimits& limits() const { return limits_; }
    State state() const { return state_; }

  private:
    void sendEcho();
    void finish(int result);
    State state_ = IDLE;
    NetPing* ping_ = nullptr;
    uint32_t address_ = 0;
    char host_[64] = {};
    uint32_t deadline_ = 0;
    int result_ = NONE;
    NetHostLookup* lookup_ = nullptr;
    int lastSend_ = 0;
    uint32_t sentTime_ = 0;
    ProbeLimits limits_;
    ProbeLimits configured_;
};

class SysCommLinks final : public Comm::LinkSet {
  public:
    static constexpr int kSlots = Comm::kLinkSlots;
    static constexpr int kDefaultPort = 3658;
    // Link records carry this many bytes of a comm packet; longer packets travel in pieces.
    static constexpr int kPieceBytes = 243;

    SysCommLinks();
    ~SysCommLinks() override;

    // Opens (or listens for) the connection of one slot; 1 when under way.
    int ConnectIP(int slot, bool hosting, const char* address);
    // Hosting with the multi-link flag listens on every slot; otherwise slot 0 connects.
    int Connect(bool hosting, uint32_t peerAddress);
    int CheckCreateLink(int slot, Comm::LinkEvents& events);
    int CloseLink(int slot);
    void SetInactivityCheck(bool on, Comm::Layer* layer);
    // Exchanges the link quality metric with the other machine and picks the limits.
    using Exchange = int (*)(void* buffer, int length, bool hostSends);
    void ConfigureTimeouts(Exchange exchange);
    int LinkQualityMetric() const;
    // Appends one latency sample (the service samples slot 0's link while an online game runs).
    void AddLatencySample(int ms) {
        if (sampleCount_ < 100) samples_[sampleCount_++] = ms;
    }
    void ClearLatencySamples() { sampleCount_ = 0; }
    void SetLocalMachineName(const char* name);
    const char* LocalMachineName() const { return localName_; }
    int LinkCount() const;
    // Some slot has a link or a connection listening or under way (a game port that cannot be
    // bound leaves none).
    bool HasConnection() const;

    void setHosting(bool on) { hosting_ = on; }
    void setMultiLink(bool on) { multiLink_ = on; }
    bool hosting() const { return hosting_; }
    bool multiLink() const { return multiLink_; }
    void setPortOverride(int port) { portOverride_ = port; }
    void setBasePort(int port) { basePort_ = port; }
    int basePort() const { return basePort_; }
    // The game window is in the background (installed by the program; none: never).
    void setBackgroundTest(bool (*test)()) { background_ = test; }
    // The name a linked machine gave itself, and its address as the link sees it (dotted text);
    // "" for a slot without a link.
    const char* LinkName(int slot) const;
    const char* LinkAddress(int slot) const;
    // Only the name is taken from the other machine: the address stays the one its packets come
    // from, so that no machine can pass itself off as another.
    void SetLinkName(int slot, const char* name);
    NetGameLink* link(int slot) const {
        return slot >= 0 && slot < kSlots ? slots_[slot].link : nullptr;
    }
    uint32_t refusedPieces() const { return refusedPieces_; }

    // LinkSet
    bool open() override;
    void closeTransport() override {}
    uint32_t localAddress() override;
    void completePendingLinks(Comm::LinkEvents& events) override;
    void service(Comm::LinkEvents& events) override;
    bool send(int link, const uint8_t* bytes, size_t length) override;
    void close(int link) override { CloseLink(link); }
    void closeAll() override;

  private:
    struct Slot {
        NetGameUtil* util = nullptr;
        NetGameLink* link = nullptr;
        char remoteName[33] = {};
        char remoteAddress[33] = {};
        uint32_t lastReceived = 0;
        // A packet that went out in part: the pieces still to send.
        uint8_t pending[Comm::kPacketBytes] = {};
        int pendingLength = 0;
        int pendingOffset = 0;
        // A packet arriving in pieces.
        uint8_t assembly[Comm::kPacketBytes] = {};
        int assembled = 0;
        int silence = 0;
    };
    bool sendPiece(int slot, const uint8_t* bytes, int length, bool last);
    bool flushPending(int slot);
    void receive(int slot, Comm::LinkEvents& events);
    void sampleQuality(const Comm::LinkWatch& w);
    void watchdog(Comm::LinkEvents& events);
    void blameThisMachine(const Comm::LinkWatch& w);
    void blameOtherMachine(const Comm::LinkWatch& w);
    void drop(int slot, Comm::LinkEvents& events, int reason, int silenceMs = 0,
              bool thisMachine = false);
    void noteStall();

    int portOverride_ = 0;
    int basePort_ = kDefaultPort;
    bool hosting_ = false;
    bool multiLink_ = false;
    bool episode_ = false;
    bool inactivityCheck_ = false;
    bool dataReceived_ = false;
    uint32_t closedStatus_[5] = {};
    Slot slots_[kSlots];
    char localName_[33] = {};
    bool (*background_)() = nullptr;
    int samples_[100] = {};
    int sampleCount_ = 0;
    uint32_t serviceTicks_ = 0;
    uint32_t lastWatch_ = 0;
    // The real time (ms) of the last service, and of the end of the last stall of this machine
    // with its length (0: none seen).
    uint32_t lastServiceMs_ = 0;
    uint32_t resumedMs_ = 0;
    int stalledMs_ = 0;
    uint32_t refusedPieces_ = 0;
};

// The process's game links (installed into the comm layer by COMM_useGameLinks).
SysCommLinks& SysComm_instance();
void COMM_useGameLinks();
// Links this machine straight to one other, with no lobby: a host listens on the port, a guest
// calls the host at the address. True once the two are linked; false, said, when the network
// cannot be opened or no one answers within the time.
bool COMM_connectDirect(bool hosting, const char* address, int port, uint32_t timeoutMs);
