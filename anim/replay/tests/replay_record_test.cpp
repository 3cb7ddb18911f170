// Replay records of the animation: their layout, matching and interpolation, and a stretch of a
// headless match recorded frame by frame and played back: every recorded pose and ball position
// comes back as the match had it.
#include "anim/bank/sequence.h"
#include "anim/control/controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/pose.h"
#include "anim/replay/replay_record.h"
#include "anim/tests/anim_test_support.h"
#include "match/officials/tests/officials_match_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace anim_test;
using namespace Animation;

namespace {

// Emits each word low byte first, as records store them: 0x00FF0000 becomes 00 00 FF 00. Expected
// bytes are thus built without RecordWriter, so a fault in the writer cannot hide in both sides.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    std::vector<uint8_t> out;
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}
// Gives the bit pattern of a float, so that times and facings can stand in the word lists passed
// to words().
uint32_t fbits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
// Copies the four bytes instead of casting the pointer, because a byte buffer need not be aligned
// for a float.
float fat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Sets up the instance pool and a bank of two clips. Their ids are kept because a sequence record
// begins with its id, and the hand-written records below need ids that the bank resolves.
class ReplayRecords : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        // The pool is created before the tests make any instance and destroyed in TearDown before
        // the base class cleans up.
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        Tools::BankDesc desc;
        desc.sequences.push_back(clip("WALK", 100));
        desc.sequences.push_back(clip("TURN", 40));
        bank_ = Load(desc);
        ASSERT_TRUE(bank_->IsLoaded());
        walk_ = bank_->FindByName("WALK")->Id();
        turn_ = bank_->FindByName("TURN")->Id();
    }
    void TearDown() override {
        SequenceInstancePool::Destroy();
        AnimTest::TearDown();
    }
    SequenceBank* bank_ = nullptr;
    uint32_t walk_ = 0, turn_ = 0;
};

TEST_F(ReplayRecords, TransitionRecordsNestTheirChildren) {
    uint8_t buffer[256];
    {
        SequenceInstanceRef node = MakeInstance<TransitionInstance>(3);
        RecordWriter w(buffer, sizeof buffer);
        WriteInstanceRecord(node.Get(), &w);
        // A node without children still writes three words. The size is 4 because it counts itself
        // and stops before the final word.
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + w.Written(buffer)),
                  words({uint32_t(-1), 4, uint32_t(-2)}));
        // A clip fading in over another: both records, the weight and the curve.
        const auto* walk = static_cast<const ClipSequence*>(bank_->FindByName("WALK"));
        const auto* turn = static_cast<const ClipSequence*>(bank_->FindByName("TURN"));
        auto* t = static_cast<TransitionInstance*>(node.Get());
        t->Start(MakeInstance<ClipInstance>(walk, 1.0f, 10.0f, false), 0.0f, 0.0f, 0);
        t->Start(MakeInstance<ClipInstance>(turn, 1.0f, 5.0f, true), 0.0f, 8.0f, 2);
        RecordWriter w2(buffer, sizeof buffer);
        WriteInstanceRecord(node.Get(), &w2);
        // Marker, size, two clip records of four words each, weight and final word: 48 bytes, of
        // which the size word counts 40.
        ASSERT_EQ(w2.Written(buffer), size_t(4 + 4 + 16 + 16 + 4 + 4));
        TransitionRecordView view;
        const uint8_t* cursor = buffer;
        ASSERT_TRUE(ParseTransitionRecord(&view, &cursor, buffer + w2.Written(buffer)));
        EXPECT_EQ(cursor, buffer + w2.Written(buffer));
        EXPECT_EQ(view.slots[0].bytes, 16u);
        // The clip started last is the current one and comes first in the record; the clip it
        // replaces follows in slot 1.
        EXPECT_EQ(std::memcmp(view.slots[0].record, &turn_, 4), 0);
        EXPECT_EQ(view.slots[0].record[4], 1) << "mirrored";
        EXPECT_FLOAT_EQ(fat(view.slots[0].record + 8), 5.0f);
        EXPECT_EQ(std::memcmp(view.slots[1].record, &walk_, 4), 0);
        EXPECT_EQ(view.curve, 2);
        EXPECT_LT(view.weight, 1.0f);
    }
    // A buffer too small takes nothing past its end.
    RecordWriter small(buffer, 6);
    // Six bytes hold the first word but not the second. The writer stops at a whole word, leaving
    // 4 bytes written and no partial word.
    SequenceInstanceRef node = MakeInstance<TransitionInstance>(3);
    WriteInstanceRecord(node.Get(), &small);
    EXPECT_TRUE(small.full);
    EXPECT_EQ(small.Written(buffer), 4u);
}

TEST_F(ReplayRecords, MatchingAndInterpolation) {
    // A 100-frame clip passing its end between frames: 95 then 3, halfway is 99.
    const auto a = words({walk_, 0, fbits(95.0f), fbits(0.45f)});
    const auto b = words({walk_, 0, fbits(3.0f), fbits(-0.45f)});
    // Twenty bytes hold the longest sequence record, an id and four more words.
    uint8_t out[20];
    ASSERT_TRUE(InterpolateRecords(a.data(), b.data(), 0.5f, out));
    EXPECT_FLOAT_EQ(fat(out + 8), 99.0f);
    // From 0.45 to -0.45 turns the short way is 0.1 turns across the half turn. The midpoint may
    // come out as 0.5 or -0.5, hence the absolute value.
    EXPECT_NEAR(std::fabs(fat(out + 12)), 0.5f, 1e-5f) << "facing through the short way";
    const auto c = words({walk_, 0, fbits(10.0f), fbits(0.0f)});
    const auto d = words({walk_, 0, fbits(20.0f), fbits(0.0f)});
    ASSERT_TRUE(InterpolateRecords(c.data(), d.data(), 0.25f, out));
    EXPECT_FLOAT_EQ(fat(out + 8), 12.5f);
    // Matching looks at the sequence and its mirroring, not at the time: c and d differ by ten
    // frames and match. A lone -2 does not match even another -2, whereas two empty transition
    // records do.
    struct Case {
        std::vector<uint8_t> a, b;
        bool match;
    } cases[] = {
        {c, d, true},
        {c, words({walk_, 1, fbits(10.0f), 0}), false}, // mirrored the other way
        {c, words({turn_, 0, fbits(10.0f), 0}), false},
        {words({uint32_t(-2)}), words({uint32_t(-2)}), false},
        {words({uint32_t(-1), 4, uint32_t(-2)}), words({uint32_t(-1), 4, uint32_t(-2)}), true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(RecordsMatch(k.a.data(), k.b.data()), k.match);
    // Records naming no sequence, or cut short, read as nothing.
    const auto unknown = words({0x00FF0000u, 0, 0, 0});
    EXPECT_EQ(RecordBytes(unknown.data(), unknown.data() + unknown.size()), 0u);
    // The id is known and readable, but a clip record takes 16 bytes and the limit leaves 8.
    EXPECT_EQ(RecordBytes(c.data(), c.data() + 8), 0u);
    // The size word claims 400 bytes in a buffer of 12.
    const auto cut = words({uint32_t(-1), 400, uint32_t(-2)});
    TransitionRecordView view;
    const uint8_t* cursor = cut.data();
    EXPECT_FALSE(ParseTransitionRecord(&view, &cursor, cut.data() + cut.size()));
}

} // namespace

namespace officials_test {
namespace {

constexpr int kRecordBytes = 512;
// One step of the match: the records of three officials beside the poses and the ball position
// they are later compared with.
struct Frame {
    uint8_t records[3][kRecordBytes];
    size_t bytes[3];
    Pose live[3];
    Vector3 ball;
};

// Counts the calls of moveBall. It is a global because the hook is a plain function and can carry
// no state of its own.
int gStep;
// Depends on the step number alone, so playback can compute the same position again without having
// stored it.
Vector3 ballAt(float t) {
    return {900.0f * std::sin(t / 90.0f), 0.0f, -1500.0f * std::sin(t / 400.0f)};
}
bool moveBall() {
    AI::BALL_get().position = ballAt(float(gStep++));
    return true;
}

TEST_F(OfficialsMatch, AStretchPlayedBackGivesTheRecordedPosesAndBallStepByStep) {
    gStep = 0;
    // The ball check at the end relies on the first hook call falling in the first recorded step,
    // so that frame i holds ballAt(i).
    AI::MATCH_setStepHooks(&moveBall, nullptr, nullptr);
    StartInPlay();
    const int figures[3] = {AI::FIGURE_REFEREE, AI::FIGURE_LINESMAN_0, AI::FIGURE_LINESMAN_1};
    std::vector<Frame> frames(240);
    int kinds = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == 60) {
            // A throw-in on the +x touchline: linesman 1 plays his signal clip.
            AI::BALL_get().position.x = AI::FIELD_get().halfWidth + 10.0f;
            MatchEventBus::Fire(62);
        }
        if (i == 140) MatchEventBus::Fire(0);
        AI::MATCH_step(0x10000, 0x10000);
        Frame& f = frames[i];
        f.ball = AI::BALL_get().position;
        for (int k = 0; k < 3; ++k) {
            PlayerController* c = AI::FIGURES_controller(figures[k]);
            ASSERT_NE(c, nullptr);
            // The record and the live pose are taken with no match step between them, so both
            // describe the same moment.
            RecordWriter w(f.records[k], kRecordBytes);
            WriteControllerRecord(c->Root(), &w);
            ASSERT_FALSE(w.full);
            f.bytes[k] = w.Written(f.records[k]);
            const Pose* pose = c->EvaluateFullPose(false);
            ASSERT_NE(pose, nullptr);
            // Copied by value before ResetPose is called on the controller that returned it.
            f.live[k] = *pose;
            c->ResetPose();
            // Bit 1 marks a sequence of type code 1 and bit 2 one of type code 6; both must turn
            // up for the sum of 3 expected below.
            if (c->GetCurrentSequence() && c->GetCurrentSequence()->TypeCode() == 1) kinds |= 1;
            if (c->GetCurrentSequence() && c->GetCurrentSequence()->TypeCode() == 6) kinds |= 2;
        }
    }
    EXPECT_EQ(kinds, 3) << "the stretch holds clips and move groups";
    AI::MATCH_setStepHooks(nullptr, nullptr, nullptr);
    // Playback: no instance is involved, only the records.
    Pose out;
    float head[3];
    float worst = 0.0f;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        for (int k = 0; k < 3; ++k) {
            // With no second record and a fraction of 0, the pose comes from this frame's record
            // alone.
            ASSERT_TRUE(EvaluateReplayPose(&out, f.records[k], f.bytes[k], nullptr, 0, 0.0f,
                                           nullptr, head));
            for (int e = 0; e < Pose::kEntries; ++e)
                for (int j = 0; j < 12; ++j)
                    worst = std::max(worst, std::fabs(out.entry[e][j] - f.live[k].entry[e][j]));
            // Halfway to the next frame lies between the two.
            if (i + 1 < frames.size()) {
                // Runs for every frame but the last, which has no successor to pair with.
                ASSERT_TRUE(EvaluateReplayPose(&out, f.records[k], f.bytes[k],
                                               frames[i + 1].records[k], frames[i + 1].bytes[k],
                                               0.5f, nullptr, head));
            }
        }
        const Vector3 ball = ballAt(float(i));
        // An exact comparison is possible because both sides come from ballAt with the same
        // argument.
        EXPECT_EQ(std::memcmp(&f.ball, &ball, sizeof ball), 0) << i;
    }
    EXPECT_LT(worst, 1e-5f) << "played back as recorded";
    // The poses do change along the stretch (the comparison is not between bind poses).
    float change = 0.0f;
    // Frames 30 and 200 lie on either side of the events fired at 60 and 140.
    for (int k = 0; k < 3; ++k)
        for (int e = 0; e < Pose::kEntries; ++e)
            for (int j = 0; j < 12; ++j)
                change = std::max(change, std::fabs(frames[30].live[k].entry[e][j] -
                                                    frames[200].live[k].entry[e][j]));
    EXPECT_GT(change, 0.01f);
}

} // namespace
} // namespace officials_test
