// The memory log and the soak-run (night run) statistics.
//
// The memory log records every allocation and release of class 0 in "MEMORY_LOG.csv" (in the
// working folder) when a file "DO_MEM" is present there. The night-run recorder keeps frame-time
// statistics per game mode and four load-phase timers, and writes its reports at the end of a
// soak run.
#pragma once
#include <cstddef>
#include <cstdint>

// Switches the log on when force is set or "DO_MEM" can be read; then opens "MEMORY_LOG.csv"
// (emptied) and, for a non-zero total size, writes its SIZE row. In every case installs the
// out-of-memory callback and the memory hooks (released blocks are always cleared to zero).
void MEMLOG_init(size_t regionSize, void* heap, size_t totalSize, int force);
bool MEMLOG_ison();
// "LABEL,<tick>,<text>" straight to the file, when on.
void MEMLOG_label(const char* text);
void MEMLOG_write(const char* text);
// Labels "EndOfRun", writes out the waiting rows and switches the log off (the file stays open).
void MEMLOG_end();
// The out-of-memory callback: ends the log, reports the failed request on the alert channel and
// returns 0 (the allocation gives null).
int MEMLOG_outofmemory(const char* name, int size, uint32_t memtype);
// Writes the memory dump of the default memtype's class ("mem_out.csv" layout) to the file.
void MEMLOG_writeDump(const char* fileName);
// For tests: closes the file, removes the hooks and the callback, and forgets all state.
void MEMLOG_reset();

// Game modes of the frame statistics.
enum NightRunMode : int {
    NIGHTRUN_FE = 0,
    NIGHTRUN_BE = 1,
    NIGHTRUN_NIS = 2,
    NIGHTRUN_LOADING = 3,
    NIGHTRUN_MODES = 4,
};

struct NightRunStats {
    int frames;
    uint32_t sum;
    int badFrames;
    uint32_t worst;
    int worstFrame;
    int histogram[15];
};

// Clears the statistics and timers; ticks per frame = rate / 60.
void NIGHTRUN_init(uint32_t timerRate);
// The mode the next frames count in; a mode outside 0..3 records nothing.
void NIGHTRUN_setmode(int mode);
// Records one frame time in timer ticks.
void NIGHTRUN_record(uint32_t ticks);
void NIGHTRUN_startphase(int phase);
void NIGHTRUN_endphase(int phase);
// Every stopped timer becomes idle again.
void NIGHTRUN_resetphases();
// Writes "mem_out.csv", "prof_out.csv" and "TimerMetrics.csv" as the settings ask.
void NIGHTRUN_report();
const NightRunStats* NIGHTRUN_getstats(int mode);
// Elapsed ticks of a stopped phase timer, 0 otherwise.
uint32_t NIGHTRUN_phaseticks(int phase);
// While the query returns non-zero (a scripted camera event runs), NIS frames count as loading.
void NIGHTRUN_setcutscenequery(int (*query)());
