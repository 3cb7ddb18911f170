#include "system/settings_text.h"

#include "port/os/file_lookup.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/packer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

class SettingsText : public ::testing::Test {
  protected:
    void SetUp() override { db.ResetForTests(); }
    void TearDown() override { db.Shutdown(); }
    int load(const std::string& text, const char* prefix = nullptr) {
        return db.LoadText(text.data(), text.size(), prefix);
    }
    SettingsDatabase& db = SettingsDatabase::Instance();
};

struct Expect {
    const char* text;
    const char* key;
    int type;
    const char* value; // string form: the text, "%d" or "%.4f"
};

TEST_F(SettingsText, GrammarAndValueForms) {
    const Expect cases[] = {
        {"[OPTIONS]\nWEATHER = 2\n", "OPTIONS/WEATHER", SETTINGS_TYPE_INT, "2"},
        {"OPTIONS/WEATHER = 2", "OPTIONSWEATHER", SETTINGS_TYPE_INT, "2"},
        {"[A/B]\nC=1", "A/B/C", SETTINGS_TYPE_INT, "1"},
        {"[opts]\nsub = 3", "OPTS/SUB", SETTINGS_TYPE_INT, "3"},
        {"A = 0x1F", "A", SETTINGS_TYPE_INT, "31"},
        {"A = 0X1F", "A", SETTINGS_TYPE_STRING, "0X1F"},
        {"A = 0xFFFFFFFF", "A", SETTINGS_TYPE_INT, "-1"},
        {"A = -0x10", "A", SETTINGS_TYPE_INT, "-16"},
        {"A = 0x", "A", SETTINGS_TYPE_STRING, "0x"},
        {"A = -2.5", "A", SETTINGS_TYPE_FLOAT, "-2.5000"},
        {"A = 3.", "A", SETTINGS_TYPE_FLOAT, "3.0000"},
        {"A = 1.2.3", "A", SETTINGS_TYPE_STRING, "1.2.3"},
        {"A = .", "A", SETTINGS_TYPE_STRING, "."},
        {"A = -", "A", SETTINGS_TYPE_INT, "0"},
        {"A = 99999999999", "A", SETTINGS_TYPE_INT, "2147483647"},
        {"A = 12abc", "A", SETTINGS_TYPE_STRING, "12abc"},
        {"A =", "A", SETTINGS_TYPE_STRING, ""},
        {"A = \n", "A", SETTINGS_TYPE_STRING, ""},
        {"ENDKEY", "ENDKEY", SETTINGS_TYPE_STRING, ""},
        {"A = \"  padded\"", "A", SETTINGS_TYPE_STRING, "  padded"},
        {"A =   \t 800x600x32  \t", "A", SETTINGS_TYPE_STRING, "800x600x32"},
        {"A = \" 7 \"", "A", SETTINGS_TYPE_INT, "7"},
        {"A = value   // note", "A", SETTINGS_TYPE_STRING, "value"},
        {"A = 5// note", "A", SETTINGS_TYPE_INT, "5"},
        {"A = \"http://host/x\" // note", "A", SETTINGS_TYPE_STRING, "http://host/x"},
        {"A = a/b", "A", SETTINGS_TYPE_STRING, "a/b"},
        {"A = [x] = y", "A", SETTINGS_TYPE_STRING, "[x] = y"},
        {"MY KEY\t= 1", "MYKEY", SETTINGS_TYPE_INT, "1"},
        {"LONG\nKEY = 5", "LONGKEY", SETTINGS_TYPE_INT, "5"},
        {"A\r\n=\r\n", "A", SETTINGS_TYPE_STRING, ""},
        {"\xEF\xBB\xBF"
         "A = 3\r\n",
         "A", SETTINGS_TYPE_INT, "3"},
        {"// only a comment\n\n\nA = 4", "A", SETTINGS_TYPE_INT, "4"},
        {"lower = yes", "LOWER", SETTINGS_TYPE_STRING, "yes"},
    };
    for (const Expect& c : cases) {
        db.ResetForTests();
        EXPECT_EQ(load(c.text), 1) << c.text;
        EXPECT_EQ(db.GetType(c.key), c.type) << c.text;
        char text[256];
        db.FormatValue(c.key, text, sizeof text);
        EXPECT_STREQ(text, c.value) << c.text;
    }
}

// A number no int holds is kept at the int's end and said with the value used; one that fits
// says nothing.
TEST_F(SettingsText, ANumberBeyondAnIntIsSaid) {
    const struct {
        const char* text;
        int value;
        const char* said; // empty: nothing is said
    } cases[] = {
        {"HALF_SECONDS = 99999999999", 2147483647, "\"HALF_SECONDS\" 99999999999 is beyond"},
        {"HALF_SECONDS = -99999999999", -2147483647 - 1, "-99999999999 is beyond"},
        {"HALF_SECONDS = 0x123456789", -1, "0x123456789 is beyond"},
        {"HALF_SECONDS = 2147483647", 2147483647, ""},
        {"HALF_SECONDS = 0x10", 16, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        db.ResetForTests();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(load(c.text), 1);
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(db.GetInt("HALF_SECONDS"), c.value);
        if (*c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_NE(said.find(std::to_string(c.value) + " is used"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

// Settings text is 8-bit: bytes from 0x80 up are key and value characters, and only the letters
// a to z are upper-cased; a byte-order mark where a joined file begins reads as nothing.
TEST_F(SettingsText, EightBitTextKeepsItsKeys) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> keys; // full key, string value
    } cases[] = {
        {"Latin-1", "\xE9t\xE9 = \xE0\n", {{"\xE9T\xE9", "\xE0"}}},
        {"UTF-8", "\xC3\xA9t\xC3\xA9 = \xC3\xA0\n", {{"\xC3\xA9T\xC3\xA9", "\xC3\xA0"}}},
        {"section", "[\xC4rger]\nstu\xDF = 1x\n", {{"\xC4RGER/STU\xDF", "1x"}}},
        {"mark mid-file",
         "A = a\n\xEF\xBB\xBF"
         "B = b\r\n",
         {{"A", "a"}, {"B", "b"}}},
        {"mark after CRLF", "A = a\r\n\xEF\xBB\xBF[S]\nB = b\n", {{"A", "a"}, {"S/B", "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.ResetForTests();
        EXPECT_EQ(load(c.text), int(c.keys.size()));
        for (const auto& [key, value] : c.keys) {
            ASSERT_TRUE(db.Exists(key.c_str())) << key;
            EXPECT_STREQ(db.GetString(key.c_str()), value.c_str());
        }
    }
}

TEST_F(SettingsText, SectionsHoldAcrossAssignmentsAndPrefixLeads) {
    const std::string text = "// settings\n"
                             "TOP = 1\n"
                             "[Sound]\n"
                             "VOLUME = 0.5  // half\n"
                             "\n\n"
                             "MUTE=0\n"
                             "[VIDEO]\n"
                             "MODE = \"full screen\"\n"
                             "// trailing comment\n";
    EXPECT_EQ(load(text, "game"), 4);
    EXPECT_EQ(db.GetInt("GAME/TOP"), 1);
    EXPECT_EQ(db.GetFloat("GAME/SOUND/VOLUME"), 0.5f);
    EXPECT_EQ(db.GetType("GAME/SOUND/MUTE"), SETTINGS_TYPE_INT);
    EXPECT_STREQ(db.GetString("GAME/VIDEO/MODE"), "full screen");
    EXPECT_EQ(load(""), 0);
    EXPECT_EQ(load("// nothing\n[ONLY_A_HEADER]\n  \n"), 0);
}

TEST_F(SettingsText, TokenizerLeavesThePositionOnAComment) {
    const std::string text = "A = 1 // c\nB = 2";
    SettingsTokenizer tokenizer;
    long long next = tokenizer.Step(text.data(), text.size(), 0);
    EXPECT_EQ(tokenizer.Key(), "A");
    EXPECT_EQ(tokenizer.Value(), "1 ");
    ASSERT_EQ(next, 6);
    next = tokenizer.Step(text.data(), text.size(), size_t(next));
    EXPECT_EQ(tokenizer.Key(), "B");
    EXPECT_EQ(next, (long long)text.size());
    EXPECT_EQ(tokenizer.Step(text.data(), text.size(), size_t(next)), -1);
}

std::string gCalledKey;
std::string gCalledText;
int recordCall(const char* key, const char* text) {
    gCalledKey = key;
    gCalledText = text;
    return 1;
}

TEST_F(SettingsText, FunctionFormsCallFunctionEntries) {
    db.SetFunction("HANDLER", recordCall);
    EXPECT_EQ(db.GetType("HANDLER"), SETTINGS_TYPE_FUNCTION);
    gCalledKey.clear();
    load("A:HANDLER = some text  ");
    EXPECT_EQ(gCalledKey, "A");
    EXPECT_EQ(gCalledText, "some text");
    EXPECT_FALSE(db.Exists("A"));

    load("B:NOT_A_FUNCTION = 3");
    EXPECT_EQ(db.GetInt("B"), 3);
    EXPECT_FALSE(db.Exists("B:NOT_A_FUNCTION"));

    load("[SEC]\nC = handler(arg (x), y) tail");
    EXPECT_EQ(gCalledKey, "SEC/C");
    EXPECT_EQ(gCalledText, "arg (x), y");
    EXPECT_FALSE(db.Exists("SEC/C"));

    load("D = OTHER(1)");
    EXPECT_STREQ(db.GetString("D"), "OTHER(1)");
}

TEST_F(SettingsText, MalformedTextNeverBreaksTheReader) {
    // Random text drawn mostly from the characters the grammar gives a meaning to.
    const char alphabet[] = "[]=/\"\n\r\t AZaz09.-x:()\xEF\xBB\xBF";
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 200, ' ');
        for (char& c : text)
            c = alphabet[random() % (sizeof alphabet - 1)];
        int applied = load(text);
        EXPECT_GE(applied, 0);
        EXPECT_LE(size_t(applied), text.size());
    }
    // Embedded zero bytes are skipped, and the length is respected.
    const char withZero[] = {'A', '\0', 'B', '=', '1', 'C', '=', '9'};
    EXPECT_EQ(db.LoadText(withZero, 5, nullptr), 1);
    EXPECT_EQ(db.GetInt("AB"), 1);
    EXPECT_FALSE(db.Exists("C"));
}

TEST_F(SettingsText, CommandLineArguments) {
    const char* args[] = {"-SKIP_FE=1",   "-WINDOWED",  "-windowed_x=0", "-RESOLUTION=800x600x32",
                          "HOME_TEAM=11", "-SPEED=1.5", "-=3",           "-",
                          nullptr};
    EXPECT_EQ(db.LoadArgs(9, args, nullptr), 9);
    EXPECT_FALSE(db.Exists("SKIP_FE")); // the program's path is not a setting
    EXPECT_EQ(db.GetType("WINDOWED"), SETTINGS_TYPE_INT);
    EXPECT_EQ(db.GetInt("WINDOWED"), 1);
    EXPECT_EQ(db.GetType("WINDOWED_X"), SETTINGS_TYPE_INT);
    EXPECT_EQ(db.GetInt("WINDOWED_X"), 0);
    EXPECT_STREQ(db.GetString("RESOLUTION"), "800x600x32");
    EXPECT_FALSE(db.Exists("HOME_TEAM")) << "a bare word is not a setting";
    EXPECT_EQ(db.GetFloat("SPEED"), 1.5f);
    EXPECT_FALSE(db.Exists(""));

    // A section in the key stays in it; values the number rules refuse are kept as text.
    const char* typed[] = {"pitchside", "-OPTIONS/WEATHER=2", "-x=1.2.3", "-F=1.", "-G=-0x10"};
    db.LoadArgs(5, typed, nullptr);
    EXPECT_EQ(db.GetType("OPTIONS/WEATHER"), SETTINGS_TYPE_INT);
    EXPECT_EQ(db.GetInt("OPTIONS/WEATHER"), 2);
    EXPECT_FALSE(db.Exists("OPTIONSWEATHER"));
    EXPECT_EQ(db.GetType("X"), SETTINGS_TYPE_STRING);
    EXPECT_STREQ(db.GetString("X"), "1.2.3");
    EXPECT_EQ(db.GetType("F"), SETTINGS_TYPE_FLOAT);
    EXPECT_EQ(db.GetFloat("F"), 1.0f);
    EXPECT_EQ(db.GetInt("G"), -16);

    const char* more[] = {"pitchside", "-Mode=2"};
    EXPECT_EQ(db.LoadArgs(2, more, "cmd"), 2);
    EXPECT_EQ(db.GetInt("CMD/MODE"), 2);
}

TEST_F(SettingsText, WhatTheCommandLineReadsAsASetting) {
    const struct {
        const char* argument;
        bool setting;
    } cases[] = {
        {"-SKIP_FE=1", true}, {"-WINDOWED", true}, {"-options/weather=2", true},
        {"-X=a b", true},     {"-_KEY", true},     {"-7UP=1", true},
        {"--help", false},    {"-h", false},       {"-help", false},
        {"--version", false}, {"-?", false},       {"word", false},
        {"KEY=1", false},     {"", false},         {"-", false},
        {"-=3", false},       {"-A B=1", false},   {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsDatabase::IsArgumentSetting(c.argument), c.setting)
            << (c.argument ? c.argument : "(null)");
}

// A flood of arguments, or one huge one, never takes the room the game's own settings need.
TEST_F(SettingsText, TheCommandLineCannotFillTheStore) {
    std::vector<std::string> storage = {"pitchside", "-FIRST=1",
                                        "-HUGE=" + std::string(100 * 1024, 'x')};
    for (int i = 0; i < 5000; ++i)
        storage.push_back("-FLOOD_" + std::to_string(i) + "=" + std::string(40, 'y'));
    storage.push_back("-LAST=1");
    std::vector<const char*> args;
    for (const std::string& a : storage)
        args.push_back(a.c_str());
    const size_t freeBefore = db.FreeBytes();

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    db.LoadArgs(int(args.size()), args.data(), nullptr);
    db.LoadArgs(int(args.size()), args.data(), nullptr); // the game reads it twice
    const std::string printed =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    EXPECT_EQ(db.GetInt("FIRST"), 1);
    EXPECT_FALSE(db.Exists("HUGE"));
    EXPECT_TRUE(db.Exists("FLOOD_0"));
    EXPECT_FALSE(db.Exists("LAST"));
    EXPECT_LE(freeBefore - db.FreeBytes(), SettingsDatabase::kArgumentBytes);
    // The game's own settings still fit: a thousand keys of its kind.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(db.SetInt(("GAME/KEY_" + std::to_string(i)).c_str(), i), 0) << i;
    EXPECT_EQ(db.GetInt("GAME/KEY_999"), 999);

    // Each refusal is said once, though the command line was read twice.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = printed.find(what); at != std::string::npos;
             at = printed.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\"-HUGE=xxx"), 1u) << printed.substr(0, 2000);
    EXPECT_EQ(count("more settings than the store keeps"), 1u) << printed.substr(0, 2000);
}

// A key on the command line that nothing reads is most likely misspelt: it is named once, with
// the nearest key the store holds or the run looked for. Keys the store held before (the registry,
// the game's own), keys a settings file holds and keys something read are never named.
TEST_F(SettingsText, ACommandLineKeyNothingReadsIsNamedOnceWithTheNearestKey) {
    db.SetInt("OPTIONS/HALF_LENGTH", 45); // as from a settings file or the registry
    db.SetInt("WINDOWED", 0);
    const char* args[] = {"pitchside",    "-HALF_SECOND=5",        "-OPTIONS/HALF_LENTH=3",
                          "-HOME_TEAM=4", "-WINDOWED=1",           "-SOUND_WAV_FILE=a.wav",
                          "-FILE_KEY=2",  "-ZQXJ_NOTHING_LIKE_IT", "-lower_case_key=1",
                          "-READ_LATER=1"};
    const int count = int(sizeof args / sizeof args[0]);
    db.LoadArgs(count, args, nullptr);
    db.LoadArgs(count, args, nullptr); // the game reads its command line twice
    const std::string file = "FILE_KEY = 1\n";
    db.LoadText(file.data(), file.size(), nullptr); // a settings file holds it
    EXPECT_EQ(db.GetInt("HOME_TEAM"), 4);
    EXPECT_STREQ(db.GetString("sound_wav_file"), "a.wav"); // any spelling of case reads it
    EXPECT_FALSE(db.Exists("HALF_SECONDS")); // the run looks for a key that is not there
    EXPECT_FALSE(db.Exists("LOWER_CASE_KEYS"));

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int named = db.ReportUnreadArguments();
    db.GetInt("READ_LATER"); // read after the report: it was named already
    const int again = db.ReportUnreadArguments();
    const std::string printed =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    const struct {
        const char* key;
        const char* nearest; // null: not named; "": named with no suggestion
    } cases[] = {
        {"HALF_SECOND", "HALF_SECONDS"},
        {"OPTIONS/HALF_LENTH", "OPTIONS/HALF_LENGTH"},
        {"HOME_TEAM", nullptr},
        {"WINDOWED", nullptr},
        {"SOUND_WAV_FILE", nullptr},
        {"FILE_KEY", nullptr},
        {"ZQXJ_NOTHING_LIKE_IT", ""},
        {"lower_case_key", "LOWER_CASE_KEYS"},
        {"READ_LATER", ""},
    };
    int expected = 0;
    for (const auto& c : cases) {
        const std::string said = "nothing in this run read -" + std::string(c.key) + " ";
        const size_t at = printed.find(said);
        if (!c.nearest) {
            EXPECT_EQ(at, std::string::npos) << c.key << "\n" << printed;
            continue;
        }
        ++expected;
        ASSERT_NE(at, std::string::npos) << c.key << "\n" << printed;
        EXPECT_EQ(printed.find(said, at + 1), std::string::npos) << "named twice: " << c.key;
        const std::string line = printed.substr(at, printed.find('\n', at) - at);
        if (*c.nearest)
            EXPECT_NE(line.find("did you mean -" + std::string(c.nearest) + "?"), std::string::npos)
                << line;
        else
            EXPECT_EQ(line.find("did you mean"), std::string::npos) << line;
    }
    EXPECT_EQ(named, expected);
    EXPECT_EQ(again, 0);
}

// A unique temporary folder, removed at the end of the test.
struct TempFolder {
    std::string path;
    TempFolder() {
        char pattern[] = "/tmp/settings_text_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& data) const {
        std::filesystem::create_directories(std::filesystem::path(path + "/" + name).parent_path());
        ASSERT_TRUE(port::writeWholeFile(path + "/" + name, data.data(), data.size()));
    }
};

class SettingsSources : public SettingsText {
  protected:
    void SetUp() override {
        SettingsText::SetUp();
        DATAPATH_reset();
        DATAPATH_setProgramFolder(folder.path.c_str());
        DATAPATH_init();
    }
    void TearDown() override {
        DATAPATH_reset();
        unsetenv("PITCHSIDE_CONFIG_DIR");
        SettingsText::TearDown();
    }
    TempFolder folder;
};

// A settings file with thousands of keys cannot take the room of the game's own settings: its
// new keys stop while a quarter of the store is free, with one message naming the file; values
// of keys that exist are still written, and the game can still add its own keys.
TEST_F(SettingsSources, AFloodOfKeysInAFileLeavesRoomForTheGamesSettings) {
    db.SetInt("OPTIONS/HALF_LENGTH", 45);
    std::string text = "[OPTIONS]\nHALF_LENGTH = 44\n[]\n";
    for (int i = 0; i < 20000; ++i)
        text += "FLOOD_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    folder.write("data/flood.ini", text);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int applied = db.LoadFile("data\\flood.ini", nullptr);
    const std::string said =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_GT(applied, 100);
    EXPECT_LT(applied, 20000);
    EXPECT_EQ(db.GetInt("OPTIONS/HALF_LENGTH"), 44);
    EXPECT_TRUE(db.Exists("FLOOD_0"));
    EXPECT_FALSE(db.Exists("FLOOD_19999"));
    EXPECT_NE(said.find("data/flood.ini:"), std::string::npos) << said;
    EXPECT_NE(said.find("refused"), std::string::npos) << said;
    EXPECT_EQ(said.find("NOT STORED"), std::string::npos) << said;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(db.SetInt(("GAME/KEY_" + std::to_string(i)).c_str(), i), 0) << i;
}

TEST_F(SettingsSources, LoadFileFindsTheFileAlongTheSearchPath) {
    folder.write("data/Settings.INI",
                 "\xEF\xBB\xBF[OPTIONS]\r\nWEATHER = 2\r\nNAME=\"x // y\"\r\n");
    EXPECT_EQ(db.LoadFile("DATA\\settings.ini", nullptr), 2);
    EXPECT_EQ(db.GetInt("OPTIONS/WEATHER"), 2);
    EXPECT_STREQ(db.GetString("OPTIONS/NAME"), "x // y");
    EXPECT_EQ(db.LoadFile("data\\missing.ini", nullptr), 0);
    EXPECT_EQ(db.LoadFile("data/settings.ini", "pre"), 2);
    EXPECT_EQ(db.GetInt("PRE/OPTIONS/WEATHER"), 2);
}

// A settings file that was damaged or is missing says so, naming the file: cut inside a line
// (the settings after the cut are gone), zeroed, or holding bytes no key has; the lines before
// the damage still apply, and a whole file without settings (comments only) says nothing.
TEST_F(SettingsSources, ADamagedSettingsFileIsNamed) {
    const struct {
        const char* what;
        std::string text;
        const char* said; // empty: nothing is said
        int applied;
    } cases[] = {
        {"cut inside a line", "HOME_TEAM = 1\nAWAY_TEAM = 11\n// Teams of a ma",
         "stops inside a line", 2},
        {"cut inside a key", "HOME_TEAM = 1\nAWAY_TE", "stops inside a line", 2},
        {"zeroed", std::string(40, '\0'), "ends in zero bytes", 0},
        {"random", "HOME_TEAM = 1\n\x8f\x13\xe2 = \x01\n\x7f\x02x\n", "lines are no settings", 1},
        {"comments only", "// nothing is read from this file yet.\n", "", 0},
        {"accented", "\xE9t\xE9 = \xE0\nHOME_TEAM = 1\n", "", 2},
        {"whole", "HOME_TEAM = 1\nAWAY_TEAM = 11 // the away side\n", "", 2},
        {"missing", "-", "is missing", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text == "-")
            std::filesystem::remove(folder.path + "/common.ini");
        else
            folder.write("common.ini", c.text);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int applied = db.LoadFile("common.ini", nullptr);
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(applied, c.applied);
        if (*c.said) {
            EXPECT_NE(said.find("common.ini"), std::string::npos) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

// A file read while another is being loaded (a setting's write callback reading the file it
// names) is named by its own name in what is said of it, and the outer file keeps its own.
TEST_F(SettingsSources, AFileReadWhileAnotherLoadsIsNamedByItsOwnName) {
    db.SetInt("OPTIONS/SFXMIX", 0);
    static const char kInner[] = "MIX_A = 1\nMIX_B = 2\n// cut sh";
    db.SetWriteCallback("OPTIONS/SFXMIX", [](const char*, SettingsValue, int) {
        SettingsDatabase::Instance().LoadText(kInner, sizeof kInner - 1, nullptr,
                                              "data/audio/mix_mot.ini");
        return 0;
    });
    folder.write("common.ini", "[OPTIONS]\nSFXMIX = 1\nWEATHER = 2\n// cut in");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    db.LoadFile("common.ini", nullptr);
    const std::string said =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("mix_mot.ini stops inside a line"), std::string::npos) << said;
    EXPECT_NE(said.find("common.ini stops inside a line"), std::string::npos) << said;
    db.SetWriteCallback("OPTIONS/SFXMIX", nullptr);
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}
std::vector<uint8_t> packed(const std::string& text) {
    return Tools::packData(text.data(), text.size());
}
std::string archive(const std::vector<Tools::BigMember>& members) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(Tools::buildBigArchive(members, Tools::BigWriteOptions{}, &bytes, &error)) << error;
    return text(bytes);
}

TEST_F(SettingsSources, LoadBigIniAppliesEveryIniMemberInOrder) {
    const std::vector<Tools::BigMember> members = {
        {"game.ini", bytesOf("SHARED = first\nPLAIN = 1\n")},
        {"readme.txt", bytesOf("IGNORED = 1\n")},
        {"tuning.ini", packed("SHARED = second\n[AI]\nPASS_RANGE = 25 // metres\n")},
    };
    const std::string plain = archive(members);
    const std::vector<uint8_t> whole = packed(plain);
    for (const std::string& file : {plain, text(whole)}) {
        db.ResetForTests();
        folder.write("data/cmn/TUNING.BIG", file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(db.LoadBigIni("data\\cmn\\tuning.big"), 4);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_STREQ(db.GetString("SHARED"), "second"); // later members override earlier ones
        EXPECT_EQ(db.GetInt("PLAIN"), 1);
        EXPECT_EQ(db.GetInt("AI/PASS_RANGE"), 25);
        EXPECT_FALSE(db.Exists("IGNORED"));
    }
}

TEST_F(SettingsSources, LoadBigIniReportsDamagedArchivesAndMembers) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(db.LoadBigIni("data\\cmn\\tuning.big"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // absent: nothing to say

    std::vector<uint8_t> bad = packed("KEY = 2\n");
    bad[4] += 1; // states one byte more than the stream holds
    std::string good = archive({{"a.ini", bytesOf("A = 1\n")}, {"b.ini", bad}});
    struct Case {
        const char* label;
        std::string file;
        int applied;
        const char* message;
    } cases[] = {
        {"not an archive", "BIGF", 0, "archive header cut short"},
        {"member cut off", good.substr(0, good.size() - 1), 0, "runs past the end of the file"},
        {"damaged packed member", good, 1, "b.ini: packed data ends before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        db.ResetForTests();
        folder.write("data/cmn/tuning.big", c.file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(db.LoadBigIni("data\\cmn\\tuning.big"), c.applied);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
    EXPECT_EQ(db.GetInt("A"), 1); // the sound member of the last archive still applied
}

// The tuning archive of the default data set, as mkdata builds it from data/ini/.
TEST_F(SettingsSources, DefaultTuningArchiveLoads) {
    ASSERT_TRUE(Tools::buildSettingsData(PITCHSIDE_SOURCE_DIR "/data", folder.path.c_str()));
    EXPECT_GE(db.LoadBigIni((folder.path + "/data/cmn/ini.big").c_str()), 2);
    EXPECT_TRUE(db.Exists("VIDEO_MODE"));
    EXPECT_TRUE(db.Exists("IS_MODEM_GAME"));
}

TEST_F(SettingsSources, LoadRegistryReadsEveryValueThatFits) {
    setenv("PITCHSIDE_CONFIG_DIR", (folder.path + "/config").c_str(), 1);
    // No store and no seed beside the program (the build folder has one).
    port::setProgramFolder(folder.path + "/");
    EXPECT_EQ(db.LoadRegistry("Software\\QVWORKS\\Pitchside", nullptr), 0); // no file yet

    std::string tooLong(300, 'v');
    folder.write("config/registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside]\n"
                                        "\"INSTALL DIR\"=\"/opt/pitchside/\"\n"
                                        "\"Skip_FE\"=dword:00000001\n"
                                        "\"LONG\"=\"" +
                                            tooLong +
                                            "\"\n"
                                            "this line is broken\n"
                                            "\"AFTER\"=dword:0000001f\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                                            "\"ELSEWHERE\"=dword:00000001\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(db.LoadRegistry("software\\qvworks\\PITCHSIDE", nullptr), 3);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(db.GetString("INSTALL DIR"), "/opt/pitchside/");
    EXPECT_EQ(db.GetInt("SKIP_FE"), 1);
    EXPECT_FALSE(db.Exists("LONG"));
    EXPECT_EQ(db.GetInt("AFTER"), 31); // read although an over-long value came before it
    EXPECT_FALSE(db.Exists("ELSEWHERE"));
    EXPECT_EQ(db.LoadRegistry("Software\\QVWORKS\\Pitchside", "reg"), 3);
    EXPECT_EQ(db.GetInt("REG/AFTER"), 31);
    EXPECT_EQ(db.LoadRegistry("Software\\QVWORKS\\Missing", nullptr), 0);
}

} // namespace
