// Stream players: a small pool of streams the library owns for modules. A player node's stream
// choice (kind 1: a part once; kind 2: an intro, then a loop part over and over) takes a player,
// whose stream the library's service starts and keeps fed.
#pragma once
#include <cstdint>

// A player node's parameter item: index 0..8 and its current value.
struct SndPlayerItem {
    uint32_t index;
    int32_t value;
};

// Creates count stream players (1..128), each owning a stream of 3 requests and 45 packets in an
// equal share of the memory after the players' records. The share minus the bytes a stream
// needs (negative when the memory is too small: nothing is created), -8 for a bad count or no
// memory, -10 when the library does not run. Players made before are destroyed first.
int SND_createStreamPlayers(void* memory, int bytes, int count);
// Destroys the stream players and their streams; 0, or -10.
int SND_stopAllStreams();
// The bytes one player's record takes at the start of the memory.
int SND_streamPlayerRecordSize();

// The service: starts the streams of players waiting to start and queues kind 2 loop parts.
void SND_serviceStreamPlayers();

// Player kinds 1 and 2, for the player node (under the library lock).
// The handle (low 7 bits the player's index), or -9 when no player can be had (none created,
// or every active one plays at the priority asked or above).
int32_t SND_streamPlayerStart(int kind, int priority, uint32_t first, uint32_t second,
                              const char* file, uint32_t argument, const SndPlayerItem* items,
                              int count, int32_t* msLeft, int32_t* msPlayed);
void SND_streamPlayerStop(int32_t handle);
void SND_streamPlayerPause(int32_t handle);
void SND_streamPlayerResume(int32_t handle, int32_t pitch, int32_t volume);
// 1 while it plays (items that changed are applied; positions set when asked for), 0 once a
// part has ended or the handle is stale (the player is free again).
int32_t SND_streamPlayerPoll(int32_t handle, const SndPlayerItem* items, int count, int32_t* msLeft,
                             int32_t* msPlayed);
// For tests: the players created and those playing.
int SND_streamPlayerCount();
int SND_streamPlayersActive();
