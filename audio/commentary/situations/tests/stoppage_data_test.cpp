// The default commentary data speaks every type the stoppage analysers post, each form of a line
// with the phrase its arguments call for, and its event description refuses a type described
// twice.
#include "sound/snd/aems.h"
#include "sound/speech/spch.h"
#include "sound/speech/spch_bank.h"
#include "tools/lib/commentary_writer.h"
#include "tools/lib/speech_bank_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace stoppage_data_test {

std::string readStoppageSource(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/commentary/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> stoppagePhraseIds(const std::string& phrases) {
    std::vector<int> ids;
    std::istringstream in(phrases);
    for (std::string line; std::getline(in, line);) {
        int id = 0;
        if (!line.empty() && line[0] != '#' && std::istringstream(line) >> id) ids.push_back(id);
    }
    return ids;
}

TEST(StoppageCommentaryData, EveryStoppageTypeHasItsEventAndNoTypeIsDescribedTwice) {
    const std::string events = readStoppageSource("events.txt");
    const std::vector<int> ids = stoppagePhraseIds(readStoppageSource("phrases.txt"));
    Tools::SpeechBankDesc bank;
    std::string error;
    ASSERT_TRUE(Tools::parseCommentaryEvents(events, ids, &bank, &error)) << error;
    std::map<int, int> args;
    for (const Tools::SpeechEventDesc& e : bank.events)
        args[e.index] = e.argCount;
    // Type and argument count of each line the fouls, summaries, misses and restarts post.
    const std::pair<int, int> posted[] = {
        {0, 1},  {1, 2},  {2, 2},  {3, 5},  {6, 1},  {9, 1},  {10, 1}, {11, 1}, {12, 2},
        {13, 1}, {14, 3}, {16, 2}, {23, 4}, {25, 1}, {26, 2}, {28, 2}, {32, 1}, {34, 3},
        {35, 1}, {37, 3}, {39, 3}, {41, 2}, {42, 4}, {47, 1}, {48, 1}, {49, 1}, {69, 4},
        {71, 2}, {74, 1}, {77, 3}, {78, 1}, {80, 3}, {112, 0}};
    for (const auto& [type, count] : posted) {
        ASSERT_TRUE(args.count(type)) << "no event for type " << type;
        EXPECT_GE(args[type], count) << "type " << type << " reads fewer arguments than posted";
    }

    error.clear();
    EXPECT_FALSE(Tools::parseCommentaryEvents("event 3 args 5\n say 2\nevent 3 args 5\n say 2\n",
                                              {2}, &bank, &error));
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
}

std::vector<SpeechPlayRecord> gStoppageDataPlayed;

int stoppageDataPlay(const SpeechPlayRecord* r) {
    gStoppageDataPlayed.push_back(*r);
    return 0;
}
uint32_t stoppageDataTicks() {
    return 1000;
}
void* stoppageDataAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void stoppageDataFree(void*, void* block) {
    std::free(block);
}

// A line is posted with arguments that pick its phrase, and a line whose arguments no phrase
// fits is never heard: the clock's score reminder, the half-time score and the keep-ball line
// once went unspoken in every match. The default bank, in the speech library with a clip for
// every phrase, speaks each form of those lines with the phrases that say it.
TEST(StoppageCommentaryData, EachFormOfALineSpeaksThePhrasesItsArgumentsCallFor) {
    const std::vector<int> ids = stoppagePhraseIds(readStoppageSource("phrases.txt"));
    Tools::SpeechBankDesc desc;
    std::string error;
    ASSERT_TRUE(Tools::parseCommentaryEvents(readStoppageSource("events.txt"), ids, &desc, &error))
        << error;
    std::vector<uint8_t> bank;
    ASSERT_TRUE(Tools::writeSpeechBank(desc, &bank, &error)) << error;

    AemsAllocator memory;
    memory.alloc = stoppageDataAlloc;
    memory.free = stoppageDataFree;
    SPCH_setMemoryInterface(&memory);
    SPCH_getHostCallbacks()->ticks = stoppageDataTicks;
    ASSERT_EQ(SPCH_init(stoppageDataPlay, 7, uint32_t(SPCH_getBufferBytes(22050, 16, 1))), 1);
    std::vector<SpeechClipEntry> table(512);
    ASSERT_EQ(SPCH_setClipTable(int(table.size()), table.data()), 1);
    ASSERT_EQ(SPCH_addBank(bank.data(), 0), 1);
    std::vector<std::vector<uint8_t>> headers(ids.size());
    std::map<int32_t, int> phraseOfKey;
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(Tools::writeClipHeader(Tools::singleSampleClip(uint16_t(ids[i]), 0, 256),
                                           &headers[i], &error))
            << error;
        phraseOfKey[SPCH_addClip(headers[i].data())] = ids[i];
    }

    struct Form {
        int type;
        std::vector<int32_t> args;
        std::vector<int> phrases; // what is said, in order
    } const forms[] = {
        // The clock's reminder (2, 0, 0, score flag): 0-0, 1-0, 1-1, 2-2, 2-0, 2-1.
        {23, {2, 0, 0, 0x1}, {121}},
        {23, {2, 0, 0, 0x2}, {17}},
        {23, {2, 0, 0, 0x4}, {18}},
        {23, {2, 0, 0, 0x20}, {18}},
        {23, {2, 0, 0, 0x8}, {19}},
        {23, {2, 0, 0, 0x10}, {54}},
        // After a goal (1, 0, score by the table, 0): 1-0, 2-1 to the leaders, 2-1 pulled back.
        {23, {1, 0, 0x1, 0}, {17}},
        {23, {1, 0, 0x8, 0}, {122}},
        {23, {1, 0, 0x80000, 0}, {20}},
        // The first goal's time (1, t, 0, 0): inside the first minute, later.
        {23, {1, 0x200000, 0, 0}, {129}},
        {23, {1, 16, 0, 0}, {130}},
        // An own goal (1, f, 0, 0): level, the scorers behind.
        {23, {1, 0x2000000, 0, 0}, {18}},
        {23, {1, 0x10000000, 0, 0}, {20}},
        // Half time: "That's half time", with the score when it has a phrase.
        {6, {0x1}, {21, 121}},
        {6, {0x800000}, {21}},
        // The keep-ball line: a goal up, a goal down, goalless.
        {29, {5, 0x20}, {124}},
        {29, {5, 0x4}, {125}},
        {29, {5, 0x8}, {34}},
        // A cross to a team-mate, a man in range, a replay's cue.
        {100, {1}, {126}},
        {101, {}, {127}},
        {19, {0x8000}, {128}},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE("type " + std::to_string(f.type) + ", argument " +
                     std::to_string(f.args.empty() ? 0 : f.args.back()));
        SPCH_stopAll();
        gStoppageDataPlayed.clear();
        ASSERT_EQ(SPCH_postCommandArray(SPCH_makeEventId(1, 0, f.type), int(f.args.size()),
                                        f.args.data()),
                  1);
        while (SPCH_service(0) > 0) {
        }
        std::vector<int> said;
        for (const SpeechPlayRecord& r : gStoppageDataPlayed)
            said.push_back(phraseOfKey.count(r.clipKey) ? phraseOfKey[r.clipKey] : -1);
        EXPECT_EQ(said, f.phrases);
    }
    SPCH_stopAll();
    SPCH_shutdown();
    SPCH_setMemoryInterface(nullptr);
}

} // namespace stoppage_data_test
