/*
 * Keeps a fixed table of functions to run at process end, plus the status to end with. Slots fill
 * from the lowest free one and run from the highest down, so the last added runs first unless it
 * reused a removed entry's slot. SYS_exit passes the recorded status to SYS_exitcode.
 */
#include "platform/exit_list.h"

#include <cstdio>
#include <cstdlib>

namespace exit_list_detail {
// No lock: the list is filled during start-up and run once at the end.
ExitFunction gExitSlots[SYS_EXIT_SLOTS];
int gFailure = 0;
} // namespace exit_list_detail

int SYS_addexit(ExitFunction function) {
    using exit_list_detail::gExitSlots;
    // A null function would match the first free slot and be reported as listed.
    if (!function) return SYS_EXIT_SLOTS;
    for (int i = 0; i < SYS_EXIT_SLOTS; ++i)
        if (gExitSlots[i] == function) return i;
    // Needs its own pass: a removal can leave a gap before an existing entry, which would then be
    // listed twice.
    for (int i = 0; i < SYS_EXIT_SLOTS; ++i) {
        if (!gExitSlots[i]) {
            gExitSlots[i] = function;
            return i;
        }
    }
    return SYS_EXIT_SLOTS;
}

int SYS_removeexit(ExitFunction function) {
    using exit_list_detail::gExitSlots;
    if (!function) return SYS_EXIT_SLOTS;
    for (int i = 0; i < SYS_EXIT_SLOTS; ++i) {
        if (gExitSlots[i] == function) {
            gExitSlots[i] = nullptr;
            return i;
        }
    }
    return SYS_EXIT_SLOTS;
}

void SYS_runexits() {
    using exit_list_detail::gExitSlots;
    for (int i = SYS_EXIT_SLOTS - 1; i >= 0; --i) {
        ExitFunction f = gExitSlots[i];
        // Cleared before the call, so a function that re-enters SYS_runexits is not run again.
        gExitSlots[i] = nullptr;
        if (f) f();
    }
}

void SYS_resetexits() {
    for (ExitFunction& f : exit_list_detail::gExitSlots)
        f = nullptr;
}

void SYS_exitcode(int status) {
    SYS_runexits();
    // _Exit skips atexit handlers and static destructors and may not flush streams.
    std::fflush(nullptr);
    std::_Exit(status);
}

void SYS_exit() {
    SYS_exitcode(exit_list_detail::gFailure);
}

void SYS_setfailure(int status) {
    // The first non-zero status wins: 2 then 5 leaves 2.
    if (exit_list_detail::gFailure == 0 && status != 0) exit_list_detail::gFailure = status;
}

int SYS_exitstatus() {
    return exit_list_detail::gFailure;
}

void SYS_resetfailure() {
    exit_list_detail::gFailure = 0;
}
