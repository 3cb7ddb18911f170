// Locomotion: gait cycles blended by speed, move groups blended by direction with their caps and
// clamps, the move-group instance's motion and phase, requests, and the steered move group that
// shuffles on the spot while its owner follows a moving target; the tie-breaks of the
// transition-clip choice.
#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/instances/move_group_instance.h"
#include "anim/instances/transition_clip.h"
#include "anim/tests/anim_test_support.h"
#include "platform/maths.h"

#include <algorithm>
#include <cmath>

using namespace anim_test;
using namespace Animation;

namespace {

// Clips of 20 frames: forward walk 2 and run 8 (its gait speed tag says 9), sidesteps to the
// right 1 and 4 (the first tagged 90 degrees), backwards 1 and 3, sidesteps left 1 and 4.
class MoveGroups : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        const struct {
            const char* name;
            float speed, direction;
        } clips[] = {{"F_WALK", 2, 0},      {"F_RUN", 8, 0},     {"R_WALK", 1, 0.25f},
                     {"R_JOG", 4, 0.25f},   {"B_WALK", 1, 0.5f}, {"B_JOG", 3, 0.5f},
                     {"L_WALK", 1, -0.25f}, {"L_JOG", 4, -0.25f}};
        std::vector<MotionCurve> curves;
        Tools::BankDesc desc;
        for (const auto& c : clips) {
            curves.push_back(
                curve((std::string(c.name) + ".root").c_str(), 20, c.speed, 0.0f, c.direction));
            curves.push_back(curve(c.name, 20, c.speed, 0.0f, c.direction));
            desc.sequences.push_back(clip(c.name, 20));
        }
        desc.sequences[1].tags.push_back(Tools::BankTag(BankStream::TAG_GAIT_SPEED, 0).I32(9));
        desc.sequences[2].tags.push_back(Tools::BankTag(BankStream::TAG_GAIT_DIRECTION, 0).I32(90));
        library_.Set(curves.data(), int(curves.size()));
        auto gait = [&](const char* name, std::vector<Tools::BankGaitEntry> entries) {
            Tools::BankSequence g;
            g.type = 5;
            g.name = name;
            g.gaitEntries = entries;
            desc.sequences.push_back(g);
        };
        gait("G_FWD", {{1, 0.0f, -1.0f}, {0, 0.0f, -1.0f}}); // 8: listed fastest first
        gait("G_RIGHT", {{2, 0.0f, -1.0f}, {3, 0.0f, -1.0f}});
        gait("G_BACK", {{4, 0.0f, -1.0f}, {5, 0.0f, -1.0f}});
        gait("G_LEFT", {{6, 0.0f, -1.0f}, {7, 0.0f, -1.0f}});
        gait("G_EQUAL", {{0, 0.0f, -1.0f}, {0, 0.25f, -1.0f}}); // 12
        Tools::BankSequence group;
        group.type = 6;
        group.name = "GROUP"; // 13
        Tools::BankMoveGroupEntry e;
        for (uint16_t cycle : {8, 9, 10, 11}) {
            e.cycle = cycle;
            e.speedCap = cycle == 9 ? 3.0f : -1.0f;
            group.moveEntries.push_back(e);
        }
        desc.sequences.push_back(group);
        // A gait far faster than any player (60 units a frame): more phase steps than fit.
        gait("G_FAST", {{2, 0.0f, 1.0f}, {3, 0.0f, 60.0f}}); // 14
        Tools::BankSequence fast;
        fast.type = 6;
        fast.name = "FAST";
        e.cycle = 14;
        e.speedCap = -1.0f;
        fast.moveEntries = {e};
        desc.sequences.push_back(fast);
        gait("G_THREE", {{1, 0.0f, -1.0f}, {3, 0.0f, -1.0f}, {0, 0.0f, -1.0f}}); // 2, 4 and 9
        bank_ = Load(desc);
        ASSERT_TRUE(bank_->IsLoaded()) << BankErrorText(bank_->Error());
        group_ = static_cast<const MoveGroupSequence*>(bank_->FindByName("GROUP"));
    }
    void TearDown() override {
        SequenceInstancePool::Destroy();
        AnimTest::TearDown();
    }
    const GaitCycleSequence* Gait(const char* name) {
        return static_cast<const GaitCycleSequence*>(bank_->FindByName(name));
    }
    MoveGroupInstance* Placed(const SequenceInstanceRef& ref, float facing) {
        ref->Place({0.0f, 0.0f, 0.0f}, facing);
        return static_cast<MoveGroupInstance*>(ref.Get());
    }

    SequenceBank* bank_ = nullptr;
    const MoveGroupSequence* group_ = nullptr;
};

TEST_F(MoveGroups, GaitCyclesOrderTheirClipsBySpeedKeyAndKnowTheirDirection) {
    const GaitCycleSequence* fwd = Gait("G_FWD");
    ASSERT_EQ(fwd->EntryCount(), 2);
    // Sorted: the walk (its own speed 2) before the run (its tag: 9).
    EXPECT_EQ(fwd->Entry(0).clipIndex, 0);
    EXPECT_NEAR(fwd->Entry(0).speedKey, 2.0f, 1e-4f);
    EXPECT_NEAR(fwd->Entry(0).rateFactor, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(fwd->Entry(1).speedKey, 9.0f);
    EXPECT_NEAR(fwd->Entry(1).rateFactor, 9.0f / 8.0f, 1e-4f); // played faster to cover 9
    EXPECT_NEAR(fwd->GetMinSpeed(), 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(fwd->GetMaxSpeed(), 9.0f);
    EXPECT_NEAR(fwd->GetDirection(), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(Gait("G_RIGHT")->GetDirection(), 0.25f);             // by the tag
    EXPECT_NEAR(std::fabs(Gait("G_BACK")->GetDirection()), 0.5f, 1e-4f); // by the motion
    EXPECT_NEAR(Gait("G_LEFT")->GetDirection(), -0.25f, 1e-4f);
    // The direction keys run once round: forward, left, back, right, forward again.
    ASSERT_EQ(group_->EntryCount(), 5);
    const float keys[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(group_->Entry(i).directionKey, keys[i], 1e-4f) << i;
}

TEST_F(MoveGroups, GaitBlendsBetweenTheClipsThatBracketTheSpeedAndClampsOutside) {
    const GaitCycleSequence* fwd = Gait("G_FWD");
    const struct {
        float speed, weight;
    } cases[] = {{2.0f, 0.0f}, {5.5f, 0.5f}, {9.0f, 1.0f}, {0.5f, 0.0f}, {20.0f, 1.0f}};
    for (const auto& c : cases) {
        const float t = fwd->GetCycleTime(c.speed);
        EXPECT_NEAR(fwd->SpeedWeight(), c.weight, 1e-4f) << c.speed;
        EXPECT_EQ(fwd->LowerEntry(), 0);
        EXPECT_EQ(fwd->UpperEntry(), 1);
        const float rate = (1.0f - c.weight) * 1.0f / 20.0f + c.weight * (9.0f / 8.0f) / 20.0f;
        EXPECT_NEAR(t, 1.0f / rate, 1e-2f) << c.speed;
    }
    // Equal keys: the lower clip alone.
    Gait("G_EQUAL")->SelectSpeed(2.0f);
    EXPECT_EQ(Gait("G_EQUAL")->SpeedWeight(), 0.0f);
}

TEST_F(MoveGroups, MoveGroupBlendsByDirectionWithCapsAndTheWrapAround) {
    // r = facing - travel: -0.25 travels to the right of the facing.
    const struct {
        float r;
        int lower, upper;
        float weight, maxSpeed;
    } cases[] = {
        {0.0f, 0, 1, 0.0f, 9.0f},    // straight ahead
        {0.125f, 0, 1, 0.5f, 6.5f},  // half way to the left sidestep
        {-0.25f, 3, 4, 0.0f, 3.0f},  // sidestep right, capped at 3
        {-0.125f, 3, 4, 0.5f, 6.0f}, // between the last entry and the wrap-around one
        {0.5f, 2, 3, 0.0f, 3.0f},    // backwards
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(group_->GetMaxSpeed(c.r), c.maxSpeed, 1e-3f) << c.r;
        EXPECT_EQ(group_->LowerEntry(), c.lower) << c.r;
        EXPECT_EQ(group_->UpperEntry(), c.upper) << c.r;
        EXPECT_NEAR(group_->DirectionWeight(), c.weight, 1e-4f) << c.r;
    }
    EXPECT_NEAR(group_->GetMinSpeed(0.0f), 2.0f, 1e-3f);
    // The phase table covers standing to beyond top speed and grows with speed.
    EXPECT_EQ(group_->PhaseTableCount(), int(9.8f / MoveGroupSequence::kPhaseStep) + 1);
    EXPECT_GT(group_->GetPhaseSpan(0.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ(group_->GetPhaseSpan(9.0f, 50.0f), 0.0f); // both clamped to the top
}

// The answers for a direction (and a speed) are remembered by their bits in a few slots: many
// directions share a slot, so asked again in another order every answer must still be its own.
TEST_F(MoveGroups, AnswersDependOnTheDirectionAndSpeedAskedNotOnWhatWasAskedBefore) {
    struct Answer {
        float minSpeed, maxSpeed, cycle;
        int lower, upper;
    };
    std::vector<float> directions;
    for (int i = 0; i < 150; ++i)
        directions.push_back(-1.0f + float(i) * 0.0137f);
    auto ask = [&](float r, int i) {
        const float v = 1.0f + float(i % 9);
        Answer a;
        a.minSpeed = group_->GetMinSpeed(r);
        a.maxSpeed = group_->GetMaxSpeed(r);
        a.cycle = group_->GetCycleTime(r, v);
        a.lower = group_->LowerEntry();
        a.upper = group_->UpperEntry();
        return a;
    };
    std::vector<Answer> first;
    for (int i = 0; i < int(directions.size()); ++i)
        first.push_back(ask(directions[size_t(i)], i));
    for (int i = int(directions.size()) - 1; i >= 0; --i) {
        const Answer again = ask(directions[size_t(i)], i);
        const Answer& a = first[size_t(i)];
        EXPECT_EQ(again.minSpeed, a.minSpeed) << directions[size_t(i)];
        EXPECT_EQ(again.maxSpeed, a.maxSpeed) << directions[size_t(i)];
        EXPECT_EQ(again.cycle, a.cycle) << directions[size_t(i)];
        EXPECT_EQ(again.lower, a.lower) << directions[size_t(i)];
        EXPECT_EQ(again.upper, a.upper) << directions[size_t(i)];
    }
    // The same for the speeds of a gait cycle, with the keys themselves among them: a speed on a
    // key between two pairs takes the upper pair.
    for (const char* name : {"G_FWD", "G_THREE"}) {
        const GaitCycleSequence* gait = Gait(name);
        std::vector<float> speeds = {2.0f, 4.0f, 9.0f, 0.0f, 12.0f};
        for (int i = 0; i < 120; ++i)
            speeds.push_back(0.5f + float(i) * 0.0913f);
        struct Speed {
            float time, weight;
            int lower;
        };
        std::vector<Speed> first;
        for (float v : speeds)
            first.push_back({gait->GetCycleTime(v), gait->SpeedWeight(), gait->LowerEntry()});
        for (size_t i = speeds.size(); i-- > 0;) {
            EXPECT_EQ(gait->GetCycleTime(speeds[i]), first[i].time) << name << " " << speeds[i];
            EXPECT_EQ(gait->SpeedWeight(), first[i].weight) << name << " " << speeds[i];
            EXPECT_EQ(gait->LowerEntry(), first[i].lower) << name << " " << speeds[i];
            EXPECT_EQ(gait->LowerEntry() + 1, gait->UpperEntry());
        }
    }
    const GaitCycleSequence* three = Gait("G_THREE");
    three->SelectSpeed(4.0f);
    EXPECT_EQ(three->LowerEntry(), 1);
    EXPECT_EQ(three->SpeedWeight(), 0.0f);
    three->SelectSpeed(3.0f);
    EXPECT_EQ(three->LowerEntry(), 0);
    EXPECT_NEAR(three->SpeedWeight(), 0.5f, 1e-4f);
    // A direction one turn on selects the same blend, and the same speed at another direction
    // (a sidestep, capped at 3) is another cycle.
    EXPECT_NEAR(group_->GetMaxSpeed(1.125f), group_->GetMaxSpeed(0.125f), 1e-5f);
    EXPECT_NE(group_->GetCycleTime(0.0f, 3.0f), group_->GetCycleTime(-0.25f, 3.0f));
}

// An instance keeps its own selection and the cycle times of its last speed: over a run whose
// direction drifts across entries at one speed, then changes speed at one direction, each answer
// must be, bit for bit, the group's own, whichever bracket the search started from.
TEST_F(MoveGroups, AKeptSelectionAndItsCycleTimesAnswerAsTheGroupDoes) {
    std::vector<std::pair<float, float>> asked;
    for (int i = 0; i < 60; ++i)
        asked.push_back({-0.6f + float(i) * 0.021f, 3.0f}); // crosses every entry at one speed
    for (int i = 0; i < 30; ++i)
        asked.push_back({0.2f, 0.25f * float(i)}); // one direction, speeds from 0 beyond the top
    asked.push_back({0.2f, 3.0f});
    asked.push_back({-0.25f, 3.0f}); // back to an earlier bracket at the same speed
    // The keys themselves (a key ends one pair and starts the next), each from a pair below it
    // and again from its own.
    for (float key : {0.0f, 0.25f, 0.5f, 0.75f, -0.25f, 1.0f})
        for (float r : {key - 0.1f, key, key, key + 0.1f})
            asked.push_back({r, 2.0f});
    for (const MoveGroupSequence::Selection start :
         {MoveGroupSequence::Selection{}, MoveGroupSequence::Selection{3, 4, 0.0f, 0.0f, 0.0f}}) {
        MoveGroupSequence::Selection kept = start;
        MoveGroupSequence::CycleTimes times;
        for (const auto& [r, v] : asked) {
            kept = group_->SelectionOf(r, kept);
            float low = 0.0f, high = 0.0f;
            group_->GetSpeedRange(r, &low, &high);
            EXPECT_EQ(kept.minSpeed, low) << r;
            EXPECT_EQ(kept.maxSpeed, high) << r;
            EXPECT_EQ(kept.lower, group_->LowerEntry()) << r;
            EXPECT_EQ(kept.upper, group_->UpperEntry()) << r;
            EXPECT_EQ(group_->CycleTimeOf(kept, v, &times), group_->GetCycleTime(r, v))
                << r << " " << v;
        }
    }
}

// The controller compares a desired speed with the walk's top speed in its direction only when
// the speed lies between these bounds: every direction's top must lie within them, and they must
// be close to the entries' own extremes (here 3 and 9) for the comparison to be spared.
TEST_F(MoveGroups, TopSpeedBoundsHoldInEveryDirection) {
    const float floor = group_->TopSpeedFloor(), ceiling = group_->TopSpeedCeiling();
    float lowest = 1e30f, highest = -1e30f;
    for (int i = 0; i <= 4000; ++i) {
        const float top = group_->GetMaxSpeed(-1.0f + float(i) * 0.0005f);
        lowest = std::min(lowest, top);
        highest = std::max(highest, top);
        ASSERT_GE(top, floor) << i;
        ASSERT_LE(top, ceiling) << i;
    }
    EXPECT_NEAR(floor, 3.0f, 0.01f);
    EXPECT_NEAR(ceiling, 9.0f, 0.01f);
    EXPECT_NEAR(lowest, 3.0f, 1e-4f);
    EXPECT_NEAR(highest, 9.0f, 1e-4f);
}

TEST_F(MoveGroups, APhaseTableBeyondItsRoomKeepsTheValuesThatFit) {
    const auto* fast = static_cast<const MoveGroupSequence*>(bank_->FindByName("FAST"));
    EXPECT_FLOAT_EQ(fast->GetMaxSpeed(0.0f), 60.0f);
    EXPECT_EQ(fast->PhaseTableCount(), MoveGroupSequence::kPhaseTable);
    const float span = fast->GetPhaseSpan(0.0f, 60.0f);
    EXPECT_TRUE(span >= 0.0f && span <= 1.0f) << span;
}

TEST_F(MoveGroups, InstanceClampsItsSpeedMovesAlongItsTravelAndWrapsItsPhase) {
    SequenceInstanceRef ref = MakeInstance<MoveGroupInstance>(group_, 0.0f, 20.0f, 0.5f);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->Kind(), KIND_MOVE_GROUP);
    MoveGroupInstance* m = Placed(ref, 0.0f);
    EXPECT_FLOAT_EQ(m->Speed(), 9.0f); // clamped on Place
    EXPECT_EQ(m->TimeLeft(), 3.4028235e38f);
    EXPECT_FALSE(m->CreateNext());
    // A new travel direction shows at once: the next Advance moves along it, clamped to the cap.
    m->SetTravelDirection(0.25f);
    m->Advance(1.0f);
    EXPECT_NEAR(m->Speed(), 3.0f, 1e-4f);
    EXPECT_NEAR(m->Position().x, 3.0f, 1e-4f);
    EXPECT_NEAR(m->Position().z, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(m->Time(), 1.0f);
    // At the walk's speed straight ahead a cycle takes 20 frames: 10 from half way is exactly 1.
    m->SetTravelDirection(0.0f);
    m->SetSpeed(0.0f);
    EXPECT_NEAR(m->Speed(), 2.0f, 1e-4f); // the minimum
    m->SetPhase(0.5f);
    m->Advance(10.0f);
    EXPECT_FLOAT_EQ(m->Phase(), 1.0f);
    m->Advance(10.0f);
    EXPECT_NEAR(m->Phase(), 0.5f, 1e-5f);
    // The replay record: id, speed, phase, facing, heading, little-endian.
    uint8_t record[MoveGroupRecord::kBytes];
    ASSERT_EQ(m->WriteRecord(record), 20);
    uint32_t id = uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
                  uint32_t(record[3]) << 24;
    EXPECT_EQ(id, group_->Id());
}

TEST_F(MoveGroups, DrivenInstanceOnlyCountsTime) {
    SequenceInstanceRef ref = MakeInstance<DrivenMoveGroupInstance>(group_, 0.0f, 5.0f, 0.25f);
    MoveGroupInstance* m = Placed(ref, 0.0f);
    m->Advance(3.0f);
    EXPECT_FLOAT_EQ(m->Time(), 3.0f);
    EXPECT_FLOAT_EQ(m->Phase(), 0.25f);
    EXPECT_FLOAT_EQ(m->Position().z, 0.0f);
}

TEST_F(MoveGroups, RequestsMakeInstancesOnlyOfMoveGroups) {
    FollowOnRecord record = {BankStream::kFollowOnMoveGroup,
                             uint16_t(group_->Index()),
                             bank_->Number(),
                             {4.0f, 0.3f, 0.25f}};
    SequenceInstanceRef ref = CreateFollowOnInstance(&record);
    ASSERT_TRUE(ref);
    MoveGroupInstance* m = Placed(ref, 0.125f);
    EXPECT_EQ(m->GetMoveGroup(), group_);
    EXPECT_FLOAT_EQ(m->Phase(), 0.3f);
    EXPECT_FLOAT_EQ(m->TravelDirection(), 0.375f); // facing + the direction offset
    record.index = 0;                              // a clip
    EXPECT_FALSE(CreateMoveGroupInstance(&record));
    record.index = 999; // outside the bank
    EXPECT_FALSE(CreateMoveGroupInstance(&record));
    MoveGroupRequest request(group_->Id(), bank_, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(request.Type(), 6);
    EXPECT_TRUE(request.CreateInstance());
}

TEST_F(MoveGroups, SteeredGroupShufflesTowardAMovingTargetWithoutCarryingTheBody) {
    SequenceInstanceRef ref = MakeInstance<SteeredMoveGroupInstance>(group_, 3, 0.0f, 3.0f);
    auto* s = static_cast<SteeredMoveGroupInstance*>(ref.Get());
    s->SetFacing(0.1f); // before Place: stored only
    EXPECT_FALSE(s->Inner());
    s->Place({0.0f, 0.0f, 0.0f}, 0.0f);
    ASSERT_TRUE(s->Inner());
    Vector3 me = {0.0f, 0.0f, 0.0f};
    Vector3 target = {100.0f, 0.0f, 0.0f};
    float lastPhase = 0.0f;
    for (int tick = 0; tick < 30; ++tick) {
        // The target circles; the owner steps toward it and points the feet at it.
        target = {100.0f * MATH_cos(tick / 60.0f), 0.0f, 100.0f * MATH_sin(tick / 60.0f)};
        const float heading = MATH_atan2(target.x - me.x, target.z - me.z);
        me.x += MATH_sin(heading) * 1.5f;
        me.z += MATH_cos(heading) * 1.5f;
        s->SetPosition(me);
        s->SetFacing(heading);
        s->Advance(1.0f);
        const auto* inner = static_cast<const MoveGroupInstance*>(s->Inner().Get());
        EXPECT_FLOAT_EQ(s->Position().x, me.x);
        EXPECT_FLOAT_EQ(s->Position().z, me.z);
        EXPECT_FLOAT_EQ(inner->TravelDirection(), heading);
        EXPECT_FLOAT_EQ(inner->Facing(), 0.0f); // the body keeps its facing
        EXPECT_NE(inner->Phase(), lastPhase);   // the feet move
        lastPhase = inner->Phase();
        EXPECT_EQ(s->Speed(), 0.0f);
        EXPECT_EQ(s->Phase(), 0.0f);
    }
}

} // namespace

namespace {

// Two transition clips of lookup column 1 (flag 0x100000) that differ in start speed, turn, end
// travel or flags, and which of them the choice keeps.
class TransitionChoice : public AnimTest {
  protected:
    struct Clip {
        float startSpeed, turn, endTravel;
        uint32_t flags;
    };
    // The name chosen ("A", "B") for a running player (speed 8) asked to turn a quarter and run
    // on straight ahead of his new facing; "" for none.
    std::string Choose(const Clip& a, const Clip& b, bool allowFlagged) {
        const Clip clips[2] = {a, b};
        const char* names[2] = {"A", "B"};
        Tools::BankDesc desc;
        std::vector<MotionCurve> curves;
        for (int i = 0; i < 2; ++i) {
            const Clip& c = clips[i];
            curves.push_back(
                curve((std::string(names[i]) + ".root").c_str(), 10, 8.0f, c.turn / 10.0f));
            curves.push_back(curve(names[i], 10, 8.0f, c.turn / 10.0f));
            Tools::BankSequence s = clip(names[i], 10, 1, 0x100000u | c.flags);
            s.motionIndex = uint16_t(i);
            s.own.kind = BankStream::kFollowOnMoveGroup;
            s.own.values[0] = 8.0f;
            s.own.values[2] = c.endTravel;
            Tools::BankMotionEntry info;
            info.kind = BankStream::kFollowOnMoveGroup;
            info.values[0] = c.startSpeed;
            desc.motions.push_back(info);
            desc.sequences.push_back(s);
        }
        library_.Set(curves.data(), int(curves.size()));
        SequenceBank* bank = Load(desc);
        EXPECT_TRUE(bank->IsLoaded());
        const TransitionTableHooks& table = ANIM_transitionTableHooks();
        TransitionTable* set = table.create(bank);
        const TransitionState running = {0.0f, 0.0f, 8.0f, 0.0f, allowFlagged};
        const int i = ChooseTransitionEntry(set, running, 0.25f, 0.25f, 8.0f,
                                            {0.0625f, 0.0625f, 0.0625f, 2.0f, 4.0f, 1.0f / 9.0f});
        std::string chosen = i >= 0 ? table.entry(set, i).sequence->Name() : "";
        table.destroy(set);
        banks_.back()->Destroy();
        banks_.pop_back();
        return chosen;
    }
};

TEST_F(TransitionChoice, CloseErrorsAreDecidedBySpeedAndClearlyBetterMeansBetterInBoth) {
    const struct {
        const char* what;
        Clip a, b;
        bool allow;
        const char* expected;
    } cases[] = {
        {"level errors, B's start speed clearly nearer",
         {7.6f, 0.25f, 0.0f, 0},
         {8.0f, 0.255f, 0.0f, 0},
         true,
         "B"},
        {"level errors, start speeds within 0.25: the earlier stays",
         {7.9f, 0.25f, 0.0f, 0},
         {8.0f, 0.25f, 0.0f, 0},
         true,
         "A"},
        {"B better in turn, worse in travel",
         {7.9f, 0.21f, 0.0f, 0},
         {8.0f, 0.25f, 0.03f, 0},
         true,
         "A"},
        {"B better in both", {7.9f, 0.21f, 0.03f, 0}, {8.0f, 0.25f, 0.0f, 0}, true, "B"},
        {"flagged clips left out when not allowed",
         {7.9f, 0.21f, 0.0f, 0},
         {8.0f, 0.25f, 0.0f, 0x400},
         false,
         "A"},
        {"nothing within the turn tolerance",
         {8.0f, 0.1f, 0.0f, 0},
         {8.0f, 0.4f, 0.0f, 0},
         true,
         ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Choose(c.a, c.b, c.allow), c.expected) << c.what;
}

} // namespace
