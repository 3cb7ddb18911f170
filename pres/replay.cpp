#include "pres/replay.h"

// Least bodies until the replay manager is built: nothing is recorded and nothing plays back.
void REPLAY_create(int, int) {}
void REPLAY_destroy() {}
int REPLAY_prepareHighlightPlayback() {
    return 0;
}
int REPLAY_startPlayback(int) {
    return 0;
}
bool REPLAY_stepBy(float) {
    return false;
}
void REPLAY_stepFrame() {}
bool REPLAY_isPlaying() {
    return false;
}
int REPLAY_stopPlayback(int) {
    return 0;
}
int REPLAY_getRecordedFrames() {
    return 0;
}
void REPLAY_dropHighlights() {}

// Least bodies for the director's calls: no highlight is kept and no replay director runs, so
// every replay step finds nothing to show.
void REPLAY_setPaused(int) {}
void REPLAY_reset() {}
bool REPLAY_isRecording() {
    return false;
}
void REPLAY_storeHighlight(int, int, int, int, int, int) {}
int REPLAY_getHighlightCount() {
    return 0;
}
bool REPLAY_getHighlightInfo(int, PRES::HighlightInfo*) {
    return false;
}
int REPLAY_findHighlight(int, int) {
    return -1;
}
void REPLAY_gatherHighlights(int) {}
void REPLAY_playHighlight(int) {}
bool REPLAY_isHighlightLoaded() {
    return false;
}
void REPLAY_addHighlightPlay(int) {}
void REPLAY_directorPrepare(int) {}
void REPLAY_directorStart() {}
int REPLAY_directorStep() {
    return 1;
}
void REPLAY_directorStop() {}
int REPLAY_directorKey() {
    return -1;
}
int REPLAY_directorSpeed16() {
    return 0x10000;
}
