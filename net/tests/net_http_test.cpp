/*
 * Runs the demangler client and the HTTP client over real loopback sockets against a service
 * thread that plays canned replies. A test polls its client on its own thread until a result or
 * failure appears, then compares the requests the service recorded, the connections it counted and
 * the UDP probes that reached a sink. The last tests replace the finder of the socket functions,
 * to hold back a send or to count connects.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include "net/demangler_client.h"
#include "net/net_http.h"
#include "net/tests/net_test_support.h"

using nettest::kLoopback;
using nettest::NetFixture;
using nettest::UdpSink;

namespace {

// The loopback test service: a thread with a listening socket that answers each request it reads
// with the next canned reply, keeping the connection unless the reply says otherwise.
class TestService {
  public:
    // An empty text sends nothing; close ends the connection after the text has gone out.
    struct Reply {
        std::string text;
        bool close = false;
    };
    // Binding to port 0 lets the system pick a free port, which getsockname then reports. The
    // socket listens before the thread starts, so a client may connect as soon as the constructor
    // returns and wait in the backlog.
    explicit TestService(std::vector<Reply> replies) : replies_(std::move(replies)) {
        listener_ = WSOCK_socket(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
        WsockAddr a = NET_makeSockaddr(kLoopback, 0);
        WSOCK_bind(listener_, &a, sizeof a);
        WSOCK_listen(listener_, 4);
        int len = sizeof a;
        WSOCK_getsockname(listener_, &a, &len);
        port = NET_sockaddrPort(a);
        thread_ = std::thread([this] { run(); });
    }
    // The thread must be joined before the listener closes, because it still selects on that
    // handle until it sees stop_.
    ~TestService() {
        stop_ = true;
        thread_.join();
        WSOCK_closesocket(listener_);
    }
    // Returns a copy made under the lock, since the service thread may be appending at the same
    // time.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }
    int connections() const { return connections_; }
    int port = 0;

  private:
    // Waits 5000 microseconds at most, so the loops that call it look at stop_ about every 5 ms. A
    // time-out and an error both read as false.
    bool readable(int handle) {
        WsockFdSet r{1, {handle}};
        WsockTimeval wait{0, 5000};
        return WSOCK_select(handle + 1, &r, nullptr, nullptr, &wait) > 0;
    }
    // Serves one connection at a time: a second client waits in the backlog until serve() returns.
    void run() {
        while (!stop_) {
            if (!readable(listener_)) continue;
            int c = WSOCK_accept(listener_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections_;
            serve(c);
            WSOCK_closesocket(c);
        }
    }
    // The input buffer lives as long as the connection, so a request may arrive in pieces and
    // bytes beyond its end are kept for the next one.
    void serve(int c) {
        std::string in;
        while (!stop_) {
            if (!readable(c)) continue;
            char b[512];
            int n = WSOCK_recv(c, b, sizeof b, 0);
            if (n <= 0) return;
            in.append(b, size_t(n));
            // The blank line alone ends a request; a body would be taken for the start of the next
            // request, which is enough for clients that send none.
            size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            Reply reply;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                requests_.push_back(in.substr(0, end + 4));
                // Once the canned replies are used up, a request is still recorded but gets no
                // answer, only a closed connection. A client that asks too often therefore fails
                // instead of hanging.
                if (next_ < replies_.size())
                    reply = replies_[next_++];
                else
                    reply = {"", true};
            }
            in.erase(0, end + 4);
            if (!reply.text.empty()) WSOCK_send(c, reply.text.data(), int(reply.text.size()), 0);
            if (reply.close) return;
        }
    }
    std::vector<Reply> replies_;
    // Counts requests over the whole life of the service, not per connection, so a reconnecting
    // client gets the next reply and not the first one again.
    size_t next_ = 0;
    std::vector<std::string> requests_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    int listener_ = -1;
    std::thread thread_;
};

// The length is that of the body alone: ok("one") announces 3.
std::string ok(const std::string& body, bool length = true) {
    return "HTTP/1.1 200 OK\r\n" +
           (length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string()) +
           "\r\n" + body;
}

std::string success(const char* ip = "10.1.2.3", int port = 4000) {
    return ok("status=success\r\npeerIP=" + std::string(ip) +
              "\r\npeerPort=" + std::to_string(port) + "\r\n");
}

// The digit ties the keys of a block together: digit 1 gives targetIP-1=, targetPort-1=, tag-1=
// and sendCount-1=. The text ends in a single line break, so callers add another one between
// blocks to make the blank line.
std::string probeBlock(int digit, const std::string& ip, int port, int count, const char* tag) {
    std::string d = "-" + std::to_string(digit) + "=";
    return "targetIP" + d + ip + "\r\ntargetPort" + d + std::to_string(port) + "\r\ntag" + d + tag +
           "\r\nsendCount" + d + std::to_string(count) + "\r\n";
}

class PeerAddressClient : public NetFixture {
  protected:
    // Updates until the client has a result (real loopback time, a few seconds at most).
    int result(DemanglerClient* c, uint32_t* address = nullptr, int* port = nullptr) {
        int r = 0;
        // Zero means still pending, and it is also what comes back when the tries run out, so a
        // client that never finishes fails the caller's check for 1 or -1. The name before :: is
        // looked up among namespaces and types only, so port::sleepMs works in spite of the
        // parameter called port.
        for (int i = 0; i < 4000 && (r = DemanglerClient::GetResult(c, address, port)) == 0; ++i) {
            DemanglerClient::Update(c);
            port::sleepMs(1);
        }
        return r;
    }
    // The caller owns the client and must destroy it. The tag travels as the sessionID cookie of
    // the request.
    DemanglerClient* start(const TestService& service, const char* tag = "key-3658") {
        DemanglerClient* c = DemanglerClient::Create("127.0.0.1", service.port, "KORU2005", "me");
        EXPECT_EQ(DemanglerClient::Request(c, 3658, tag), 0);
        return c;
    }
    std::string me() { return NET_addrToText(NET_localAddress()).text; }
};

TEST_F(PeerAddressClient, SendsTheExactRequestAndReadsThePeer) {
    TestService service({{success("10.1.2.3", 4000)}});
    DemanglerClient* c = start(service);
    uint32_t address = 0;
    int port = 0;
    EXPECT_EQ(result(c, &address, &port), 1);
    EXPECT_EQ(address, 0x0A010203u);
    EXPECT_EQ(port, 4000);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /getPeerAddress?myIP=" + me() +
                               "&myPort=3658&version=1.0 HTTP/1.1\r\nCookie: sessionID=key-3658\r\n"
                               "Accept: */*\r\nContent-Length: 0\r\nUser-Agent: Custom/1.0\r\n"
                               "Host: 127.0.0.1\r\n\r\n");
    DemanglerClient::Destroy(c);

    // A null host falls back to the default name. No request is made, so the result is -1 and not
    // the 0 of a pending one.
    DemanglerClient* unconfigured = DemanglerClient::Create(nullptr, 3658, "KORU2005", "me");
    EXPECT_STREQ(unconfigured->host, DEMANGLER_DEFAULT_HOST);
    EXPECT_EQ(DemanglerClient::GetResult(unconfigured, nullptr, nullptr), -1) << "never asked";
    DemanglerClient::Destroy(unconfigured);
}

// Every reply here also closes the connection. The last case depends on it: 50 bytes are announced
// and 11 sent, so only the close tells the client that the rest will not come.
TEST_F(PeerAddressClient, FailuresReadAsMinusOne) {
    struct Case {
        const char* what;
        std::string reply;
    } cases[] = {
        {"400", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
        {"failure", ok("status=failure\r\n")},
        {"unknown word", ok("status=maybe\r\n")},
        {"no port", ok("status=success\r\npeerIP=10.1.2.3\r\n")},
        {"zero address", ok("status=success\r\npeerIP=0.0.0.0\r\npeerPort=5\r\n")},
        {"not HTTP", "SMTP ready\r\n\r\n"},
        {"closed before its length", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nstatus=succ"},
    };
    for (const Case& k : cases) {
        // A new service and client for each case, so no connection or result carries over from the
        // one before.
        TestService service({{k.reply, true}});
        DemanglerClient* c = start(service);
        EXPECT_EQ(result(c), -1) << k.what;
        DemanglerClient::Destroy(c);
    }
}

// One reply holds two blocks, with counts 3 and 2, so five datagrams are due. The probes go out
// before the second request, so they have been sent by the time the result is 1.
TEST_F(PeerAddressClient, ProbesEachBlockFromItsOwnSocketThenAsksAgainOnTheSameConnection) {
    UdpSink sink;
    std::string probe = ok("status=probe\r\n" + probeBlock(0, "127.0.0.1", sink.port, 3, "t0") +
                           "\r\n" + probeBlock(1, "127.0.0.1", sink.port, 2, "t1"));
    TestService service({{probe}, {success()}});
    DemanglerClient* c = start(service);
    EXPECT_EQ(result(c), 1);
    EXPECT_EQ(service.connections(), 1) << "the second request reuses the connection";
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[0], service.requests()[1]);

    auto got = sink.drain();
    ASSERT_EQ(got.size(), 5u);
    // The count in the text starts again with each block: datagram 3 is the first of the second
    // block and says sendCount=0 with tag t1.
    for (size_t i = 0; i < got.size(); ++i) {
        bool first = i < 3;
        int index = first ? int(i) : int(i) - 3;
        std::string text =
            "sourceIP=" + me() + "\r\nsourcePort=" + std::to_string(got[i].fromPort) +
            "\r\ntag=" + (first ? "t0" : "t1") + "\r\nsendCount=" + std::to_string(index) + "\r\n";
        // The extra byte is the terminating zero, which the client sends as part of the datagram.
        EXPECT_EQ(got[i].bytes, std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1))
            << i;
    }
    EXPECT_EQ(got[0].fromPort, got[2].fromPort);
    EXPECT_NE(got[2].fromPort, got[3].fromPort) << "a new socket for the second block";
    DemanglerClient::Destroy(c);
}

// The first port lies between 2001 and 10000: a clock of 12345 leaves 4345 after the modulo and
// gives 6346. The client works out the same sum when it is created, so the clock must not move
// between the two.
TEST_F(PeerAddressClient, AProbePortThatIsTakenGivesWayToOneTheSystemPicks) {
    // The first probe port follows from the clock at creation; something else holds it.
    int first = 2000 + int(NET_now() % 8000) + 1;
    NetSocket* holder = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    // Address 0 binds on all interfaces, so the port is taken whichever local address the client
    // binds to.
    WsockAddr at = NET_makeSockaddr(0, first);
    // Another test process may hold it instead, and let it go at any moment.
    bool held = NET_socketBind(holder, &at, sizeof at) == 0;
    UdpSink sink;
    TestService service(
        {{ok("status=probe\r\n" + probeBlock(0, "127.0.0.1", sink.port, 2, "t0"))}, {success()}});
    DemanglerClient* c = start(service);
    EXPECT_EQ(result(c), 1);
    auto got = sink.drain();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& d : got) {
        // If the bind failed, this test does not hold the port and the client may rightly have got
        // it, so the check applies only when held.
        if (held) {
            EXPECT_NE(d.fromPort, first);
        }
        std::string text(d.bytes.begin(), d.bytes.end());
        // The text must name the port the datagram really came from, not the one first tried.
        EXPECT_NE(text.find("\r\nsourcePort=" + std::to_string(d.fromPort) + "\r\n"),
                  std::string::npos)
            << text;
    }
    DemanglerClient::Destroy(c);
    NET_socketClose(holder);
}

TEST_F(PeerAddressClient, ProbeInstructionsAreBounded) {
    UdpSink sink;
    // Listens on a second loopback address and must stay empty in all cases: a probe arriving here
    // would mean the client followed a block to another address.
    UdpSink elsewhere(0x7F000002u);
    auto block = [&](int digit, int count, const char* ip = "127.0.0.1") {
        return probeBlock(digit, ip, sink.port, count, "t");
    };
    // probes counts the datagrams that reach the sink. The endless case holds one reply more than
    // the bound, so it is the client's limit that ends it and not a service out of replies. In the
    // second address case the first block has already sent its 2 probes when the refusal comes.
    struct Case {
        const char* what;
        std::vector<TestService::Reply> replies;
        int result;
        size_t probes;
    } cases[] = {
        {"a send count of 1 probes nothing and asks again",
         {{ok("status=probe\r\n" + block(0, 1))}, {success()}},
         1,
         0},
        {"endless probe replies end after the bound",
         std::vector<TestService::Reply>(DEMANGLER_MAX_PROBE_REPLIES + 1,
                                         {ok("status=probe\r\n" + block(0, 2))}),
         -1, size_t(DEMANGLER_MAX_PROBE_REPLIES) * 2},
        {"blocks beyond the bound are not followed",
         {{ok("status=probe\r\n" + block(0, 2) + "\r\n" + block(1, 2) + "\r\n" + block(2, 2) +
              "\r\n" + block(3, 2) + "\r\n" + block(4, 2))},
          {success()}},
         1,
         size_t(DEMANGLER_MAX_BLOCKS) * 2},
        {"a second address is refused",
         {{ok("status=probe\r\n" + block(0, 2) + "\r\n" +
              probeBlock(1, "127.0.0.2", elsewhere.port, 2, "t"))}},
         -1,
         2},
        {"a broadcast address is refused",
         {{ok("status=probe\r\n" + block(0, 2, "255.255.255.255"))}},
         -1,
         0},
    };
    for (const Case& k : cases) {
        TestService service(k.replies);
        DemanglerClient* c = start(service);
        EXPECT_EQ(result(c), k.result) << k.what;
        // The sink is shared by all cases, so draining it here also keeps one case's probes out of
        // the next count.
        EXPECT_EQ(sink.drain().size(), k.probes) << k.what;
        EXPECT_TRUE(elsewhere.drain().empty()) << k.what;
        DemanglerClient::Destroy(c);
    }
}

class HttpClient : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        NetHttpClient_init(&client);
    }
    void TearDown() override {
        NetHttpClient_release(&client);
        NetFixture::TearDown();
    }
    // The body, once the response completes (null when it does not within the tries).
    const char* run(int tries = 4000) {
        // Each try sleeps a real millisecond, so 300 tries take at least 0.3 s. A failed client
        // ends the loop at once; one that merely stays pending uses up all the tries, and both
        // give null.
        for (int i = 0; i < tries; ++i) {
            if (const char* body = NetHttpClient_update(&client)) return body;
            if (client.state == NETHTTP_FAILED) return nullptr;
            port::sleepMs(1);
        }
        return nullptr;
    }
    NetHttpClient client;
};

// An empty body must come back as an empty string, since null means not complete. The second reply
// has no length and is finished by the close. Both travel on one connection because the first
// reply left it open.
TEST_F(HttpClient, ResponsesCompleteByLengthOrByClose) {
    TestService service({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
                         {"HTTP/1.0 200 OK\r\nServer: t\r\n\r\nstatus=success\r\n", true}});
    ASSERT_EQ(NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", service.port),
              0);
    const char* body = run();
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "");
    EXPECT_EQ(client.status, 200);
    EXPECT_EQ(client.contentLength, 0);

    ASSERT_EQ(NetHttpClient_request(&client, "GET /2 HTTP/1.1\r\n\r\n", "127.0.0.1", service.port),
              0);
    body = run();
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "status=success\r\n") << "without a length the close ends the body";
    EXPECT_EQ(service.connections(), 1);
}

// The client has to notice the Connection: close header by itself and connect again; the second
// reply can only arrive over a second connection.
TEST_F(HttpClient, ConnectionCloseOpensANewConnection) {
    std::string closing = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    TestService service({{closing, true}, {ok("again")}});
    NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", service.port);
    ASSERT_NE(run(), nullptr);
    EXPECT_EQ(client.closeAfter, 1);
    NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", service.port);
    const char* body = run();
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "again");
    EXPECT_EQ(service.connections(), 2);
}

TEST_F(HttpClient, ABodyThatFillsTheBufferStaysTerminatedInsideIt) {
    // The buffer keeps its last byte for the terminator: a response of one byte less completes.
    auto response = [](int total) {
        // The four zeros hold the place of the length, so the header keeps its size whatever
        // number goes in. They start at offset 33, after the 17 bytes of the status line and the
        // 16 of the field name. The header has 41 bytes, so a total of 1000 leaves a body of 959,
        // written as 0959.
        std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 0000\r\n\r\n";
        int body = total - int(header.size());
        char digits[12];
        std::snprintf(digits, sizeof digits, "%04d", body);
        header.replace(33, 4, digits, 4);
        return header + std::string(size_t(body), 'b');
    };
    {
        TestService service({{response(NETHTTP_BUFFER_SIZE - 1)}});
        NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", service.port);
        const char* body = run();
        ASSERT_NE(body, nullptr);
        // The body has no zero byte of its own, so strlen stops at the announced length only if
        // the terminator sits right behind it.
        EXPECT_EQ(std::strlen(body), size_t(client.contentLength));
    }
    {
        // A full buffer never completes (the caller's time-out ends it), and stays terminated.
        TestService service({{response(NETHTTP_BUFFER_SIZE)}});
        NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", service.port);
        EXPECT_EQ(run(300), nullptr);
        EXPECT_EQ(client.state, NETHTTP_BODY);
        EXPECT_EQ(client.received, NETHTTP_BUFFER_SIZE - 1);
        EXPECT_EQ(client.buffer[NETHTTP_BUFFER_SIZE - 1], 0);
    }
}

std::atomic<int> gConnects{0};
// Fetches the real function from the system finder; going through the socket layer would lead back
// here while this hook is in place.
int countingConnect(int handle, const WsockAddr* a, int length) {
    ++gConnects;
    auto real = reinterpret_cast<WsockAddrFn>(WSOCK_systemFinder("ws2_32.dll", "connect"));
    return real(handle, a, length);
}
// Passes every name but connect on to the system, so the rest of the socket layer works as usual.
WsockProc countConnects(const char* library, const char* function) {
    if (function && std::strcmp(function, "connect") == 0)
        return reinterpret_cast<WsockProc>(&countingConnect);
    return WSOCK_systemFinder(library, function);
}

// A send on the client's socket that returns only once the peer's answer is waiting, so the
// request's own first update already finds the whole response.
int gSlowHandle = -1;
// The service thread sends through the same hook, so only the client's handle may wait: otherwise
// the service's own send could sit for up to two seconds waiting for input from the client.
int sendThenWaitForAnswer(int handle, const void* data, int length, int flags) {
    auto real = reinterpret_cast<WsockSendFn>(WSOCK_systemFinder("ws2_32.dll", "send"));
    int n = real(handle, data, length, flags);
    if (handle != gSlowHandle) return n;
    WsockFdSet r{1, {handle}};
    WsockTimeval wait{2, 0};
    WSOCK_select(handle + 1, &r, nullptr, nullptr, &wait);
    port::sleepMs(20); // the whole response, not just its first segment
    return n;
}
WsockProc slowSend(const char* library, const char* function) {
    if (function && std::strcmp(function, "send") == 0)
        return reinterpret_cast<WsockProc>(&sendThenWaitForAnswer);
    return WSOCK_systemFinder(library, function);
}

// The first exchange runs without the hook so that the client has an open connection, whose handle
// can then be named as the slow one. The second request reuses that connection.
TEST_F(HttpClient, AResponseCompletedWithinTheRequestIsStillHandedOut) {
    TestService service({{ok("one")}, {ok("two")}});
    NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", service.port);
    ASSERT_NE(run(), nullptr);
    gSlowHandle = client.socket->handle;
    WsockData data;
    // The finder is put in place before the startup, so that the functions looked up from there on
    // come through slowSend.
    WSOCK_setFinder(&slowSend);
    ASSERT_EQ(WSOCK_startup(0x0002, &data), 0);
    NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", service.port);
    ASSERT_EQ(client.state, NETHTTP_COMPLETE) << "complete inside the request";
    const char* body = NetHttpClient_update(&client);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "two");
    // The state alone does not show whether the body was taken: the first update after completion
    // returns it and the next returns null.
    EXPECT_EQ(NetHttpClient_update(&client), nullptr) << "handed out once";
}

// A host of 256 characters gives -1, and a request as long as the whole buffer gives -2. The
// counter is set to zero after both, so it covers only the connection attempts that follow.
TEST_F(HttpClient, FourConnectionAttemptsThenFailure) {
    EXPECT_EQ(NetHttpClient_request(&client, "GET", std::string(256, 'h').c_str(), 80), -1);
    EXPECT_EQ(NetHttpClient_request(&client, std::string(NETHTTP_BUFFER_SIZE, 'r').c_str(),
                                    "127.0.0.1", 80),
              -2);
    WsockData data;
    WSOCK_setFinder(&countConnects);
    ASSERT_EQ(WSOCK_startup(0x0002, &data), 0);
    gConnects = 0;
    // A routable address where nothing answers reads as still connecting.
    nettest::RefusingPort quiet;
    NetHttpClient_request(&client, "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", quiet.port);
    // Each round steps one millisecond past the time-out, so each update finds the current attempt
    // expired. Eight rounds leave room for more than four attempts, so a count of 4 is the
    // client's own limit and not that of the loop.
    for (int i = 0; i < 8 && client.state != NETHTTP_FAILED; ++i) {
        advanceMs(NETHTTP_CONNECT_TIMEOUT_MS + 1);
        NetHttpClient_update(&client);
    }
    EXPECT_EQ(client.state, NETHTTP_FAILED);
    EXPECT_EQ(gConnects.load(), 4);
}

} // namespace
