// Audio modules: handlers started by registry events run their programs every module tick and
// play bank sounds through player nodes; loading refuses damaged images; unloading ends what
// runs, also after the project the module bound to is gone.
#include "sound/snd/aems.h"
#include "sound/snd/snd_module.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/audio_module_writer.h"
#include "tools/lib/audio_project_writer.h"
#include "tools/lib/sound_bank_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Writer = Tools::AudioModuleWriter;

// The module keeps running from the buffer it was loaded from, so a test that loads with this must
// unload before its image vector goes out of scope.
void* inPlace(void* image, uint32_t, uint32_t) {
    return image;
}
// Storage for the one module loaded through elsewhere(). It is global because the module uses it
// long after the callback returns, and a second call would overwrite it under the first module.
// The 0xCD fill makes a byte the loader failed to copy show up as junk, not as a plausible zero.
std::vector<uint8_t> gElsewhere;
void* elsewhere(void*, uint32_t bytes, uint32_t) {
    gElsewhere.assign(bytes, 0xCD);
    return gElsewhere.data();
}
// A null answer stands for being out of memory, which the loader must report as SND_ERR_NO_MEMORY.
void* refuse(void*, uint32_t, uint32_t) {
    return nullptr;
}
// Plain malloc ignores the remaining arguments and leaves the block uninitialised, so code that
// relies on zeroed instance memory would be exposed here. Blocks go back through instanceFree.
void* instanceAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void instanceFree(void*, void* block) {
    std::free(block);
}

// A player node at own-state offset 0 over choice list 0, asked to play from the start.
void addPlayer(Writer::Handler& h) {
    h.players = {0};
    h.words.push_back({0x04, 0, 4, 0});
    // Offset 0x18 is the node's input: 1 asks it to play, 0 to stop and 2 to pause. Programs
    // change what the player does by storing there and then calling operation 27 on the node, as
    // looped() does on release.
    h.words.push_back({0x18, 1});
    h.stateBytes = 0x40;
}

// Plays while the event is held; on release stops its sound and ends.
Writer::Handler looped(const std::string& event) {
    Writer::Handler h;
    h.event = event;
    h.watchRelease = true;
    addPlayer(h);
    // Run once per module tick. Operation 0 gives zero while the event is held, so jz goes to play
    // and only the player is updated. After the release the input is set to 0 and the player is
    // called once more, since it acts on its input only when called. Then the 1 at backref+12 and
    // operation 4 end the instance. Ending it before that last player call would skip the stop
    // request.
    h.program = "call 0 release\n jz play\n const 0\n store 0x18\n call 27 0\n"
                "const 1\n store backref+12\n call 4 backref\n end\n"
                "play:\n call 27 0\n end\n";
    return h;
}

// Plays its sound to the end, then ends.
Writer::Handler oneShot(const std::string& event) {
    Writer::Handler h;
    h.event = event;
    addPlayer(h);
    // Operation 27 leaves a non-zero result while the sound still plays, so the first end only
    // finishes this tick. Once the result is zero, jz reaches done and the instance ends itself.
    // Nothing here looks at the release.
    h.program = "call 27 0\n jz done\n end\n done:\n const 1\n store backref+12\n"
                "call 4 backref\n end\n";
    return h;
}

// Builds a module of one handler and one choice list, the list 0 that addPlayer() refers to. An
// empty bank leaves bank 0 unset, for tests that count instances and need no sound. A failed build
// is reported with EXPECT, because ASSERT cannot be used in a function that returns a value, so
// the caller may then get an empty image.
std::vector<uint8_t> moduleImage(const Writer::Handler& h, std::vector<uint8_t> bank) {
    Writer w;
    w.addChoices({{0, 0, 0, 0}});
    w.addHandler(h);
    if (!bank.empty()) w.setBank(0, std::move(bank));
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(w.image(&image, &error)) << error;
    return image;
}

// Shared setting for the module tests: a fresh registry holding the project's names, and a running
// library whose output can be measured. The registry is process-wide, so each test sets it up and
// takes it down again. The project bytes are a member because the registry is given their address,
// not a copy made here.
class Modules : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears whatever an earlier test left in the process-wide registry before starting it
        // anew.
        AEMS_shutdown();
        AEMS_init();
        AemsAllocator a;
        a.alloc = instanceAlloc;
        a.free = instanceFree;
        AEMS_setAllocator(&a);
        // The names the tests bind to must be declared here. NONE is left out, which gives the
        // byte-damage test a parameter and a signal that the registry does not know.
        ASSERT_TRUE(Tools::buildAudioProject("event LOOP\nevent ONCE\nevent ECHO\nparameter "
                                             "PLAYED\nparameter LEFT\nparameter STATE 1\nparameter "
                                             "OUT1\nparameter OUT2\nsignal HIT\n",
                                             &project, nullptr));
        ASSERT_EQ(AEMS_registerModule(project.data(), uint32_t(project.size())), 0);
        lib = std::make_unique<snd_test::Library>();
        ASSERT_EQ(lib->result(), 0);
    }
    // The library goes first, while the registry its modules use still exists. The opposite order
    // has a test of its own below.
    void TearDown() override {
        lib.reset();
        AEMS_shutdown();
    }
    // Posts without arguments and returns the held event instance, which the caller must release.
    // A post that no handler takes up still succeeds: the test of the handler maximum gets a
    // second instance this way.
    AemsEventInstance* post(const char* name) {
        AudioHandle h;
        AemsName n = AEMS_name(name);
        EXPECT_EQ(AEMS_findEvent(&h, &n), 0);
        AemsEventInstance* instance = nullptr;
        EXPECT_EQ(AEMS_postEvent(&h, nullptr, &instance), 0);
        return instance;
    }
    // RMS of the left output over the next ms milliseconds.
    double level(uint32_t ms) {
        // Whole frames at 22050 Hz: 300 ms gives 6615. Playing them also moves time on, so a call
        // whose result is ignored serves to let module ticks pass.
        const uint32_t count = 22050 * ms / 1000;
        lib->play(count);
        const auto& kept = lib->device().kept();
        // The device keeps interleaved samples, so the count is multiplied by the outputs. Only
        // the newest samples are measured; the minimum keeps the start of the range inside the
        // buffer if fewer were kept.
        const size_t values = std::min(kept.size(), size_t(count) * size_t(SND_outputCount()));
        std::vector<int16_t> frames(kept.end() - long(values), kept.end());
        return snd_test::rms(snd_test::channel(frames, SND_outputCount(), 0));
    }
    std::vector<uint8_t> project;
    std::unique_ptr<snd_test::Library> lib;
};

TEST_F(Modules, ALoopedHandlerStopsOnReleaseWhileAOneShotPlaysOut) {
    const auto tone = snd_test::sine(441, 22050, 12000, 22050); // one second
    // The last argument makes the bank's sound loop. Without it the tone would end by itself after
    // a second, and silence would not prove that the release stopped it.
    std::vector<uint8_t> loopImage =
        moduleImage(looped("LOOP"), Tools::buildToneBank(tone, 22050, true));
    // The one-shot module comes from its text source.
    const std::vector<uint8_t> banks[2] = {Tools::buildToneBank(tone, 22050, false), {}};
    std::vector<uint8_t> onceImage;
    std::string error;
    // The same program as oneShot(), written in the text form, so both ways of building a module
    // are loaded side by side.
    ASSERT_TRUE(Tools::buildAudioModule(R"(
        choices tone
          sound 0
        handler ONCE state=0x40
          player 0 tone item=2:0x7FFF
          program
            call 27 0
            jz done
            end
          done:
            const 1
            store backref+12
            call 4 backref
            end
          endprogram
    )",
                                        banks, &onceImage, &error))
        << error;
    const int loopKey =
        SND_loadModule(loopImage.data(), uint32_t(loopImage.size()), nullptr, 0, inPlace);
    const int onceKey =
        SND_loadModule(onceImage.data(), uint32_t(onceImage.size()), nullptr, 0, inPlace);
    ASSERT_GT(loopKey, 0);
    ASSERT_GT(onceKey, 0);
    EXPECT_NE(loopKey, onceKey);

    AemsEventInstance* loop = post("LOOP");
    EXPECT_GT(level(300), 2000.0);
    EXPECT_EQ(SND_moduleLiveInstances(loopKey), 1);
    AEMS_releaseInstance(loop);
    level(100); // the release is seen at the next module tick
    EXPECT_LT(level(300), 50.0);
    EXPECT_EQ(SND_moduleLiveInstances(loopKey), 0);

    AEMS_releaseInstance(post("ONCE")); // nothing watches its release: it plays out
    // The times straddle the end of the one-second tone: at 500 ms it sounds and its instance
    // lives; 700 ms more brings it to 1200 ms, past the end, so the last 200 ms must be silent and
    // the instance gone.
    EXPECT_GT(level(500), 2000.0);
    EXPECT_EQ(SND_moduleLiveInstances(onceKey), 1);
    level(700);
    EXPECT_LT(level(200), 50.0);
    EXPECT_EQ(SND_moduleLiveInstances(onceKey), 0);
    SND_unloadAllModules(); // before the images go
}

int gEchoReleases = 0;
// Counts the end of an ECHO instance. It is global because its address stays registered after
// countPost returns, and it has no context, so the count is global too.
AemsListener gEchoRelease{nullptr, nullptr, [](void*, const void*, void*) { ++gEchoReleases; },
                          nullptr};
// Runs for each post of ECHO: counts it through the context, then hooks the new instance so that
// its release is counted as well.
void countPost(void* what, const void*, void* context) {
    ++*static_cast<int*>(context);
    AEMS_addReleaseListenerUnlocked(static_cast<AemsEventInstance*>(what), &gEchoRelease);
}

TEST_F(Modules, PlayerPositionsAndRegistryOperationsReachTheRegistry) {
    const auto tone = snd_test::sine(441, 22050, 12000, 22050); // one second
    const std::vector<uint8_t> banks[2] = {Tools::buildToneBank(tone, 22050, false), {}};
    std::vector<uint8_t> image;
    std::string error;
    // Each tick the player is updated first, then its played time at 0x20 and remaining time at
    // 0x1C are copied into the inputs of the two bindings, 0x54 and 0x74, and operation 39 sends
    // each to its parameter. The words at 0x4C and 0x6C are upper limits, far above the 1000 that
    // can occur. Operation 38 is called on every tick, yet ECHO may be posted only once.
    ASSERT_TRUE(Tools::buildAudioModule(R"(
        choices tone
          sound 0
        handler ONCE state=0xA0
          player 0 tone
          word 0x0F 1 width=1
          bind 0x40 parameter PLAYED
          word 0x4C 100000
          word 0x50 -1
          bind 0x60 parameter LEFT
          word 0x6C 100000
          word 0x70 -1
          bind 0x80 event ECHO
          word 0x90 1
          post 0x80
          program
            call 27 0
            load 0x20
            store 0x54
            call 39 0x40
            load 0x1C
            store 0x74
            call 39 0x60
            call 38 0x80
            end
          endprogram
    )",
                                        banks, &image, &error))
        << error;
    const int key = SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, inPlace);
    ASSERT_GT(key, 0);
    AudioHandle echo, played, left;
    AemsName names[] = {AEMS_name("ECHO"), AEMS_name("PLAYED"), AEMS_name("LEFT")};
    AEMS_findEvent(&echo, &names[0]);
    AEMS_findParameter(&played, &names[1]);
    AEMS_findParameter(&left, &names[2]);
    int echoes = 0;
    AemsListener onEcho{nullptr, nullptr, countPost, &echoes};
    AEMS_addListener(&echo, &onEcho);
    gEchoReleases = 0;

    // The program never calls operation 4 and watches no release, so the instance lives on until
    // the module is unloaded. That unload is what must release ECHO.
    AEMS_releaseInstance(post("ONCE"));
    level(400);
    const int32_t p = AEMS_parameterValue(&played), l = AEMS_parameterValue(&left);
    // The values are in milliseconds. About 400 is expected after 400 ms, and the wide bounds
    // allow for tick timing and for audio mixed ahead.
    EXPECT_GT(p, 100);
    EXPECT_LT(p, 900);
    EXPECT_NEAR(p + l, 1000, 30); // played and left make up the sound
    EXPECT_EQ(echoes, 1);         // posted once and held
    EXPECT_EQ(SND_unloadModule(key), 0);
    EXPECT_EQ(gEchoReleases, 1); // the instance's end let go of what it held
    // onEcho is a local, so it must leave the registry before the test returns.
    AEMS_removeListener(&echo, &onEcho);
}

TEST_F(Modules, APlayerNodePausesResumesStopsAndPlaysAgainAsItsInputAsks) {
    const auto tone = snd_test::sine(441, 22050, 12000, 22050);
    const std::vector<uint8_t> banks[2] = {Tools::buildToneBank(tone, 22050, true), {}};
    std::vector<uint8_t> image;
    std::string error;
    // The program copies the parameter's value into the player's input on each tick, so setting
    // STATE from outside drives the node directly.
    ASSERT_TRUE(Tools::buildAudioModule(R"(
        choices tone
          sound 0
        handler LOOP
          parameter STATE
          player 0 tone
          program
            load param0+0x18
            store 0x18
            call 27 0
            end
          endprogram
    )",
                                        banks, &image, &error))
        << error;
    const int key = SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, inPlace);
    ASSERT_GT(key, 0);
    AudioHandle state;
    AemsName name = AEMS_name("STATE");
    AEMS_findParameter(&state, &name);
    AemsEventInstance* loop = post("LOOP");
    // 1 plays, 2 pauses and 0 stops. The order covers both ways back to sound: 2 to 1 resumes a
    // paused sound, 0 to 1 starts a stopped one again.
    const struct {
        int32_t state;
        bool audible;
    } steps[] = {{1, true}, {2, false}, {1, true}, {0, false}, {1, true}};
    for (const auto& s : steps) {
        AEMS_setParameter(&state, &s.state);
        level(100); // the change is seen at the next module tick, and what was mixed plays out
        const double rms = level(200);
        if (s.audible)
            EXPECT_GT(rms, 2000.0) << s.state;
        else
            EXPECT_LT(rms, 50.0) << s.state;
    }
    AEMS_releaseInstance(loop);
    SND_unloadModule(key); // before its memory goes
}

TEST_F(Modules, InstancesSeeTheirEventsArgumentsAndSignals) {
    std::vector<uint8_t> image;
    std::string error;
    // Operation 1 reads the argument, which goes to OUT1 on every tick. Operation 37 is zero
    // unless HIT has fired, so OUT2 is written only after a signal, with the value found at
    // signal0+0x1C. Each binding has its input at +0x14 and its upper limit, 1000, at +0x0C.
    ASSERT_TRUE(Tools::buildAudioModule(R"(
        handler ONCE args=1 state=0x40
          signal HIT 1
          bind 0x00 parameter OUT1
          word 0x0C 1000
          bind 0x20 parameter OUT2
          word 0x2C 1000
          program
            call 1 args
            store 0x14
            call 39 0x00
            call 37 signal0
            jz done
            load signal0+0x1C
            store 0x34
            call 39 0x20
          done:
            end
          endprogram
    )",
                                        nullptr, &image, &error))
        << error;
    const int key = SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, inPlace);
    ASSERT_GT(key, 0);
    AudioHandle out1, out2, hit;
    AemsName names[] = {AEMS_name("OUT1"), AEMS_name("OUT2"), AEMS_name("HIT")};
    AEMS_findParameter(&out1, &names[0]);
    AEMS_findParameter(&out2, &names[1]);
    AEMS_findSignal(&hit, &names[2]);

    AudioHandle once;
    AemsName onceName = AEMS_name("ONCE");
    AEMS_findEvent(&once, &onceName);
    // 42 lies below the limit of 1000 and so arrives unchanged. The event is posted by hand
    // because post() passes no arguments.
    int32_t argument = 42;
    AemsEventInstance* instance = nullptr;
    ASSERT_EQ(AEMS_postEvent(&once, &argument, &instance), 0);
    level(40);
    EXPECT_EQ(AEMS_parameterValue(&out1), 42);
    argument = 5000; // later arguments follow, clamped by the node to its range
    AEMS_sendInstanceArguments(instance, &argument);
    int32_t fired = 77;
    // The signal fires between ticks, so its input must hold the 77 until the program next runs,
    // within the 40 ms played below.
    AEMS_fireEventLocked(&hit, &fired);
    level(40);
    EXPECT_EQ(AEMS_parameterValue(&out1), 1000);
    EXPECT_EQ(AEMS_parameterValue(&out2), 77);
    AEMS_releaseInstance(instance);
    SND_unloadModule(key);
    // Unloading must take the signal input off its list. An entry left behind would point into
    // freed instance memory, and firing would report a listener.
    EXPECT_EQ(AEMS_fireEventLocked(&hit, &fired), AEMS_ERR_NO_LISTENER); // its input is gone
}

TEST_F(Modules, AHandlerAtItsMaximumIgnoresPosts) {
    std::vector<uint8_t> image = moduleImage(looped("LOOP"), {});
    const int key = SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, inPlace);
    ASSERT_GT(key, 0);
    AemsEventInstance* first = post("LOOP");
    // looped() sets no maximum, and the default is one. This post still gives an event instance,
    // but no handler instance starts for it.
    AemsEventInstance* second = post("LOOP");
    EXPECT_EQ(SND_moduleLiveInstances(key), 1);
    // Releasing the ignored post must not end the instance that belongs to the first.
    AEMS_releaseInstance(second);
    level(40);
    EXPECT_EQ(SND_moduleLiveInstances(key), 1);
    AEMS_releaseInstance(first);
    level(40);
    EXPECT_EQ(SND_moduleLiveInstances(key), 0);
    SND_unloadModule(key);
}

TEST_F(Modules, LoadingMovesTheBanksAndUnloadingTheLastRemovesTheRunner) {
    // A tenth of a second, but looped in the bank, so the one-shot handler never sees its sound
    // end and still plays when the module is unloaded.
    const auto tone = snd_test::sine(441, 22050, 12000, 2205);
    std::vector<uint8_t> image =
        moduleImage(oneShot("ONCE"), Tools::buildToneBank(tone, 22050, true));
    // The refused load must leave neither a runner nor changes to the image that would spoil it,
    // since the same image is loaded again below.
    EXPECT_EQ(SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, refuse),
              SND_ERR_NO_MEMORY);
    EXPECT_FALSE(SND_moduleRunnerActive());
    const int key = SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, elsewhere);
    ASSERT_GT(key, 0);
    std::fill(image.begin(), image.end(), 0); // the loading buffer is done with
    EXPECT_TRUE(SND_moduleRunnerActive());
    AEMS_releaseInstance(post("ONCE"));
    EXPECT_GT(level(100), 2000.0); // plays from the moved bank
    EXPECT_EQ(SND_unloadModule(key + 100), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_unloadModule(key), 0);
    EXPECT_FALSE(SND_moduleRunnerActive());
    level(100); // what was mixed before the unload
    EXPECT_LT(level(100), 50.0);
    EXPECT_EQ(SND_moduleCount(), 0);
}

TEST_F(Modules, UnloadingAfterTheProjectWasFreedTouchesOnlyLiveMemory) {
    std::vector<uint8_t> image = moduleImage(looped("LOOP"), {});
    const int key = SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, inPlace);
    ASSERT_GT(key, 0);
    AemsEventInstance* held = post("LOOP");
    // Done while the buffer still exists, because the module is found by its address.
    AEMS_unregisterModule(project.data());
    // Assigning an empty vector gives the memory back, where clear() would keep it allocated and
    // hide a stale read.
    project = std::vector<uint8_t>(); // freed: the sanitizer catches any read of it
    EXPECT_EQ(SND_unloadModule(key), 0);
    EXPECT_EQ(SND_moduleLiveInstances(key), SND_ERR_BAD_HANDLE);
    // The event instance outlives both its event and the handler it started, and must still accept
    // its release.
    AEMS_releaseInstance(held);
}

TEST_F(Modules, UnloadingAfterTheRegistryShutDownTouchesOnlyLiveMemory) {
    std::vector<uint8_t> image = moduleImage(looped("LOOP"), {});
    const int key = SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, inPlace);
    ASSERT_GT(key, 0);
    AEMS_shutdown(); // the registry and its entries are gone before the library stops
    EXPECT_EQ(SND_unloadModule(key), 0);
    // Leaves the registry running again, as TearDown expects to find it.
    AEMS_init();
}

TEST_F(Modules, DamagedImagesAreRefusedWithAMessage) {
    std::vector<uint8_t> good = moduleImage(looped("LOOP"), {});
    // Reads a little-endian word byte by byte, so the offset need not be aligned.
    auto word = [&](size_t at) {
        return uint32_t(good[at]) | uint32_t(good[at + 1]) << 8 | uint32_t(good[at + 2]) << 16 |
               uint32_t(good[at + 3]) << 24;
    };
    // The word at 0x1C leads to the handler table, and the one at 0x28 in the handler's entry to
    // its program. A program starts with its length, so its first instruction is at program + 4.
    const uint32_t entry = word(0x1C), program = word(entry + 0x28);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value; // written as a word, or the new length when cut
        bool cut;
    };
    // The offsets into the program follow from looped(): its first instruction, the call, takes 9
    // bytes, with the operation number right after the opcode. The jz therefore starts at program
    // + 4 + 9, with its target one byte further, and a target of 3 falls in the middle of an
    // instruction.
    const Case cases[] = {
        {"header cut", 0x40, 0, true},
        {"resident past the end", 0x18, 0xFFFF, false},
        {"handler table past the end", 0x1C, 0xFFF0, false},
        {"instance larger than its template room", entry + 0x30, 0xFFFFF, false},
        {"back-reference outside the instance", entry + 0x34, 0xFFFF, false},
        {"program length past the end", program, 0xFFFFF, false},
        {"unknown instruction", program + 4, 0x77, false},
        {"operation past slot 39", program + 5, 40, false},
        {"jump into an operand", program + 4 + 9 + 1, 3, false},
        {"binding table past the end", 0x38, 0xFFFF, false},
        {"import count too large", word(0x30), 0x10000, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.cut) {
            bad.resize(c.at);
        } else if (c.what == std::string("unknown instruction")) {
            // Only the opcode byte is replaced. A whole word would also overwrite the operation
            // number behind it, and the refusal could then come from that.
            bad[c.at] = uint8_t(c.value);
        } else {
            for (int i = 0; i < 4; ++i)
                bad[c.at + i] = uint8_t(c.value >> (8 * i));
        }
        const char* message = nullptr;
        EXPECT_EQ(SND_loadModule(bad.data(), uint32_t(bad.size()), nullptr, 0, inPlace, &message),
                  SND_ERR_BAD_HANDLE)
            << c.what;
        EXPECT_NE(message, nullptr) << c.what;
    }
    const char* message = nullptr; // a bank file that was missing gives no image at all
    EXPECT_EQ(SND_loadModule(nullptr, 0, nullptr, 0, inPlace, &message), SND_ERR_BAD_HANDLE);
    EXPECT_NE(message, nullptr);
    EXPECT_EQ(SND_moduleCount(), 0);
    // The undamaged image still loads, so the refusals above came from the damage and left nothing
    // behind that blocks a later load.
    EXPECT_GT(SND_loadModule(good.data(), uint32_t(good.size()), nullptr, 0, inPlace), 0);
    SND_unloadAllModules();
}

TEST_F(Modules, EveryByteOfAnImageChangedIsRefusedOrRunsWithinItsMemory) {
    Writer::Handler h = looped("LOOP");
    h.parameters = {"NONE"};
    h.takeArguments = true;
    h.argumentCount = 2;
    h.signals = {{"NONE", 2}};
    h.posts = {0x30};
    // These calls follow the program's last end and are not reached while the image is intact.
    // They put more kinds of operation and operand in the way of the changed bytes.
    h.program += "call 8 0x40\n call 16 0x60\n call 38 0x30\n end\n";
    const std::vector<uint8_t> good = moduleImage(h, {});
    for (size_t at = 0; at < good.size(); ++at) {
        // Zero, a large positive and an all-ones byte, so offsets and counts shrink, grow or turn
        // negative. Each starts from a fresh copy, so changes do not add up.
        for (uint8_t value : {uint8_t(0), uint8_t(0x7F), uint8_t(0xFF)}) {
            std::vector<uint8_t> bad = good;
            bad[at] = value;
            const char* message = nullptr;
            const int key =
                SND_loadModule(bad.data(), uint32_t(bad.size()), nullptr, 0, inPlace, &message);
            if (key < 0) {
                EXPECT_NE(message, nullptr) << at;
                continue;
            }
            // Posted without post() and its checks, since the changed byte may have broken the
            // handler's link to the event. The instance stays null if the post gives none.
            AemsEventInstance* instance = nullptr;
            AudioHandle e;
            AemsName n = AEMS_name("LOOP");
            AEMS_findEvent(&e, &n);
            AEMS_postEvent(&e, nullptr, &instance);
            // Ticks are run directly, with no audio mixed. Three pass while the event is held and
            // one after the release, so both branches of the program get a turn. Beyond the unload
            // result there is little to compare: a stray access shows as a crash or a sanitizer
            // report.
            for (int tick = 0; tick < 3; ++tick)
                SND_runModuleTicks();
            if (instance) AEMS_releaseInstance(instance);
            SND_runModuleTicks();
            EXPECT_EQ(SND_unloadModule(key), 0);
        }
    }
}

// Needs neither registry nor library, so it does not use the fixture.
TEST(ModuleWriter, ProgramErrorsNameTheLine) {
    Writer w;
    Writer::Handler h;
    h.event = "E";
    h.program = "const 1\n bogus 3\n";
    w.addHandler(h);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(w.image(&image, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    // A new writer, because the faulty handler added above would otherwise still be in it and
    // cause the failure by itself.
    w = Writer();
    h.program = "jz nowhere\n";
    w.addHandler(h);
    EXPECT_FALSE(w.image(&image, &error));
    // The text source: errors name their line.
    const std::vector<uint8_t> none[2];
    // The second member is a piece of text the message must contain, not always a line number: an
    // offset past the handler's state and a missing endprogram are recognised by their wording.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"player 0 tone\n", "line 1"},
        {"handler E\n player 0 missing\n", "line 2"},
        {"handler E\n word 0x200 1\n", "past its state"},
        {"handler E\n program\n end\n", "endprogram"},
        {"choices c\n loop 5\n", "line 2"},
    };
    for (const auto& c : cases) {
        // Emptied so that a message from the previous case cannot satisfy the search.
        error.clear();
        EXPECT_FALSE(Tools::buildAudioModule(c.text, none, &image, &error)) << c.text;
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
}

} // namespace
