#include "scene/sgsm/scene_trace.h"

#include "platform/error.h"

#include <cstdarg>
#include <cstdio>

namespace {
SGSMTraceListener gListener = nullptr;
}

void SGSM_trace(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (gListener)
        gListener(text);
    else
        std::fputs(text, stderr);
}

void SGSM_note(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (gListener)
        gListener(text);
    else
        PRINT_channel(PRINT_CHANNEL_GRAPHICS, "%s", text);
}

void SGSM_setTraceListener(SGSMTraceListener listener) {
    gListener = listener;
}
