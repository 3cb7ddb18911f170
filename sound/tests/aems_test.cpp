// The audio module registry: handles resolved by name and made stale by unregistering, lookups
// across modules, listeners on entries and event instances, and damaged project images.
#include "sound/snd/aems.h"
#include "tools/lib/audio_project_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds project images in memory from text or with a writer, registers them, and follows the
// handles, listeners and event instances that come out of them. Each fixture test starts from a
// fresh init with a malloc-based allocator whose free hook counts its calls, so a test can see the
// moment an instance's last reference goes. A module is registered and unregistered by the address
// of its image, and a handle has to be filled by a find call before it can be posted, set or
// fired.
void* heapAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
// `self` is the fixture's `frees` counter, passed through the allocator, so each block given back
// adds one.
void heapFree(void* self, void* block) {
    ++*static_cast<int*>(self);
    std::free(block);
}

class Aems : public ::testing::Test {
  protected:
    void SetUp() override {
        AEMS_shutdown();
        AEMS_init();
        AemsAllocator a;
        a.alloc = heapAlloc;
        a.free = heapFree;
        // The counter is a fixture member, so its address stays valid through the shutdown in
        // TearDown.
        a.self = &frees;
        AEMS_setAllocator(&a);
    }
    void TearDown() override { AEMS_shutdown(); }

    std::vector<uint8_t> project(const std::string& text) {
        std::vector<uint8_t> image;
        std::string error;
        // EXPECT and not ASSERT, because googletest's fatal assertions need a function that
        // returns void.
        EXPECT_TRUE(Tools::buildAudioProject(text, &image, &error)) << error;
        return image;
    }
    // googletest builds a new fixture object for each test, so the count starts at 0 every time.
    int frees = 0;
};

// Keeps the values a parameter listener receives, in call order. The callback is static to fit a
// plain function pointer, so the listener's context has to point at the Recorder.
struct Recorder {
    std::vector<int32_t> values;
    static void record(void* what, const void*, void* context) {
        static_cast<Recorder*>(context)->values.push_back(*static_cast<int32_t*>(what));
    }
};

// Ignores its first argument, so it also serves events fired with null data; the context must
// point at an int.
void count(void*, const void*, void* context) {
    ++*static_cast<int*>(context);
}

TEST_F(Aems, AFreshHandleIsStaleUntilFoundAndAgainAfterUnregistering) {
    std::vector<uint8_t> image = project("event GOAL\nevent KICK\n");
    ASSERT_EQ(AEMS_registerModule(image.data(), uint32_t(image.size())), 0);
    AudioHandle h;
    AemsEventInstance* instance = nullptr;
    EXPECT_EQ(AEMS_postEvent(&h, nullptr, &instance), AEMS_ERR_STALE);
    EXPECT_EQ(instance, nullptr);
    AemsName kick = AEMS_name("KICK");
    ASSERT_EQ(AEMS_findEvent(&h, &kick), 0);
    EXPECT_EQ(AEMS_postEvent(&h, nullptr, &instance), 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(AEMS_releaseInstance(instance), 0);
    // Posting handed over a single reference, so one release frees the instance through heapFree.
    EXPECT_EQ(frees, 1);

    // The image is freed after unregistering: the handle only reports stale, once.
    ASSERT_EQ(AEMS_unregisterModule(image.data()), 0);
    image.clear();
    // clear() alone keeps the buffer; this asks for the storage itself to go, so the next post has
    // to see the handle is stale without reading the old entry.
    image.shrink_to_fit();
    EXPECT_EQ(AEMS_postEvent(&h, nullptr, &instance), AEMS_ERR_STALE);
    // The failed post also rewrote the handle: entry 0 and the error as its stamp, the state a
    // failed find leaves too.
    EXPECT_EQ(h.entry, 0u);
    EXPECT_EQ(h.stamp, AEMS_ERR_STALE);
    EXPECT_EQ(AEMS_findEvent(&h, &kick), AEMS_ERR_NOT_FOUND);
    EXPECT_EQ(h.stamp, AEMS_ERR_STALE);
}

TEST_F(Aems, LookupPrefersTheNewestModuleWithTheIdThenAnyModule) {
    std::vector<uint8_t> game = project("module 2633\nsignal A\nsignal B\n");
    std::vector<uint8_t> other = project("module 1\nsignal A\nsignal C\n");
    std::vector<uint8_t> newer = project("module 2633\nsignal A\n");
    // Registration order matters: `newer` comes last, so it is the newest of the two modules with
    // id 2633.
    for (auto* img : {&game, &other, &newer})
        ASSERT_EQ(AEMS_registerModule(img->data(), uint32_t(img->size())), 0);
    AudioHandle a, b, c;
    AemsName nameA = AEMS_name("A"), nameB = AEMS_name("B"), nameC = AEMS_name("C");
    ASSERT_EQ(AEMS_findSignal(&a, &nameA), 0);
    // The newest 2633 module has no B, so the lookup goes on to the older one with the same id.
    ASSERT_EQ(AEMS_findSignal(&b, &nameB), 0);
    ASSERT_EQ(AEMS_findSignal(&c, &nameC), 0); // only in the other id's module
    // A belongs to the newest game module: unregistering it makes a stale, b stays good.
    AEMS_unregisterModule(newer.data());
    EXPECT_EQ(AEMS_checkHandle(&a), AEMS_ERR_STALE);
    EXPECT_EQ(AEMS_checkHandle(&b), 0);
    EXPECT_EQ(AEMS_checkHandle(&c), 0);
    // Names are told apart by their bytes: equal hashes, and names differing only in case.
    AemsName lower = AEMS_name("a");
    // Name A with the hash of B: it agrees with B's entry by hash only and with A's entries by
    // bytes only, so neither may match.
    AemsName fakeB{"A", AEMS_GAME_MODULE_ID, AEMS_hashName("B")};
    AudioHandle h;
    EXPECT_EQ(AEMS_findSignal(&h, &lower), AEMS_ERR_NOT_FOUND);
    EXPECT_EQ(AEMS_findSignal(&h, &fakeB), AEMS_ERR_NOT_FOUND);
    // Signals are not events.
    EXPECT_EQ(AEMS_findEvent(&h, &nameB), AEMS_ERR_NOT_FOUND);
}

TEST_F(Aems, EqualHashesAreToldApartByTheName) {
    Tools::AudioProjectWriter w;
    // The writer takes the hash as given, which forces a collision that ordinary names would
    // seldom produce.
    w.addEvent("FIRST", 7);
    w.addEvent("SECOND", 7);
    std::vector<uint8_t> image = w.image();
    ASSERT_EQ(AEMS_registerModule(image.data(), uint32_t(image.size())), 0);
    AudioHandle first, second;
    AemsName n1{"FIRST", AEMS_GAME_MODULE_ID, 7}, n2{"SECOND", AEMS_GAME_MODULE_ID, 7};
    ASSERT_EQ(AEMS_findEvent(&first, &n1), 0);
    ASSERT_EQ(AEMS_findEvent(&second, &n2), 0);
    // A lookup that stopped at the first entry with hash 7 would return the same entry twice.
    EXPECT_NE(first.entry, second.entry);
}

TEST_F(Aems, ParametersCallTheirListenersOnAddAndOnChangeOnly) {
    std::vector<uint8_t> image = project("parameter CROWD 5\n");
    ASSERT_EQ(AEMS_registerModule(image.data(), uint32_t(image.size())), 0);
    AudioHandle h;
    AemsName name = AEMS_name("CROWD");
    ASSERT_EQ(AEMS_findParameter(&h, &name), 0);
    Recorder r1, r2;
    AemsListener l1{nullptr, nullptr, Recorder::record, &r1};
    AemsListener l2{nullptr, nullptr, Recorder::record, &r2};
    // Adding a listener calls it at once with the current value, which is where the 5 in both
    // records comes from.
    AEMS_addParameterListener(&h, &l1);
    AEMS_addParameterListener(&h, &l2);
    int32_t v = 5;
    EXPECT_EQ(AEMS_setParameter(&h, &v), 0); // equal: nobody called
    v = 9;
    EXPECT_EQ(AEMS_setParameter(&h, &v), 0);
    // Calls on add and on change give {5, 9}; a call for the equal value would have made it {5, 5,
    // 9}.
    EXPECT_EQ(r1.values, (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(r2.values, (std::vector<int32_t>{5, 9}));
    AEMS_removeParameterListener(&h, &l1);
    v = 10;
    AEMS_setParameter(&h, &v);
    EXPECT_EQ(r1.values.size(), 2u);
    EXPECT_EQ(r2.values.back(), 10);
    // The listeners are locals of this test, so the last one comes off the list before it goes out
    // of scope.
    AEMS_removeParameterListener(&h, &l2);
}

TEST_F(Aems, FiringCallsEveryListenerAndReportsAnEmptyList) {
    std::vector<uint8_t> image = project("signal HIT\n");
    ASSERT_EQ(AEMS_registerModule(image.data(), uint32_t(image.size())), 0);
    AudioHandle h;
    AemsName name = AEMS_name("HIT");
    ASSERT_EQ(AEMS_findSignal(&h, &name), 0);
    EXPECT_EQ(AEMS_fireEventLocked(&h, nullptr), AEMS_ERR_NO_LISTENER);
    int calls = 0;
    AemsListener a{nullptr, nullptr, count, &calls}, b{nullptr, nullptr, count, &calls};
    AEMS_addListener(&h, &a);
    AEMS_addListener(&h, &b);
    EXPECT_EQ(AEMS_fireEventLocked(&h, nullptr), 0);
    EXPECT_EQ(calls, 2);
    // The newest listener sits at the head, so this removal has to move the list's start and keep
    // `a` linked.
    AEMS_removeListener(&h, &b); // the head
    AEMS_removeListener(&h, &a);
    EXPECT_EQ(AEMS_fireEventLocked(&h, nullptr), AEMS_ERR_NO_LISTENER);
}

TEST_F(Aems, InstanceListenersHoldReferencesUntilRemoved) {
    std::vector<uint8_t> image = project("event E\n");
    ASSERT_EQ(AEMS_registerModule(image.data(), uint32_t(image.size())), 0);
    AudioHandle h;
    AemsName name = AEMS_name("E");
    AEMS_findEvent(&h, &name);
    AemsEventInstance* inst = nullptr;
    ASSERT_EQ(AEMS_postEvent(&h, nullptr, &inst), 0);
    int released = 0;
    AemsListener rel{nullptr, nullptr, count, &released};
    // Adding the listener takes a reference of its own, so the count becomes 1 + 1 = 2.
    AEMS_addReleaseListener(inst, &rel);
    int32_t refs = 0;
    AEMS_getInstanceCount(inst, &refs);
    EXPECT_EQ(refs, 2);
    AEMS_releaseInstance(inst); // the poster's reference goes; the listener's keeps it
    // The listener hears of the release even though the instance lives on.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(frees, 0);
    // This drops the last reference and frees the instance, so `inst` must not be used afterwards.
    AEMS_removeReleaseListener(inst, &rel);
    EXPECT_EQ(frees, 1);
}

TEST_F(Aems, SerialsRunFromOneTo32767AndStartAgainAtOne) {
    Tools::AudioProjectWriter w;
    // One signal more than there are serials, so the last one has to wrap.
    for (int i = 0; i < 32768; ++i)
        w.addSignal("S" + std::to_string(i));
    std::vector<uint8_t> image = w.image();
    ASSERT_EQ(AEMS_registerModule(image.data(), uint32_t(image.size())), 0);
    // Pairs of signal index and expected serial: signal i gets i + 1 up to 32767, then signal
    // 32767 gets 1 again, skipping 0.
    const int checks[][2] = {{0, 1}, {32766, 32767}, {32767, 1}};
    for (const auto& c : checks) {
        AudioHandle h;
        const std::string name = "S" + std::to_string(c[0]);
        AemsName n = AEMS_name(name.c_str());
        ASSERT_EQ(AEMS_findSignal(&h, &n), 0);
        // The serial sits above the low 16 bits of the stamp. A serial of 32768 would reach the
        // sign bit of a 32-bit stamp, hence the check below that it stays non-negative.
        EXPECT_EQ(h.stamp >> 16, c[1]) << c[0];
        EXPECT_GE(h.stamp, 0);
    }
}

TEST_F(Aems, DamagedProjectsAreRefusedWithAMessageAndLeaveNoEntries) {
    std::vector<uint8_t> good = project("signal A\nevent B\nparameter C 3\n");
    struct Case {
        const char* what;
        size_t at; // byte to change, or the new length when `cut`
        uint8_t value;
        bool cut;
    };
    // Each row breaks one rule. The offset row sets the fourth byte of a name offset, the top one
    // in little-endian order, which makes it huge; the last row overwrites the final name's
    // terminator, so that name runs off the image.
    const Case cases[] = {
        {"header cut", 0x20, 0, true},
        {"tables cut", 0x28 + 20, 0, true},
        {"too many parameters", 0x0E, 200, false},
        {"name offset out of the image", 0x28 + 4 + 3, 0x7F, false},
        {"name without its end", good.size() - 1, 'x', false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one damage from hiding another.
        std::vector<uint8_t> bad = good;
        if (c.cut)
            bad.resize(c.at);
        else
            bad[c.at] = c.value;
        const char* message = nullptr;
        EXPECT_EQ(AEMS_registerModule(bad.data(), uint32_t(bad.size()), &message), AEMS_ERR_DAMAGED)
            << c.what;
        EXPECT_NE(message, nullptr) << c.what;
    }
    AudioHandle h;
    AemsName a = AEMS_name("A");
    EXPECT_EQ(AEMS_findSignal(&h, &a), AEMS_ERR_NOT_FOUND);
    // The undamaged image still registers, so the refusals left nothing behind that blocks it.
    ASSERT_EQ(AEMS_registerModule(good.data(), uint32_t(good.size())), 0);
    EXPECT_EQ(AEMS_findSignal(&h, &a), 0);
}

TEST(AudioProjectText, ErrorsNameTheLine) {
    std::string error;
    // The bad keyword is on the second line, so lines are counted from 1.
    EXPECT_FALSE(Tools::buildAudioProject("signal A\nsound B\n", nullptr, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    EXPECT_FALSE(Tools::buildAudioProject("event\n", nullptr, &error));
    EXPECT_FALSE(Tools::buildAudioProject("event A B\n", nullptr, &error));
}

} // namespace
