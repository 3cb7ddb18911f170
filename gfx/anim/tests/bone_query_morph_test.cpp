/*
 * Tests two evaluators that read animations: one returns the transforms of chosen bones, relative
 * to a reference bone or absolute, and the other returns morph weights. The bone query is
 * assembled from a raw animation reader and a pose-to-matrices template, while the morph evaluator
 * is a single template with its channel capacity in its state. Expected values follow from closed
 * formulas for the motion, and each test ends with input that must be refused.
 */
#include "gfx/anim/bone_query.h"
#include "gfx/anim/delta_anim.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/raw_anim.h"
#include "gfx/anim/tests/anim_data.h"
#include "gfx/anim/tests/anim_fixture.h"

#include <cmath>

namespace bone_query_morph_test {

using namespace QvglAnim;

class BoneQueries : public anim_fixture::AnimTest {};

TEST_F(BoneQueries, QueriedBonesAreRelativeToTheReferenceAtTheReferenceTime) {
    std::vector<uint8_t> rigFile, animFile;
    ASSERT_EQ(Tools::WriteRig(anim_data::Chain(3), &rigFile), 1);
    const float rate = 1.0f / 32;
    ASSERT_EQ(Tools::WriteRawAnim(anim_data::Turning(3, 1, rate, 32, false), &animFile), 1);
    Skeleton* skeleton = Export<Skeleton>(Load(rigFile), "Skeleton");
    RawAnim* anim = Export<RawAnim>(Load(animFile), "Anim");
    ASSERT_TRUE(skeleton && anim);
    BuiltTemplate reader, toMatrices, query;
    ASSERT_EQ(BuildTemplate(kRawAnimEval, sizeof(RawAnimState), nullptr, 0, &reader), 1);
    ASSERT_EQ(BuildTemplate(kPoseToMatricesEval, 0, nullptr, 0, &toMatrices), 1);
    // The reader and matrix templates become parts of the query template, so both must be built
    // first and stay alive as long as it is used.
    ASSERT_EQ(BuildBonePosTemplate(3, 3, reader, toMatrices, &query), 1);
    Evaluator* e = NewEvaluator(query);
    ASSERT_NE(e, nullptr);
    SetBonePosCapacity(e, 3, 3);
    // A query record outside any loaded object: reference bone 1, bones 2 and 1.
    BonePosQuery* q = Cage<BonePosQuery>();
    uint16_t* bones = Cage<uint16_t>(2);
    bones[0] = 2, bones[1] = 1;
    q->referenceBone = 1;
    q->boneCount = 2;
    q->bones.set(bones);
    float* times = Cage<float>(2);
    Sqt* out = Cage<Sqt>(2);
    e->Bind(0, skeleton);
    e->Bind(1, anim);
    e->Bind(2, times);     // refTime
    e->Bind(3, times + 1); // time
    e->Bind(4, q);
    e->Bind(5, out);
    times[0] = 0.0f;
    times[1] = 8.0f;
    EXPECT_EQ(e->Evaluate(), kRecordDamaged) << "a query outside any loaded object";
    // The same query inside a loaded object.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(Tools::WriteBoneQuery(1, {2, 1}, &bytes), 1);
    BonePosQuery* inObject = Export<BonePosQuery>(Load(bytes), "Query");
    ASSERT_NE(inObject, nullptr);
    // Kept so that the bone list can be altered later inside the loaded object.
    uint16_t* list = inObject->bones.get();
    e->Bind(4, inObject);
    ASSERT_EQ(e->Evaluate(), 1);
    // 8 frames at 1/32 turn each make a quarter turn. Bone 2, resting 10 above bone 1, therefore
    // swings to about (-10, 0) from it, and its rotation has z = sin 45 degrees.
    const float angle = 2.0f * float(M_PI) * rate * 8.0f;
    EXPECT_NEAR(out[0].translation[0], -10.0f * std::sin(angle), 1e-4f);
    EXPECT_NEAR(out[0].translation[1], 10.0f * std::cos(angle), 1e-4f);
    EXPECT_NEAR(out[0].rotation[2], std::sin(angle / 2), 1e-5f);
    EXPECT_NEAR(out[0].scale[0], 1.0f, 1e-5f);
    EXPECT_NEAR(out[1].translation[1], 0.0f, 1e-5f) << "bone 1 relative to itself at rest";
    // Absolute when relative is bound to 0.
    uint32_t* no = Cage<uint32_t>();
    *no = 0;
    // Input 6 was unbound until now, which gave relative results.
    e->Bind(6, no);
    ASSERT_EQ(e->Evaluate(), 1);
    // The added 10 is bone 1's own height above the root.
    EXPECT_NEAR(out[0].translation[1], 10.0f + 10.0f * std::cos(angle), 1e-4f);
    // A query naming a bone the skeleton does not have is refused.
    list[0] = 40;
    times[1] = 9.0f;
    EXPECT_EQ(e->Evaluate(), kRecordDamaged);
    // Teardown runs in reverse: the evaluator, its template, then the two templates inside it.
    DeleteEvaluator(e);
    FreeTemplate(&query);
    FreeTemplate(&toMatrices);
    FreeTemplate(&reader);
}

TEST_F(BoneQueries, MorphWeightsFollowTheirChannels) {
    // Each channel uses only the first component of its quaternion. Over frames 0 to 11 the first
    // weight rises from 0 to 1.1 and the second falls from 1 to 0.45.
    Tools::ChannelsDesc w;
    w.destinations = {0, 1};
    const uint16_t frames = 12;
    for (uint16_t f = 0; f < frames; ++f)
        w.frames.push_back(
            {Tools::Quat{0.1f * f, 0, 0, 0}, Tools::Quat{1.0f - 0.05f * f, 0, 0, 0}});
    std::vector<uint8_t> file;
    float step = 0;
    ASSERT_EQ(Tools::WriteMorphAnim(w, frames, false, 2, &file, &step), 1);
    DeltaAnim* a = Export<DeltaAnim>(Load(file), "Anim");
    ASSERT_EQ(CheckAnimation(a), 1) << RecordError();
    BuiltTemplate t;
    // The state is sized for four channels, and the matching capacity has to be written into it
    // before the first Evaluate.
    ASSERT_EQ(BuildTemplate(kMorphDeltaAnimEval, MorphStateSize(4), nullptr, 0, &t), 1);
    Evaluator* e = NewEvaluator(t);
    *e->State<uint32_t>(3) = 4; // capacity
    float* time = Cage<float>();
    float* weights = Cage<float>(4);
    e->Bind(0, time);
    e->Bind(1, weights);
    e->Bind(2, a);
    for (float x : {0.0f, 3.0f, 5.5f, 10.25f, 11.0f, 20.0f}) {
        *time = x;
        ASSERT_EQ(e->Evaluate(), 1);
        // The animation does not loop, so time 20 holds the last frame, 11. Time 5.5 falls between
        // two frames and expects 0.55.
        const float c = std::min(x, 11.0f);
        // The writer reports its step size, and a stored value may be off by half a step.
        EXPECT_NEAR(weights[0], 0.1f * c, step / 2 + 1e-4f) << x;
        EXPECT_NEAR(weights[1], 1.0f - 0.05f * c, step / 2 + 1e-4f) << x;
    }
    *e->State<uint32_t>(3) = 1; // too small for two channels: refused on the next animation
    std::vector<uint8_t> file2 = file;
    // Loading the same bytes again gives a second object at another address, which counts as a new
    // animation.
    e->Bind(2, Export<DeltaAnim>(Load(file2), "Anim"));
    EXPECT_EQ(e->Evaluate(), kRecordDamaged);
    DeleteEvaluator(e);
    FreeTemplate(&t);
}

} // namespace bone_query_morph_test
