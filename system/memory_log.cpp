#include "system/memory_log.h"

// Least bodies until the game allocators and the memory log are built.
void MEMLOG_label(const char*) {}
void MEMLOG_end() {}
void MEMLOG_startPhaseTimer(int) {}
void MEMLOG_endPhaseTimer(int) {}
void MEMLOG_clearEndedPhaseTimers() {}
void MEMLOG_selectFrameCategory(int) {}
void MEMLOG_writeDump(const char*) {}
void NIGHTRUN_record(unsigned) {}
void NIGHTRUN_report() {}
