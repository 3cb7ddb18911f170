// The core timer (a tick chain at a fixed rate) and the periodic synchronous tasks.
#pragma once
#include <cstdint>

// Tick count of the core timer since it started (or was reset).
uint32_t TIMER_getcount();

using SyncTaskFunction = int (*)(int argument);
void SYNCTASK_add(SyncTaskFunction function, int rate, int phase);
void SYNCTASK_remove(SyncTaskFunction function);
// Runs the due periodic tasks once; the OR of their results.
int SYNCTASK_poll(int argument);
void SYNCTASK_clear();
