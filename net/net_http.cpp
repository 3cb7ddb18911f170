/*
 * Runs one HTTP request as a state machine that the caller drives by calling NetHttpClient_update
 * until it returns a body or the state is failed. Request and response share one buffer: the
 * request text stays there until the first response byte overwrites it, and the body is returned
 * as a pointer into it. The state blocks of the update stand in order, so one call can pass
 * through several states. Init must come first and release last.
 */
#include "net/net_http.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The room left for received bytes: one byte always stays for the terminator.
int roomLeft(const NetHttpClient* c) {
    return c->bufferSize - 1 - c->received;
}

void fail(NetHttpClient* c) {
    NetHttpClient_closeSocket(c);
    c->state = NETHTTP_FAILED;
}

// Ends the body at the given length and cuts off extra bytes: with a 40-byte header and a length
// of 5, byte 45 becomes the terminator and the text starts at byte 40. The pointer is good until
// the next request overwrites the buffer.
const char* complete(NetHttpClient* c, int bodyLength) {
    c->state = NETHTTP_COMPLETE;
    c->buffer[c->headerLength + bodyLength] = 0;
    return c->buffer + c->bodyOffset;
}

// Gives -1 when no digit follows the blanks, so a signed number counts as none; large values are
// capped at the int maximum.
int digitsAfter(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9') return -1;
    long v = std::strtol(p, nullptr, 10);
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : int(v);
}

// Reads the status line and headers once the header is complete; false for a response that
// does not begin with "HTTP".
bool parseHeader(NetHttpClient* c, const char* end) {
    const char* b = c->buffer;
    if (std::strncmp(b, "HTTP", 4) != 0) return false;
    // The four bytes of the closing "\r\n\r\n" belong to the header: found at offset 36, they make
    // it 40 bytes long.
    c->headerLength = int(end - b) + 4;
    c->bodyOffset = c->headerLength;
    // Searching a copy that stops at the header keeps body text from matching a header name.
    std::string header(b, size_t(c->headerLength));
    size_t sp = header.find(' ');
    c->status = sp == std::string::npos ? 0 : digitsAfter(header.c_str() + sp);
    if (c->status < 0) c->status = 0;
    size_t cl = header.find("\nContent-Length:");
    // The newline ties the pattern to the start of a line, and 16 is the pattern's length. A
    // result of -1 makes the body run until the connection ends.
    c->contentLength = cl == std::string::npos ? -1 : digitsAfter(header.c_str() + cl + 16);
    c->closeAfter = header.find("\nConnection: close") != std::string::npos ? 1 : 0;
    return true;
}

} // namespace

void NetHttpClient_init(NetHttpClient* c) {
    std::memset(c, 0, sizeof *c);
    c->bufferSize = NETHTTP_BUFFER_SIZE;
    c->buffer = static_cast<char*>(NET_alloc(c->bufferSize));
    c->contentLength = -1;
}

void NetHttpClient_closeSocket(NetHttpClient* c) {
    if (!c->socket) return;
    NET_socketShutdown(c->socket, WSOCK_SD_BOTH);
    NET_socketClose(c->socket);
    c->socket = nullptr;
}

void NetHttpClient_release(NetHttpClient* c) {
    NetHttpClient_closeSocket(c);
    if (c->lookup) c->lookup->release(c->lookup);
    c->lookup = nullptr;
    NET_free(c->buffer);
    c->buffer = nullptr;
}

int NetHttpClient_request(NetHttpClient* c, const char* request, const char* host, int port) {
    if (!host || std::strlen(host) > 255) return -1;
    if (!request || int(std::strlen(request)) + 1 > c->bufferSize) return -2;
    bool same = strcasecmp(host, c->host) == 0 && port == c->port;
    bool kept = c->state == NETHTTP_COMPLETE && !c->closeAfter;
    // A connection is reused for the same host and port after a completed response. After an
    // abandoned request it is closed, or the late response could be taken for the answer to this
    // one.
    if (!same || !kept) NetHttpClient_closeSocket(c);
    // No open connection to send on: connect afresh (also after "Connection: close").
    if (!c->socket) c->state = NETHTTP_IDLE;
    std::strcpy(c->buffer, request);
    c->attemptsLeft = 3;
    if (c->state == NETHTTP_COMPLETE && same) {
        c->state = NETHTTP_SENDING;
    } else {
        std::snprintf(c->host, sizeof c->host, "%s", host);
        c->port = port;
        if (c->lookup) c->lookup->release(c->lookup);
        c->lookup = NET_lookupHost(host, 30);
        c->address = 0;
        c->state = NETHTTP_RESOLVING;
    }
    c->status = 0;
    c->bodyPending = 0;
    if (NetHttpClient_update(c)) c->bodyPending = 1;
    return 0;
}

int NetHttpClient_get(NetHttpClient* c, const char* path, const char* host, int port,
                      const char* tag) {
    char request[512];
    int n = std::snprintf(request, sizeof request,
                          "GET %s HTTP/1.1\r\nCookie: sessionID=%s\r\nAccept: */*\r\n"
                          "Content-Length: 0\r\nUser-Agent: Custom/1.0\r\nHost: %s\r\n\r\n",
                          path, tag ? tag : "", host ? host : "");
    // A cut request would lack its closing blank line, so it is refused.
    if (n < 0 || n >= int(sizeof request)) return -2;
    return NetHttpClient_request(c, request, host, port);
}

const char* NetHttpClient_update(NetHttpClient* c) {
    if (c->state == NETHTTP_COMPLETE && c->bodyPending) {
        c->bodyPending = 0;
        return c->buffer + c->bodyOffset;
    }
    if (c->state == NETHTTP_RESOLVING && c->lookup) {
        int32_t s = c->lookup->poll(c->lookup);
        if (s == NET_LOOKUP_PENDING) return nullptr;
        if (s == NET_LOOKUP_FOUND) c->address = c->lookup->address;
        c->lookup->release(c->lookup);
        c->lookup = nullptr;
        if (s != NET_LOOKUP_FOUND) {
            c->state = NETHTTP_FAILED;
            return nullptr;
        }
    }
    if (c->state == NETHTTP_RESOLVING && c->address) {
        NetHttpClient_closeSocket(c);
        // Three attempts left at the start make four connections in all.
        if (c->attemptsLeft < 0) {
            c->state = NETHTTP_FAILED;
            return nullptr;
        }
        --c->attemptsLeft;
        c->socket = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
        // The attempt is used up, but the state stays, so the next update tries again.
        if (!c->socket) return nullptr;
        WsockAddr to = NET_makeSockaddr(c->address, c->port);
        NET_socketConnect(c->socket, &to, sizeof to);
        c->received = 0;
        c->deadline = NET_now() + NETHTTP_CONNECT_TIMEOUT_MS;
        c->state = NETHTTP_CONNECTING;
    }
    if (c->state == NETHTTP_CONNECTING) {
        // The signed difference keeps the timeout right when the clock wraps: a deadline of
        // 0xFFFFFFF0 and a time of 5 give 21, so time is up. The address is still known, so the
        // next update reconnects without another look-up.
        if (NET_socketQuery(c->socket, NET_QUERY_STAT, nullptr, 0) == 1)
            c->state = NETHTTP_SENDING;
        else if (int32_t(NET_now() - c->deadline) > 0)
            c->state = NETHTTP_RESOLVING;
    }
    if (c->state == NETHTTP_SENDING) {
        NET_socketSend(c->socket, c->buffer, int(std::strlen(c->buffer)), 0, nullptr, 0);
        c->state = NETHTTP_WAITING;
    }
    if (c->state == NETHTTP_WAITING) {
        // Until this read succeeds the buffer still holds the whole request, so it can be sent
        // again on a new connection. Once a byte has arrived the request is overwritten, and an
        // error while reading the header is final.
        int r = NET_socketRecv(c->socket, c->buffer, 1, 0, nullptr, nullptr);
        if (r > 0) {
            c->received = 1;
            c->buffer[1] = 0;
            c->state = NETHTTP_HEADER;
        } else if (r < 0) {
            // The kept connection was gone: connect again and send again.
            NetHttpClient_closeSocket(c);
            c->state = NETHTTP_RESOLVING;
        }
    }
    if (c->state == NETHTTP_HEADER) {
        if (roomLeft(c) > 0) {
            int r = NET_socketRecv(c->socket, c->buffer + c->received, roomLeft(c), 0, nullptr,
                                   nullptr);
            if (r < 0) {
                fail(c);
                return nullptr;
            }
            c->received += r;
            c->buffer[c->received] = 0;
        }
        if (c->received > 4) {
            const char* end = std::strstr(c->buffer, "\r\n\r\n");
            if (!end) {
                // A header that fills the buffer can never end.
                if (roomLeft(c) == 0) fail(c);
                return nullptr;
            }
            if (!parseHeader(c, end)) {
                fail(c);
                return nullptr;
            }
            c->bodyReceived = c->received - c->headerLength;
            // Body bytes may arrive together with the header; a length of 0 completes here with an
            // empty body.
            if (c->contentLength >= 0 && c->bodyReceived >= c->contentLength)
                return complete(c, c->contentLength);
            c->state = NETHTTP_BODY;
        }
    }
    if (c->state == NETHTTP_BODY) {
        while (roomLeft(c) > 0) {
            int r = NET_socketRecv(c->socket, c->buffer + c->received, roomLeft(c), 0, nullptr,
                                   nullptr);
            // A result of -1 is taken as the end of the connection. Without a given length that
            // ends the body; with one, a body that is too short is a failure.
            if (r == -1) {
                NetHttpClient_closeSocket(c);
                if (c->contentLength < 0 || c->bodyReceived == c->contentLength)
                    return complete(c, c->bodyReceived);
                c->state = NETHTTP_FAILED;
                return nullptr;
            }
            if (r < 0) {
                fail(c);
                return nullptr;
            }
            if (r == 0) break;
            c->received += r;
            c->bodyReceived += r;
            c->buffer[c->received] = 0;
            if (c->contentLength >= 0 && c->bodyReceived >= c->contentLength)
                return complete(c, c->contentLength);
        }
    }
    return nullptr;
}
