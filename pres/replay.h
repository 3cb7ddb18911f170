// The replay manager: records the match step by step into a ring of delta records and plays it
// back in either direction. Every call does nothing (and gives 0, false or null) while no manager
// exists; the match flow creates it at match enter and destroys it at match leave.
#pragma once
#include <cstdint>

namespace Animation {
struct Pose;
}

namespace PRES {
struct ReplayView;
struct ReplayFrame;
struct HighlightEntry;
} // namespace PRES

// What the replay reads from parts of the game that install their answers later (the camera,
// the goal nets, the scene's kit textures, the fixed-step driver, the touchline manager and the
// network layer). Each entry may be null and then gives the neutral answer noted beside it.
struct ReplayWorldHooks {
    // The camera view of the step: eye, target, lens, roll, near, far, heading, pitch (false:
    // none, the frame keeps a zero view).
    bool (*cameraView)(float out[12]) = nullptr;
    // The last goal-net hit {x, y, z, vx, vy, vz, tick} (zeros).
    void (*netState)(int32_t out[7]) = nullptr;
    // The fixed-step driver's sub-step fraction 0..1 (1: the newest frame).
    float (*subStepFraction)() = nullptr;
    // A character slot's kit texture set (eight words), and putting one back on the character
    // (nothing kept, nothing applied).
    void (*kitSet)(int slot, int32_t out[8]) = nullptr;
    void (*applyKitSet)(int slot, const int32_t set[8]) = nullptr;
    // The touchline manager figure: the replay's start time, whether its reaction animation runs,
    // one update of it by a time step, stopping it, and starting a pending reaction whose time
    // has come (none of them does anything).
    void (*managerReplayStart)(float tick) = nullptr;
    bool (*managerReactionActive)() = nullptr;
    void (*managerStep)(float ticks) = nullptr;
    void (*managerStopReaction)() = nullptr;
    void (*managerStartPending)(float tick) = nullptr;
    // In a network game: both machines' highlight store sizes exchanged, the smaller returned
    // (the size given: no exchange).
    int (*agreeStoreSize)(int size) = nullptr;
    // Whether this is a network game (null: not).
    bool (*networkGame)() = nullptr;
    // Fills a frame in place of the manager's own capture from the match (tests, tools).
    void (*capture)(PRES::ReplayFrame* frame) = nullptr;
};
void REPLAY_setWorldHooks(const ReplayWorldHooks* hooks);

void REPLAY_create(int bufferSize, int memtype);
void REPLAY_destroy();
bool REPLAY_exists();
void REPLAY_reset();
int REPLAY_prepareHighlightPlayback();
// Per simulation step: records the step's frame, or follows the playback time while playing.
void REPLAY_stepFrame();
void REPLAY_markDiscontinuity();
void REPLAY_markCut();
// The view between the two frames around the current time (null without a manager).
const PRES::ReplayView* REPLAY_getView();
// A character slot's pose between the two frames around the current time (slots below 22 through
// the highlight's slot remap), with its head's look yaw, look pitch and lean; false when the
// frames are not valid or hold no state for the slot (the caller then poses it live).
bool REPLAY_poseCharacter(int slot, Animation::Pose* out, float head[3]);
void REPLAY_setPoseBlend(float seconds);
bool REPLAY_isRecording();
void REPLAY_setPaused(int paused);
// True when a replay manager exists and neither plays nor is paused already.
bool REPLAY_isPausable();
// The frames the recorder holds to play back; 0 without a recorder.
int REPLAY_getAvailableLength();
int32_t REPLAY_getLastTick();
bool REPLAY_isPlaying();
// Starts playing back (replay id, -1 all) at the newest frame; the frames playback can reach.
int REPLAY_startPlayback(int replay);
// Ends playback of that replay (or any for -1) and returns to the live state.
int REPLAY_stopPlayback(int replay);
float REPLAY_getTime();
// Moves the playback time (in ticks) or by frames; true when an end of the recording stopped it.
bool REPLAY_stepTime(float ticks);
bool REPLAY_stepFrames(float frames);
bool REPLAY_stepBy(float frames);
bool REPLAY_seek(float tick);
void REPLAY_updateManagerReaction();
bool REPLAY_isHighlightMode();
int REPLAY_getRecordedFrames();

// The highlight store.
bool REPLAY_storeHighlight(int frames, int rating, int kind, int direction, int side,
                           int keyPlayer);
void REPLAY_dropHighlights();
int REPLAY_playHighlight(int replay);
int REPLAY_countHighlights(int minimumRating);
int REPLAY_findHighlight(int kind, int playLimit);
int REPLAY_gatherHighlightsOfKind(int kind, int* position);
int REPLAY_getCurrentHighlight();
void REPLAY_setCurrentHighlight(int index);
int REPLAY_firstHighlight(int minimumRating);
void REPLAY_nextHighlight(int minimumRating);
const PRES::HighlightEntry* REPLAY_getHighlight(int index);
// Loads a saved replay image (header, newest frame, records) into the live ring; false (nothing
// changed) when it is damaged or larger than the ring.
bool REPLAY_loadSaved(const void* image, int bytes);
// The store's size for a largest free block: less 1,310,720 bytes, at most 1 MiB, at least 0.
int REPLAY_highlightStoreSize(int largestFree);
