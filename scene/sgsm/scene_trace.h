// Messages of the scene loader and the scene-graph renderer (missing files, unknown names, pools
// that ran out). They go to standard error unless a listener is installed (tests collect them).
#pragma once

using SGSMTraceListener = void (*)(const char* message);

void SGSM_trace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// What the scene system did, for its developer (render slots allocated, objects purged): to the
// listener when one is installed, else on the graphics print channel (PRINT_CHANNEL=graphics
// shows it), not on standard error.
void SGSM_note(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Null restores standard error.
void SGSM_setTraceListener(SGSMTraceListener listener);
