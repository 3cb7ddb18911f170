/*
 * Checks the print system: which channels and devices are on, how environment variables override
 * calls made at run time, and where text ends up. Text enters through PRINT_printf or
 * PRINT_channel, is dropped if its channel is off, and otherwise goes to the devices that are on.
 * The tests watch it through captured standard streams, through callbacks that append to a shared
 * list, or by reading a log file back. This state is global to the process, so the fixture resets
 * it before and after each test, and a changed variable is usually followed by PRINT_reset.
 */
#include "platform/error.h"
#include "platform/exit_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace print_test {

// Global because the device callbacks are plain functions with no argument to carry a destination.
// The fixture clears it around each test.
std::vector<std::string> gCaptured;

// The letter tells which device was called, and the order of the entries shows the order of the
// calls.
void captureA(int channel, const char* text) {
    gCaptured.push_back("A" + std::to_string(channel) + ":" + text);
}
void captureB(int channel, const char* text) {
    gCaptured.push_back("B" + std::to_string(channel) + ":" + text);
}

// Gathers the channel states into one number, bit i for channel i, so a single comparison also
// catches channels that are on by mistake.
uint64_t channelMask() {
    uint64_t mask = 0;
    for (int i = 0; i < PRINT_CHANNELS; ++i)
        if (PRINT_channelon(i)) mask |= uint64_t{1} << i;
    return mask;
}

uint64_t bits(std::initializer_list<int> channels) {
    uint64_t mask = 0;
    for (int c : channels)
        mask |= uint64_t{1} << c;
    return mask;
}

class PrintSystem : public ::testing::Test {
  protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        // The variables go first, so that the set-up following PRINT_reset finds neither of them.
        unsetenv("PRINT_CHANNEL");
        unsetenv("PRINT_DEVICE");
        PRINT_reset();
        SYS_resetexits();
        gCaptured.clear();
    }
};

TEST_F(PrintSystem, ByDefaultOnlyAlertPrintsAndOnlyToStandardOutput) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PRINT_channel(PRINT_CHANNEL_GENERAL, "general\n");
    PRINT_channel(PRINT_CHANNEL_ALERT, "alert %d\n", 5);
    PRINT_printf("printf %s\n", "too");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "alert 5\nprintf too\n");
    EXPECT_EQ(channelMask(), bits({PRINT_CHANNEL_ALERT}));
    EXPECT_TRUE(PRINT_deviceon(PRINT_DEVICE_CONSOLE));
    EXPECT_FALSE(PRINT_deviceon(PRINT_DEVICE_DEBUGGER));
    EXPECT_FALSE(PRINT_deviceon(PRINT_DEVICE_FILELOG));
}

TEST_F(PrintSystem, ChannelVariableSelectsByLongestCommonBeginning) {
    const uint64_t all = ~uint64_t{0};
    // The lowest 14 bits, channels 0 to 13, which the name "tufa" switches as a group.
    const uint64_t library = (uint64_t{1} << 14) - 1;
    // Words apply from left to right on top of the default, where only alert is on, so
    // "all,-memory" ends with memory off. A leading "-" or "!" switches off, letter case is
    // ignored, and commas, semicolons, spaces and tabs separate words. "gr" picks graphics because
    // it shares two letters with it and only one with general.
    const struct {
        const char* value;
        uint64_t on;
    } cases[] = {
        {"all,-memory", all & ~bits({PRINT_CHANNEL_MEMORY})},
        {"!alert", 0},
        {"gr", bits({PRINT_CHANNEL_ALERT, PRINT_CHANNEL_GRAPHICS})},
        {"g", bits({PRINT_CHANNEL_ALERT, PRINT_CHANNEL_GENERAL})},
        {"tufa", library},
        {"ALL;-Tufa", all & ~library},
        {"a", all}, // "all" and "alert" tie on one letter: the lower number wins
        {"  memory\tfile ,codecs", bits({2, PRINT_CHANNEL_MEMORY, PRINT_CHANNEL_FILE, 12})},
        {"xyz, - ,!", bits({PRINT_CHANNEL_ALERT})}, // names nothing: ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("PRINT_CHANNEL", c.value, 1);
        PRINT_reset();
        EXPECT_EQ(channelMask(), c.on);
    }
}

TEST_F(PrintSystem, DeviceVariableMovesOutput) {
    // Names match by their beginning here too: "Deb -c" means debugger on and console off, and
    // "consolex" still means console. A word that matches nothing leaves the default in place.
    const struct {
        const char* value;
        bool console, debugger;
    } cases[] = {
        {"debugger,-console", false, true},
        {"consolex", true, false},
        {"Deb -c", false, true},
        {"nothing", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("PRINT_DEVICE", c.value, 1);
        PRINT_reset();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PRINT_printf("text\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.debugger ? "text\n" : "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console ? "text\n" : "");
    }
}

TEST_F(PrintSystem, EnvironmentHasTheLastWord) {
    setenv("PRINT_CHANNEL", "-memory,replay", 1);
    // Has no lasting effect, because the variable says "-memory". General, set next, is not named
    // there and so stays on.
    PRINT_setchannel(PRINT_CHANNEL_MEMORY, true);
    PRINT_setchannel(PRINT_CHANNEL_GENERAL, true);
    EXPECT_EQ(channelMask(), bits({PRINT_CHANNEL_ALERT, PRINT_CHANNEL_GENERAL}));

    // Naming a channel applies the variable again: "replay" now names channel 20.
    PRINT_namechannel(20, "replay");
    EXPECT_TRUE(PRINT_channelon(20));

    // "tufa" switches the core-library channels only; "all" switches every channel.
    PRINT_setchannel(PRINT_CHANNEL_ALL, true);
    PRINT_setchannel(PRINT_CHANNEL_TUFA, false);
    // Channels 14 to 63 remain on.
    EXPECT_EQ(channelMask(), ~((uint64_t{1} << 14) - 1));
    PRINT_setchannel(PRINT_CHANNEL_ALL, false);
    EXPECT_EQ(channelMask(), bits({20}));

    // No PRINT_reset follows: the variable overrules the very next PRINT_setdevice call.
    setenv("PRINT_DEVICE", "-console", 1);
    PRINT_setdevice(PRINT_DEVICE_CONSOLE, true);
    EXPECT_FALSE(PRINT_deviceon(PRINT_DEVICE_CONSOLE));
}

TEST_F(PrintSystem, RegisteredDevicesReceiveTextInDeviceOrder) {
    // Registered and switched on in the order 5, 4, while the text is expected at 4 first, so the
    // device number decides.
    PRINT_registerdevice(5, "second", captureB);
    PRINT_registerdevice(4, "first", captureA);
    PRINT_setdevice(PRINT_DEVICE_CONSOLE, false);
    PRINT_setdevice(5, true);
    PRINT_setdevice(4, true);
    PRINT_setdevice(6, true); // no output function: stays off
    EXPECT_FALSE(PRINT_deviceon(6));
    PRINT_setchannel(PRINT_CHANNEL_FONT, true);
    PRINT_channel(PRINT_CHANNEL_FONT, "%s", "glyph");
    // This channel is off, so the text must leave no entry in the list.
    PRINT_channel(PRINT_CHANNEL_MATH, "off");
    EXPECT_EQ(gCaptured, (std::vector<std::string>{"A11:glyph", "B11:glyph"}));

    gCaptured.clear();
    PRINT_setdevice(4, false);
    // A direct call ignores the on/off state and returns 1 if the device has an output function,
    // else 0.
    EXPECT_EQ(PRINT_calldevice(4, 7, "direct"), 1) << "called even while off";
    EXPECT_EQ(PRINT_calldevice(6, 7, "none"), 0);
    EXPECT_EQ(gCaptured, (std::vector<std::string>{"A7:direct"}));

    // The environment can name registered devices too.
    setenv("PRINT_DEVICE", "sec", 1);
    PRINT_setdevice(5, false);
    EXPECT_TRUE(PRINT_deviceon(5));

    // After a reset the next set-up clears the run-time devices.
    PRINT_reset();
    EXPECT_EQ(PRINT_calldevice(4, 7, "gone"), 0);
}

TEST_F(PrintSystem, LongTextIsCutAtTheBufferAndBadNumbersAreIgnored) {
    PRINT_registerdevice(4, "capture", captureA);
    PRINT_setdevice(4, true);
    PRINT_setdevice(PRINT_DEVICE_CONSOLE, false);
    // Longer than the limit on purpose: 8191 characters get through, which with the closing zero
    // makes 8192 bytes.
    const std::string text(10000, 'x');
    PRINT_printf("%s", text.c_str());
    ASSERT_EQ(gCaptured.size(), 1u);
    EXPECT_EQ(gCaptured[0], "A2:" + std::string(8191, 'x'));

    gCaptured.clear();
    // Just below the range, the first number past it, and far beyond it.
    for (int bad : {-1, int{PRINT_CHANNELS}, 1000}) {
        PRINT_channel(bad, "bad");
        PRINT_setchannel(bad, true);
        PRINT_namechannel(bad, "bad");
        EXPECT_FALSE(PRINT_channelon(bad));
    }
    for (int bad : {-1, int{PRINT_DEVICES}}) {
        PRINT_registerdevice(bad, "bad", captureA);
        PRINT_setdevice(bad, true);
        EXPECT_FALSE(PRINT_deviceon(bad));
        EXPECT_EQ(PRINT_calldevice(bad, 2, "bad"), 0);
    }
    EXPECT_TRUE(gCaptured.empty());
}

class PrintFile : public PrintSystem {
  protected:
    void SetUp() override {
        PrintSystem::SetUp();
        char pattern[] = "/tmp/printfile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        PrintSystem::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // Reads the whole file unchanged; a file that cannot be opened gives an empty string.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
};

TEST_F(PrintFile, LogsWhileOpenAndClosesFromTheExitList) {
    const auto path = dir_ / "print.log";
    {
        // The inner block closes this stream, so the old contents are on disk before the log is
        // opened over them.
        std::ofstream old(path);
        old << "old contents";
    }
    PRINT_setdevice(PRINT_DEVICE_CONSOLE, false);
    ASSERT_TRUE(PRINTFILE_open(path.c_str()));
    EXPECT_TRUE(PRINT_deviceon(PRINT_DEVICE_FILELOG));
    PRINT_printf("line %d\n", 1);
    PRINT_channel(PRINT_CHANNEL_GENERAL, "off\n");
    // Read while the log is still open, so the text must already have left the program's buffers.
    EXPECT_EQ(read(path), "line 1\n") << "emptied on open, written at once";

    // Opening the log put its close routine on the exit list; running the list closes the file and
    // switches the device off.
    SYS_runexits();
    EXPECT_FALSE(PRINT_deviceon(PRINT_DEVICE_FILELOG));
    PRINT_printf("after close\n");
    EXPECT_EQ(read(path), "line 1\n");
}

TEST_F(PrintFile, FailuresAreReportedOnTheDebuggerOutput) {
    // The parent directory does not exist, so opening must fail.
    const auto path = dir_ / "missing" / "print.log";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PRINTFILE_open(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to open " + path.string() + " for writing.\n");
    EXPECT_FALSE(PRINT_deviceon(PRINT_DEVICE_FILELOG));
    // A failed open must leave no close routine behind; SYS_EXIT_SLOTS is the answer for a routine
    // not found in the list.
    EXPECT_EQ(SYS_removeexit(PRINTFILE_close), SYS_EXIT_SLOTS);

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // This device can be opened, but writes to it fail as if the disk were full, which gives a
    // write error on demand.
    ASSERT_TRUE(PRINTFILE_open("/dev/full"));
    testing::internal::CaptureStderr();
    PRINTFILE_print(2, "lost\n");
    // Called twice to show that the first failure does not silence the report of the second.
    PRINTFILE_print(2, "lost\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PRINTFILE_print: write failed.\nPRINTFILE_print: write failed.\n");
}

} // namespace print_test
