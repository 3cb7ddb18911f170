// Measuring a running game: timing stamps around slow loading steps, and per-frame rendering
// statistics (the frame rate and six graphics counters), each averaged over three windows.
#pragma once
#include <cstdint>

// One timing stamp on the standard output when "CD_TIMING_ON" is set; labels beginning
// "Should be 0" print only when time has passed since the last stamp.
void CDTIMING_print(const char* label);
// Forgets the reference stamp (tests).
void CDTIMING_reset();

// A statistic slot: window (samples per block, 0 = never closes), samples in the open block, their
// sum, and the average of the last closed block.
struct PerfStatSlot {
    int32_t window;
    int32_t count;
    float sum;
    float average;
};
enum : int { PERFSTATS_QUANTITIES = 7, PERFSTATS_WINDOWS = 3, PERFSTATS_SLOTS = 21 };

void PERFSTATS_init();
void PERFSTATS_ensureInit();
void PERFSTATS_accumulate(int slot, float value);
// One sample per match frame: the frame rate and the graphics counters.
void PERFSTATS_sample();
// The debug lines of "FPS", "FPS60", "POLY" and "POLY60" (drawn through the trace hook).
void PERFSTATS_display();
// The slot of a name ("aFPS", "FPS", "FPS60", ... "STRM60"), -1 when none.
int PERFSTATS_slotOf(const char* name);
const PerfStatSlot* PERFSTATS_slot(int slot);
const char* PERFSTATS_slotName(int slot);
// What the display shows for a slot: the average of a windowed slot, else the running mean.
float PERFSTATS_value(int slot);
// Uninitialised again (tests).
void PERFSTATS_reset();
