#include "frontend/natives/music_score_natives.h"

#include "audio/music/music_player.h"
#include "career/story/story_engine.h"
#include "frontend/native_table.h"
#include "frontend/natives/match_facts_natives.h"
#include "frontend/natives/story_natives.h"
#include "system/input_hooks.h"
#include "system/settings_database.h"

namespace music_score_natives_detail {

// Whether the user won the story's current event (the event's win counts and his side won).
GuiStoryEventWonQuery gEventWon = &STORY_isEventWonByResult;

bool frontEndActive() {
    const InputSystemHooks& hooks = INPUTSYS_hooks();
    return hooks.frontEndActive && hooks.frontEndActive();
}

// The story's radio plays in the story's menus, unless the radio is off, a single rewind is
// being replayed, or the user has just won the event (the playlist celebrates instead).
bool radioWanted() {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    return settings.GetIntDefault("SEASON_STORY_INITIALIZED", 0) != 0 &&
           settings.GetIntDefault("RADIO", 0) != 0 && GuiGetSingleRewind() != 1 &&
           frontEndActive() && !(gEventWon && gEventWon());
}

} // namespace music_score_natives_detail

void GUI_setStoryEventWonQuery(GuiStoryEventWonQuery query) {
    music_score_natives_detail::gEventWon = query ? query : &STORY_isEventWonByResult;
}

void GuiStartMusic() {
    if (music_score_natives_detail::radioWanted())
        GUI_startStoryRadio();
    else
        Audio::MusicPlayer::Instance().StartPlaylist();
}

void GuiGetSongInfo(GuiResultHandle& result) {
    const Audio::MusicPlayer& player = Audio::MusicPlayer::Instance();
    const int song = player.CurrentSong();
    if (song == -1) return;
    result.Field("artist").SetText(player.SongArtist(song));
    result.Field("song").SetText(player.SongTitle(song));
    result.Field("album").SetText(player.SongAlbum(song));
    result.Field("country").SetInt(player.SongCountryId(song));
}

void GuiGetNameAndScore(GuiResultHandle& result) {
    GUI_writeNameAndScore(result);
}
