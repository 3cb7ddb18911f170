// The runtime test fixture: a host that counts allocations, collects trace lines and serves
// movies written by the movie writer from memory, with the runtime started and shut down
// around each test.
#pragma once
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

// The host: counted allocations, trace lines, movies served from memory on request.
struct RtHostState {
    // Live blocks by address, with the size asked for. Whatever is still here after shutdown fails
    // the test in TearDown.
    std::map<void*, size_t> blocks;
    std::vector<std::string> traces;
    std::map<std::string, VexMovieFiles> movies;
    // Opens asked for but not yet answered. Serve empties this list and completes each entry.
    std::vector<std::pair<std::string, VexMovieEntry*>> opens;
    std::vector<std::pair<std::string, std::string>> commands;
    std::vector<std::pair<std::string, std::string>> externs;
    std::vector<std::pair<std::string, std::string>> attached;
    int failAfter = -1;    // allocations that succeed before they fail (-1: never fail)
    std::string variables; // the reply to variable loads
    VexDateRecord localDate{};
    VexDateRecord universalDate{};
    std::vector<std::string> variableUrls;
    std::vector<std::string> nativeCalls;
    std::map<void*, size_t> imageSizes;      // images served, by block
    std::vector<std::vector<uint8_t>> freed; // their bytes as they came back
};
// The host callbacks are plain functions with no context argument, so they reach the current
// test's state through this pointer. It is set only between SetUp and TearDown.
RtHostState* g_rtHost = nullptr;

void* RtAllocate(size_t size) {
    // The countdown stops at 0 and stays there: with failAfter at 2, two calls succeed and every
    // later one returns null until the test sets it again. At -1 neither line applies.
    if (g_rtHost->failAfter == 0) return nullptr;
    if (g_rtHost->failAfter > 0) --g_rtHost->failAfter;
    void* block = ::operator new(size ? size : 1);
    g_rtHost->blocks[block] = size;
    return block;
}
void RtFree(void* block) {
    if (!block) return;
    g_rtHost->blocks.erase(block);
    ::operator delete(block);
}
void RtTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RtTrace(const char* format, ...) {
    // Longer lines are cut to 1023 characters, so a test should not look for words near the end of
    // a very long trace.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_rtHost->traces.push_back(line);
}
// Only queues the request. The entry stays pending until Serve runs, which lets a test look at the
// state in between.
void RtOpenMovie(const char* name, VexMovieEntry* entry) {
    g_rtHost->opens.emplace_back(name, entry);
}
void RtFreeMovieBuffer(void* buffer) {
    // The bytes must be copied before the block is freed. Dropping the size entry as well keeps a
    // later block at the same address from being taken for this image.
    if (auto it = g_rtHost->imageSizes.find(buffer); it != g_rtHost->imageSizes.end()) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        g_rtHost->freed.emplace_back(bytes, bytes + it->second);
        g_rtHost->imageSizes.erase(it);
    }
    CAGE_free(buffer);
}
void RtReleaseConstTable(void* table) {
    // The handle is the vector that Serve created, not the pointer to its bytes, so deleting it
    // releases both.
    delete static_cast<std::vector<uint8_t>*>(table);
}
void RtMovieAttached(const char* movie, const char* target) {
    g_rtHost->attached.emplace_back(movie, target);
}
void RtExternalCommand(const char* command, const char* target) {
    g_rtHost->commands.emplace_back(command, target);
}
void RtDateTime(int32_t* record, int local) {
    // Copies a whole VexDateRecord, so the caller's int32_t array must have room for all of it.
    const VexDateRecord& date = local ? g_rtHost->localDate : g_rtHost->universalDate;
    std::memcpy(record, &date, sizeof date);
}
void RtExternAssign(const char* name, const char* value) {
    g_rtHost->externs.emplace_back(name, value);
}
char* RtNativeCall(const char* call) {
    g_rtHost->nativeCalls.push_back(call);
    const std::string reply = std::string("reply to ") + call;
    // The reply comes from RtAllocate, so it is counted like any other block, and a reply the
    // runtime does not free shows up in TearDown. Calling with "x" gives "reply to x".
    char* text = static_cast<char*>(RtAllocate(reply.size() + 1));
    std::memcpy(text, reply.c_str(), reply.size() + 1);
    return text;
}
char* RtLoadVariables(const char* url) {
    g_rtHost->variableUrls.push_back(url);
    char* text = static_cast<char*>(RtAllocate(g_rtHost->variables.size() + 1));
    std::memcpy(text, g_rtHost->variables.c_str(), g_rtHost->variables.size() + 1);
    return text;
}

class VexRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come first, as the callbacks use this pointer as soon as the runtime starts to
        // allocate.
        g_rtHost = &host_;
        table_ = VexUserFunctions{};
        table_.Allocate = RtAllocate;
        table_.Free = RtFree; // no sized free: the runtime installs its own
        table_.Trace = RtTrace;
        table_.OpenMovie = RtOpenMovie;
        table_.FreeMovieBuffer = RtFreeMovieBuffer;
        table_.ReleaseConstTable = RtReleaseConstTable;
        table_.MovieAttached = RtMovieAttached;
        table_.ExternalCommand = RtExternalCommand;
        table_.ExternAssign = RtExternAssign;
        table_.LoadVariables = RtLoadVariables;
        table_.NativeCall = RtNativeCall;
        table_.DateTime = RtDateTime;
        // Runs after the standard slots are filled, so a suite can replace them as well as add
        // others.
        AddHostSlots(table_);
        VexHost_install(&table_);
        ASSERT_TRUE(VexRuntimeInit(Record()));
    }
    void TearDown() override {
        // The runtime shuts down while the host is still installed, because its last frees go
        // through the table. Only then can the block count be checked, and g_rtHost is cleared
        // last.
        VexRuntimeShutdown();
        VexHost_install(nullptr);
        // Start-up and shut-down leave nothing behind.
        EXPECT_TRUE(host_.blocks.empty()) << host_.blocks.size() << " blocks left";
        g_rtHost = nullptr;
    }
    // A suite overrides this to start the runtime with a record of its own; by default it starts
    // with none.
    virtual const VexRuntimeRecord* Record() { return nullptr; }
    // Slots a suite adds to the host table before the runtime starts.
    virtual void AddHostSlots(VexUserFunctions&) {}

    void AddMovie(const std::string& name, const VexMovieSource& source) {
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(VexWriteMovie(source, &host_.movies[name], &error)) << error;
    }
    // One frame of scripts, 33 ms a frame.
    void AddScript(const std::string& name, const std::string& actions, uint32_t periodMs = 33) {
        VexMovieSource source;
        source.framePeriodMs = periodMs;
        source.frames.push_back({"", actions});
        AddMovie(name, source);
    }
    // Finishes the host's pending opens: known movies load, the others fail.
    void Serve() {
        // The list is taken over before it is walked, so an open requested during OnLoaded lands
        // in the emptied list and waits for the next Serve instead of disturbing the loop.
        auto opens = std::move(host_.opens);
        host_.opens.clear();
        for (auto& [name, entry] : opens) {
            auto it = host_.movies.find(name);
            if (it == host_.movies.end()) {
                VexMovieRegistry::OnLoaded(entry, nullptr, 0, nullptr, 0, nullptr, nullptr);
                continue;
            }
            const VexMovieFiles& files = it->second;
            // Each open gets a new cage copy, since loading writes into the image; the files in
            // host_.movies can then be served again unchanged.
            auto* block = static_cast<uint8_t*>(CAGE_alloc(files.image.size()));
            std::memcpy(block, files.image.data(), files.image.size());
            host_.imageSizes[block] = files.image.size();
            // Passed to OnLoaded twice over: its bytes as the constants, and the vector itself as
            // the handle that RtReleaseConstTable deletes.
            auto* table = new std::vector<uint8_t>(files.constants);
            VexMovieRegistry::OnLoaded(entry, block, static_cast<uint32_t>(files.image.size()),
                                       table->data(), table->size(), table, block);
        }
    }
    // The host's frame: registry work (opens answered at once) while level 0 runs nothing.
    void Settle() {
        // The first Update issues the opens, Serve answers them, and the second acts on what
        // arrived. Opens issued by that second Update stay pending until the next Settle.
        VexMovieRegistry::Update();
        Serve();
        VexMovieRegistry::Update();
    }
    // Writes a movie from its text form in the tests' data folder and runs it on level 0.
    void LoadData(const char* file) {
        std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/ui/tests/data/" + file);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        // The movie's name is the file name up to its first dot, so "menu.txt" is served as
        // "menu".
        const std::string name = std::string(file).substr(0, std::string(file).find('.'));
        ASSERT_TRUE(VexWriteMovieText(text.str(), &host_.movies[name], &error)) << error;
        VEX_loadMovie(name.c_str(), "_level0");
        Settle();
        ASSERT_NE(VexLevel::Get(0), nullptr);
        ASSERT_EQ(VexLevel::Get(0)->Kind(), VexInstanceKind::kMovie);
    }
    // Each run is a movie of its own (a ready movie of the same name would be used again).
    void Run(const std::string& actions) {
        // The counter makes the names script0, script1 and so on within one test.
        const std::string name = "script" + std::to_string(runs_++);
        AddScript(name, actions);
        VEX_loadMovie(name.c_str(), "_level0");
        Settle();
    }
    // Unlike a reading that clears, this leaves the traces in place, so a second call returns the
    // earlier lines again.
    std::vector<std::string> ScriptTraces() const {
        std::vector<std::string> out;
        for (const std::string& line : host_.traces)
            if (line.rfind("VexTrace: ", 0) == 0) out.push_back(line.substr(10, line.size() - 11));
        return out;
    }
    bool Traced(const char* words) const {
        for (const std::string& line : host_.traces)
            if (line.find(words) != std::string::npos) return true;
        return false;
    }
    std::string Var(const char* path) {
        char buffer[256];
        VEX_getVariable(path, buffer, sizeof buffer);
        return buffer;
    }
    // Gives 0 when the registry has no entry of that name. The state is read before Release, as
    // the entry may not outlive the reference that Find handed out.
    int State(const char* name) {
        VexMovieEntry* e = VexMovieRegistry::Find(name);
        if (!e) return 0;
        const int state = e->State();
        e->Release();
        return state;
    }

    // gtest builds a new fixture object for each test, so this state and the run counter start
    // afresh every time.
    RtHostState host_;
    VexUserFunctions table_{};
    int runs_ = 0;
};

} // namespace
