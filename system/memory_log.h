// The memory and timing log: labels, load-phase timers, frame-statistics categories, night-run
// statistics.
#pragma once

void MEMLOG_label(const char* label);
void MEMLOG_end();
void MEMLOG_startPhaseTimer(int timer);
void MEMLOG_endPhaseTimer(int timer);
void MEMLOG_clearEndedPhaseTimers();
void MEMLOG_selectFrameCategory(int category);
void MEMLOG_writeDump(const char* fileName);
void NIGHTRUN_record(unsigned ticks);
void NIGHTRUN_report();
