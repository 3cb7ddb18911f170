#include "gamedb/language_services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

namespace language_services_detail {

// Made by the first LANG_getManager call and deleted only by LANG_resetForTests.
LanguageManager* gManager = nullptr;

// The texts the match shows, as runs of consecutive ids.
struct IdRun {
    int first;
    int last;
};
// Both ends are included, so {106, 110} stands for five ids. The runs must ascend without overlap,
// because findIndex searches the expanded list by halves. Their total should equal
// LANG_CACHE_ENTRIES: surplus ids are cut off, and missing ones would leave zeros at the end that
// break the order.
constexpr IdRun kCachedRuns[] = {
    {31, 31},       {53, 53},       {76, 76},       {96, 96},       {104, 104},     {106, 110},
    {500, 505},     {632, 632},     {702, 702},     {719, 719},     {739, 739},     {746, 746},
    {756, 764},     {766, 766},     {776, 776},     {784, 789},     {794, 801},     {804, 804},
    {832, 832},     {835, 835},     {839, 839},     {842, 842},     {844, 844},     {869, 871},
    {878, 879},     {884, 884},     {925, 925},     {1009, 1009},   {1114, 1114},   {1124, 1124},
    {1352, 1352},   {1397, 1397},   {1399, 1399},   {1405, 1405},   {1534, 1534},   {1538, 1539},
    {1550, 1551},   {1559, 1567},   {1569, 1579},   {1581, 1587},   {1592, 1592},   {1647, 1648},
    {1685, 1685},   {1690, 1690},   {1694, 1697},   {1742, 1742},   {1861, 1861},   {1873, 1873},
    {1878, 1879},   {2127, 2127},   {2130, 2132},   {2134, 2144},   {2146, 2148},   {2150, 2157},
    {2190, 2203},   {3217, 3217},   {5019, 5019},   {5065, 5075},   {5077, 5102},   {5105, 5107},
    {5200, 5219},   {5230, 5230},   {5342, 5361},   {5367, 5367},   {5563, 5566},   {5571, 5572},
    {5759, 5759},   {6356, 6356},   {6397, 6397},   {9072, 9072},   {10108, 10108}, {10111, 10111},
    {10593, 10595}, {10750, 10750}, {10752, 10752}, {10755, 10756},
};

// A cached text: texts of more than one character live in a block of the cache's class.
struct CacheString {
    int length;
    char inlineText[4];
    // Owned by the entry, and null while the text is held inline. It must be freed by the
    // allocator that gave it, which gCache.heapFallback tells.
    char* data;
    const char* text() const { return data ? data : inlineText; }
};

struct CacheEntry {
    int id;
    CacheString text;
};

// The storage exists when classNumber is 0 or more or heapFallback is set; with neither,
// createCache has still to run. The ids do not depend on the storage and survive clearCache.
struct Cache {
    CacheEntry entries[LANG_CACHE_ENTRIES];
    bool idsFilled = false;
    void* block = nullptr; // the class's region
    int classNumber = -1;
    bool heapFallback = false; // no memory manager: blocks come from the C heap
};
Cache gCache;

// Expands the runs into single ids with empty texts. The first five runs hold one id each and take
// entries 0 to 4, so {106, 110} takes entries 5 to 9.
void fillIds() {
    if (gCache.idsFilled) return;
    int n = 0;
    for (const IdRun& run : kCachedRuns)
        for (int id = run.first; id <= run.last && n < LANG_CACHE_ENTRIES; ++id)
            gCache.entries[n++] = {id, {0, {0}, nullptr}};
    gCache.idsFilled = true;
}

// Reads heapFallback to choose the allocator, so strings have to be released before that flag is
// changed.
void releaseString(CacheString& s) {
    if (s.data) {
        if (gCache.heapFallback)
            std::free(s.data);
        else
            MEM_free(s.data);
    }
    s = {0, {0}, nullptr};
}

// The old text goes first, so if no block can be had the entry is left empty and findCached sends
// the caller to the database instead of giving a stale text.
void storeString(CacheString& s, const SYSTEM::STRING& text) {
    releaseString(s);
    int length = text.Length();
    // One character and its terminator take two of the four inline bytes, which saves a block for
    // the shortest texts.
    if (length <= 1) {
        s.length = length;
        std::memcpy(s.inlineText, text.c_str(), size_t(length) + 1);
        return;
    }
    char* block = nullptr;
    if (gCache.heapFallback)
        block = static_cast<char*>(std::malloc(size_t(length) + 1));
    else if (gCache.classNumber >= 0)
        block = static_cast<char*>(
            MEM_allocquiet("DB::LanguageDb::string", length + 1, MemType(gCache.classNumber)));
    if (!block) {
        // The class is full: the text is left to the database lookup.
        PRINT_printf("Lang DB Cache: no room for a text of %i bytes\n", length);
        return;
    }
    std::memcpy(block, text.c_str(), size_t(length) + 1);
    s.length = length;
    s.data = block;
}

// Binary search over the ascending ids, ending with a test of the two last candidates.
int findIndex(int textId) {
    // The bounds move to middle itself, not past it, so the range cannot shrink below two
    // neighbours. With low 4 and high 5 the next middle is 4 again; the break ends the loop there,
    // and both ends are then tested.
    int low = 0;
    int high = LANG_CACHE_ENTRIES - 1;
    int middle = (LANG_CACHE_ENTRIES - 1) / 2;
    while (middle < high) {
        int id = gCache.entries[middle].id;
        if (id == textId) return middle;
        if (id < textId)
            low = middle;
        else
            high = middle;
        int next = low + (high - low) / 2;
        if (next <= low) break;
        middle = next;
    }
    if (gCache.entries[low].id == textId) return low;
    if (gCache.entries[high].id == textId) return high;
    return -1;
}

// One to three ASCII letters (an entry of the available list).
bool isLetters(const char* code) {
    size_t n = code ? std::strlen(code) : 0;
    if (n == 0 || n > 3) return false;
    // The cast matters: isalpha is undefined for a negative char, which bytes above 127 would be
    // where char is signed.
    for (size_t i = 0; i < n; ++i)
        if (!std::isalpha(static_cast<unsigned char>(code[i]))) return false;
    return true;
}

// Stricter than isLetters, which also takes one or two letters: a code that is to be applied must
// have exactly three.
bool isCodeText(const char* code) {
    return code && std::strlen(code) == 3 && isLetters(code);
}

// The default language's code, or "eng" when the setting is no code: it names the language file.
const char* defaultCode() {
    const char* code = LANG_getDefaultLanguageCode();
    return isCodeText(code) ? code : "eng";
}

// One character of UTF-8 text (as the names use it); 0 at the end.
uint32_t nextChar(const char** cursor) {
    // At the end of the text the cursor stays where it is, so a caller can go on asking and get 0
    // again. ASCII is handled here without the decoder.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    if (!*p) return 0;
    if (*p < 0x80) {
        ++*cursor;
        return *p;
    }
    return SYSTEM::UTF8_DecodeChar(cursor);
}

// The position of a character in the alphabet, which is also the position of its weight. Units are
// compared one by one, so a character above 0xFFFF is not found and gives -1.
int alphabetIndex(const SYSTEM::WSTRING& alphabet, uint32_t c) {
    const char16_t* a = alphabet.c_str();
    for (int i = 0; i < alphabet.Length(); ++i)
        if (uint32_t(a[i]) == c) return i;
    return -1;
}

} // namespace language_services_detail

namespace lsd = language_services_detail;

// ------------------------------------------------------------------------------ the manager

LanguageManager::LanguageManager() {
    // The constructor must not ask for the language database: creating that object asks the
    // manager for its language, and gManager is still null here, so the two would call each other
    // without end.
    std::memset(codes_, 0, sizeof codes_);
    code_ = SYSTEM::STRING(lsd::defaultCode());
}

LanguageManager::~LanguageManager() = default;

LanguageManager* LANG_getManager() {
    if (!lsd::gManager) lsd::gManager = new LanguageManager();
    return lsd::gManager;
}

void LANG_resetForTests() {
    DB::LanguageDb::clearCache();
    delete lsd::gManager;
    lsd::gManager = nullptr;
    LANG_clearMissingTextIds();
}

namespace language_services_detail {
// Ids asked for and not found, and the cached ids whose texts the database lacked when the cache
// was filled (a cache hit on one of those is a missing text too); both sorted.
std::vector<int> gMissingAsked, gMissingCached;

// The stand-in lookupText gives for an id the database lacks or holds empty.
bool isStandIn(const SYSTEM::STRING& text, int id) {
    // The two formats must match those in lookupText to the letter, or missing texts would no
    // longer be noted. For id 31 they are "$31 not found" and "$31 is empty".
    char missing[48], empty[48];
    std::snprintf(missing, sizeof missing, "$%d not found", id);
    std::snprintf(empty, sizeof empty, "$%d is empty", id);
    return std::strcmp(text.c_str(), missing) == 0 || std::strcmp(text.c_str(), empty) == 0;
}

// Keeps the list ascending and free of duplicates; the binary search in getText relies on that
// order.
void addSorted(std::vector<int>& ids, int id) {
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at == ids.end() || *at != id) ids.insert(at, id);
}
} // namespace language_services_detail

// Returns the full count even when fewer ids fit or out is null, so a first call with null gives
// the size needed. With five ids missing and a capacity of three, three are written and 5 is
// returned.
int LANG_missingTextIds(int* out, int capacity) {
    const int n = int(lsd::gMissingAsked.size());
    for (int i = 0; out && i < n && i < capacity; ++i)
        out[i] = lsd::gMissingAsked[size_t(i)];
    return n;
}

// The list made at the last cache fill is kept, so asking again for one of those ids through the
// cache notes it again.
void LANG_clearMissingTextIds() {
    lsd::gMissingAsked.clear();
}

// Leaves *text untouched when it returns false. The engine current before the query is restored on
// each path, so callers working on another database are not disturbed.
bool LanguageManager::lookup(int textId, SYSTEM::STRING* text) {
    DB::Engine* previous = DB::getCurrent();
    REDUX::Database* db = GAMEDB_getLanguageDatabase();
    DB::Interface* iface = db ? db->getInterface() : nullptr;
    bool found = false;
    if (iface) {
        DB::Query q = iface->table("language");
        q.where(DB::FieldEquals("textid", textId));
        DB::ResultSet* rs = q.execute();
        // Exactly one row counts as found; an id with several rows is treated like one with none.
        if (rs && rs->count() == 1) {
            *text = rs->row(0).getString("string");
            found = true;
        }
        if (rs) rs->release();
        q.release();
    }
    DB::setCurrent(previous);
    return found;
}

SYSTEM::STRING LanguageManager::lookupText(int textId) {
    SYSTEM::STRING text;
    char line[48];
    if (!lookup(textId, &text)) {
        std::snprintf(line, sizeof line, "$%d not found", textId);
        return SYSTEM::STRING(line);
    }
    if (text.Length() == 0) {
        std::snprintf(line, sizeof line, "$%d is empty", textId);
        return SYSTEM::STRING(line);
    }
    return text;
}

SYSTEM::STRING LanguageManager::getText(int textId) {
    if (cacheEnabled_) {
        bool found = false;
        // Three outcomes: a cached text is returned at once; a listed id without a text goes to
        // the database without a note; an id outside the list is reported on the channel and then
        // looked up.
        const char* cached = DB::LanguageDb::findCached(textId, &found);
        if (found && cached) {
            if (std::binary_search(lsd::gMissingCached.begin(), lsd::gMissingCached.end(), textId))
                lsd::addSorted(lsd::gMissingAsked, textId);
            return SYSTEM::STRING(cached);
        }
        // A note for the developer who keeps the cache's list, not for a player: on the general
        // channel (PRINT_CHANNEL=general shows it).
        if (!found)
            PRINT_channel(PRINT_CHANNEL_GENERAL,
                          ">>>>>> Lang DB Cache Miss: %i.  Add this to the IDs in "
                          "database/lang_string_cache_ids.inc\n",
                          textId);
    }
    SYSTEM::STRING text = lookupText(textId);
    if (lsd::isStandIn(text, textId)) lsd::addSorted(lsd::gMissingAsked, textId);
    return text;
}

bool LanguageManager::setLanguage(const char* code) {
    return LANG_getManager()->applyLanguage(code);
}

// The pointer leads into the manager's own string, so it should be used before the next change of
// language.
const char* LanguageManager::getLanguage() {
    return LANG_getManager()->code_.c_str();
}

// A refused code changes nothing. While the list of languages is still empty, any three-letter
// code is accepted, since there is nothing to compare it with.
bool LanguageManager::applyLanguage(const char* code) {
    // The code becomes part of a data file path: nothing but a known code is taken.
    if (!lsd::isCodeText(code) || (count_ > 0 && !LANG_isLanguageAvailable(code))) {
        PRINT_printf("LANG - language code refused: %.16s\n", code ? code : "(null)");
        return false;
    }
    code_ = SYSTEM::STRING(code);
    // The path is changed before the cache is refilled and the collation texts are looked up,
    // because both read the language database.
    REDUX::Database* db = GAMEDB_getLanguageDatabase();
    if (db) db->SetPath(LANG_buildDatabasePath(code).c_str());
    if (DB::LanguageDb::createCache()) fillStringCache();
    SYSTEM::STRING alphabet;
    SYSTEM::STRING weights;
    // Without both texts every non-ASCII character compares equal.
    if (lookup(LANG_TEXT_ALPHABET, &alphabet) && lookup(LANG_TEXT_WEIGHTS, &weights)) {
        alphabet_ = alphabet.ToWide();
        weights_ = weights.ToWide();
    } else {
        alphabet_ = SYSTEM::WSTRING();
        weights_ = SYSTEM::WSTRING();
    }
    return true;
}

// An index outside the list returns false and leaves the language as it was.
bool LanguageManager::setLanguageByIndex(int index) {
    if (index < 0 || index >= count_) return false;
    char code[4];
    std::memcpy(code, codes_[index], sizeof code);
    return applyLanguage(code);
}

// Rebuilds the list from the setting: "eng,fre ger" gives three languages, and a longer word is
// cut to its first three characters. The loop stops at LANG_MAX_LANGUAGES, the bound addLanguage
// relies on.
void LanguageManager::readAvailableLanguages() {
    count_ = 0;
    cursor_ = 0;
    largestFile_ = 0;
    const char* list = SettingsDatabase::Instance().GetStringDefault("AVAILABLE_LANGS", "");
    TextTokenizer tokens(" \t\n,", "", list ? list : "");
    while (!tokens.atEnd() && count_ < LANG_MAX_LANGUAGES) {
        SYSTEM::STRING token = tokens.next();
        // Moving on before the code is checked lets the continue below reach the next token
        // instead of meeting the same one for ever.
        tokens.skip();
        char code[4];
        std::snprintf(code, sizeof code, "%.3s", token.c_str());
        // A code becomes part of a data file path: letters only.
        if (!lsd::isLetters(code)) {
            if (*code) PRINT_printf("LANG - \"AVAILABLE_LANGS\": %s is no language code\n", code);
            continue;
        }
        addLanguage(code);
    }
    if (count_ == 0) {
        // Data sets and settings without the list still have one language: the default one.
        const char* fallback = lsd::defaultCode();
        PRINT_printf("LANG - \"AVAILABLE_LANGS\" names no language: using \"%s\"\n", fallback);
        addLanguage(fallback);
    }
    // During GAMEDB_init this claims the cache's storage before the databases are loaded.
    DB::LanguageDb::createCache();
}

// The caller must make sure there is a free slot. The largest file size is gathered here because
// front-end mode uses it for the language buffer.
void LanguageManager::addLanguage(const char* code) {
    std::snprintf(codes_[count_], sizeof codes_[count_], "%.3s", code);
    int size = DATAFILE_size(LANG_buildDatabasePath(codes_[count_]).c_str());
    if (size > largestFile_) largestFile_ = size;
    ++count_;
}

// Goes through LANG_compareStrings, so "ENG" matches "eng"; LANG_isLanguageAvailable, in contrast,
// compares exactly.
bool LanguageManager::isCurrentLanguage(const char* code) const {
    return LANG_compareStrings(code_.c_str(), code ? code : "") == 0;
}

const char* LanguageManager::languageCode(int index) const {
    return index >= 0 && index < count_ ? codes_[index] : "";
}

const char* LanguageManager::firstLanguageCode() {
    cursor_ = 0;
    return languageCode(0);
}

// The cursor stops at the count, so once the list is used up each further call gives "" and a walk
// can end on the empty code.
const char* LanguageManager::nextLanguageCode() {
    if (cursor_ < count_) ++cursor_;
    return languageCode(cursor_);
}

void LanguageManager::fillStringCache() {
    DB::LanguageDb::fillCache(this);
}

// The database object, the manager and its current code remain; only the loaded data and the
// cached texts go.
void LanguageManager::releaseDatabase() {
    REDUX::Database* db = GAMEDB_getLanguageDatabase();
    if (db) db->Unload();
    DB::LanguageDb::clearCache();
}

// The two texts run in parallel: the weight at a position belongs to the alphabet character at
// that position. The next successful applyLanguage replaces both.
void LanguageManager::setCollation(const SYSTEM::WSTRING& alphabet,
                                   const SYSTEM::WSTRING& weights) {
    alphabet_ = alphabet;
    weights_ = weights;
}

// ------------------------------------------------------------------------------- the cache

namespace DB {

bool LanguageDb::createCache() {
    lsd::fillIds();
    // Storage that already exists is kept, so repeated calls are harmless to texts already stored.
    if (lsd::gCache.classNumber >= 0 || lsd::gCache.heapFallback) return true;
    int number = MEMCLASS_getfree();
    bool numberFree = number >= 2 && number < MEM_CLASSES;
    void* block =
        numberFree ? MEM_allocquiet("DB::LanguageDb::string cache", LANG_CACHE_BYTES, 0) : nullptr;
    if (block && MEMCLASS_create(number, "DB::LanguageDb::String cache", block, LANG_CACHE_BYTES, 8,
                                 32, 4, false, false, true) > 0) {
        lsd::gCache.block = block;
        lsd::gCache.classNumber = number;
        MEM_validate(number);
        return true;
    }
    // Reached with a block when the class could not be made on it; the block is returned before
    // the C heap takes over.
    if (block) MEM_free(block);
    // Without the memory manager (tools, tests) the texts are held on the C heap.
    lsd::gCache.heapFallback = true;
    return true;
}

void LanguageDb::fillCache(LanguageManager* manager) {
    if (!manager || !createCache()) return;
    lsd::gMissingCached.clear();
    for (lsd::CacheEntry& e : lsd::gCache.entries) {
        const SYSTEM::STRING text = manager->lookupText(e.id);
        if (lsd::isStandIn(text, e.id)) lsd::addSorted(lsd::gMissingCached, e.id);
        lsd::storeString(e.text, text);
    }
    // The cache's size is the developer's to tune; a player has no use for it.
    PRINT_channel(PRINT_CHANNEL_GENERAL, "Lang DB Cache size: %i. Num Strings: %i. Free Mem: %i\n",
                  LANG_CACHE_BYTES, LANG_CACHE_ENTRIES, freeBytes());
}

// Works from the inside out: the strings live in the class and the class lives in the block, so
// each goes before what holds it. The reset fields let createCache start afresh.
void LanguageDb::clearCache() {
    for (lsd::CacheEntry& e : lsd::gCache.entries)
        lsd::releaseString(e.text);
    if (lsd::gCache.classNumber >= 0) {
        MEMCLASS_destroy(lsd::gCache.classNumber);
        MEM_free(lsd::gCache.block);
    }
    lsd::gCache.classNumber = -1;
    lsd::gCache.block = nullptr;
    lsd::gCache.heapFallback = false;
}

// A null result has two meanings, and found separates them: false for an id outside the list, true
// for a listed id without a stored text. The text belongs to the cache and lasts until the next
// fill or clear.
const char* LanguageDb::findCached(int textId, bool* found) {
    lsd::fillIds();
    int index = lsd::findIndex(textId);
    if (found) *found = index >= 0;
    if (index < 0) return nullptr;
    const lsd::CacheString& s = lsd::gCache.entries[index].text;
    // An entry never filled (or without room) is answered by the database.
    if (s.length == 0 && s.inlineText[0] == 0 && !s.data) return nullptr;
    return s.text();
}

const int* LanguageDb::cachedIds() {
    lsd::fillIds();
    // One array shared by all callers and rewritten on each call; it holds LANG_CACHE_ENTRIES ids
    // in ascending order.
    static int ids[LANG_CACHE_ENTRIES];
    for (int i = 0; i < LANG_CACHE_ENTRIES; ++i)
        ids[i] = lsd::gCache.entries[i].id;
    return ids;
}

// Gives 0 on the C heap too, where there is no class to measure.
int LanguageDb::freeBytes() {
    if (lsd::gCache.classNumber < 0) return 0;
    return MEM_totalfree(MemType(lsd::gCache.classNumber));
}

} // namespace DB

// -------------------------------------------------------------------------- free functions

SYSTEM::STRING LANG_buildDatabasePath(const char* code) {
    char path[32];
    std::snprintf(path, sizeof path, "data/cmn/fe/%.3s.db", code ? code : "");
    return SYSTEM::STRING(path);
}

bool LANG_isLanguageAvailable(const char* code) {
    if (!code) return false;
    LanguageManager* m = LANG_getManager();
    for (int i = 0; i < m->languageCount(); ++i)
        if (std::strcmp(m->languageCode(i), code) == 0) return true;
    return false;
}

int LANG_getLanguageCount() {
    return LANG_getManager()->languageCount();
}

const char* LANG_getFirstLanguageCode() {
    return LANG_getManager()->firstLanguageCode();
}

const char* LANG_getNextLanguageCode() {
    return LANG_getManager()->nextLanguageCode();
}

// Replaces only an absent or empty setting; whether the value has the form of a code is checked by
// defaultCode.
const char* LANG_getDefaultLanguageCode() {
    const char* code =
        SettingsDatabase::Instance().GetStringDefault("OPTIONS/DEFAULT_TEXT_LANGUAGE", "eng");
    return code && *code ? code : "eng";
}

// Null and codes outside the table give "en".
const char* LANG_getTwoLetterCode(const char* code) {
    static const char* const kCodes[][2] = {
        {"dan", "da"}, {"dut", "nl"}, {"eng", "en"}, {"fre", "fr"}, {"ger", "de"},
        {"gre", "el"}, {"ita", "it"}, {"jpn", "ja"}, {"kor", "ko"}, {"nor", "no"},
        {"pol", "pl"}, {"por", "pt"}, {"spa", "es"}, {"swe", "sv"}};
    if (code)
        for (const auto& c : kCodes)
            if (std::strcmp(c[0], code) == 0) return c[1];
    return "en";
}

// Orders two UTF-8 texts, ignoring case for ASCII letters: "abc" against "ABD" gives -1 at the
// third character. A null text counts as empty. The result is negative, zero or positive as a
// sorts before, with or after b.
int LANG_compareStrings(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    const LanguageManager* m = LANG_getManager();
    const SYSTEM::WSTRING& alphabet = m->alphabet();
    const SYSTEM::WSTRING& weights = m->weights();
    for (;;) {
        // The end of a is tested before b is read, so b still points at its unread rest when the
        // loop ends, as the last line needs.
        uint32_t ca = lsd::nextChar(&a);
        if (ca == 0) break;
        uint32_t cb = lsd::nextChar(&b);
        if (cb == 0) return 1;
        if (ca < 128 && cb < 128) {
            int ua = std::toupper(int(ca));
            int ub = std::toupper(int(cb));
            if (ua != ub) return ua < ub ? -1 : 1;
            continue;
        }
        // Reached when at least one of the two is not ASCII; both are then placed by the alphabet,
        // so an ASCII letter also needs an entry there to be told apart.
        int ia = lsd::alphabetIndex(alphabet, ca);
        int ib = lsd::alphabetIndex(alphabet, cb);
        if (ia < 0 || ib < 0) continue; // characters outside the alphabet compare equal
        // A character beyond the end of the weights counts as weight 0. Equal weights make two
        // characters equal; when the weights differ, the position in the alphabet decides the
        // order, not the weight.
        char16_t wa = ia < weights.Length() ? weights.c_str()[ia] : 0;
        char16_t wb = ib < weights.Length() ? weights.c_str()[ib] : 0;
        if (wa != wb) return ia < ib ? -1 : 1;
    }
    // The texts agree as far as a goes, so a is smaller if b has anything left.
    return *b ? -1 : 0;
}

bool LANG_textsEqual(const char* a, const char* b) {
    return LANG_compareStrings(a, b) == 0;
}

bool LANG_textsDiffer(const char* a, const char* b) {
    return LANG_compareStrings(a, b) != 0;
}

SYSTEM::STRING LANG_formatTextWithInt(int textId, const int* value) {
    return SYSTEM::FormatWithInt(LANG_getManager()->getText(textId), value);
}

SYSTEM::STRING LANG_formatTextWithString(int textId, const SYSTEM::STRING& value) {
    return SYSTEM::FormatWithString(LANG_getManager()->getText(textId), value);
}

SYSTEM::STRING LANG_formatTextWithText(int textId, const char* const* text) {
    return SYSTEM::FormatWithText(LANG_getManager()->getText(textId), text);
}

SYSTEM::STRING LANG_formatTextWithTwoInts(int textId, const int* a, const int* b) {
    return SYSTEM::FormatWithTwoInts(LANG_getManager()->getText(textId), a, b);
}

// Names are found by arithmetic: each stadium, team or league has a step of ten ids in its band,
// and a small offset picks the variant. Team 7 has its name at LANG_TEAM_BAND + 70 and its short
// name at + 71.
SYSTEM::STRING LANG_getStadiumName(int stadiumId) {
    return LANG_getManager()->getText(LANG_STADIUM_BAND + 10 * stadiumId);
}
SYSTEM::STRING LANG_getTeamName(int teamId) {
    return LANG_getManager()->getText(LANG_TEAM_BAND + 10 * teamId);
}
SYSTEM::STRING LANG_getTeamShortName(int teamId) {
    return LANG_getManager()->getText(LANG_TEAM_BAND + 10 * teamId + 1);
}
SYSTEM::STRING LANG_getTeamName15(int teamId) {
    return LANG_getManager()->getText(LANG_TEAM_BAND + 10 * teamId + 2);
}
SYSTEM::STRING LANG_getLeagueName15(int leagueId) {
    return LANG_getManager()->getText(LANG_LEAGUE_BAND + 10 * leagueId + 2);
}
SYSTEM::STRING LANG_getLeagueText5(int leagueId) {
    return LANG_getManager()->getText(LANG_LEAGUE_BAND + 10 * leagueId + 5);
}

// Writes the text that LANG_getLeagueName15 reads, with the same id formula. Returns false when
// the language database has no interface or when no row was written; null is stored as an empty
// text.
bool LANG_setLeagueName15(int leagueId, const char* text) {
    REDUX::Database* db = GAMEDB_getLanguageDatabase();
    DB::Interface* iface = db ? db->getInterface() : nullptr;
    if (!iface) return false;
    DB::Engine* previous = DB::getCurrent();
    int textId = LANG_LEAGUE_BAND + 10 * leagueId + 2;
    DB::TextFieldValue value("string", text ? text : "");
    DB::Query q = iface->table("language");
    q.where(DB::FieldEquals("textid", textId));
    bool ok;
    // An existing row is updated and a missing one inserted, so the id does not end up with a
    // second row, which lookup would treat as not found.
    if (q.count() > 0) {
        ok = q.update({&value}) > 0;
    } else {
        DB::RowInserter inserter =
            iface->openWriter(DB::RowKey("textid", textId)).insertInto("language");
        ok = inserter.insert({&value});
    }
    q.release();
    DB::setCurrent(previous);
    return ok;
}

// ------------------------------------------------------------------------------- tokenizer

TextTokenizer::TextTokenizer(const char* delimiters, const char* quotes, const char* text)
    : delimiters_(delimiters ? delimiters : ""), quotes_(quotes ? quotes : ""),
      cursor_(text ? text : "") {
    // Leading delimiters are passed here, so the first next() starts on a token and a text of
    // delimiters alone is at its end at once. The text is not copied and must outlive the
    // tokenizer.
    while (*cursor_ && isDelimiter(*cursor_))
        ++cursor_;
}

bool TextTokenizer::isDelimiter(char c) const {
    // The test for zero is needed because strchr also finds the terminator, which would make the
    // end of the text a delimiter.
    return c && std::strchr(delimiters_, c) != nullptr;
}

bool TextTokenizer::isQuote(char c) const {
    return c && std::strchr(quotes_, c) != nullptr;
}

// Reads the token without moving on; skip() does that, so each next() needs a skip() after it.
// Quotes are dropped and shield delimiters: with comma and double quote set, "a,b",c gives a,b
// first. A quote left open runs to the end of the text.
SYSTEM::STRING TextTokenizer::next() const {
    SYSTEM::STRING token;
    bool quoted = false;
    for (const char* p = cursor_; *p; ++p) {
        if (isQuote(*p)) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && isDelimiter(*p)) break;
        char one[2] = {*p, 0};
        token.Append(SYSTEM::STRING(one));
    }
    return token;
}

// Must follow the same quote rule as next(), or the two would disagree on where a token ends. The
// second loop passes the whole run of delimiters, so "eng,,fre" gives two tokens and no empty one
// between.
void TextTokenizer::skip() {
    bool quoted = false;
    while (*cursor_) {
        if (isQuote(*cursor_))
            quoted = !quoted;
        else if (!quoted && isDelimiter(*cursor_))
            break;
        ++cursor_;
    }
    while (*cursor_ && isDelimiter(*cursor_))
        ++cursor_;
}
