// The client of the NAT peer-address service: it reports this machine's address and port and
// receives the other machine's public address, or instructions to send UDP probes that open
// mappings in the address translators, after which it asks again.
//
// The service speaks plain HTTP and takes the session key as a cookie, so the key crosses the
// network readable to anyone on the path, and the replies are not authenticated. Probes are
// therefore bounded (datagrams per block, blocks per reply, replies per request) and go only to
// one unicast address per request: a forged reply cannot turn the client into a flood source.
#pragma once
#include <cstdint>

#include "net/net_http.h"

// The service host used when none is configured. There is no public service behind it: the
// online flow passes the configured one.
constexpr const char* DEMANGLER_DEFAULT_HOST = "demangler.pitchside.invalid";
constexpr int DEMANGLER_PORT = 3658;
// Bounds of the probe instructions one request follows.
constexpr int DEMANGLER_MAX_SEND_COUNT = 31;
constexpr int DEMANGLER_MAX_BLOCKS = 4;
constexpr int DEMANGLER_MAX_PROBE_REPLIES = 8;

struct DemanglerClient {
    enum : int { Created = 0, InFlight = 1, PeerFound = 2, Failed = 3 };

    NetSocket* probe;
    uint32_t myAddress;
    int myPort;
    uint32_t peerAddress;
    int peerPort;
    char tag[32];
    char product[32];
    char user[64];
    char host[32];
    int servicePort;
    int lastStatus;
    NetHttpClient http;
    int nextProbePort;
    int state;
    // Bounds of the current request: probe replies followed, and the one address probed.
    int probeReplies;
    uint32_t probeTarget;

    static DemanglerClient* Create(const char* host, int port, const char* product,
                                   const char* user);
    static int Request(DemanglerClient* client, int myPort, const char* tag);
    static void Update(DemanglerClient* client);
    static int GetResult(DemanglerClient* client, uint32_t* address, int* port);
    static void Destroy(DemanglerClient* client);
};
