#include "platform/exit_list.h"

#include <cstdio>
#include <cstdlib>

namespace {
ExitFunction gExitSlots[SYS_EXIT_SLOTS];
}

int SYS_addexit(ExitFunction function) {
    for (int i = 0; i < SYS_EXIT_SLOTS; ++i)
        if (gExitSlots[i] == function) return i;
    for (int i = 0; i < SYS_EXIT_SLOTS; ++i) {
        if (!gExitSlots[i]) {
            gExitSlots[i] = function;
            return i;
        }
    }
    return SYS_EXIT_SLOTS;
}

int SYS_removeexit(ExitFunction function) {
    for (int i = 0; i < SYS_EXIT_SLOTS; ++i) {
        if (gExitSlots[i] == function) {
            gExitSlots[i] = nullptr;
            return i;
        }
    }
    return SYS_EXIT_SLOTS;
}

void SYS_runexits() {
    for (int i = SYS_EXIT_SLOTS - 1; i >= 0; --i) {
        ExitFunction f = gExitSlots[i];
        gExitSlots[i] = nullptr;
        if (f) f();
    }
}

void SYS_exitcode(int status) {
    SYS_runexits();
    std::fflush(nullptr);
    std::_Exit(status);
}

void SYS_exit() { SYS_exitcode(0); }
