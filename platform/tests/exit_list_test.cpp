/*
 * Checks the list of functions run at process exit: slot numbering, reuse of freed slots, refusal
 * of null and surplus functions, and exit from inside a listed function. Numbered functions append
 * their id to a shared string, so one comparison shows which ran and in what order. The list
 * belongs to the whole process, so the fixture empties it around each test. Tests that really exit
 * do so in a death test and compare the child's output and status.
 */
#include "platform/exit_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace exit_list_test {

std::string gCalls;

// Each N gives a separate function with its own address, which the list needs to tell them apart.
template <int N> void record() {
    gCalls += std::to_string(N) + " ";
}

// Expands to record<0>, record<1> and so on, so element i records the id i.
template <int... N> constexpr auto makeFunctions(std::integer_sequence<int, N...>) {
    return std::array<ExitFunction, sizeof...(N)>{record<N>...};
}

class ExitList : public ::testing::Test {
  protected:
    void SetUp() override {
        SYS_resetexits();
        gCalls.clear();
    }
    void TearDown() override { SYS_resetexits(); }
};

// Functions 1, 2 and 3 take slots 0, 1 and 2. Removing 2 frees slot 1, which 4 then takes, so
// running slots 2, 1, 0 gives "3 4 1 ".
TEST_F(ExitList, RunsSlotsFromLastToFirstAndEmptiesTheList) {
    EXPECT_EQ(SYS_addexit(record<1>), 0);
    EXPECT_EQ(SYS_addexit(record<2>), 1);
    EXPECT_EQ(SYS_addexit(record<3>), 2);
    // A freed slot is reused: the list runs in slot order, not in order of registration.
    EXPECT_EQ(SYS_removeexit(record<2>), 1);
    EXPECT_EQ(SYS_addexit(record<4>), 1);
    SYS_runexits();
    EXPECT_EQ(gCalls, "3 4 1 ");
    gCalls.clear();
    SYS_runexits();
    EXPECT_EQ(gCalls, "");
}

// Slot numbers end at SYS_EXIT_SLOTS - 1, so SYS_EXIT_SLOTS itself serves as the answer for "not
// listed", both when adding and when removing.
TEST_F(ExitList, DuplicatesFullListAndAbsentFunctions) {
    // One function more than there are slots, to try adding to a full list.
    const auto functions = makeFunctions(std::make_integer_sequence<int, SYS_EXIT_SLOTS + 1>{});
    for (int i = 0; i < SYS_EXIT_SLOTS; ++i)
        ASSERT_EQ(SYS_addexit(functions[i]), i);
    EXPECT_EQ(SYS_addexit(functions[7]), 7) << "a listed function keeps its one slot";
    EXPECT_EQ(SYS_addexit(functions[SYS_EXIT_SLOTS]), SYS_EXIT_SLOTS) << "65th function";
    EXPECT_EQ(SYS_addexit(nullptr), SYS_EXIT_SLOTS);
    EXPECT_EQ(SYS_removeexit(functions[SYS_EXIT_SLOTS]), SYS_EXIT_SLOTS);
    EXPECT_EQ(SYS_removeexit(nullptr), SYS_EXIT_SLOTS);
    SYS_runexits();
    EXPECT_EQ(gCalls.find(std::to_string(SYS_EXIT_SLOTS) + " "), std::string::npos);
    // Ids such as 10 also end in "0 ", but the last match must be the final two characters of the
    // string.
    EXPECT_EQ(gCalls.rfind("0 "), gCalls.size() - 2) << "slot 0 runs last";

    SYS_resetexits();
    EXPECT_EQ(SYS_removeexit(functions[3]), SYS_EXIT_SLOTS);
    EXPECT_EQ(SYS_addexit(nullptr), SYS_EXIT_SLOTS) << "null is not listed in an empty slot";
}

void say(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Slot 2 prints "two", then slot 1 prints "one" and exits with 2 from inside the list. That call
// goes on with slot 0 and does not start again at the top.
TEST_F(ExitList, ExitRunsTheListOnceAndEndsWithItsStatus) {
    SYS_addexit([] { say("zero\n"); });
    SYS_addexit([] {
        say("one\n");
        SYS_exitcode(2); // ending from inside the list runs the rest once
    });
    SYS_addexit([] { say("two\n"); });
    EXPECT_EXIT(SYS_exit(), ::testing::ExitedWithCode(2), ::testing::StrEq("two\none\nzero\n"));

    SYS_resetexits();
    SYS_addexit([] { say("cleanup\n"); });
    // Without such a nested call SYS_exit ends with status 0.
    EXPECT_EXIT(SYS_exit(), ::testing::ExitedWithCode(0), ::testing::StrEq("cleanup\n"));
}

} // namespace exit_list_test
