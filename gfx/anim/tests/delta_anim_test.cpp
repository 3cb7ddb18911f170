/*
 * Tests delta-compressed animation from single codes up to whole characters. The low-level tests
 * decode hand-built bytes. The rest encode an animation with the Tools writers, Load it, take the
 * object with Export and play it through a CharacterPose or a bound Evaluator, reading the result
 * from the pose or user object. Compressed output may differ from the source by the steps the
 * writer reports. Refusals are provoked by damaged fields, missing capacity or destinations out of
 * range, and must return kRecordDamaged.
 */
#include "gfx/anim/character_pose.h"
#include "gfx/anim/delta_anim.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/tests/anim_data.h"
#include "gfx/anim/template_builder.h"
#include "gfx/anim/tests/anim_fixture.h"

#include <cmath>
#include <cstring>

namespace delta_anim_test {

using namespace QvglAnim;

class DeltaAnims : public anim_fixture::AnimTest {};

// One float channel in blocks of 4 frames: keys 0, 100, 200; deltas +1, +3, +1 in each block.
struct FloatSet {
    // Points into the memory given to makeFloatSet, which must outlive this struct.
    DeltaF1AnimData* set;
    float ranges[2];
};
// Needs 64 bytes at memory. The arrays are packed end to end: quantiser at 12, range codes at 20,
// keys at 24, deltas at 30 to 38. Changing the number of keys therefore moves the deltas too.
FloatSet makeFloatSet(uint8_t* memory) {
    DeltaF1AnimData* s = reinterpret_cast<DeltaF1AnimData*>(memory);
    std::memset(memory, 0, 64);
    s->channelCount = 1;
    s->keyCount = 3;
    // Blocks have 1 << 2 = 4 frames, so frame 6 lies in block 6 >> 2 = 1 and needs 6 & 3 = 2
    // deltas.
    s->shift = 2;
    const DeltaF1AnimData::KeyQuant q = {0.0f, 1.0f};
    std::memcpy(memory + 12, &q, 8);
    const uint16_t codes[2] = {32768, 255}; // minimum 1, step 2.0000002
    std::memcpy(memory + 20, codes, 4);
    const uint16_t keys[3] = {0, 100, 200};
    std::memcpy(memory + 24, keys, 6);
    // Three deltas serve a block of four, because its first frame is the key itself. A byte b
    // stands for 1 + 2b, so 0, 1, 0 gives +1, +3, +1 and block 1 runs 100, 101, 104, 105.
    const uint8_t deltas[9] = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    std::memcpy(memory + 30, deltas, 9);
    FloatSet f{s, {}};
    DequantiseF1(s, f.ranges);
    return f;
}

TEST_F(DeltaAnims, FloatFramesDecodeFromTheirBlockKeyAndDeltas) {
    uint8_t* memory = Cage<uint8_t>(64);
    FloatSet f = makeFloatSet(memory);
    EXPECT_FLOAT_EQ(f.ranges[0], 1.0f);
    float a = 0, b = 0;
    // DecodeF1 takes the addresses of these pointers so that it can exchange the buffers. Results
    // must be read through first and second, not through a and b.
    float *first = &a, *second = &b;
    DecodeCache cache;
    DecodeF1(f.set, f.ranges, 6, 7, &first, &second, &cache);
    EXPECT_FLOAT_EQ(*first, 104.0f) << "block 1's key plus deltas 0 and 1";
    EXPECT_FLOAT_EQ(*second, 105.0f);
    DecodeF1(f.set, f.ranges, 4, 5, &first, &second, &cache);
    EXPECT_FLOAT_EQ(*first, 100.0f) << "frame 4 is block 1's key alone";
    EXPECT_FLOAT_EQ(*second, 101.0f);
    // (5, 6) after (4, 5): the buffers are exchanged and only frame 6 is decoded, one step on.
    *second = 50.0f;
    // The planted 50 proves the reuse: it becomes frame 5, and block 1's second delta of 3 makes
    // frame 6 read 53. A fresh decode would give 101 and 104.
    DecodeF1(f.set, f.ranges, 5, 6, &first, &second, &cache);
    EXPECT_FLOAT_EQ(*first, 50.0f);
    EXPECT_FLOAT_EQ(*second, 53.0f);
    // The same pair again decodes nothing.
    *second = 7.0f;
    DecodeF1(f.set, f.ranges, 5, 6, &first, &second, &cache);
    EXPECT_FLOAT_EQ(*second, 7.0f);
    // (8, 9) after (4, 5) starts again from block 2's key.
    DecodeF1(f.set, f.ranges, 4, 5, &first, &second, &cache);
    // Frame 8 opens block 2 (8 >> 2 = 2), so nothing carried over from block 1 may enter the sum.
    DecodeF1(f.set, f.ranges, 8, 9, &first, &second, &cache);
    EXPECT_FLOAT_EQ(*first, 200.0f);
    EXPECT_FLOAT_EQ(*second, 201.0f);
}

// Six bytes hold four 12-bit codes, and a code c reads as c * kKeyQuatStep - 1. The codes 4095 and
// 0 are the ends of the range, near 1 and exactly -1.
TEST_F(DeltaAnims, KeyQuaternionsAndDeltaCodes) {
    const uint8_t ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    float q[4];
    DecodeKeyQuat(ones, q);
    for (float x : q)
        EXPECT_NEAR(x, 1.0f, 1e-6f);
    const uint8_t zeros[6] = {};
    DecodeKeyQuat(zeros, q);
    for (float x : q)
        EXPECT_EQ(x, -1.0f);
    // w takes the low nibbles of bytes 0, 2 and 4.
    const uint8_t w[6] = {0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Byte 0 supplies the top nibble of w, so 0x08 makes the code 0x800 = 2048, just above the
    // middle of the range. x stays at -1 because it takes no bits from that nibble.
    DecodeKeyQuat(w, q);
    EXPECT_NEAR(q[3], 2048 * kKeyQuatStep - 1.0f, 1e-6f);
    EXPECT_EQ(q[0], -1.0f);
}

TEST_F(DeltaAnims, TimeDataLocatesFramePairs) {
    struct Case {
        uint8_t looping, flags;
        std::vector<uint16_t> keys;
        uint16_t lastFrame;
        float t;
        uint32_t frame, next;
        float fraction;
    };
    // Without keys a frame lasts one time unit and a loop has a period of lastFrame + 1, so -0.75
    // wraps to 9.25, between frames 9 and 0. With keys and flags 0, frame 0 sits at time 0 and the
    // listed times belong to frames 1 to 3: time 7 gives (7 - 4) / (10 - 4) = 0.5. With flags 1
    // the first listed time belongs to frame 0: time 4 gives (4 - 2) / (6 - 2) = 0.5. Without
    // looping, times outside the clip clamp to one end with fraction 0.
    const Case cases[] = {
        {1, 0, {}, 9, 9.25f, 9, 0, 0.25f},
        {1, 0, {}, 9, -0.75f, 9, 0, 0.25f},
        {0, 0, {}, 9, 12.0f, 9, 9, 0.0f},
        {0, 0, {}, 9, -1.0f, 0, 0, 0.0f},
        {0, 0, {}, 9, 3.5f, 3, 4, 0.5f},
        {1, 0, {4, 10, 19}, 19, 7.0f, 1, 2, 0.5f},
        {1, 0, {4, 10, 19}, 19, 2.0f, 0, 1, 0.5f},
        {1, 0, {4, 10, 19}, 19, 19.5f, 3, 0, 0.5f},
        {1, 0, {4, 10, 19}, 19, 27.0f, 1, 2, 0.5f},
        {0, 0, {4, 10, 19}, 19, 25.0f, 3, 3, 0.0f},
        {0, 1, {2, 6, 10}, 10, 4.0f, 0, 1, 0.5f},
        {0, 1, {2, 6, 10}, 10, 1.0f, 0, 0, 0.0f},
        {0, 1, {2, 6, 10}, 10, 11.0f, 2, 2, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(4 + 2 * c.keys.size());
        bytes[0] = c.looping;
        bytes[1] = c.flags;
        const uint16_t k = uint16_t(c.keys.size());
        std::memcpy(bytes.data() + 2, &k, 2);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (k) std::memcpy(bytes.data() + 4, c.keys.data(), 2 * k);
        int32_t cached = 0;
        uint32_t frame, next;
        float fraction;
        TimeDataOps::Locate(reinterpret_cast<const TimeData*>(bytes.data()), c.t, c.lastFrame,
                            &cached, &frame, &next, &fraction);
        EXPECT_EQ(frame, c.frame) << "t " << c.t;
        EXPECT_EQ(next, c.next) << "t " << c.t;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << "t " << c.t;
    }
}

// A compressed copy of an animation stays within its quantisation error of the raw one.
TEST_F(DeltaAnims, ACompressedCopyStaysWithinItsQuantisationError) {
    // Both files are written from one description and played at the same times, so the raw pose is
    // the reference. The sine and cosine curves make the deltas vary from frame to frame.
    std::vector<uint8_t> rigFile;
    ASSERT_EQ(Tools::WriteRig(anim_data::Chain(4), &rigFile), 1);
    void* rig = Load(rigFile);
    const Skeleton* skeleton = Export<Skeleton>(rig, "Skeleton");
    const PoseDofMap* map = Export<PoseDofMap>(rig, "DofMap");
    Tools::RawAnimDesc d = anim_data::Turning(4, 1, 1.0f / 40, 30, true);
    for (uint16_t f = 0; f < d.frames; ++f) {
        d.rotations.frames[f][2] = anim_data::AboutZ(-0.3f * std::sin(0.2f * f));
        d.rotations.frames[f][3] = anim_data::AboutZ(0.01f * f);
    }
    d.mirroredFloats.destinations = {1}; // x of the root rotation slot: a plain number here
    for (uint16_t f = 0; f < d.frames; ++f)
        d.mirroredFloats.frames.push_back({Tools::Quat{0.05f * std::cos(0.3f * f), 0, 0, 0}});
    std::vector<uint8_t> rawFile;
    ASSERT_EQ(Tools::WriteRawAnim(d, &rawFile), 1);
    const void* raw = Export<void>(Load(rawFile), "Anim");
    for (uint16_t fourBit : {0, 2}) {
        Tools::DeltaOptions o;
        o.fourBitRotations = fourBit;
        std::vector<uint8_t> deltaFile;
        float rotStep = 0, floatStep = 0;
        ASSERT_EQ(Tools::WriteDeltaAnim(d, o, &deltaFile, &rotStep, &floatStep), 1);
        const DeltaAnim* delta = Export<DeltaAnim>(Load(deltaFile), "Anim");
        ASSERT_NE(delta, nullptr);
        ASSERT_EQ(CheckDeltaAnim(delta), 1) << RecordError();
        CharacterPose a, b;
        ASSERT_EQ(a.Init(skeleton, map, 1, {}), 1);
        ASSERT_EQ(b.Init(skeleton, map, 1, {8, 8, 8, 0, 0, 0}), 1);
        // Rounding costs at most half a step, once for the key and once for the delta. The bound
        // has no term for the position in the block, so errors must not add up from delta to
        // delta.
        const float rotTol = kKeyQuatStep / 2 + rotStep / 2 + 1e-5f;
        const float floatTol = floatStep / 2 + 1e-4f;
        // The last time is 30.75, beyond the last frame, 29. Steps of 0.75 meet whole frames as
        // well as points between them.
        for (float t = 0.0f; t < 31.0f; t += 0.75f) {
            const AnimLayer la = {raw, nullptr, t, 1.0f, false};
            const AnimLayer lb = {delta, nullptr, t, 1.0f, false};
            ASSERT_EQ(a.Evaluate(&la, 1, kLocalMatrices), 1);
            ASSERT_EQ(b.Evaluate(&lb, 1, kLocalMatrices), 1) << RecordError();
            const float* va = reinterpret_cast<const float*>(a.BlendedPose() + 1);
            const float* vb = reinterpret_cast<const float*>(b.BlendedPose() + 1);
            // Values 4 to 15 are the rotations of bones 1 to 3, four floats each. Value 1 comes
            // from the float channel and has its own tolerance.
            for (int i = 4; i < 16; ++i)
                EXPECT_NEAR(vb[i], va[i], rotTol)
                    << "t " << t << " value " << i << " 4-bit " << fourBit;
            EXPECT_NEAR(vb[1], va[1], floatTol) << "t " << t;
        }
        EXPECT_LT(rotStep, 0.02f) << "the encoder chose usable steps";
    }
}

TEST_F(DeltaAnims, MirroredRotationsGoToTheirMirrorSlots) {
    Tools::RigDesc rig = anim_data::Chain(3);
    // Bones 1 and 2 mirror each other. The animation drives slot 4, bone 1's rotation, and the
    // layer asks for mirroring, so the result must appear in values 8 to 11 with x and y negated
    // and z and w kept.
    rig.mirrorOf = {0, 2, 1};
    std::vector<uint8_t> rigFile, file;
    ASSERT_EQ(Tools::WriteRig(rig, &rigFile), 1);
    void* o = Load(rigFile);
    Tools::RawAnimDesc d;
    d.frames = 2;
    d.rotations.destinations = {4};
    d.rotations.frames = {{Tools::Quat{0.3f, 0.2f, 0.1f, 0.927f}},
                          {Tools::Quat{0.3f, 0.2f, 0.1f, 0.927f}}};
    ASSERT_EQ(Tools::WriteDeltaAnim(d, {}, &file), 1);
    const DeltaAnim* a = Export<DeltaAnim>(Load(file), "Anim");
    CharacterPose c;
    ASSERT_EQ(c.Init(Export<Skeleton>(o, "Skeleton"), Export<PoseDofMap>(o, "DofMap"), 1,
                     {4, 0, 0, 0, 0, 0}),
              1);
    const AnimLayer layer = {a, nullptr, 0.0f, 1.0f, true};
    ASSERT_EQ(c.Evaluate(&layer, 1, kLocalMatrices), 1);
    const float* v = c.BlendedPose()->Values();
    const float tol = kKeyQuatStep;
    EXPECT_NEAR(v[8], -0.3f, tol);
    EXPECT_NEAR(v[9], -0.2f, tol);
    EXPECT_NEAR(v[10], 0.1f, tol);
    EXPECT_NEAR(v[11], 0.927f, tol);
    EXPECT_EQ(v[4], 0.0f) << "bone 1 keeps its rest";
    EXPECT_EQ(v[7], 1.0f);
}

// A character made for small delta animations keeps working after another asks for more.
TEST_F(DeltaAnims, CharactersOfDifferentCapacitiesLiveTogether) {
    std::vector<uint8_t> rigFile, small, large;
    ASSERT_EQ(Tools::WriteRig(anim_data::Chain(6), &rigFile), 1);
    ASSERT_EQ(Tools::WriteDeltaAnim(anim_data::Turning(2, 1, 0.01f, 8, true), {}, &small), 1);
    ASSERT_EQ(Tools::WriteDeltaAnim(anim_data::Turning(6, 1, 0.01f, 8, true), {}, &large), 1);
    void* o = Load(rigFile);
    const Skeleton* s = Export<Skeleton>(o, "Skeleton");
    const PoseDofMap* m = Export<PoseDofMap>(o, "DofMap");
    const void* a = Export<void>(Load(small), "Anim");
    const void* b = Export<void>(Load(large), "Anim");
    CharacterPose first, second;
    ASSERT_EQ(first.Init(s, m, 1, {2, 0, 0, 0, 0, 0}), 1);
    const AnimLayer la = {a, nullptr, 3.0f, 1.0f, false}, lb = {b, nullptr, 3.0f, 1.0f, false};
    // The refusal must leave this character usable, since it evaluates the small animation further
    // down.
    EXPECT_EQ(first.Evaluate(&lb, 1, kLocalMatrices), kRecordDamaged) << "too many channels";
    EXPECT_NE(std::string(RecordError()).find("more channels"), std::string::npos);
    ASSERT_EQ(second.Init(s, m, 1, {6, 0, 0, 0, 0, 0}), 1);
    EXPECT_EQ(second.Evaluate(&lb, 1, kLocalMatrices), 1);
    EXPECT_EQ(first.Evaluate(&la, 1, kLocalMatrices), 1);
    EXPECT_NEAR(first.BlendedPose()->Values()[6], second.BlendedPose()->Values()[6], 1e-6f);
}

// Each step damages one field in place and repairs it before the next, so a refusal can be put
// down to that field alone.
TEST_F(DeltaAnims, DamagedDeltaAnimationsAreRefused) {
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteDeltaAnim(anim_data::Turning(2, 1, 0.01f, 20, false), {}, &file), 1);
    DeltaAnim* a = Export<DeltaAnim>(Load(file), "Anim");
    ASSERT_EQ(CheckDeltaAnim(a), 1);
    DeltaQAnimData* q = a->rotations.get();
    // A shift turns frame numbers into block numbers, and C++ leaves shifts of 32 or more
    // undefined for 32-bit values.
    q->shift = 40;
    EXPECT_EQ(CheckDeltaAnim(a), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("31 bits"), std::string::npos) << RecordError();
    q->shift = 3;
    q->keyCount = 60000;
    EXPECT_EQ(CheckDeltaAnim(a), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("outside the object"), std::string::npos)
        << RecordError();
    // At shift 3 a block has 8 frames, so frame 19 lies in block 19 >> 3 = 2 and the keys must
    // cover three blocks.
    q->keyCount = 2;
    EXPECT_EQ(CheckDeltaAnim(a), kRecordDamaged) << "too few keys for 20 frames";
    q->keyCount = 6;
    a->lastFrame = 500;
    EXPECT_EQ(CheckDeltaAnim(a), kRecordDamaged);
    a->lastFrame = 19;
    EXPECT_EQ(CheckDeltaAnim(a), 1);
}

TEST_F(DeltaAnims, UserChannelsFollowTheirAnimation) {
    Tools::RawAnimDesc d;
    d.frames = 10;
    // A float channel keeps its value in the first component of the Quat. Both curves are straight
    // lines, so interpolation adds no error: time 2.5 must give 2.5 and -5 within half a step.
    d.floats.destinations = {2, 5};
    for (uint16_t f = 0; f < d.frames; ++f)
        d.floats.frames.push_back(
            {Tools::Quat{float(f), 0, 0, 0}, Tools::Quat{-2.0f * f, 0, 0, 0}});
    std::vector<uint8_t> file;
    float rotStep = 0, floatStep = 0;
    ASSERT_EQ(Tools::WriteDeltaAnim(d, {}, &file, &rotStep, &floatStep), 1);
    DeltaAnim* a = Export<DeltaAnim>(Load(file), "Anim");
    ASSERT_NE(a, nullptr);
    // Room for the two float channels. The template's state size and SetDeltaCapacities must be
    // given the same numbers, or the evaluator would lay out more state than it has memory for.
    const SkelDeltaInitData caps = {0, 0, 2, 0, 0, 0};
    BuiltTemplate t;
    ASSERT_EQ(BuildTemplate(kUserDeltaAnimEval, SkelDeltaStateSize(caps), nullptr, 0, &t), 1);
    Evaluator* e = NewEvaluator(t);
    SetDeltaCapacities(e, 3, caps);
    UserObject* user = reinterpret_cast<UserObject*>(Cage<uint32_t>(1 + 6));
    user->valueCount = 6;
    float* time = Cage<float>();
    e->Bind(0, time);
    e->Bind(1, user);
    e->Bind(2, a);
    for (float x : {0.0f, 2.5f, 7.0f, 9.0f}) {
        *time = x;
        ASSERT_EQ(e->Evaluate(), 1) << RecordError();
        EXPECT_NEAR(user->Values()[2], x, floatStep / 2 + 1e-4f);
        EXPECT_NEAR(user->Values()[5], -2.0f * x, floatStep / 2 + 1e-4f);
    }
    user->valueCount = 5; // destination 5 no longer fits: refused for the next animation
    // The evaluator has already accepted the first animation, so a second loaded copy is bound to
    // make it check the destinations again.
    std::vector<uint8_t> copy = file;
    e->Bind(2, Export<DeltaAnim>(Load(copy), "Anim"));
    EXPECT_EQ(e->Evaluate(), kRecordDamaged);
    DeleteEvaluator(e);
    FreeTemplate(&t);
}

TEST_F(DeltaAnims, ConstantAttributesGoToTheirDestinations) {
    Tools::AttributeDesc d;
    float half = 0.5f;
    uint32_t halfBits;
    // Attributes carry raw 32-bit words, so the float is passed by its bits. Converting 0.5 to an
    // integer would store 0.
    std::memcpy(&halfBits, &half, 4);
    d.groups[0] = {{halfBits, 0}};
    d.groups[2] = {{7, 5}, {9, 4}};
    d.valueWord = 0xABCD;
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteAttributeAnim(d, &file), 1);
    AttributeAnim* a = Export<AttributeAnim>(Load(file), "Anim");
    ASSERT_EQ(CheckAnimation(a), 1) << RecordError();
    BuiltTemplate t;
    ASSERT_EQ(BuildTemplate(kUserAttributeEval, 16, nullptr, 0, &t), 1);
    Evaluator* e = NewEvaluator(t);
    UserObject* user = reinterpret_cast<UserObject*>(Cage<uint32_t>(1 + 6));
    user->valueCount = 6;
    e->Bind(0, user);
    e->Bind(1, a);
    ASSERT_EQ(e->Evaluate(), 1);
    // The integers are compared as bits, since read as floats 7 and 9 would be tiny denormal
    // numbers.
    uint32_t words[6];
    std::memcpy(words, user->Values(), sizeof words);
    EXPECT_EQ(user->Values()[0], 0.5f);
    EXPECT_EQ(words[5], 7u);
    EXPECT_EQ(words[4], 9u);
    EXPECT_EQ(words[3], 0xABCDu) << "word 3 takes the list's value word";
    // A destination past the user object is refused.
    d.groups[1] = {{1, 6}};
    // Six values make 5 the last valid destination, so 6 is the first one outside.
    ASSERT_EQ(Tools::WriteAttributeAnim(d, &file), 1);
    e->Bind(1, Export<AttributeAnim>(Load(file), "Anim"));
    EXPECT_EQ(e->Evaluate(), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("destination"), std::string::npos);
    DeleteEvaluator(e);
    FreeTemplate(&t);
}

} // namespace delta_anim_test
