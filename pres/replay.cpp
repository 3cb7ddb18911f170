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
