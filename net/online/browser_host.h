// The game's side of the online service's lobby. The lobby's pages are shown by a browser engine
// outside the game's own UI: the game makes the engine, opens the lobby page in a full-screen
// browser window "MAIN", hands the page its automation object and pumps the engine's messages
// until the page presses Play or Quit. After the match the engine's service object carries the
// interim scores and the match report to the service.
//
// The engine comes from an installed provider. The program's provider is the scripted lobby
// (net/online/scripted_lobby.h), which replays a file of automation calls; with none installed no
// engine can be made and the online entry goes back to the main menu.
#pragma once
#include <string>

class IGameInterface;
class OnlineScriptObject;
class CFEBGameInterface;

constexpr int ONLINE_E_FAIL = int(0x80004005u);

// The engine's control interface.
class OnlineBrowserEngine {
  public:
    virtual ~OnlineBrowserEngine() = default;
    virtual int SetGame(IGameInterface* game) = 0;
    // Made after the browser is destroyed.
    virtual int Close() = 0;
    virtual int CreateBrowser(const char* windowName, const char* url, int x, int y, int width,
                              int height) = 0;
    virtual int DestroyBrowser(const char* windowName) = 0;
    // Handles one waiting message of the browser window (the page's script runs in it); false
    // when none is waiting.
    virtual bool DispatchMessage() = 0;
};

// The service object: the match report and the interim scores.
class OnlineServiceObject {
  public:
    virtual ~OnlineServiceObject() = default;
    virtual int SubmitReport(const char* report, const char* extra) = 0;
    virtual int SubmitScore(const char* localId, int score, const char* opponentId,
                            int opponentScore, int period) = 0;
};

// Makes the engine's three objects; each null when it cannot be made.
class OnlineEngineProvider {
  public:
    virtual ~OnlineEngineProvider() = default;
    virtual OnlineBrowserEngine* CreateEngine() = 0;
    virtual OnlineServiceObject* CreateService() = 0;
    // Made and released with the others, never called.
    virtual void* CreateThird() = 0;
    virtual void ReleaseThird(void* third) = 0;
};

// The provider (not owned); null leaves the game without an engine.
void FEB_setEngineProvider(OnlineEngineProvider* provider);
OnlineEngineProvider* FEB_engineProvider();

// What the lobby needs of the game around it: its display, clock, input and cursor, the front
// end's state, and the match set-up. The game installs them at start; unset ones do nothing.
struct OnlineHostHooks {
    // Before the lobby: front-end database mode, loop clock paused, display mode 2, cursor free,
    // input devices released, the system cursor shown centred.
    void (*enterLobby)() = nullptr;
    // After it: the game cursor and input devices back, display mode 0, the loop clock resumed.
    void (*leaveLobby)() = nullptr;
    // The screen's size for the browser window.
    void (*screenSize)(int* width, int* height) = nullptr;
    bool (*frontEndActive)() = nullptr;
    // The music player: playlist on, start it, current song (-1 none) and its texts.
    bool (*musicPlaylistOn)() = nullptr;
    void (*startMusicPlaylist)() = nullptr;
    void (*audioUpdate)() = nullptr;
    int (*currentSong)() = nullptr;
    const char* (*songText)(int song, int what) = nullptr; // 0 artist, 1 title, 2 album, 3 file
    // The lobby's lists: teams of a league ("id,name;..." already sorted) and leagues.
    std::u16string (*teamList)(int leagueId) = nullptr;
    std::u16string (*leagueList)() = nullptr;
    // The match's kits for "HOME_TEAM_KIT" / "AWAY_TEAM_KIT" and the coming match's set-up.
    void (*chooseKits)(int homeTeam, int awayTeam, int* homeKit, int* awayKit) = nullptr;
    void (*initializeMatch)() = nullptr;
};
void FEB_setHostHooks(const OnlineHostHooks& hooks);
const OnlineHostHooks& FEB_hostHooks();

// The engine: made once and kept running until released.
bool FEB_createEngine();
void FEB_releaseEngine();
bool FEB_isEngineRunning();
bool FEB_createBrowser(IGameInterface* game);
void FEB_destroyBrowser();
void FEB_callScriptFunction(OnlineScriptObject* object, const char* name,
                            const std::u16string& argument);
void FEB_submitReport(const char* report);
void FEB_submitScore(const char* localId, int score, const char* opponentId, int opponentScore,
                     int period);

// The page's song callback (not owned) and the last song announced (-1 at start, once per run).
void FEB_setSongCallback(OnlineScriptObject* callback);
OnlineScriptObject* FEB_songCallback();
int FEB_lastAnnouncedSong();

// One lobby session.
class FEBGame {
  public:
    enum State { CREATED = 1, LOBBY = 2, PLAY = 3, QUIT = 6 };
    FEBGame();
    ~FEBGame();
    FEBGame(const FEBGame&) = delete;
    FEBGame& operator=(const FEBGame&) = delete;
    // Runs the lobby until Play, Ready or Quit, or until the front end stops. False when the
    // browser could not be made (the online entry then ends with a message).
    bool loadFrontEnd();
    void pumpMessages();
    void setState(State state) { state_ = state; }
    State state() const { return state_; }
    CFEBGameInterface* gameInterface() { return interface_; }

  private:
    State state_ = CREATED;
    CFEBGameInterface* interface_ = nullptr;
};

// One lobby session wrapped in the display, clock and input changes; false when the browser
// could not be made.
bool FEB_runBrowserSession();
bool MM_runFrontEndSession();

// Forgets the engine, provider, hooks and song state (tests).
void FEB_resetForTests();
