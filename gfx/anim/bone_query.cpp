/*
 * Samples an animation twice through the same two child evaluators, once at the reference time and
 * once at the current time, and decomposes the resulting bone matrices into the caller's output.
 * SetBonePosCapacity has to run on a new evaluator before EvaluateBonePos, because the capacities
 * decide where the private matrices start and how large a skeleton is accepted. The reference pass
 * is kept in the state as an inverse matrix, so a call with unchanged query, animation and
 * reference time runs the children once instead of twice.
 */
#include "gfx/anim/bone_query.h"

#include "gfx/anim/anim_math.h"
#include "gfx/anim/eval_classes.h"
#include "gfx/anim/pose.h"

#include <cstring>

namespace QvglAnim {

namespace {

enum BonePosInput {
    kBpSkeleton,
    kBpAnimation,
    kBpRefTime,
    kBpTime,
    kBpQuery,
    kBpSqts,
    kBpRelative,
    kBpMirror,
};

// The private Pose, its 16-byte slots and the 64-byte bone matrices follow this struct in the same
// state memory. BonePosStateSize has to reserve exactly what the two accessors below step over.
struct BonePosState {
    uint32_t reader;   // word of the animation child (child slot)
    uint32_t matrices; // word of the pose-to-matrices child (child slot)
    uint32_t lastQuery;
    uint32_t lastAnim;
    float lastRefTime;
    int32_t lastMirror;
    float time;    // the animation child's time while sampling the reference
    uint32_t mode; // 1: global matrices
    uint16_t boneCapacity;
    uint16_t slotCapacity;
    uint32_t checkedQuery;
    float inverseRef[16];

    Pose* PrivatePose() { return reinterpret_cast<Pose*>(this + 1); }
    // The start depends on slotCapacity: with 10 slots the matrices begin 160 bytes after the end
    // of the Pose struct.
    float* PrivateMatrices() {
        return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(PrivatePose()) + sizeof(Pose) +
                                        16u * slotCapacity);
    }
};
static_assert((kEvaluatorHeader + 8 * kInputSize + sizeof(BonePosState)) % 16 == 0,
              "the private pose starts 16-aligned");

} // namespace

uint32_t BonePosStateSize(uint16_t bones, uint16_t slots) {
    return uint32_t(sizeof(BonePosState) + sizeof(Pose)) + 16u * slots + 64u * bones;
}

int BuildBonePosTemplate(uint16_t bones, uint16_t slots, const BuiltTemplate& reader,
                         const BuiltTemplate& toMatrices, BuiltTemplate* out) {
    const BuiltTemplate children[2] = {reader, toMatrices};
    const uint16_t offsets[2] = {kBonePosReaderSlot, kBonePosMatricesSlot};
    return BuildTemplateWithChildren(kBonePosEval, BonePosStateSize(bones, slots), nullptr, 0,
                                     children, offsets, 2, out);
}

void SetBonePosCapacity(Evaluator* e, uint16_t bones, uint16_t slots) {
    BonePosState* st = e->State<BonePosState>(8);
    st->boneCapacity = bones;
    st->slotCapacity = slots;
}

// No bound query or animation has the word 0, so the next evaluation binds the children afresh and
// samples the reference again.
void InitBonePos(const EvalPlugin*, Evaluator* e) {
    if (!e) return;
    BonePosState* st = e->State<BonePosState>(8);
    st->lastQuery = st->lastAnim = 0;
}

int EvaluateBonePos(Evaluator* e) {
    const Skeleton* skeleton = e->In<Skeleton>(kBpSkeleton);
    void* anim = e->In<void>(kBpAnimation);
    const float* refTime = e->In<float>(kBpRefTime);
    float* time = e->In<float>(kBpTime);
    const BonePosQuery* query = e->In<BonePosQuery>(kBpQuery);
    Sqt* out = e->In<Sqt>(kBpSqts);
    if (!skeleton || !anim || !refTime || !time || !query || !out) return kInputNotBound;
    BonePosState* st = e->State<BonePosState>(8);
    Evaluator* reader = Ptr32<Evaluator>::fromWord(st->reader);
    Evaluator* toMatrices = Ptr32<Evaluator>::fromWord(st->matrices);
    if (!reader || !toMatrices) return kInputNotBound;
    const uint8_t* relativeFlag = e->In<uint8_t>(kBpRelative);
    // Relative is the default; only a bound flag whose byte is 0 asks for the bones' own global
    // transforms.
    const bool relative = !(relativeFlag && *relativeFlag == 0);
    uint32_t* mirrorWord = e->In<uint32_t>(kBpMirror);
    const int32_t mirror = mirrorWord != nullptr;
    const uint32_t queryWord = Ptr32<const BonePosQuery>::toWord(query);
    const uint32_t animWord = Ptr32<void>::toWord(anim);
    Pose* pose = st->PrivatePose();
    float* matrices = st->PrivateMatrices();
    // The full check runs once per query address. It has to precede the binding below, because the
    // private pose and matrices have room only for slotCapacity slots and boneCapacity bones.
    if (queryWord != st->checkedQuery) {
        if (CheckSkeleton(skeleton) != 1 || CheckBonePosQuery(query) != 1) return kRecordDamaged;
        const PoseDofMap* map = skeleton->dofMap.get();
        if (!map || CheckDofMap(map) != 1 || skeleton->boneCount > st->boneCapacity ||
            map->slotCount > st->slotCapacity || query->referenceBone >= skeleton->boneCount)
            return kRecordDamaged;
        for (uint32_t i = 0; i < query->boneCount; ++i)
            if (query->bones.get()[i] >= skeleton->boneCount) return kRecordDamaged;
        st->checkedQuery = queryWord;
        // Forces a rebind, so that the private pose takes the map of the skeleton just checked.
        st->lastQuery = 0;
    }
    const bool rebind = queryWord != st->lastQuery || animWord != st->lastAnim;
    const bool resample =
        rebind || *refTime != st->lastRefTime || (relative && mirror != st->lastMirror);
    if (rebind) {
        const PoseDofMap* map = skeleton->dofMap.get();
        pose->zero = 0;
        pose->program.set(const_cast<ChannelProgram*>(&map->program));
        pose->valueCount = 4u * map->slotCount;
        pose->dofMap.set(const_cast<PoseDofMap*>(map));
        pose->Reset();
        st->mode = 1;
        reader->Bind(1, pose);
        reader->Bind(2, anim);
        reader->Bind(3, mirrorWord);
        toMatrices->Bind(0, pose);
        toMatrices->Bind(1, matrices);
        toMatrices->Bind(2, const_cast<Skeleton*>(skeleton));
        toMatrices->Bind(3, &st->mode);
    }
    if (resample) {
        // The reference: the animation at refTime, and the inverse of the reference bone.
        st->time = *refTime;
        // The reader's time input is borrowed for the reference pass and given back after it;
        // otherwise the evaluation below would sample the reference time again.
        reader->Bind(0, &st->time);
        int r = reader->Evaluate();
        if (r == 1) r = toMatrices->Evaluate();
        if (r != 1) return r;
        float inv[16];
        SetIdentity(inv);
        MatrixInverse(matrices + 16 * query->referenceBone, inv);
        std::memcpy(st->inverseRef, inv, sizeof inv);
        reader->Bind(0, time);
        // These keys are recorded only once the reference has been evaluated, so after a failure
        // the same inputs sample it again.
        st->lastQuery = queryWord;
        st->lastAnim = animWord;
        st->lastRefTime = *refTime;
        st->lastMirror = mirror;
    }
    int r = reader->Evaluate();
    if (r == 1) r = toMatrices->Evaluate();
    if (r != 1) return r;
    for (uint32_t i = 0; i < query->boneCount; ++i) {
        const uint16_t bone = query->bones.get()[i];
        if (bone >= skeleton->boneCount) return kRecordDamaged;
        float m[16];
        // A copy is changed, so the private matrices stay as the child wrote them. For the
        // reference bone itself at the reference time, the product with the inverse is the
        // identity up to rounding.
        std::memcpy(m, matrices + 16 * bone, sizeof m);
        if (relative) MatrixMultiply(m, st->inverseRef, m);
        DecomposeMatrix(m, out[i].scale, out[i].rotation, out[i].translation);
    }
    return 1;
}

} // namespace QvglAnim
