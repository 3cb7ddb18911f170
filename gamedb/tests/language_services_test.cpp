// Localized texts by id, the match's text cache, formatting, collation and the language choice.
#include "gamedb/language_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/tests/services_fixture.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"

using gamedb_services_test::ServicesWorld;

namespace {

// Makes a std::string, so that EXPECT_EQ compares the characters and prints them on failure.
std::string str(const SYSTEM::STRING& s) {
    return s.c_str();
}

TEST(LanguageManager, TextsByIdAndTheLinesForMissingAndEmptyTexts) {
    ServicesWorld world;
    LanguageManager* lang = LANG_getManager();
    EXPECT_EQ(str(lang->getText(2133)), "Golden goal");
    // The two failures read differently: 123456 has no row, while 77 has a row whose text is
    // empty.
    EXPECT_EQ(str(lang->getText(123456)), "$123456 not found");
    EXPECT_EQ(str(lang->getText(77)), "$77 is empty");
    EXPECT_EQ(str(LANG_getLeagueName15(3)), "Third League");
}

TEST(LanguageManager, TheCacheAnswersItsIdsWithoutTheDatabase) {
    ServicesWorld world;
    LanguageManager* lang = LANG_getManager();
    // The cache has to be filled while the database is still loaded; switching it on afterwards
    // makes lookups try it first.
    lang->fillStringCache();
    lang->setCacheEnabled(true);
    GAMEDB_getLanguageDatabase()->Unload(); // only the cache can answer now
    EXPECT_EQ(str(lang->getText(2134)), "Extra time");
    EXPECT_EQ(str(lang->getText(2133)), "$2133 not found") << "a miss goes to the database";
    lang->setCacheEnabled(false);
    // The same id was answered a moment ago, so switching the cache off really sends the lookup
    // back to the unloaded database.
    EXPECT_EQ(str(lang->getText(2134)), "$2134 not found");
}

// A text the match asks for and the database lacks is named once, whether the cache or the
// database answered: the run reports the ids at its end.
TEST(LanguageManager, TextsAskedForAndMissingAreNamedOnceInOrder) {
    ServicesWorld world;
    // The record of missing ids outlives a single test, so it is emptied before and after use.
    LANG_clearMissingTextIds();
    LanguageManager* lang = LANG_getManager();
    // The returned texts are ignored here; the calls are made for the ids they leave in the
    // record.
    lang->getText(123456);
    lang->getText(77); // empty
    lang->getText(2133);
    lang->getText(123456);
    lang->fillStringCache();
    lang->setCacheEnabled(true);
    lang->getText(10756); // cached, but the database had no text for it
    lang->getText(2134);
    lang->setCacheEnabled(false);
    int ids[2] = {0, 0};
    // The return value is the full number of missing ids, even though the array has room for two.
    // The ids come out in ascending order, so 77 and 10756 fit and 123456 is cut off. It was asked
    // for twice but counts once.
    ASSERT_EQ(LANG_missingTextIds(ids, 2), 3);
    EXPECT_EQ(ids[0], 77);
    EXPECT_EQ(ids[1], 10756);
    int all[4] = {0, 0, 0, 0};
    LANG_missingTextIds(all, 4);
    EXPECT_EQ(all[2], 123456);
    LANG_clearMissingTextIds();
    EXPECT_EQ(LANG_missingTextIds(all, 4), 0);
}

// Strictly ascending order also rules out duplicates in the table.
TEST(LanguageManager, EveryOneOfThe255CachedIdsIsFoundAndNoOther) {
    const int* ids = DB::LanguageDb::cachedIds();
    EXPECT_EQ(ids[0], 31);
    EXPECT_EQ(ids[LANG_CACHE_ENTRIES - 1], 10756);
    for (int i = 0; i < LANG_CACHE_ENTRIES; ++i) {
        bool found = false;
        // The flag starts as the opposite of the expected answer, here and in the loop below, so a
        // lookup that leaves it untouched fails the test.
        DB::LanguageDb::findCached(ids[i], &found);
        EXPECT_TRUE(found) << ids[i];
        if (i > 0) {
            EXPECT_LT(ids[i - 1], ids[i]);
        }
    }
    // 30 and 10757 lie just outside the first and last cached ids, 31 and 10756; 105, 2133 and
    // 2145 fall in gaps between them.
    for (int id : {0, 30, 105, 2133, 2145, 10757, 99999999}) {
        bool found = true;
        DB::LanguageDb::findCached(id, &found);
        EXPECT_FALSE(found) << id;
    }
}

TEST(LanguageManager, FormattingFillsTheTemplatesOfTexts) {
    ServicesWorld world;
    // The arguments are passed by address, the text as a pointer to the char pointer, so they need
    // to be named variables.
    int minute = 42, a = 2, b = 1;
    const char* name = "Smith";
    EXPECT_EQ(str(LANG_formatTextWithInt(500, &minute)), "Goal by 42");
    EXPECT_EQ(str(LANG_formatTextWithTwoInts(501, &a, &b)), "2 - 1");
    EXPECT_EQ(str(LANG_formatTextWithText(502, &name)), "Hello Smith");
    // Text 500 is filled with a number above and with a name here, so one template serves both
    // kinds of argument.
    EXPECT_EQ(str(LANG_formatTextWithString(500, SYSTEM::STRING("Jones"))), "Goal by Jones");
    // For a missing template the caller gets the usual line for a missing text, with the argument
    // left out.
    EXPECT_EQ(str(LANG_formatTextWithInt(9999, &minute)), "$9999 not found");
}

TEST(LanguageManager, CollationFollowsTheLanguagesAlphabet) {
    ServicesWorld world; // alphabet "e", "é", "f" with weights 1, 2, 3
    // Letter case is ignored and a shorter text sorts before a longer one that starts with it, so
    // "abc" comes before "ABCD". With weight 2, "é" falls between "e" at 1 and "f" at 3, which
    // gives 1 against "e" and -1 against "f".
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABCD", -1},
        {"abc", "ABC", 0},
        {"ABCD", "abc", 1},
        {"", "", 0},
        {"", "a", -1},
        {"b", "a", 1},
        {"\xC3\xA9", "f", -1},
        {"\xC3\xA9", "e", 1},
        {"x\xC3\xA9", "x\xC3\xA9", 0},
        {"\xC3\xB1", "\xC3\xA9", 0}, // a character outside the alphabet compares equal
    };
    for (const Case& c : cases) {
        // Only the sign of the result is compared, so the function may return any positive or
        // negative number.
        int r = LANG_compareStrings(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(LANG_textsEqual("abc", "ABC"));
    EXPECT_TRUE(LANG_getManager()->isCurrentLanguage("ENG"));
}

TEST(LanguageManager, OnlyKnownLanguageCodesAreTaken) {
    ServicesWorld world;
    // The entries are deliberately uneven: "english" is taken as "eng" and the blank before "fre"
    // is dropped. setLanguage is stricter and refuses "engl" below.
    SettingsDatabase::Instance().SetString("AVAILABLE_LANGS", "english, fre,ger");
    LanguageManager* lang = LANG_getManager();
    lang->readAvailableLanguages();
    ASSERT_EQ(LANG_getLanguageCount(), 3);
    EXPECT_STREQ(LANG_getFirstLanguageCode(), "eng");
    // First and next share one position in the list, so the calls have to come in this order. Past
    // the last language the answer is an empty string, not null.
    EXPECT_STREQ(LANG_getNextLanguageCode(), "fre");
    EXPECT_STREQ(LANG_getNextLanguageCode(), "ger");
    EXPECT_STREQ(LANG_getNextLanguageCode(), "");
    // The code becomes part of a file path.
    for (const char* bad : {"../../x", "fr/", "spa", "e", "", "engl"})
        EXPECT_FALSE(LanguageManager::setLanguage(bad)) << bad;
    EXPECT_FALSE(LanguageManager::setLanguage(nullptr));
    // A refused code leaves the current language as it was.
    EXPECT_STREQ(LanguageManager::getLanguage(), "eng");
    // The index counts from 0 in the order of the setting, so 1 is "fre".
    EXPECT_TRUE(lang->setLanguageByIndex(1));
    EXPECT_STREQ(LanguageManager::getLanguage(), "fre");
    // Choosing a language also points the language database at that language's file, which need
    // not exist. Lookups then return the line for a missing text.
    EXPECT_STREQ(GAMEDB_getLanguageDatabase()->path(), "data/cmn/fe/fre.db");
    EXPECT_EQ(str(lang->getText(2133)), "$2133 not found") << "no French file";
    // A code without a two-letter form falls back to "en".
    EXPECT_STREQ(LANG_getTwoLetterCode("fre"), "fr");
    EXPECT_STREQ(LANG_getTwoLetterCode("xyz"), "en");
}

TEST(LanguageManager, WithoutAUsableListTheDefaultLanguageIsTheOneAvailable) {
    ServicesWorld world;
    // Each case gives the two settings and the codes expected from them. In "../x, fre" the first
    // entry is dropped and "fre" remains, so the default is not needed. With " , " nothing usable
    // is left and "../" is refused as a default, so "eng" is taken.
    struct Case {
        const char* list;     // "AVAILABLE_LANGS", null when absent
        const char* fallback; // "OPTIONS/DEFAULT_TEXT_LANGUAGE", null when absent
        std::vector<std::string> codes;
    } cases[] = {
        {nullptr, nullptr, {"eng"}},     {nullptr, "ger", {"ger"}}, {"", nullptr, {"eng"}},
        {" , ", "../", {"eng"}}, // a default that is no code is not taken either
        {"../x, fre", nullptr, {"fre"}},
    };
    for (const Case& c : cases) {
        SettingsDatabase& db = SettingsDatabase::Instance();
        // Clearing the settings makes a null in the case mean an absent key, not one left from the
        // case before. It also wipes DATA_ROOT, which is why that is set again.
        db.ResetForTests();
        db.SetString("DATA_ROOT", world.root().c_str());
        if (c.list) db.SetString("AVAILABLE_LANGS", c.list);
        if (c.fallback) db.SetString("OPTIONS/DEFAULT_TEXT_LANGUAGE", c.fallback);
        LanguageManager* lang = LANG_getManager();
        lang->readAvailableLanguages();
        std::vector<std::string> codes;
        for (int i = 0; i < LANG_getLanguageCount(); ++i)
            codes.push_back(lang->languageCode(i));
        EXPECT_EQ(codes, c.codes) << (c.list ? c.list : "(absent)");
    }
    // Only the languages of the list are taken from then on.
    EXPECT_FALSE(LanguageManager::setLanguage("eng"));
    // The last case left "fre" as the only available language, so "eng" is refused although it is
    // a known code.
    EXPECT_TRUE(LanguageManager::setLanguage("fre"));
}

TEST(LanguageManager, ALeagueNameIsWrittenIntoTheLanguageDatabase) {
    ServicesWorld world;
    EXPECT_TRUE(LANG_setLeagueName15(3, "Renamed"));
    EXPECT_TRUE(LANG_setLeagueName15(4, "New League"));
    // The new names are read back through the normal getter with no reload in between.
    EXPECT_EQ(str(LANG_getLeagueName15(3)), "Renamed");
    EXPECT_EQ(str(LANG_getLeagueName15(4)), "New League");
}

// This test runs on the shipped data instead of the small ServicesWorld, so it sets up memory,
// settings, paths and the file system by itself and undoes them at the end.
TEST(LanguageManager, TheDefaultEnglishFileHoldsTheNamesAndTheCollation) {
    char pattern[] = "/tmp/gamedb_default_lang_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string root = pattern;
    MEM_reset();
    // The memory system gets 32 MiB, because 32 << 20 is 33554432 bytes.
    ASSERT_GT(MEM_initmalloc(32 << 20), 0);
    ASSERT_TRUE(Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", root.c_str()));
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetString("DATA_ROOT", root.c_str());
    DATAPATH_reset();
    DATAPATH_init();
    ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
    LANG_resetForTests();
    LanguageManager::setLanguage("eng");
    GAMEDB_enterFrontEndMode();
    ASSERT_TRUE(LanguageManager::setLanguage("eng"));
    EXPECT_EQ(str(LANG_getManager()->getText(LANG_TEXT_FIXTURE_COMPETITION)), "Friendly");
    for (int id : {1, 18}) {
        // The lines for missing and for empty texts both start with '$', so the first character is
        // enough to tell that a real name exists.
        EXPECT_EQ(LANG_getTeamName(id).c_str()[0] == '$', false) << id;
        EXPECT_EQ(LANG_getTeamShortName(id).c_str()[0] == '$', false) << id;
        EXPECT_EQ(LANG_getTeamName15(id).c_str()[0] == '$', false) << id;
        EXPECT_EQ(LANG_getStadiumName(id).c_str()[0] == '$', false) << id;
    }
    EXPECT_EQ(LANG_getLeagueName15(2).c_str()[0] == '$', false);
    // The tournament and career screens' texts: month names, groups, stage names, shoot-out and
    // aggregate scores, the last match, the league record and the places 1st to 24th.
    for (int id : {149, 160, 1033, 1040, 1041, 1042, 1086, 1087, 1088, 1209, 1888, 1889, 1894, 1917,
                   2132, 2136, 2137, 2138, 2139, 2206, 5573, 5771, 5776})
        EXPECT_NE(str(LANG_getManager()->getText(id))[0], '$') << id;
    EXPECT_GT(LANG_getManager()->alphabet().Length(), 26);
    // Characters and weights are paired by position, so the two strings have to be equally long.
    EXPECT_EQ(LANG_getManager()->alphabet().Length(), LANG_getManager()->weights().Length());
    // Comparing raw bytes would put "é", which starts with 0xC3, after "F" at 0x46; the weights
    // bring it before.
    EXPECT_LT(LANG_compareStrings("\xC3\xA9tienne", "Fabien"), 0);
    EXPECT_EQ(LANG_compareStrings("\xC3\x89ric", "Eric"), 0) << "capitals weigh as their letter";
    EXPECT_EQ(LANG_compareStrings("\xC3\xA9ric", "eric"), 0) << "é weighs as e";
    LANG_resetForTests();
    GAMEDB_shutdown();
    DATAPATH_reset();
    MEM_reset();
    EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

} // namespace
