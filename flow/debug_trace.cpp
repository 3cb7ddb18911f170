/*
 * Gives the load-step hook an empty body that ignores its label.
 */
#include "flow/debug_trace.h"

void DEBUG_trace(const char*) {}
