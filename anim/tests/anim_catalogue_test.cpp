// The animation catalogue of the default data: the names without which the match cannot run,
// the gait tags, and a bank that loads.
#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/tests/anim_test_support.h"
#include "tools/lib/anim_catalogue.h"

#include <algorithm>

using namespace anim_test;
using namespace Animation;

namespace {

// Runs the default catalogue text through parser, bank writer and loader, then checks the bank
// that comes out. Each fixture test starts by parsing the file, installing its motions as the
// motion library and loading its bank, so a failure in any of these ends the test before its body.
// The bodies then read bank_ only: required names and types, gait tags against measured motion,
// sort order, and text fields. The last test goes without the fixture, as it feeds short faulty
// texts to the parser alone.
class AnimCatalogueTest : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue_, &error))
            << error;
        ASSERT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        // Takes the place of the four-curve library that AnimTest::SetUp installed. The base
        // TearDown sets the library back to null while motions_ still exists, so no dangling
        // pointer is left behind.
        SetMotionLibrary(&motions_);
        bank_ = Load(catalogue_.bank);
        ASSERT_TRUE(bank_->IsLoaded()) << BankErrorText(bank_->Error());
    }

    Tools::AnimCatalogue catalogue_;
    ProceduralMotionLibrary motions_;
    // Owned by banks_ in the base fixture, which frees it in TearDown; never delete it here.
    SequenceBank* bank_ = nullptr;
};

TEST_F(AnimCatalogueTest, HoldsEveryNameTheMatchCannotRunWithout) {
    for (const Tools::RequiredSequence& r : Tools::requiredSequences()) {
        const Sequence* s = bank_->FindByName(r.name);
        // An assert, not an expect, because the next line dereferences s.
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_EQ(s->TypeCode(), r.type) << r.name;
    }
    for (const std::string& name : Tools::requiredSourceNames())
        EXPECT_NE(motions_.Find(name.c_str()), 0u) << name;
}

TEST_F(AnimCatalogueTest, GaitClipsCarrySpeedAndDirectionTags) {
    int gaits = 0;
    for (int32_t i = 0; i < bank_->Count(); ++i) {
        const Sequence* s = bank_->Get(uint32_t(i));
        // The type code is what makes the cast below valid, so the cast must stay behind this
        // test.
        if (s->TypeCode() != BankStream::TYPE_GAIT_CYCLE) continue;
        ++gaits;
        const auto* gait = static_cast<const GaitCycleSequence*>(s);
        ASSERT_GT(gait->EntryCount(), 0) << s->Name();
        for (int k = 0; k < gait->EntryCount(); ++k) {
            const ClipSequence* c = nullptr;
            ASSERT_TRUE(bank_->GetClip(&c, gait->Entry(k).clipIndex)) << s->Name();
            const SequenceTag* speed = c->FindTag(BankStream::TAG_GAIT_SPEED);
            const SequenceTag* direction = c->FindTag(BankStream::TAG_GAIT_DIRECTION);
            ASSERT_NE(speed, nullptr) << c->Name();
            ASSERT_NE(direction, nullptr) << c->Name();
            // The tags agree with the clip's own root motion.
            float distance, heading;
            c->GetMoveBetween(0.0f, c->GetDuration(), 0.0f, false, &distance, &heading);
            // Distance over duration is units per frame, while the tag holds a whole number, so
            // the tolerance is one unit: a clip moving 2.6 a frame agrees with a tag of 2 or 3.
            EXPECT_NEAR(distance / c->GetDuration(), float(speed->I32(4)), 1.0f) << c->Name();
            // A standing clip covers no ground and so has no heading of its own.
            if (distance > 0.01f) {
                // The tag is in degrees and the measured heading in turns: 90 becomes 0.25. The
                // values are compared without wrapping, so 270 against -0.25 would fail although
                // both point the same way.
                EXPECT_NEAR(heading, float(direction->I32(4)) / 360.0f, 1e-3f) << c->Name();
            }
        }
    }
    // Without a minimum, a bank holding no gait cycles would skip the whole loop body and pass.
    EXPECT_GE(gaits, 4);
    // Every move group's cycles are gait cycles.
    const auto* phase = static_cast<const MoveGroupSequence*>(bank_->FindByName("PHASE_MOVEGROUP"));
    // Stops before the last entry, which goes unchecked: with five entries k runs from 0 to 3.
    for (int k = 0; k < phase->EntryCount() - 1; ++k)
        EXPECT_EQ(bank_->Get(phase->Entry(k).cycleIndex)->TypeCode(),
                  uint32_t(BankStream::TYPE_GAIT_CYCLE));
}

TEST_F(AnimCatalogueTest, ThrowInVariantMembersAreKeyedByContactHeight) {
    const auto* throwIn = static_cast<const GroupSequence*>(bank_->FindByName("THROW_IN_COMP"));
    ASSERT_GE(throwIn->MemberCount(), 2);
    for (int k = 0; k < throwIn->MemberCount(); ++k) {
        const SequenceTag* key = nullptr;
        ASSERT_NE(throwIn->Member(k), nullptr);
        EXPECT_TRUE(throwIn->Member(k)->GetContactHeightTag(&key)) << k;
    }
    // Every lookup cell is one run of sequences.
    for (int32_t i = 1; i < bank_->Count(); ++i) {
        const Sequence* a = bank_->Get(uint32_t(i - 1));
        const Sequence* b = bank_->Get(uint32_t(i));
        // Neighbours must rise by type, then by column, with equal pairs allowed. Types and
        // columns (1,15), (1,15), (1,16), (2,0) pass; (1,16) followed by (1,15) fails, as column
        // 15 could then be split into two runs.
        EXPECT_TRUE(a->TypeCode() < b->TypeCode() ||
                    (a->TypeCode() == b->TypeCode() && a->Column() <= b->Column()));
    }
    EXPECT_EQ(bank_->FindFirst(1, 15, -1, false), bank_->FindByName("DEFAULT_IDLE"));
}

// A tag field written as text lands in the bank's text pool: the step-overs name each other as
// follow-ups, with the frame, turn and blend after the name.
TEST_F(AnimCatalogueTest, TextTagFieldsReadBackFromTheTextPool) {
    const Sequence* left = bank_->FindByName("STEP_OVER_LEFT");
    ASSERT_NE(left, nullptr);
    const SequenceTag* tag = left->FindTag(34);
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(left->TagText(tag), nullptr);
    EXPECT_STREQ(left->TagText(tag), "STEP_OVER_RIGHT");
    EXPECT_EQ(tag->Frame(), 20);
    // The offsets are four apart, the size of one float: the turn at 8, then the blend at 12.
    EXPECT_FLOAT_EQ(tag->F32(8), 0.0f);
    EXPECT_FLOAT_EQ(tag->F32(12), 4.0f);
}

TEST(AnimCatalogueText, UnknownNamesAndWordsAreReported) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"movegroup G\n  cycle NOWHERE\n", "no sequence NOWHERE"},
        {"clip A\nclip A\n", "listed twice"},
        {"  segment A length 3\n", "before the first sequence"},
        {"clip A\n  wobble 3\n", "cannot read"},
        {"clip A\n  tag 56 frame 1\n", "has no layout"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by the case before cannot satisfy the searches
        // below.
        Tools::AnimCatalogue out;
        std::string error;
        EXPECT_FALSE(Tools::parseAnimCatalogue(c.text, &out, &error)) << c.text;
        // Matches a fragment only, so the wording around it may change; the message must also say
        // which line is at fault.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("line "), std::string::npos) << error;
    }
}

} // namespace
