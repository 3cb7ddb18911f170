/*
 * Keeps one process-wide record of the browser engine, its service object, the provider and the
 * host hooks, and runs lobby sessions on top of it. A session makes or reuses the engine, opens
 * the lobby page and pumps messages until the session's state leaves LOBBY or the front end stops.
 * The browser is then closed, but unless the state is QUIT the engine and service stay alive, so
 * that scores and the report can still be submitted after the lobby. Hooks are optional and are
 * tested before each call.
 */
#include "net/online/browser_host.h"

#include "net/online/game_interface.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <cstdio>

namespace browser_host_detail {

// The flag turns true only once all three objects exist. It doesn't vouch for the engine pointer:
// after a failed attempt an engine may be held with the flag false, and after a failed page
// opening the flag is true with the engine null.
struct Engine {
    bool running = false;
    OnlineBrowserEngine* engine = nullptr;
    OnlineServiceObject* service = nullptr;
    void* third = nullptr;
};
struct HostState {
    OnlineEngineProvider* provider = nullptr;
    OnlineHostHooks hooks;
    Engine engine;
    OnlineScriptObject* songCallback = nullptr;
    int lastSong = -1; // once per run: a later lobby announces only a song that changed
};
HostState& host() {
    static HostState s;
    return s;
}

void releaseEngineInterface() {
    Engine& e = host().engine;
    delete e.engine;
    e.engine = nullptr;
}

constexpr const char* kPage = "data\\qvso\\victors\\main\\qvsoMain.html";
constexpr const char* kWindow = "MAIN";

} // namespace browser_host_detail

void FEB_setEngineProvider(OnlineEngineProvider* provider) {
    browser_host_detail::host().provider = provider;
}
OnlineEngineProvider* FEB_engineProvider() {
    return browser_host_detail::host().provider;
}
void FEB_setHostHooks(const OnlineHostHooks& hooks) {
    browser_host_detail::host().hooks = hooks;
}
const OnlineHostHooks& FEB_hostHooks() {
    return browser_host_detail::host().hooks;
}

bool FEB_createEngine() {
    using namespace browser_host_detail;
    Engine& e = host().engine;
    if (e.running) return true;
    // An earlier attempt may have stopped after making its engine; that one is deleted here so
    // that the pointer isn't overwritten and leaked.
    releaseEngineInterface();
    OnlineEngineProvider* provider = host().provider;
    if (!provider) return false;
    e.engine = provider->CreateEngine();
    if (!e.engine) return false;
    e.service = provider->CreateService();
    if (!e.service) return false; // the engine stays held until the next attempt
    e.third = provider->CreateThird();
    if (!e.third) {
        delete e.service;
        e.service = nullptr;
        return false;
    }
    e.running = true;
    return true;
}

void FEB_releaseEngine() {
    using namespace browser_host_detail;
    Engine& e = host().engine;
    if (!e.running) return;
    releaseEngineInterface();
    delete e.service;
    e.service = nullptr;
    // The third object is opaque here and only a provider can release it, so the provider that
    // made it must stay installed until this call.
    if (host().provider) host().provider->ReleaseThird(e.third);
    e.third = nullptr;
    e.running = false;
}

bool FEB_isEngineRunning() {
    return browser_host_detail::host().engine.running;
}

bool FEB_createBrowser(IGameInterface* game) {
    using namespace browser_host_detail;
    Engine& e = host().engine;
    if (!e.engine) {
        std::printf("CreateBrowser Failed: no browser engine\n");
        return false;
    }
    // The game interface is set before the window opens, because the page's script may need it as
    // soon as it runs.
    e.engine->SetGame(game);
    char page[512] = {};
    DATAFILE_searchPath(page, sizeof page, kPage);
    // These sizes stand when no screen size hook is installed.
    int width = 640, height = 480;
    if (host().hooks.screenSize) host().hooks.screenSize(&width, &height);
    if (e.engine->CreateBrowser(kWindow, page, 0, 0, width, height) != 0) {
        releaseEngineInterface();
        std::printf("CreateBrowser Failed: url problem %s\n", page);
        return false;
    }
    return true;
}

void FEB_destroyBrowser() {
    using namespace browser_host_detail;
    OnlineBrowserEngine* engine = host().engine.engine;
    if (!engine) return;
    // The window goes first, then Close. The engine object itself is kept, and a later lobby opens
    // its browser on it again.
    engine->DestroyBrowser(kWindow);
    engine->Close();
}

void FEB_callScriptFunction(OnlineScriptObject* object, const char* name,
                            const std::u16string& argument) {
    if (object && object->HasFunction(name)) object->Call(name, argument);
}

void FEB_submitReport(const char* report) {
    // The service exists only between a successful FEB_createEngine and the release, so after Quit
    // a report is printed as undeliverable and dropped.
    OnlineServiceObject* service = browser_host_detail::host().engine.service;
    if (!service) {
        std::printf("FEB_submitReport: no online service to take the report\n");
        return;
    }
    service->SubmitReport(report, "");
}

void FEB_submitScore(const char* localId, int score, const char* opponentId, int opponentScore,
                     int period) {
    OnlineServiceObject* service = browser_host_detail::host().engine.service;
    if (!service) {
        std::printf("FEB_submitScore: no online service to take the score\n");
        return;
    }
    service->SubmitScore(localId, score, opponentId, opponentScore, period);
}

void FEB_setSongCallback(OnlineScriptObject* callback) {
    browser_host_detail::host().songCallback = callback;
}
OnlineScriptObject* FEB_songCallback() {
    return browser_host_detail::host().songCallback;
}
int FEB_lastAnnouncedSong() {
    return browser_host_detail::host().lastSong;
}

FEBGame::FEBGame() {
    interface_ = new CFEBGameInterface();
    interface_->AddRef();
    interface_->SetGame(this);
}

FEBGame::~FEBGame() {
    if (interface_) {
        // Detached before the release: another holder of a reference may keep the interface alive
        // longer than this session, and it would otherwise point to a destroyed game.
        interface_->SetGame(nullptr);
        interface_->Release();
    }
}

bool FEBGame::loadFrontEnd() {
    using namespace browser_host_detail;
    const OnlineHostHooks& hooks = host().hooks;
    state_ = LOBBY;
    if (hooks.musicPlaylistOn && hooks.startMusicPlaylist && !hooks.musicPlaylistOn())
        hooks.startMusicPlaylist();
    const bool made = FEB_createEngine() && FEB_createBrowser(interface_);
    if (!made) {
        // The online entry ends here and the game goes back to its menus.
        std::printf("Error loading Front End Engine, please make sure that the BrowserEngine is "
                    "registered correctly\n");
        // After a failed page opening this frees the service and the third object, the engine
        // being gone already. After a failed engine creation the flag is false and it does
        // nothing.
        FEB_releaseEngine();
        return false;
    }
    // The state changes through setState while pumpMessages dispatches. Without the frontEndActive
    // hook, that change is the only way out of the loop.
    while (state_ == LOBBY && (!hooks.frontEndActive || hooks.frontEndActive()))
        pumpMessages();
    FEB_destroyBrowser();
    if (state_ == QUIT) FEB_releaseEngine();
    return true;
}

void FEBGame::pumpMessages() {
    using namespace browser_host_detail;
    // A local copy: setting it to null below marks the queue as drained and leaves the shared
    // engine untouched. If it is still set after the loop, the state changed, and the music step
    // is skipped.
    OnlineBrowserEngine* engine = host().engine.engine;
    const OnlineHostHooks& hooks = host().hooks;
    // Messages stop at Play or Quit: what the page does after it belongs to no session.
    while (engine && state_ == LOBBY) {
        SYNCTASK_poll(0);
        if (!engine->DispatchMessage()) {
            engine = nullptr;
            break;
        }
    }
    if (engine) return;
    // The queue is empty: the music goes on and the page hears of a new song.
    port::sleepMs(1);
    if (hooks.audioUpdate) hooks.audioUpdate();
    const int song = hooks.currentSong ? hooks.currentSong() : -1;
    // Silence is recorded too, though not announced. With songs 5, -1, 5 on successive passes,
    // song 5 is announced twice; with 5, 5 only once.
    if (song != host().lastSong) {
        // Each text is copied before the next is asked for: a source may reuse its buffer.
        const auto text = [&](int what) -> std::string {
            const char* t = hooks.songText ? hooks.songText(song, what) : nullptr;
            return t ? t : "";
        };
        if (song >= 0) {
            const std::string artist = text(0), title = text(1), album = text(2), file = text(3);
            interface_->showNewSong(artist.c_str(), title.c_str(), album.c_str(), file.c_str());
        }
        host().lastSong = song;
    }
}

bool FEB_runBrowserSession() {
    FEBGame game;
    return game.loadFrontEnd();
}

bool MM_runFrontEndSession() {
    const OnlineHostHooks& hooks = FEB_hostHooks();
    if (hooks.enterLobby) hooks.enterLobby();
    const bool ran = FEB_runBrowserSession();
    // Runs after a failed session as well, so that whatever enterLobby changed is undone on both
    // paths.
    if (hooks.leaveLobby) hooks.leaveLobby();
    return ran;
}

void FEB_resetForTests() {
    // The provider may be gone already: what it made is dropped without calling it.
    browser_host_detail::Engine& e = browser_host_detail::host().engine;
    // The record holds raw pointers and has no destructor of its own, so these deletes must come
    // before the assignment that overwrites them.
    delete e.engine;
    delete e.service;
    browser_host_detail::host() = browser_host_detail::HostState{};
}
