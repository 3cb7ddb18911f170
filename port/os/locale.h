// The user's language as a Windows language id, and the local time.
#pragma once
#include <cstdint>

namespace port {

// Windows language id of a locale text such as "fr_FR.UTF-8": primary language in the low 10
// bits, sub-language above. Unknown languages give primary id 0; "C", "POSIX" and empty texts
// count as US English.
int languageIdFromLocale(const char* locale);
// The user's language: LC_ALL, else LC_MESSAGES, else LANG.
int userLanguageId();
// The system's language: LC_ALL, else LANG.
int systemLanguageId();

struct LocalTime {
    int32_t year;
    int32_t month;     // 1-12
    int32_t day;       // 1-31
    int32_t dayOfWeek; // 0 = Sunday
    int32_t hour;
    int32_t minute;
    int32_t second;
};
LocalTime localTimeNow();

} // namespace port
