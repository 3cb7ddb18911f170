// Core-library error reporting, print channels and assertions, and the 16-bit string formatter.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Reports a failure of the core library and ends the process (non-zero status). The message
// names the function in capitals, then " - " and the failure, and carries its own newline.
[[noreturn]] void SYS_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void SYS_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Process status of a fatal report and of an assertion answered with Abort.
enum : int {
    SYS_EXITCODE_FATAL = 1,
    SYS_EXITCODE_ASSERT = 3,
};

// ---- Print channels and devices ------------------------------------------------------------

enum : int {
    PRINT_CHANNEL_ALL = 0,  // switching it switches all channels
    PRINT_CHANNEL_TUFA = 1, // switching it switches every core-library channel
    PRINT_CHANNEL_ALERT = 2,
    PRINT_CHANNEL_GENERAL = 3,
    PRINT_CHANNEL_MEMORY = 4,
    PRINT_CHANNEL_CONNECTION = 5,
    PRINT_CHANNEL_GRAPHICS = 6,
    PRINT_CHANNEL_FILE = 7,
    PRINT_CHANNEL_INPUT = 8,
    PRINT_CHANNEL_SYSTEM = 9,
    PRINT_CHANNEL_3D = 10,
    PRINT_CHANNEL_FONT = 11,
    PRINT_CHANNEL_CODEC = 12,
    PRINT_CHANNEL_MATH = 13,
    // The program's progress and information lines: the standard output once the program turns
    // the channel on (flow), silent otherwise.
    PRINT_CHANNEL_PROGRESS = 14,
    PRINT_CHANNELS = 64,
};

enum : int {
    PRINT_DEVICE_CONSOLE = 1,  // standard output
    PRINT_DEVICE_DEBUGGER = 2, // no debugger here: standard error
    PRINT_DEVICE_FILELOG = 3,  // the print file
    PRINT_DEVICES = 8,         // 4 to 7 are free for devices registered at run time
};

using PrintDeviceFunction = void (*)(int channel, const char* text);

// Prints on a channel when it is on, to every device that is on (text up to 8191 bytes).
void PRINT_vchannel(int channel, const char* format, va_list args);
void PRINT_channel(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats a line of at most 1023 characters and hands it to `listener`, or to `fallback` while
// no listener is set (the trace and print hooks that tests and tools redirect).
using PrintLineFunction = void (*)(const char* line);
void PRINT_vlistener(PrintLineFunction listener, PrintLineFunction fallback, const char* format,
                     va_list args);

// Prints on the "alert" channel.
void PRINT_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Switching a channel or device, naming a channel or installing a device applies the
// environment ("PRINT_CHANNEL", "PRINT_DEVICE") again afterwards: the environment has the last
// word. Numbers out of range are ignored.
void PRINT_setchannel(int channel, bool on);
void PRINT_setdevice(int device, bool on);
bool PRINT_channelon(int channel);
bool PRINT_deviceon(int device);
// The name is copied (at most 31 characters); null removes it.
void PRINT_namechannel(int channel, const char* name);
void PRINT_registerdevice(int device, const char* name, PrintDeviceFunction function);
// Calls the device's output function whether the device is on or not; 0 when it has none.
int PRINT_calldevice(int device, int channel, const char* text);

// Returns the print system to its state before first use (the next print sets it up again and
// reads the environment); closes the print file. For tests.
void PRINT_reset();

// The print file behind the "file log" device. Opening creates or empties the file, registers
// PRINTFILE_close in the exit list and switches the device on; false when it cannot be created.
bool PRINTFILE_open(const char* fileName);
void PRINTFILE_print(int channel, const char* text);
void PRINTFILE_close();

// ---- Assertions ----------------------------------------------------------------------------

enum : int {
    SYS_ASSERT_ABORT = 0,
    SYS_ASSERT_RETRY = 1, // debug
    SYS_ASSERT_IGNORE = 2,
};

// Asks what to do about a failed assertion, given the title and text a message box would show.
// The default answers from the environment variable "PITCHSIDE_ASSERT": "ignore", "retry", or
// Abort when it is unset or anything else.
using SYS_AssertHandler = int (*)(const char* title, const char* text);
// Installs a handler (null restores the default); returns the previous one.
SYS_AssertHandler SYS_setAssertHandler(SYS_AssertHandler handler);

// Logs the failure on the "alert" channel and asks the handler. Abort runs the exit list and ends
// the process with SYS_EXITCODE_ASSERT; returns 1 for Retry (debug) and 0 for Ignore.
int SYS_assertfailed(const char* sourceFile, int line, const char* expression);
// There is no debugger to break into: has no effect.
void SYS_debugbreak();

#define PS_ASSERT(expression)                                                                      \
    do {                                                                                           \
        if (!(expression) && SYS_assertfailed(__FILE__, __LINE__, #expression)) SYS_debugbreak();  \
    } while (0)

// ---- 16-bit character strings --------------------------------------------------------------
// Conversions: d i u o x X p P f e E g G c C s S n, flags "-+ #0", width and precision (number
// or "*"; precision is used by "f" only). Characters ("c", "C") are passed as int; "C" and "S"
// take 8-bit text widened with sign extension. No length modifiers. Any other character after
// "%" is copied ("%%" gives "%").

// Writes the terminated result and returns the number of characters before the terminator.
int SYS_wsprintf(char16_t* output, const char16_t* format, ...);
// The same, writing at most size characters including the terminator (nothing when size is 0);
// returns the number of characters written before the terminator.
int SYS_wsnprintf(char16_t* output, size_t size, const char16_t* format, ...);
int SYS_vwsnprintf(char16_t* output, size_t size, const char16_t* format, va_list args);

enum : int { SYS_WSTR_NOTFOUND = 0xFFFF };

int SYS_wstrlen(const char16_t* string);
// Index of the first occurrence, SYS_WSTR_NOTFOUND when absent.
int SYS_wstrchr(const char16_t* string, char16_t character);
int SYS_wstrncmp(const char16_t* a, const char16_t* b, int count);
int SYS_wstrcmp(const char16_t* a, const char16_t* b);
int SYS_wstrstr(const char16_t* text, const char16_t* pattern);
char16_t* SYS_wstrcpy(char16_t* destination, const char16_t* source);
// Copies at most count characters and terminates (the destination holds count + 1); returns the
// position in the source after the copied part.
const char16_t* SYS_wstrncpy(char16_t* destination, const char16_t* source, int count);
// Widens each byte by zero extension and terminates; returns the length.
int SYS_strtowide(char16_t* destination, const char* source);
// Copies the template replacing each "%1" with first and each "%2" with second (null strings
// are empty); any other "%" is copied as it is. SYS_wsubst1 copies "%2" as it is. Both return
// the length of the output.
int SYS_wsubst(char16_t* output, const char16_t* templ, const char16_t* first,
               const char16_t* second);
int SYS_wsubst1(char16_t* output, const char16_t* templ, const char16_t* first);
