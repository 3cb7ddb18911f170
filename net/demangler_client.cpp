/*
 * Polls a peer-address service over HTTP and, when told to, sends UDP probes before asking again.
 * Each reply is text of key=value lines whose status decides the next step: a success fills in the
 * peer's address, a probe reply leads to datagrams and a repeated request, and other statuses fail
 * the request. Create comes first, then Request, then repeated Update calls until GetResult stops
 * returning 0. The state field carries the outcome between these calls, and the probe limits and
 * the single probe target last for one Request.
 */
#include "net/demangler_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The value of the first line "key=value" in [begin, end), cut to max characters; false when
// there is none.
bool valueOf(const char* begin, const char* end, const char* key, char* out, size_t max) {
    size_t keyLength = std::strlen(key);
    for (const char* line = begin; line < end;) {
        const char* eol = line;
        while (eol < end && *eol != '\r' && *eol != '\n')
            ++eol;
        // The strict length test guarantees a character behind the key, and the '=' test keeps a
        // key from matching a longer one. For "peerPort=3658", key length 8 is below line length
        // 13, and the value is the last 4 characters.
        if (size_t(eol - line) > keyLength && std::strncmp(line, key, keyLength) == 0 &&
            line[keyLength] == '=') {
            const char* v = line + keyLength + 1;
            size_t n = size_t(eol - v) < max ? size_t(eol - v) : max;
            std::memcpy(out, v, n);
            // The terminator goes behind up to max characters, so out needs max + 1 bytes; callers
            // pass 63 for 64-byte buffers and 31 for 32-byte ones.
            out[n] = 0;
            return true;
        }
        line = eol;
        while (line < end && (*line == '\r' || *line == '\n'))
            ++line;
    }
    return false;
}

// Past the line breaks at p.
const char* skipBreaks(const char* p) {
    while (*p == '\r' || *p == '\n')
        ++p;
    return p;
}

// The end of the block at p: its empty line, or the end of the text.
const char* blockEnd(const char* p) {
    for (; *p; ++p) {
        if (*p != '\n') continue;
        const char* q = p + 1;
        if (*q == '\r') ++q;
        // The result is the '\n' ending the last filled line, not the empty line itself. In
        // "a=1\r\n\r\nb=2" that is offset 4, and skipBreaks then moves on to 'b' at offset 7.
        if (*q == '\n') return p;
    }
    return p;
}

int number(const char* text) {
    // Text that does not start with a digit gives 0, signs and spaces included, and so does a
    // value above 65535: "70000" becomes 0, while "3658" stays 3658.
    if (*text < '0' || *text > '9') return 0;
    long v = std::strtol(text, nullptr, 10);
    return v > 0xFFFF ? 0 : int(v);
}

// The block digit of the first "targetIP" line in [begin, end): the digit after the first dash
// behind the key. -1 when there is none.
int blockDigit(const char* begin, const char* end) {
    for (const char* line = begin; line < end;) {
        if (size_t(end - line) > 8 && std::strncmp(line, "targetIP", 8) == 0) {
            const char* dash = line + 8;
            while (dash < end && *dash != '-' && *dash != '\n')
                ++dash;
            if (dash + 1 < end && *dash == '-' && dash[1] >= '0' && dash[1] <= '9')
                return dash[1] - '0';
            // The first "targetIP" line decides alone: without a digit behind its dash, later
            // lines are not tried.
            return -1;
        }
        while (line < end && *line != '\n')
            ++line;
        if (line < end) ++line;
    }
    return -1;
}

struct ProbeBlock {
    uint32_t target;
    int targetPort;
    char tag[64];
    int sendCount;
    int sourcePort;
};

// The digit found in the block becomes the suffix of every key looked up: "targetIP-2=..." makes
// it read targetPort-2, tag-2 and so on. False means a required line is missing or a value is out
// of range.
bool parseBlock(const char* begin, const char* end, ProbeBlock* b) {
    int d = blockDigit(begin, end);
    if (d < 0) return false;
    char key[32], value[64];
    *b = ProbeBlock{};
    std::snprintf(key, sizeof key, "targetIP-%d", d);
    if (!valueOf(begin, end, key, value, 63)) return false;
    b->target = NET_textToAddr(value);
    std::snprintf(key, sizeof key, "targetPort-%d", d);
    if (!valueOf(begin, end, key, value, 63)) return false;
    b->targetPort = number(value);
    std::snprintf(key, sizeof key, "tag-%d", d);
    if (!valueOf(begin, end, key, b->tag, 63)) return false;
    std::snprintf(key, sizeof key, "sendCount-%d", d);
    if (!valueOf(begin, end, key, value, 63)) return false;
    b->sendCount = number(value);
    std::snprintf(key, sizeof key, "sourcePort-%d", d);
    // The source port is optional; left at 0, it makes runProbes choose one.
    if (valueOf(begin, end, key, value, 63)) b->sourcePort = number(value);
    return b->target != 0 && b->targetPort > 0 && b->sendCount >= 2 &&
           b->sendCount <= DEMANGLER_MAX_SEND_COUNT;
}

// A unicast address a probe may go to: not a multicast, reserved or broadcast one.
bool unicast(uint32_t address) {
    return address != 0 && address < 0xE0000000u;
}

void closeProbe(DemanglerClient* c) {
    if (!c->probe) return;
    NET_socketShutdown(c->probe, WSOCK_SD_BOTH);
    NET_socketClose(c->probe);
    // Clearing the pointer makes a second call do nothing, which matters because runProbes,
    // GetResult and Destroy all call this.
    c->probe = nullptr;
}

// Follows the probe instructions of one reply; false on an error (no socket, or instructions
// beyond what one request may ask for).
bool runProbes(DemanglerClient* c, const char* p) {
    // The count runs across all replies to one Request, so the eighth probe reply is still
    // followed and the ninth fails.
    if (++c->probeReplies > DEMANGLER_MAX_PROBE_REPLIES) {
        std::fprintf(stderr, "Demangler: more than %d probe replies for one request; giving up\n",
                     DEMANGLER_MAX_PROBE_REPLIES);
        return false;
    }
    for (int blocks = 0; *p && blocks < DEMANGLER_MAX_BLOCKS; ++blocks) {
        const char* end = blockEnd(p);
        ProbeBlock b;
        // An unreadable block ends the probing without an error: the function still returns true,
        // and Update asks the service again.
        if (!parseBlock(p, end, &b)) break;
        // The first accepted block fixes the target, and later blocks and later replies of the
        // same request must name the same address.
        if (!unicast(b.target) || (c->probeTarget && b.target != c->probeTarget)) {
            std::fprintf(stderr, "Demangler: refused a probe to %s (not the paired address)\n",
                         NET_addrToText(b.target).text);
            return false;
        }
        c->probeTarget = b.target;
        // Each block gets its own socket. The last one stays open after the loop until another
        // block, a successful GetResult or Destroy closes it.
        closeProbe(c);
        c->probe = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
        if (!c->probe) return false;
        int source = b.sourcePort;
        if (source <= 0) {
            // Chosen ports advance by two: with nextProbePort at 2000, the first block uses 2001
            // and the next 2003.
            source = c->nextProbePort + 1;
            c->nextProbePort += 2;
        }
        WsockAddr from = NET_makeSockaddr(0, source);
        if (NET_socketBind(c->probe, &from, sizeof from) != 0) {
            // The port is taken (another program, or another client on this machine): a port
            // the system picks still lets the probes say truly where they come from, where an
            // unbound socket would report port 0 and send from another.
            from = NET_makeSockaddr(0, 0);
            NET_socketBind(c->probe, &from, sizeof from);
        }
        WsockAddr local{};
        // The port is read back from the socket because the fallback bind leaves the choice to the
        // system, and the datagram must state the port really used.
        NET_socketQuery(c->probe, NET_QUERY_BIND, &local, sizeof local);
        int localPort = NET_sockaddrPort(local);
        WsockAddr to = NET_makeSockaddr(b.target, b.targetPort);
        char myText[20];
        NET_formatAddr(c->myAddress, myText, sizeof myText);
        for (int i = 0; i < b.sendCount; ++i) {
            char datagram[192];
            int n = std::snprintf(datagram, sizeof datagram,
                                  "sourceIP=%s\r\nsourcePort=%d\r\ntag=%s\r\nsendCount=%d\r\n",
                                  myText, localPort, b.tag, i);
            // The sendCount field carries the index of this datagram, from 0 up to one below the
            // block's count. The n + 1 sends the terminating zero too.
            NET_socketSend(c->probe, datagram, n + 1, 0, &to, sizeof to);
        }
        p = skipBreaks(end);
    }
    return true;
}

int sendRequest(DemanglerClient* c) {
    char path[128];
    std::snprintf(path, sizeof path, "/getPeerAddress?myIP=%s&myPort=%d&version=1.0",
                  NET_addrToText(c->myAddress).text, c->myPort);
    return NetHttpClient_get(&c->http, path, c->host, c->servicePort, c->tag);
}

} // namespace

DemanglerClient* DemanglerClient::Create(const char* host, int port, const char* product,
                                         const char* user) {
    auto* c = static_cast<DemanglerClient*>(NET_alloc(sizeof(DemanglerClient)));
    NetHttpClient_init(&c->http);
    std::snprintf(c->host, sizeof c->host, "%s", host && *host ? host : DEMANGLER_DEFAULT_HOST);
    c->servicePort = port;
    std::snprintf(c->product, sizeof c->product, "%s", product ? product : "");
    std::snprintf(c->user, sizeof c->user, "%s", user ? user : "");
    // The start lies between 2000 and 9999: a clock value of 123456 leaves 3456, giving 5456 and a
    // first chosen port of 5457.
    c->nextProbePort = 2000 + int(NET_now() % 8000);
    c->state = Created;
    return c;
}

int DemanglerClient::Request(DemanglerClient* c, int myPort, const char* tag) {
    // A tag the request cannot carry whole is refused rather than cut into another one.
    const size_t tagLength = tag ? std::strlen(tag) : 0;
    if (tagLength >= sizeof c->tag) {
        c->state = Failed;
        return -1;
    }
    c->myAddress = NET_localAddress();
    c->myPort = myPort;
    if (tagLength) std::memcpy(c->tag, tag, tagLength);
    c->tag[tagLength] = '\0';
    // A new request starts with a fresh probe allowance and no fixed target; repeats sent from
    // Update keep both.
    c->probeReplies = 0;
    c->probeTarget = 0;
    c->state = InFlight;
    if (sendRequest(c) != 0) c->state = Failed;
    return c->state == InFlight ? 0 : -1;
}

void DemanglerClient::Update(DemanglerClient* c) {
    if (c->state != InFlight) return;
    const char* body = NetHttpClient_update(&c->http);
    if (body) {
        const char* end = body + std::strlen(body);
        char status[32] = {};
        valueOf(body, end, "status", status, 31);
        const char* rest = body;
        // The first line is skipped whatever it holds, so the peer lines and probe blocks are read
        // from the second line on.
        while (*rest && *rest != '\r' && *rest != '\n')
            ++rest;
        rest = skipBreaks(rest);
        // Only the prefix is compared, so text behind the status word does not change the branch.
        if (std::strncmp(status, "success", 7) == 0) {
            c->lastStatus = 0;
            char ip[32] = {}, port[32] = {};
            bool haveIp = valueOf(rest, end, "peerIP", ip, 31);
            bool havePort = valueOf(rest, end, "peerPort", port, 31);
            c->peerAddress = haveIp ? NET_textToAddr(ip) : 0;
            c->peerPort = havePort ? number(port) : 0;
            c->state = haveIp && havePort && c->peerAddress != 0 ? PeerFound : Failed;
        } else if (std::strncmp(status, "probe", 5) == 0) {
            c->lastStatus = 1;
            // The body lives in the buffer the next request overwrites.
            std::string instructions(rest);
            // The probes go out before the request is repeated, and if they fail no request is
            // sent.
            if (runProbes(c, instructions.c_str()) && sendRequest(c) == 0)
                c->state = InFlight;
            else
                c->state = Failed;
        } else {
            // lastStatus is 0 for success, 1 for probe, 2 for failure and -1 for any other or
            // missing status.
            c->lastStatus = std::strncmp(status, "failure", 7) == 0 ? 2 : -1;
            c->state = Failed;
        }
    }
    // This runs with or without a body, so an HTTP 400 or a failed transfer overrides the state
    // set above.
    if (c->http.status == 400 || c->http.state == NETHTTP_FAILED) c->state = Failed;
}

// Returns 0 while the request is under way, 1 once the peer is found and -1 otherwise, also before
// the first Request. Success leaves the state alone, so the result can be read again.
int DemanglerClient::GetResult(DemanglerClient* c, uint32_t* address, int* port) {
    if (!c) return -1;
    if (c->state == InFlight) return 0;
    if (c->state != PeerFound) return -1;
    closeProbe(c);
    // The result is written only when both pointers are given; passing null just tests for
    // success.
    if (address && port) {
        *address = c->peerAddress;
        *port = c->peerPort;
    }
    return 1;
}

void DemanglerClient::Destroy(DemanglerClient* c) {
    if (!c) return;
    // The socket and the HTTP state are held inside the client, so both are released before its
    // memory.
    closeProbe(c);
    NetHttpClient_release(&c->http);
    NET_free(c);
}
