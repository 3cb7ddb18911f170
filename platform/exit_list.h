// The process exit list: functions run, last slot first, when the process ends.
#pragma once

using ExitFunction = void (*)();

enum { SYS_EXIT_SLOTS = 64 };

int SYS_addexit(ExitFunction function);
int SYS_removeexit(ExitFunction function);
// Runs the exit list and ends the process with the given status (0 for a normal shut-down).
[[noreturn]] void SYS_exitcode(int status);
[[noreturn]] void SYS_exit();
void SYS_runexits();
