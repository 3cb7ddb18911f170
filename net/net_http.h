// A minimal non-blocking HTTP/1.1 client: one request at a time in a 1024-byte buffer, host
// look-up, up to four connection attempts, and connections kept between requests.
#pragma once
#include <cstdint>

#include "net/net_socket.h"

enum : int {
    NETHTTP_IDLE = 0,
    NETHTTP_RESOLVING = 1, // or about to connect
    NETHTTP_CONNECTING = 2,
    NETHTTP_SENDING = 3,
    NETHTTP_WAITING = 4, // for the first byte
    NETHTTP_HEADER = 5,
    NETHTTP_BODY = 6,
    NETHTTP_COMPLETE = 7,
    NETHTTP_FAILED = 8,
};

constexpr int NETHTTP_BUFFER_SIZE = 1024;
constexpr uint32_t NETHTTP_CONNECT_TIMEOUT_MS = 30000;

struct NetHttpClient {
    NetSocket* socket;
    NetHostLookup* lookup;
    char host[256];
    uint32_t address; // host order, 0 until known
    int port;
    int state;
    int status; // of the response
    int spare;
    int closeAfter; // the response said "Connection: close"
    int headerLength;
    int contentLength; // -1 when none was given
    char* buffer;      // the request text, then the response; always terminated inside
    int bufferSize;
    int bodyOffset;
    int received;
    int bodyReceived;
    int attemptsLeft;
    uint32_t deadline;
    // A response completed inside the request's own first update: the next update hands it out.
    int bodyPending;
};

// Sets up a client (its buffer from the network library's memory) and takes it down.
void NetHttpClient_init(NetHttpClient* client);
void NetHttpClient_release(NetHttpClient* client);
// Shuts the connection in both directions and closes it.
void NetHttpClient_closeSocket(NetHttpClient* client);

// 0 when started, -1 when the host name is longer than 255 characters, -2 when the request
// text does not fit the buffer.
int NetHttpClient_request(NetHttpClient* client, const char* request, const char* host, int port);
// Builds the service's GET request for the path, with the tag as its session cookie.
int NetHttpClient_get(NetHttpClient* client, const char* path, const char* host, int port,
                      const char* tag);
// Advances the request; returns the body (terminated, inside the buffer) in the call that
// completes the response, else null.
const char* NetHttpClient_update(NetHttpClient* client);
