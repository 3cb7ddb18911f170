#include "platform/timer.h"

// Least bodies until the timer thread and the task list are built.
uint32_t TIMER_getcount() { return 0; }
void SYNCTASK_add(SyncTaskFunction, int, int) {}
void SYNCTASK_remove(SyncTaskFunction) {}
int SYNCTASK_poll(int) { return 0; }
void SYNCTASK_clear() {}
