/*
 * Finds the first reason a setting text cannot be used, and prints such a reason together with
 * what is drawn instead.
 */
#include "scene/stadium/text_lines.h"

#include "platform/error.h"
#include "port/os/file_lookup.h"

#include <string>

const char* STADIUMTEXT_damage(const char* text, size_t length, int linesNeeded) {
    if (!text || length == 0) return "it is empty";
    int lines = 0;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, because where char is signed, bytes from 0x80 up would be negative and fail
        // the test for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++lines;
        } else if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F || c == 0xFF) {
            return "it holds bytes that are no text";
        }
    }
    if (text[length - 1] != '\n') return "it stops inside a line";
    // "a\nb\n" holds two lines, so needing three fails here.
    if (lines < linesNeeded) return "it ends before the lines that are read";
    return nullptr;
}

void STADIUMFILE_report(const char* owner, const char* name, const char* what,
                        const char* instead) {
    std::string shown = port::shownPath(name);
    PRINT_channel(PRINT_CHANNEL_ALERT, "%s - %s %s: %s.\n", owner, shown.c_str(), what, instead);
}
