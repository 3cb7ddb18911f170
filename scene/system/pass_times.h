// Where a match frame's drawing time goes: off unless asked for ("RENDER_PASS_TIMES"), and then
// the match frame charges the time of each of its stages (the world update, the present, each
// pass of the match scene, the HUD, ...) to a named entry, and times whole frames.
//
// The software rasteriser does its work when the queued drawing is flushed, not when a pass
// queues it: mode FRAMES finishes the device's work once, at the end of each frame, so that the
// frame times hold all of it (the frame rate); mode SETTLED also finishes it at every stage
// boundary, so that each stage is charged with the rasterising it queued (the shares), at the
// price of a slower frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum RMPassTimeMode : int {
    RMPASSTIME_OFF = 0,
    RMPASSTIME_FRAMES = 1,
    RMPASSTIME_SETTLED = 2,
};

struct RMPassTime {
    std::string name;
    double seconds = 0.0;
    uint64_t count = 0; // times the stage began
};

struct RMPassTimes {
    int mode = RMPASSTIME_OFF;
    uint64_t frames = 0;
    double frameSeconds = 0.0;      // the frames' time, stages and all
    std::vector<float> frameMillis; // each frame's time, in order
    std::vector<RMPassTime> stages; // in the order they were first seen
};

// Sets the mode and forgets what was measured. A mode outside the three is refused (false).
bool RMPASSTIME_setMode(int mode);
int RMPASSTIME_mode();
// Seconds on a monotonic clock; the finisher waits until the device has done every call made on
// it. Null restores the steady clock and the graphics device's own finish (tests inject both).
void RMPASSTIME_setClock(double (*now)());
void RMPASSTIME_setFinisher(void (*finish)());

// A frame begins: any stage left open is dropped.
void RMPASSTIME_frameBegin();
// Ends the stage in progress, charging it, and begins `name` (null: none). Returns the stage
// that was in progress, so that a caller that nests stages can go back to it. Nothing happens
// outside a frame or with the timer off.
const char* RMPASSTIME_mark(const char* name);
// The frame ends: the stage in progress is charged, the device's work finished (charged to
// "flush") and the frame timed.
void RMPASSTIME_frameEnd();

const RMPassTimes& RMPASSTIME_get();
// The median frame time in milliseconds (0 without frames).
double RMPASSTIME_medianFrameMillis();
// Lines for the run's end: the frames with their rate, then one line per stage with its share
// of the frames' time, largest first ("GFX - pass time: NAME PERCENT% MS ms/frame").
std::string RMPASSTIME_report();
