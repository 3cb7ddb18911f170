/*
 * Runs the pose blending, inverse kinematics and event evaluators on small rigs and animations
 * written in memory. Each test writes a record, loads it through the fixture, binds its parts to
 * an evaluator's numbered inputs and checks what Evaluate returns and produces. The event tests
 * build on the same fixture and add a handler that records what was sent. Damaged records and
 * unbound inputs are expected to return error codes.
 */
#include "gfx/anim/anim_math.h"
#include "gfx/anim/blend.h"
#include "gfx/anim/ik_events.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/template_builder.h"
#include "gfx/anim/tests/anim_data.h"
#include "gfx/anim/tests/anim_fixture.h"

#include <cmath>
#include <cstring>
#include <new>

namespace blend_ik_events_test {

using namespace QvglAnim;

// Owns every template and evaluator a test makes through Make, so tests need not free them. Poses
// are not tracked here: a test destroys those it creates.
class Combining : public anim_fixture::AnimTest {
  protected:
    // Fills skeleton and map, which most of the pose tests need before they can call Pose::Create
    // or bind a rig.
    void LoadRig(int bones) {
        std::vector<uint8_t> file;
        ASSERT_EQ(Tools::WriteRig(anim_data::Chain(bones), &file), 1);
        void* o = Load(file);
        skeleton = Export<Skeleton>(o, "Skeleton");
        map = Export<PoseDofMap>(o, "DofMap");
        ASSERT_TRUE(skeleton && map);
    }
    const uint16_t* LoadMask(const Tools::MaskDesc& m) {
        std::vector<uint8_t> file;
        EXPECT_EQ(Tools::WriteMask(m, &file), 1);
        return Export<uint16_t>(Load(file), "Mask");
    }
    // The evaluator gets 16 bytes of state unless the caller asks for another size. Growing the
    // templates vector moves only the small descriptors, not the blocks they point to.
    Evaluator* Make(const char* cls, uint32_t state = 16) {
        templates.emplace_back();
        EXPECT_EQ(BuildTemplate(cls, state, nullptr, 0, &templates.back()), 1);
        Evaluator* e = NewEvaluator(templates.back());
        evaluators.push_back(e);
        return e;
    }
    void TearDown() override {
        // Evaluators go before the templates they were made from, and both before the base
        // TearDown, which shuts the core down.
        for (Evaluator* e : evaluators)
            DeleteEvaluator(e);
        for (BuiltTemplate& t : templates)
            FreeTemplate(&t);
        AnimTest::TearDown();
    }
    const Skeleton* skeleton = nullptr;
    const PoseDofMap* map = nullptr;
    std::vector<BuiltTemplate> templates;
    std::vector<Evaluator*> evaluators;
};

TEST_F(Combining, OpposedQuaternionsBlendOnOneHemisphere) {
    LoadRig(2);
    Pose* a = Pose::Create(map);
    Pose* b = Pose::Create(map);
    Pose* out = Pose::Create(map);
    const float q[4] = {0.1f, 0.2f, 0.3f, 0.927f};
    std::memcpy(a->Values() + 4, q, 16);
    // The same rotation with all signs flipped. A plain weighted sum would cancel it, as 0.5 * 0.1
    // + 0.5 * -0.1 = 0, so the blend has to flip one of the two first.
    for (int k = 0; k < 4; ++k)
        b->Values()[4 + k] = -q[k];
    Evaluator* e = Make(kBlendPosesEval);
    uint16_t* count = Cage<uint16_t>();
    *count = 2;
    uint32_t* poses = Cage<uint32_t>(2);
    poses[0] = Ptr32<Pose>::toWord(a);
    poses[1] = Ptr32<Pose>::toWord(b);
    float* weights = Cage<float>(2);
    weights[0] = weights[1] = 0.5f;
    e->Bind(0, count);
    e->Bind(1, poses);
    e->Bind(2, weights);
    e->Bind(3, out);
    ASSERT_EQ(e->Evaluate(), 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(out->Values()[4 + k], q[k]) << "the second was subtracted";
    // Component bits 5 (x and z) of a vector range leave y at its cleared 0.
    Tools::MaskDesc md;
    md.groups[1].push_back({4, 1, 5});
    const uint16_t* layout = LoadMask(md);
    e->Bind(4, const_cast<uint16_t*>(layout));
    const float v[4] = {1, 2, 3, 4};
    std::memcpy(a->Values() + 4, v, 16);
    std::memcpy(b->Values() + 4, v, 16);
    ASSERT_EQ(e->Evaluate(), 1);
    // Both inputs are equal and weigh one half, so x gives 0.5 + 0.5 = 1 and z gives 1.5 + 1.5 =
    // 3. The last component comes out as 1, not as the 4 in the inputs.
    const float expected[4] = {1, 0, 3, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(out->Values()[4 + k], expected[k]) << k;
    e->Bind(3, nullptr);
    EXPECT_EQ(e->Evaluate(), kInputNotBound);
    Pose::Destroy(a);
    Pose::Destroy(b);
    Pose::Destroy(out);
}

// Bone 3's origin after the matrices of the pose.
void endOf(const Pose* pose, const Skeleton* skeleton, float* out) {
    // Room for exactly four bones, so the skeleton may not have more. Bone 3's matrix starts at
    // float 48 and its translation 12 floats further on.
    float m[16 * 4];
    ASSERT_EQ(PoseToMatrices(pose, m, skeleton, 1, nullptr), 1);
    std::memcpy(out, m + 48 + 12, 12);
}

TEST_F(Combining, TwoBoneChainsReachOrPointAtTheirTargets) {
    LoadRig(4);
    Tools::IkChainDesc chain{};
    // Bones 1, 2 and 3 form the chain. The upper joint rests at (0, 10, 0) and both segments are
    // 10 long, so the reach is 20.
    chain.upper = 1;
    chain.middle = 2;
    chain.end = 3;
    chain.upperLength = 10.0f;
    chain.middleOffset = {0, 10, 0};
    chain.endOffset = {0, 10, 0};
    chain.effector = {0, 0, 0};
    chain.hinge = {0, 0, 1};
    chain.reference = {1, 0, 0};
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteIk({chain}, &file), 1);
    const uint8_t* ik = Export<uint8_t>(Load(file), "Ik");
    ASSERT_NE(ik, nullptr);
    ASSERT_EQ(CheckIk(ik), 1);
    Pose* pose = Pose::Create(map);
    Evaluator* e = Make(kIkEval);
    float* targets = Cage<float>(4);
    e->Bind(0, targets);
    e->Bind(1, const_cast<uint8_t*>(ik));
    e->Bind(2, const_cast<Skeleton*>(skeleton));
    e->Bind(3, pose);
    struct Case {
        float x, y;
        float ex, ey; // where the end lands
    };
    // Distances count from the upper joint at (0, 10). The first target is 30 away, so the end
    // stops at x = 20; the second is 60 below, so it stops at y = 10 - 20 = -10. The last two are
    // 15 and about 8.5 away, within reach.
    const Case cases[] = {
        {30, 10, 20, 10}, // beyond reach: straight, pointing at the target
        {0, -50, 0, -10}, // beyond reach below the upper joint
        {15, 10, 15, 10}, // within reach: the end lands on the target
        {6, 16, 6, 16},
    };
    for (const Case& c : cases) {
        // Each case starts from a reset pose and not from the previous solution.
        pose->Reset();
        targets[0] = c.x, targets[1] = c.y, targets[2] = 0, targets[3] = 1;
        ASSERT_EQ(e->Evaluate(), 1);
        float end[3];
        endOf(pose, skeleton, end);
        EXPECT_NEAR(end[0], c.ex, 1e-3f) << c.x << ", " << c.y;
        EXPECT_NEAR(end[1], c.ey, 1e-3f) << c.x << ", " << c.y;
        float middle[4];
        pose->GetRotation(2, middle);
        // The expected end differs from the target only when the target is out of reach. The chain
        // is then straight, so the middle joint must not bend.
        if (c.ex != c.x || c.ey != c.y) {
            EXPECT_FLOAT_EQ(middle[3], 1.0f) << "the rest rotation";
        }
    }
    Pose::Destroy(pose);
}

TEST_F(Combining, AimsTurnTheirAxisOntoTheTarget) {
    LoadRig(3);
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteIk({}, &file, {{2, 0.0f, 0.0f, {0, 1, 0}, {0, 0, 0}}}), 1);
    const uint8_t* ik = Export<uint8_t>(Load(file), "Ik");
    ASSERT_EQ(CheckIk(ik), 1);
    Pose* pose = Pose::Create(map);
    float* target = Cage<float>(4);
    target[0] = 10, target[1] = 10, target[2] = 0, target[3] = 1;
    ASSERT_EQ(SolveIk(ik, target, skeleton, pose), 1);
    // The target in bone 2's parent frame is (10, 0, 0): the axis turns a quarter onto x.
    float q[4], axis[3];
    const float y[3] = {0, 1, 0};
    pose->GetRotation(2, q);
    QuatRotate(q, y, axis);
    EXPECT_NEAR(axis[0], 1.0f, 1e-5f);
    EXPECT_NEAR(axis[1], 0.0f, 1e-5f);
    // A record naming a bone the skeleton lacks is refused.
    ASSERT_EQ(Tools::WriteIk({}, &file, {{9, 0.0f, 0.0f, {0, 1, 0}, {0, 0, 0}}}), 1);
    // The rig has bones 0 to 2. CheckIk is not given a skeleton, so bone 9 can only be found out
    // of range here.
    EXPECT_EQ(SolveIk(Export<uint8_t>(Load(file), "Ik"), target, skeleton, pose), kRecordDamaged);
    Pose::Destroy(pose);
}

TEST_F(Combining, ShortestArcs) {
    // The lengths 2 and 3 are deliberate: only direction may matter, so the turned x must still
    // have length 1.
    const float x[3] = {1, 0, 0}, y[3] = {0, 2, 0}, mx[3] = {-3, 0, 0};
    float q[4], r[3];
    ShortestArc(x, y, q);
    QuatRotate(q, x, r);
    EXPECT_NEAR(r[1], 1.0f, 1e-6f);
    ShortestArc(x, x, q);
    EXPECT_EQ(q[3], 1.0f);
    // The cross product of opposite vectors is zero and yields no axis. The test therefore accepts
    // any axis across x and checks w, the cosine of 90 degrees, and the turned vector.
    ShortestArc(x, mx, q); // a half turn about an axis across x
    EXPECT_EQ(q[3], 0.0f);
    QuatRotate(q, x, r);
    EXPECT_NEAR(r[0], -1.0f, 1e-6f);
}

// Keeps a copy of each event in the order it was sent, so that tests can compare order as well as
// content.
struct Recorder final : EventHandler {
    std::vector<Event> events;
    void HandleEvent(const Event& e) override { events.push_back(e); }
};

class Events : public Combining {
  protected:
    // The first call makes the evaluator, the recorder and the time inputs; a later call would
    // only swap the animation.
    void Bind(const Tools::EventAnimDesc& d) {
        std::vector<uint8_t> file;
        ASSERT_EQ(Tools::WriteEventAnim(d, &file), 1);
        anim = Export<EventAnim>(Load(file), "Anim");
        ASSERT_NE(anim, nullptr);
        if (!e) {
            e = Make(kEventBitPackAnimEval);
            recorder = new (Cage<Recorder>()) Recorder();
            time = Cage<float>(2);
            e->Bind(0, time);
            e->Bind(1, time + 1);
            e->Bind(2, recorder);
        }
        e->Bind(3, anim);
    }
    // Returns the ids sent for a step from previous to now. The start is exclusive and the end
    // inclusive, so consecutive steps do not send a frame twice.
    std::vector<uint16_t> Run(float previous, float now) {
        recorder->events.clear();
        time[1] = previous;
        time[0] = now;
        EXPECT_EQ(e->Evaluate(), 1);
        std::vector<uint16_t> ids;
        for (const Event& ev : recorder->events)
            ids.push_back(ev.id);
        return ids;
    }
    void TearDown() override {
        // The recorder was constructed in raw cage memory, which the fixture frees without running
        // destructors, so its vector has to be destroyed by hand.
        if (recorder) recorder->~Recorder();
        Combining::TearDown();
    }
    EventAnim* anim = nullptr;
    Evaluator* e = nullptr;
    Recorder* recorder = nullptr;
    float* time = nullptr;
};

// The value is ten times the id, so event 2 carries 20.
Tools::EventDesc ev(uint16_t id, uint16_t kind = 0, std::vector<uint8_t> widths = {},
                    std::vector<uint32_t> params = {}) {
    return Tools::EventDesc{id, uint16_t(id * 10), kind, widths, params};
}

TEST_F(Events, EventsAreDecodedAcrossTheLoop) {
    Tools::EventAnimDesc d;
    d.lastFrame = 9;
    d.looping = true;
    d.frames.resize(10);
    d.frames[0] = {ev(100)};
    d.frames[5] = {ev(105)};
    d.frames[9] = {ev(109), ev(110)};
    Bind(d);
    // A time below the previous one means the loop wrapped: frame 9 goes out first, in its stored
    // order, then frame 0.
    EXPECT_EQ(Run(8.5f, 0.5f), (std::vector<uint16_t>{109, 110, 100}));
    EXPECT_EQ(Run(9.5f, 0.5f), (std::vector<uint16_t>{100})) << "frame 9 went out before 9.5";
    EXPECT_EQ(Run(0.5f, 5.0f), (std::vector<uint16_t>{105}));
    EXPECT_EQ(Run(5.0f, 6.0f), (std::vector<uint16_t>{})) << "frame 5 went out already";
    // Here the new time lies past the last frame instead of below the previous one. Frame 5 is
    // still sent only once.
    EXPECT_EQ(Run(3.0f, 12.0f), (std::vector<uint16_t>{105, 109, 110, 100}))
        << "a run of more than the rest of the loop still wraps once";
    EXPECT_EQ(recorder->events.size(), 4u);
}

TEST_F(Events, KeyFramesCarryTheirKeyTimes) {
    Tools::EventAnimDesc d;
    d.lastFrame = 20;
    // There is one more frame list than key times, and the first key time belongs to the second
    // list. Events 1 and 2 thus fall at 5 and 12, inside the run to 13, while event 3 at 20 does
    // not.
    d.keyTimes = {5, 12, 20};
    d.frames = {{}, {ev(1)}, {ev(2)}, {ev(3)}};
    Bind(d);
    EXPECT_EQ(Run(0.0f, 13.0f), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(recorder->events[0].frame, 5);
    EXPECT_EQ(recorder->events[1].frame, 12);
    EXPECT_EQ(recorder->events[1].value, 20);
}

TEST_F(Events, MaskedEventsAreSkippedWithTheirParameters) {
    Tools::EventAnimDesc d;
    d.lastFrame = 3;
    d.frames.resize(4);
    // The widths just fit the values: 300 needs 9 bits and 9 needs 4. Skipping the first event
    // must still pass over those 13 bits, or event 8 would be decoded from the wrong position.
    d.frames[1] = {ev(7, 2, {9, 4}, {300, 9}), ev(8, 3, {3, 5, 7}, {5, 17, 100}),
                   ev(7, 1, {31}, {0x7FFFFFFF})};
    Bind(d);
    Tools::MaskDesc md;
    // The mask lets through id 8 alone.
    md.groups[7].push_back({8, 1, 0});
    e->Bind(4, const_cast<uint16_t*>(LoadMask(md)));
    EXPECT_EQ(Run(0.0f, 1.0f), (std::vector<uint16_t>{8}));
    const Event& got = recorder->events[0];
    EXPECT_EQ(got.kind, 3);
    EXPECT_EQ(got.parameters[0], 5);
    EXPECT_EQ(got.parameters[1], 17);
    EXPECT_EQ(got.parameters[2], 100);
    // The mask input is optional; without it, all three events arrive.
    e->Bind(4, nullptr);
    EXPECT_EQ(Run(0.0f, 1.0f), (std::vector<uint16_t>{7, 8, 7}));
    EXPECT_EQ(recorder->events[2].parameters[0], 0x7FFFFFFF);
}

TEST_F(Events, IndexWidthsAbove31BitsAreRefused) {
    Tools::EventAnimDesc d;
    d.lastFrame = 1;
    d.frames = {{ev(1)}, {}};
    Bind(d);
    uint8_t* data = anim->events.get();
    const uint16_t wide = 32;
    // The written file was valid, so the width is overwritten in the loaded copy. Both the check
    // and the evaluator must then refuse it.
    std::memcpy(data + 2, &wide, 2);
    EXPECT_EQ(CheckEventAnim(anim), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("31 bits"), std::string::npos) << RecordError();
    EXPECT_EQ(e->Evaluate(), kRecordDamaged);
    const uint32_t bits = 0xB0000000u; // 1011 then zeros
    uint32_t pos = 0;
    // Bits are taken from the top of each byte: 0xB0 is 1011 0000, so the first four give 0xB.
    EXPECT_EQ(ReadBits(reinterpret_cast<const uint8_t*>("\xB0\x00\x00\x00"), &pos, 4), 0xBu);
    EXPECT_EQ(pos, 4u);
    (void)bits;
}

} // namespace blend_ik_events_test
