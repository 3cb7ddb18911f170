// The text language: localized texts by text id from the current language's database
// ("data/cmn/fe/<code>.db", table "language" {textid, string}), the languages the data offer, a
// fixed cache of the texts the match needs while that database is paged, and the collation that
// orders names under the current language.
//
//   SYSTEM::STRING title = LANG_getManager()->getText(2402);
//   SYSTEM::STRING line = LANG_formatTextWithInt(147, &minutes);   // "{0}" filled
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/string.h"

namespace REDUX {
class Database;
}

// Text id bands of the database objects' names.
enum : int {
    LANG_LEAGUE_BAND = 10000000,  // + 10 x league id + variant (0 name, 2 15-char, 5 further)
    LANG_STADIUM_BAND = 20000000, // + 10 x stadium id
    LANG_TEAM_BAND = 30000000,    // + 10 x team id + variant (0 full, 1 5-char, 2 15-char)
    LANG_TEXT_FIXTURE_COMPETITION = 2402,
    LANG_TEXT_ALPHABET = 5559,
    LANG_TEXT_WEIGHTS = 5560,
    LANG_MAX_LANGUAGES = 16,
    LANG_CACHE_ENTRIES = 255,
    LANG_CACHE_BYTES = 0x8000,
};

class LanguageManager {
  public:
    LanguageManager();
    ~LanguageManager();
    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

    // The localized text: from the cache while it is enabled and holds the id, else from the
    // database. A missing text reads "$<id> not found", an empty one "$<id> is empty".
    SYSTEM::STRING getText(int textId);
    // The database lookup alone (never the cache).
    SYSTEM::STRING lookupText(int textId);

    // Both act on the singleton. setLanguage takes only a language code: three ASCII letters
    // and, once the available languages are known, one of them; anything else is refused
    // (false) and the current language stays.
    static bool setLanguage(const char* code);
    // The current language code.
    static const char* getLanguage();
    bool setLanguageByIndex(int index);

    // Reads "AVAILABLE_LANGS" (codes separated by blanks or commas; the first three characters
    // of each, at most 16; tokens that are not letters are skipped) and creates the string
    // cache. When the list names no language, the default language (or "eng") is the one
    // available language and a line says so.
    void readAvailableLanguages();
    bool isCurrentLanguage(const char* code) const;
    int languageCount() const { return count_; }
    // Code i of the available list ("" outside it).
    const char* languageCode(int index) const;
    const char* firstLanguageCode();
    const char* nextLanguageCode();
    int largestLanguageFile() const { return largestFile_; }

    // Fills the 255 cached texts from the database; releaseDatabase purges the language
    // database and clears the cache.
    void fillStringCache();
    void releaseDatabase();
    // Set in match mode: texts come from the cache.
    void setCacheEnabled(bool enabled) { cacheEnabled_ = enabled; }
    bool cacheEnabled() const { return cacheEnabled_; }

    const SYSTEM::WSTRING& alphabet() const { return alphabet_; }
    const SYSTEM::WSTRING& weights() const { return weights_; }
    // For tests and the language option: installs a collation directly.
    void setCollation(const SYSTEM::WSTRING& alphabet, const SYSTEM::WSTRING& weights);

  private:
    bool applyLanguage(const char* code);
    void addLanguage(const char* code);
    bool lookup(int textId, SYSTEM::STRING* text);

    SYSTEM::STRING code_;
    char codes_[LANG_MAX_LANGUAGES][4];
    int count_ = 0;
    int cursor_ = 0;
    bool cacheEnabled_ = false;
    int largestFile_ = 0;
    SYSTEM::WSTRING alphabet_;
    SYSTEM::WSTRING weights_;
};

// The singleton (built on first use).
LanguageManager* LANG_getManager();
// Text ids that were asked for (getText) and are not in the language database, in rising order,
// since the last clear: at most `capacity` of them are written; the count of them all is returned.
// A run names them, so that a missing text is reported and not only shown as "$N not found".
int LANG_missingTextIds(int* out, int capacity);
void LANG_clearMissingTextIds();
// Destroys the singleton and the string cache so that the next use starts clean.
void LANG_resetForTests();

// "data/cmn/fe/" + code + ".db".
SYSTEM::STRING LANG_buildDatabasePath(const char* code);
bool LANG_isLanguageAvailable(const char* code);
int LANG_getLanguageCount();
const char* LANG_getFirstLanguageCode();
const char* LANG_getNextLanguageCode();
// "OPTIONS/DEFAULT_TEXT_LANGUAGE", "eng" when absent.
const char* LANG_getDefaultLanguageCode();
// "eng" -> "en" and so on; "en" for codes outside the table.
const char* LANG_getTwoLetterCode(const char* code);

// Collation under the current language: ASCII letters compare without regard to case, other
// characters by the language's alphabet and weights; a proper prefix sorts first.
int LANG_compareStrings(const char* a, const char* b);
bool LANG_textsEqual(const char* a, const char* b);
bool LANG_textsDiffer(const char* a, const char* b);

// The localized text of the id used as a "{0}" ("{1}") template.
SYSTEM::STRING LANG_formatTextWithInt(int textId, const int* value);
SYSTEM::STRING LANG_formatTextWithString(int textId, const SYSTEM::STRING& value);
SYSTEM::STRING LANG_formatTextWithText(int textId, const char* const* text);
SYSTEM::STRING LANG_formatTextWithTwoInts(int textId, const int* a, const int* b);

// Names of database objects by id.
SYSTEM::STRING LANG_getStadiumName(int stadiumId);
SYSTEM::STRING LANG_getTeamName(int teamId);
SYSTEM::STRING LANG_getTeamShortName(int teamId);
SYSTEM::STRING LANG_getTeamName15(int teamId);
SYSTEM::STRING LANG_getLeagueName15(int leagueId);
SYSTEM::STRING LANG_getLeagueText5(int leagueId);
// Writes a league's 15-character name into the language database (updates the row of its
// text id, or inserts one). False when the database is not loaded or has no room.
bool LANG_setLeagueName15(int leagueId, const char* text);

// Splits a text into tokens on a delimiter set; characters of the quote set toggle a quoted
// state (in which delimiters are kept) and are dropped.
class TextTokenizer {
  public:
    TextTokenizer(const char* delimiters, const char* quotes, const char* text);
    // The token at the cursor (empty at the end).
    SYSTEM::STRING next() const;
    // Moves past the token and the delimiters that follow it.
    void skip();
    bool atEnd() const { return !*cursor_; }

  private:
    bool isDelimiter(char c) const;
    bool isQuote(char c) const;
    const char* delimiters_;
    const char* quotes_;
    const char* cursor_;
};

namespace DB {
// The match's text cache: 255 fixed ids, sorted, with their texts in a 0x8000-byte memory class.
class LanguageDb {
  public:
    static bool createCache();
    static void fillCache(LanguageManager* manager);
    static void clearCache();
    // The cached text of the id, or null (found false) when the id is not a cached one.
    static const char* findCached(int textId, bool* found);
    // The cached ids in order.
    static const int* cachedIds();
    // Free bytes of the cache's memory class (0 when it is not created).
    static int freeBytes();
};
} // namespace DB
