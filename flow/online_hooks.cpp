// The online service's lobby and natives hooked to the game flow: the lobby pauses the game's
// clock and frees the cursor while it runs, plays the front-end music and announces its songs,
// and sets the coming match up through the front end's kit and match set-up; the natives start
// and leave the front end through the flow.
#include "audio/audio.h"
#include "audio/music/music_player.h"
#include "flow/app_shell.h"
#include "flow/front_end.h"
#include "flow/layer_hooks.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "frontend/natives/online_natives.h"
#include "gamedb/game_database.h"
#include "net/online/browser_host.h"
#include "net/online/scripted_lobby.h"

namespace online_hooks_detail {

void enterLobby() {
    GAMEDB_enterFrontEndMode();
    LoopClock::pause();
    APP_showCursor(true, true);
}
void leaveLobby() {
    LoopClock::resume();
}
bool musicPlaylistOn() {
    return Audio::MusicPlayer::Instance().IsPlaylist();
}
void startMusicPlaylist() {
    Audio::MusicPlayer::Instance().StartPlaylist();
}
void audioUpdate() {
    AUDIO_update(1);
}
int currentSong() {
    return Audio::MusicPlayer::Instance().CurrentSong();
}
const char* songText(int song, int what) {
    Audio::MusicPlayer& music = Audio::MusicPlayer::Instance();
    const char* text = what == 0   ? music.SongArtist(song)
                       : what == 1 ? music.SongTitle(song)
                       : what == 2 ? music.SongAlbum(song)
                                   : music.SongExtra(song);
    return text ? text : "";
}
void startGame() {
    FE_setActive(false);
}

} // namespace online_hooks_detail

void FLOW_installOnlineHooks() {
    using namespace online_hooks_detail;
    OnlineHostHooks host;
    host.enterLobby = &enterLobby;
    host.leaveLobby = &leaveLobby;
    host.frontEndActive = &FE_isActive;
    host.musicPlaylistOn = &musicPlaylistOn;
    host.startMusicPlaylist = &startMusicPlaylist;
    host.audioUpdate = &audioUpdate;
    host.currentSong = &currentSong;
    host.songText = &songText;
    ONLINE_fillFrontEndHooks(host);
    FEB_setHostHooks(host);
    FEB_setEngineProvider(LOBBY_scriptedProvider());
    OnlineNativeHooks natives;
    natives.launchOnlineService = &FE_requestBrowser;
    natives.isInOnlineService = &FE_isBrowserRequested;
    natives.startGame = &startGame;
    natives.quitProgram = &BE_setQuitRequested;
    GUI_setOnlineNativeHooks(natives);
}
