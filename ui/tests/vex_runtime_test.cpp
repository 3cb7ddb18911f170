// The UI runtime as the game drives it: start-up and shut-down, movies loaded through the
// registry from images the movie writer makes, frame scripts, movie control, intervals, the
// global functions and the API for the game.

#include "ui/tests/vex_runtime_fixture.h"
#include "gfx/core/cage.h"
#include "platform/big_archive.h"
#include "tools/lib/vex_action_asm.h"
#include "tools/lib/data_set.h"
#include "tools/lib/screen_archive_writer.h"
#include "tools/lib/vex_movie_writer.h"
#include "ui/interp/vex_global_functions.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_random.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/values/vex_array.h"
#include "ui/values/vex_class_records.h"
#include "ui/values/vex_gc.h"
#include "ui/values/vex_host.h"
#include "ui/tests/vex_runtime_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Runs without the fixture because the generator keeps its state outside the runtime. The seeds 2
// and 3 differ in the lowest bit alone, so equal sequences show that the bit is set before the
// seed is used, while 5 has to start differently. The reset at the end keeps the last seed from
// leaking into a later test.
TEST(VexRandomTest, SeedingForcesOddAndDefaultsTo4357) {
    VEX_resetRandom();
    const uint32_t unseeded = VEX_random();
    VEX_seedRandom(4357);
    EXPECT_EQ(VEX_random(), unseeded);
    std::vector<uint32_t> two, three;
    VEX_seedRandom(2);
    // The state is regenerated in blocks of 624 numbers, so 1300 draws use two whole blocks and
    // the start of a third. A fault in the regeneration would not show in the first few values.
    for (int i = 0; i < 1300; ++i)
        two.push_back(VEX_random());
    VEX_seedRandom(3);
    for (int i = 0; i < 1300; ++i)
        three.push_back(VEX_random());
    EXPECT_EQ(two, three); // past the second regeneration (call 625) as well
    VEX_seedRandom(5);
    EXPECT_NE(VEX_random(), two[0]);
    VEX_resetRandom();
}

// Checks how the class objects are linked after start-up, then drives registerClass from a script
// and reads the result back through the runtime's own lookup.
TEST_F(VexRuntimeTest, StartUpMakesTheBuiltInClassesAndRegisterClass) {
    const VexBuiltinObjects& b = VexBuiltins();
    VexValue* array = b.global->Lookup(QVStringC("Array"));
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(array->isNativeFunction());
    VexValue* prototype = array->GetMemberHash()->Prototype();
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(prototype->isPrototype());
    // The two Proto links differ: the prototype object of Array ends its chain with null, while
    // the constructor Array itself continues to the common object prototype.
    EXPECT_EQ(prototype->GetMemberHash()->Proto(), nullptr);
    EXPECT_EQ(array->GetMemberHash()->Proto(), b.objectPrototype);
    // The name is in lower case here, and scripts in this file write MovieClip, so this also
    // depends on the global lookup ignoring case.
    EXPECT_EQ(b.global->Lookup(QVStringC("movieclip"))->GetMemberHash()->Prototype(),
              b.movieClipPrototype);

    // registerClass(name, class) stores, (name, undefined) deletes, anything else refuses.
    Run(R"(
        PushString "r1"
        PushString "Widget"
        PushOne
        PushString "registerClass"
        CallFunctionSetVariable
        PushString "r2"
        PushByte 7
        PushString "Widget"
        PushByte 2
        PushString "registerClass"
        CallFunctionSetVariable
        End
    )");
    // Arguments are pushed last first, then their count, then the function name; the variable name
    // lies below them until the call stores its result. The first call passes one argument, which
    // is refused with false, and the second passes \"Widget\" and 7, which gives true.
    EXPECT_EQ(Var("r1"), "false");
    EXPECT_EQ(Var("r2"), "true");
    ASSERT_NE(VexRuntime_registeredClass("Widget"), nullptr);
    EXPECT_EQ(VexValue::ToInteger(VexRuntime_registeredClass("Widget")), 7);
    Run(R"(
        PushUndefined
        PushString "Widget"
        PushByte 2
        PushString "registerClass"
        CallFunctionPop
        End
    )");
    EXPECT_EQ(VexRuntime_registeredClass("Widget"), nullptr);
}

// Counts up the allocation that fails. With failAfter at n, start-up gets n blocks and then fails,
// so the loop stops at the first n that is enough for the whole start-up. For each smaller n the
// runtime has to be inactive and the host's block list empty, which proves that the failure path
// released what had been made so far.
TEST_F(VexRuntimeTest, AStartUpThatRunsOutOfMemoryTakesEverythingDownAgain) {
    // The runtime of the fixture is taken down first, as its blocks would otherwise be counted as
    // leaks of the failed start-ups below.
    VexRuntimeShutdown();
    ASSERT_TRUE(host_.blocks.empty());
    int n = 0;
    for (; n < 2000; ++n) {
        host_.failAfter = n;
        const bool started = VexRuntimeInit(nullptr);
        // Failing is switched off before the checks and before leaving the loop, so that the
        // start-up that succeeds is not followed by refused allocations.
        host_.failAfter = -1;
        if (started) break;
        EXPECT_FALSE(VexRuntime_isActive());
        EXPECT_TRUE(host_.blocks.empty()) << "after " << n << " allocations";
    }
    // Reaching 2000 would mean that start-up never succeeded. The lower bound of 20 guards the
    // other side: a start-up that took no memory from the host would pass the loop at n = 0
    // without testing a failure.
    EXPECT_LT(n, 2000);
    EXPECT_GT(n, 20); // start-up makes many blocks; each of them failed once
    EXPECT_TRUE(VexRuntime_isActive());
}

// extern is an object whose SetMember does not store a value but hands the name and the value to
// the host, the value as text: the integer 5 arrives as \"5\".
TEST_F(VexRuntimeTest, ExternAssignmentsGoToTheHost) {
    Run(R"(
        PushString "extern"
        GetVariable
        PushString "x"
        PushByte 5
        SetMember
        End
    )");
    ASSERT_EQ(host_.externs.size(), 1u);
    EXPECT_EQ(host_.externs[0], std::make_pair(std::string("x"), std::string("5")));
}

// A member of extern is a call of the game's natives: the host gets the call text, and its reply
// (freed by the runtime) is the member's value.
TEST_F(VexRuntimeTest, ExternMembersCallTheHostsNatives) {
    Run(R"(
        PushString "r"
        PushString "extern"
        GetVariable
        PushString "GuiGetTeamName?1&home"
        GetMember
        SetVariable
        End
    )");
    // The member name reaches the host unsplit, with the question mark and the arguments after it,
    // so taking the text apart is the host's business.
    EXPECT_EQ(host_.nativeCalls, std::vector<std::string>({"GuiGetTeamName?1&home"}));
    EXPECT_EQ(Var("r"), "reply to GuiGetTeamName?1&home");
    EXPECT_FALSE(Traced("stopped"));

    // A host without natives: the call is reported, the script goes on with undefined.
    VexRuntimeShutdown();
    // The host table is changed and installed again while the runtime is down, and the runtime is
    // then started with the same record, so the new start-up sees a table without the native call.
    table_.NativeCall = nullptr;
    VexHost_install(&table_);
    ASSERT_TRUE(VexRuntimeInit(Record()));
    Run(R"(
        PushString "extern"
        GetVariable
        PushString "GuiQuit?"
        GetMember
        Pop
        PushString "after"
        Trace
        End
    )");
    // The trace line names the refused call, and the script's own trace after it shows that the
    // missing reply did not end the script. The Pop in the script removes the undefined value that
    // GetMember left.
    EXPECT_TRUE(Traced("native call GuiQuit? not made"));
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"after"}));
}

// a[n] with a number reads and writes the array's elements; writing past the end grows it.
TEST_F(VexRuntimeTest, ArrayElementsAreReadAndWrittenByNumber) {
    // The literal pushes 30, 20, 10 and the count 3, which makes 10,20,30. Element 1 is then
    // overwritten with 99 and element 4 written through the float index 4.0, so floats and
    // integers both have to work as indexes.
    Run(R"(
        PushString "a"
        PushByte 30
        PushByte 20
        PushByte 10
        PushByte 3
        InitArray
        SetVariable
        GetNamedVariable "a"
        PushOne
        PushByte 99
        SetMember
        GetNamedVariable "a"
        PushFloat 4.0
        PushByte 7
        SetMember
        PushString "second"
        GetNamedVariable "a"
        PushOne
        GetMember
        SetVariable
        PushString "first"
        GetNamedVariable "a"
        PushFloat 0.0
        GetMember
        SetVariable
        End
    )");
    // Writing element 4 of an array of three leaves element 3 undefined, which prints as nothing
    // between two commas.
    EXPECT_EQ(Var("a"), "10,99,30,,7");
    EXPECT_EQ(Var("second"), "99");
    EXPECT_EQ(Var("first"), "10");
}

// A function whose body ends in an if without an else: the branch lands exactly on the body's
// end, which ends the call as its last code would.
TEST_F(VexRuntimeTest, AFunctionEndingInAnIfReturnsFromItsBranch) {
    // f(1) takes the branch to the end of the body, and f(0) falls through and traces. A branch
    // target equal to the body's end must not be taken for a jump out of the function, which would
    // stop the script before it traces \"after\".
    Run(R"(
        DefineFunction "f" "x" fend
          GetNamedVariable "x"
          If skip
          PushString "fell through"
          Trace
          skip:
        fend:
        PushString "r"
        PushOne
        PushOne
        PushString "f"
        CallFunction
        SetVariable
        PushZero
        PushOne
        PushString "f"
        CallFunctionPop
        PushString "after"
        Trace
        End
    )");
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"fell through", "after"}));
    EXPECT_FALSE(Traced("stopped"));
    // Compared with a variable that was not set, instead of with a fixed text, so the check says
    // that the call returned undefined without depending on how undefined is printed.
    EXPECT_EQ(Var("r"), Var("neverset"));
}

// The two objects are still held by variables of level 0 when the runtime goes down. Shut-down has
// to clear them from the collector's list itself and report that it did, leaving a count of zero.
TEST_F(VexRuntimeTest, ShutDownSweepsWhatScriptsLeft) {
    Run(R"(
        PushString "o"
        PushZero
        InitObject
        SetVariable
        PushString "o2"
        PushZero
        InitObject
        SetVariable
        End
    )");
    VexRuntimeShutdown();
    EXPECT_EQ(VexGCList::Count(), 0);
    EXPECT_TRUE(Traced("values swept at shut-down"));
}

TEST_F(VexRuntimeTest, TheTransformStackRefusesToNestTooDeep) {
    const int base = VexTransformStack::Depth();
    int pushed = 0;
    // The refused Push takes no entry and is not counted, so pushed is the number of Pops that are
    // owed. The limit of 1000 ends the loop if Push should not refuse.
    while (VexTransformStack::Push() && pushed < 1000)
        ++pushed;
    // The depth before the test is part of the sum, since the stack may already hold entries when
    // a test begins.
    EXPECT_EQ(base + pushed, VexTransformStack::kEntries);
    EXPECT_TRUE(Traced("nested deeper"));
    for (int i = 0; i < pushed; ++i)
        VexTransformStack::Pop();
    EXPECT_EQ(VexTransformStack::Depth(), base);
}

// Follows the frame clock. With a period of 33 ms, 20 ms runs nothing, 13 more complete the first
// period and run \"two\", and the next 40 run \"three\", whose Stop keeps later frames from
// running a script again.
TEST_F(VexRuntimeTest, AMovieRunsItsFrameScriptsInOrder) {
    VexMovieSource source;
    source.framePeriodMs = 33;
    source.frames.push_back({"start", "PushString \"one\"\nTrace\nEnd\n"});
    source.frames.push_back({"", "PushString \"two\"\nTrace\nEnd\n"});
    source.frames.push_back(
        {"last",
         "PushString \"three\"\nTrace\nPushString \"t\"\nGetTime\nSetVariable\nStop\nEnd\n"});
    AddMovie("menu", source);
    // The return value tells whether a frame ran. The movie is known to the host at this point but
    // has not been asked for, so there is nothing to advance.
    EXPECT_FALSE(VexRuntimeAdvance(100)); // nothing runs yet
    VEX_loadMovie("menu", "_level0");
    Settle();
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"one"}));
    EXPECT_FALSE(VexRuntimeAdvance(20)); // below one frame: kept as the remainder
    EXPECT_TRUE(VexRuntimeAdvance(13));  // with the remainder, one frame
    EXPECT_TRUE(VexRuntimeAdvance(40));
    EXPECT_TRUE(VexRuntimeAdvance(33 * 5)); // stopped on the last frame
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"one", "two", "three"}));
    // The last frame reads the time during the second frame step and gets 33, the length of one
    // period.
    EXPECT_EQ(Var("t"), "33");
    int w = 0, h = 0;
    VEX_getStageSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

// Goes through the registry by hand. VEX_loadMovie only records a request, Update passes the open
// to the host, Serve answers it, and the following Update attaches the movie. One entry can stand
// behind several requests, which is why two levels need a single open.
TEST_F(VexRuntimeTest, OneMovieLoadsIntoTwoLevelsWithOneOpen) {
    AddScript("m", "PushString \"hello\"\nTrace\nEnd\n");
    VEX_loadMovie("m", "_level0");
    VEX_loadMovie("m", "_level1");
    // Entries and requests are counted separately: one movie \"m\", wanted by levels 0 and 1.
    EXPECT_EQ(VexMovieRegistry::Count(), 1);
    EXPECT_EQ(VexMovieRegistry::RequestCount(), 2);
    VexMovieRegistry::Update();
    ASSERT_EQ(host_.opens.size(), 1u);
    Serve();
    EXPECT_EQ(State("m"), VexMovieEntry::kLoaded);
    VexMovieRegistry::Update();
    VexCIH* l0 = VexLevel::Get(0);
    VexCIH* l1 = VexLevel::Get(1);
    EXPECT_EQ(l0->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    EXPECT_EQ(l1->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    // Both levels refer to the same entry, yet each has its own playback, so the frame script runs
    // twice and the host is told of two attachments.
    EXPECT_EQ(l0->MovieEntry(), l1->MovieEntry());
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"hello", "hello"}));
    EXPECT_EQ(host_.attached.size(), 2u);
    // A ready movie is attached at the next update without another open.
    VEX_loadMovie("m", "_level2");
    VexMovieRegistry::Update();
    EXPECT_TRUE(host_.opens.empty());
    EXPECT_EQ(VexLevel::Get(2)->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    // A new load into a level with a pending request replaces the request.
    VEX_loadMovie("never", "_level3");
    VEX_loadMovie("m", "_level3");
    // Requests stay on the list after their movie is attached, so there is one for each of the
    // levels 0 to 3. Had the load of \"m\" been added beside that of \"never\", the count would be
    // 5.
    EXPECT_EQ(VexMovieRegistry::RequestCount(), 4);
    VexMovieRegistry::Update();
    EXPECT_EQ(VexLevel::Get(3)->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    // An empty name empties the level and asks for nothing.
    VEX_loadMovie("", "_level2");
    EXPECT_EQ(VexLevel::Get(2)->getVtblIndex(), VEX_KIND_CIH_EMPTY_LEVEL);
    // The request of level 2 went with its movie, and those of levels 0, 1 and 3 remain.
    EXPECT_EQ(VexMovieRegistry::RequestCount(), 3);
}

// Follows the states of a movie and its imports, and what Unload may take along. An import shared
// with a movie that is still waiting has to stay, even when the movie that first brought it in is
// unloaded.
TEST_F(VexRuntimeTest, AMovieWaitsForItsImportsAndUnloadKeepsWhatPendingMoviesNeed) {
    VexMovieSource a;
    a.frames.push_back({"", "PushString \"a\"\nTrace\nEnd\n"});
    a.imports = {"lib"};
    AddMovie("a", a);
    // c starts as a copy of a and gets its own import list. Its frame script would trace \"a\" as
    // well, but c does not become ready and so does not run.
    VexMovieSource c = a;
    c.imports = {"lib", "missing"};
    AddMovie("c", c);
    AddScript("lib", "End\n");
    VEX_loadMovie("a", "_level0");
    VexMovieRegistry::Update();
    Serve(); // a loads and asks for lib
    EXPECT_EQ(State("a"), VexMovieEntry::kLoaded);
    // The import is asked for as soon as the importer's image is in, but the host is not called
    // until the next Update, which moves lib from requested to loading.
    EXPECT_EQ(State("lib"), VexMovieEntry::kRequested);
    VexMovieRegistry::Update();
    EXPECT_EQ(State("lib"), VexMovieEntry::kLoading);
    // a stays at loaded, not ready, for as long as lib is on its way. Attaching it here would run
    // its frames without the characters it imports.
    EXPECT_EQ(State("a"), VexMovieEntry::kLoaded);
    Serve();
    VexMovieRegistry::Update(); // both ready in one pump, a attached
    EXPECT_EQ(State("a"), VexMovieEntry::kReady);
    EXPECT_EQ(State("lib"), VexMovieEntry::kReady);
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"a"}));

    // c waits on a movie that never comes: its request stays pending and keeps lib.
    VEX_loadMovie("c", "_level1");
    Settle();
    // A second round is needed because an import is not asked for until the movie that names it
    // has loaded.
    Settle();
    EXPECT_EQ(State("c"), VexMovieEntry::kLoaded);
    EXPECT_EQ(State("missing"), VexMovieEntry::kFailed);
    VexMovieRegistry::Unload("a");
    // State gives 0 for a name that the registry does not hold.
    EXPECT_EQ(State("a"), 0);
    EXPECT_EQ(State("lib"), VexMovieEntry::kReady);
    VEX_loadMovie("", "_level1"); // the pending request goes
    VEX_loadMovie("a", "_level1");
    Settle();
    VexMovieRegistry::Unload("a");
    // With c's request gone, nothing pending needs lib, so this time it leaves together with a.
    EXPECT_EQ(State("lib"), 0);
}

// A failed entry remains in the registry and must not block the name for good. Once the host has
// the movie, a new request starts a new open and the movie plays.
TEST_F(VexRuntimeTest, AFailedOpenIsTriedAgainOnTheNextRequest) {
    VEX_loadMovie("late", "_level0");
    Settle();
    EXPECT_EQ(State("late"), VexMovieEntry::kFailed);
    EXPECT_EQ(VexLevel::Get(0)->getVtblIndex(), VEX_KIND_CIH_EMPTY_LEVEL);
    EXPECT_TRUE(Traced("could not be loaded"));
    // A second answer to the same open changes nothing and takes no count it does not hold.
    VexMovieEntry* late = VexMovieRegistry::Find("late");
    ASSERT_NE(late, nullptr);
    const int count = late->RefCount();
    // The entry is in the failed state and has no open under way, so this answer has no reference
    // to drop. Releasing one anyway would take a count that belongs to someone else and free the
    // entry too early.
    VexMovieRegistry::OnLoaded(late, nullptr, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(late->RefCount(), count);
    EXPECT_TRUE(Traced("was not being opened"));
    late->Release();
    AddScript("late", "PushString \"late\"\nTrace\nEnd\n");
    VEX_loadMovie("late", "_level0");
    Settle();
    EXPECT_EQ(State("late"), VexMovieEntry::kReady);
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"late"}));
}

// The host still has the open on its list when the runtime goes down, so its answer comes when the
// entry is no longer there. The answer has to be turned away with a trace line.
TEST_F(VexRuntimeTest, AnOpenAnsweredAfterShutDownIsRefused) {
    AddScript("slow", "End\n");
    VEX_loadMovie("slow", "_level0");
    VexMovieRegistry::Update();
    ASSERT_EQ(host_.opens.size(), 1u);
    VexRuntimeShutdown(); // the open is still pending
    Serve();
    EXPECT_TRUE(Traced("answered after its movie went"));
}

// Takes one valid movie and damages a single field or length for each case. Whatever is wrong, the
// entry has to end as failed, with a trace line and without running a script.
TEST_F(VexRuntimeTest, MalformedMoviesAreRefusedWithATraceLine) {
    // Push takes its values from the constant table, so this movie has an item and a text for the
    // cases below to damage.
    AddScript("good", "Push \"x\"\nTrace\nEnd\n");
    const VexMovieFiles good = host_.movies["good"];
    // Returns a copy of the good movie with four bytes overwritten at a byte offset, in the
    // constant table or in the image. The offset is not checked against the size, so a new case
    // must stay inside the block it patches.
    auto patched = [&](size_t at, uint32_t word, bool inTable) {
        VexMovieFiles files = good;
        std::vector<uint8_t>& bytes = inTable ? files.constants : files.image;
        std::memcpy(bytes.data() + at, &word, 4);
        return files;
    };
    // Where the movie record starts in the images that the writer makes; the patches of the image
    // count from here. It has to change if the writer's layout does.
    const uint32_t record = 16;
    // The values aim at different checks: offsets far past the end, a table and an image cut
    // short, and counts larger than the data. The frame offset 0xFFFFFFF0 is so close to the top
    // of 32 bits that adding 16 wraps to 0, so a check that adds before comparing would let it
    // through, and the period 0x80000000 is negative as a signed number.
    const struct {
        const char* name;
        VexMovieFiles files;
    } cases[] = {
        {"itemsat", patched(VexConstTable::kItemArrayAt, 0x7FFFFFF, true)},
        {"items", VexMovieFiles{good.image, std::vector<uint8_t>(good.constants.begin(),
                                                                 good.constants.begin() + 36),
                                  {}}},
        {"text", patched(VexConstTable::kHeaderSize + 4, 0x1000, true)},
        {"record", patched(VexConstTable::kMovieOffsetAt, 0x100000, true)},
        {"frames", patched(record + VexMovieRecord::kFrameCountAt, 9000, false)},
        {"framesat", patched(record + VexMovieRecord::kFramesAt, 0xFFFFFFF0u, false)},
        {"imports", patched(record + VexMovieRecord::kImportCountAt, 3, false)},
        {"period", patched(record + VexMovieRecord::kFramePeriodAt, 0x80000000u, false)},
        {"truncated",
         VexMovieFiles{std::vector<uint8_t>(good.image.begin(), good.image.begin() + 40),
                       good.constants, {}}},
    };
    for (const auto& c : cases) {
        host_.movies[c.name] = c.files;
        // The traces are cleared for each case, since the refusal of the case before would
        // otherwise satisfy the check below.
        host_.traces.clear();
        VEX_loadMovie(c.name, "_level0");
        Settle();
        EXPECT_EQ(State(c.name), VexMovieEntry::kFailed) << c.name;
        EXPECT_TRUE(Traced("movie refused")) << c.name;
        EXPECT_TRUE(ScriptTraces().empty()) << c.name;
    }
}

// A constant table laid out as any writer may: the bytes nothing reads filled, the texts ahead of
// the items, and neither a magic word nor an item count.
TEST_F(VexRuntimeTest, AConstantTableWithoutMagicOrItemCountIsPlayed) {
    // The movie is written normally first, so that the image refers to item 0 and item 1, and its
    // constant table is then replaced by one built by hand with the same two items.
    AddScript("plain", "Push \"hello\" 42\nTrace\nTrace\nEnd\n");
    VexMovieFiles& files = host_.movies["plain"];
    uint32_t record;
    // The offset of the movie record is taken over from the writer's table, as the image it points
    // into stays the same.
    std::memcpy(&record, files.constants.data() + VexConstTable::kMovieOffsetAt, 4);
    // The filler makes a reader that looks at an unused word see 0xEEEEEEEE instead of a harmless
    // zero. In the 64 bytes the text takes 32 to 37 and the two items of eight bytes take 48 to
    // 63, so the items end exactly with the table.
    std::vector<uint8_t> table(64, 0xEE);
    auto put = [&](size_t at, uint32_t word) { std::memcpy(table.data() + at, &word, 4); };
    put(VexConstTable::kMovieOffsetAt, record);
    put(VexConstTable::kItemArrayAt, 48);
    // Six bytes, since the zero that ends the string has to be copied too; the filler behind it
    // would otherwise run on into the text.
    std::memcpy(table.data() + 32, "hello", 6);
    put(48, 1), put(52, 32); // item 0: the string at offset 32
    put(56, 7), put(60, 42); // item 1: the integer 42
    files.constants = table;
    VEX_loadMovie("plain", "_level0");
    Settle();
    EXPECT_EQ(State("plain"), VexMovieEntry::kReady);
    // Push puts \"hello\" on the stack first and 42 on top of it, so the first Trace prints 42.
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"42", "hello"}));
}

TEST_F(VexRuntimeTest, RetainAllHoldsEveryMovieHoweverMany) {
    // FindOrAdd returns a counted reference. It is released at once, which leaves the registry's
    // own count of 1 on each of the hundred entries.
    for (int i = 0; i < 100; ++i)
        VexMovieRegistry::FindOrAdd(("m" + std::to_string(i)).c_str())->Release();
    std::vector<VexMovieEntry*> slots(static_cast<size_t>(VexMovieRegistry::Count()));
    // The caller provides the array and its size, and gets back how many entries were filled in.
    // Each one gains a reference, so the counts go from 1 to 2 and the caller has to release every
    // slot.
    EXPECT_EQ(VexMovieRegistry::RetainAll(slots.data(), static_cast<int>(slots.size())), 100);
    for (VexMovieEntry* e : slots)
        EXPECT_EQ(e->RefCount(), 2);
    for (VexMovieEntry* e : slots)
        e->Release();
}

// Sends every kind of URL through GetURL and GetURL2 in one script. The form of the URL decides
// what happens: a host command, a movie load, the emptying of a level, a refusal, or a request for
// variables.
TEST_F(VexRuntimeTest, GetUrlCommandsMoviesAndVariables) {
    AddScript("m", "End\n");
    AddScript("menu", "PushString \"menu\"\nTrace\nEnd\n");
    VEX_loadMovie("m", "_level2");
    Settle();
    ASSERT_EQ(VexLevel::Get(2)->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    // The reply that the host gives for a variables URL. %21 is an exclamation mark, so b becomes
    // \"x!\", and the last pair has no name to store its value under.
    host_.variables = "a=1&b=x%21&=skipped";
    Run(R"(
        GetURL "FSCommand:quit" "1"
        GetURL "menu.SWF" "_level1"
        GetURL "" "_level2"
        GetURL "http://example/page" "_level3"
        GetURL "../../etc/passwd.swf" "_level4"
        PushString "FSCommand:game_start"
        PushString "_level0"
        GetURL2
        PushString "vars.txt"
        PushString "_level0"
        GetURL2
        End
    )");
    ASSERT_EQ(host_.commands.size(), 2u);
    EXPECT_EQ(host_.commands[0], std::make_pair(std::string("quit"), std::string("1")));
    // GetURL2 takes the URL and the target from the stack, and for a command the target text
    // becomes the argument, so \"_level0\" is passed on and not resolved.
    EXPECT_EQ(host_.commands[1], std::make_pair(std::string("game_start"), std::string("_level0")));
    EXPECT_EQ(VexLevel::Get(2)->getVtblIndex(), VEX_KIND_CIH_EMPTY_LEVEL);
    // Movie names end up in file names, so one with a path in it is refused before an entry is
    // made.
    EXPECT_EQ(State("../../etc/passwd"), 0);
    EXPECT_TRUE(Traced("not a plain name"));
    EXPECT_EQ(host_.variableUrls, std::vector<std::string>({"vars.txt"}));
    // The pairs become variables of the target, here the level whose script asked for them.
    EXPECT_EQ(Var("a"), "1");
    EXPECT_EQ(Var("b"), "x!");
    Settle();
    EXPECT_EQ(VexLevel::Get(1)->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"menu"}));
    // A URL without the movie ending is not taken as a movie name. \"menu.SWF\" was, which shows
    // that the ending is compared without regard to case and cut off.
    EXPECT_EQ(State("http://example/page"), 0);
    // m still counts although its level was emptied: taking a movie off a level does not remove it
    // from the registry.
    EXPECT_EQ(VexMovieRegistry::Count(), 3); // m, script0, menu

    // GetURL2 with a movie URL loads it as GetURL does, into the target its text names.
    Run(R"(
        PushString "menu.swf"
        PushString "_level5"
        GetURL2
        End
    )");
    Settle();
    EXPECT_EQ(VexLevel::Get(5)->getVtblIndex(), VEX_KIND_CIH_MOVIE);
}

// The first frame defines three functions and stops, so the test decides when each jump happens.
// The operand of GotoFrame2 says whether the target plays on after the jump: 1 in \"go\", 0 in
// \"bad\".
TEST_F(VexRuntimeTest, TimelineActionsGoToLabelsAndFrames) {
    VexMovieSource source;
    source.frames.push_back({"", R"(
        DefineFunction "go" gend
          PushString "two"
          GotoFrame2 1
        gend:
        DefineFunction "bad" bend
          PushString "5"
          GotoFrame2 0
        bend:
        DefineFunction "call" cend
          PushString "three"
          Call
        cend:
        Stop
        End
    )"});
    source.frames.push_back({"two", "PushString \"at two\"\nTrace\nEnd\n"});
    source.frames.push_back({"three", "PushString \"at three\"\nTrace\nEnd\n"});
    AddMovie("t", source);
    VEX_loadMovie("t", "_level0");
    Settle();
    VexCIH* level = VexLevel::Get(0);
    EXPECT_FALSE(level->IsPlaying());
    VEX_callScriptFunction("bad"); // strings are labels, never frame numbers
    // There are only three frames and no label \"5\", so the jump finds nothing and the level
    // stays where it was, without running a script.
    EXPECT_EQ(level->CurrentFrame(), 0);
    EXPECT_TRUE(ScriptTraces().empty());
    VEX_callScriptFunction("call"); // runs frame three's actions, stays on frame 0
    EXPECT_EQ(level->CurrentFrame(), 0);
    VEX_callScriptFunction("go");
    EXPECT_EQ(level->CurrentFrame(), 1);
    EXPECT_TRUE(level->IsPlaying());
    EXPECT_TRUE(VexRuntimeAdvance(33));
    // The first \"at three\" comes from Call, \"at two\" from the jump, and the second \"at
    // three\" from the frame step that follows, because the jump left the level playing.
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"at three", "at two", "at three"}));
}

// Drives the stepping codes through functions, and then runs Play on two targets directly through
// the interpreter.
TEST_F(VexRuntimeTest, StepsPlayAndStopOnTheThisTarget) {
    VexMovieSource source;
    source.frames.push_back({"", R"(
        DefineFunction "next" nend
          NextFrame
        nend:
        DefineFunction "prev" pend
          PreviousFrame
        pend:
        DefineFunction "jump" jend
          GotoFrame 2
        jend:
        Stop
        End
    )"});
    source.frames.push_back({"", "PushString \"at 1\"\nTrace\nEnd\n"});
    source.frames.push_back({"", "PushString \"at 2\"\nTrace\nEnd\n"});
    AddMovie("t", source);
    VEX_loadMovie("t", "_level0");
    Settle();
    VexCIH* level = VexLevel::Get(0);
    VEX_callScriptFunction("next");
    VEX_callScriptFunction("jump");
    VEX_callScriptFunction("prev");
    VEX_callScriptFunction("prev");
    VEX_callScriptFunction("prev"); // below the first frame: stays
    EXPECT_EQ(level->CurrentFrame(), 0);
    EXPECT_FALSE(level->IsPlaying());
    // The calls go to frames 1, 2, 1, 0 and 0 again. Frame 0 traces nothing, so three lines are
    // expected, and its Stop leaves the level standing still.
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"at 1", "at 2", "at 1"}));

    // Play and Stop act on the this target, except an empty level.
    std::vector<uint8_t> play;
    std::string error;
    ASSERT_TRUE(VexAssembleActions("Play\nEnd\n", &play, &error)) << error;
    VexCIH* empty = VexLevel::Get(7);
    // The actions are handed over as a begin and an end pointer, with the target as this. The
    // empty level 7 has no timeline to start, so it must still report that it is not playing.
    for (VexCIH* target : {level, empty})
        VexActionInterpreter::Get()->RunActions(play.data(), play.data() + play.size(), target, -1);
    EXPECT_TRUE(level->IsPlaying());
    EXPECT_FALSE(empty->IsPlaying());
}

// CloneSprite takes the source, the new name and the depth from the stack. The copies are made at
// depth 16385 and at 5, one on either side of the limit from which scripts may remove clips, and a
// source that does not exist has to be passed over.
TEST_F(VexRuntimeTest, CopiesOfClipsAndTheirRemoval) {
    Run(R"(
        DefineFunction "clone" cend
          PushString "m"
          PushString "copy"
          PushLong 16385
          CloneSprite
          PushString "m"
          PushString "low"
          PushByte 5
          CloneSprite
          PushString "nothing"
          PushString "none"
          PushLong 16386
          CloneSprite
        cend:
        DefineFunction "remove" rend
          PushString "copy"
          RemoveSprite
          PushString "m"
          RemoveSprite
          PushString "nothing"
          RemoveSprite
        rend:
        End
    )");
    VexCIH* root = VexLevel::Get(0);
    // Placed after the script has run, because Run puts a new movie into level 0. The functions
    // look up \"m\" when they are called and not when they are defined.
    ASSERT_NE(VexDisplayList::Place(root, 1, QVStringC("m"), VEX_KIND_CIH_SPRITE), nullptr);
    VEX_callScriptFunction("clone");
    VexValue* copy = VexExtObject::GetVariable(root, "copy");
    ASSERT_TRUE(copy && copy->isCIH(false));
    EXPECT_EQ(copy->c_cih(false)->Depth(), 16385);
    EXPECT_NE(VexExtObject::GetVariable(root, "low"), nullptr);
    // m, copy and low; the clone of \"nothing\" added no child.
    EXPECT_EQ(root->ChildCount(), 3);
    // The clone without a source has to take its three operands off the stack like the others. One
    // left behind would shift the operands of later codes.
    EXPECT_EQ(VexActionInterpreter::Get()->StackDepth(), 0);
    VEX_callScriptFunction("remove");
    // Only instances that scripts placed (depth 16384 and more) go.
    EXPECT_EQ(VexExtObject::GetVariable(root, "copy"), nullptr);
    EXPECT_NE(VexExtObject::GetVariable(root, "m"), nullptr);
    EXPECT_EQ(root->ChildCount(), 2);
}

// The target \"holder\" is no level name, so it is resolved as a path from the clip that runs the
// code. The movie then goes into that clip and not into a level.
TEST_F(VexRuntimeTest, AMovieLoadsIntoAClipThatATargetPathNames) {
    VexMovieSource source;
    source.frames.push_back({"", "PushString \"in clip 0\"\nTrace\nEnd\n"});
    source.frames.push_back({"", "PushString \"in clip 1\"\nTrace\nEnd\n"});
    AddMovie("inner", source);
    Run(R"(
        DefineFunction "load" lend
          PushString "inner.swf"
          PushString "holder"
          GetURL2
        lend:
        End
    )");
    VexCIH* holder =
        VexDisplayList::Place(VexLevel::Get(0), 1, QVStringC("holder"), VEX_KIND_CIH_SPRITE);
    ASSERT_NE(holder, nullptr);
    VEX_callScriptFunction("load");
    Settle();
    // The same object changes its kind when the movie is attached, so the pointer taken from Place
    // remains usable.
    EXPECT_EQ(holder->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    EXPECT_TRUE(VexRuntimeAdvance(33)); // a clip's movie plays with the level's frames
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"in clip 0", "in clip 1"}));
}

// With its ending the first URL has 304 characters and the second, with the command prefix, 310.
// They have to be dropped whole: a shortened one would ask for a different movie or send a
// different command.
TEST_F(VexRuntimeTest, UrlsLongerThanTheirBufferAreIgnored) {
    AddScript("menu", "End\n");
    const std::string longName(300, 'x');
    Run("GetURL \"" + longName + ".swf\" \"_level1\"\nGetURL \"FSCommand:" + longName +
        "\" \"1\"\nEnd\n");
    EXPECT_TRUE(host_.commands.empty());
    EXPECT_EQ(VexMovieRegistry::RequestCount(), 1); // the script's own
    EXPECT_TRUE(Traced("URL of more than 259 bytes"));
}

// Covers the two forms of setInterval, a function with a period and an object with a method name,
// a period and arguments, together with the reuse of slots, the collector and the order of calls.
TEST_F(VexRuntimeTest, IntervalsAreSetCalledAndCleared) {
    Run(R"(
        DefineFunction "f" fend
          PushString "f"
          Trace
        fend:
        PushString "id0"
        PushByte 100
        GetNamedVariable "f"
        PushByte 2
        PushString "setInterval"
        CallFunctionSetVariable
        PushString "id1"
        PushByte 100
        GetNamedVariable "f"
        PushByte 2
        PushString "setInterval"
        CallFunctionSetVariable
        PushZero
        PushOne
        PushString "clearInterval"
        CallFunctionPop
        PushString "id2"
        PushByte 100
        GetNamedVariable "f"
        PushByte 2
        PushString "setInterval"
        CallFunctionSetVariable
        PushString "none"
        PushUndefined
        PushOne
        PushString "setInterval"
        CallFunctionSetVariable
        PushString "o"
        PushZero
        InitObject
        SetVariable
        GetNamedVariable "o"
        PushString "tick"
        DefineFunction "" "x" mend
          GetNamedVariable "x"
          Trace
          PushThis
          PushString "seen"
          GetNamedVariable "x"
          SetMember
        mend:
        SetMember
        PushString "id3"
        PushByte 7
        PushByte 50
        PushString "tick"
        GetNamedVariable "o"
        PushByte 4
        PushString "setInterval"
        CallFunctionSetVariable
        End
    )");
    EXPECT_EQ(Var("id0"), "0");
    EXPECT_EQ(Var("id1"), "1");
    // Clearing id 0 freed the first slot, and the next interval takes the lowest free one, so id2
    // is 0 again while id1 keeps running. The method's interval then gets slot 2.
    EXPECT_EQ(Var("id2"), "0");
    EXPECT_EQ(Var("none"), "-1"); // no interval made: an id that clears nothing
    EXPECT_EQ(Var("id3"), "2");
    EXPECT_EQ(VexPlayer::Get()->IntervalsInUse(), 3);
    // A collection between frames keeps what the intervals hold (the object and the functions
    // are referenced from nowhere else once the movie's variables go).
    Run("End\n"); // a new movie in the level: the old variables go
    EXPECT_EQ(Var("o"), "");
    EXPECT_EQ(Var("f"), "");
    // The intervals are the last holders of the object and the functions at this point. If the
    // collector did not count them as roots, the steps below would call values that are gone.
    VexCollectGarbage(false);
    // Frames of 33 ms: the method (every 50) is due in the second and fourth frames, both fs
    // (every 100) in the fourth, slots in order.
    for (int frame = 0; frame < 4; ++frame)
        VexPlayer::Get()->Step(33.0f);
    // The frames end at 33, 66, 99 and 132 ms. The period of 50 has passed at 66, and the one of
    // 100 is first passed at 132, where slots 0 and 1 with f come before slot 2 with the method.
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"7", "f", "f", "7"}));
    // The variable o no longer exists, so the object is reached through the interval that calls
    // its method. The member \"seen\" shows that the method ran with this object as this.
    VexValue* self = VexPlayer::Get()->IntervalSlot(2)->self;
    ASSERT_TRUE(self->isObject());
    VexValue* seen = self->c_object()->Lookup(QVStringC("seen"));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(VexValue::ToInteger(seen), 7);
    // A full table gives -1, and clearing ids outside the table does nothing.
    while (VexPlayer::Get()->TakeIntervalSlot() >= 0) {
    }
    Run(R"(
        PushString "full"
        PushByte 100
        PushString "clearInterval"
        PushByte 2
        PushString "setInterval"
        CallFunctionSetVariable
        PushLong 64
        PushOne
        PushString "clearInterval"
        CallFunctionPop
        PushByte -1
        PushOne
        PushString "clearInterval"
        CallFunctionPop
        End
    )");
    EXPECT_EQ(Var("full"), "-1");
    // The count still equals the table's size, so neither 64 nor -1 released a slot.
    EXPECT_EQ(VexPlayer::Get()->IntervalsInUse(), VexPlayer::kIntervalSlots);
}

// Calls a global native with its arguments pushed as the interpreter passes them.
std::string RtCallNative(VexNativeCall call, std::vector<VexValue*> arguments) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    // Pushed from the last to the first, which leaves the first argument on top of the stack,
    // where a native expects it.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        interp->stackPush(*it);
    VexValue* result = call(nullptr, static_cast<int>(arguments.size()));
    QVStringC text;
    // The text is copied out before the arguments are popped and the list of pending releases is
    // emptied, as the result may not outlive that.
    VexValue::ToString(result, text);
    std::string out = result->isUndefined() ? "undefined" : text.c_str();
    interp->stackPop(static_cast<int>(arguments.size()));
    VexReleaseAtEndList()->ReleaseAll();
    return out;
}

TEST_F(VexRuntimeTest, IsNaNBooleanEscapeAndUnescape) {
    // Argument kinds: s a string of the text, i an integer, f a float, b true, o an object,
    // u the undefined value; no argument when kind is 0.
    using G = VexNativeCall;
    // Boolean turns a string into a number first, so \"abc\" is false and \"2\" is true. Escape
    // writes a byte in hexadecimal without a leading zero, which makes a line feed %A and not %0A,
    // and it gives an empty text for an argument that is no string. The two bytes of the accented
    // letter are escaped one by one.
    const struct {
        G call;
        char kind;
        const char* text;
        const char* result;
    } cases[] = {
        {VexGlobalFunctions::IsNaN, 's', "12", "false"},
        {VexGlobalFunctions::IsNaN, 's', "x1", "true"},
        {VexGlobalFunctions::IsNaN, 0, "", "true"},
        {VexGlobalFunctions::Boolean, 's', "abc", "false"},
        {VexGlobalFunctions::Boolean, 's', "2", "true"},
        {VexGlobalFunctions::Boolean, 's', "0", "false"},
        {VexGlobalFunctions::Boolean, 'b', "", "true"},
        {VexGlobalFunctions::Boolean, 'o', "", "true"},
        {VexGlobalFunctions::Boolean, 'u', "", "false"},
        {VexGlobalFunctions::Boolean, 'f', "0.5", "true"},
        {VexGlobalFunctions::Boolean, 'i', "0", "false"},
        {VexGlobalFunctions::Boolean, 0, "", "undefined"},
        {VexGlobalFunctions::Escape, 's', "a b", "a%20b"},
        {VexGlobalFunctions::Escape, 's', "a\n", "a%A"},
        {VexGlobalFunctions::Escape, 's', "\xC3\xA9", "%C3%A9"},
        {VexGlobalFunctions::Escape, 'i', "5", ""},
        {VexGlobalFunctions::Unescape, 's', "a+b%21", "a b!"},
    };
    for (const auto& c : cases) {
        std::vector<VexValue*> args;
        switch (c.kind) {
        case 's':
            args.push_back(VexString::Create(QVStringC(c.text)));
            break;
        case 'i':
            args.push_back(VexInteger::Create(std::atoi(c.text)));
            break;
        case 'f':
            args.push_back(VexFloat::Create(static_cast<float>(std::atof(c.text))));
            break;
        case 'b':
            args.push_back(VexBoolean::Create(true));
            break;
        case 'o':
            args.push_back(VexObject::Create());
            break;
        case 'u':
            args.push_back(VexNone::Get());
            break;
        default:
            break;
        }
        EXPECT_EQ(RtCallNative(c.call, args), c.result) << c.text << " " << c.result;
    }
}

// The number and the type of the arguments decide what new Array makes: one integer is a length,
// while one float or several values are elements. The last part checks that apply sets this and
// spreads an array over the parameters.
TEST_F(VexRuntimeTest, ArraysFromLiteralsNewAndApply) {
    Run(R"(
        PushString "lit"
        PushByte 3
        PushByte 2
        PushByte 1
        PushByte 3
        InitArray
        SetVariable
        PushString "three"
        PushByte 3
        PushOne
        PushString "Array"
        NewObject
        SetVariable
        PushString "two"
        PushString "b"
        PushString "a"
        PushByte 2
        PushString "Array"
        NewObject
        SetVariable
        PushString "half"
        PushFloat 2.5
        PushOne
        PushString "Array"
        NewObject
        SetVariable
        PushString "o"
        PushZero
        InitObject
        SetVariable
        DefineFunction "f" "a" "b" fend
          PushThis
          PushString "sum"
          GetNamedVariable "a"
          GetNamedVariable "b"
          Add2
          SetMember
          PushThis
          PushString "first"
          GetNamedVariable "a"
          SetMember
        fend:
        PushByte 20
        PushByte 10
        PushByte 2
        InitArray
        GetNamedVariable "o"
        PushByte 2
        GetNamedVariable "f"
        PushString "apply"
        CallMethodPop
        End
    )");
    VexCIH* root = VexLevel::Get(0);
    // Fetches a variable of level 0 as an array and records a failure if it is something else. It
    // then returns null, so callers assert on the result before using it.
    auto array = [&](const char* name) {
        VexValue* v = VexExtObject::GetVariable(root, name);
        EXPECT_TRUE(v && v->isArray()) << name;
        return v && v->isArray() ? static_cast<VexArray*>(v->c_object()) : nullptr;
    };
    ASSERT_NE(array("lit"), nullptr);
    EXPECT_EQ(Var("lit"), "1,2,3");
    ASSERT_NE(array("three"), nullptr);
    EXPECT_EQ(array("three")->Length(), 3);
    // new Array(3) makes three elements without values, not one element holding 3.
    EXPECT_TRUE(array("three")->GetElement(1)->isUndefined());
    EXPECT_EQ(Var("two"), "a,b");
    ASSERT_NE(array("half"), nullptr);
    EXPECT_EQ(array("half")->Length(), 1);
    EXPECT_FLOAT_EQ(VexValue::ToFloat(array("half")->GetElement(0)), 2.5f);
    // The script calls f.apply(o, [10, 20]). The sum 30 shows that both elements arrived, and
    // first being 10 shows that they arrived in order, which the sum alone would not tell.
    EXPECT_EQ(Var("o.sum"), "30");
    EXPECT_EQ(Var("o.first"), "10");
}

// Makes one record of each built-in class with new and reads the native fields. Date gets its time
// from the two dates set on the host, so the expected values do not depend on the clock or the
// zone of the machine.
TEST_F(VexRuntimeTest, NewMakesTheRecordsOfTheBuiltInClasses) {
    // second, minute, hour, week day, day, month (from 0), year, millisecond
    host_.localDate = {15, 30, 23, 4, 31, 11, 2026, 250};
    host_.universalDate = {15, 30, 4, 5, 1, 0, 2027, 250}; // five hours west, a year later
    Run(R"(
        PushString "d"
        PushByte 10
        PushShort 2004
        PushByte 2
        PushString "Date"
        NewObject
        SetVariable
        PushString "now"
        PushZero
        PushString "Date"
        NewObject
        SetVariable
        PushString "tf"
        PushString "center"
        PushUndefined
        PushUndefined
        PushUndefined
        PushLong 16711680
        PushByte 12
        PushString "Arial"
        PushByte 7
        PushString "TextFormat"
        NewObject
        SetVariable
        PushString "plain"
        PushZero
        PushString "TextFormat"
        NewObject
        SetVariable
        PushString "s"
        PushZero
        PushString "Sound"
        NewObject
        SetVariable
        PushString "c"
        PushThis
        PushOne
        PushString "Color"
        NewObject
        SetVariable
        PushString "mc"
        PushZero
        PushString "MovieClip"
        NewObject
        SetVariable
        PushString "lv"
        PushZero
        PushString "LoadVars"
        NewObject
        SetVariable
        PushString "x"
        PushZero
        PushString "XML"
        NewObject
        SetVariable
        End
    )");
    VexCIH* root = VexLevel::Get(0);
    auto get = [&](const char* name, uint32_t kind) {
        VexValue* v = VexExtObject::GetVariable(root, name);
        EXPECT_TRUE(v && v->getVtblIndex() == kind) << name;
        return v && v->getVtblIndex() == kind ? v : nullptr;
    };
    auto* now = static_cast<VexDate*>(get("now", VEX_KIND_DATE));
    ASSERT_NE(now, nullptr);
    // Local time is 23 o'clock on 31 December 2026 and universal time 4 o'clock on 1 January 2027.
    // The hours alone differ by 19, so the date has to be taken into account to get five hours
    // west.
    EXPECT_EQ(now->TimeZoneHours(), -5);
    auto* d = static_cast<VexDate*>(get("d", VEX_KIND_DATE));
    ASSERT_NE(d, nullptr);
    // The constructor was given the year 2004 and the month 10, which is November because months
    // count from 0.
    EXPECT_EQ(d->Local().year, 2004);
    EXPECT_EQ(d->Local().month, 10);
    EXPECT_EQ(d->Local().day, 31); // the rest of the current date stays
    EXPECT_EQ(d->Local().hour, 23);
    EXPECT_EQ(d->Local().millisecond, 250);
    // 23:30 on a 31 November five hours west: the hour shift passes the day, and a day past
    // November's 30 starts December (fields are kept as set; only the shift carries).
    EXPECT_EQ(d->Universal().year, 2004);
    EXPECT_EQ(d->Universal().month, 11);
    EXPECT_EQ(d->Universal().day, 1);
    // 23 and 5 make 28, so the hour is 4 and one day is carried. The day 31 becomes 32, past the
    // 30 of November, and the result is set to the first of December rather than to the second.
    EXPECT_EQ(d->Universal().hour, 4);
    auto* tf = static_cast<VexTextFormat*>(get("tf", VEX_KIND_TEXT_FORMAT));
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(tf->Font(), QVStringC("Arial"));
    EXPECT_FLOAT_EQ(tf->Size(), 12.0f);
    // 16711680 in the script is 0xFF0000. The arguments were pushed from the seventh to the first,
    // with undefined for the three between the colour and \"center\".
    EXPECT_EQ(tf->Colour(), 0xFF0000);
    EXPECT_EQ(tf->Mode(), 2);
    auto* plain = static_cast<VexTextFormat*>(get("plain", VEX_KIND_TEXT_FORMAT));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Font(), QVStringC(""));
    // A size and a colour of -1 mark fields that were not given, which keeps them apart from a
    // real colour of 0, and the mode has 3 for the same purpose.
    EXPECT_FLOAT_EQ(plain->Size(), -1.0f);
    EXPECT_EQ(plain->Colour(), -1);
    EXPECT_EQ(plain->Mode(), 3);
    auto* sound = static_cast<VexBoundObject*>(get("s", VEX_KIND_SOUND));
    ASSERT_NE(sound, nullptr);
    // Sound was made without an argument and is bound to the level whose script made it. Color was
    // given this, which is the same level.
    EXPECT_EQ(sound->Bound(), root);
    auto* colour = static_cast<VexBoundObject*>(get("c", VEX_KIND_SCRIPT_COLOUR));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Bound(), root);
    get("mc", VEX_KIND_MOVIE_CLIP);
    get("lv", VEX_KIND_LOAD_VARS);
    // The game installs no XML document service: the object is made without a document.
    get("x", VEX_KIND_XML);
    EXPECT_TRUE(Traced("no XML document service"));
}

// RandomNumber gives a value from 0 up to but not including its operand. An operand of 1 leaves 0
// as the one possible result, and 0 and undefined must give 0 too instead of dividing by zero.
TEST_F(VexRuntimeTest, RandomNumberTraceAndNoEffectCodes) {
    Run(R"(
        PushString "r1"
        PushOne
        RandomNumber
        SetVariable
        PushString "r0"
        PushZero
        RandomNumber
        SetVariable
        PushString "ru"
        PushUndefined
        RandomNumber
        SetVariable
        PushString "r10"
        PushByte 10
        RandomNumber
        SetVariable
        PushByte 3
        Trace
        PushString "kept"
        PushByte 9
        ToggleQuality
        StopSounds
        StartDrag
        EndDrag
        WaitForFrame
        StackSwap
        SetVariable
        End
    )");
    EXPECT_EQ(Var("r1"), "0");
    EXPECT_EQ(Var("r0"), "0");
    EXPECT_EQ(Var("ru"), "0");
    const int r10 = std::stoi(Var("r10"));
    EXPECT_GE(r10, 0);
    EXPECT_LT(r10, 10);
    // The name and the 9 stay on the stack while the six codes run. SetVariable finds them in the
    // right order only if none of the codes pushes, pops or swaps, StackSwap included.
    EXPECT_EQ(Var("kept"), "9");
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"3"}));
}

TEST_F(VexRuntimeTest, TheGameReadsAndWritesVariablesAndCallsFunctions) {
    Run(R"(
        DefineFunction "join" "a" "b" jend
          GetNamedVariable "a"
          PushString "-"
          StringAdd
          GetNamedVariable "b"
          StringAdd
          Return
        jend:
        End
    )");
    char buffer[64] = "junk";
    // The arguments are the function, a buffer for the result with its size, the target or null,
    // and the number of texts that follow. The count must match the texts, since nothing else
    // tells where they end.
    EXPECT_EQ(VEX_callScriptFunction("join", buffer, sizeof buffer, nullptr, 2, "x", "y"), 1);
    EXPECT_STREQ(buffer, "x-y");
    // Called with one argument for two parameters and without a buffer. What matters here is the
    // next line: the stack has to be level again after such a call.
    EXPECT_EQ(VEX_callScriptFunction("join", nullptr, 0, "_level0", 1, "only"), 1);
    EXPECT_EQ(VexActionInterpreter::Get()->StackDepth(), 0);
    // A call of an unknown function still reports 1 and gives an empty result, so the return value
    // does not tell the game whether the function exists. VEX_getVariable does return 0 for an
    // unknown name.
    EXPECT_EQ(VEX_callScriptFunction("nothing", buffer, sizeof buffer, nullptr, 0), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(VEX_getVariable("missing", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // gSM is not defined, so there is no object to hold x. A plain name needs no such parent and
    // is created on the spot.
    EXPECT_EQ(VEX_setVariable("gSM.x", "no such object"), 0);
    EXPECT_EQ(VEX_setVariable("isLoaded", "1"), 1);
    EXPECT_EQ(Var("isLoaded"), "1");
    // Asking for a level that is not there makes an empty one, and asking again has to return that
    // one.
    EXPECT_EQ(VexLevel::Get(3), VexLevel::Get(3));
    EXPECT_EQ(VexLevel::Get(3)->getVtblIndex(), VEX_KIND_CIH_EMPTY_LEVEL);

    VexPlayer* player = VexPlayer::Get();
    VEX_queueKeyEvent(65, 3, 1);
    VEX_queueMouseEvent(100, 50);
    ASSERT_EQ(player->InputCount(), 2);
    // An input event is packed into one word: the key from bit 17, the second argument from bit
    // 10, the third at bit 2, and the lowest bit set for a key. A mouse event has x from bit 17
    // and y from bit 2 and leaves the lowest bit clear, which tells the two apart.
    EXPECT_EQ(player->InputAt(0), (65u << 17) | (3u << 10) | (1u << 2) | 1u);
    EXPECT_EQ(player->InputAt(1), (100u << 17) | (50u << 2));
    VEX_flushInput();
    EXPECT_EQ(player->InputCount(), 0);
}

// The same fixture with a different start-up record: mouse input is off and the input queue is
// tiny. The record is a member because Record hands out a pointer to it.
class VexRuntimeNoMouseTest : public VexRuntimeTest {
  protected:
    const VexRuntimeRecord* Record() override {
        // The defaults are filled in first, as this writes the whole record and would undo the two
        // changes below.
        VexRuntime_defaultRecord(&record_);
        record_.words[16] = 0;
        record_.words[7] = 2; // input queue of two words
        return &record_;
    }
    VexRuntimeRecord record_{};
};

// Of five key events the first two are kept and the other three dropped. The comparison with the
// complete trace list shows that the full queue is reported once and not for each lost event.
TEST_F(VexRuntimeNoMouseTest, MouseInputIsIgnoredAndAFullQueueDrops) {
    VEX_queueMouseEvent(1, 2);
    EXPECT_EQ(VexPlayer::Get()->InputCount(), 0);
    host_.traces.clear();
    for (int i = 0; i < 5; ++i)
        VEX_queueKeyEvent(i, 0, 0);
    EXPECT_EQ(VexPlayer::Get()->InputCount(), 2);
    EXPECT_EQ(host_.traces, std::vector<std::string>({"Vex: input queue full (2 events): input "
                                                      "dropped\n"}));
}

// A plain test without the fixture, so no runtime has been started. The entry points have to
// return 0 or null, and VEX_getVariable still has to empty the buffer so that the game does not
// read old text.
TEST(VexRuntimeInactiveTest, EntryPointsDoNothingWithoutTheRuntime) {
    char buffer[8] = "x";
    EXPECT_EQ(VEX_loadMovie("main", "_level0"), 0);
    EXPECT_EQ(VEX_getVariable("isLoaded", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(VEX_callScriptFunction("LostDisconnect"), 0);
    EXPECT_EQ(VexLevel::Get(0), nullptr);
    EXPECT_FALSE(VexRuntimeAdvance(100));
}

} // namespace

// Level 0's second frame sends level 1 from its second frame to its fourth before the queue
// reaches level 1's entry: the actions its frame advance queued for the second frame do not run.
TEST_F(VexRuntimeTest, ActionsQueuedByAnOldFrameDoNotRunAfterAJump) {
    VexMovieSource jumper;
    jumper.frames.push_back({"", ""});
    // The text names a level and a label in it, separated by a colon. The operand 0 stops the
    // target after the jump.
    jumper.frames.push_back({"", "PushString \"_level1:end\"\nGotoFrame2 0\nStop\nEnd\n"});
    AddMovie("jumper", jumper);
    VexMovieSource victim;
    // Four frames that trace their own name, with the label \"end\" on the last, so the trace
    // shows exactly which frames ran.
    for (const char* name : {"b0", "b1", "b2", "b3"})
        victim.frames.push_back({std::string(name) == "b3" ? "end" : "",
                                 std::string("PushString \"") + name + "\"\nTrace\nEnd\n"});
    AddMovie("victim", victim);
    VEX_loadMovie("jumper", "_level0");
    Settle();
    VEX_loadMovie("victim", "_level1");
    Settle();
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"b0"}));
    EXPECT_TRUE(VexRuntimeAdvance(33));
    // b1 was queued when level 1 moved to its second frame, but level 0 runs first and sends it on
    // to b3. Running b1 now would execute the script of a frame that the level has already left.
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"b0", "b3"}));
    EXPECT_EQ(VexLevel::Get(1)->CurrentFrame(), 3);
    // The jump stopped level 1; level 0 stopped itself.
    EXPECT_FALSE(VexLevel::Get(1)->IsPlaying());
}

// A ring of three entries: the fourth is dropped with one trace line until the ring empties;
// entries are removed from either side of the array's end, and an entry queued at the read end
// runs first.
TEST_F(VexRuntimeTest, TheActionQueueIsARingThatReportsWhenFull) {
    VexPlayer* player = VexPlayer::Get();
    player->SetQueueCapacity(3);
    VexCIH* a = player->LevelOrEmpty(11);
    VexCIH* b = player->LevelOrEmpty(12);
    VexCIH* c = player->LevelOrEmpty(13);
    // The collector's roots list the levels before the queued actions, so the index of the first
    // queued entry is the number of levels. That is the three made here, and level 0.
    const int levels = 3 + (VexLevel::Get(0) ? 1 : 0);
    // Reads the queue in the order in which it will run, through the roots, and so also checks
    // that the collector sees the targets of queued actions.
    auto queued = [&] {
        std::vector<VexCIH*> out;
        for (int k = 0; k < player->QueuedActionCount(); ++k)
            out.push_back(static_cast<VexCIH*>(VexPlayer::GCRootAt(player, levels + k)));
        return out;
    };
    host_.traces.clear();
    player->QueueActionsFirst(nullptr, 0, a, 0); // the read end moves back round the array's end
    player->QueueActions(nullptr, 0, b, 0);
    player->QueueActions(nullptr, 0, c, 0);
    player->QueueActions(nullptr, 0, a, 0);
    player->QueueActions(nullptr, 0, b, 0);
    // a sits in the last place of the array and b and c in the first two, so the ring is full and
    // runs round the end. The two entries queued after c were dropped, and together they gave one
    // trace line.
    EXPECT_EQ(queued(), std::vector<VexCIH*>({a, b, c}));
    EXPECT_EQ(std::count_if(host_.traces.begin(), host_.traces.end(),
                            [](const std::string& l) {
                                return l.find("action queue full") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(player->RemoveQueuedActions(a)); // before the array's end: the read end moves
    EXPECT_EQ(queued(), std::vector<VexCIH*>({b, c}));
    player->QueueActions(nullptr, 0, a, 0);
    EXPECT_TRUE(player->RemoveQueuedActions(b)); // after it: the write end moves back
    EXPECT_EQ(queued(), std::vector<VexCIH*>({c, a}));
    EXPECT_FALSE(player->RemoveQueuedActions(b));
    player->ClearQueue();
    EXPECT_EQ(player->QueuedActionCount(), 0);
    host_.traces.clear();
    // Two more than the capacity of three. Clearing the ring also has to allow the next report,
    // otherwise the second overflow would go unnoticed.
    for (int i = 0; i < 5; ++i)
        player->QueueActions(nullptr, 0, c, 0);
    EXPECT_TRUE(Traced("action queue full")); // reported again once the ring had emptied
    player->ClearQueue();
}

// The first free slot from the one the new count numbers, wrapping round; a full table refuses
// with a trace line instead of searching for ever.
TEST_F(VexRuntimeTest, InputTablesFillFromTheCountAndRefuseWhenFull) {
    VexSlotTable& keys = VexPlayer::Get()->KeyListeners();
    // One object more than the 64 slots of the table, so that the last one can be refused.
    std::vector<VexObject*> objects;
    for (int i = 0; i < 65; ++i)
        objects.push_back(VexObject::Create());
    EXPECT_TRUE(keys.Insert(objects[0]));
    EXPECT_EQ(keys.At(1), objects[0]); // the count is 1: slot 1
    EXPECT_TRUE(keys.Insert(objects[1]));
    EXPECT_EQ(keys.At(2), objects[1]);
    EXPECT_TRUE(keys.Remove(objects[0]));
    EXPECT_FALSE(keys.Remove(objects[0]));
    EXPECT_TRUE(keys.Insert(objects[2])); // count 2, slot 2 taken: slot 3
    EXPECT_EQ(keys.At(3), objects[2]);
    // Slots 2 and 3 are in use and the count is 2. Object 3 starts at slot 3, finds it taken and
    // gets 4, and so on up to object 62 in slot 63. Object 63 starts at slot 63 and goes round to
    // 0, which leaves slot 1 free, where object 0 had been.
    for (int i = 3; i < 64; ++i)
        EXPECT_TRUE(keys.Insert(objects[i])) << i;
    EXPECT_EQ(keys.At(0), objects[63]); // the search wrapped round from slot 63
    EXPECT_EQ(keys.Count(), 63);
    EXPECT_TRUE(keys.Contains(objects[63]));
    host_.traces.clear();
    EXPECT_TRUE(keys.Insert(objects[0])); // the last free slot
    EXPECT_EQ(keys.At(1), objects[0]);
    EXPECT_FALSE(keys.Insert(objects[64]));
    EXPECT_FALSE(keys.Contains(objects[64]));
    EXPECT_TRUE(Traced("key listener table full (64)"));
    keys.Clear();
    EXPECT_EQ(keys.Count(), 0);
}

// A movie written from its text form in the tests' data folder, run for 100 frames of 20 ms and
// unloaded: the scripts trace what the reference trace beside it holds, and the image goes back
// to the host as written, apart from the init actions' sprite index, which marks them as run.
TEST_F(VexRuntimeTest, AMovieWrittenFromTextRunsAHundredFramesAsItsReference) {
    // A file that cannot be opened gives an empty text and no error here. The check that the
    // reference is not empty catches a missing trace file.
    auto read = [](const char* name) {
        std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/ui/tests/data/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::string error;
    ASSERT_TRUE(VexWriteMovieText(read("ticker_movie.txt"), &host_.movies["ticker"], &error))
        << error;
    // A copy made before the movie is loaded, for comparison with the image that comes back. The
    // runtime writes into the image it is given.
    const std::vector<uint8_t> written = host_.movies["ticker"].image;
    std::vector<std::string> reference;
    std::istringstream lines(read("ticker_movie.trace"));
    for (std::string line; std::getline(lines, line);)
        reference.push_back(line);
    ASSERT_FALSE(reference.empty());

    VEX_loadMovie("ticker", "_level0");
    Settle();
    // Each call has to run a frame, so the 20 ms must match the period of the movie; a longer
    // period would fail here with the number of the frame.
    for (int frame = 0; frame < 100; ++frame)
        ASSERT_TRUE(VexRuntimeAdvance(20)) << frame;
    EXPECT_EQ(ScriptTraces(), reference);
    EXPECT_EQ(VexLevel::Get(0)->CurrentFrame(), 3);

    VEX_loadMovie("", "_level0");
    VexMovieRegistry::Unload("ticker");
    ASSERT_EQ(host_.freed.size(), 1u);
    const std::vector<uint8_t>& back = host_.freed[0];
    ASSERT_EQ(back.size(), written.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i] != written[i]) changed.push_back(i);
    // In 32 bits 1 is one byte of 01 and three of 00, and -1 is four bytes of FF, so all four
    // bytes differ. Any further difference would mean that the runtime left other changes in the
    // image.
    ASSERT_EQ(changed.size(), 4u); // the sprite index 1 became -1
    EXPECT_EQ(back[changed[0]], 0xFF);
    EXPECT_EQ(written[changed[0]], 1);
}

// Every screen of the default data set writes from its text, packs into its archive with the
// members the host looks for, and loads and plays a second of frames.
TEST_F(VexRuntimeTest, TheDefaultScreensBuildPackAndPlay) {
    namespace fs = std::filesystem;
    int screens = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(PITCHSIDE_SOURCE_DIR) /
                                                              "data" / "ui" / "screens")) {
        if (entry.path().extension() != ".txt") continue; // includes are not screens
        const std::string name = entry.path().stem().string();
        std::string text;
        std::string error;
        // The files are written straight into the host's table of movies, so the load further down
        // gets what was packed above.
        VexMovieFiles& files = host_.movies[name];
        ASSERT_TRUE(VexReadMovieSource(entry.path().string(), &text, &error)) << error;
        ASSERT_TRUE(VexWriteMovieText(text, &files, &error)) << name << ": " << error;
        VexScreenPieces pieces;
        pieces.image = files.image;
        pieces.constants = files.constants;
        pieces.models = files.models;
        std::vector<uint8_t> archive;
        ASSERT_TRUE(VexBuildScreenArchive(name, pieces, &archive, &error)) << error;
        uint32_t offset = 0, size = 0;
        ASSERT_EQ(BIGFILE_archivelookup(archive.data(), static_cast<uint32_t>(archive.size()),
                                        (name + ".vex").c_str(), &offset, &size),
                  1);
        // The member is compared byte for byte, which checks the offset as well as the size that
        // the lookup returned.
        EXPECT_EQ(std::vector<uint8_t>(archive.begin() + offset, archive.begin() + offset + size),
                  files.image);
        ASSERT_EQ(BIGFILE_archivelookup(archive.data(), static_cast<uint32_t>(archive.size()),
                                        (name + ".const").c_str(), &offset, &size),
                  1);
        EXPECT_EQ(size, files.constants.size());
        // Models only for the screens with filled shapes.
        EXPECT_EQ(BIGFILE_archivelookup(archive.data(), static_cast<uint32_t>(archive.size()),
                                        (name + ".o").c_str(), &offset, &size),
                  files.models.empty() ? 0 : 1);

        // Each screen goes into level 0 and replaces the one before it, so the screens are also
        // tested for giving way to each other.
        VEX_loadMovie(name.c_str(), "_level0");
        Settle();
        EXPECT_EQ(State(name.c_str()), VexMovieEntry::kReady) << name;
        for (int frame = 0; frame < 30; ++frame)
            VexRuntimeAdvance(33);
        EXPECT_FALSE(Traced("refused")) << name;
        ++screens;
    }
    EXPECT_GE(screens, 2);
    // The data set's builder puts each screen where the host looks for it.
    const fs::path out = fs::temp_directory_path() / ("screens_" + std::to_string(getpid()));
    ASSERT_TRUE(
        Tools::buildScreenData((fs::path(PITCHSIDE_SOURCE_DIR) / "data").c_str(), out.c_str()));
    for (const char* name : {"title", "notfound"}) {
        std::ifstream in(out / "data" / "gui" / (std::string(name) + ".big"), std::ios::binary);
        const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
        uint32_t offset = 0, size = 0;
        EXPECT_EQ(BIGFILE_archivelookup(archive.data(), static_cast<uint32_t>(archive.size()),
                                        (std::string(name) + ".vex").c_str(), &offset, &size),
                  1)
            << name;
        // The loop above left the image of each screen in the host's table, so the archive from
        // the builder is compared with a movie written separately from the same text.
        EXPECT_EQ(std::vector<uint8_t>(archive.begin() + offset, archive.begin() + offset + size),
                  host_.movies[name].image);
    }
    fs::remove_all(out);
    VexScreenPieces empty;
    std::vector<uint8_t> archive;
    std::string error;
    // The name becomes part of a file name, so one that leads out of its folder has to be refused.
    // The message is checked because the empty pieces might be refused for another reason.
    EXPECT_FALSE(VexBuildScreenArchive("../up", empty, &archive, &error));
    EXPECT_NE(error.find("not a plain file name"), std::string::npos);
}

// An import is bound once its source is ready: the slot holds the source's exported character,
// the source stays while the importer holds it (even unloaded from the registry), and an export
// that is missing leaves the slot empty, so placing it is refused.
TEST_F(VexRuntimeTest, ImportsAreLinkedToTheExportsOfTheirSource) {
    std::string error;
    // lib exports its character 1 as \"ball\" and has init actions for it. main imports that into
    // its own number 2, and asks for \"goal\" as number 3, which lib does not export.
    ASSERT_TRUE(VexWriteMovieText("shape 1\nexport \"ball\" 1\nframe\n  init 1\n"
                                  "    PushString \"ball set up\"\n    Trace\n    End\n  .end\n",
                                  &host_.movies["lib"], &error))
        << error;
    ASSERT_TRUE(VexWriteMovieText("import \"lib\" \"ball\" 2\nimport \"lib\" \"goal\" 3\n"
                                  "frame\n  place 1 char 2\n  place 2 char 3\n",
                                  &host_.movies["main"], &error))
        << error;
    VEX_loadMovie("main", "_level0");
    Settle();
    Settle();
    ASSERT_EQ(State("main"), VexMovieEntry::kReady);
    // A missing export is reported but does not keep main from becoming ready; the movie plays
    // without that character.
    EXPECT_TRUE(Traced("import goal of movie lib not found"));
    const VexMovieDef* main = VexLevel::Get(0)->Movie();
    VexMovieEntry* lib = VexMovieRegistry::Find("lib");
    ASSERT_NE(lib, nullptr);
    const VexMovieDef* source = lib->Movie();
    // The reference from Find is given back at once, as holding it would keep lib alive and spoil
    // the check of who holds it below. The movie pointer stays good because main holds its source.
    lib->Release();
    const VexCharacterRef ball = main->CharacterForPlace(2);
    // The slot refers to the definition in the other movie, by its movie and offset, and is not a
    // copy. That is why the source's image must not be freed while an importer lives.
    EXPECT_EQ(ball.movie, source);
    EXPECT_EQ(ball.offset, source->Character(1).offset);
    EXPECT_FALSE(main->CharacterForPlace(3));
    // The source's init actions for the exported character ran on the level main went into.
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>({"ball set up"}));
    VexMovieRegistry::Unload("lib");
    EXPECT_EQ(VexMovieRegistry::Find("lib"), nullptr);
    EXPECT_EQ(main->Character(2).movie, source); // still held by the importer
    // Unload took lib out of the registry's list, but its image may not go back to the host while
    // main can still place the ball.
    EXPECT_TRUE(host_.freed.empty());
    // The level has to let go of main first. UnloadAll then drops the registry's hold, main is
    // freed, and with it the last hold on lib.
    VEX_loadMovie("", "_level0");
    VexMovieRegistry::UnloadAll();
    EXPECT_EQ(host_.freed.size(), 2u); // both images went back once nothing held them
}
