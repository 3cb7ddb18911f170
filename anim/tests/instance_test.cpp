// The instance pool and counted handles, clip instances and the transition node's fades.
#include "anim/bank/sequence.h"
#include "anim/instances/clip_instance.h"
#include "anim/tests/anim_test_support.h"
#include "platform/maths.h"

using namespace anim_test;
using namespace Animation;

namespace {

// Checks the pool, the counted handles, clip playback and cross-fading against numbers small
// enough to work out by hand. The fixture creates the pool and then a bank of three 40-frame
// clips, and the tests build instances from that bank through a helper that places them at the
// origin. A live instance holds one pool slot, so the tests read the pool's use count to see
// whether a handle or a node let go of what it held. Handles local to a test body are gone before
// TearDown destroys the pool, and a handle kept in the fixture would break that order.
class Instances : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        // A failed assertion here leaves SetUp at once and the test body is not run, so the tests
        // may use pool_ and bank_ without checking them.
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        pool_ = SequenceInstancePool::Instance();
        Tools::BankDesc desc;
        desc.sequences.push_back(clip("WALK", 40));
        desc.sequences.push_back(clip("TURN", 40));
        Tools::BankSequence next = clip("SIDE", 40);
        // SIDE gets a follow-on of its own: followIndex 0 names the bank's first sequence, WALK,
        // and values[0] is the frame it starts at, 12. WALK and TURN keep the defaults, so the
        // order of the push_back calls matters.
        next.own.kind = 1;
        next.own.followIndex = 0;
        next.own.values[0] = 12;
        desc.sequences.push_back(next);
        bank_ = Load(desc);
        ASSERT_TRUE(bank_->IsLoaded());
    }
    void TearDown() override {
        SequenceInstancePool::Destroy();
        AnimTest::TearDown();
    }
    // The cast is unchecked, which holds because SetUp fills the bank with clips alone.
    const ClipSequence* Clip(const char* name) {
        return static_cast<const ClipSequence*>(bank_->FindByName(name));
    }
    // An exhausted pool yields an empty handle, so the placing is skipped and the caller sees the
    // empty handle.
    SequenceInstanceRef Play(const char* name, float start = 0.0f, bool mirror = false) {
        SequenceInstanceRef ref = MakeInstance<ClipInstance>(Clip(name), 1.0f, start, mirror);
        if (ref) ref->Place({0.0f, 0.0f, 0.0f}, 0.0f);
        return ref;
    }

    SequenceInstancePool* pool_ = nullptr;
    SequenceBank* bank_ = nullptr;
};

TEST_F(Instances, PoolRunsDryCleanlyAndReusesSlotsWithNewSerials) {
    std::vector<void*> slots;
    for (uint32_t i = 0; i < SequenceInstancePool::kSlots; ++i)
        slots.push_back(pool_->Alloc(-1));
    // 200 is written out instead of kSlots, so a change of the pool's size shows up here.
    EXPECT_EQ(pool_->InUse(), 200u);
    EXPECT_EQ(pool_->HighWater(), 200u);
    EXPECT_EQ(pool_->Alloc(-1), nullptr) << "the 201st allocation fails";
    EXPECT_EQ(pool_->InUse(), 200u);
    EXPECT_FALSE(MakeInstance<ClipInstance>(Clip("WALK"), 1.0f, 0.0f, false))
        << "an exhausted pool gives an empty handle";

    // The test takes the pointer from the 18th allocation to be slot 17, so it relies on a fresh
    // pool handing out its slots in index order.
    void* reused = slots[17];
    const uint32_t stale = pool_->HandleOf(reused);
    const uint32_t oldSerial = pool_->GetInfo(17).serial;
    EXPECT_EQ(pool_->Resolve(stale), reused);
    pool_->Free(reused);
    EXPECT_EQ(pool_->Resolve(stale), nullptr) << "a freed slot is no instance";
    // With 199 slots still taken, the one just freed is the only one Alloc can return, which makes
    // the reuse certain.
    EXPECT_EQ(pool_->Alloc(3), reused);
    EXPECT_NE(pool_->GetInfo(17).serial, oldSerial);
    EXPECT_EQ(pool_->GetInfo(17).typeTag, 3);
    EXPECT_EQ(pool_->Resolve(stale), nullptr) << "a handle of the slot's earlier use is stale";
    EXPECT_EQ(pool_->Resolve(pool_->HandleOf(reused)), reused);
    // The list is still right after the reuse: slot 17 came back at the same address, so each slot
    // is freed exactly once.
    for (void* slot : slots)
        pool_->Free(slot);
    EXPECT_EQ(pool_->InUse(), 0u);
    // The high-water mark records the peak and does not sink when the pool empties.
    EXPECT_EQ(pool_->HighWater(), 200u);
}

TEST_F(Instances, HandlesCountAndTheLastReleaseFreesTheSlot) {
    SequenceInstanceRef a = Play("WALK");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(pool_->GetInfo(pool_->SlotIndex(a.Get())).typeTag, KIND_CLIP);
    // An assignment that released the old target before counting the new one would drop the count
    // from 1 to 0 here and free the instance still in use.
    a.Assign(a);
    EXPECT_EQ(a->RefCount(), 1) << "self-assignment keeps the count";
    SequenceInstanceRef b = a;
    EXPECT_EQ(a->RefCount(), 2);
    b = Play("TURN"); // drops one count of the first
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(pool_->InUse(), 2u);
    a.Release();
    b.Release();
    EXPECT_EQ(pool_->InUse(), 0u);

    // The last handle of a node also releases its children: three slots at once.
    SequenceInstanceRef node = MakeInstance<TransitionInstance>(0);
    // The handles from Play are temporaries, so afterwards the node alone keeps its children
    // alive. The second start needs a blend above 0: with 0 the WALK child would be released at
    // once and the pool would hold two slots, not three.
    static_cast<TransitionInstance*>(node.Get())->Start(Play("WALK"), 0.0f, 0.0f, 0);
    static_cast<TransitionInstance*>(node.Get())->Start(Play("TURN"), 0.0f, 10.0f, 0);
    EXPECT_EQ(pool_->InUse(), 3u);
    // A transition node carries the tag -1, where a clip instance carries KIND_CLIP.
    EXPECT_EQ(pool_->GetInfo(pool_->SlotIndex(node.Get())).typeTag, -1);
    node.Release();
    EXPECT_EQ(pool_->InUse(), 0u);
}

TEST_F(Instances, ClipStartsInsideItsDurationAndMovesWithItsRoot) {
    // The start is clamped to the clip's 0 to 40 frames: -5 becomes 0 and 100 becomes 40.
    struct Case {
        float request, start;
    } cases[] = {{-5.0f, 0.0f}, {12.0f, 12.0f}, {100.0f, 40.0f}};
    for (const Case& c : cases) {
        SequenceInstanceRef r = Play("WALK", c.request);
        EXPECT_EQ(static_cast<ClipInstance*>(r.Get())->StartTime(), c.start) << c.request;
        EXPECT_EQ(r->Time(), c.start);
    }
    SequenceInstanceRef walk = Play("WALK");
    EXPECT_NEAR(walk->Speed(), 2.0f, 1e-4f);
    // At 2 units a frame, 10 frames carry it 20 units along z and leave 40 - 10 = 30 frames.
    walk->Advance(10.0f);
    EXPECT_NEAR(walk->Position().z, 20.0f, 1e-3f);
    EXPECT_NEAR(walk->Speed(), 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(walk->TimeLeft(), 30.0f);
    const Vector3 before = walk->Position();
    // A step of no time covers no distance, so it says nothing about speed and the last value has
    // to be held.
    walk->Advance(0.0f);
    EXPECT_EQ(walk->Position().z, before.z);
    EXPECT_NEAR(walk->Speed(), 2.0f, 1e-4f) << "Advance(0) keeps the last speed";

    for (bool mirror : {false, true}) {
        SequenceInstanceRef turn = Play("TURN", 0.0f, mirror);
        turn->Advance(10.0f);
        EXPECT_NEAR(turn->Facing(), mirror ? -0.1f : 0.1f, 1e-5f);
    }
    // Mirroring also flips the sideways travel: 10 frames at 1 unit a frame end at x = -10.
    SequenceInstanceRef side = Play("SIDE", 0.0f, true);
    side->Advance(10.0f);
    EXPECT_NEAR(side->Position().x, -10.0f, 1e-3f);
}

// An instance moves along the chords of its clip's root path, turned as the clip turns: after any
// steps it stands where the clip's root does at that time and faces the clip's turn since the
// start, whatever the steps were (of uneven length, or none) and mirrored or not.
TEST_F(Instances, ClipAdvancedInUnevenStepsFollowsItsClipsRootPath) {
    const MotionCurve curves[] = {curve("ARC.root", 40, 3.0f, 0.004f, 0.1f),
                                  curve("ARC", 40, 3.0f, 0.004f, 0.1f)};
    library_.Set(curves, 2);
    Tools::BankDesc desc;
    desc.sequences.push_back(clip("ARC", 40));
    // bank_ still points at the bank from SetUp, so Clip would not look in this one and the clip
    // is fetched from the new bank directly.
    const ClipSequence* arc = static_cast<const ClipSequence*>(Load(desc)->FindByName("ARC"));
    ASSERT_NE(arc, nullptr);
    // One lap adds up to 10.3 frames and three laps to 30.9, which stays inside the clip's 40, so
    // its end never comes into play.
    const float steps[] = {0.5f, 1.25f, 0.0f, 2.0f, 0.75f, 1.0f, 0.0f, 3.5f, 1.0f, 0.3f};
    for (bool mirror : {false, true}) {
        SequenceInstanceRef r = MakeInstance<ClipInstance>(arc, 1.0f, 0.0f, mirror);
        ASSERT_TRUE(r);
        r->Place({0.0f, 0.0f, 0.0f}, 0.0f);
        // The instance was placed at the origin while the clip's root may begin elsewhere, so the
        // root's own start is subtracted before comparing.
        Vector3 start;
        arc->GetRootPositionAt(0.0f, mirror, &start);
        float t = 0.0f;
        for (int lap = 0; lap < 3; ++lap)
            for (float dt : steps) {
                r->Advance(dt);
                t += dt;
                Vector3 root;
                arc->GetRootPositionAt(t, mirror, &root);
                EXPECT_NEAR(r->Position().x, root.x - start.x, 2e-3f) << mirror << " t " << t;
                EXPECT_NEAR(r->Position().z, root.z - start.z, 2e-3f) << mirror << " t " << t;
                EXPECT_NEAR(r->Facing(), GEOM_wrapTurns(arc->GetTurnBetween(0.0f, t, mirror)),
                            1e-5f)
                    << mirror << " t " << t;
            }
    }
}

TEST_F(Instances, ClipFollowOnsLoopOrStartTheirSequence) {
    // WALK names no follow-on, so its next instance is WALK again, from frame 0 and not from the
    // 30 this one began at.
    SequenceInstanceRef walk = Play("WALK", 30.0f);
    SequenceInstanceRef loop = walk->CreateNext();
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->GetSequence(), Clip("WALK"));
    EXPECT_EQ(loop->Time(), 0.0f);
    SequenceInstanceRef side = Play("SIDE");
    SequenceInstanceRef next = side->CreateNext();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetSequence(), Clip("WALK"));
    EXPECT_EQ(static_cast<ClipInstance*>(next.Get())->StartTime(), 12.0f);
}

TEST_F(Instances, TransitionWeightsFollowStartsAndFades) {
    SequenceInstanceRef node = MakeInstance<TransitionInstance>(0);
    auto* t = static_cast<TransitionInstance*>(node.Get());
    // The test keeps its own handle to each child, so a child the node drops stays alive and its
    // count can still be read.
    SequenceInstanceRef a = Play("WALK"), b = Play("TURN"), c = Play("SIDE"), d = Play("WALK");
    SequenceInstance* aRaw = a.Get();
    SequenceInstance* cRaw = c.Get();

    t->Start(a, 0.0f, 0.0f, 0);
    EXPECT_EQ(t->Current().weight, 1.0f) << "nothing to fade from";
    t->Start(b, 0.0f, 0.0f, 0);
    EXPECT_EQ(t->Current().child.Get(), b.Get());
    EXPECT_FALSE(t->Previous().child) << "blend 0 releases the previous child at once";

    // The arguments after the child are its facing, the blend length in frames and the fade curve.
    // After 3 of 10 frames the weight is 0.3, so the outgoing child, at 0.7, still dominates.
    t->Start(a, 0.0f, 10.0f, 0);
    EXPECT_EQ(t->Current().weight, 0.0f);
    EXPECT_FLOAT_EQ(t->TimeLeft(), 10.0f);
    t->Advance(3.0f);
    EXPECT_NEAR(t->Current().weight, 0.3f, 1e-6f);
    EXPECT_EQ(t->GetDominantChild().Get(), b.Get());
    // Before half of the fade the newer child is replaced; the older one keeps fading out.
    t->Start(c, 0.0f, 10.0f, 0);
    EXPECT_EQ(t->Current().child.Get(), cRaw);
    EXPECT_EQ(t->Previous().child.Get(), b.Get());
    // Only the test's handle is left, so the node has dropped its count on the replaced child.
    EXPECT_EQ(aRaw->RefCount(), 1);
    // The replacement fades in from 0 and inherits nothing of the 0.3 reached before it: 7 of 10
    // frames give 0.7.
    t->Advance(7.0f);
    EXPECT_NEAR(t->Current().weight, 0.7f, 1e-6f);
    EXPECT_EQ(t->GetDominantChild().Get(), cRaw);
    // Past half of it the current child becomes the one that fades out.
    t->Start(d, 0.0f, 4.0f, 2);
    EXPECT_EQ(t->Current().child.Get(), d.Get());
    EXPECT_EQ(t->Previous().child.Get(), cRaw);
    EXPECT_EQ(t->Current().curve, 2u);
    EXPECT_FLOAT_EQ(t->GetBlendTime(), 4.0f);
    t->Advance(4.0f);
    EXPECT_EQ(t->Current().weight, 1.0f);
    EXPECT_FALSE(t->Previous().child) << "a finished fade lets the previous child go";
    // The new child has played only 4 of its 40 frames, so the node's TimeLeft tells what remains
    // of the fade, not of the clip.
    EXPECT_EQ(t->TimeLeft(), 0.0f);
    EXPECT_EQ(t->GetSequence(), Clip("WALK"));
}

TEST_F(Instances, NodeFacingKeepsTheAngleBetweenFadingChildren) {
    SequenceInstanceRef node = MakeInstance<TransitionInstance>(0);
    auto* t = static_cast<TransitionInstance*>(node.Get());
    t->Start(Play("WALK"), 0.1f, 0.0f, 0);
    t->Start(Play("TURN"), 0.3f, 10.0f, 0);
    // The children face 0.1 and 0.3 turns, 0.2 apart. Setting the node turns the current one to
    // -0.2 and carries the older one along to -0.2 - 0.2 = -0.4.
    t->SetFacing(-0.2f);
    EXPECT_NEAR(t->Current().child->Facing(), -0.2f, 1e-6f);
    EXPECT_NEAR(t->Previous().child->Facing(), -0.4f, 1e-6f);
    // TURN rotates as it plays, so the node's facing has to follow its current child and not stay
    // at the value set.
    t->Advance(2.0f);
    EXPECT_NEAR(t->Facing(), t->Current().child->Facing(), 1e-6f);
    EXPECT_TRUE(t->UsesBank(bank_));
    EXPECT_FALSE(t->UsesBank(nullptr));
}

} // namespace
