#include "ui/vex_script.h"

// Least body until the UI runtime is built: no movie holds scripts.
int VEX_callScriptFunction(const char*) {
    return 0;
}
