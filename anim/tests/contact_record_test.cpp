// Contact summaries of ball-contact animations: the ball heights and directions an animation can
// meet the ball at, its motion and contact frame, by the kind of sequence; and the tag queries the
// contact code alone uses.
#include <gtest/gtest.h>

#include <string>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

using Animation::ContactRecord;

// Half the width, in turns, of the direction window expected where an animation has no tag 21: 23
// degrees, about 0.064 to either side. It is centred on straight ahead and not on the contact
// direction, so VOLLEY, which meets the ball at 0.1, still expects -0.064 to 0.064.
constexpr float kWindow = 23.0f / 360.0f;

// A contact line gives frame, direction, distance and ball height, in that order. PAIR has a
// contact on LEFT alone, so its expected frame and height window can come from no other member.
const char* kText = R"(motion AAAAAA length 30 speed 0 turn 0
clip S length 32 speed 0 turn 0
  speedtag 0
  dirtag 0
gait C
  gaitclip S
movegroup G
  cycle C
clip PLAIN length 20 speed 0 turn 0
clip VOLLEY column 14 length 20 speed 6 turn 0
  contact 12 0.1 30 40
  info group G speed 6 phase 0.25 direction 0.05
clip STANDING length 20 speed 0 turn 0
  contact 8 0 20 10
  info group G speed 0.5 phase 0.5 direction 0.1
clip LEFT length 20 speed 0 turn 0
  contact 9 0 20 16
  tag 21 f32 -0.3
clip RIGHT length 20 speed 0 turn 0
  tag 21 f32 0.2
group PAIR column 3
  member LEFT
  member RIGHT
clip LOW length 20 speed 0 turn 0
  contact 6 0 20 0
  height 0
  tag 21 f32 -0.1
clip HIGH length 20 speed 0 turn 0
  contact 6 0 20 20
  height 20
  tag 21 f32 0.15
variant HEIGHTS column 5
  member LOW
  member HIGH
group HEADERS column 5 flags 2
  member HEIGHTS
clip TOUCHES length 40 speed 0 turn 0
  contact 10 0 20 5
  contact 25 0 22 6
  tag 49 frame 30 i32 2
  tag 47 u32 305419896 u32 0
)";

class ContactRecords : public ::testing::Test {
  protected:
    // The memory has to be started before the bank is built and loaded. No instance pool or motion
    // library is set up, because these tests read sequences and their tags and play nothing.
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::parseAnimCatalogue(kText, &catalogue, &error)) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        ASSERT_EQ(bank_.Load(bytes.data(), bytes.size(), nullptr, false), Animation::BANK_OK)
            << Animation::BankErrorText(bank_.Error());
    }
    void TearDown() override {
        bank_.Destroy();
        Animation::SequenceBankList::Reset();
    }
    // The record is zeroed and its kind set outside 0 to 2, so that a call which leaves the kind
    // alone can be told from one that stored kind 0, a group of variants.
    ContactRecord Build(const char* name, const char* partner = nullptr) {
        ContactRecord r = {};
        r.kind = 99; // untouched unless the sequence is one of the contact kinds
        Animation::BuildContactRecordByName(&bank_, name, &r, partner);
        return r;
    }
    Animation::SequenceBank bank_;
};

TEST_F(ContactRecords, EachKindOfSequenceGivesItsWindowMotionAndContact) {
    struct Case {
        const char* name;
        int kind;
        float lo, hi, dmin, dmax, speed, heading, phase;
        bool standing, close;
        int frame; // -1: no contact tag
    } cases[] = {
        {"PLAIN", 2, -1.6f, 8.0f, -kWindow, kWindow, 0.0f, 0.0f, 0.0f, true, false, -1},
        {"VOLLEY", 2, 38.4f, 48.0f, -kWindow, kWindow, 6.0f, 0.05f, 0.25f, false, true, 12},
        {"STANDING", 2, 8.4f, 18.0f, -kWindow, kWindow, 0.0f, 0.0f, 0.5f, true, false, 8},
        {"PAIR", 1, 14.4f, 24.0f, -0.3f, 0.2f, 0.0f, 0.0f, 0.0f, true, false, 9},
        {"HEADERS", 0, -1.6f, 28.0f, -0.1f, 0.15f, 0.0f, 0.0f, 0.0f, true, true, 6},
        // Not a ball-contact animation, or not there at all: the defaults and nothing else.
        {"G", 99, -1.6f, 8.0f, -kWindow, kWindow, 0.0f, 0.0f, 0.0f, false, false, -1},
        {"MISSING", 99, -1.6f, 8.0f, -kWindow, kWindow, 0.0f, 0.0f, 0.0f, false, false, -1},
    };
    // STANDING shows the slow case: its info speed of 0.5 is reported as speed 0 and its heading
    // of 0.1 as 0, while the gait phase of 0.5 is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContactRecord r = Build(c.name);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_NEAR(r.minBallHeight, c.lo, 1e-4f);
        EXPECT_NEAR(r.maxBallHeight, c.hi, 1e-4f);
        EXPECT_NEAR(r.minDirection, c.dmin, 1e-6f);
        EXPECT_NEAR(r.maxDirection, c.dmax, 1e-6f);
        EXPECT_FLOAT_EQ(r.motionSpeed, c.speed);
        EXPECT_FLOAT_EQ(r.motionHeading, c.heading);
        EXPECT_FLOAT_EQ(r.gaitPhase, c.phase);
        EXPECT_EQ(r.standing != 0, c.standing);
        EXPECT_EQ(r.closeContact != 0, c.close);
        EXPECT_EQ(r.contactTag ? r.contactTag->Frame() : -1, c.frame);
        // G and MISSING leave the kind at 99, and for them the sequence field is not checked.
        if (c.kind != 99) {
            EXPECT_EQ(r.sequence, bank_.FindByName(c.name));
        }
    }
    EXPECT_NEAR(Animation::ContactTagDirection(Build("VOLLEY").contactTag), 0.1f, 1e-6f);
    EXPECT_EQ(Animation::ContactTagDistance(Build("VOLLEY").contactTag), 30.0f);
}

// The partner sequence is kept only for a group of contact variants.
TEST_F(ContactRecords, PartnerIsKeptForVariantGroupsOnly) {
    EXPECT_EQ(Build("HEADERS", "PLAIN").partnerSequence, bank_.FindByName("PLAIN"));
    EXPECT_EQ(Build("VOLLEY", "PLAIN").partnerSequence, nullptr);
    // The default is a clip two levels down, HEADERS to HEIGHTS to LOW, not the variant itself.
    // PAIR holds plain clips and no variant, so it has none.
    EXPECT_EQ(Animation::DefaultContactVariant(bank_.FindByName("HEADERS")),
              bank_.FindByName("LOW"));
    EXPECT_EQ(Animation::DefaultContactVariant(bank_.FindByName("PAIR")), nullptr);
}

TEST_F(ContactRecords, TagQueriesFindSuccessiveTouchesFallsAndInputPatterns) {
    const Animation::Sequence* s = bank_.FindByName("TOUCHES");
    ASSERT_NE(s, nullptr);
    const Animation::SequenceTag* tag = nullptr;
    ASSERT_TRUE(s->GetContactFrameTagAt(&tag, 0));
    EXPECT_EQ(tag->Frame(), 10);
    ASSERT_TRUE(s->GetContactFrameTagAt(&tag, 1));
    EXPECT_EQ(tag->Frame(), 25);
    // Touches are counted from 0, so index 2 is one past the last. The failing call also clears
    // the pointer, which still held the touch at frame 25.
    EXPECT_FALSE(s->GetContactFrameTagAt(&tag, 2));
    EXPECT_EQ(tag, nullptr);
    ASSERT_TRUE(s->GetFallTag(&tag));
    EXPECT_EQ(tag->Frame(), 30);
    // Offset 4 reads the first value written after the tag number, here and in the input pattern
    // below.
    EXPECT_EQ(tag->I32(4), 2);
    ASSERT_TRUE(s->GetInputPatternTag(&tag));
    EXPECT_EQ(tag->U32(4), 305419896u);
    const Animation::Sequence* plain = bank_.FindByName("PLAIN");
    EXPECT_FALSE(plain->GetFallTag(&tag));
    EXPECT_FALSE(plain->GetInputPatternTag(&tag));
    EXPECT_FALSE(plain->GetContactFrameTagAt(&tag, 0));
}

} // namespace
