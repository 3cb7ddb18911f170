/*
 * Each function formats its message printf-style and passes the text to gListener. While that is
 * null, SGSM_trace falls back to standard error and SGSM_note to the graphics print channel.
 */
#include "scene/sgsm/scene_trace.h"

#include "platform/error.h"

#include <cstdarg>
#include <cstdio>

namespace {
SGSMTraceListener gListener = nullptr;
}

void SGSM_trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vlistener(
        gListener, [](const char* text) { std::fputs(text, stderr); }, format, args);
    va_end(args);
}

void SGSM_note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vlistener(
        gListener, [](const char* text) { PRINT_channel(PRINT_CHANNEL_GRAPHICS, "%s", text); },
        format, args);
    va_end(args);
}

void SGSM_setTraceListener(SGSMTraceListener listener) {
    gListener = listener;
}
