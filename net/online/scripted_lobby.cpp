/*
 * Plays a lobby page from a text file. The provider reads the file into a Script and hands copies
 * to an Engine, which makes one automation call per pumped message, and to a Service, which prints
 * reports and scores and posts them over HTTP. Engine creation is what reads the file, so a
 * service made earlier has no host to post to.
 */
#include "net/online/scripted_lobby.h"

#include "net/net_http.h"
#include "net/net_socket.h"
#include "net/online/browser_host.h"
#include "net/online/game_interface.h"
#include "port/os/clock.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scripted_lobby_detail {

// One script line, split up once at reading time. The argument is kept as text and as a number,
// because only the called method decides which of them is used.
struct Call {
    int line = 0;
    std::string method;
    std::string text;
    bool hasArgument = false;
    int number = 0;
};

struct Script {
    std::vector<Call> calls;
    std::string serviceHost;
    int servicePort = 0;
};

// One line into a call; false with a message for a line that cannot be read.
bool parseLine(const std::string& raw, int lineNumber, Script& script) {
    // The carriage return goes too, so a file with CR LF line ends reads the same.
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    // Blank lines and comments count as read successfully but add no call.
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line = line.substr(start);
    Call call;
    call.line = lineNumber;
    const size_t space = line.find_first_of(" \t");
    // With no space on the line, space is npos and the whole line becomes the method.
    call.method = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    rest.erase(0, rest.find_first_not_of(" \t") == std::string::npos
                      ? rest.size()
                      : rest.find_first_not_of(" \t"));
    if (!rest.empty()) {
        call.hasArgument = true;
        if (rest.front() == '"') {
            // A quoted text ends at the next quote: there is no escape for a quote inside it, and
            // whatever follows the closing quote is ignored.
            const size_t close = rest.find('"', 1);
            if (close == std::string::npos) {
                std::printf("Lobby script line %d: the text has no closing quote\n", lineNumber);
                return false;
            }
            call.text = rest.substr(1, close - 1);
        } else {
            call.text = rest;
        }
        // The number counts only if the whole text is numeric: "12" gives 12, while "12x" and
        // "p-17" give 0.
        char* end = nullptr;
        const long n = std::strtol(call.text.c_str(), &end, 10);
        call.number = end && *end == 0 ? int(n) : 0;
    }
    // This line configures the script and is not queued as a call, so it takes no message and may
    // stand anywhere in the file. A later service line replaces an earlier one.
    if (call.method == "service") {
        // Splits at the last colon, so the host part may itself contain colons.
        const size_t colon = call.text.rfind(':');
        if (colon == std::string::npos) {
            std::printf("Lobby script line %d: the service needs HOST:PORT\n", lineNumber);
            return false;
        }
        script.serviceHost = call.text.substr(0, colon);
        script.servicePort = std::atoi(call.text.c_str() + colon + 1);
        return true;
    }
    script.calls.push_back(call);
    return true;
}

// Reads the whole file before anything is played, so one unreadable line rejects the script and
// none of its calls is made.
bool readScript(const char* path, Script& script) {
    char resolved[512] = {};
    DATAFILE_searchPath(resolved, sizeof resolved, path);
    // When the search leaves no result, the path is opened as it was given.
    std::ifstream in(resolved[0] ? resolved : path);
    if (!in) {
        std::printf("Lobby script %s cannot be read\n", path);
        return false;
    }
    std::string line;
    // Counts blank and comment lines as well, so the numbers in messages match the file.
    int number = 0;
    while (std::getline(in, line))
        if (!parseLine(line, ++number, script)) return false;
    return true;
}

// The page's song display.
class SongDisplay final : public OnlineScriptObject {
  public:
    bool HasFunction(const char* name) override { return std::strcmp(name, "ShowNewSong") == 0; }
    void Call(const char* name, const std::u16string& argument) override {
        std::printf("Lobby: %s %s\n", name, ONLINE_utf8(argument).c_str());
    }
};

// Holds its own copy of the script, so the provider can read another file without disturbing a
// running engine. The game object is only pointed to and must stay valid while messages are
// pumped.
class Engine final : public OnlineBrowserEngine {
  public:
    explicit Engine(const Script& script) : script_(script) {}
    int SetGame(IGameInterface* game) override {
        game_ = game;
        return 0;
    }
    int Close() override { return 0; }
    // The script plays once per engine: a later lobby on the same engine (after a match that
    // could not be linked) finds it used up and quits, rather than replaying it forever.
    int CreateBrowser(const char* windowName, const char* url, int, int, int width,
                      int height) override {
        std::printf("Lobby: browser %s on %s (%dx%d)\n", windowName, url, width, height);
        // Only the ended flag is reset, not next_, so each new browser on a used-up script gets
        // one Quit of its own.
        ended_ = false;
        return 0;
    }
    int DestroyBrowser(const char* windowName) override {
        std::printf("Lobby: browser %s closed\n", windowName);
        return 0;
    }
    // Returns true when a call was made and false when no message was waiting, which includes the
    // time before SetGame and after the last line.
    bool DispatchMessage() override {
        if (!game_) return false;
        if (next_ >= script_.calls.size()) {
            // The flag keeps Quit to a single call even if the pump goes on afterwards.
            if (!ended_) {
                ended_ = true;
                std::printf("Lobby: the script ended without Play or Quit; quitting\n");
                game_->Quit();
            }
            return false;
        }
        // next_ moves on before the wait test, so a wait uses up its own line and the next pump
        // continues behind it.
        const Call& call = script_.calls[next_++];
        // A pause in the page: no message this time, so the game's music step runs.
        if (call.method == "wait") return false;
        run(call);
        return true;
    }

  private:
    void run(const Call& c);
    Script script_;
    IGameInterface* game_ = nullptr;
    size_t next_ = 0;
    bool ended_ = false;
    SongDisplay songs_;
};

// Matches the method name exactly, including case, and passes on the form of the argument that the
// method takes. Getters fill answer and set answers when they return 0, so a getter that fails
// prints nothing. An unknown name is reported and skipped, and the script goes on.
void Engine::run(const Call& c) {
    IGameInterface& g = *game_;
    const std::u16string text = ONLINE_utf16(c.text.c_str());
    const int n = c.number;
    std::u16string answer;
    int number = 0;
    const char* m = c.method.c_str();
    const auto is = [m](const char* name) { return std::strcmp(m, name) == 0; };
    bool answers = false;
    if (is("SetIsGameHost"))
        g.SetIsGameHost(n);
    else if (is("GetLeagues"))
        answers = g.GetLeagues(&answer) == 0;
    else if (is("GetTeams"))
        answers = g.GetTeams(n, &answer) == 0;
    else if (is("SetAudioCallback"))
        g.SetAudioCallback(&songs_);
    else if (is("SetMyPlayerId"))
        g.SetMyPlayerId(text);
    else if (is("SetOpponentPlayerId"))
        g.SetOpponentPlayerId(text);
    else if (is("GetPlayerIP"))
        answers = g.GetPlayerIP(&answer) == 0;
    else if (is("SetPeerIP"))
        g.SetPeerIP(text);
    else if (is("SetPeerLocalIP"))
        g.SetPeerLocalIP(text);
    else if (is("GetLanguageAsString"))
        answers = g.GetLanguageAsString(&answer) == 0;
    else if (is("GetInstallLanguageAsString"))
        answers = g.GetInstallLanguageAsString(&answer) == 0;
    else if (is("GetMajorVersion")) {
        // This getter yields an int, so it is turned into text for the common print at the end.
        g.GetMajorVersion(&number);
        answer = ONLINE_utf16(std::to_string(number).c_str());
        answers = true;
    } else if (is("GetUserDirectory"))
        answers = g.GetUserDirectory(&answer) == 0;
    else if (is("SetUserName"))
        g.SetUserName(text);
    else if (is("SetOpponentUserName"))
        g.SetOpponentUserName(text);
    else if (is("SetTeamId"))
        g.SetTeamId(n);
    else if (is("SetOpponentTeamId"))
        g.SetOpponentTeamId(n);
    else if (is("SetLeagueId"))
        g.SetLeagueId(n);
    else if (is("SetOpponentLeagueId"))
        g.SetOpponentLeagueId(n);
    else if (is("Play"))
        g.Play();
    else if (is("Quit"))
        g.Quit();
    else if (is("SetQVSOGameType"))
        g.SetQVSOGameType(n);
    else if (is("SetIsProPlay"))
        g.SetIsProPlay(n);
    else if (is("SetHalfLength"))
        g.SetHalfLength(n);
    else if (is("SetSkill"))
        g.SetSkill(n);
    else if (is("SetSpeed"))
        g.SetSpeed(n);
    else if (is("SetInjuries"))
        g.SetInjuries(n);
    else if (is("SetBookings"))
        g.SetBookings(n);
    else if (is("SetGKey"))
        g.SetGKey(text);
    else if (is("SetLobbyServer"))
        g.SetLobbyServer(text);
    else if (is("SetDemanglerServer"))
        g.SetDemanglerServer(text);
    else if (is("SetIsTournament"))
        g.SetIsTournament(n);
    else if (is("Disconnect"))
        g.Disconnect();
    else if (is("Ready"))
        g.Ready();
    else if (is("PlaySFX"))
        g.PlaySFX();
    else
        std::printf("Lobby script line %d: no automation call %s; skipped\n", c.line, m);
    if (answers) std::printf("Lobby: %s = %s\n", m, ONLINE_utf8(answer).c_str());
}

// Posts one request to the service and waits (bounded) for its answer.
bool post(const Script& script, const char* path, const std::string& body) {
    // With no service line there is nowhere to send to; the callers have already printed the text.
    if (script.serviceHost.empty()) return false;
    char request[NETHTTP_BUFFER_SIZE];
    const int length = std::snprintf(request, sizeof request,
                                     "POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: text/plain\r\n"
                                     "Content-Length: %zu\r\nConnection: close\r\n\r\n%s",
                                     path, script.serviceHost.c_str(), body.size(), body.c_str());
    // snprintf returns the length the full request would need, so a value at or above the buffer
    // size means it was cut. A cut request would not match its Content-Length and is not sent.
    if (length < 0 || length >= int(sizeof request)) {
        std::printf("Online service: the %s request is too long\n", path);
        return false;
    }
    NET_init();
    NetHttpClient client{};
    NetHttpClient_init(&client);
    bool done = false;
    if (NetHttpClient_request(&client, request, script.serviceHost.c_str(), script.servicePort) ==
        0) {
        // Blocks the caller for about ten seconds at most once the request has started; a failed
        // connection ends the wait sooner.
        const uint64_t deadline = port::clockNowNs() + 10ull * 1000000000ull;
        while (client.state != NETHTTP_FAILED && port::clockNowNs() < deadline) {
            if (NetHttpClient_update(&client)) {
                // An answer with any status other than 200 counts as not delivered.
                done = client.status == 200;
                break;
            }
            // Gives up the processor between polls instead of spinning until the deadline.
            port::sleepMs(1);
        }
    }
    // Reached on every path after the init, including a request that did not start.
    NetHttpClient_release(&client);
    if (!done)
        std::printf("Online service: %s could not be delivered to %s:%d\n", path,
                    script.serviceHost.c_str(), script.servicePort);
    return done;
}

// Copies the script for its host and port. Both methods return 0 whatever post returns, so a
// failed delivery shows only in the printed line.
class Service final : public OnlineServiceObject {
  public:
    explicit Service(const Script& script) : script_(script) {}
    int SubmitReport(const char* report, const char* extra) override {
        std::printf("Online service: report %s\n", report);
        // extra may be null; otherwise it follows the report directly, with no separator.
        post(script_, "/report", std::string(report) + (extra ? extra : ""));
        return 0;
    }
    int SubmitScore(const char* localId, int score, const char* opponentId, int opponentScore,
                    int period) override {
        char body[256];
        std::snprintf(body, sizeof body, "local=%s&score=%d&opponent=%s&opponentScore=%d&period=%d",
                      localId, score, opponentId, opponentScore, period);
        std::printf("Online service: score %s\n", body);
        post(script_, "/score", body);
        return 0;
    }

  private:
    Script script_;
};

class Provider final : public OnlineEngineProvider {
  public:
    OnlineBrowserEngine* CreateEngine() override {
        // Starts from an empty script because parsing appends: without this, the calls of an
        // earlier file would be played before the new ones.
        script_ = Script{};
        const char* path = SettingsDatabase::Instance().GetStringDefault("QVSO_LOBBY_SCRIPT", "");
        if (!path || !*path) {
            std::printf("Lobby: no lobby script (-QVSO_LOBBY_SCRIPT=FILE) for the online "
                        "service\n");
            return nullptr;
        }
        if (!readScript(path, script_)) return nullptr;
        // The engine is made with new and no pointer to it is kept here.
        return new Engine(script_);
    }
    OnlineServiceObject* CreateService() override { return new Service(script_); }
    // Hands out the address of a member as a non-null handle; nothing is allocated, so the release
    // has nothing to do.
    void* CreateThird() override { return &third_; }
    void ReleaseThird(void*) override {}

  private:
    Script script_;
    int third_ = 0;
};

} // namespace scripted_lobby_detail

OnlineEngineProvider* LOBBY_scriptedProvider() {
    // Built on the first call and kept until the program ends, so every caller gets the same
    // provider and the same last script.
    static scripted_lobby_detail::Provider provider;
    return &provider;
}
