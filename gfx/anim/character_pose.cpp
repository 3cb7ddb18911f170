/*
 * Builds one evaluator graph per character out of templates that the characters share, and runs
 * it. The templates sit in a global list of generations, and a new one is added when the requested
 * delta capacities exceed the last. Init allocates a single block for the values the graph reads
 * and binds the evaluators' inputs to it. Evaluate then only has to write the layer values into
 * that block, compute the weighted root motion, and run the blend followed by the matrix step.
 */
#include "gfx/anim/character_pose.h"

#include "gfx/anim/evaluator.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/raw_anim.h"
#include "gfx/anim/template_builder.h"
#include "gfx/core/core_memory.h"
#include "gfx/core/core_result.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

namespace QvglAnim {

namespace {

// The templates characters share, one generation per set of delta capacities. A generation
// whose capacities were outgrown stays until the library goes: characters made from it still
// read its templates, plugins and init data.
struct Generation {
    SkelDeltaInitData caps{};
    // One cage block: the two plugins (raw, delta), the delta init data and the list capacity.
    struct Cells {
        EvalPlugin plugins[2];
        SkelDeltaInitData caps;
        uint16_t listCapacity;
    };
    // Allocated apart from the Generation because the vector may move its elements, while the
    // plugins hold the addresses of the capacities in here.
    Cells* cells = nullptr;
    BuiltTemplate reader, blend, toMatrices;
};
std::vector<Generation> gGenerations; // the last is current

constexpr uint32_t kListCapacity = 512;

// Every one of the six capacities has to suffice; a surplus in one does not make up for a shortage
// in another.
bool covers(const SkelDeltaInitData& c, const SkelDeltaInitData& want) {
    return want.rotations <= c.rotations && want.vectors <= c.vectors && want.floats <= c.floats &&
           want.constRotations <= c.constRotations && want.constVectors <= c.constVectors &&
           want.constFloats <= c.constFloats;
}

void freeGeneration(Generation& g) {
    FreeTemplate(&g.reader);
    FreeTemplate(&g.blend);
    FreeTemplate(&g.toMatrices);
    if (g.cells) QvglCore::Free(g.cells, sizeof(Generation::Cells));
    g = Generation{};
}

// Returns the current generation if it covers the request, else builds a larger one. The pointer
// is into the vector, so it lasts only until another generation is added or the list is cleared;
// both callers finish with it before that.
const Generation* makeShared(const SkelDeltaInitData& wanted, int* result) {
    *result = QvglCore::kOk;
    SkelDeltaInitData caps = wanted;
    // Capacities grow per member: if the last generation holds 40 rotations and 10 vectors and 30
    // rotations and 20 vectors are wanted, the new one holds 40 and 20. The last generation
    // therefore covers all earlier ones.
    if (!gGenerations.empty()) {
        const SkelDeltaInitData& c = gGenerations.back().caps;
        if (covers(c, wanted)) return &gGenerations.back();
        // The new generation holds both.
        caps = {std::max(c.rotations, wanted.rotations),
                std::max(c.vectors, wanted.vectors),
                std::max(c.floats, wanted.floats),
                std::max(c.constRotations, wanted.constRotations),
                std::max(c.constVectors, wanted.constVectors),
                std::max(c.constFloats, wanted.constFloats)};
    }
    EvaluatorRegistry* r = GetEvaluatorRegistry();
    if (!r) {
        *result = QvglCore::kUnknownType;
        return nullptr;
    }
    Generation g;
    g.caps = caps;
    g.cells = static_cast<Generation::Cells*>(
        QvglCore::AllocAligned(sizeof(Generation::Cells), 16, "QvglAnim::Plugins", 0));
    if (!g.cells) {
        *result = QvglCore::kOutOfMemory;
        return nullptr;
    }
    g.cells->caps = caps;
    g.cells->listCapacity = uint16_t(kListCapacity);
    // The plugins' data words point at values in this same block, so they stay valid as long as
    // the generation does.
    g.cells->plugins[0] = {Ptr32<uint16_t>::toWord(&g.cells->listCapacity),
                           Ptr32<EvaluatorClass>(r->Find(kRawAnimEval))};
    g.cells->plugins[1] = {Ptr32<SkelDeltaInitData>::toWord(&g.cells->caps),
                           Ptr32<EvaluatorClass>(r->Find(kSkelDeltaAnimEval))};
    const PluginEntry entries[2] = {{kRawAnimType, &g.cells->plugins[0]},
                                    {kDeltaAnimType, &g.cells->plugins[1]}};
    // One reader plays both encodings in the same state memory, so the template reserves the
    // larger of the two states. The raw one adds 2 bytes per list entry, 1024 bytes for 512
    // entries.
    const uint32_t rawState = uint32_t(sizeof(RawAnimState)) + 2 * kListCapacity;
    const uint32_t deltaState = SkelDeltaStateSize(caps);
    int res = BuildTemplate(kRawAnimEval, rawState > deltaState ? rawState : deltaState, entries, 2,
                            &g.reader);
    if (res == QvglCore::kOk) res = BuildTemplate(kBlendAnimsEval, 0, nullptr, 0, &g.blend);
    if (res == QvglCore::kOk)
        res = BuildTemplate(kPoseToMatricesEval, 0, nullptr, 0, &g.toMatrices);
    if (res != QvglCore::kOk) {
        // The local generation is not in the list yet, so nothing else would free its block and
        // the templates already built.
        freeGeneration(g);
        *result = res;
        return nullptr;
    }
    gGenerations.push_back(g);
    // The templates name the library's classes: they go when the library does.
    SetLibraryDestroyHook(ReleaseCharacterTemplates);
    return &gGenerations.back();
}

} // namespace

// Hands out a copy of the template record; what it refers to stays owned by the generation.
int SharedReaderTemplate(const SkelDeltaInitData& capacities, BuiltTemplate* out) {
    int r;
    const Generation* shared = makeShared(capacities, &r);
    if (shared) *out = shared->reader;
    return shared ? QvglCore::kOk : r;
}

// Writes straight into the raw reader's state, which starts after the evaluator header and five
// inputs, the same place the delta reader finds its own state. Call it once after instantiation,
// before the first evaluation.
void PrepareReader(Evaluator* reader) {
    reinterpret_cast<RawAnimState*>(reinterpret_cast<uint8_t*>(reader) + kEvaluatorHeader +
                                    5 * kInputSize)
        ->listCapacity = uint16_t(kListCapacity);
}

void ReleaseCharacterTemplates() {
    for (Generation& g : gGenerations)
        freeGeneration(g);
    gGenerations.clear();
}

// The evaluator, the pose it writes and the addresses of its time and mirror in the block. Both
// checked pointers remember what passed validation in this layer, so that a steady animation is
// not validated each frame.
struct CharacterPose::Layer {
    Evaluator* reader;
    Pose* pose;
    float* time;
    uint32_t* mirror;
    const void* checked; // the animation last checked, and its root animation
    const RootAnim* checkedRoot;
};

int CharacterPose::Init(const Skeleton* skeleton, const PoseDofMap* map, int maxLayers,
                        const SkelDeltaInitData& capacities) {
    // Init may be called on a character already in use; the old graph is released first, even if
    // the new data is then refused.
    Shutdown();
    if (CheckSkeleton(skeleton) != 1 || CheckDofMap(map) != 1) return kRecordDamaged;
    if (map->boneCount < skeleton->boneCount) return kRecordDamaged;
    int r;
    const Generation* shared = makeShared(capacities, &r);
    if (!shared) return r;
    skeleton_ = skeleton;
    map_ = map;
    bones_ = skeleton->boneCount;
    maxLayers_ = maxLayers < 1 ? 1 : maxLayers;
    // Cage values: matrices, weights, evaluator words, count, mode, per layer time and mirror.
    const uint32_t matrixBytes = 64u * uint32_t(bones_);
    // With 50 bones and 4 layers the matrices take bytes 0 to 3199, the weights start at 3200, the
    // evaluator words at 3216, the times at 3232, the mirror words at 3248, the count at 3264 and
    // the mode at 3268.
    blockSize_ = matrixBytes + 16u * uint32_t(maxLayers_) * 3 + 16;
    block_ =
        static_cast<uint8_t*>(QvglCore::AllocAligned(blockSize_, 16, "QvglAnim::Character", 0));
    // The trailing parentheses zero the layers, so Shutdown finds null readers and poses in the
    // layers a failed Init did not reach.
    layers_ = new (std::nothrow) Layer[size_t(maxLayers_)]();
    pose_ = Pose::Create(map);
    if (!block_ || !layers_ || !pose_) {
        Shutdown();
        return QvglCore::kOutOfMemory;
    }
    std::memset(block_, 0, blockSize_);
    matrices_ = reinterpret_cast<float*>(block_);
    uint8_t* p = block_ + matrixBytes;
    weights_ = reinterpret_cast<float*>(p);
    p += 4u * uint32_t(maxLayers_);
    anims_ = reinterpret_cast<uint32_t*>(p);
    p += 4u * uint32_t(maxLayers_);
    float* times = reinterpret_cast<float*>(p);
    p += 4u * uint32_t(maxLayers_);
    uint32_t* mirrors = reinterpret_cast<uint32_t*>(p);
    p += 4u * uint32_t(maxLayers_);
    count_ = reinterpret_cast<uint16_t*>(p);
    mode_ = reinterpret_cast<uint32_t*>(p + 4);
    for (int i = 0; i < maxLayers_; ++i) {
        Layer& l = layers_[i];
        l.reader = NewEvaluator(shared->reader);
        l.pose = Pose::Create(map);
        l.time = times + i;
        l.mirror = mirrors + i;
        if (!l.reader || !l.pose) {
            Shutdown();
            return QvglCore::kOutOfMemory;
        }
        PrepareReader(l.reader);
        // Time, pose and mirror stay bound for the character's life. Input 2, the animation, is
        // bound by Evaluate.
        l.reader->Bind(0, l.time);
        l.reader->Bind(1, l.pose);
        l.reader->Bind(3, l.mirror);
        // The blend reaches the readers through these words and runs them itself, which is why
        // Evaluate never calls a reader directly.
        anims_[i] = Ptr32<Evaluator>::toWord(l.reader);
    }
    blend_ = NewEvaluator(shared->blend);
    toMatrices_ = NewEvaluator(shared->toMatrices);
    if (!blend_ || !toMatrices_) {
        Shutdown();
        return QvglCore::kOutOfMemory;
    }
    blend_->Bind(0, count_);
    blend_->Bind(1, anims_);
    blend_->Bind(2, weights_);
    blend_->Bind(3, pose_);
    toMatrices_->Bind(0, pose_);
    toMatrices_->Bind(1, matrices_);
    toMatrices_->Bind(2, const_cast<Skeleton*>(skeleton));
    toMatrices_->Bind(3, mode_);
    return QvglCore::kOk;
}

// Also cleans up a half-built graph and may run repeatedly, as it nulls each pointer it tests or
// frees. The evaluators go before the block, because their inputs point into it.
void CharacterPose::Shutdown() {
    if (layers_) {
        for (int i = 0; i < maxLayers_; ++i) {
            DeleteEvaluator(layers_[i].reader);
            Pose::Destroy(layers_[i].pose);
        }
        delete[] layers_;
        layers_ = nullptr;
    }
    DeleteEvaluator(blend_);
    DeleteEvaluator(toMatrices_);
    blend_ = toMatrices_ = nullptr;
    Pose::Destroy(pose_);
    pose_ = nullptr;
    if (block_) QvglCore::Free(block_, blockSize_);
    block_ = nullptr;
    skeleton_ = nullptr;
    map_ = nullptr;
}

int CharacterPose::Evaluate(const AnimLayer* layers, int count, MatrixMode mode) {
    if (!block_) return kInputNotBound;
    // Layers beyond the capacity given to Init are dropped from the end without an error.
    if (count > maxLayers_) count = maxLayers_;
    if (mode == kSkinningMatrices && !skeleton_->InverseBind()) return kNoInverseBind;
    float facingSum = 0.0f, firstFacing = 0.0f, rootWeight = 0.0f;
    float tx = 0.0f, tz = 0.0f;
    for (int i = 0; i < count; ++i) {
        const AnimLayer& in = layers[i];
        Layer& l = layers_[i];
        if (!in.animation) return kInputNotBound;
        *l.time = in.time;
        *l.mirror = in.mirror ? 1 : 0;
        weights_[i] = in.weight;
        l.reader->Bind(2, const_cast<void*>(in.animation));
        if (in.root) {
            // Root animations are validated only when the pointer differs from the one last
            // accepted in this layer.
            if (in.root != l.checkedRoot && CheckRootAnim(in.root) != 1) return kRecordDamaged;
            l.checkedRoot = in.root;
            float pos[4] = {0, 0, 0, 1}, facing = 0.0f;
            // Layer time is in frames; dividing by the frame rate gives the time the root samplers
            // are called with.
            RootAnimOps::SamplePosition(in.root, in.time / in.root->frameRate, in.mirror, pos);
            RootAnimOps::SampleFacing(in.root, in.time / in.root->frameRate, in.mirror, &facing);
            if (rootWeight == 0.0f) firstFacing = facing;
            // Facings are averaged as offsets from the first one, each wrapped to the shorter way
            // round. For 0.45 and -0.35 turns at equal weight the offset is -0.8, wrapped to 0.2,
            // so the mean is 0.55, wrapped below to -0.45. A plain average would give 0.05, nearly
            // the opposite direction.
            float d = facing - firstFacing;
            d -= std::floor(d + 0.5f);
            facingSum += in.weight * d;
            tx += in.weight * pos[0];
            tz += in.weight * pos[2];
            rootWeight += in.weight;
        }
    }
    // Dividing by the root weight alone keeps layers without a root animation from pulling the
    // result towards zero. If no root layer carries weight, the previous facing and translation
    // stay.
    if (rootWeight > 0.0f) {
        float f = firstFacing + facingSum / rootWeight;
        f -= std::floor(f + 0.5f);
        facing_ = f;
        translation_[0] = tx / rootWeight;
        translation_[1] = 0.0f;
        translation_[2] = tz / rootWeight;
    }
    // A damaged animation is refused before the blend reads it.
    for (int i = 0; i < count; ++i) {
        if (layers[i].animation == layers_[i].checked) continue;
        if (CheckAnimation(layers[i].animation) != 1) return kRecordDamaged;
        layers_[i].checked = layers[i].animation;
    }
    *count_ = uint16_t(count);
    *mode_ = mode;
    // The blend fills pose_, which the matrix step reads, so the order is fixed and a failed blend
    // leaves the matrices alone.
    int r = blend_->Evaluate();
    if (r != 1) return r;
    return toMatrices_->Evaluate();
}

} // namespace QvglAnim
