/*
 * Checks the registry text parser on strings in memory, then the file layer over it in a temporary
 * folder. RegistryFile points PITCHSIDE_CONFIG_DIR at root/config and the program folder at
 * root/program, so registryReadKey seeds from the second into the first. Both settings are
 * process-wide and have to be in place before a test's first read. The damage test feeds broken
 * files through that same path and follows their bytes to the copy set aside.
 */
#include "port/os/registry.h"

#include "port/os/file_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using port::RegistryRoot;
using port::RegistryType;
using port::RegistryValue;

const char* const kKey = "Software\\QVWORKS\\Pitchside";

// Parsing alone steps over a bad line and goes on, whereas registryReadKey counts a line such as
// MINE=no as damage. Refused here are nine hex digits (a dword holds eight), the letter g, a
// string left open, text after the closing quote, and names unquoted or empty; the @ and hex:
// lines give no value either.
TEST(RegistryText, ParsesStringsAndDwordsAndSkipsMalformedLines) {
    const std::string text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside]\r\n"
                             "\"INSTALL DIR\"=\"C:\\\\Games\\\\Pitchside\\\\\"\r\n"
                             "\"CD DRIVE\" = \"D:\\\\\"\n"
                             "; a comment\n"
                             "\"Level\"=dword:0000001F\n"
                             "\"Quote\"=\"say \\\"hi\\\"\"\n"
                             "\"BadDword\"=dword:123456789\n"
                             "\"BadHex\"=dword:12g4\n"
                             "\"Open\"=\"no end\n"
                             "\"Trailing\"=\"x\" junk\n"
                             "NoQuotes=1\n"
                             "\"\"=\"empty name\"\n"
                             "@=\"default\"\n"
                             "\"Binary\"=hex:01,02\n"
                             "\"level\"=dword:00000002\n"
                             "[HKEY_CURRENT_USER\\Software\\QVWORKS\\Pitchside]\n"
                             "\"UserOnly\"=dword:00000001\n";
    std::vector<RegistryValue> values;
    // Forward slashes, other letter case and a trailing separator still have to match the section
    // header.
    ASSERT_TRUE(port::registryParseKey(text, RegistryRoot::LocalMachine,
                                       "SOFTWARE/qvworks/pitchside/", &values));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].name, "INSTALL DIR");
    EXPECT_EQ(values[0].type, RegistryType::String);
    EXPECT_EQ(values[0].text, "C:\\Games\\Pitchside\\");
    EXPECT_EQ(values[1].name, "CD DRIVE");
    EXPECT_EQ(values[1].text, "D:\\");
    // It takes over the slot of Level along with the new spelling, so it stands at index 2 before
    // Quote although its line comes last in the section.
    EXPECT_EQ(values[2].name, "level"); // the later line replaces the earlier value
    EXPECT_EQ(values[2].type, RegistryType::Dword);
    EXPECT_EQ(values[2].number, 2u);
    EXPECT_EQ(values[3].name, "Quote");
    EXPECT_EQ(values[3].text, "say \"hi\"");

    ASSERT_TRUE(port::registryParseKey(text, RegistryRoot::CurrentUser, kKey, &values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].number, 1u);
    EXPECT_FALSE(
        port::registryParseKey(text, RegistryRoot::LocalMachine, "Software\\Other", &values));
    // The vector still held UserOnly from the call before, so a failed parse has to clear it.
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(port::registryParseKey("", RegistryRoot::LocalMachine, kKey, &values));
    EXPECT_FALSE(port::registryParseKey("[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside",
                                        RegistryRoot::LocalMachine, kKey, &values));
}

class RegistryFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/registry_XXXXXX";
        root = ::mkdtemp(pattern);
        setenv("PITCHSIDE_CONFIG_DIR", (root + "/config").c_str(), 1);
        port::setProgramFolder(root + "/program");
        port::makeFolders(root + "/program");
    }
    void TearDown() override {
        unsetenv("PITCHSIDE_CONFIG_DIR");
        port::setProgramFolder("");
        std::filesystem::remove_all(root);
    }
    std::string root;
};

TEST_F(RegistryFile, ConfigFolderFollowsTheEnvironment) {
    EXPECT_EQ(port::configFolder(), root + "/config");
    EXPECT_EQ(port::registryFilePath(), root + "/config/registry.ini");
    // Each variable removed uncovers the next choice: XDG_CONFIG_HOME, then HOME.
    unsetenv("PITCHSIDE_CONFIG_DIR");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv and unsetenv below may invalidate the pointer from getenv.
    std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(port::configFolder(), "/xdg/Pitchside");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(port::configFolder(), std::string(home) + "/.config/Pitchside");
    }
    if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

TEST_F(RegistryFile, SeedsTheUserFileFromBesideTheProgram) {
    std::vector<RegistryValue> values;
    EXPECT_FALSE(port::registryReadKey(RegistryRoot::LocalMachine, kKey, &values)); // no file

    const std::string seed = "[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside]\n"
                             "\"SEEDED\"=dword:00000001\n";
    // The seed is found without regard to letter case, while the user's copy gets the lower-case
    // name.
    ASSERT_TRUE(port::writeWholeFile(root + "/program/Registry.INI", seed.data(), seed.size()));
    ASSERT_TRUE(port::registryReadKey(RegistryRoot::LocalMachine, kKey, &values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "SEEDED");
    EXPECT_TRUE(port::pathExists(root + "/config/registry.ini"));

    // From now on the user's own file counts, not the seed.
    const std::string mine = "[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside]\n"
                             "\"MINE\"=\"yes\"\n";
    ASSERT_TRUE(port::writeWholeFile(root + "/config/registry.ini", mine.data(), mine.size()));
    ASSERT_TRUE(port::registryReadKey(RegistryRoot::LocalMachine, kKey, &values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "MINE");
    EXPECT_EQ(values[0].text, "yes");
}

// A damaged file of the user's is set aside whole beside itself and written again from the file
// beside the program, and the caller is told so once.
TEST_F(RegistryFile, ADamagedUserFileIsSetAsideAndSeededAgain) {
    const std::string seed = "; the defaults\n[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside]\n"
                             "\"SEEDED\"=dword:00000001\n";
    ASSERT_TRUE(port::writeWholeFile(root + "/program/registry.ini", seed.data(), seed.size()));
    const std::string mine = "[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside]\n"
                             "\"MINE\"=\"yes\"\n";
    std::string random(mine.size(), 0);
    // A fixed sequence, the same on each run: 13, 180, 96 and so on. 167 and 251 share no factor,
    // so the 61 bytes all differ; the one at index 39 is zero, yet the reason expected is "no
    // text".
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 167 + 13) % 251);
    // mine is 61 bytes, so the cut keeps 61 / 2 | 1 = 31 of them and ends inside the key header.
    // The stray line comes third, after mine's two, and ends with a newline so that it does not
    // count as cut short.
    const struct {
        const char* what;
        std::string text;
        const char* why;
    } cases[] = {
        {"cut short", mine.substr(0, mine.size() / 2 | 1), "stops inside a line"},
        {"zeroed", std::string(mine.size(), '\0'), "zero bytes"},
        {"random", random, "no text"},
        {"empty", "", "is empty"},
        {"a stray line", mine + "MINE=no\n", "line 3 is no registry line"},
    };
    const std::string file = root + "/config/registry.ini";
    // writeWholeFile does not create folders, and SetUp makes only the program one.
    port::makeFolders(root + "/config");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(port::writeWholeFile(file, c.text.data(), c.text.size()));
        std::vector<RegistryValue> values;
        std::string repaired;
        ASSERT_TRUE(port::registryReadKey(RegistryRoot::LocalMachine, kKey, &values, &repaired));
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].name, "SEEDED");
        EXPECT_NE(repaired.find(file + " was damaged"), std::string::npos) << repaired;
        EXPECT_NE(repaired.find(c.why), std::string::npos) << repaired;
        EXPECT_NE(repaired.find("kept as " + file + ".damaged"), std::string::npos) << repaired;
        size_t size = 0;
        // Each round's damaged bytes have to replace the copy left under the same name by the
        // round before.
        unsigned char* aside = port::readWholeFile(file + ".damaged", &size);
        EXPECT_EQ(std::string(aside ? reinterpret_cast<char*>(aside) : "", size), c.text);
        delete[] aside;
        // Written again from the defaults: the next read has nothing to repair.
        ASSERT_TRUE(port::registryReadKey(RegistryRoot::LocalMachine, kKey, &values, &repaired));
        // The string still held the first read's message, so a read with nothing to repair has to
        // empty it.
        EXPECT_EQ(repaired, "");
        EXPECT_EQ(values.size(), 1u);
    }
}

} // namespace
