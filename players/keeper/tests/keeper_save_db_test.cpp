// The save database built from the catalogue agrees with the clips it names, holds the fixed
// rows, and a damaged image is refused whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/bank/sequence.h"
#include "players/keeper/keeper_save_db.h"
#include "tools/lib/anim_catalogue.h"
#include "tools/lib/keeper_save_writer.h"

namespace {

class KeeperSaveDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue, &error))
            << error;
        ASSERT_TRUE(Tools::buildKeeperSaveDatabase(catalogue, &image, &error)) << error;
    }
    void TearDown() override { AI::KEEPERSAVE_clear(); }

    const Tools::BankSequence* clip(const std::string& name) const {
        for (const Tools::BankSequence& s : catalogue.bank.sequences)
            if (s.name == name) return &s;
        return nullptr;
    }
    // The contact frame of a clip's tag 25, and a clip's length in frames.
    int contactFrame(const std::string& name) const {
        const Tools::BankSequence* s = clip(name);
        for (const Tools::BankTag& t : s ? s->tags : std::vector<Tools::BankTag>{})
            if (t.code == 25) return t.value;
        return -1;
    }
    int length(const std::string& name) const {
        const Tools::BankSequence* s = clip(name);
        return s && !s->segments.empty() ? s->segments[0].length : -1;
    }
    const AI::KeeperSaveEntry* find(int cell, const char* name) const {
        const AI::KeeperSaveEntry* e = AI::KEEPERSAVE_cell(cell);
        for (int i = 0; i < AI::KEEPERSAVE_cellCount(cell); ++i)
            if (std::strcmp(e[i].name, name) == 0 && !e[i].stepName) return &e[i];
        return nullptr;
    }

    // A catch or parry in cells first..last whose hands meet a ball at this heading, reach and
    // height within the planner's tolerances: its ten degrees of heading, 12% of the reach and
    // its height window.
    static const char* saveMeeting(float heading, float reach, float height, int first,
                                   int last) {
        for (int cell = first < 0 ? 0 : first; cell <= last; ++cell) {
            const AI::KeeperSaveEntry* e = AI::KEEPERSAVE_cell(cell);
            const float heightWindow = height <= 8.0f ? 9.0f : cell < 11 ? 16.0f : 32.0f;
            for (int i = 0; i < AI::KEEPERSAVE_cellCount(cell); ++i) {
                if (AI::KEEPERSAVE_kind(e[i]) == 2) continue;
                float turn = AI::KEEPERSAVE_contactHeading(e[i]) - heading;
                turn -= float(int(turn + (turn < 0.0f ? -0.5f : 0.5f)));
                const float off = (AI::KEEPERSAVE_contactDistance(e[i]) - reach) / reach * 100.0f;
                if ((turn < 0.0f ? -turn : turn) <= 0.0277778f && off <= 12.0f && off >= -12.0f &&
                    std::fabs(AI::KEEPERSAVE_height(e[i]) - height) <= heightWindow)
                    return e[i].name;
            }
        }
        return nullptr;
    }

    Tools::AnimCatalogue catalogue;
    std::vector<uint8_t> image;
};

TEST_F(KeeperSaveDbTest, EveryEntrySitsInTheCellOfItsClipsContactFrame) {
    ASSERT_EQ(AI::KEEPERSAVE_load(image.data(), image.size()), AI::KEEPERSAVE_OK);
    ASSERT_GT(AI::KEEPERSAVE_totalCount(), 1000);
    int catches = 0, parries = 0, misses = 0, stepped = 0;
    for (int cell = 0; cell < AI::KeeperSaveFormat::kCells; ++cell) {
        const AI::KeeperSaveEntry* e = AI::KEEPERSAVE_cell(cell);
        for (int i = 0; i < AI::KEEPERSAVE_cellCount(cell); ++i) {
            const int frame = contactFrame(e[i].name);
            ASSERT_GE(frame, 0) << e[i].name;
            const int lead = e[i].stepName ? length(e[i].stepName) : 0;
            ASSERT_EQ(cell, frame + lead)
                << e[i].name << " after " << (e[i].stepName ? e[i].stepName : "-");
            catches += AI::KEEPERSAVE_kind(e[i]) == 0;
            parries += AI::KEEPERSAVE_kind(e[i]) == 1;
            misses += AI::KEEPERSAVE_kind(e[i]) == 2;
            stepped += e[i].stepName != nullptr;
        }
    }
    EXPECT_GT(catches, 0);
    EXPECT_GT(parries, catches);
    EXPECT_GT(misses, 0);
    EXPECT_GT(stepped, AI::KEEPERSAVE_totalCount() / 2);
}

// The save decision tells a keeper of save rating 75 that he gets to a ball in about two ticks to
// react, ten units a tick beyond arm's length (32) and the time to get down to a low ball (from
// chest height, 11.25 units a tick) or up to a high one (10 a tick). A ball he is told he can
// save must meet the hands of some save the planner may pick by then: within the planner's 12%
// of the reach, its ten degrees of heading and its height window.
TEST_F(KeeperSaveDbTest, ASaveReachesTheBallInTheTicksTheDecisionAllows) {
    ASSERT_EQ(AI::KEEPERSAVE_load(image.data(), image.size()), AI::KEEPERSAVE_OK);
    struct Case {
        float heading, reach, height;
        int ticks;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 8.0f, 14},     // low, straight at him, a stride away
        {0.1f, 135.0f, 55.0f, 13},    // chest high to his left
        {-0.16f, 170.0f, 30.0f, 19},  // the full stretch to his right
        {0.26f, 150.0f, 8.0f, 19},    // passing beside him, a quarter turn off his facing
        {-0.25f, 100.0f, 105.0f, 14}, // high, a quarter turn to his right
    };
    for (const Case& k : cases)
        EXPECT_NE(saveMeeting(k.heading, k.reach, k.height, 0, k.ticks), nullptr)
            << "heading " << k.heading << " reach " << k.reach << " height " << k.height
            << " within " << k.ticks << " ticks";
}

// A shot that reaches him late (a long shot, or one he has time to shuffle across for) is
// planned only from the cells of the ticks around its arrival: a save may start at most five
// ticks late, and the ball is looked for from three ticks before it passes him to one after. So
// for a ball passing him T ticks from now some save must meet it in cells T-8 to T+1, or he is
// left with a dive that misses a ball he was told he could reach.
TEST_F(KeeperSaveDbTest, ABallReachingHimLateStillMeetsASaveStartedInTime) {
    ASSERT_EQ(AI::KEEPERSAVE_load(image.data(), image.size()), AI::KEEPERSAVE_OK);
    struct Case {
        float heading, reach, height;
        int arrival;
    };
    const Case cases[] = {
        {0.0f, 70.0f, 8.0f, 60},     // a long daisy cutter a stride to one side
        {0.1f, 100.0f, 55.0f, 45},   // chest high from thirty metres
        {-0.16f, 135.0f, 30.0f, 70}, // low, well wide of him, from distance
        {0.2f, 240.0f, 105.0f, 48},  // the top corner after a long shuffle
        {-0.22f, 250.0f, 30.0f, 52}, // the bottom corner after a long shuffle
    };
    for (const Case& k : cases)
        EXPECT_NE(saveMeeting(k.heading, k.reach, k.height, k.arrival - 8, k.arrival + 1), nullptr)
            << "heading " << k.heading << " reach " << k.reach << " height " << k.height
            << " arriving after " << k.arrival << " ticks";
}

TEST_F(KeeperSaveDbTest, TheFixedRowsAreWhereTheirClipsPutThem) {
    ASSERT_EQ(AI::KEEPERSAVE_load(image.data(), image.size()), AI::KEEPERSAVE_OK);
    const AI::KeeperSaveEntry* catchRow = find(7, "KEEPER_SAVE_6R_9");
    ASSERT_NE(catchRow, nullptr);
    EXPECT_NEAR(AI::KEEPERSAVE_contactHeading(*catchRow), -0.1549f, 1e-4f);
    EXPECT_NEAR(AI::KEEPERSAVE_contactDistance(*catchRow), 60.0f, 0.01f);
    EXPECT_FLOAT_EQ(AI::KEEPERSAVE_height(*catchRow), 46.0f);
    EXPECT_EQ(AI::KEEPERSAVE_mask(*catchRow), 3u);
    EXPECT_EQ(AI::KEEPERSAVE_kind(*catchRow), 0u);
    EXPECT_EQ(AI::KEEPERSAVE_class(*catchRow), 2u);
    EXPECT_EQ(AI::KEEPERSAVE_delay(*catchRow), 96u);
    EXPECT_STREQ(catchRow->getup, "STANDING");
    const AI::KeeperSaveEntry* left = find(8, "KEEPER_DEFLECT_9L_1");
    const AI::KeeperSaveEntry* right = find(8, "KEEPER_DEFLECT_9R_1");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_NEAR(AI::KEEPERSAVE_contactHeading(*left), 0.0616f, 1e-4f);
    EXPECT_NEAR(AI::KEEPERSAVE_contactHeading(*right), -0.0616f, 1e-4f);
    EXPECT_FLOAT_EQ(AI::KEEPERSAVE_height(*left), 126.0f);
    EXPECT_EQ(AI::KEEPERSAVE_mask(*left), 13u);
    EXPECT_EQ(AI::KEEPERSAVE_mask(*right), 11u);
    EXPECT_EQ(AI::KEEPERSAVE_kind(*left), 1u);
    EXPECT_EQ(AI::KEEPERSAVE_class(*left), 0u);
    EXPECT_EQ(AI::KEEPERSAVE_delay(*left), 41u);
    EXPECT_STREQ(left->getup, "ON_LEFTSIDE");
    EXPECT_STREQ(right->getup, "ON_RIGHTSIDE");
}

TEST_F(KeeperSaveDbTest, ADamagedImageIsRefusedAndLeavesNoSaves) {
    using namespace AI::KeeperSaveFormat;
    struct Case {
        const char* what;
        int expected;
        void (*spoil)(std::vector<uint8_t>*);
    };
    const Case cases[] = {
        {"cut inside the header", AI::KEEPERSAVE_TRUNCATED,
         [](std::vector<uint8_t>* b) { b->resize(kHeaderBytes - 1); }},
        {"cut inside the entries", AI::KEEPERSAVE_TRUNCATED,
         [](std::vector<uint8_t>* b) { b->resize(b->size() - 3); }},
        {"another magic", AI::KEEPERSAVE_BAD_MAGIC, [](std::vector<uint8_t>* b) { (*b)[0] ^= 1; }},
        {"cell counts that do not add up", AI::KEEPERSAVE_BAD_MAGIC,
         [](std::vector<uint8_t>* b) { (*b)[20 + 2 * 30] += 1; }},
        {"a name index past the table", AI::KEEPERSAVE_BAD_NAME,
         [](std::vector<uint8_t>* b) {
             const uint32_t names = uint32_t((*b)[16]) | uint32_t((*b)[17]) << 8 |
                                    uint32_t((*b)[18]) << 16 | uint32_t((*b)[19]) << 24;
             const size_t first = kHeaderBytes + names;
             (*b)[first + 12] = 0xFE;
             (*b)[first + 13] = 0xFF;
         }},
        {"names without their last zero", AI::KEEPERSAVE_BAD_NAME,
         [](std::vector<uint8_t>* b) {
             const uint32_t names = uint32_t((*b)[16]) | uint32_t((*b)[17]) << 8;
             (*b)[kHeaderBytes + names - 1] = 'X';
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = image;
        c.spoil(&bad);
        ASSERT_EQ(AI::KEEPERSAVE_load(image.data(), image.size()), AI::KEEPERSAVE_OK);
        EXPECT_EQ(AI::KEEPERSAVE_load(bad.data(), bad.size()), c.expected) << c.what;
        EXPECT_EQ(AI::KEEPERSAVE_totalCount(), 0) << c.what;
        EXPECT_EQ(AI::KEEPERSAVE_cell(20), nullptr) << c.what;
    }
    EXPECT_EQ(AI::KEEPERSAVE_load(nullptr, 0), AI::KEEPERSAVE_TRUNCATED);
}

TEST_F(KeeperSaveDbTest, AClipWithoutAContactIsAnError) {
    catalogue.keeperSaves.push_back({"G_STAND", 1, "STANDING", 10, {}});
    std::string error;
    EXPECT_FALSE(Tools::buildKeeperSaveDatabase(catalogue, &image, &error));
    EXPECT_NE(error.find("G_STAND"), std::string::npos);
}

} // namespace
