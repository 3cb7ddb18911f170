// The AI's sequence data sets, listed by category from the default animation bank and from small
// banks that show the variant rule; and the AI's planar geometry helpers.
#include "anim/bank/sequence.h"
#include "anim/tests/anim_test_support.h"
#include "match/match_player.h"
#include "system/game_maths.h"
#include "teamai/ai_geometry.h"
#include "teamai/sequence_data_sets.h"
#include "tools/lib/anim_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sequence_data_sets_test {

using AI::SequenceDataEntry;
using AI::SequenceDataSet;

// Both members outlive the loader calls: the bank is parsed into catalogue_, and motions_ is
// registered by address, so it must stay alive for as long as a test uses the bank.
class SequenceDataSetTest : public anim_test::AnimTest {
  protected:
    // The EXPECT checks do not stop a failed load, and the bank is returned even then, so a test
    // must assert IsLoaded() before using it. The motion library is filled and registered before
    // the bank is loaded.
    Animation::SequenceBank* LoadCatalogue(const std::string& text) {
        std::string error;
        EXPECT_TRUE(Tools::parseAnimCatalogue(text, &catalogue_, &error)) << error;
        EXPECT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        Animation::SetMotionLibrary(&motions_);
        Animation::SequenceBank* bank = Load(catalogue_.bank);
        EXPECT_TRUE(bank->IsLoaded()) << Animation::BankErrorText(bank->Error());
        return bank;
    }
    // Follows the same steps as LoadCatalogue, but reads the data file in the source tree, so
    // editing that catalogue can change what the tests below expect. The directory macro must be a
    // string literal, because it is joined to the path at compile time.
    Animation::SequenceBank* LoadDefault() {
        std::string error;
        EXPECT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue_, &error))
            << error;
        EXPECT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        Animation::SetMotionLibrary(&motions_);
        Animation::SequenceBank* bank = Load(catalogue_.bank);
        EXPECT_TRUE(bank->IsLoaded()) << Animation::BankErrorText(bank->Error());
        return bank;
    }
    // A null set gives an empty list, so a failed create shows up as a name mismatch and not as a
    // crash. An empty set gives the same list, so a test that must tell the two apart has to check
    // the pointer itself.
    static std::vector<std::string> names(const SequenceDataSet* set) {
        std::vector<std::string> out;
        for (int i = 0; set && i < set->count; ++i)
            out.push_back(SequenceDataSet::getEntry(set, i)->sequence->Name());
        return out;
    }

    Tools::AnimCatalogue catalogue_;
    Animation::ProceduralMotionLibrary motions_;
};

TEST_F(SequenceDataSetTest, DefaultBankListsEachCategoryBySpeed) {
    Animation::SequenceBank* bank = LoadDefault();
    ASSERT_TRUE(bank->IsLoaded());
    struct Case {
        int id;
        std::vector<std::string> names; // in set order
    } cases[] = {
        {AI::SEQSET_MARKING_TURNS, {"MARK_TURN_90R", "MARK_TURN_90L", "MARK_JOG_TURN_180"}},
        {AI::SEQSET_RUN_TURNS, {"RUN_TURN_90L", "RUN_TURN_45R"}},
        {AI::SEQSET_BLOCKS,
         {"BLOCK_STAND", "BLOCK_SLIDE_R", "BLOCK_STAND_SHOT", "BLOCK_SLIDE_L", "BLOCK_JUMP_WALL"}},
    };
    for (const Case& c : cases) {
        SequenceDataSet* set = AI::SEQSET_create(c.id, bank);
        // This has to be fatal, since the loop below reads set->count.
        ASSERT_NE(set, nullptr) << c.id;
        EXPECT_EQ(names(set), c.names) << c.id;
        const AI::SequenceDataSetDefinition& d = AI::SEQSET_definition(c.id);
        for (int i = 0; i < set->count; ++i) {
            const SequenceDataEntry* e = SequenceDataSet::getEntry(set, i);
            EXPECT_EQ(e->sequence->Column(), d.column);
            EXPECT_EQ(e->sequence->TypeCode(), 1u);
            if (i > 0) {
                // Equal speeds are allowed here; the order among equals is pinned by the name list
                // above.
                EXPECT_LE(SequenceDataSet::getEntry(set, i - 1)->speed, e->speed);
            }
        }
        // destroy takes the address of the holder and clears it, which is what makes a repeated
        // call harmless.
        SequenceDataSet::destroy(&set);
        EXPECT_EQ(set, nullptr);
    }
    // The transitions, whatever the catalogue holds of them, share their flag bit.
    SequenceDataSet* transitions = AI::SEQSET_create(AI::SEQSET_TRANSITIONS, bank);
    // The null test lets this pass when the bank has no transitions at all; the flag is checked
    // just for entries that are listed.
    for (int i = 0; transitions && i < transitions->count; ++i)
        EXPECT_NE(SequenceDataSet::getEntry(transitions, i)->sequence->Flags() & 0x100000u, 0u);
    SequenceDataSet::destroy(&transitions);

    // The figures of one entry: start and linked motion, turn and travel over the clip.
    SequenceDataSet* marking = AI::SEQSET_create(AI::SEQSET_MARKING_TURNS, bank);
    ASSERT_NE(marking, nullptr);
    // Index 2 is MARK_JOG_TURN_180 in the speed order checked above. A new marking turn in the
    // catalogue could shift it, and the index must then follow.
    const SequenceDataEntry* jog = SequenceDataSet::getEntry(marking, 2);
    EXPECT_EQ(jog->speed, 4.0f);
    EXPECT_EQ(jog->gaitPhase, 0.5f);
    EXPECT_EQ(jog->linkedSpeed, 4.0f);
    // Angles are in whole turns, so +0.5 and -0.5 end at the same heading and the sign is left
    // open.
    EXPECT_NEAR(std::fabs(jog->endTurn), 0.5f, 1e-3f); // half a turn either way
    EXPECT_GT(jog->moveDistance, 0.0f);
    SequenceDataSet* blocks = AI::SEQSET_create(AI::SEQSET_BLOCKS, bank);
    ASSERT_NE(blocks, nullptr);
    // Index 1 is BLOCK_SLIDE_R in the expected order above.
    const SequenceDataEntry* slide = SequenceDataSet::getEntry(blocks, 1);
    // Distance over duration is the clip's mean speed, accepted from 3.5 to 4.5.
    EXPECT_NEAR(slide->moveDistance / slide->sequence->GetDuration(), 4.0f, 0.5f);
    EXPECT_NEAR(slide->moveDirection, 0.25f, 1e-3f);
    SequenceDataSet::destroy(&blocks);
    SequenceDataSet::destroy(&marking);
    SequenceDataSet::destroy(&marking); // destroying an empty holder does nothing
    // Without a main bank there is nothing to list.
    EXPECT_EQ(AI::SEQSET_create(AI::SEQSET_BLOCKS), nullptr);
}

// Column 3: a chain head turning a quarter turn over its 20 frames and three variants (the same
// motion; 0.27 turn; another direction of travel); column 4: only a variant matches the mask.
constexpr const char* kVariantBank = R"(
motion AAAAAA length 30 speed 0 turn 0
movegroup G
clip HEAD column 3 flags 0x100000 length 20 speed 2 turn 0.0125 direction 0
  info group G speed 2 phase 0 direction 0
clip SAME column 3 flags 0x100000 length 20 speed 1 turn 0.0125 direction 0
  chain HEAD
  info group G speed 1 phase 0 direction 0.01
clip MORE_TURN column 3 flags 0x100000 length 20 speed 3 turn 0.0135 direction 0
  chain HEAD
  info group G speed 3 phase 0 direction 0
clip OTHER_TRAVEL column 3 flags 0x100000 length 20 speed 0.5 turn 0.0125 direction 0
  chain HEAD
  info group G speed 0.5 phase 0 direction 0.1
clip LONE_HEAD column 4 flags 0x1 length 20 speed 2 turn 0 direction 0
clip LONE_VARIANT column 4 flags 0x100000 length 20 speed 2 turn 0 direction 0
  chain LONE_HEAD
)";

// Equivalence is judged on motion and not on speed: SAME has speed 1 against HEAD's 2 and a
// direction 0.01 away, yet counts as equivalent. MORE_TURN turns 20 * 0.0135 = 0.27 against 20 *
// 0.0125 = 0.25, and that 0.02 is enough to keep it, as is OTHER_TRAVEL's direction of 0.1.
TEST_F(SequenceDataSetTest, EquivalentVariantsAreLeftOutOnlyWhenAsked) {
    Animation::SequenceBank* bank = LoadCatalogue(kVariantBank);
    ASSERT_TRUE(bank->IsLoaded());
    SequenceDataSet* all = SequenceDataSet::create(bank, 3, 0x100000, false, nullptr);
    // Ascending speeds: 0.5, 1, 2, 3.
    EXPECT_EQ(names(all), (std::vector<std::string>{"OTHER_TRAVEL", "SAME", "HEAD", "MORE_TURN"}));
    SequenceDataSet* skipped = SequenceDataSet::create(bank, 3, 0x100000, true, nullptr);
    EXPECT_EQ(names(skipped), (std::vector<std::string>{"OTHER_TRAVEL", "HEAD", "MORE_TURN"}));
    // A compare function of the caller's: fastest first.
    SequenceDataSet* fastest =
        SequenceDataSet::create(bank, 3, 0x100000, true, [](const void* a, const void* b) {
            // Swapping the arguments reverses the ascending order. The lambda captures nothing, so
            // it can serve as a plain function pointer.
            return SequenceDataSet::compareSpeed(b, a);
        });
    EXPECT_EQ(names(fastest), (std::vector<std::string>{"MORE_TURN", "HEAD", "OTHER_TRAVEL"}));
    // Every match skipped: an empty set; nothing matching: none.
    SequenceDataSet* lone = SequenceDataSet::create(bank, 4, 0x100000, true, nullptr);
    // LONE_VARIANT is dropped as equivalent to LONE_HEAD although the head's own flags, 0x1, fail
    // the mask. A variant is therefore compared with its chain head even when that head is not
    // listed.
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->count, 0);
    // Column 9 holds no clip, so even a mask with all bits set finds nothing.
    EXPECT_EQ(SequenceDataSet::create(bank, 9, -1, false, nullptr), nullptr);
    // Column 4 has clips, but their flags 0x1 and 0x100000 share no bit with 0x2.
    EXPECT_EQ(SequenceDataSet::create(bank, 4, 0x2, false, nullptr), nullptr);

    const Animation::Sequence* head = bank->FindByName("HEAD");
    // A head is equivalent to itself, yet HEAD stays in the skipped set above, so this test alone
    // must not decide what is left out.
    EXPECT_TRUE(SequenceDataSet::isEquivalentVariant(head, head));
    EXPECT_TRUE(SequenceDataSet::isEquivalentVariant(head, bank->FindByName("SAME")));
    EXPECT_FALSE(SequenceDataSet::isEquivalentVariant(head, bank->FindByName("MORE_TURN")));
    EXPECT_FALSE(SequenceDataSet::isEquivalentVariant(head, bank->FindByName("OTHER_TRAVEL")));
    for (SequenceDataSet** s : {&all, &skipped, &fastest, &lone})
        SequenceDataSet::destroy(s);
}

// ---- Geometry ----------------------------------------------------------------------------------

TEST(AiGeometryTest, ProjectionAndFoot) {
    // t is the fraction of the way from start to end and is not clamped: z = -10 on a line from 0
    // to 10 gives -1, and z = 25 gives 2.5. Distance is measured in the x-z plane, so the point at
    // height 7 is 3 away.
    struct Case {
        Vector3 p;
        float t, distance;
    } cases[] = {
        {{0, 0, 5}, 0.5f, 0.0f},
        {{3, 7, 5}, 0.5f, 3.0f},
        {{-4, 0, -10}, -1.0f, 4.0f},
        {{0, 0, 25}, 2.5f, 0.0f},
    };
    for (const Case& c : cases) {
        float t = 0, d = 0;
        AI::GEOM_projectOnLine({0, 0, 0}, {0, 0, 10}, c.p, &t, &d);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_FLOAT_EQ(d, c.distance);
    }
    Vector3 foot;
    GEOM_footOnLine(&foot, {0, 0, 0}, {0, 0, 10}, {5, 4, 3});
    EXPECT_NEAR(foot.x, 0.0f, 1e-4f);
    // The foot takes the height of the point, 4, not that of the line, 0.
    EXPECT_EQ(foot.y, 4.0f);
    EXPECT_NEAR(foot.z, 3.0f, 1e-4f);
    // The point lies square to the middle of the diagonal x = z, so its foot is the origin.
    GEOM_footOnLine(&foot, {-10, 0, -10}, {10, 0, 10}, {10, 0, -10});
    EXPECT_NEAR(foot.x, 0.0f, 1e-3f);
    EXPECT_NEAR(foot.z, 0.0f, 1e-3f);
    // A line too short to have a direction gives its start.
    GEOM_footOnLine(&foot, {7, 5, 8}, {7.1f, 9, 8.1f}, {50, 0, 50});
    EXPECT_EQ(foot.x, 7.0f);
    // The ends are about 0.14 apart in the plane; their height difference of 4 does not make the
    // line long enough. The resulting height matches the point's 0, not the start's 5.
    EXPECT_EQ(foot.y, 0.0f);
    EXPECT_EQ(foot.z, 8.0f);
}

TEST(AiGeometryTest, LineAndSegmentCrossings) {
    // a-b is the first line and c-d the second; at is compared just where the lines cross.
    struct Case {
        Vector3 a, b, c, d;
        bool lines, segments;
        Vector3 at;
    } cases[] = {
        {{-10, 0, 0}, {10, 0, 0}, {0, 0, -10}, {0, 0, 10}, true, true, {0, 0, 0}},
        // Touching at an end point counts.
        {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 10}, true, true, {10, 0, 0}},
        // The lines cross beyond the second segment's end.
        {{0, 0, 0}, {10, 0, 0}, {5, 0, 2}, {5, 0, 10}, true, false, {5, 0, 0}},
        // Parallel and collinear: never.
        {{0, 0, 0}, {10, 0, 0}, {0, 0, 5}, {10, 0, 5}, false, false, {}},
        {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {20, 0, 0}, false, false, {}},
    };
    for (const Case& c : cases) {
        Vector3 out{};
        EXPECT_EQ(AI::GEOM_intersectLines(c.a, c.b, c.c, c.d, &out), c.lines);
        if (c.lines) {
            EXPECT_FLOAT_EQ(out.x, c.at.x);
            EXPECT_EQ(out.y, 0.0f);
            EXPECT_FLOAT_EQ(out.z, c.at.z);
        }
        // Only the return value is checked for segments, not the point written to out.
        EXPECT_EQ(AI::GEOM_intersectSegments(c.a, c.b, c.c, c.d, &out), c.segments);
    }
}

TEST(AiGeometryTest, PlanarCosineAndClosingSpeed) {
    // Heights 5 and -2 are ignored, so both vectors point along +x.
    EXPECT_FLOAT_EQ(AI::GEOM_planarCosine({1, 5, 0}, {3, -2, 0}), 1.0f);
    EXPECT_FLOAT_EQ(AI::GEOM_planarCosine({1, 0, 0}, {0, 0, 2}), 0.0f);
    EXPECT_FLOAT_EQ(AI::GEOM_planarCosine({1, 0, 1}, {-1, 0, -1}), -1.0f);
    // A purely vertical vector has no planar direction; the result is exactly 0, not a division by
    // zero.
    EXPECT_EQ(AI::GEOM_planarCosine({0, 9, 0}, {1, 0, 0}), 0.0f);

    // Heading 0 runs along +z and 0.5 is half a turn, along -z. Closing speed adds up what each
    // player contributes towards the other: 6 + 4 = 10 when they meet, 6 - 4 = 2 when b runs away.
    AI::MatchPlayer a{}, b{};
    a.body.position = {0, 0, 0};
    b.body.position = {0, 0, 100};
    a.body.speed = 6.0f; // towards b
    a.body.locomotionHeading = 0.0f;
    b.body.speed = 4.0f; // towards a
    b.body.locomotionHeading = 0.5f;
    EXPECT_NEAR(AI::PLAYER_getClosingSpeed(&a, &b), 10.0f, 1e-3f);
    b.body.locomotionHeading = 0.0f; // running away at 4
    EXPECT_NEAR(AI::PLAYER_getClosingSpeed(&a, &b), 2.0f, 1e-3f);
    a.body.speed = 0.0f;
    // A negative result means the gap is growing: a stands still while b leaves at 4.
    EXPECT_NEAR(AI::PLAYER_getClosingSpeed(&a, &b), -4.0f, 1e-3f);
}

} // namespace sequence_data_sets_test
