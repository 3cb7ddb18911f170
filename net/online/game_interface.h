// The game's automation object for the online service's lobby page: the page says who hosts,
// the player ids and names, the peer's addresses, the teams, leagues and match settings, asks for
// the game's team and league lists, its address and language, and presses Play or Quit.
//
// Texts cross the interface as UTF-16, as the page speaks them; every method answers 0 (success)
// unless a text cannot be had, which answers ONLINE_E_OUTOFMEMORY.
#pragma once
#include <cstdint>
#include <string>

constexpr int ONLINE_S_OK = 0;
constexpr int ONLINE_E_OUTOFMEMORY = int(0x8007000Eu);

// A script object of the page: the game calls its functions by name (a name it does not know is
// skipped).
class OnlineScriptObject {
  public:
    virtual ~OnlineScriptObject() = default;
    virtual bool HasFunction(const char* name) = 0;
    virtual void Call(const char* name, const std::u16string& argument) = 0;
};

// The interface the page calls, in its fixed method order.
class IGameInterface {
  public:
    virtual ~IGameInterface() = default;
    virtual int SetIsGameHost(int host) = 0;
    virtual int GetLeagues(std::u16string* out) = 0;
    virtual int GetTeams(int leagueId, std::u16string* out) = 0;
    virtual int SetAudioCallback(OnlineScriptObject* callback) = 0;
    virtual int SetMyPlayerId(const std::u16string& id) = 0;
    virtual int SetOpponentPlayerId(const std::u16string& id) = 0;
    virtual int GetPlayerIP(std::u16string* out) = 0;
    virtual int SetPeerIP(const std::u16string& address) = 0;
    virtual int SetPeerLocalIP(const std::u16string& address) = 0;
    virtual int GetLanguageAsString(std::u16string* out) = 0;
    virtual int GetInstallLanguageAsString(std::u16string* out) = 0;
    virtual int GetMajorVersion(int* out) = 0;
    virtual int GetUserDirectory(std::u16string* out) = 0;
    virtual int SetUserName(const std::u16string& name) = 0;
    virtual int SetOpponentUserName(const std::u16string& name) = 0;
    virtual int SetTeamId(int teamId) = 0;
    virtual int SetOpponentTeamId(int teamId) = 0;
    virtual int SetLeagueId(int leagueId) = 0;
    virtual int SetOpponentLeagueId(int leagueId) = 0;
    virtual int Play() = 0;
    virtual int Quit() = 0;
    virtual int SetQVSOGameType(int type) = 0;
    virtual int SetIsProPlay(int on) = 0;
    virtual int SetHalfLength(int length) = 0;
    virtual int SetSkill(int skill) = 0;
    virtual int SetSpeed(int speed) = 0;
    virtual int SetInjuries(int on) = 0;
    virtual int SetBookings(int on) = 0;
    virtual int SetGKey(const std::u16string& key) = 0;
    virtual int SetLobbyServer(const std::u16string& server) = 0;
    virtual int SetDemanglerServer(const std::u16string& server) = 0;
    virtual int SetIsTournament(int on) = 0;
    // Beyond the page's table: the page may also say it disconnected, is ready, or wants a sound.
    virtual int Disconnect() = 0;
    virtual int Ready() = 0;
    virtual int PlaySFX() = 0;
};

class FEBGame;

// The game's implementation. Made by the lobby session (FEBGame), which it tells when Play,
// Ready or Quit is pressed; the matchmaking record keeps what the page sets.
class CFEBGameInterface final : public IGameInterface {
  public:
    CFEBGameInterface();
    ~CFEBGameInterface() override;
    CFEBGameInterface(const CFEBGameInterface&) = delete;
    CFEBGameInterface& operator=(const CFEBGameInterface&) = delete;
    void SetGame(FEBGame* game);
    int AddRef() { return ++references_; }
    // Deletes the object when the last reference goes; the count left.
    int Release();

    int SetIsGameHost(int host) override;
    int GetLeagues(std::u16string* out) override;
    int GetTeams(int leagueId, std::u16string* out) override;
    int SetAudioCallback(OnlineScriptObject* callback) override;
    int SetMyPlayerId(const std::u16string& id) override;
    int SetOpponentPlayerId(const std::u16string& id) override;
    int GetPlayerIP(std::u16string* out) override;
    int SetPeerIP(const std::u16string& address) override;
    int SetPeerLocalIP(const std::u16string& address) override;
    int GetLanguageAsString(std::u16string* out) override;
    int GetInstallLanguageAsString(std::u16string* out) override;
    int GetMajorVersion(int* out) override;
    int GetUserDirectory(std::u16string* out) override;
    int SetUserName(const std::u16string& name) override;
    int SetOpponentUserName(const std::u16string& name) override;
    int SetTeamId(int teamId) override;
    int SetOpponentTeamId(int teamId) override;
    int SetLeagueId(int leagueId) override;
    int SetOpponentLeagueId(int leagueId) override;
    int Play() override;
    int Quit() override;
    int SetQVSOGameType(int type) override;
    int SetIsProPlay(int on) override;
    int SetHalfLength(int length) override;
    int SetSkill(int skill) override;
    int SetSpeed(int speed) override;
    int SetInjuries(int on) override;
    int SetBookings(int on) override;
    int SetGKey(const std::u16string& key) override;
    int SetLobbyServer(const std::u16string& server) override;
    int SetDemanglerServer(const std::u16string& server) override;
    int SetIsTournament(int on) override;
    int Disconnect() override;
    int Ready() override;
    int PlaySFX() override;

    // Tells the page's song callback of a new song: "title::album::artist".
    void showNewSong(const char* artist, const char* title, const char* album, const char* file);

    int proPlay() const { return proPlay_; }
    int gameHost() const { return gameHost_; }

  private:
    // Keeps the text in the cache slot and hands the caller a copy.
    int answerText(int slot, const std::u16string& text, std::u16string* out);
    enum { kCachedTexts = 13 };
    int references_ = 0;
    int proPlay_ = 0;
    int gameHost_ = 0;
    int teamId_ = 0;
    int opponentTeamId_ = 0;
    std::u16string cached_[kCachedTexts];
    FEBGame* game_ = nullptr;
};

// Text conversions at the page's boundary.
std::u16string ONLINE_utf16(const char* utf8);
std::string ONLINE_utf8(const std::u16string& text);
