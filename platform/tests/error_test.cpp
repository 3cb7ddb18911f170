/*
 * Checks that fatal errors and failed assertions print their report, run the exit list and end the
 * process with the right exit code, and that an assertion can also be answered so that the program
 * goes on. Cases that end the process run as death tests in a child, which sets up its own
 * printing, marker function and handler; nothing set there reaches the parent. Cases that return
 * run in the test process, where a handler and a print device record what they were given in
 * global vectors. Environment, print system, exit list and handler are shared by the whole
 * process, so the fixture resets them around each test.
 */
#include "platform/error.h"
#include "platform/exit_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace error_test {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::StrEq;

// Leaves a mark in the output, so a match on the whole text shows both that the exit list ran and
// that it ran after the report.
void exitListRan() {
    std::fputs("exit list ran\n", stderr);
    std::fflush(stderr);
}

// Sends the print system's output to standard error, where a death test can see it.
void printToStandardError(const char* channels = nullptr) {
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    if (channels) setenv("PRINT_CHANNEL", channels, 1);
    // Must come after the variables are set, so that the print system starts again with them.
    PRINT_reset();
    SYS_addexit(exitListRan);
}

// Cleans before as well as after each test, so a test does not depend on what ran earlier in the
// process. gAnswer is not reset here: a test that installs the answer handler sets it first.
class ErrorReport : public ::testing::Test {
  protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // The variables go first, so that PRINT_reset no longer finds them.
    static void clean() {
        unsetenv("PRINT_CHANNEL");
        unsetenv("PRINT_DEVICE");
        unsetenv("PITCHSIDE_ASSERT");
        PRINT_reset();
        SYS_resetexits();
        SYS_setAssertHandler(nullptr);
    }
};

// StrEq compares everything the child wrote to standard error, so stray output or a changed order
// fails too.
TEST_F(ErrorReport, FatalPrintsRunsTheExitListAndFails) {
    EXPECT_EXIT(
        {
            printToStandardError();
            SYS_fatal("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
        },
        ExitedWithCode(SYS_EXITCODE_FATAL),
        StrEq("ERROR: TIMER_init - FAILED TO CREATE TIMER THREAD.\nexit list ran\n"));

    EXPECT_EXIT(
        {
            printToStandardError();
            SYS_error("FILE_open - CANNOT OPEN %s (%d).\n", "ini.big", 2);
        },
        ExitedWithCode(SYS_EXITCODE_FATAL),
        StrEq("ERROR: FILE_open - CANNOT OPEN ini.big (2).\nexit list ran\n"));

    // The message buffer holds 511 characters; the rest is cut.
    const std::string longText(1000, 'x');
    // The prefix "ERROR: " does not count towards the 511 characters. The cut text has no newline,
    // so the mark follows directly after the last x.
    EXPECT_EXIT(
        {
            printToStandardError();
            SYS_error("%s", longText.c_str());
        },
        ExitedWithCode(SYS_EXITCODE_FATAL),
        StrEq("ERROR: " + std::string(511, 'x') + "exit list ran\n"));
}

// Only the mark is left in the output: the report is silenced, but the exit list and the exit code
// stay the same.
TEST_F(ErrorReport, SilencedAlertChannelStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            printToStandardError("!alert");
            SYS_fatal("X - FAILED.\n");
        },
        ExitedWithCode(SYS_EXITCODE_FATAL), StrEq("exit list ran\n"));
}

std::vector<std::string> gAsked;
int gAnswer = SYS_ASSERT_IGNORE;

// Stands in for the user at the assertion box: it records what was asked and gives back whatever
// the test has put in gAnswer.
int answer(const char* title, const char* text) {
    gAsked.push_back(std::string(title) + "|" + text);
    return gAnswer;
}

std::vector<std::string> gPrinted;
// Keeps the channel number with the text, so a report sent to the wrong channel fails the
// comparison.
void capture(int channel, const char* text) {
    gPrinted.push_back(std::to_string(channel) + ":" + text);
}

TEST_F(ErrorReport, AssertionLogsAsksAndReturnsTheAnswer) {
    PRINT_registerdevice(4, "capture", capture);
    PRINT_setdevice(4, true);
    PRINT_setdevice(PRINT_DEVICE_CONSOLE, false);
    SYS_setAssertHandler(answer);
    const std::string box = "TUFA Library|Assertion Failed!\n\nFile:\tball.cpp\nLine:\t42\n\n\n"
                            "speed > 0 is FALSE\n\n\n(Press Retry to debug the application)";
    // Abort is not in this table because it does not return; it has its own death test.
    const struct { int answer, result; } cases[] = {{SYS_ASSERT_RETRY, 1}, {SYS_ASSERT_IGNORE, 0}};
    for (const auto& c : cases) {
        gAsked.clear();
        gPrinted.clear();
        gAnswer = c.answer;
        EXPECT_EQ(SYS_assertfailed("ball.cpp", 42, "speed > 0"), c.result);
        EXPECT_EQ(gPrinted,
                  std::vector<std::string>{"2:ball.cpp(42) : Assertion Failed: speed > 0\n"});
        EXPECT_EQ(gAsked, std::vector<std::string>{box});
    }

    // The macro asks only when the expression is false.
    gAsked.clear();
    gAnswer = SYS_ASSERT_RETRY;
    const int one = 1;
    PS_ASSERT(one == 1);
    EXPECT_TRUE(gAsked.empty());
    // The macro hands over the source text of its expression, so the box shows "one == 2" and not
    // the value of the variable.
    PS_ASSERT(one == 2);
    // Stops the test when nothing was recorded, since reading gAsked[0] from an empty vector would
    // be undefined.
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_THAT(gAsked[0], HasSubstr("one == 2 is FALSE"));
}

TEST_F(ErrorReport, AssertionAbortRunsTheExitListAndFails) {
    EXPECT_EXIT(
        {
            printToStandardError();
            gAnswer = SYS_ASSERT_ABORT;
            SYS_setAssertHandler(answer);
            SYS_assertfailed("a.cpp", 7, "false");
        },
        ExitedWithCode(SYS_EXITCODE_ASSERT),
        StrEq("a.cpp(7) : Assertion Failed: false\nexit list ran\n"));

    // Without a handler the environment answers: Abort when unset or "abort".
    for (const char* value : {static_cast<const char*>(nullptr), "abort", "Abort"}) {
        // The null pointer stands for an unset variable and must not be streamed as a string.
        SCOPED_TRACE(value ? value : "(unset)");
        EXPECT_EXIT(
            {
                printToStandardError();
                if (value) setenv("PITCHSIDE_ASSERT", value, 1);
                SYS_assertfailed("b.cpp", 9, "x");
            },
            ExitedWithCode(SYS_EXITCODE_ASSERT), HasSubstr("exit list ran\n"));
    }
}

// SetUp has removed the handler, so the variable decides. It is looked up at each failure:
// changing it between two calls changes the answer from 0 to 1.
TEST_F(ErrorReport, DefaultAssertionAnswerComesFromTheEnvironment) {
    PRINT_setdevice(PRINT_DEVICE_CONSOLE, false);
    setenv("PITCHSIDE_ASSERT", "ignore", 1);
    EXPECT_EQ(SYS_assertfailed("c.cpp", 1, "y"), 0);
    setenv("PITCHSIDE_ASSERT", "retry", 1);
    EXPECT_EQ(SYS_assertfailed("c.cpp", 1, "y"), 1);
    // An unknown answer from a handler is taken as Abort.
    EXPECT_EXIT(
        {
            gAnswer = 17;
            SYS_setAssertHandler(answer);
            SYS_assertfailed("c.cpp", 1, "y");
        },
        ExitedWithCode(SYS_EXITCODE_ASSERT), ::testing::_);
}

} // namespace error_test
