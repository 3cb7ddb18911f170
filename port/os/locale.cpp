/*
 * Turns the locale named by the environment into a Windows language id and splits the current time
 * into local calendar fields. The user and system queries differ only in the variables they list;
 * both pass the first one that is set to languageIdFromLocale, which looks up language and country
 * in two fixed tables.
 */
#include "port/os/locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace locale_detail {

struct LanguageRow {
    const char* language; // ISO 639-1
    int primary;          // Windows primary language id
};

constexpr LanguageRow kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F},
};

struct CountryRow {
    const char* language;
    const char* country;
    int sub;
};

// Countries whose sub-language is not the default (1).
constexpr CountryRow kCountries[] = {
    {"en", "GB", 2}, {"en", "AU", 3}, {"en", "CA", 4}, {"en", "NZ", 5}, {"en", "IE", 6},
    {"fr", "BE", 2}, {"fr", "CA", 3}, {"fr", "CH", 4}, {"de", "CH", 2}, {"de", "AT", 3},
    {"it", "CH", 2}, {"es", "MX", 2}, {"nl", "BE", 2}, {"pt", "PT", 2}, {"pt", "BR", 1},
    {"sv", "FI", 2}, {"zh", "TW", 1}, {"zh", "CN", 2},
};

// The first variable that is set and not empty decides, even when its language is unknown and
// gives 0; later names are not tried then. With none set, the empty text gives US English.
int languageFromEnvironment(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        const char* value = std::getenv(names[i]);
        if (value && *value) return port::languageIdFromLocale(value);
    }
    return port::languageIdFromLocale("");
}

} // namespace locale_detail

namespace port {

int languageIdFromLocale(const char* locale) {
    using namespace locale_detail;
    if (!locale || !*locale || std::strcmp(locale, "C") == 0 ||
        std::strncmp(locale, "C.", 2) == 0 || std::strcmp(locale, "POSIX") == 0)
        return 0x09 | (1 << 10);
    char language[4] = "";
    char country[4] = "";
    size_t i = 0;
    // At most three letters are taken, which leaves room for the closing zero. "english" is cut to
    // "eng", matches no row and gives 0.
    while (i < 3 && std::isalpha(static_cast<unsigned char>(locale[i]))) {
        language[i] = char(std::tolower(static_cast<unsigned char>(locale[i])));
        ++i;
    }
    language[i] = 0;
    // Only a separator right after the language starts a country; the country ends at the first
    // non-letter, so ".UTF-8" or "@euro" is ignored.
    if (locale[i] == '_' || locale[i] == '-') {
        const char* c = locale + i + 1;
        size_t j = 0;
        while (j < 3 && std::isalpha(static_cast<unsigned char>(c[j]))) {
            country[j] = char(std::toupper(static_cast<unsigned char>(c[j])));
            ++j;
        }
        country[j] = 0;
    }
    int primary = 0;
    for (const LanguageRow& row : kLanguages)
        if (std::strcmp(row.language, language) == 0) primary = row.primary;
    if (primary == 0) return 0;
    // A missing or unlisted country keeps 1: "en_US" has no row and still gives 0x0409.
    int sub = 1;
    for (const CountryRow& row : kCountries)
        if (std::strcmp(row.language, language) == 0 && std::strcmp(row.country, country) == 0)
            sub = row.sub;
    // "fr_CA.UTF-8" has primary 0x0C and sub 3, so the id is 0x0C | 0x0C00 = 0x0C0C.
    return primary | (sub << 10);
}

int userLanguageId() {
    static const char* const kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    return locale_detail::languageFromEnvironment(kNames, 3);
}

int systemLanguageId() {
    static const char* const kNames[] = {"LC_ALL", "LANG"};
    return locale_detail::languageFromEnvironment(kNames, 2);
}

LocalTime localTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // tm counts years from 1900 and months from 0, hence the two offsets; its weekday already has
    // Sunday as 0.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

} // namespace port
