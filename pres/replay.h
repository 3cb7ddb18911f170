// The replay manager as match control drives it.
#pragma once

void REPLAY_create(int bufferSize, int flags);
void REPLAY_destroy();
int REPLAY_prepareHighlightPlayback();
// Starts playing back the replay (-1: all); the number of frames available.
int REPLAY_startPlayback(int replay);
// Moves playback by frames (negative: backwards); true when the end (or start) was reached.
bool REPLAY_stepBy(float frames);
// Each simulation step: records the step's frame, or advances a running playback.
void REPLAY_stepFrame();
bool REPLAY_isPlaying();
int REPLAY_stopPlayback(int replay);
int REPLAY_getRecordedFrames();
void REPLAY_dropHighlights();

// What the presentation director asks of the replay manager, the highlight store and the
// replay director.
void REPLAY_setPaused(int paused);
void REPLAY_reset();
bool REPLAY_isRecording();
void REPLAY_storeHighlight(int frames, int rating, int kind, int direction, int side, int key);
int REPLAY_getHighlightCount();
namespace PRES {
struct HighlightInfo;
}
bool REPLAY_getHighlightInfo(int index, PRES::HighlightInfo* out);
int REPLAY_findHighlight(int kind, int maxPlays);
void REPLAY_gatherHighlights(int kind);
void REPLAY_playHighlight(int index);
bool REPLAY_isHighlightLoaded();
void REPLAY_addHighlightPlay(int index);
void REPLAY_directorPrepare(int fromHighlight);
void REPLAY_directorStart();
int REPLAY_directorStep();
void REPLAY_directorStop();
int REPLAY_directorKey();
int REPLAY_directorSpeed16();
