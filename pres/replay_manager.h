// The replay manager's own record, shared by the manager, the highlight store and their tests.
#pragma once
#include <cstdint>

#include "pres/highlight_marker.h"
#include "pres/replay.h"
#include "pres/replay_frame.h"

namespace PRES {

// The interpolated view handed to readers (cameras, the world update, the nets).
struct ReplayView {
    float players[2][11][3]; // through the slot remap; a side fills its player count
    float linesmen[2][3];
    float referee[3];
    float manager[3];
    float ball[3];
    float ballOrientation[4];
    int32_t ballState[2];
    int32_t ballOwned;
    int32_t ownerSide;
    int32_t net[7];
    float camera[12];
};

// The ring of delta records, by byte offsets from its base (the manager's buffer, or a
// highlight's playback buffer while one plays).
struct ReplayRing {
    uint8_t* base = nullptr;
    uint32_t start = 0;
    uint32_t oldest = 0;
    uint32_t write = 0;
    uint32_t endLimit = 0;
    uint32_t top = 0;
    int32_t frames = 0;
};

constexpr int kHighlightCount = 20;

struct HighlightEntry {
    // Ticks are kept whole: a match runs past 65,535 ticks.
    int32_t endTick;
    int32_t startTick;
    uint8_t kind;
    uint8_t score[2];
    uint8_t direction;
    int32_t keyPlayer;
    uint8_t side;
    uint8_t involved[23];
    int32_t playerIds[22];
    int32_t playCount;
    HighlightMarker marker;
    uint8_t rating;
    int32_t chunk;
    int32_t kitSets[kReplaySlots][8];
};

class HighlightMemory;

struct ReplayManager {
    uint8_t* buffer = nullptr;
    int bufferSize = 0;
    uint8_t paused = 0;
    uint8_t discontinuity = 1;
    uint8_t cutPending = 1;
    int32_t lastTick = -1;
    ReplayFrame* liveA = nullptr;
    ReplayFrame* liveB = nullptr;
    ReplayFrame* pauseA = nullptr;
    ReplayFrame* pauseB = nullptr;
    ReplayFrame* highlightA = nullptr;
    ReplayFrame* highlightB = nullptr;
    uint8_t liveValid = 0, pauseValid = 0, highlightValid = 0;
    ReplayView view{};
    uint8_t viewCached = 0;
    float cachedFraction = -1.0f;
    float poseBlend = 0.02f;
    ReplayRing ring;
    uint8_t playing = 0;
    int32_t playingId = -1;
    float time = 0.0f;
    uint32_t cursor = 0;
    int32_t remap[kReplayPlayerSlots];
    // The highlight store.
    uint8_t highlightMode = 0;
    uint8_t* store = nullptr;
    int storeSize = 0;
    HighlightMemory* memory = nullptr;
    HighlightEntry highlights[kHighlightCount];
    int highlightCount = 0;
    int currentHighlight = 0;
    // The block a highlight plays from, kept from one highlight of a show to the next: a block
    // this large freed and taken again gives its pages back to the system and faults each one
    // in again. Freed once the live ring has recorded kSparePlaybackFrames frames without a
    // highlight.
    uint8_t* playbackBuffer = nullptr;
    uint32_t playbackCapacity = 0;
    uint32_t playbackIdleFrames = 0;
    ReplayRing savedLive;
    int32_t savedKits[kReplaySlots][8];
};

constexpr int kReplaySlotBytes = int(sizeof(ReplayFrame));
constexpr int kReplayRingOffset = 4 * kReplaySlotBytes;  // 17,104
constexpr int kSavedHeaderBytes = 12 + kReplaySlotBytes; // 4288

// The manager, null when none exists.
ReplayManager* REPLAY_manager();
// The world hooks installed (an empty table when none are).
const ReplayWorldHooks& REPLAY_hooks();

// Ring walks shared with the store.
uint32_t RING_previous(const ReplayRing& ring, uint32_t record);
uint32_t RING_next(const ReplayRing& ring, uint32_t record);
uint32_t RING_newest(const ReplayRing& ring);

// Starts playback on the ring in use (the manager's StartPlayback).
int REPLAY_startOnRing(ReplayManager* m, int replay);

// The store's part of the manager's life.
void HIGHLIGHT_createStore(ReplayManager* m);
void HIGHLIGHT_destroyStore(ReplayManager* m);
// Back from a highlight to the live ring (kit sets, ring); the playback block stays for the
// next highlight.
void HIGHLIGHT_leaveMode(ReplayManager* m);
// A frame recorded on the live ring: frees the playback block once no highlight has played for
// kSparePlaybackFrames frames.
void HIGHLIGHT_liveFrame(ReplayManager* m);
constexpr uint32_t kSparePlaybackFrames = 600;
// Highlights starting at the tick become current and count one more play.
void HIGHLIGHT_notePlaybackStart(ReplayManager* m, float tick);

} // namespace PRES
