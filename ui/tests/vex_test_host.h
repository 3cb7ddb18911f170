// A host table for the UI runtime tests: it counts every block and checks the sizes given back
// to the sized free, collects trace lines, and starts and stops the runtime's value layer.
#pragma once
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include <map>
#include <string>
#include <vector>

// The host table takes plain function pointers, so the callbacks are static and keep their records
// in function-local statics. Those outlive a single test, which is why SetUp resets them all.
class VexTestHost : public ::testing::Test {
  protected:
    static std::map<void*, size_t>& Blocks() {
        static std::map<void*, size_t> blocks;
        return blocks;
    }
    static std::vector<std::string>& TraceLines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static int& WrongSizes() {
        static int n = 0;
        return n;
    }
    // Allocations that may still succeed before failures begin; -1 means no failures. With 2, two
    // calls succeed and the third returns null, as do later ones until the value is reset.
    static int& FailAfter() {
        static int n = -1;
        return n;
    }
    static void* Allocate(size_t size) {
        if (FailAfter() == 0) return nullptr;
        if (FailAfter() > 0) --FailAfter();
        void* block = ::operator new(size ? size : 1);
        // The requested size is recorded, not the one byte used for an empty request, so a
        // zero-size block must be given back with size 0.
        Blocks()[block] = size;
        return block;
    }
    static void Free(void* block) {
        if (!block) return;
        Blocks().erase(block);
        ::operator delete(block);
    }
    static void FreeSized(void* block, size_t size) {
        if (!block) return;
        auto it = Blocks().find(block);
        // A mismatch is only counted here and reported in TearDown: a block made with 24 bytes and
        // returned as 32 adds one.
        if (it == Blocks().end() || it->second != size) ++WrongSizes();
        Free(block);
    }
    static void Trace(const char* format, ...) __attribute__((format(printf, 1, 2))) {
        char line[1024];
        va_list args;
        va_start(args, format);
        // Lines longer than 1023 characters are cut to fit the buffer.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        TraceLines().push_back(line);
    }

    void SetUp() override {
        Blocks().clear();
        TraceLines().clear();
        WrongSizes() = 0;
        FailAfter() = -1;
        table_ = VexUserFunctions{};
        table_.Allocate = &Allocate;
        table_.Free = &Free;
        table_.FreeSized = &FreeSized;
        table_.Trace = &Trace;
        VexHost_install(&table_);
        QVStringC::MemInitialize(&table_);
        ASSERT_TRUE(VexValues_init(ReleaseCapacity(), GrowableReleaseList()));
        // A subclass returning false gets the host table, strings and value layer only, without
        // builtins, player, interpreter or string pool.
        if (StartRuntime()) {
            ASSERT_TRUE(VexBuiltins_create());
            ASSERT_NE(VexPlayer::Create(), nullptr);
            ASSERT_TRUE(VexActionInterpreter::Get()->Setup(VexInterpreterCapacities()));
            ASSERT_TRUE(StringPool::Build(16));
        }
    }

    void TearDown() override {
        FailAfter() = -1;
        VexActionInterpreter::Get()->Shutdown();
        VexPlayer::Destroy();
        // Collection comes after the player is destroyed, so objects only it kept alive can go,
        // and before the value layer shuts down.
        VexCollectGarbage(true);
        VexBuiltins_forget();
        StringPool::Release();
        VexValues_shutdown();
        VexGCRoots::Clear();
        QVStringC::MemUninitialize();
        // The table is removed last because the shutdown steps above still free their blocks
        // through it.
        VexHost_install(nullptr);
        // Everything made through the host went back, with the size it was made with.
        EXPECT_EQ(Blocks().size(), 0u);
        EXPECT_EQ(WrongSizes(), 0);
    }

    // SetUp reads these three hooks; overriding them changes how the runtime starts without
    // repeating its order of steps.
    virtual int ReleaseCapacity() const { return 64; }
    virtual bool GrowableReleaseList() const { return true; }
    virtual bool StartRuntime() const { return true; }

    static void ProcessReleaseList() { VexReleaseAtEndList()->ReleaseAll(); }
    static QVStringC Text(VexValue* v) {
        QVStringC s;
        VexValue::ToString(v, s);
        return s;
    }

    VexUserFunctions table_{};
};
