// What the crowd's chants ask of the music player: the "Shared Stream" it owns and lends to the
// away side's songs while no music plays, and stopping the music.
#pragma once

struct AUDIO_StreamChannel;

// The music player's shared stream (opened on first use).
AUDIO_StreamChannel& MUSIC_sharedStream();
// Music holds the shared stream while it plays (AUDIO_stopMusic of audio/audio.h stops it).
bool MUSIC_holdsSharedStream();
// Closes the shared stream (audio shut-down).
void MUSIC_closeSharedStream();
