// The options text: what the defaults and the saved copy hold, how a text is applied back (the
// types of new keys, values with the protocol's characters, float keys, long values), and that
// building a text in season mode reads the user's own values without writing any.
#include "frontend/natives/options_natives.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

// Each test fills the settings database with keys, has OptionsStore turn them into a text of
// key=value pairs joined by "&", then changes the settings and applies the text back. That text
// travels by three routes: the defaults, the saved copy in memory and the user's file on disk.
// Both the database and OptionsStore are shared by the whole process, so the fixture resets them
// around each test. The file tests build on the same fixture and add a temporary folder of their
// own.
class OptionsStoreTest : public HeapCheckedTest {
  protected:
    // The base class goes up first here and comes down last in TearDown, so both resets run
    // between its two steps.
    void SetUp() override {
        HeapCheckedTest::SetUp();
        db().ResetForTests();
        OptionsStore::ResetForTests();
    }
    void TearDown() override {
        OptionsStore::ResetForTests();
        db().ResetForTests();
        HeapCheckedTest::TearDown();
    }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    // The added "&" at both ends let the first and last pair match like those in the middle, and
    // only whole pairs count: "OPTIONS/HALF_LENGTH=4" is not found in "OPTIONS/HALF_LENGTH=40".
    static bool Has(const std::string& text, const std::string& pair) {
        return ("&" + text + "&").find("&" + pair + "&") != std::string::npos;
    }
};

TEST_F(OptionsStoreTest, TheDefaultsHoldTheOptionsButTheVideoKeysAndTheSavedCopyHoldsAll) {
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    db().SetInt("OPTIONS/PAL60", 1);
    db().SetInt("OPTIONS/PROGRESSIVE_SCAN", 1);
    db().SetString("OPTIONS/NAME", "Kim");
    // Floats are written with four decimals, so 1.5 is expected as "1.5000" below.
    db().SetFloat("OPTIONS/GAMMA", 1.5f);
    db().SetInt("ACCOMP/FIRST_GOAL", 1);
    db().SetInt("UNLOCK/BALL", 2);
    db().SetInt("GUI/NEW_ACCOMP", 7);
    db().SetInt("LIGHTING", 3);
    OptionsStore::SaveDefaults();
    const std::string defaults = OptionsStore::Defaults();
    for (const char* pair : {"OPTIONS/HALF_LENGTH=4", "OPTIONS/NAME=Kim", "OPTIONS/GAMMA=1.5000"})
        EXPECT_TRUE(Has(defaults, pair)) << pair << " in " << defaults;
    // These are searched as bare names, not whole pairs, so "ACCOMP" rules out both
    // ACCOMP/FIRST_GOAL and GUI/NEW_ACCOMP.
    for (const char* absent : {"PAL60", "PROGRESSIVE_SCAN", "ACCOMP", "UNLOCK", "LIGHTING"})
        EXPECT_EQ(defaults.find(absent), std::string::npos) << absent << " in " << defaults;
    OptionsStore::Save();
    const std::string saved = OptionsStore::Saved();
    for (const char* pair :
         {"OPTIONS/PAL60=1", "OPTIONS/PROGRESSIVE_SCAN=1", "ACCOMP/FIRST_GOAL=1", "UNLOCK/BALL=2"})
        EXPECT_TRUE(Has(saved, pair)) << pair << " in " << saved;
    // The two keys outside the OPTIONS, ACCOMP and UNLOCK groups close the saved text, in this
    // order.
    const std::string tail = "&GUI/NEW_ACCOMP=7&LIGHTING=3";
    // Without this check a shorter text would make the unsigned subtraction below wrap, and substr
    // would throw instead of failing the test.
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);
    // Joining the groups must leave neither an empty pair between them nor a separator in front.
    EXPECT_EQ(saved.find("&&"), std::string::npos);
    EXPECT_NE(saved.front(), '&');
}

// A digit, or a minus followed by a digit, makes a new key an int, and the number ends at the
// first other character: "12abc" gives 12, while "-x" and "abc12" stay strings. The first key is
// written in lower case and looked up in upper case.
TEST_F(OptionsStoreTest, ANewKeyTakesItsTypeFromTheStartOfItsValue) {
    OptionsStore::ApplyText("options/a=-7&OPTIONS/B=-x&OPTIONS/C=12abc&OPTIONS/D=abc12");
    const struct {
        const char* key;
        int type;
        int number;
        const char* text;
    } cases[] = {{"OPTIONS/A", SETTINGS_TYPE_INT, -7, nullptr},
                 {"OPTIONS/B", SETTINGS_TYPE_STRING, 0, "-x"},
                 {"OPTIONS/C", SETTINGS_TYPE_INT, 12, nullptr},
                 {"OPTIONS/D", SETTINGS_TYPE_STRING, 0, "abc12"}};
    for (const auto& c : cases) {
        EXPECT_EQ(db().GetType(c.key), c.type) << c.key;
        // A null text marks an int row; in the string rows the number is only a filler.
        if (c.text)
            EXPECT_STREQ(db().GetString(c.key), c.text) << c.key;
        else
            EXPECT_EQ(db().GetInt(c.key), c.number) << c.key;
    }
}

TEST_F(OptionsStoreTest, EveryValueComesBackAsItWasSaved) {
    // Texts with the protocol's characters, a float, a long text, and enough keys to pass the
    // few thousand characters a fixed text would hold.
    const std::string longText(600, 'x');
    db().SetString("OPTIONS/TEAMNAME", "Black & White = 100% $");
    db().SetFloat("OPTIONS/GAMMA", 1.25f);
    db().SetString("OPTIONS/LONG", longText.c_str());
    db().SetInt("OPTIONS/LEVEL", 3);
    // Odd songs get 1 and even ones 0, so SONG399 is saved as 1 and can be seen to return after it
    // is set to 0.
    for (int i = 0; i < 400; ++i)
        db().SetInt(("OPTIONS/SONG" + std::to_string(i)).c_str(), i % 2);
    db().SetInt("UNLOCK/STADIUM", 1);
    OptionsStore::Save();
    // The 400 song pairs alone take 6690 characters without their separators: 10 of 15, 90 of 16
    // and 300 of 17.
    EXPECT_GT(OptionsStore::Saved().size(), 6400u);
    // Every key checked below first gets a different value, so a Restore that did nothing would
    // fail.
    db().SetString("OPTIONS/TEAMNAME", "changed");
    db().SetFloat("OPTIONS/GAMMA", 2.0f);
    db().SetString("OPTIONS/LONG", "short");
    db().SetInt("OPTIONS/LEVEL", 1);
    db().SetInt("OPTIONS/SONG399", 0);
    db().SetInt("UNLOCK/STADIUM", 0);
    OptionsStore::Restore();
    EXPECT_STREQ(db().GetString("OPTIONS/TEAMNAME"), "Black & White = 100% $");
    EXPECT_FLOAT_EQ(db().GetFloat("OPTIONS/GAMMA"), 1.25f);
    EXPECT_EQ(std::string(db().GetString("OPTIONS/LONG")), longText);
    EXPECT_EQ(db().GetInt("OPTIONS/LEVEL"), 3);
    EXPECT_EQ(db().GetInt("OPTIONS/SONG399"), 1);
    EXPECT_EQ(db().GetInt("UNLOCK/STADIUM"), 1);
    EXPECT_EQ(db().GetInt("MAINMENU_RELOAD_OPTIONS"), 0) << "only the native asks for a reload";
}

TEST_F(OptionsStoreTest, ResettingAppliesTheDefaultsAndTheDefaultResolution) {
    db().SetInt("OPTIONS/LEVEL", 2);
    db().SetFloat("OPTIONS/GAMMA", 1.0f);
    db().SetInt("OPTIONS/RESOLUTION", 1);
    OptionsStore::SaveDefaults();
    db().SetInt("OPTIONS/LEVEL", 5);
    db().SetFloat("OPTIONS/GAMMA", 3.0f);
    // The defaults hold resolution 1, so 4 must go back to 1 while no default resolution is set.
    db().SetInt("OPTIONS/RESOLUTION", 4);
    OptionsStore::ResetToDefaults();
    EXPECT_EQ(db().GetInt("OPTIONS/LEVEL"), 2);
    EXPECT_FLOAT_EQ(db().GetFloat("OPTIONS/GAMMA"), 1.0f);
    EXPECT_EQ(db().GetInt("OPTIONS/RESOLUTION"), 1) << "no default resolution: the defaults'";
    // This key is set after the defaults were taken, yet the next reset obeys it: its 6 wins over
    // the 1 in the defaults.
    db().SetInt("OPTIONS/DEFAULTRESOLUTION", 6);
    OptionsStore::ResetToDefaults();
    EXPECT_EQ(db().GetInt("OPTIONS/RESOLUTION"), 6);
}

// In season mode the PREVIOUS_ values go into the text under the plain key names: difficulty 1
// instead of 3, half length 4 instead of 10. The settings must still hold 3 and 10 afterwards.
TEST_F(OptionsStoreTest, ASeasonsOwnValuesStayOutOfTheTextAndInTheSettings) {
    db().SetInt("SEASON_STORY_INITIALIZED", 1);
    db().SetInt("OPTIONS/DIFFICULTY_LEVEL", 3);
    db().SetInt("OPTIONS/HALF_LENGTH", 10);
    db().SetInt("OPTIONS/PREVIOUS_DIFFICULTY", 1);
    db().SetInt("OPTIONS/PREVIOUS_HALF_LENGTH", 4);
    const std::string text = OptionsStore::BuildText(true, false);
    EXPECT_TRUE(Has(text, "OPTIONS/DIFFICULTY_LEVEL=1")) << text;
    EXPECT_TRUE(Has(text, "OPTIONS/HALF_LENGTH=4")) << text;
    EXPECT_EQ(db().GetInt("OPTIONS/DIFFICULTY_LEVEL"), 3);
    EXPECT_EQ(db().GetInt("OPTIONS/HALF_LENGTH"), 10);
}

TEST_F(OptionsStoreTest, ClearingUnlocksZeroesTheIntKeysOnly) {
    db().SetInt("UNLOCK/A", 1);
    db().SetInt("UNLOCK/B", 9);
    db().SetString("UNLOCK/C", "kept");
    OptionsStore::ClearUnlocks();
    EXPECT_EQ(db().GetInt("UNLOCK/A"), 0);
    EXPECT_EQ(db().GetInt("UNLOCK/B"), 0);
    EXPECT_STREQ(db().GetString("UNLOCK/C"), "kept");
}

TEST_F(OptionsStoreTest, RestoringBeforeAnySaveChangesNothing) {
    db().SetInt("OPTIONS/LEVEL", 4);
    OptionsStore::Restore();
    EXPECT_EQ(db().GetInt("OPTIONS/LEVEL"), 4);
}

// The options screen's "Save" keeps the options in the user's file; the next start reads them
// back over the data set's values. The file is the user's to edit: only options come from it.
class OptionsUserFileTest : public OptionsStoreTest {
  protected:
    void SetUp() override {
        OptionsStoreTest::SetUp();
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char folder[] = "/tmp/options-file.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        // The config folder is not made here; the first SaveUserFile has to create it.
        path_ = folder_ + "/config/options.txt";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw on a file system error, so the base TearDown below
        // still runs.
        std::filesystem::remove_all(folder_, ec);
        OptionsStoreTest::TearDown();
    }
    void WriteFile(const std::string& text) {
        std::filesystem::create_directories(folder_ + "/config");
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before a test loads it. Zero bytes are written too, as the string knows its length.
        std::ofstream(path_) << text;
    }
    std::string folder_, path_;
};

TEST_F(OptionsUserFileTest, ASavedOptionComesBackOverTheDataSetsValueAtTheNextStart) {
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    db().SetString("OPTIONS/NAME", "Black & White = 100%");
    db().SetInt("OPTIONS/PAL60", 1);
    std::string error;
    ASSERT_TRUE(OptionsStore::SaveUserFile(path_, &error)) << error;
    // The next start: the data set's values, then the user's file.
    db().ResetForTests();
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    db().SetString("OPTIONS/NAME", "");
    db().SetInt("OPTIONS/PAL60", 0);
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    ASSERT_TRUE(OptionsStore::LoadUserFile(path_, &error)) << error;
    EXPECT_EQ(db().GetInt("OPTIONS/HALF_LENGTH"), 4);
    EXPECT_STREQ(db().GetString("OPTIONS/NAME"), "Black & White = 100%");
    EXPECT_EQ(db().GetInt("OPTIONS/PAL60"), 0) << "the video keys are not kept";
    // The number gets a round of its own: 1 is saved over the earlier file, 4 is set, and the load
    // must bring 1 back.
    db().SetInt("OPTIONS/HALF_LENGTH", 1);
    ASSERT_TRUE(OptionsStore::SaveUserFile(path_, &error)) << error;
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    ASSERT_TRUE(OptionsStore::LoadUserFile(path_, &error)) << error;
    EXPECT_EQ(db().GetInt("OPTIONS/HALF_LENGTH"), 1);
    // A finished save leaves no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
}

TEST_F(OptionsUserFileTest, OnlyOptionsAreTakenFromTheFileAndAMissingFileIsNoOptions) {
    std::string error;
    EXPECT_TRUE(OptionsStore::LoadUserFile(path_, &error)) << "no file yet";
    EXPECT_TRUE(error.empty());
    db().SetInt("SKIP_FE", 0);
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    WriteFile("OPTIONS/HALF_LENGTH=2&SKIP_FE=1&OPTIONS/PROGRESSIVE_SCAN=1\n");
    // False does not mean that nothing was applied: the half length is taken, and the two refused
    // entries are SKIP_FE, which is no option, and PROGRESSIVE_SCAN, a video key.
    EXPECT_FALSE(OptionsStore::LoadUserFile(path_, &error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_NE(error.find("2 entries"), std::string::npos) << error;
    EXPECT_EQ(db().GetInt("OPTIONS/HALF_LENGTH"), 2) << "the options in it still count";
    EXPECT_EQ(db().GetInt("SKIP_FE"), 0);
    EXPECT_FALSE(db().Exists("OPTIONS/PROGRESSIVE_SCAN"));
}

TEST_F(OptionsUserFileTest, AFolderThatCannotBeWrittenKeepsThePreviousFile) {
    db().SetInt("OPTIONS/HALF_LENGTH", 3);
    std::string error;
    ASSERT_TRUE(OptionsStore::SaveUserFile(path_, &error)) << error;
    // A folder in the place of the temporary file makes the write fail.
    std::filesystem::create_directories(path_ + ".new/x");
    // Three values tell the outcomes apart: 3 is in the good file, 9 is what the failing save
    // tries to write, and 4 is set before the load. Only 3 shows that the earlier file survived.
    db().SetInt("OPTIONS/HALF_LENGTH", 9);
    EXPECT_FALSE(OptionsStore::SaveUserFile(path_, &error));
    EXPECT_NE(error.find(".new"), std::string::npos) << error;
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    ASSERT_TRUE(OptionsStore::LoadUserFile(path_, &error)) << error;
    EXPECT_EQ(db().GetInt("OPTIONS/HALF_LENGTH"), 3);
    // An empty path is reported as a failure.
    EXPECT_FALSE(OptionsStore::SaveUserFile("", &error));
}

// A value that looks escaped is still only text: it is escaped once on the way out and decoded
// once on the way in, through the saved copy and through the user's file alike.
TEST_F(OptionsUserFileTest, ATextThatLooksEscapedComesBackAsItWent) {
    // Decoding once too often would turn "%41" into "A" and "a%26b" into "a&b"; an unescaped "&="
    // would split the pair; and a "%" without two hex digits behind it must survive as well.
    const char* const values[] = {"%41", "100%25", "a%26b", "&=", "%", "50%", "%%41"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        db().SetString("OPTIONS/NAME", value);
        OptionsStore::Save();
        db().SetString("OPTIONS/NAME", "changed");
        OptionsStore::Restore();
        EXPECT_STREQ(db().GetString("OPTIONS/NAME"), value) << "saved copy";
        std::string error;
        ASSERT_TRUE(OptionsStore::SaveUserFile(path_, &error)) << error;
        db().SetString("OPTIONS/NAME", "changed");
        ASSERT_TRUE(OptionsStore::LoadUserFile(path_, &error)) << error;
        EXPECT_STREQ(db().GetString("OPTIONS/NAME"), value) << "user's file";
    }
}

// A damaged options file gives nothing of itself: it is set aside beside itself, whole, and
// written again from the defaults, and the error says so once.
TEST_F(OptionsUserFileTest, ADamagedFileIsSetAsideAndWrittenAgainFromTheDefaults) {
    db().SetInt("OPTIONS/HALF_LENGTH", 4);
    db().SetString("OPTIONS/NAME", "Kim");
    std::string error;
    ASSERT_TRUE(OptionsStore::SaveUserFile(path_, &error)) << error;
    std::ifstream in(path_, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The noise is as long as the real file and the same on every run: its first bytes are 13, 180
    // and 96.
    std::string random(whole.size(), 0);
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 167 + 13) % 251);
    // The cut length is (size / 2) | 1, so 40 bytes would give 21; it is never zero, which keeps
    // this case apart from the empty one. The text is a std::string because a plain C string would
    // end at the first byte of the zeroed case.
    const struct {
        const char* what;
        std::string text;
        const char* why;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2 | 1), "stops inside its line"},
        {"zeroed", std::string(whole.size(), '\0'), "zero bytes"},
        {"random", random, "no text"},
        {"empty", "", "is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.text);
        // The settings are filled before the load, so the checks below show that a damaged file
        // changes none of them.
        db().SetInt("OPTIONS/HALF_LENGTH", 4);
        db().SetString("OPTIONS/NAME", "Kim");
        EXPECT_FALSE(OptionsStore::LoadUserFile(path_, &error));
        EXPECT_NE(error.find(path_ + " was damaged"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_NE(error.find("kept as " + path_ + ".damaged and written again from the defaults"),
                  std::string::npos)
            << error;
        // The copy set aside must match byte for byte, hence the binary mode.
        std::ifstream aside(path_ + ".damaged", std::ios::binary);
        EXPECT_EQ(
            std::string((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>()),
            c.text);
        EXPECT_EQ(db().GetInt("OPTIONS/HALF_LENGTH"), 4);
        EXPECT_STREQ(db().GetString("OPTIONS/NAME"), "Kim");
        error.clear();
        // The second load reads the file just written again, so it succeeds and the damage is not
        // reported twice.
        EXPECT_TRUE(OptionsStore::LoadUserFile(path_, &error)) << error;
    }
}

} // namespace
