// Contact groups: members of a contact variant blended by contact height, members of a timing
// group time-warped onto a key frame, the child of a contact group chosen for a height and
// direction, and the playback instances of all three.
#include <gtest/gtest.h>

#include <string>

#include "anim/bank/contact_groups.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/contact_group_instances.h"
#include "anim/instances/move_group_instance.h"
#include "anim/motion/motion_source.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

using namespace Animation;

// Clips move straight ahead at their speed (units per frame); tag 21 is direction, lower and
// upper tolerance.
const char* kText = R"(motion AAAAAA length 30 speed 0 turn 0
clip S length 32 speed 0 turn 0
  speedtag 0
  dirtag 0
gait C
  gaitclip S
movegroup G
  cycle C
clip LOW length 30 speed 2 turn 0 direction 0
  height 0
  tag 21 f32 -0.1 f32 0.05 f32 0.05
clip MID length 30 speed 4 turn 0 direction 0
  height 10
  tag 21 f32 0 f32 0.05 f32 0.05
clip HIGH length 30 speed 6 turn 0 direction 0
  height 20
  tag 21 f32 0.1 f32 0.05 f32 0.05
variant LOWS
  member LOW
  member MID
  member HIGH
clip WRAP length 30 speed 0 turn 0
  height 50
  tag 21 f32 -0.45 f32 0.1 f32 0.05
variant WRAPS
  member WRAP
clip AIR_L length 30 speed 1 turn 0 direction 0
  height 60
  tag 21 f32 -0.2 f32 0.05 f32 0.05
clip AIR_R length 30 speed 1 turn 0 direction 0
  height 60
  tag 21 f32 0.2 f32 0.05 f32 0.05
variant AIRL
  member AIR_L
variant AIRR
  member AIR_R
group VOLLEYS
  member LOWS
  member AIRL
  member AIRR
clip PLAIN length 20 speed 0 turn 0
group NO_VARIANTS
  member PLAIN
clip T20 length 40 speed 3 turn 0 direction 0
  contact 20 0 30 0
clip T40 length 60 speed 3 turn 0 direction 0
  contact 40 0.1 50 10
timing TIMED
  member T20
  member T40
)";

class ContactGroups : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::parseAnimCatalogue(kText, &catalogue, &error)) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        // The clips' root motion comes from their procedural sources, resolved at load.
        motionSources_ = catalogue.motions;
        ASSERT_TRUE(motions_.Set(motionSources_.data(), int(motionSources_.size())));
        SetMotionLibrary(&motions_);
        ASSERT_EQ(bank_.Load(bytes.data(), bytes.size(), nullptr, false), BANK_OK);
    }
    void TearDown() override {
        SetMotionLibrary(nullptr);
        bank_.Destroy();
        SequenceBankList::Reset();
        SequenceInstancePool::Destroy();
    }
    const Sequence* S(const char* name) { return bank_.FindByName(name); }
    std::string Name(const Sequence* s) { return s ? s->Name() : "-"; }
    SequenceBank bank_;
    decltype(Tools::AnimCatalogue::motions) motionSources_;
    ProceduralMotionLibrary motions_;
};

// Members bracket a height: an exact key plays its member alone, a key off either end the end
// member, and a key between two blends them by where it lies.
TEST_F(ContactGroups, VariantMembersAreBlendedByHeight) {
    const ContactVariant v(S("LOWS"));
    ASSERT_TRUE(v.Valid());
    EXPECT_EQ(v.LowestKey(), 0.0f);
    EXPECT_EQ(v.HighestKey(), 20.0f);
    EXPECT_NEAR(v.DirectionLower(), -0.15f, 1e-6f);
    EXPECT_NEAR(v.DirectionUpper(), 0.15f, 1e-6f);
    struct Case {
        float key;
        const char *lower, *upper;
        float weight;
        const char* nearest;
    } cases[] = {
        {10.0f, "MID", "MID", 0.0f, "MID"},    {-7.0f, "LOW", "LOW", 0.0f, "LOW"},
        {99.0f, "HIGH", "HIGH", 0.0f, "HIGH"}, {2.5f, "LOW", "MID", 0.25f, "LOW"},
        {17.5f, "MID", "HIGH", 0.75f, "HIGH"},
    };
    for (const Case& c : cases) {
        const ClipSequence *lower, *upper;
        float w;
        v.SelectMembers(c.key, &lower, &upper, &w);
        EXPECT_EQ(Name(lower), c.lower) << c.key;
        EXPECT_EQ(Name(upper), c.upper) << c.key;
        EXPECT_FLOAT_EQ(w, c.weight) << c.key;
        EXPECT_EQ(Name(v.GetNearestMember(c.key)), c.nearest) << c.key;
    }
    // Between LOW (2 per frame) and MID (4 per frame) halfway: 3 per frame.
    SequenceInstanceRef h =
        MakeInstance<ContactVariantInstance>(S("LOWS"), 5.0f, 1.0f, 0.0f, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kind(), KIND_CONTACT_VARIANT);
    h->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    for (int i = 0; i < 10; ++i)
        h->Advance(1.0f);
    EXPECT_NEAR(h->Position().z, 30.0f, 0.01f);
    EXPECT_NEAR(h->Speed(), 3.0f, 0.01f);
    EXPECT_NEAR(h->TimeLeft(), S("LOW")->GetDuration() - 10.0f, 1e-4f);
}

// A member window that crosses the half turn opens the variant's window to the full circle.
TEST_F(ContactGroups, DirectionWindowAcrossTheHalfTurnIsTheFullCircle) {
    const ContactVariant v(S("WRAPS"));
    EXPECT_EQ(v.DirectionLower(), -0.5f);
    EXPECT_EQ(v.DirectionUpper(), 0.5f);
}

// Key frame 30 between contacts at 20 and 40: weight 0.5, and each member runs at the rate that
// puts its contact on frame 30.
TEST_F(ContactGroups, TimingGroupWarpsItsMembersOntoTheKeyFrame) {
    const ContactTimingGroup g(S("TIMED"));
    int lo = 0, hi = 0;
    g.GetFrameRange(&lo, &hi);
    EXPECT_EQ(lo, 20);
    EXPECT_EQ(hi, 40);
    struct Case {
        float frame, weight;
        const char* nearest;
        bool bracket;
    } cases[] = {
        {30.0f, 0.5f, "T20", true}, {35.0f, 0.75f, "T40", true}, {20.0f, 0.0f, "T20", true},
        {40.0f, 0.0f, "T40", true}, {10.0f, 0.0f, "-", false},
    };
    for (const Case& c : cases) {
        const ClipSequence *a, *b;
        EXPECT_FLOAT_EQ(g.GetBlend(c.frame, &a, &b), c.weight) << c.frame;
        EXPECT_EQ(Name(g.GetNearestMember(c.frame)), c.nearest) << c.frame;
        float d, dir, h;
        EXPECT_EQ(g.GetContactAt(c.frame, &d, &dir, &h), c.bracket) << c.frame;
    }
    float d, dir, h;
    ASSERT_TRUE(g.GetContactAt(30.0f, &d, &dir, &h));
    EXPECT_FLOAT_EQ(d, 40.0f);
    EXPECT_FLOAT_EQ(dir, 0.05f);
    EXPECT_FLOAT_EQ(h, 5.0f);
    const MemberBlend blend = g.Blend(30.0f);
    EXPECT_FLOAT_EQ(blend.lowerScale, 20.0f / 30.0f);
    EXPECT_FLOAT_EQ(blend.upperScale, 40.0f / 30.0f);

    // Over 30 frames T20 covers its 20 frames (60 units), T40 its 40 (120): blended 90.
    SequenceInstanceRef inst = MakeInstance<ContactTimingInstance>(S("TIMED"), 30.0f, false);
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->Kind(), KIND_CONTACT_TIMING);
    EXPECT_EQ(inst->PlayClass(), 4);
    inst->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    for (int i = 0; i < 30; ++i)
        inst->Advance(1.0f);
    EXPECT_NEAR(inst->Position().z, 90.0f, 0.01f);
    // The nearest member (T20, 40 frames long) runs at 20/30: 10 more of its frames take 15.
    EXPECT_NEAR(inst->TimeLeft(), (40.0f - 30.0f) / (20.0f / 30.0f), 1e-3f);
    // A key frame outside the group's range is clamped into it.
    SequenceInstanceRef early = MakeInstance<ContactTimingInstance>(S("TIMED"), 5.0f, false);
    EXPECT_EQ(static_cast<ContactTimingInstance*>(early.Get())->KeyFrame(), 20.0f);
}

// The child of a group: the one whose height window holds the ball, then the best direction; a
// child fits only when the direction lies within its member's tolerances.
TEST_F(ContactGroups, GroupChildIsChosenByHeightThenDirection) {
    struct Case {
        float height, direction;
        const char* child;
        const char* member;
        bool fits;
    } cases[] = {
        {60.0f, 0.2f, "AIRR", "AIR_R", true},   {60.0f, -0.2f, "AIRL", "AIR_L", true},
        {60.0f, 0.45f, "AIRR", "AIR_R", false}, {10.0f, 0.0f, "LOWS", "MID", true},
        {5.0f, 0.3f, "LOWS", "LOW", false},     {200.0f, 0.2f, "AIRR", "AIR_R", false},
    };
    for (const Case& c : cases) {
        bool fits = !c.fits;
        EXPECT_EQ(Name(SelectContactChild(S("VOLLEYS"), c.height, c.direction, &fits)), c.child)
            << c.height << " " << c.direction;
        EXPECT_EQ(fits, c.fits) << c.height << " " << c.direction;
        EXPECT_EQ(Name(SelectContactVariant(S("VOLLEYS"), c.height, c.direction, nullptr)),
                  c.member);
    }
    EXPECT_EQ(SelectContactChild(S("NO_VARIANTS"), 0.0f, 0.0f, nullptr), nullptr);
    EXPECT_EQ(SelectContactChild(S("LOW"), 0.0f, 0.0f, nullptr), nullptr) << "not a group";
}

// A kind-11 instance plays its child blended by height; cloning makes an equal instance.
TEST_F(ContactGroups, ContactChildInstancePlaysAndClones) {
    SequenceInstanceRef h =
        MakeInstance<Kind11Instance>(S("VOLLEYS"), 5.0f, -0.1f, 1.0f, 0.0f, false);
    ASSERT_TRUE(h);
    auto* k = static_cast<Kind11Instance*>(h.Get());
    EXPECT_EQ(h->Kind(), KIND_CONTACT_CHILD);
    EXPECT_EQ(Name(k->Child()), "LOWS");
    h->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.25f);
    for (int i = 0; i < 4; ++i)
        h->Advance(1.0f);
    EXPECT_NEAR(h->Position().x, 12.0f, 0.01f) << "3 per frame facing +x";
    EXPECT_NEAR(h->Speed(), 3.0f, 0.01f);
    k->Retarget(60.0f, 0.2f);
    EXPECT_EQ(Name(k->Child()), "AIRR");
    k->Retarget(5.0f, -0.1f);

    SequenceInstanceRef copy = CloneInstance(h, Vector3{100.0f, 0.0f, 0.0f});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Kind(), KIND_CONTACT_CHILD);
    EXPECT_EQ(copy->Time(), h->Time());
    EXPECT_EQ(copy->Facing(), h->Facing());
    EXPECT_EQ(copy->Position().x, 100.0f);
    SequenceInstanceRef clip =
        MakeInstance<ClipInstance>(static_cast<const ClipSequence*>(S("PLAIN")), 1.0f, 4.0f, false);
    clip->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    SequenceInstanceRef clipCopy = CloneInstance(clip, Vector3{0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(clipCopy);
    EXPECT_EQ(clipCopy->Time(), 4.0f);
    SequenceInstanceRef none =
        CloneInstance(MakeInstance<ContactTimingInstance>(S("TIMED"), 30.0f, false), Vector3{});
    EXPECT_FALSE(none) << "a kind cloning does not know gives an empty handle";
}

// Taking over a player's animation from a transition node: while it still blends into a move
// group, the node stays with an equal move group along the new facing; afterwards the current
// child is cloned.
TEST_F(ContactGroups, ContinueLocomotionKeepsABlendingMoveGroupOnItsNode) {
    SequenceInstanceRef node = MakeInstance<TransitionInstance>(3);
    ASSERT_TRUE(node);
    auto* t = static_cast<TransitionInstance*>(node.Get());
    node->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    SequenceInstanceRef group = MakeInstance<MoveGroupInstance>(
        static_cast<const MoveGroupSequence*>(S("G")), 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(group);
    SequenceInstanceRef before =
        MakeInstance<ClipInstance>(static_cast<const ClipSequence*>(S("MID")), 1.0f, 0.0f, false);
    t->Start(before, 0.0f, 0.0f, 0);
    t->Start(group, 0.0f, 10.0f, 0); // fades in from the clip
    ASSERT_GT(t->BlendTimeLeft(), 0.0f);
    SequenceInstanceRef same = ContinueLocomotion(node, 0.3f);
    EXPECT_EQ(same.Get(), node.Get());
    const SequenceInstanceRef& now = t->Current().child;
    ASSERT_TRUE(now);
    EXPECT_NE(now.Get(), group.Get());
    EXPECT_EQ(now->Kind(), KIND_MOVE_GROUP);
    EXPECT_FLOAT_EQ(now->Facing(), 0.3f);
    EXPECT_FLOAT_EQ(now->TravelDirection(), 0.3f);

    SequenceInstanceRef clip =
        MakeInstance<ClipInstance>(static_cast<const ClipSequence*>(S("LOW")), 1.0f, 0.0f, false);
    clip->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    t->Start(clip, 0.0f, 0.0f, 0);
    node->Advance(1.0f);
    SequenceInstanceRef taken = ContinueLocomotion(node, 0.3f);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken.Get(), node.Get());
    EXPECT_EQ(taken->Kind(), KIND_CLIP);
    EXPECT_EQ(taken->GetSequence(), S("LOW"));
}

// A group with no child for the height has nothing to play: it stands still, reports no time
// left and no follow-on, and nothing of it is dereferenced.
TEST_F(ContactGroups, ContactChildWithNoChildPlaysNothing) {
    SequenceInstanceRef h =
        MakeInstance<Kind11Instance>(S("NO_VARIANTS"), 0.0f, 0.0f, 1.0f, 0.0f, false);
    ASSERT_TRUE(h);
    auto* k = static_cast<Kind11Instance*>(h.Get());
    EXPECT_EQ(k->Child(), nullptr);
    EXPECT_EQ(k->Member(), nullptr);
    h->Place(Vector3{5.0f, 0.0f, 5.0f}, 0.1f);
    h->Advance(1.0f);
    h->EvaluatePose(nullptr, nullptr, false);
    EXPECT_EQ(h->Position().x, 5.0f);
    EXPECT_EQ(h->TimeLeft(), 0.0f);
    EXPECT_EQ(h->BlendOutTime(), 0.0f);
    EXPECT_FALSE(h->CreateNext());
    uint32_t id = 0;
    EXPECT_TRUE(h->SequenceId(&id));
    EXPECT_EQ(id, S("NO_VARIANTS")->Id());
}

} // namespace

namespace {

using namespace Animation;

// A clip whose one part branches at frame 10 to the first of three clips whose contact direction
// fits the wanted direction.
class BranchingClip : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        const char* text = R"(motion AAAAAA length 30 speed 0 turn 0
clip BR length 30 speed 2 turn 0 direction 0
clip TO_L length 30 speed 3 turn 0 direction 0
  tag 21 f32 -0.25 f32 0.05 f32 0.05
clip TO_R length 30 speed 4 turn 0 direction 0
  tag 21 f32 0.25 f32 0.05 f32 0.05
clip TO_R2 length 30 speed 5 turn 0 direction 0
  tag 21 f32 0.25 f32 0.05 f32 0.05
)";
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::parseAnimCatalogue(text, &catalogue, &error)) << error;
        auto index = [&](const char* name) {
            for (size_t i = 0; i < catalogue.bank.sequences.size(); ++i)
                if (catalogue.bank.sequences[i].name == name) return uint16_t(i);
            return uint16_t(0xFFFF);
        };
        const uint16_t first = uint16_t(catalogue.bank.motions.size());
        for (const char* target : {"TO_L", "TO_R", "TO_R2"}) {
            Tools::BankMotionEntry e;
            e.exitFrame = 10;
            e.followIndex = index(target);
            e.blendTime = 2;
            catalogue.bank.motions.push_back(e);
        }
        Tools::BankSequence& br = catalogue.bank.sequences[index("BR")];
        br.partKeys.push_back(0);
        br.partMotionOffsets.push_back(first);
        motionSources_ = catalogue.motions;
        ASSERT_TRUE(motions_.Set(motionSources_.data(), int(motionSources_.size())));
        SetMotionLibrary(&motions_);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        ASSERT_EQ(bank_.Load(bytes.data(), bytes.size(), nullptr, false), BANK_OK);
        ASSERT_EQ(bank_.FindByName("TO_R")->Index(), index("TO_R"));
    }
    void TearDown() override {
        SetMotionLibrary(nullptr);
        bank_.Destroy();
        SequenceBankList::Reset();
        SequenceInstancePool::Destroy();
    }
    SequenceInstanceRef Make() {
        return MakeInstance<BranchingClipInstance>(
            static_cast<const ClipSequence*>(bank_.FindByName("BR")), &bank_, 3);
    }
    SequenceBank bank_;
    decltype(Tools::AnimCatalogue::motions) motionSources_;
    ProceduralMotionLibrary motions_;
};

// The branch frame is taken in the step that starts at or before it (not in the one ending on
// it); of the fitting entries the first wins; with none fitting the clip plays on.
TEST_F(BranchingClip, BranchesAtItsFrameToTheFirstFittingClip) {
    struct Case {
        float wanted;
        const char* after;
        float speed; // of the clip after the branch frame
    } cases[] = {{0.25f, "TO_R", 4.0f}, {-0.25f, "TO_L", 3.0f}, {0.0f, "BR", 2.0f}};
    for (const Case& c : cases) {
        SequenceInstanceRef h = Make();
        ASSERT_TRUE(h);
        auto* b = static_cast<BranchingClipInstance*>(h.Get());
        EXPECT_EQ(h->Kind(), KIND_BRANCHING_CLIP);
        b->SetWantedDirection(c.wanted);
        h->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
        for (int i = 0; i < 9; ++i)
            h->Advance(1.0f);
        h->Advance(1.0f); // from 9 to 10: the branch frame ends this step and waits
        EXPECT_STREQ(h->GetSequence()->Name(), "BR") << c.wanted;
        EXPECT_FLOAT_EQ(h->Time(), 10.0f);
        h->Advance(1.0f); // from 10: taken
        EXPECT_STREQ(h->GetSequence()->Name(), c.after) << c.wanted;
        EXPECT_FLOAT_EQ(h->Time(), std::string(c.after) == "BR" ? 11.0f : 1.0f) << c.wanted;
        EXPECT_NEAR(h->Position().z, 20.0f + c.speed, 0.01f)
            << "ten frames of BR, then one of the clip branched to";
        SequenceInstanceRef copy = CloneInstance(h, Vector3{0.0f, 0.0f, 0.0f});
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->Kind(), KIND_CLIP) << "a branching clip goes on as its current clip";
        EXPECT_EQ(copy->GetSequence(), h->GetSequence());
    }
}

} // namespace
