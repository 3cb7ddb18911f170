/*
 * Prints text by channel and device, reports fatal errors and failed assertions, and formats and
 * handles 16-bit strings. A print passes its channel's switch, is formatted once into a stack
 * buffer and goes to the devices that are on. The tables fill themselves on first use, and the
 * environment variables are applied again after a channel or device is switched or named, so they
 * win over those calls. Errors are printed on the alert channel before the process ends through
 * SYS_exitcode. The string functions share no state with the printing; the formatter is bounded,
 * while the substitution helpers rely on the caller for room.
 */
#include "platform/error.h"
#include "platform/exit_list.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace error_detail {

constexpr int kErrorBuffer = 512;
constexpr int kPrintBuffer = 8192;
constexpr int kNameLength = 32;
constexpr int kEnvLength = 255;

// The entry is switched on. Used for channels and devices alike.
constexpr unsigned kOn = 1u << 0;
// Marks a channel that follows the PRINT_CHANNEL_TUFA group switch; loadDefaults gives it to the
// named channels.
constexpr unsigned kLibrary = 1u << 1;

struct Channel {
    char name[kNameLength];
    unsigned flags;
};

struct Device {
    char name[kNameLength];
    PrintDeviceFunction function;
    unsigned flags;
};

// The position of a name is its channel number, and it also settles ties in bestMatch, so the
// order matters.
constexpr const char* kChannelNames[] = {"all",        "tufa",     "alert", "general", "memory",
                                         "connection", "graphics", "file",  "input",   "system",
                                         "3d",         "font",     "codec", "math"};
constexpr int kNamedChannels = sizeof kChannelNames / sizeof kChannelNames[0];

void consoleOutput(int, const char* text) {
    std::fputs(text, stdout);
}
void debuggerOutput(int, const char* text) {
    std::fputs(text, stderr);
}

Channel gChannels[PRINT_CHANNELS];
Device gDevices[PRINT_DEVICES];
bool gLoaded = false; // the built-in tables are filled in on first use, whatever the start order
bool gSetUp = false;
std::FILE* gPrintFile = nullptr;

// A null name gives an empty one, which bestMatch can never choose. Longer names are cut to 31
// characters.
void copyName(char* to, const char* from) {
    to[0] = '\0';
    if (from) std::snprintf(to, kNameLength, "%s", from);
}

// The built-in tables, as before the first print.
void loadDefaults() {
    gLoaded = true;
    for (int i = 0; i < PRINT_CHANNELS; ++i) {
        copyName(gChannels[i].name, i < kNamedChannels ? kChannelNames[i] : nullptr);
        gChannels[i].flags = i < kNamedChannels ? kLibrary : 0;
    }
    for (Device& d : gDevices) {
        copyName(d.name, nullptr);
        d.function = nullptr;
        d.flags = 0;
    }
    copyName(gDevices[PRINT_DEVICE_CONSOLE].name, "console");
    gDevices[PRINT_DEVICE_CONSOLE].function = consoleOutput;
    copyName(gDevices[PRINT_DEVICE_DEBUGGER].name, "debugger");
    gDevices[PRINT_DEVICE_DEBUGGER].function = debuggerOutput;
    copyName(gDevices[PRINT_DEVICE_FILELOG].name, "file log");
    gDevices[PRINT_DEVICE_FILELOG].function = PRINTFILE_print;
}

bool validChannel(int channel) {
    return channel >= 0 && channel < PRINT_CHANNELS;
}
bool validDevice(int device) {
    return device >= 0 && device < PRINT_DEVICES;
}

void switchFlag(unsigned& flags, bool on) {
    flags = on ? (flags | kOn) : (flags & ~kOn);
}

// The two group channels change many flags at once and leave no lasting rule: after everything is
// switched off, a single channel can be switched on again.
void switchChannel(int channel, bool on) {
    if (channel == PRINT_CHANNEL_ALL) {
        for (Channel& c : gChannels)
            switchFlag(c.flags, on);
    } else if (channel == PRINT_CHANNEL_TUFA) {
        for (Channel& c : gChannels)
            if (c.flags & kLibrary) switchFlag(c.flags, on);
    } else {
        switchFlag(gChannels[channel].flags, on);
    }
}

void switchDevice(int device, bool on) {
    // Switching a device that has no function does nothing, not even for later; the function has
    // to be registered first.
    if (gDevices[device].function) switchFlag(gDevices[device].flags, on);
}

// Length of the common beginning of a token and a name, without regard to case.
int commonPrefix(const char* token, const char* name) {
    // Stops at the end of the shorter text, so neither is read past its terminator. "Mem" and
    // "memory" share 3 characters.
    int n = 0;
    while (token[n] && name[n] &&
           std::tolower(static_cast<unsigned char>(token[n])) ==
               std::tolower(static_cast<unsigned char>(name[n])))
        ++n;
    return n;
}

// The entry whose name shares the longest beginning with the token (lowest number among
// equals); -1 when no name shares even one character.
template <typename Entry, int Count> int bestMatch(const Entry (&table)[Count], const char* token) {
    int best = -1;
    int bestLength = 0;
    // The comparison is strict, so the first of several equal matches stays. Among the built-in
    // channels "m" gives "memory", which comes before "math", while "mat" gives "math" with 3
    // shared characters against 1. A misspelt token still matches: "garbage" shares one character
    // with "general" and selects it.
    for (int i = 0; i < Count; ++i) {
        const int length = commonPrefix(token, table[i].name);
        if (length > bestLength) {
            best = i;
            bestLength = length;
        }
    }
    return best;
}

// Applies one environment variable: tokens split at the separators, "-" (and for channels "!")
// switching the named entry off, any other token switching it on.
template <typename Switch>
void applyEnvironment(const char* variable, const char* separators, const char* offMarks,
                      int (*match)(const char*), Switch switchEntry) {
    const char* value = std::getenv(variable);
    if (!value) return;
    // Works on a lower-case copy because the value is cut into tokens in place. Text beyond 255
    // characters is ignored.
    char text[kEnvLength + 1];
    int length = 0;
    for (; value[length] && length < kEnvLength; ++length)
        text[length] = static_cast<char>(std::tolower(static_cast<unsigned char>(value[length])));
    text[length] = '\0';

    char* p = text;
    while (*p) {
        while (*p && std::strchr(separators, *p))
            ++p;
        if (!*p) break;
        char* token = p;
        while (*p && !std::strchr(separators, *p))
            ++p;
        // Ends the token and steps over the separator; at the end of the text p stays on the
        // terminator and the loop finishes.
        if (*p) *p++ = '\0';
        bool on = true;
        // One mark is removed, so "-file" switches the match for "file" off. The token has at
        // least one character here, which keeps strchr from matching its own terminator. A mark
        // standing alone selects nothing.
        if (std::strchr(offMarks, *token)) {
            on = false;
            ++token;
        }
        const int index = *token ? match(token) : -1;
        // Tokens act from left to right and later ones win: "-all,file" leaves only the file
        // channel on.
        if (index >= 0) switchEntry(index, on);
    }
}

int matchChannel(const char* token) {
    return bestMatch(gChannels, token);
}
int matchDevice(const char* token) {
    return bestMatch(gDevices, token);
}

void applyChannelEnvironment() {
    applyEnvironment("PRINT_CHANNEL", " \t,;", "-!", matchChannel, switchChannel);
}
void applyDeviceEnvironment() {
    // A blank separates tokens, so the device "file log" is chosen with "file"; a token "log"
    // matches none of the built-in names.
    applyEnvironment("PRINT_DEVICE", " \t,", "-", matchDevice, switchDevice);
}

void setUp() {
    if (gSetUp) return;
    if (!gLoaded) loadDefaults();
    // Called at the start of the public print functions, and does its work once until PRINT_reset.
    // It switches everything off, then the alert channel and the console on, and only then applies
    // the environment, which can therefore undo these defaults.
    gSetUp = true;
    for (int i = 0; i < PRINT_DEVICES; ++i) {
        gDevices[i].flags &= ~kOn;
        // Entries above the built-in devices are emptied, so devices of the program can be
        // registered only after this has run. The registering functions call setUp first for that
        // reason.
        if (i > PRINT_DEVICE_FILELOG) {
            copyName(gDevices[i].name, nullptr);
            gDevices[i].function = nullptr;
        }
    }
    for (int i = 0; i < PRINT_CHANNELS; ++i) {
        gChannels[i].flags &= ~kOn;
        if (i >= kNamedChannels) {
            copyName(gChannels[i].name, nullptr);
            gChannels[i].flags &= ~kLibrary;
        }
    }
    gChannels[PRINT_CHANNEL_ALERT].flags |= kOn;
    applyChannelEnvironment();
    if (gDevices[PRINT_DEVICE_CONSOLE].function) {
        gDevices[PRINT_DEVICE_CONSOLE].flags |= kOn;
        applyDeviceEnvironment();
    }
}

// The error output: every report of SYS_error goes through it.
void (*const gErrorOutput)(const char*, ...) = SYS_fatal;

SYS_AssertHandler gAssertHandler = nullptr;

bool sameText(const char* a, const char* b) {
    // The common beginning has to reach the end of both texts; "ign" is not taken for "ignore".
    const int length = commonPrefix(a, b);
    return !a[length] && !b[length];
}

// No message box here: the answer comes from the environment, Abort by default.
int defaultAssertHandler(const char*, const char*) {
    // Looked up at each failed assertion. An unset variable or an unknown word means abort.
    const char* answer = std::getenv("PITCHSIDE_ASSERT");
    if (!answer) return SYS_ASSERT_ABORT;
    if (sameText(answer, "ignore")) return SYS_ASSERT_IGNORE;
    if (sameText(answer, "retry") || sameText(answer, "debug")) return SYS_ASSERT_RETRY;
    return SYS_ASSERT_ABORT;
}

} // namespace error_detail

// ---- Print channels and devices ------------------------------------------------------------

void PRINT_vlistener(PrintLineFunction listener, PrintLineFunction fallback, const char* format,
                     va_list args) {
    // Cut to 1023 characters. The fallback is called when the listener is null, so the two must
    // not both be null.
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    (listener ? listener : fallback)(line);
}

void PRINT_vchannel(int channel, const char* format, va_list args) {
    using namespace error_detail;
    setUp();
    // Tested before formatting, so a print on a channel that is off costs little.
    if (!validChannel(channel) || !(gChannels[channel].flags & kOn)) return;
    char text[kPrintBuffer];
    // Formatted once and shared by the devices, since an argument list cannot be walked a second
    // time without a copy. Text beyond 8191 characters is cut.
    std::vsnprintf(text, sizeof text, format, args);
    for (const Device& d : gDevices)
        if ((d.flags & kOn) && d.function) d.function(channel, text);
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

void PRINT_setchannel(int channel, bool on) {
    using namespace error_detail;
    setUp();
    if (!validChannel(channel)) return;
    switchChannel(channel, on);
    // Applied again so that the user's choice wins: with "-file" in PRINT_CHANNEL, switching the
    // file channel on from the program has no effect.
    applyChannelEnvironment();
}

void PRINT_setdevice(int device, bool on) {
    using namespace error_detail;
    setUp();
    if (!validDevice(device)) return;
    switchDevice(device, on);
    applyDeviceEnvironment();
}

bool PRINT_channelon(int channel) {
    using namespace error_detail;
    setUp();
    return validChannel(channel) && (gChannels[channel].flags & kOn);
}

bool PRINT_deviceon(int device) {
    using namespace error_detail;
    setUp();
    return validDevice(device) && (gDevices[device].flags & kOn);
}

void PRINT_namechannel(int channel, const char* name) {
    using namespace error_detail;
    setUp();
    if (!validChannel(channel)) return;
    copyName(gChannels[channel].name, name);
    // The new name may be one that the environment mentions, so a channel named late still gets
    // its switch.
    applyChannelEnvironment();
}

void PRINT_registerdevice(int device, const char* name, PrintDeviceFunction function) {
    using namespace error_detail;
    setUp();
    if (!validDevice(device)) return;
    copyName(gDevices[device].name, name);
    gDevices[device].function = function;
    // Without a function the device is switched off. A newly registered function does not switch
    // it on; that takes PRINT_setdevice or a matching token in PRINT_DEVICE.
    if (!function) gDevices[device].flags &= ~kOn;
    applyDeviceEnvironment();
}

int PRINT_calldevice(int device, int channel, const char* text) {
    using namespace error_detail;
    setUp();
    // Calls the device whether it is on or off; only a missing function or a bad number gives 0.
    if (!validDevice(device) || !gDevices[device].function) return 0;
    gDevices[device].function(channel, text ? text : "");
    return 1;
}

void PRINT_reset() {
    using namespace error_detail;
    // Closed first, while the file log entry is still in use. With gSetUp cleared, the next print
    // reads the environment afresh.
    PRINTFILE_close();
    loadDefaults();
    gSetUp = false;
}

// ---- Print file ----------------------------------------------------------------------------

bool PRINTFILE_open(const char* fileName) {
    using namespace error_detail;
    // Must run before the flag is set below, because the first setUp switches the devices off.
    setUp();
    PRINTFILE_close();
    gPrintFile = fileName ? std::fopen(fileName, "w+") : nullptr;
    if (!gPrintFile) {
        std::fprintf(stderr, "Failed to open %s for writing.\n", fileName ? fileName : "(null)");
        return false;
    }
    // Registered so that the file is also closed when the exit list runs. Closing twice does no
    // harm, as the pointer is cleared.
    SYS_addexit(PRINTFILE_close);
    // Set directly, without applying PRINT_DEVICE, so opening a print file switches the log on
    // even if the environment had it off.
    gDevices[PRINT_DEVICE_FILELOG].flags |= kOn;
    return true;
}

void PRINTFILE_print(int, const char* text) {
    using namespace error_detail;
    if (!gPrintFile || !text) return;
    const size_t length = std::strlen(text);
    const size_t written = std::fwrite(text, 1, length, gPrintFile);
    // Flushed at once so that the log survives a crash and a failed write is seen here.
    if (written < length || std::fflush(gPrintFile) != 0)
        std::fputs("PRINTFILE_print: write failed.\n", stderr);
}

void PRINTFILE_close() {
    using namespace error_detail;
    if (gPrintFile) {
        std::fclose(gPrintFile);
        gPrintFile = nullptr;
    }
    // Cleared even when no file was open, which also covers an open that failed after closing the
    // previous file.
    gDevices[PRINT_DEVICE_FILELOG].flags &= ~kOn;
}

// ---- Errors and assertions -----------------------------------------------------------------

void SYS_fatal(const char* format, ...) {
    // The message is cut to 511 characters. It is seen only if the alert channel and a device are
    // on, but the process ends either way.
    char text[error_detail::kErrorBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: %s", text);
    // A fatal report is a failure: the process ends with a non-zero status.
    SYS_exitcode(SYS_EXITCODE_FATAL);
}

void SYS_error(const char* format, ...) {
    char text[error_detail::kErrorBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed as an argument to "%s" because the finished text may contain percent signs, which
    // must not be formatted again.
    error_detail::gErrorOutput("%s", text);
    // The error output ends the process; should it ever return, still do not.
    SYS_exitcode(SYS_EXITCODE_FATAL);
}

SYS_AssertHandler SYS_setAssertHandler(SYS_AssertHandler handler) {
    SYS_AssertHandler previous = error_detail::gAssertHandler;
    error_detail::gAssertHandler = handler;
    // Never null, so the caller can keep the result and set it again later. Setting null brings
    // the default handler back.
    return previous ? previous : error_detail::defaultAssertHandler;
}

int SYS_assertfailed(const char* sourceFile, int line, const char* expression) {
    using namespace error_detail;
    if (!sourceFile) sourceFile = "(null)";
    if (!expression) expression = "(null)";
    char text[kErrorBuffer];
    std::snprintf(text, sizeof text, "%s(%d) : Assertion Failed: %s\n", sourceFile, line,
                  expression);
    // Printed before the handler is asked, so the failure is in the log whatever the answer. The
    // buffer is then reused for the longer text shown to the handler.
    PRINT_channel(PRINT_CHANNEL_ALERT, "%s", text);

    std::snprintf(text, sizeof text,
                  "Assertion Failed!\n\nFile:\t%s\nLine:\t%d\n\n\n%s is FALSE\n\n\n(Press Retry "
                  "to debug the application)",
                  sourceFile, line, expression);
    const SYS_AssertHandler handler = gAssertHandler ? gAssertHandler : defaultAssertHandler;
    // Retry returns 1 and ignore returns 0 to the caller; any other answer, including an unknown
    // number from a custom handler, ends the process.
    switch (handler("TUFA Library", text)) {
    case SYS_ASSERT_RETRY:
        return 1;
    case SYS_ASSERT_IGNORE:
        return 0;
    default:
        // Abort is a failure: run the exit list and end with a non-zero status.
        SYS_exitcode(SYS_EXITCODE_ASSERT);
    }
}

void SYS_debugbreak() {}

// ---- 16-bit formatter ----------------------------------------------------------------------

namespace error_detail {

// Bounded writer: keeps counting what was written, never past the last slot before the
// terminator.
struct WideOut {
    char16_t* out;
    size_t capacity; // characters before the terminator
    size_t length;

    void put(char16_t c) {
        // Characters past the end are dropped but still counted, so length can exceed capacity.
        // With capacity 0 the output is not touched at all.
        if (length < capacity) out[length] = c;
        ++length;
    }
    void fill(char16_t c, int count) {
        for (int i = 0; i < count; ++i)
            put(c);
    }
};

struct Spec {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    // Only putFixed uses the precision; the other conversions read it from the format and ignore
    // it.
    int precision = 6;
};

// Lays out a number: sign or prefix, then padding to the width. Zero padding goes between the
// sign or prefix and the digits, so the field never grows past the width.
void putNumber(WideOut& w, const Spec& spec, const char* prefix, const char* digits) {
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    const int digitLength = static_cast<int>(std::strlen(digits));
    // For "%06d" and -42 the prefix is "-" and the digits "42", so the padding is 6 - 1 - 2 = 3
    // and the result "-00042". Left justification overrides the zero flag.
    int padding = spec.width - prefixLength - digitLength;
    if (padding < 0) padding = 0;
    const bool zeroPad = spec.zero && !spec.left;
    if (!spec.left && !zeroPad) w.fill(u' ', padding);
    for (const char* p = prefix; *p; ++p)
        w.put(static_cast<char16_t>(*p));
    if (zeroPad) w.fill(u'0', padding);
    for (const char* p = digits; *p; ++p)
        w.put(static_cast<char16_t>(*p));
    if (spec.left) w.fill(u' ', padding);
}

// The sign of a signed conversion: "-" for negative values, "+" for positive values with "+",
// a blank for zero with "+", a blank for non-negative values with the blank flag.
const char* signPrefix(const Spec& spec, bool negative, bool zero) {
    // With the plus flag, 5 gives "+5", 0 gives " 0" and -5 gives "-5". The plus flag is tested
    // before the blank flag and so wins over it.
    if (negative) return "-";
    if (spec.plus) return zero ? " " : "+";
    if (spec.blank) return " ";
    return "";
}

void putString(WideOut& w, const Spec& spec, const char16_t* s, size_t length) {
    const int padding =
        spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
    if (!spec.left) w.fill(u' ', padding);
    for (size_t i = 0; i < length; ++i)
        w.put(s[i]);
    if (spec.left) w.fill(u' ', padding);
}

// 8-bit characters are widened with sign extension (0x80..0xFF become 0xFF80..0xFFFF).
char16_t widenSigned(char c) {
    // Contrast SYS_strtowide, which does not extend the sign: the byte 0xE9 becomes 0xFFE9 here
    // and 0x00E9 there.
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}

void putUnsigned(WideOut& w, const Spec& spec, unsigned long long value, unsigned base, bool upper,
                 const char* prefix, int minDigits) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[72];
    int n = sizeof digits - 1;
    digits[n] = '\0';
    // Digits are written from the end of the buffer backwards, as the lowest comes first. The loop
    // runs at least once so that 0 prints as "0". A 64-bit value needs at most 22 digits in octal,
    // well within the buffer.
    do {
        digits[--n] = set[value % base];
        value /= base;
    } while (value);
    // Fills up to the minimum number of digits, so the pointer conversions print 0x1A2B as eight
    // digits, "00001a2b" in lower case.
    while (static_cast<int>(sizeof digits) - 1 - n < minDigits && n > 0)
        digits[--n] = '0';
    putNumber(w, spec, prefix, digits + n);
}

void putFixed(WideOut& w, const Spec& spec, double value) {
    char digits[512];
    const bool negative = std::signbit(value) && value != 0.0;
    int precision = spec.precision;
    // Keeps the text inside the buffer: the largest double has 309 digits before the point, which
    // with the point and 100 decimals makes 410 characters.
    if (precision > 100) precision = 100;
    std::snprintf(digits, sizeof digits, "%.*f", precision, std::fabs(value));
    // A value below 1 in magnitude has no digit before the point.
    const char* start = digits;
    // 0.5 prints as ".500000". With precision 0 there is no point, and the single "0" stays.
    if (digits[0] == '0' && digits[1] == '.') start = digits + 1;
    putNumber(w, spec, signPrefix(spec, negative, value == 0.0), start);
}

// "e" and "g" print the integer part of the value as "d" would.
void putIntegerPart(WideOut& w, const Spec& spec, double value) {
    char digits[512];
    // Cuts toward zero: 2.9 prints as "2". -0.5 also counts as zero and prints as "0" without a
    // minus, because the sign is taken from the cut value.
    const double part = std::trunc(value);
    const bool negative = part < 0.0;
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(part));
    putNumber(w, spec, signPrefix(spec, negative, part == 0.0), digits);
}

int readNumber(const char16_t*& p) {
    int value = 0;
    while (*p >= u'0' && *p <= u'9') {
        // Digits are still skipped once the value reaches 100000, but it no longer grows. It stays
        // at or below 999999, so it cannot overflow.
        if (value < 100000) value = value * 10 + (*p - u'0');
        ++p;
    }
    return value;
}

} // namespace error_detail

int SYS_vwsnprintf(char16_t* output, size_t size, const char16_t* format, va_list args) {
    using namespace error_detail;
    // One place is kept for the terminator. With size 0 nothing is written, so output may then be
    // null.
    WideOut w{output, size ? size - 1 : 0, 0};
    if (!format) format = u"";
    for (const char16_t* p = format; *p;) {
        if (*p != u'%') {
            w.put(*p++);
            continue;
        }
        ++p;
        Spec spec;
        // Flags come in any order and may repeat. A leading 0 is taken as a flag here, so the
        // width that follows starts with another digit.
        for (;; ++p) {
            if (*p == u'-')
                spec.left = true;
            else if (*p == u'+')
                spec.plus = true;
            else if (*p == u' ')
                spec.blank = true;
            else if (*p == u'#')
                spec.alternate = true;
            else if (*p == u'0')
                spec.zero = true;
            else
                break;
        }
        if (*p == u'*') {
            ++p;
            // Width, precision and value are taken from the arguments in this order, as they
            // appear in the format.
            spec.width = va_arg(args, int);
            // A negative width from the arguments means left-justified, as in C.
            if (spec.width < 0) {
                spec.left = true;
                // The bound is tested before negating, because the smallest int has no positive
                // counterpart.
                spec.width = spec.width < -100000 ? 100000 : -spec.width;
            }
            if (spec.width > 100000) spec.width = 100000;
        } else {
            spec.width = readNumber(p);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                spec.precision = va_arg(args, int);
                if (spec.precision < 0) spec.precision = 6;
            } else {
                spec.precision = readNumber(p);
            }
        }
        const char16_t conversion = *p;
        if (!conversion) break; // a "%" at the end of the format
        ++p;
        switch (conversion) {
        case u'd':
        case u'i': {
            const int value = va_arg(args, int);
            // Widened before the sign is dropped, so the smallest int, -2147483648, prints
            // correctly.
            const long long wide = value;
            char digits[24];
            std::snprintf(digits, sizeof digits, "%llu",
                          static_cast<unsigned long long>(wide < 0 ? -wide : wide));
            putNumber(w, spec, signPrefix(spec, value < 0, value == 0), digits);
            break;
        }
        case u'u':
            putUnsigned(w, spec, va_arg(args, unsigned), 10, false, "", 1);
            break;
        case u'o':
            putUnsigned(w, spec, va_arg(args, unsigned), 8, false, spec.alternate ? "0" : "", 1);
            break;
        case u'x':
        case u'X':
            putUnsigned(w, spec, va_arg(args, unsigned), 16, conversion == u'X',
                        spec.alternate ? "0x" : "", 1);
            break;
        case u'p':
        case u'P':
            putUnsigned(w, spec, reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16,
                        conversion == u'P', "", 8);
            break;
        case u'f':
            putFixed(w, spec, va_arg(args, double));
            break;
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            putIntegerPart(w, spec, va_arg(args, double));
            break;
        case u'c': {
            const char16_t c = static_cast<char16_t>(va_arg(args, int));
            putString(w, spec, &c, 1);
            break;
        }
        case u'C': {
            const char16_t c = widenSigned(static_cast<char>(va_arg(args, int)));
            putString(w, spec, &c, 1);
            break;
        }
        case u's': {
            const char16_t* s = va_arg(args, const char16_t*);
            if (!s) s = u"(null)";
            putString(w, spec, s, static_cast<size_t>(SYS_wstrlen(s)));
            break;
        }
        case u'S': {
            // An 8-bit string, so each character is widened on the way out instead of going
            // through putString.
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            const size_t length = std::strlen(s);
            const int padding =
                spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
            if (!spec.left) w.fill(u' ', padding);
            for (size_t i = 0; i < length; ++i)
                w.put(widenSigned(s[i]));
            if (spec.left) w.fill(u' ', padding);
            break;
        }
        case u'n': {
            int* count = va_arg(args, int*);
            // Counts the characters produced so far, including those dropped because the output
            // was full.
            if (count) *count = static_cast<int>(w.length);
            break;
        }
        default:
            // An unknown conversion prints its own character and takes no argument. This is also
            // how "%%" gives a percent sign.
            w.put(conversion);
            break;
        }
    }
    if (size) output[w.length < w.capacity ? w.length : w.capacity] = u'\0';
    // The number of characters stored, not the number needed as with snprintf. A result of size -
    // 1 may therefore mean that text was cut.
    return static_cast<int>(w.length < w.capacity ? w.length : w.capacity);
}

int SYS_wsnprintf(char16_t* output, size_t size, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = SYS_vwsnprintf(output, size, format, args);
    va_end(args);
    return length;
}

int SYS_wsprintf(char16_t* output, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    // The caller guarantees room, as for sprintf.
    const int length =
        SYS_vwsnprintf(output, static_cast<size_t>(-1) / sizeof(char16_t), format, args);
    va_end(args);
    return length;
}

// ---- 16-bit string helpers -----------------------------------------------------------------

int SYS_wstrlen(const char16_t* string) {
    int length = 0;
    if (string)
        while (string[length])
            ++length;
    return length;
}

int SYS_wstrchr(const char16_t* string, char16_t character) {
    if (!string) return SYS_WSTR_NOTFOUND;
    // The terminator is not searched, so looking for character 0 gives SYS_WSTR_NOTFOUND.
    for (int i = 0; string[i]; ++i)
        if (string[i] == character) return i;
    return SYS_WSTR_NOTFOUND;
}

int SYS_wstrncmp(const char16_t* a, const char16_t* b, int count) {
    if (!a) a = u"";
    if (!b) b = u"";
    for (int i = 0; i < count; ++i) {
        // The difference of the two character codes, so the order is by code and case matters. A
        // null string compares as an empty one.
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
        // Both strings end here; without this the loop would read past their terminators when
        // count is larger.
        if (!a[i]) break;
    }
    return 0;
}

int SYS_wstrcmp(const char16_t* a, const char16_t* b) {
    if (!a) a = u"";
    if (!b) b = u"";
    for (int i = 0;; ++i) {
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
        if (!a[i]) return 0;
    }
}

int SYS_wstrstr(const char16_t* text, const char16_t* pattern) {
    if (!text) text = u"";
    const int patternLength = SYS_wstrlen(pattern);
    // An empty or null pattern is found at 0, even in an empty text.
    if (patternLength == 0) return 0;
    // A comparison near the end of the text stops at its terminator, which differs from the
    // pattern character there, so nothing beyond the text is read.
    for (int i = 0; text[i]; ++i)
        if (SYS_wstrncmp(pattern, text + i, patternLength) == 0) return i;
    return SYS_WSTR_NOTFOUND;
}

char16_t* SYS_wstrcpy(char16_t* destination, const char16_t* source) {
    if (!source) source = u"";
    int i = 0;
    for (; source[i]; ++i)
        destination[i] = source[i];
    destination[i] = u'\0';
    return destination;
}

const char16_t* SYS_wstrncpy(char16_t* destination, const char16_t* source, int count) {
    if (!source) source = u"";
    int i = 0;
    for (; i < count && source[i]; ++i)
        destination[i] = source[i];
    // The terminator comes on top of count, so the destination needs room for count + 1
    // characters.
    destination[i] = u'\0';
    // Points at the first character not copied, so a long text can be taken in pieces: "Hello"
    // with count 3 stores "Hel" and returns "lo".
    return source + i;
}

int SYS_strtowide(char16_t* destination, const char* source) {
    if (!source) source = "";
    int i = 0;
    // The cast to unsigned keeps characters from 0x80 up at their own value instead of extending
    // the sign.
    for (; source[i]; ++i)
        destination[i] = static_cast<unsigned char>(source[i]);
    destination[i] = u'\0';
    return i;
}

namespace error_detail {

int substitute(char16_t* output, const char16_t* templ, const char16_t* first,
               const char16_t* second, bool hasSecond) {
    // Copies the template and puts the texts in for their marks: "%1 - %2" with "A" and "B" gives
    // "A - B" and returns 5. Inserted text is not scanned again, so a "%1" inside it stays. Only
    // one digit is read, so "%12" is the first text followed by "2". The output must have room for
    // the whole result and its terminator.
    int n = 0;
    for (const char16_t* p = templ ? templ : u""; *p;) {
        const char16_t* insert = nullptr;
        // A null text is replaced by an empty one, so its mark disappears from the result instead
        // of being copied.
        if (p[0] == u'%' && p[1] == u'1')
            insert = first ? first : u"";
        else if (p[0] == u'%' && p[1] == u'2' && hasSecond)
            insert = second ? second : u"";
        if (insert) {
            while (*insert)
                output[n++] = *insert++;
            p += 2;
        } else {
            output[n++] = *p++;
        }
    }
    output[n] = u'\0';
    return n;
}

} // namespace error_detail

int SYS_wsubst(char16_t* output, const char16_t* templ, const char16_t* first,
               const char16_t* second) {
    return error_detail::substitute(output, templ, first, second, true);
}

int SYS_wsubst1(char16_t* output, const char16_t* templ, const char16_t* first) {
    // Without a second text a "%2" in the template is copied unchanged, whereas SYS_wsubst with a
    // null second text removes it.
    return error_detail::substitute(output, templ, first, nullptr, false);
}
