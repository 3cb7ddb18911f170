// The menu music's song list: "data/audio/music/songlist.bin" written to disk and read by the
// music player's start-up, then the playlist started and stepped song after song (the songs it
// names are not there: each is found missing and the next is tried).
#include "audio/music/music_player.h"
#include "fuzz/support.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startData();
    if (!fuzz_support::startSound() || !System::TufaMemory::Start(1 << 22)) return 0;
    SettingsDatabase::Instance().SetInt("MUSIC", 1);
    SettingsDatabase::Instance().SetInt("MISC_MUSIC_MENU", 100);
    fuzz_support::writeScratch("data/audio/music/songlist.bin", data, size);
    Audio::MusicPlayer& player = Audio::MusicPlayer::Instance();
    player.Init();
    player.StartPlaylist();
    for (int step = 0; step < 4; ++step) {
        player.Update();
        player.NextSong();
    }
    player.Stop();
    player.Shutdown();
    return 0;
}
