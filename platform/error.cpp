// Minimal error path; the print channel system replaces PRINT_vchannel's body.
#include "platform/error.h"
#include "platform/exit_list.h"

#include <cstdio>

void PRINT_vchannel(int channel, const char* format, va_list args) {
    if (channel != PRINT_CHANNEL_ALERT) return;
    char buffer[8192];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::fputs(buffer, stdout);
    std::fflush(stdout);
}

void PRINT_channel(int channel, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vchannel(channel, format, args);
    va_end(args);
}

void PRINT_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vchannel(PRINT_CHANNEL_ALERT, format, args);
    va_end(args);
}

void SYS_fatal(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: %s", text);
    // A fatal report is a failure: the process ends with a non-zero status.
    SYS_exitcode(1);
}

void SYS_error(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SYS_fatal("%s", text);
}
