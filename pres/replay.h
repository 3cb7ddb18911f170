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
