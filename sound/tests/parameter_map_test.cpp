// The parameter map: a watched event fires its start, arguments and end signals, follows
// argument updates, holds no reference on the event, and lets go of everything when unbound.
#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_module.h"
#include "tools/lib/audio_project_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// SetUp zeroes both counters once this allocator is in place, so what AEMS_init took earlier is
// not counted. A test that ends with equal counts has given back what it allocated.
int gAllocs = 0, gFrees = 0;
void* countedAlloc(void*, uint32_t size, uint32_t, int32_t) {
    ++gAllocs;
    return std::malloc(size);
}
void countedFree(void*, void* block) {
    ++gFrees;
    std::free(block);
}

// The listener keeps a pointer to its own Fired object as context, so a registered Fired must stay
// where it is: a copy would still record into the original.
struct Fired {
    std::vector<int32_t> seen; // the first argument word, or -1 for none
    AemsListener listener{nullptr, nullptr, record, this};
    // A signal fired without arguments is logged as -1, which an argument of -1 would also give;
    // the tests therefore post other values.
    static void record(void* what, const void*, void* context) {
        static_cast<Fired*>(context)->seen.push_back(what ? *static_cast<int32_t*>(what) : -1);
    }
};

class ParameterMap : public ::testing::Test {
  protected:
    // The order matters: the allocator goes in after AEMS_init, and the project must be registered
    // before its signals can be found by name. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        AEMS_shutdown();
        AEMS_init();
        AemsAllocator a;
        a.alloc = countedAlloc;
        a.free = countedFree;
        AEMS_setAllocator(&a);
        gAllocs = gFrees = 0;
        ASSERT_TRUE(Tools::buildAudioProject(
            "event GOAL\nevent KICK\nsignal START\nsignal ARGS\nsignal END\n", &project, nullptr));
        ASSERT_EQ(AEMS_registerModule(project.data(), uint32_t(project.size())), 0);
        for (auto [fired, name] : {std::pair{&start, "START"}, {&args, "ARGS"}, {&end, "END"}}) {
            AudioHandle h;
            AemsName n = AEMS_name(name);
            ASSERT_EQ(AEMS_findSignal(&h, &n), 0);
            AEMS_addListener(&h, &fired->listener);
        }
    }
    // The map is unbound while the library is still up. The result is ignored because a test may
    // have unbound the map already or bound none. The listeners are fixture members, so they
    // outlive the shutdown.
    void TearDown() override {
        SND_unbindParameterMap();
        AEMS_shutdown();
    }
    // The caller receives one reference on the instance and must give it back with
    // AEMS_releaseInstance, or the allocation counts will not match.
    AemsEventInstance* post(const char* name, int32_t argument) {
        AudioHandle h;
        AemsName n = AEMS_name(name);
        AEMS_findEvent(&h, &n);
        AemsEventInstance* instance = nullptr;
        EXPECT_EQ(AEMS_postEvent(&h, &argument, &instance), 0);
        return instance;
    }
    std::vector<uint8_t> project;
    Fired start, args, end;
};

TEST_F(ParameterMap, AWatchedEventFiresItsSignalsAndFollowsItsArguments) {
    std::vector<uint8_t> map;
    std::string error;
    // The project has no event MISSING, yet the bind below still gives 0: an entry whose event is
    // not found does not cost the other entries their binding.
    ASSERT_TRUE(Tools::buildParameterMap("watch GOAL start=START args=ARGS end=END\nwatch MISSING "
                                         "start=START\nwatch KICK args=ARGS\n",
                                         &map, &error))
        << error;
    ASSERT_EQ(SND_bindParameterMap(map.data(), uint32_t(map.size())), 0);
    map.assign(map.size(), 0); // the library keeps its own records

    AemsEventInstance* goal = post("GOAL", 7);
    EXPECT_EQ(start.seen, (std::vector<int32_t>{-1}));
    EXPECT_EQ(args.seen, (std::vector<int32_t>{7}));
    // A reference held by the map would make this 2, and the poster's release further down would
    // then not end the event.
    int32_t refs = 0;
    AEMS_getInstanceCount(goal, &refs);
    EXPECT_EQ(refs, 1); // only the poster's
    int32_t update = 9;
    AEMS_sendInstanceArguments(goal, &update);
    EXPECT_EQ(args.seen, (std::vector<int32_t>{7, 9}));
    AEMS_releaseInstance(goal);
    EXPECT_EQ(end.seen, (std::vector<int32_t>{-1}));
    EXPECT_EQ(gFrees, gAllocs); // the instance and the record went back

    // KICK names no end signal: its release fires nothing.
    AEMS_releaseInstance(post("KICK", 3));
    // The post adds 3 to the argument log, while END and START stay at one entry each, left from
    // GOAL.
    EXPECT_EQ(args.seen, (std::vector<int32_t>{7, 9, 3}));
    EXPECT_EQ(end.seen.size(), 1u);
    EXPECT_EQ(start.seen.size(), 1u);
    EXPECT_EQ(gFrees, gAllocs);
}

TEST_F(ParameterMap, UnbindingLetsGoOfEventsStillPosted) {
    std::vector<uint8_t> map;
    ASSERT_TRUE(Tools::buildParameterMap("watch GOAL args=ARGS end=END\n", &map, nullptr));
    ASSERT_EQ(SND_bindParameterMap(map.data(), uint32_t(map.size())), 0);
    AemsEventInstance* goal = post("GOAL", 1);
    EXPECT_EQ(SND_unbindParameterMap(), 0);
    // The second call reports that nothing is bound, even though the instance is still alive and
    // owned by its poster.
    EXPECT_EQ(SND_unbindParameterMap(), SND_ERR_NOTHING_BOUND);
    int32_t update = 2;
    AEMS_sendInstanceArguments(goal, &update);
    AEMS_releaseInstance(goal);
    EXPECT_EQ(args.seen, (std::vector<int32_t>{1}));
    EXPECT_TRUE(end.seen.empty());
    // The instance was posted while watched, so equal counts show that the record made for it was
    // freed too.
    EXPECT_EQ(gFrees, gAllocs);
    AEMS_releaseInstance(post("GOAL", 5)); // no longer watched
    EXPECT_EQ(args.seen.size(), 1u);
}

TEST_F(ParameterMap, DamagedMapsAreRefusedAndBindNothing) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(Tools::buildParameterMap("watch GOAL start=START\n", &good, nullptr));
    std::vector<std::vector<uint8_t>> bad(3, good);
    bad[0].resize(0x0C);            // header cut
    // An entry begins at 0x10 and has a field at 0x34, so 40 bytes of entry stop short of that
    // field.
    bad[1].resize(0x10 + 40);       // entry cut
    bad[2][0x10 + 0x34 + 3] = 0x7F; // event name far outside
    for (size_t i = 0; i < bad.size(); ++i) {
        const char* message = nullptr;
        EXPECT_EQ(SND_bindParameterMap(bad[i].data(), uint32_t(bad[i].size()), &message),
                  SND_ERR_BAD_HANDLE)
            << i;
        EXPECT_NE(message, nullptr) << i;
    }
    // After three refused binds a post of GOAL must fire nothing, which shows that no entry was
    // taken over before the damage was found.
    AEMS_releaseInstance(post("GOAL", 0));
    EXPECT_TRUE(start.seen.empty());
    std::string error;
    EXPECT_FALSE(Tools::buildParameterMap("watch GOAL begin=X\n", nullptr, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
}

} // namespace
