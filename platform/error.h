// Core-library error reporting, print channels and assertions.
#pragma once
#include <cstdarg>
#include <cstdint>

// Reports a failure of the core library and ends the process (non-zero status).
[[noreturn]] void SYS_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void SYS_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum : int {
    PRINT_CHANNEL_ALL = 0,
    PRINT_CHANNEL_TUFA = 1,
    PRINT_CHANNEL_ALERT = 2,
    PRINT_CHANNEL_GENERAL = 3,
    PRINT_CHANNEL_MEMORY = 4,
    PRINT_CHANNEL_CONNECTION = 5,
    PRINT_CHANNEL_GRAPHICS = 6,
    PRINT_CHANNEL_FILE = 7,
    PRINT_CHANNEL_INPUT = 8,
    PRINT_CHANNEL_SYSTEM = 9,
};

void PRINT_vchannel(int channel, const char* format, va_list args);
void PRINT_channel(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PRINT_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
