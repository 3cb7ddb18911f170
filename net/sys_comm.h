// The game links of the comm layer: eight link slots, each a connection made through the
// connection set-up and carried by a game link; the link watchdog that drops silent links and
// names the machine to blame; and the connection probe that tells a failure of this machine's own
// network from the loss of the other player.
#pragma once
#include <cstdint>

#include "net/comm_layer.h"

struct NetGameUtil;
struct NetGameLink;
struct NetTransport;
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

// What a session's links run over: transport kinds (NETGAMEUTIL_DATAGRAM, _STREAM,
// _SIMPLE_DATAGRAM, _SERIAL or _MODEM flags) and, for a serial line or a modem, its port
// ("COM1".."COM4", whose devices the settings "SERIAL_COM1".. name) and the number a modem dials.
struct SysCommTransport {
    uint32_t kinds = 0x100; // the datagram transport
    char device[64] = "COM1";
    char number[48] = {};
};
// The transport the settings ask for: "NET_TRANSPORT" ("UDP" the default, "TCP", "SRP", or
// several of these joined by ","; "SERIAL" or "MODEM" alone) and "NET_DEVICE" (the port of a
// serial line or modem, "COM1" unless given). False, said, for a value that names none, or for a
// serial line or modem where only the network serves (socketsOnly).
bool SysComm_transportFromSettings(SysCommTransport* out, bool socketsOnly);
// The transport's name as the settings give it ("UDP", "TCP,UDP", "SERIAL", ...).
void SysComm_transportName(const SysCommTransport& transport, char* out, int room);

// How the machines of one session know each other. The host makes a session key no stranger can
// guess; a joiner takes it from the LAN advert, or from the host's answer to its call. Every link
// begins with a greeting record that carries the session word and a random word of the machine
// that sent it: a link is given to the comm layer only once the other end has greeted it as the
// other side of this session (not another game's machine, nor this machine itself), and a link
// that has not done so within kGreetingMs is closed. A host keeps one slot listening while its
// game has room and none once it is full or sealed (the match started).
constexpr int SYSCOMM_KEY_CHARS = 16;
constexpr uint32_t SYSCOMM_GREETING_MS = 5000;
// The greeting on the wire (link record kind 8, 20 bytes): "PSHL", version 1, the side (0 the
// listening host, 1 the caller), two zero bytes, the session word (little-endian) and the
// sender's 8-byte random word.
constexpr int SYSCOMM_GREETING_BYTES = 20;

class SysCommLinks final : public Comm::LinkSet {
  public:
    static constexpr int kSlots = Comm::kLinkSlots;
    static constexpr int kDefaultPort = 3658;
    // Link records carry this many bytes of a comm packet; longer packets travel in pieces.
    static constexpr int kPieceBytes = 243;
    static constexpr int kGreetingMs = int(SYSCOMM_GREETING_MS);

    SysCommLinks();
    ~SysCommLinks() override;

    // Opens (or listens for) the connection of one slot; 1 when under way.
    int ConnectIP(int slot, bool hosting, const char* address);
    // Hosting listens on one free slot (a session key is made when none is set); otherwise slot
    // 0 calls the peer (a serial line's other end, or the modem's number, for those kinds).
    int Connect(bool hosting, uint32_t peerAddress);
    // The transport of the next Connect.
    void SetTransport(const SysCommTransport& transport) { transport_ = transport; }
    const SysCommTransport& Transport() const { return transport_; }
    // The session key as text (16 hexadecimal digits; "" when none): the host's for its advert,
    // or the one a joiner took from an advert. Setting "" makes a joiner ask the host for it.
    void SetSessionKey(const char* key);
    const char* SessionKey() const { return key_; }
    // The session word the transports and greetings carry (0: not known yet).
    uint32_t SessionWord() const { return session_; }
    // How many other machines the session takes (unless set: 3 with the multi-link flag, as a
    // LAN game takes, else 1).
    void SetCapacity(int machines) { capacity_ = machines < 1 ? 1 : machines; }
    // The game is full or under way: nothing listens any more, and a link lost from here on is
    // not listened for again. Leaving the game (closeAll) opens the next session.
    void Seal();
    bool Sealed() const { return sealed_; }
    // Links closed because the other end did not greet as this session's other side.
    uint32_t refusedLinks() const { return refusedLinks_; }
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
    // Links greeted as this session's (the comm layer's machines).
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
    // The slot's link once it is greeted; null before.
    NetGameLink* link(int slot) const {
        return slot >= 0 && slot < kSlots && slots_[slot].greeted ? slots_[slot].link : nullptr;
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
        NetTransport* transport = nullptr; // the link's
        bool greeted = false;              // the other end greeted as this session's
        uint32_t linkedAt = 0;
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
    bool sendGreeting(int slot);
    // Reads the greeting of a new link; false once the link was refused.
    bool takeGreeting(int slot, Comm::LinkEvents& events);
    void refuseLink(int slot, const char* why);
    // Hosting: one free slot listens while the session has room and is not sealed, none else.
    void listenForRoom();
    void newIdentity();
    int capacity() const;
    bool flushPending(int slot);
    void receive(int slot, Comm::LinkEvents& events);
    void sampleQuality(const Comm::LinkWatch& w);
    void watchdog(Comm::LinkEvents& events);
    void blameThisMachine(const Comm::LinkWatch& w);
    void blameOtherMachine(const Comm::LinkWatch& w);
    void drop(int slot, Comm::LinkEvents& events, int reason, int silenceMs = 0,
              bool thisMachine = false);
    void noteStall();

    SysCommTransport transport_;
    char key_[SYSCOMM_KEY_CHARS + 1] = {};
    uint32_t session_ = 0;
    uint8_t nonce_[8] = {};
    int capacity_ = 1;
    bool sealed_ = false;
    uint32_t hostPeer_ = 0; // whom a host expects (0: anyone)
    uint32_t refusedLinks_ = 0;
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
// Links this machine straight to one other, with no lobby, over the transport the settings name
// (SysComm_transportFromSettings): a host listens on the port (or its serial line, or answers
// its modem), a guest calls the host at the address (on the socket kinds; over a serial line the
// text may name the port, over a modem it is the number to dial). True once the two are linked
// and greeted; then the game is sealed. False, said, when the transport cannot be opened or no
// one answers within the time.
bool COMM_connectDirect(bool hosting, const char* address, int port, uint32_t timeoutMs);
