/*
 * Tests poses, their conversion to matrices, masks and the slot lookups behind them. Apart from
 * the stream and chaining tests, a rig is written, loaded and checked, and a Pose made from its
 * map starts at the rest values. PoseToMatrices then runs in one of its modes: 0 gives local
 * matrices, 1 the hierarchy, 2 skinning. Bones in the Chain rigs stand 10 units apart along y,
 * which is where the expected numbers come from.
 */
#include "gfx/anim/anim_math.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/tests/anim_data.h"
#include "gfx/anim/tests/anim_fixture.h"

#include <cstring>

namespace pose_test {

using namespace QvglAnim;

class Poses : public anim_fixture::AnimTest {
  protected:
    // Returns nothing because the ASSERT macros need a void function. They leave this function
    // alone, so after a failure the calling test goes on with whatever skeleton and map hold.
    void LoadRig(const Tools::RigDesc& desc) {
        std::vector<uint8_t> file;
        ASSERT_EQ(Tools::WriteRig(desc, &file), 1);
        void* o = Load(file);
        ASSERT_NE(o, nullptr);
        skeleton = Export<Skeleton>(o, "Skeleton");
        map = Export<PoseDofMap>(o, "DofMap");
        ASSERT_TRUE(skeleton && map);
        ASSERT_EQ(CheckSkeleton(skeleton), 1);
        ASSERT_EQ(CheckDofMap(map), 1);
    }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. Callers check
    // the result for null.
    const uint16_t* LoadMask(const Tools::MaskDesc& m) {
        std::vector<uint8_t> file;
        EXPECT_EQ(Tools::WriteMask(m, &file), 1);
        return Export<uint16_t>(Load(file), "Mask");
    }
    // Both point into the object loaded by the last LoadRig and are null before it.
    const Skeleton* skeleton = nullptr;
    const PoseDofMap* map = nullptr;
};

// The streams a group reads advance by one 16-byte vector per bone and stored component.
TEST(PoseMatrices, StreamsAdvancePerBoneKind) {
    // kind has one bit per component, with 2 for rotation and 4 for translation, and sources uses
    // the same bits. first and second are the bytes each stream must advance: kind 7 over 3 bones
    // reads 3 * 3 * 16 = 144.
    struct Case {
        uint32_t kind;
        uint32_t sources; // bit per component: 1 = second stream
        uint32_t first, second;
    };
    const Case cases[] = {
        {6, 4, 48, 48}, // rotations from the pose, translations from the defaults
        {7, 0, 144, 0}, {7, 7, 0, 144}, {2, 0, 48, 0}, {1, 1, 0, 48}, {5, 1, 48, 48}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Two ops: the case under test (3 bones), then a translation-only probe (1 bone) that
        // shows where the streams stand.
        alignas(16) static float values[64], defaults[64];
        for (int i = 0; i < 64; ++i)
            values[i] = 1000.0f + float(i), defaults[i] = 2000.0f + float(i);
        // An op word holds the bone count from bit 6 up, the kind in bits 3 to 5 and the sources
        // in bits 0 to 2. The two probes differ in the stream their translation comes from.
        const uint16_t ops[2] = {uint16_t((3 << 6) | (c.kind << 3) | c.sources),
                                 uint16_t((1 << 6) | (4 << 3) | 0)};
        const uint16_t ops2[2] = {ops[0], uint16_t((1 << 6) | (4 << 3) | 4)};
        // One block holds the program, the pose with its 64 values, the second stream's 64 floats
        // and the op words, in that order.
        void* block = CAGE_alloc(sizeof(ChannelProgram) + sizeof(Pose) + 4 * 64 + 4 * 64 + 8);
        ChannelProgram* prog = static_cast<ChannelProgram*>(block);
        Pose* pose = reinterpret_cast<Pose*>(prog + 1);
        float* second = pose->Values() + 64;
        uint16_t* opWords = reinterpret_cast<uint16_t*>(second + 64);
        std::memcpy(pose->Values(), values, sizeof values);
        std::memcpy(second, defaults, sizeof defaults);
        prog->secondStream.set(second);
        prog->ops.set(opWords);
        prog->opCount = 2;
        pose->program.set(prog);
        pose->valueCount = 64;
        alignas(16) int16_t parents[4] = {-1, 0, 1, 2};
        // A zeroed skeleton with a bone count is enough, because mode 0 makes local matrices and
        // does not chain parents.
        alignas(16) uint8_t skelBytes[64] = {};
        Skeleton* skel = reinterpret_cast<Skeleton*>(skelBytes);
        skel->boneCount = 4;
        float m[4 * 16];
        for (int probe = 0; probe < 2; ++probe) {
            std::memcpy(opWords, probe ? ops2 : ops, 4);
            EXPECT_EQ(PoseToMatrices(pose, m, skel, 0, nullptr), 1);
            // Values equal their index plus a base, so the probe's x tells where a stream stands.
            // For kind 6 with sources 4 both streams moved 48 bytes, or 12 floats, giving 1012 and
            // 2012.
            const float expected =
                probe ? 2000.0f + float(c.second) / 4 : 1000.0f + float(c.first) / 4;
            EXPECT_EQ(m[3 * 16 + 12], expected) << "kind " << c.kind << " probe " << probe;
        }
        (void)parents;
        CAGE_free(block);
    }
}

TEST_F(Poses, KindSixBuildsRotationAndTranslationMatrices) {
    LoadRig(anim_data::Chain(3));
    Pose* pose = Pose::Create(map);
    const Tools::Quat q = anim_data::AboutZ(0.25f);
    std::memcpy(pose->Values() + 4, q.data(), 16);
    float* m = Cage<float>(48);
    ASSERT_EQ(PoseToMatrices(pose, m, skeleton, 0, nullptr), 1);
    // Bone 1: a quarter turn with its offset (0, 10, 0) in the last row.
    EXPECT_NEAR(m[16 + 0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[16 + 1], 1.0f, 1e-6f);
    EXPECT_EQ(m[16 + 13], 10.0f);
    // Mode 1 on the hierarchy: bone 2 ends at (-10, 10, 0).
    ASSERT_EQ(PoseToMatrices(pose, m, skeleton, 1, nullptr), 1);
    // Bone 1's quarter turn carries bone 2's offset (0, 10, 0) to (-10, 0, 0), and bone 1's own
    // offset adds (0, 10, 0).
    EXPECT_NEAR(m[32 + 12], -10.0f, 1e-5f);
    EXPECT_NEAR(m[32 + 13], 10.0f, 1e-5f);
    // Mode 3 leaves local matrices and says 1.
    EXPECT_EQ(PoseToMatrices(pose, m, skeleton, 3, nullptr), 1);
    EXPECT_EQ(m[32 + 13], 10.0f);
    Pose::Destroy(pose);
}

TEST_F(Poses, GlobalModeChainsChildAfterParent) {
    const int16_t parents[2] = {-1, 0};
    float m[32];
    const float q[4] = {0, 0, 0.70710677f, 0.70710677f}, t0[4] = {1, 2, 3, 1}, t1[4] = {0, 5, 0, 1};
    QuatTransToMatrix(q, t0, m);
    QuatTransToMatrix(q, t1, m + 16);
    float expected[16], root[16];
    std::memcpy(root, m, 64);
    // Computed before ToGlobal overwrites m in place. The child is the left factor, so its offset
    // (0, 5, 0) is turned to (-5, 0, 0) and moved by (1, 2, 3) to (-4, 2, 3).
    MatrixMultiply(m + 16, m, expected);
    SkeletonOps::ToGlobal(2, parents, m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m[16 + i], expected[i]);
        EXPECT_EQ(m[i], root[i]);
    }
}

TEST_F(Poses, SkinningMatricesOfTheRestPoseAreIdentity) {
    LoadRig(anim_data::Chain(3));
    Pose* pose = Pose::Create(map);
    float* m = Cage<float>(48);
    // At rest a bone's global matrix and its inverse bind cancel out, so any other result means
    // the two disagree.
    ASSERT_EQ(PoseToMatrices(pose, m, skeleton, 2, nullptr), 1);
    float id[16];
    SetIdentity(id);
    for (int i = 0; i < 48; ++i)
        EXPECT_NEAR(m[i], id[i % 16], 1e-5f);
    Pose::Destroy(pose);
}

TEST_F(Poses, SkinningWithoutInverseBindsIsRefused) {
    LoadRig(anim_data::Chain(3, false));
    EXPECT_EQ(skeleton->InverseBind(), nullptr);
    Pose* pose = Pose::Create(map);
    float* m = Cage<float>(48);
    // The sevens show that the refusal comes before the first write.
    for (int i = 0; i < 48; ++i)
        m[i] = 7.0f;
    EXPECT_EQ(PoseToMatrices(pose, m, skeleton, 2, nullptr), kNoInverseBind);
    EXPECT_EQ(m[0], 7.0f) << "nothing written";
    EXPECT_EQ(PoseToMatrices(pose, m, skeleton, 1, nullptr), 1);
    Pose::Destroy(pose);
}

TEST_F(Poses, MaskedMatricesTouchOnlyTheirBones) {
    LoadRig(anim_data::Chain(4));
    Tools::MaskDesc md;
    md.groups[4].push_back({0, 1, 2}); // op 0, bone 2 only
    md.groups[3].push_back({2, 1, 0});
    const uint16_t* mask = LoadMask(md);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(CheckDofMask(mask), 1);
    Pose* pose = Pose::Create(map);
    float* m = Cage<float>(64);
    // At rest each of bones 1 to 3 would get 10 here, so a remaining zero means the bone was
    // skipped.
    for (int i = 0; i < 64; ++i)
        m[i] = 0.0f;
    ASSERT_EQ(PoseToMatrices(pose, m, skeleton, 0, mask), 1);
    EXPECT_EQ(m[16 * 2 + 13], 10.0f);
    EXPECT_EQ(m[16 * 1 + 13], 0.0f);
    EXPECT_EQ(m[16 * 3 + 13], 0.0f);
    Pose::Destroy(pose);
}

TEST_F(Poses, MaskRangesAndDofMapLookups) {
    Tools::MaskDesc md;
    // The first number is the start and the second the length, so this covers 5, 6 and 7 but not
    // 8.
    md.groups[7].push_back({5, 3, 0});
    md.groups[7].push_back({20, 1, 0});
    const uint16_t* mask = LoadMask(md);
    ASSERT_NE(mask, nullptr);
    for (uint32_t id : {5u, 6u, 7u, 20u})
        EXPECT_TRUE(DofMask::Contains(mask, 7, id)) << id;
    for (uint32_t id : {4u, 8u, 19u, 21u})
        EXPECT_FALSE(DofMask::Contains(mask, 7, id)) << id;
    EXPECT_FALSE(DofMask::Contains(mask, 0, 5));
    EXPECT_TRUE(DofMask::Symmetric(mask));

    LoadRig(anim_data::Chain(2));
    float s[4], r[4], t[4];
    Pose* pose = Pose::Create(map);
    // Bone entries are loaded data: a bone whose rotation is identity reads (0, 0, 0, 1).
    DofBone& bone = map->bones.get()[1];
    const DofBone saved = bone;
    bone.flags = 0;
    bone.rotationSlot = 0xFFFF;
    // This is where the rotation was stored before the entry changed, so reading the old slot
    // would give 0.5 instead of 0.
    pose->Values()[4] = 0.5f;
    DofMap::GetSqt(map, 1, pose->Values(), s, r, t);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[3], 1.0f);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(t[1], 10.0f);
    // The lookups below need the original entry back.
    bone = saved;
    EXPECT_EQ(DofMap::GetSlot(map, 1, kDofTranslationY), 5u);
    float v;
    DofMap::GetDefault(map, 1, kDofTranslationY, &v);
    EXPECT_EQ(v, 10.0f);
    Pose::Destroy(pose);
}

TEST_F(Poses, BoneSpaceTransformsRoundTrip) {
    LoadRig(anim_data::Chain(3));
    Pose* pose = Pose::Create(map);
    const Tools::Quat q = anim_data::AboutZ(0.25f);
    std::memcpy(pose->Values() + 4, q.data(), 16);
    // The last component of 1 makes this a point, so translations apply to it as well as
    // rotations.
    const float p[4] = {1, 2, 3, 1};
    float down[4], up[4];
    ToBoneSpace(pose, 0, 2, skeleton->Parents(), p, down);
    ToBoneSpace(pose, 2, 0, skeleton->Parents(), down, up);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(up[i], p[i], 1e-5f);
    EXPECT_EQ(up[3], 1.0f);
    // Bone 2's origin in bone 0's frame: (-10, 10, 0) after the quarter turn of bone 1.
    const float origin[4] = {0, 0, 0, 1};
    ToBoneSpace(pose, 2, 0, skeleton->Parents(), origin, up);
    EXPECT_NEAR(up[0], -10.0f, 1e-5f);
    EXPECT_NEAR(up[1], 10.0f, 1e-5f);
    Pose::Destroy(pose);
}

TEST_F(Poses, DamagedRigsAreRefused) {
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteRig(anim_data::Chain(3), &file), 1);
    void* o = Load(file);
    Skeleton* s = Export<Skeleton>(o, "Skeleton");
    PoseDofMap* m = Export<PoseDofMap>(o, "DofMap");
    s->boneCount = 3000;
    EXPECT_EQ(CheckSkeleton(s), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("skeleton"), std::string::npos) << RecordError();
    // The count is put right before the map is damaged, so the second refusal can only come from
    // the slot. Three bones of four values use slots 0 to 11, far below 400.
    s->boneCount = 3;
    m->bones.get()[2].rotationSlot = 400;
    EXPECT_EQ(CheckDofMap(m), kRecordDamaged);
    EXPECT_NE(std::string(RecordError()).find("slot"), std::string::npos) << RecordError();
}

} // namespace pose_test
