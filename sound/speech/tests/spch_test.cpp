// The speech library: posting, choosing among requests, phrase order by weight, sample choice with
// history and use-once parts, variants and name clips, repeat limits, listeners, and the checks of
// damaged images. Banks and clip headers are made with the writers of the data tools.
#include "sound/snd/aems.h"
#include "sound/speech/spch.h"
#include "sound/speech/spch_bank.h"
#include "tools/lib/audio_project_writer.h"
#include "tools/lib/speech_bank_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace Tools;

uint32_t gSpchTestNow = 0;
std::vector<SpeechPlayRecord> gSpchTestPlayed;

uint32_t spchTestTicks() {
    return gSpchTestNow;
}
int spchTestData(const SpeechPlayRecord* r) {
    gSpchTestPlayed.push_back(*r);
    return 0;
}
void* spchTestAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void spchTestFree(void*, void* block) {
    std::free(block);
}

SpeechPhraseDesc phraseOf(std::vector<uint16_t> clips, int weight = 1) {
    SpeechPhraseDesc p;
    p.weightBase = weight;
    for (uint16_t c : clips) {
        SpeechSlotDesc s;
        s.clipId = c;
        p.slots.push_back(s);
    }
    return p;
}

SpeechEventDesc eventOf(uint16_t index, std::vector<SpeechPhraseDesc> phrases,
                        uint16_t priority = 10, uint8_t args = 2) {
    SpeechEventDesc e;
    e.index = index;
    e.priority = priority;
    e.argCount = args;
    e.phrases = std::move(phrases);
    return e;
}

// A clip of `samples` samples of 512 bytes each (two units), with an optional history.
SpeechClipDesc clipOf(uint16_t id, uint16_t sub, int samples, int history = 0) {
    SpeechClipDesc c;
    c.id = id;
    c.subId = sub;
    c.history = history;
    for (int j = 0; j < samples; ++j)
        c.samples.push_back({uint32_t(2 * j), {}});
    c.end = uint32_t(2 * samples);
    return c;
}

class Speech : public ::testing::Test {
  protected:
    void SetUp() override {
        gSpchTestNow = 1000;
        gSpchTestPlayed.clear();
        AemsAllocator a;
        a.alloc = spchTestAlloc;
        a.free = spchTestFree;
        SPCH_setMemoryInterface(&a);
        SPCH_getHostCallbacks()->ticks = spchTestTicks;
        ASSERT_EQ(SPCH_init(spchTestData, 7, uint32_t(SPCH_getBufferBytes(22050, 16, 1))), 1);
        table_.resize(64);
        ASSERT_EQ(SPCH_setClipTable(64, table_.data()), 1);
    }
    void TearDown() override {
        SPCH_stopAll();
        SPCH_shutdown();
        SPCH_setMemoryInterface(nullptr);
    }
    // Registers the bank on a queue; the image lives as long as the test.
    Bytes& addBank(const SpeechBankDesc& desc, int queue = 0) {
        banks_.emplace_back();
        std::string error;
        EXPECT_TRUE(writeSpeechBank(desc, &banks_.back(), &error)) << error;
        const char* why = "";
        EXPECT_TRUE(SPCH_checkBank(banks_.back().data(), banks_.back().size(), &why)) << why;
        EXPECT_EQ(SPCH_addBank(banks_.back().data(), queue), 1);
        return banks_.back();
    }
    int32_t addClip(const SpeechClipDesc& desc) {
        headers_.emplace_back();
        std::string error;
        EXPECT_TRUE(writeClipHeader(desc, &headers_.back(), &error)) << error;
        EXPECT_TRUE(SPCH_checkClipHeader(headers_.back().data(), headers_.back().size()));
        const int32_t key = SPCH_addClip(headers_.back().data());
        keyOf_[{desc.id, desc.subId}] = key;
        return key;
    }
    int32_t id(int index, int bank = 1) const { return SPCH_makeEventId(bank, 0, index); }
    // Services queue 0 and returns the (clip key, sample) pairs played.
    std::vector<std::pair<int32_t, uint32_t>> serviceAll(int queue = 0) {
        gSpchTestPlayed.clear();
        while (SPCH_service(queue) > 0) {
        }
        std::vector<std::pair<int32_t, uint32_t>> out;
        for (const SpeechPlayRecord& r : gSpchTestPlayed)
            out.push_back({r.clipKey, r.offset / 512});
        return out;
    }
    std::list<Bytes> banks_, headers_;
    std::vector<SpeechClipEntry> table_;
    std::map<std::pair<int, int>, int32_t> keyOf_;
};

TEST_F(Speech, PhrasesAreTriedByWeightThenTheWeightlessInIndexOrder) {
    // Weights 0, 0 and 1: the third is tried first, then the first and the second. A phrase whose
    // clip is not registered fails and the next one is tried.
    addBank(
        {1, 0, 0, 0, 0, {eventOf(5, {phraseOf({10}, 0), phraseOf({11}, 0), phraseOf({12}, 1)})}});
    struct Case {
        std::vector<uint16_t> registered;
        int expectedClip; // -1 nothing plays
    } const cases[] = {{{10, 11, 12}, 12}, {{10, 11}, 10}, {{11}, 11}, {{}, -1}};
    for (const Case& c : cases) {
        for (auto& [k, key] : keyOf_)
            SPCH_removeClip(key);
        keyOf_.clear();
        for (uint16_t clip : c.registered)
            addClip(clipOf(clip, 0, 1));
        SPCH_stopAll();
        ASSERT_EQ(SPCH_postCommand(id(5), 0), 1);
        const auto played = serviceAll();
        if (c.expectedClip < 0) {
            EXPECT_TRUE(played.empty());
        } else {
            ASSERT_EQ(played.size(), 1u);
            EXPECT_EQ(played[0].first, (keyOf_[{c.expectedClip, 0}]));
        }
        EXPECT_EQ(SPCH_getQueueCount(0), 0) << "the request is released either way";
    }
}

TEST_F(Speech, TheMostUrgentRequestWinsAndOlderOnesAreDroppedUnlessKept) {
    SpeechEventDesc kept = eventOf(3, {phraseOf({30})}, 10);
    kept.flags = SPCH_EVENT_KEEP;
    addBank({1,
             0,
             0,
             0,
             0,
             {eventOf(1, {phraseOf({10})}, 10), eventOf(2, {phraseOf({20})}, 50), kept,
              eventOf(4, {phraseOf({40})}, 10)}});
    for (uint16_t c : {10, 20, 30, 40})
        addClip(clipOf(c, 0, 1));
    // Equal priority in one tick: the later one first; the earlier is dropped when it is built,
    // unless its event keeps it.
    SPCH_postCommand(id(1), 0);
    SPCH_postCommand(id(3), 0);
    SPCH_postCommand(id(4), 0);
    EXPECT_EQ(SPCH_getQueueCount(0), 3);
    auto played = serviceAll();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].first, (keyOf_[{40, 0}]));
    EXPECT_EQ(played[1].first, (keyOf_[{30, 0}]));
    // Higher priority beats a newer request.
    SPCH_postCommand(id(2), 0);
    ++gSpchTestNow;
    SPCH_postCommand(id(1), 0);
    played = serviceAll();
    ASSERT_GE(played.size(), 1u);
    EXPECT_EQ(played[0].first, (keyOf_[{20, 0}]));
}

TEST_F(Speech, AFollowUpListIsPreferredOverPriority) {
    SpeechEventDesc lead = eventOf(1, {phraseOf({10})});
    lead.flags = SPCH_EVENT_FOLLOW_UP;
    lead.followUps = {3};
    SpeechEventDesc keptUrgent = eventOf(2, {phraseOf({20})}, 50);
    keptUrgent.flags = SPCH_EVENT_KEEP;
    addBank({1, 0, 0, 0, 0, {lead, keptUrgent, eventOf(3, {phraseOf({30})}, 10)}});
    for (uint16_t c : {10, 20, 30})
        addClip(clipOf(c, 0, 1));
    SPCH_postCommand(id(1), 0);
    ASSERT_EQ(serviceAll().size(), 1u);
    SPCH_postCommand(id(3), 0);
    ++gSpchTestNow;
    SPCH_postCommand(id(2), 0);
    const auto played = serviceAll();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].first, (keyOf_[{30, 0}])) << "the follow-up first";
    EXPECT_EQ(played[1].first, (keyOf_[{20, 0}]));
}

TEST_F(Speech, ARequestOlderThanItsLifeIsDroppedCountingTheLeadTime) {
    SpeechEventDesc e = eventOf(1, {phraseOf({10})});
    e.ttl = 100;
    addBank({1, 0, 0, 0, 0, {e}});
    addClip(clipOf(10, 0, 1));
    struct Case {
        uint32_t wait, lead;
        bool plays;
    } const cases[] = {{100, 0, true}, {101, 0, false}, {60, 50, false}, {60, 40, true}};
    for (const Case& c : cases) {
        SPCH_setOption(c.lead);
        SPCH_postCommand(id(1), 0);
        gSpchTestNow += c.wait;
        EXPECT_EQ(serviceAll().size(), c.plays ? 1u : 0u) << c.wait << " " << c.lead;
        EXPECT_EQ(SPCH_getQueueCount(0), 0);
        SPCH_stopAll(); // the repeat record
    }
}

TEST_F(Speech, AFullChannelTableTakesOverTheFirstRequestNotMoreUrgent) {
    addBank({1,
             0,
             0,
             0,
             0,
             {eventOf(1, {phraseOf({10})}, 10), eventOf(2, {phraseOf({20})}, 50),
              eventOf(3, {phraseOf({30})}, 30)}});
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(SPCH_postCommand(id(2), 0), 1);
    EXPECT_EQ(SPCH_postCommand(id(3), 0), 0) << "all sixteen are more urgent";
    EXPECT_EQ(SPCH_getQueueCount(0), 16);
    SPCH_stopAll();
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(SPCH_postCommand(id(1), 0), 1);
    EXPECT_EQ(SPCH_postCommand(id(3), 0), 1);
    EXPECT_EQ(SPCH_getQueueCount(0), 16);
}

TEST_F(Speech, AnEventPlayedUpToItsRepeatLimitWaitsForAnotherEvent) {
    SpeechEventDesc limited = eventOf(1, {phraseOf({10})});
    limited.repeatLimit = 2;
    addBank({1, 0, 0, 0, 0, {limited, eventOf(2, {phraseOf({20})})}});
    addClip(clipOf(10, 0, 1));
    addClip(clipOf(20, 0, 1));
    auto playOne = [&](int index) {
        SPCH_postCommand(id(index), 0);
        return serviceAll().size();
    };
    EXPECT_EQ(playOne(1), 1u);
    EXPECT_EQ(playOne(1), 1u);
    EXPECT_EQ(playOne(1), 0u);
    EXPECT_EQ(playOne(2), 1u);
    EXPECT_EQ(playOne(1), 1u);
}

TEST_F(Speech, SamplesAvoidTheHistoryAndFallBackToTheOnePlayedLongestAgo) {
    addBank({1, 0, 0, 0, 0, {eventOf(1, {phraseOf({10})})}});
    addClip(clipOf(10, 0, 3, 3));
    std::vector<uint32_t> order;
    for (int i = 0; i < 9; ++i) {
        SPCH_postCommand(id(1), 0);
        const auto played = serviceAll();
        ASSERT_EQ(played.size(), 1u);
        order.push_back(played[0].second);
    }
    // The first three are the three samples; after that each is the one played longest ago, so
    // the cycle repeats.
    EXPECT_EQ(std::set<uint32_t>(order.begin(), order.begin() + 3).size(), 3u);
    for (size_t i = 3; i < order.size(); ++i)
        EXPECT_EQ(order[i], order[i - 3]) << i;
}

TEST_F(Speech, AUseOnceClipPlaysItsPartOnceAndThenNoMore) {
    SpeechClipDesc c = clipOf(10, 0, 7);
    c.useOnce = true;
    c.partitions = 2; // seed 7: part 1 of 2, samples 4..6
    addBank({1, 0, 0, 0, 0, {eventOf(1, {phraseOf({10})})}});
    addClip(c);
    std::set<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        SPCH_postCommand(id(1), 0);
        for (const auto& p : serviceAll())
            seen.insert(p.second);
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{4, 5, 6}));
    // A new seed chooses part 0 afresh.
    SPCH_setSeed(8);
    seen.clear();
    for (int i = 0; i < 6; ++i) {
        SPCH_postCommand(id(1), 0);
        for (const auto& p : serviceAll())
            seen.insert(p.second);
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{0, 1, 2, 3}));
}

TEST_F(Speech, ArgumentsChooseNameClipsVariantsAndPhrases) {
    // Slot kinds 1 (sub id from argument 1) and 2 (variant from argument 2), and a phrase that
    // needs argument 2 to share a bit with 0x10.
    SpeechPhraseDesc named = phraseOf({}, 0);
    named.slots = {SpeechSlotDesc{50, 1, 1, {}}, SpeechSlotDesc{60, 2, 2, {}}};
    SpeechPhraseDesc needs = phraseOf({70}, 1);
    needs.requiredMasks = {0x10};
    SpeechEventDesc e = eventOf(1, {needs, named});
    e.maskArguments = {2};
    addBank({1, 0, 0, 0, 0, {e}});
    addClip(clipOf(50, 1234, 1));
    addClip(clipOf(50, 99, 1));
    addClip(clipOf(70, 0, 1));
    // One sample of two units in each of three variants: variant v starts at v x 512 bytes.
    SpeechClipDesc varied = clipOf(60, 0, 1);
    varied.variants = 3;
    varied.presence = {true, true, true};
    addClip(varied);
    struct Case {
        std::vector<int32_t> args;
        std::vector<std::pair<int32_t, uint32_t>> expected; // key and byte offset
    } const cases[] = {
        {{1234, 0x10}, {{keyOf_[{70, 0}], 0}}}, // the weighted phrase fits
        {{1234, 2}, {{keyOf_[{50, 1234}], 0}, {keyOf_[{60, 0}], 1024}}},
        {{99, 0}, {{keyOf_[{50, 99}], 0}, {keyOf_[{60, 0}], 0}}},
        {{99, 3}, {}}, // variant 3 of 3: fails
        {{1, 0}, {}},  // no name clip for sub id 1
        // Argument 2 not posted: it reads 0, never a word past the command.
        {{1234}, {{keyOf_[{50, 1234}], 0}, {keyOf_[{60, 0}], 0}}},
    };
    for (const Case& c : cases) {
        SPCH_stopAll();
        ASSERT_EQ(SPCH_postCommandArray(id(1), int(c.args.size()), c.args.data()), 1);
        gSpchTestPlayed.clear();
        SPCH_service(0);
        std::vector<std::pair<int32_t, uint32_t>> got;
        for (const SpeechPlayRecord& r : gSpchTestPlayed)
            got.push_back({r.clipKey, r.offset});
        EXPECT_EQ(got, c.expected) << c.args[0] << " " << c.args.size();
    }
}

int gSpchTestCondition = 0;
int spchTestCondition(const int32_t*, int, int32_t, int) {
    return gSpchTestCondition;
}

// Attribute constraints: the first slot's sample sets a phrase variable that the second slot's
// sample must match, an argument limits the values, and a condition chooses the phrase.
TEST_F(Speech, ConstraintsAndConditionsChooseAgreeingSamples) {
    SpeechPhraseDesc agree = phraseOf({});
    agree.variables = 1;
    agree.slots = {
        SpeechSlotDesc{10, 0, 0, {{0xFFFFFFFFu, 1, 255, 0}, {0xFFFFFFFFu, 254, 255, 0x80}}},
        SpeechSlotDesc{20, 0, 0, {{0xFFFFFFFFu, 0, 255, 0}, {0xFFFFFFFFu, 255, 255, 0x80}}}};
    agree.careMask = 0x80000000u; // condition 0 must be true
    agree.requiredValues = 0x80000000u;
    SpeechPhraseDesc otherwise = phraseOf({30}, 0);
    SpeechEventDesc e = eventOf(1, {agree, otherwise});
    e.conditions = {{7, 0, 0}};
    addBank({1, 0, 0, 0, 0, {e}});
    for (uint16_t id : {10, 20}) {
        SpeechClipDesc c = clipOf(id, 0, 4);
        c.attributes = 2;
        for (int j = 0; j < 4; ++j)
            c.samples[size_t(j)].attributes = {uint8_t(j), uint8_t(j)};
        addClip(c);
    }
    addClip(clipOf(30, 0, 1));
    SPCH_setConditionCallbacks(spchTestCondition, nullptr);
    struct Case {
        int condition;
        int32_t allowed; // argument 1: the values the first slot may take
        std::set<uint32_t> samples;
    } const cases[] = {{1, 0xF, {0, 1, 2, 3}}, {1, 0x4, {2}}, {1, 0xA, {1, 3}}, {0, 0xF, {}}};
    for (const Case& c : cases) {
        gSpchTestCondition = c.condition;
        std::set<uint32_t> seen;
        for (int i = 0; i < 24; ++i) {
            SPCH_postCommand(id(1), 1, c.allowed);
            const auto played = serviceAll();
            if (c.condition == 0) {
                ASSERT_EQ(played.size(), 1u);
                EXPECT_EQ(played[0].first, (keyOf_[{30, 0}])) << "the phrase without conditions";
                continue;
            }
            ASSERT_EQ(played.size(), 2u);
            EXPECT_EQ(played[0].second, played[1].second) << "the second agrees with the first";
            seen.insert(played[0].second);
        }
        EXPECT_EQ(seen, c.samples) << c.allowed;
    }
}

TEST_F(Speech, AnInterruptingEventPlaysAtOnceAndMarksItsFirstPiece) {
    SpeechEventDesc urgent = eventOf(2, {phraseOf({20, 21})}, 90);
    urgent.flags = SPCH_EVENT_INTERRUPT;
    addBank({1, 0, 0, 0, 0, {eventOf(1, {phraseOf({10})}), urgent}});
    for (uint16_t c : {10, 20, 21})
        addClip(clipOf(c, 0, 1));
    SPCH_postCommand(id(1), 0);
    gSpchTestPlayed.clear();
    ASSERT_EQ(SPCH_postCommand(id(2), 1, 5), 1);
    ASSERT_EQ(gSpchTestPlayed.size(), 2u);
    EXPECT_EQ(gSpchTestPlayed[0].interrupt, 1);
    EXPECT_EQ(gSpchTestPlayed[1].interrupt, 0);
    EXPECT_EQ(gSpchTestPlayed[0].eventId, id(2));
    EXPECT_EQ(gSpchTestPlayed[0].queue, 0);
    EXPECT_EQ(SPCH_getQueueCount(0), 1) << "the older request still waits";
}

TEST_F(Speech, ChanceBytesAcceptPostsAsOftenAsTheySay) {
    SpeechEventDesc never = eventOf(1, {phraseOf({10})});
    never.chance = 0;
    SpeechEventDesc always = eventOf(2, {phraseOf({10})});
    always.chance = 100;
    addBank({1, 0, 0, 0, 0, {never, always}});
    int accepted[2] = {0, 0};
    for (int i = 0; i < 2000; ++i)
        for (int e = 0; e < 2; ++e) {
            accepted[e] += SPCH_postCommand(id(e + 1), 0);
            SPCH_stopAll();
        }
    EXPECT_GT(accepted[0], 2);
    EXPECT_LT(accepted[0], 60);
    EXPECT_EQ(accepted[1], 2000);
}

TEST_F(Speech, TheClipTableKeepsOrderRefusesDuplicatesAndNeverReusesKeys) {
    const int32_t a = addClip(clipOf(20, 0, 1));
    const int32_t b = addClip(clipOf(10, 5, 1));
    EXPECT_EQ(addClip(clipOf(20, 0, 1)), -1);
    EXPECT_EQ(table_[0].key, b) << "sorted by id";
    SPCH_removeClip(a);
    EXPECT_EQ(SPCH_findClip(a), nullptr);
    EXPECT_GT(addClip(clipOf(20, 0, 1)), b);
    std::vector<SpeechClipEntry> small(1);
    SPCH_setClipTable(1, small.data());
    EXPECT_GE(addClip(clipOf(1, 0, 1)), 0);
    EXPECT_EQ(addClip(clipOf(2, 0, 1)), -1) << "full";
}

// A bank's listener posts the event when its signal fires, copying only the event's argument
// count; removing the bank takes its listeners out of the registry, so the image can be freed.
TEST_F(Speech, BankListenersPostAndLeaveTheRegistryWithTheirBank) {
    AEMS_shutdown();
    AEMS_init();
    Bytes project;
    ASSERT_TRUE(buildAudioProject("signal SAY_GOAL\n", &project, nullptr));
    ASSERT_EQ(AEMS_registerModule(project.data(), uint32_t(project.size())), 0);
    SpeechPhraseDesc p = phraseOf({});
    p.slots = {SpeechSlotDesc{50, 2, 1, {}}};
    SpeechEventDesc e = eventOf(1, {p});
    e.argCount = 2;
    e.listener = "SAY_GOAL";
    e.listenerModule = AEMS_GAME_MODULE_ID;
    SpeechBankDesc desc{1, 0, 0, 0, 0, {e}};
    Bytes* image = new Bytes;
    ASSERT_TRUE(writeSpeechBank(desc, image, nullptr));
    ASSERT_TRUE(SPCH_checkBank(image->data(), image->size()));
    ASSERT_EQ(SPCH_addBank(image->data(), 0), 1);
    addClip(clipOf(50, 7, 1));
    addClip(clipOf(50, 8, 1));
    AudioHandle h;
    AemsName name = AEMS_name("SAY_GOAL");
    ASSERT_EQ(AEMS_findSignal(&h, &name), 0);
    const int32_t words[3] = {1, 7, 8};
    EXPECT_EQ(AEMS_fireEventLocked(&h, words), 0);
    auto played = serviceAll();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].first, (keyOf_[{50, 7}]));
    EXPECT_EQ(SPCH_removeBank(image->data(), 0), 1);
    delete image;
    EXPECT_EQ(AEMS_fireEventLocked(&h, words), AEMS_ERR_NO_LISTENER);
    EXPECT_EQ(SPCH_getQueueCount(0), 0);
    AEMS_shutdown();
}

TEST(SpeechImages, DamagedBanksAndClipHeadersAreRefusedWithAReason) {
    SpeechPhraseDesc p = phraseOf({10, 11});
    p.slots[0].constraints = {SpeechConstraintDesc{0xFF, 1, 255, 0}};
    SpeechEventDesc e = eventOf(1, {p, phraseOf({12})});
    e.conditions = {{1, 1, 0}};
    e.flags = SPCH_EVENT_FOLLOW_UP | SPCH_EVENT_SIGNATURES;
    e.followUps = {2};
    e.listener = "X";
    Bytes bank;
    ASSERT_TRUE(writeSpeechBank({1, 0, 1, 0, 0, {e}}, &bank, nullptr));
    ASSERT_TRUE(SPCH_checkBank(bank.data(), bank.size()));
    // Every shorter image is refused; an exact-size copy lets the sanitizer see any over-read.
    for (size_t n = 0; n < bank.size(); ++n) {
        Bytes cut(bank.begin(), bank.begin() + std::ptrdiff_t(n));
        const char* why = nullptr;
        EXPECT_FALSE(SPCH_checkBank(cut.data(), cut.size(), &why)) << n;
        EXPECT_NE(std::string(why ? why : ""), "") << n;
    }
    Bytes wrongVariable = bank;
    // The constraint's source made a variable test on bank variable 5 of 1.
    SpeechPhraseDesc bad = p;
    bad.slots[0].constraints = {SpeechConstraintDesc{0xFF, SPCH_SOURCE_VARIABLE, 255, 5}};
    SpeechEventDesc e2 = e;
    e2.phrases = {bad};
    ASSERT_TRUE(writeSpeechBank({1, 0, 1, 0, 0, {e2}}, &wrongVariable, nullptr));
    EXPECT_FALSE(SPCH_checkBank(wrongVariable.data(), wrongVariable.size()));
    Bytes format = bank;
    format[0] = 2;
    EXPECT_FALSE(SPCH_checkBank(format.data(), format.size()));
    // Playing writes the bank's variables into the image: an event record placed on them would
    // change under the check's feet (its phrase count, read as 0, becomes a variable's value).
    Bytes overlapping = bank;
    const size_t variables = 24 + 4; // after the one event's offset, padded to 4 bytes
    const size_t event = size_t(bank[24] | bank[25] << 8) * 4;
    ASSERT_GT(event, variables);
    overlapping[18] = uint8_t(event - variables + 8); // the variables reach into the event
    const char* why = nullptr;
    EXPECT_FALSE(SPCH_checkBank(overlapping.data(), overlapping.size(), &why));
    EXPECT_NE(std::string(why ? why : "").find("variables"), std::string::npos) << why;

    SpeechClipDesc c = clipOf(1, 0, 3, 4);
    c.useOnce = true;
    c.variants = 2;
    c.attributes = 2;
    Bytes header;
    ASSERT_TRUE(writeClipHeader(c, &header, nullptr));
    EXPECT_EQ(header.size(), SPCH_clipHeaderBytes(2, 3, 4, true, 2));
    ASSERT_TRUE(SPCH_checkClipHeader(header.data(), header.size()));
    for (size_t n = 0; n < header.size(); ++n) {
        Bytes cut(header.begin(), header.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(SPCH_checkClipHeader(cut.data(), cut.size())) << n;
    }
}

} // namespace
