/*
 * Sets up a network match without screens by calling the menu natives as text requests and reading
 * fields out of their text replies. The LAN path goes through a Lobby object that hosts or joins,
 * waits for the link, exchanges greetings and starts the game, each wait being a polling loop
 * against one shared deadline. The peer-to-peer path issues a single host or client request and
 * polls until the natives report an outcome. Both entry points return true at once when their
 * settings ask for nothing, so true alone does not mean that a network game exists.
 */
#include "flow/lan_lobby.h"

#include "frontend/native_table.h"
#include "net/comm.h"
#include "net/input_comm.h"
#include "net/lan_session.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lan_lobby_detail {

// A property of a native's object reply ("" when absent).
std::string replyField(const SYSTEM::STRING& reply, const std::string& name) {
    const std::string text = reply.c_str();
    // The key includes the leading "&" and the "=", so asking for "num" cannot match "msgnum" or
    // "numplayers0". In "&num=2&names0=A" the key is found at 0, the value begins at 5 and ends
    // before the "&" at 6, giving "2".
    const std::string key = "&" + name + "=";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size();
    const size_t end = text.find('&', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

int replyInt(const SYSTEM::STRING& reply, const std::string& name) {
    // An absent field reads as 0, so the polling loops treat a reply without its count as nothing
    // there yet.
    return std::atoi(replyField(reply, name).c_str());
}

SYSTEM::STRING call(const std::string& text) {
    return GUI::callNative(text.c_str());
}

// Holds the state of one lobby attempt. It is built for a single run, because the deadline starts
// counting in the constructor and is not renewed.
class Lobby {
  public:
    explicit Lobby(SettingsDatabase& db) : db_(db) {
        const int ms = db.GetIntDefault("LAN_TIMEOUT_MS", 30000);
        // Milliseconds become nanoseconds in 64 bits: the default 30000 gives 30000000000, too
        // large for 32 bits. Zero or a negative setting falls back to the default instead of
        // expiring at once.
        deadlineNs_ = port::clockNowNs() + uint64_t(ms > 0 ? ms : 30000) * 1000000u;
    }

    bool run() {
        const char* hostName = db_.GetStringDefault("LAN_HOST", "");
        const char* joinName = db_.GetStringDefault("LAN_JOIN", "");
        const bool hosting = hostName && *hostName;
        const int players = db_.GetIntDefault("LAN_PLAYERS", 2);
        call("Network_Init");
        const std::string name = call("Network_GetLocalMachineName").c_str();
        std::printf("LAN lobby: this machine is \"%s\" at %s\n", name.c_str(),
                    call("Network_GetLocalMachineIPAddress").c_str());
        if (hosting) {
            call(std::string("Network_HostGame?name=") + hostName);
            // A game that could not be hosted (its game port held by another) has nothing to
            // wait for.
            if (LAN_advertisedPlayers() == 0) {
                std::printf("LAN lobby: the game %s could not be hosted\n", hostName);
                return false;
            }
        } else if (!join(joinName)) {
            return false;
        }
        // Everyone greets the lobby once linked and waits for every machine's greeting.
        if (!waitFor([&] { return call("Network_CheckConnection").c_str()[0] == '1'; },
                     "a link to the other machines"))
            return false;
        const char* chat = db_.GetStringDefault("LAN_CHAT", "");
        const std::string line = chat && *chat ? chat : "hello from " + name;
        bool sent = false;
        int machines = 0;
        if (!waitFor(
                [&] {
                    // This check is repeated on every poll, so the sending and printing inside it
                    // are guarded to happen only when something changes.
                    const SYSTEM::STRING reply = call("Network_GetMachineListAndMessages");
                    machines = replyInt(reply, "num");
                    const int lines = replyInt(reply, "msgnum");
                    if (lines > seenLines_) {
                        seenLines_ = lines;
                        std::printf("LAN lobby: chat line %d: %s\n", lines,
                                    replyField(reply, "msgstr").c_str());
                    }
                    // The greeting waits until enough machines are listed, and the flag keeps
                    // later polls from sending it again.
                    if (!sent && machines >= players) {
                        call("Network_SendMessage?text=" + line);
                        sent = true;
                    }
                    // One line is expected from each machine, so with 2 players the chat must
                    // reach two lines before the start.
                    return sent && machines >= players && seenLines_ >= players;
                },
                "every machine's greeting"))
            return false;
        std::printf("LAN lobby: %d machines listed, starting\n", machines);
        call("Network_StartGame");
        // Success is judged by the network state after the call, not by the native's reply.
        if (!COMM_isNetworkGame()) {
            std::printf("LAN lobby: the game did not start\n");
            return false;
        }
        std::printf("LAN lobby: linked as machine %d%s; half length %d, difficulty %d\n",
                    COMM_getLocalMachineId(), COMM_isHost() ? " (the host)" : "",
                    db_.GetInt("OPTIONS/HALF_LENGTH"), db_.GetInt("OPTIONS/DIFFICULTY_LEVEL"));
        return true;
    }

  private:
    bool join(const char* wanted) {
        std::string address, port;
        int players = 0;
        if (!waitFor(
                [&] {
                    const SYSTEM::STRING reply = call("Network_GetGameList");
                    const int n = replyInt(reply, "num");
                    for (int i = 0; i < n; ++i) {
                        const std::string index = std::to_string(i);
                        // Names must match exactly, and the first match in the list wins. The
                        // fields of entry i carry its index as a suffix, such as "names0" and
                        // "ips0".
                        if (replyField(reply, "names" + index) != wanted) continue;
                        address = replyField(reply, "ips" + index);
                        port = replyField(reply, "ports" + index);
                        players = replyInt(reply, "numplayers" + index);
                        return true;
                    }
                    return false;
                },
                "the game in the list"))
            return false;
        std::printf("LAN lobby: listed game %s at %s port %s with %d player(s)\n", wanted,
                    address.c_str(), port.c_str(), players);
        const SYSTEM::STRING joined = call(std::string("Network_JoinGame?name=") + wanted +
                                           "&slot=0&ip=" + address + "&extra=");
        if (joined.c_str()[0] != '1') {
            std::printf("LAN lobby: the game %s could not be joined\n", wanted);
            return false;
        }
        return true;
    }

    template <typename Done> bool waitFor(Done done, const char* what) {
        // The condition is tested before the clock, so one that already holds succeeds even when
        // earlier waits have used up the time. Between tests the sync tasks are polled and the
        // thread sleeps 10 ms.
        while (!done()) {
            if (port::clockNowNs() > deadlineNs_) {
                std::printf("LAN lobby: gave up waiting for %s\n", what);
                return false;
            }
            SYNCTASK_poll(0);
            port::sleepMs(10);
        }
        return true;
    }

    SettingsDatabase& db_;
    uint64_t deadlineNs_ = 0;
    // Highest chat line count seen so far; a line is printed only when a reply exceeds it.
    int seenLines_ = 0;
};

} // namespace lan_lobby_detail

bool FE_runLanLobby(SettingsDatabase& db) {
    const char* host = db.GetStringDefault("LAN_HOST", "");
    const char* join = db.GetStringDefault("LAN_JOIN", "");
    // If both names are set the lobby hosts, since run() looks at the host name first.
    if ((!host || !*host) && (!join || !*join)) return true;
    lan_lobby_detail::Lobby lobby(db);
    return lobby.run();
}

bool FE_runPeerToPeer(SettingsDatabase& db) {
    using namespace lan_lobby_detail;
    const bool hosting = db.GetInt("P2P_HOST") != 0;
    const char* join = db.GetStringDefault("P2P_JOIN", "");
    if (!hosting && (!join || !*join)) return true;
    call("PeerToPeer_Init");
    // The address is appended only in the client request, as "+" binds tighter than "?:". When
    // hosting, join is not used and may be empty.
    call(hosting ? std::string("PeerToPeer_Host") : std::string("PeerToPeer_Client?ip=") + join);
    // The set-up gives up by itself (30 seconds a call); this only watches it.
    int connected = 0;
    // Zero means the set-up is still under way. Other values end the loop, but only 1 counts as
    // connected in the result below.
    while ((connected = replyInt(call("PeerToPeer_IsConnected"), "connected")) == 0) {
        SYNCTASK_poll(0);
        port::sleepMs(10);
    }
    std::printf("Peer to peer: connected %d as machine %d%s\n", connected, COMM_getLocalMachineId(),
                COMM_isHost() ? " (the host)" : "");
    std::printf("Peer to peer: home player %s, away player %s, difficulty %d\n",
                db.GetStringDefault("HOME_PLAYER_NAME", ""),
                db.GetStringDefault("AWAY_PLAYER_NAME", ""), db.GetInt("OPTIONS/DIFFICULTY_LEVEL"));
    // Reached after success and failure alike, once the outcome has been read and printed.
    call("PeerToPeer_Cleanup");
    return connected == 1;
}
