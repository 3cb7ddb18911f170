/*
 * Tests how raw and root animations are sampled, first through one evaluator and then through
 * whole characters. The fixture builds a three-bone rig, loads it and binds a time, a pose and a
 * mirror flag to that evaluator; At then sets the time, binds an animation, evaluates and returns
 * the pose's floats. A bone's rotation takes four floats, so bone 1 starts at 4 and bone 2 at 8.
 * The character tests pass AnimLayers to a CharacterPose instead and compare its matrices, blended
 * pose and root motion.
 */
#include "gfx/anim/anim_math.h"
#include "gfx/anim/character_pose.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/raw_anim.h"
#include "gfx/anim/template_builder.h"
#include "gfx/anim/tests/anim_data.h"
#include "gfx/anim/tests/anim_fixture.h"

#include <cmath>
#include <cstring>

namespace raw_anim_test {

using namespace QvglAnim;

// Slots of the shared evaluator: 0 time, 1 pose, 2 animation, 3 mirror flag, 4 mask, 5 its state.
// Time and mirror flag are bound by address, so a test changes the sample by writing through the
// pointers before the next Evaluate.
class RawAnims : public anim_fixture::AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        std::vector<uint8_t> file;
        Tools::RigDesc rig = anim_data::Chain(3);
        rig.mirrorOf = {0, 2, 1}; // bones 1 and 2 mirror each other
        // A failed ASSERT leaves SetUp at once; googletest then skips the test body but still runs
        // TearDown.
        ASSERT_EQ(Tools::WriteRig(rig, &file), 1);
        void* o = Load(file);
        skeleton = Export<Skeleton>(o, "Skeleton");
        map = Export<PoseDofMap>(o, "DofMap");
        ASSERT_TRUE(skeleton && map);
        ASSERT_EQ(BuildTemplate(kRawAnimEval, sizeof(RawAnimState) + 64, nullptr, 0, &tmpl), 1);
        reader = NewEvaluator(tmpl);
        pose = Pose::Create(map);
        time = Cage<float>();
        mirror = Cage<uint32_t>();
        *mirror = 0;
        reader->State<RawAnimState>(5)->listCapacity = 32;
        reader->Bind(0, time);
        reader->Bind(1, pose);
        reader->Bind(3, mirror);
    }
    // The evaluator goes first because its slots still point at the pose, and the base fixture
    // goes last, the reverse of SetUp.
    void TearDown() override {
        DeleteEvaluator(reader);
        FreeTemplate(&tmpl);
        Pose::Destroy(pose);
        AnimTest::TearDown();
    }
    // Uses EXPECT because googletest's ASSERT macros return without a value and so do not fit a
    // function that returns one.
    const RawAnim* LoadRaw(const Tools::RawAnimDesc& d) {
        std::vector<uint8_t> file;
        EXPECT_EQ(Tools::WriteRawAnim(d, &file), 1);
        return Export<RawAnim>(Load(file), "Anim");
    }
    // The pointer leads to the pose shared by the whole test, so use the values before sampling
    // again.
    const float* At(const RawAnim* a, float t) {
        *time = t;
        reader->Bind(2, const_cast<RawAnim*>(a));
        EXPECT_EQ(reader->Evaluate(), 1);
        return pose->Values();
    }
    const Skeleton* skeleton = nullptr;
    const PoseDofMap* map = nullptr;
    BuiltTemplate tmpl;
    Evaluator* reader = nullptr;
    Pose* pose = nullptr;
    float* time = nullptr;
    uint32_t* mirror = nullptr;
};

// One rotation channel on bone 1 whose frame f holds (f, 0, 0, 1), and frame 9 the negation.
Tools::RawAnimDesc Ramp(bool looping, std::vector<uint16_t> keys = {}) {
    Tools::RawAnimDesc d;
    // Key times leave out frame 0, which stands at time 0: the two keys {4, 10} give three frames
    // at 0, 4 and 10.
    d.frames = keys.empty() ? 10 : uint16_t(keys.size() + 1);
    d.looping = looping;
    d.keyTimes = keys;
    d.rotations.destinations = {4};
    for (uint16_t f = 0; f < d.frames; ++f)
        d.rotations.frames.push_back({Tools::Quat{float(f), 0, 0, 1}});
    // -q and q are the same rotation, so this frame forces a sign correction when it is blended
    // with its neighbours. The -9 continues the ramp only when there are ten frames.
    d.rotations.frames[d.frames - 1][0] = {-9.0f, 0, 0, -1};
    return d;
}

TEST_F(RawAnims, TimesMapToFramePairs) {
    struct Case {
        bool looping;
        std::vector<uint16_t> keys;
        float t;
        float x; // x of the sampled rotation
        float w;
    };
    // Looping wraps at 10, the frame count, because frame 9 still needs one unit of time to blend
    // back into frame 0; 23 therefore lands on frame 3. Without looping the time is held at the
    // first or last frame.
    const Case cases[] = {
        // Looping across the end: frame 9 (-9, 0, 0, -1) and frame 0 (0, 0, 0, 1) have a
        // negative dot product, so frame 0 is negated before the half-way blend.
        {true, {}, 9.5f, -4.5f, -1.0f},
        {false, {}, 12.0f, -9.0f, -1.0f}, // past the end: frame 9 copied
        {true, {}, -0.5f, -4.5f, -1.0f},  // negative time wraps to 9.5
        {false, {}, -3.0f, 0.0f, 1.0f},
        {false, {}, 2.25f, 2.25f, 1.0f},
        {true, {}, 23.0f, 3.0f, 1.0f},
        {false, {4, 10}, 2.0f, 0.5f, 1.0f}, // before the first key: frame 0, fraction 0.5
        {false, {4, 10}, 7.0f, 1.5f, 1.0f},
    };
    for (const Case& c : cases) {
        Tools::RawAnimDesc d = Ramp(c.looping, c.keys);
        // Puts the last keyed frame back on the ramp. With Ramp's -9 the sample at 7 would blend 1
        // with a sign-corrected 9 and give 5; with 2 it gives 1 + (7 - 4) / (10 - 4) = 1.5.
        if (!c.keys.empty()) d.rotations.frames.back()[0] = {2.0f, 0, 0, 1};
        const RawAnim* a = LoadRaw(d);
        ASSERT_NE(a, nullptr);
        const float* v = At(a, c.t);
        EXPECT_NEAR(v[4], c.x, 1e-5f) << "t " << c.t << " looping " << c.looping;
        EXPECT_NEAR(v[7], c.w, 1e-5f) << "t " << c.t;
    }
}

// The frames stand at 0, 2, 4, 6, 8 and 10. One cached index is carried through the four calls, so
// the search has to go forward, back and forward again from where the last call left it.
TEST_F(RawAnims, KeySearchFollowsTheCachedKeyBothWays) {
    const RawAnim* a = LoadRaw(Ramp(false, {2, 4, 6, 8, 10}));
    ASSERT_NE(a, nullptr);
    int32_t cached = 0;
    FramePair p = LocateRawFrame(a, 7.0f, &cached);
    EXPECT_EQ(p.frame, 3u);
    EXPECT_FLOAT_EQ(p.fraction, 0.5f);
    // Frame 1 is at 2 and frame 2 at 4, so the fraction is (2.5 - 2) / 2 = 0.25.
    p = LocateRawFrame(a, 2.5f, &cached);
    EXPECT_EQ(p.frame, 1u);
    EXPECT_FLOAT_EQ(p.fraction, 0.25f);
    p = LocateRawFrame(a, 9.0f, &cached);
    EXPECT_EQ(p.frame, 4u);
    p = LocateRawFrame(a, 11.0f, &cached);
    EXPECT_EQ(p.frame, 5u);
    EXPECT_FALSE(p.interpolate) << "past the last frame without looping";
}

TEST_F(RawAnims, MirroringExchangesMirrorPairs) {
    Tools::RawAnimDesc d;
    d.frames = 1;
    d.rotations.destinations = {4, 8};
    d.rotations.frames = {
        {Tools::Quat{0.1f, 0.2f, 0.3f, 0.9f}, Tools::Quat{0.4f, 0.5f, 0.6f, 0.5f}}};
    const RawAnim* a = LoadRaw(d);
    *mirror = 1;
    const float* v = At(a, 0.0f);
    // Bone 1 receives bone 2's rotation with x and y negated, and the reverse: (0.4, 0.5, 0.6,
    // 0.5) arrives as (-0.4, -0.5, 0.6, 0.5).
    const float left[4] = {-0.4f, -0.5f, 0.6f, 0.5f}, right[4] = {-0.1f, -0.2f, 0.3f, 0.9f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[4 + k], left[k]);
        EXPECT_FLOAT_EQ(v[8 + k], right[k]);
    }
}

TEST_F(RawAnims, AMaskLimitsTheChannelsWritten) {
    Tools::RawAnimDesc d;
    d.frames = 1;
    d.rotations.destinations = {4, 8};
    d.rotations.frames = {{Tools::Quat{0.1f, 0, 0, 1}, Tools::Quat{0.2f, 0, 0, 1}}};
    const RawAnim* a = LoadRaw(d);
    Tools::MaskDesc md;
    // Destination 8 is listed and 4 is not, so bone 1 keeps what the pose held before: its x stays
    // 0 although the animation has 0.1 there.
    md.groups[0].push_back({8, 1, 0});
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteMask(md, &file), 1);
    reader->Bind(4, Export<uint16_t>(Load(file), "Mask"));
    const float* v = At(a, 0.0f);
    EXPECT_EQ(v[4], 0.0f);
    EXPECT_FLOAT_EQ(v[8], 0.2f);
}

TEST_F(RawAnims, RootFacingAndPosition) {
    Tools::RootAnimDesc d;
    d.frameRate = 1.0f;
    d.positionScale = 0.5f;
    d.keys = {{0, 0}, {10, 20}, {30, 40}};
    d.facing = {65000, 500, 600};
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteRootAnim(d, &file), 1);
    const RootAnim* r = Export<RootAnim>(Load(file), "Root");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(CheckRootAnim(r), 1);
    float f;
    // 65000 lies 535 before the wrap, so half-way to 500 is (-535 + 500) / 2 = -17.5. Averaging
    // the raw numbers would give 32750, about half a turn off.
    RootAnimOps::SampleFacing(r, 0.5f, false, &f);
    EXPECT_FLOAT_EQ(f, -17.5f / 65535.0f) << "the short way across the wrap";
    float p[3] = {0, 99, 0};
    // Half-way between (10, 20) and (30, 40) is (20, 30), which positionScale 0.5 turns into (10,
    // 15).
    RootAnimOps::SamplePosition(r, 1.5f, false, p);
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[2], 15.0f);
    EXPECT_EQ(p[1], 99.0f) << "y untouched";
    RootAnimOps::SamplePosition(r, 7.0f, true, p);
    EXPECT_FLOAT_EQ(p[0], -15.0f) << "past the last key holds it, mirrored";
    EXPECT_FLOAT_EQ(p[2], 20.0f);
    // Through the evaluators.
    BuiltTemplate t;
    ASSERT_EQ(BuildTemplate(kRootFacingEval, 16, nullptr, 0, &t), 1);
    Evaluator* e = NewEvaluator(t);
    float* facing = Cage<float>();
    *time = 0.5f;
    e->Bind(0, time);
    e->Bind(1, const_cast<RootAnim*>(r));
    // Slot 2 stays unbound and the evaluation still succeeds, whereas the output in slot 3 is
    // required, as the second Evaluate shows.
    e->Bind(3, facing);
    EXPECT_EQ(e->Evaluate(), 1);
    EXPECT_FLOAT_EQ(*facing, -17.5f / 65535.0f);
    e->Bind(3, nullptr);
    EXPECT_EQ(e->Evaluate(), kInputNotBound);
    DeleteEvaluator(e);
    FreeTemplate(&t);
}

// A bone turning at a known rate evaluates to the analytic matrices.
TEST_F(RawAnims, AGeneratedSkeletonEvaluatesToTheAnalyticPose) {
    const float rate = 1.0f / 64; // turns per frame
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteRawAnim(anim_data::Turning(3, 1, rate, 32, false), &file), 1);
    const RawAnim* a = Export<RawAnim>(Load(file), "Anim");
    CharacterPose character;
    ASSERT_EQ(character.Init(skeleton, map, 2, {}), 1);
    for (float t : {0.0f, 1.0f, 7.0f, 20.0f, 31.0f, 2.5f, 13.5f}) {
        const AnimLayer layer = {a, nullptr, t, 1.0f, false};
        ASSERT_EQ(character.Evaluate(&layer, 1, kGlobalMatrices), 1);
        const float angle = 2.0f * float(M_PI) * rate * t;
        const float c = std::cos(angle), s = std::sin(angle);
        // A bone takes 16 floats, with its translation in elements 12 to 14.
        const float* m1 = character.Matrices() + 16;
        const float* m2 = character.Matrices() + 32;
        // Between frames the quaternions are blended linearly, not along the arc.
        const float tol = t == std::floor(t) ? 1e-5f : 5e-3f;
        EXPECT_NEAR(m1[0], c, tol) << t;
        EXPECT_NEAR(m1[1], s, tol) << t;
        EXPECT_NEAR(m1[4], -s, tol) << t;
        // The bones are 10 apart along y, so bone 2 sits at (0, 10) plus (0, 10) turned by the
        // angle, which is (-10 s, 10 + 10 c). The length scales the error too, hence ten times the
        // tolerance.
        EXPECT_NEAR(m2[12], -10.0f * s, 10 * tol) << t;
        EXPECT_NEAR(m2[13], 10.0f + 10.0f * c, 10 * tol) << t;
    }
    // Skinning matrices: the rest pose's inverse is folded in.
    const AnimLayer rest = {a, nullptr, 0.0f, 1.0f, false};
    ASSERT_EQ(character.Evaluate(&rest, 1, kSkinningMatrices), 1);
    // Frame 0 has no turn, so the pose and the inverse of the rest pose cancel out. The remainder
    // by 5 picks the diagonal elements 0, 5, 10 and 15 of the three matrices.
    for (int i = 0; i < 48; ++i)
        EXPECT_NEAR(character.Matrices()[i], (i % 16) % 5 == 0 ? 1.0f : 0.0f, 1e-5f);
}

TEST_F(RawAnims, DamagedAnimationsAreRefused) {
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteRawAnim(anim_data::Turning(3, 1, 0.01f, 8, false), &file), 1);
    RawAnim* a = Export<RawAnim>(Load(file), "Anim");
    ASSERT_EQ(CheckRawAnim(a), 1);
    // Sampling the intact animation and resetting the pose gives a known start. An undamaged
    // sample at time 1 would put cos(1.8 degrees), about 0.9995, in bone 1's w, so an exact 1
    // later on shows that nothing was written.
    At(a, 1.0f);
    pose->Reset();
    // undo restores the values the file was written with, 8 frames and 3 rotation channels, so
    // that one damage does not carry over into the next case.
    struct Damage {
        const char* what;
        void (*apply)(RawAnim*);
        void (*undo)(RawAnim*);
    };
    const Damage damages[] = {
        {"frame values", [](RawAnim* r) { r->frames = 9000; }, [](RawAnim* r) { r->frames = 8; }},
        {"destinations", [](RawAnim* r) { r->rotations = 9000; },
         [](RawAnim* r) { r->rotations = 3; }},
        {"frames", [](RawAnim* r) { r->frames = 0; }, [](RawAnim* r) { r->frames = 8; }},
    };
    // A second copy, so that the evaluator sees a record it has not checked.
    std::vector<uint8_t> file2 = file;
    RawAnim* b = Export<RawAnim>(Load(file2), "Anim");
    for (const Damage& d : damages) {
        d.apply(b);
        EXPECT_EQ(CheckRawAnim(b), kRecordDamaged) << d.what;
        EXPECT_NE(std::string(RecordError()).find("raw animation"), std::string::npos);
        *time = 1.0f;
        reader->Bind(2, b);
        EXPECT_EQ(reader->Evaluate(), kRecordDamaged) << d.what;
        EXPECT_EQ(pose->Values()[7], 1.0f) << "nothing written";
        d.undo(b);
    }
    // A destination outside the pose.
    b->destinations.get()[2] = 4000;
    reader->Bind(2, b);
    EXPECT_EQ(reader->Evaluate(), kRecordDamaged);
    // A record outside any loaded object.
    RawAnim* loose = Cage<RawAnim>();
    // The bytes are those of a record that passes the check, so the refusal comes from the address
    // alone.
    std::memcpy(static_cast<void*>(loose), a, sizeof(RawAnim));
    EXPECT_EQ(CheckRawAnim(loose), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("not inside"), std::string::npos);
}

TEST_F(RawAnims, CharactersBlendTheirLayersAndRootMotion) {
    std::vector<uint8_t> fa, fb, ra, rb, bare;
    ASSERT_EQ(Tools::WriteRawAnim(anim_data::Turning(3, 1, 0.25f, 2, false), &fa), 1);
    ASSERT_EQ(Tools::WriteRawAnim(anim_data::Turning(3, 1, 0.0f, 2, false), &fb), 1);
    Tools::RootAnimDesc root;
    root.keys = {{0, 0}, {100, 40}};
    // Both keys have the same facing, so the time does not matter. The cast drops less than
    // 1/65535 of a turn, well inside the 1e-4 tolerance below.
    root.facing = {uint16_t(65535 * 0.49), uint16_t(65535 * 0.49)};
    ASSERT_EQ(Tools::WriteRootAnim(root, &ra), 1);
    root.keys = {{0, 0}, {-100, 0}};
    root.facing = {uint16_t(65535 * 0.53), uint16_t(65535 * 0.53)}; // -0.47 of a turn
    ASSERT_EQ(Tools::WriteRootAnim(root, &rb), 1);
    const void* a = Export<void>(Load(fa), "Anim");
    const void* b = Export<void>(Load(fb), "Anim");
    const RootAnim* rootA = Export<RootAnim>(Load(ra), "Root");
    const RootAnim* rootB = Export<RootAnim>(Load(rb), "Root");
    CharacterPose c;
    ASSERT_EQ(c.Init(skeleton, map, 2, {}), 1);
    const AnimLayer layers[2] = {{a, rootA, 1.0f, 0.5f, false}, {b, rootB, 1.0f, 0.5f, false}};
    ASSERT_EQ(c.Evaluate(layers, 2, kLocalMatrices), 1);
    // Bone 1 halfway between a quarter turn and rest (blended linearly, not renormalised).
    const float* q = c.BlendedPose()->Values() + 4;
    // A quarter turn about z is (0, 0, 0.707, 0.707); half of it plus half of (0, 0, 0, 1) gives z
    // 0.354 and w 0.854.
    EXPECT_NEAR(q[2], 0.5f * std::sin(float(M_PI) / 4), 1e-6f);
    EXPECT_NEAR(q[3], 0.5f * std::cos(float(M_PI) / 4) + 0.5f, 1e-6f);
    // Facings 0.49 and -0.47 of a turn average the short way, across the wrap.
    EXPECT_NEAR(c.RootFacing(), -0.49f, 1e-4f);
    // At key 1 the layers stand at (100, 40) and (-100, 0), which equal weights average to (0,
    // 20).
    EXPECT_NEAR(c.RootTranslation()[0], 0.0f, 1e-5f);
    EXPECT_NEAR(c.RootTranslation()[2], 20.0f, 1e-5f);
    // Mirrored, the root's x turns over.
    const AnimLayer mirrored = {a, rootA, 1.0f, 1.0f, true};
    ASSERT_EQ(c.Evaluate(&mirrored, 1, kLocalMatrices), 1);
    EXPECT_NEAR(c.RootTranslation()[0], -100.0f, 1e-5f);
}

TEST_F(RawAnims, CharactersRefuseWhatTheyCannotEvaluate) {
    std::vector<uint8_t> rig, anim;
    ASSERT_EQ(Tools::WriteRig(anim_data::Chain(3, false), &rig), 1);
    ASSERT_EQ(Tools::WriteRawAnim(anim_data::Turning(3, 1, 0.1f, 4, false), &anim), 1);
    void* o = Load(rig);
    RawAnim* a = Export<RawAnim>(Load(anim), "Anim");
    CharacterPose c;
    ASSERT_EQ(c.Init(Export<Skeleton>(o, "Skeleton"), Export<PoseDofMap>(o, "DofMap"), 1, {}), 1);
    const AnimLayer layer = {a, nullptr, 1.0f, 1.0f, false};
    // This rig was written without inverse bind matrices. Skinning matrices need them and global
    // ones do not, so the same character refuses one request and serves the other.
    EXPECT_EQ(c.Evaluate(&layer, 1, kSkinningMatrices), kNoInverseBind);
    EXPECT_EQ(c.Evaluate(&layer, 1, kGlobalMatrices), 1);
    std::vector<uint8_t> copy = anim;
    RawAnim* damaged = Export<RawAnim>(Load(copy), "Anim");
    // The file has values for 4 frames, so a count of 4000 would reach far past them. The damage
    // is done to a second load, which leaves a usable below.
    damaged->frames = 4000;
    const AnimLayer bad = {damaged, nullptr, 1.0f, 1.0f, false};
    EXPECT_EQ(c.Evaluate(&bad, 1, kGlobalMatrices), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("frame values"), std::string::npos) << RecordError();
    // Evaluate without a preceding Init has to report an error, not work on unset state.
    CharacterPose unstarted;
    EXPECT_EQ(unstarted.Evaluate(&layer, 1, kGlobalMatrices), kInputNotBound);
}

} // namespace raw_anim_test
