// The process exit list: functions run, last slot first, when the process ends.
#pragma once

// The C library's system-call header defines SYS_exit as a call number. Take it in first and drop
// that macro, so the name stays ours whatever the order of includes (its include guard keeps it
// from coming back).
#if __has_include(<sys/syscall.h>)
#include <sys/syscall.h>
#undef SYS_exit
#endif

using ExitFunction = void (*)();

enum { SYS_EXIT_SLOTS = 64 };

// Adds a function unless it is listed already (then returns its slot); takes the lowest free
// slot. Returns SYS_EXIT_SLOTS and adds nothing when the list is full or the function is null.
int SYS_addexit(ExitFunction function);
// Returns the slot the function occupied, SYS_EXIT_SLOTS when it was not listed.
int SYS_removeexit(ExitFunction function);
// Runs the exit list and ends the process with the given status (0 for a normal shut-down).
[[noreturn]] void SYS_exitcode(int status);
// Runs the exit list and ends the process with the run's status: 0, or the first failure noted
// with SYS_setfailure.
[[noreturn]] void SYS_exit();
// Notes that the run failed (a match that could not be played, an asked-for file not written):
// it goes on or ends as it would, and then ends with this status. The first failure noted stays.
void SYS_setfailure(int status);
// The run's status so far: 0 or the noted failure.
int SYS_exitstatus();
// Clears the noted failure. For tests.
void SYS_resetfailure();
// Runs the functions from slot 63 down to slot 0, clearing each slot before calling it, so a
// function that ends the process from inside the list does not run twice.
void SYS_runexits();
// Empties the list without running anything. For tests.
void SYS_resetexits();
