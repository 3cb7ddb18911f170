#include "scene/people/bone_parts.h"

#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"
#include "gfx/model/model.h"
#include "platform/maths.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/world/world_view.h"

#include <cmath>
#include <cstring>

namespace bone_parts_detail {

constexpr int kPartsPerPerson = 4; // model parts with pieces (levels of detail)

struct PieceModel {
    SGRPart* part;
    int subParts;
    uint64_t paletteParts; // the sub-parts of merged pieces
    int paletteMatrices;
    int8_t bone[kSGRSubPartMatrices]; // -1: the piece stays with the model
    float scale;
    Matrix44 matrices[kSGRSubPartMatrices];
};

struct BoneState {
    PieceModel models[kWVPersonCount][kPartsPerPerson];
    int count[kWVPersonCount];
    SGRObject* boundModel[kWVPersonCount];
    int boundParts[kWVPersonCount];
    // The place the last turn wrote into each person's transform and the body's move it added,
    // so that a transform turned again before the world renews it keeps its place.
    float written[kWVPersonCount][3];
    float moved[kWVPersonCount][3];
    bool wrote[kWVPersonCount];
};

BoneState gBones{};

// Parts that still point at a person's matrices draw whole again.
void unhook(int person) {
    for (int p = 0; p < gBones.count[person]; ++p) {
        PieceModel& piece = gBones.models[person][p];
        if (piece.part && piece.part->subPartMatrices == piece.matrices) {
            piece.part->subPartMatrices = nullptr;
            piece.part->paletteParts = 0;
        }
    }
    gBones.count[person] = 0;
}

// The bind pose's place of each body bone, in skeleton units.
const float (*bindPlaces())[3] {
    static float places[kBonePartBones][3];
    static bool done = false;
    if (!done) {
        const Animation::Skeleton& s = Animation::CharacterSkeleton();
        for (int b = 0; b < kBonePartBones; ++b) {
            const int p = s.parent[b];
            for (int k = 0; k < 3; ++k)
                places[b][k] = s.bind[b][4 + k] + (p >= 0 && p < b ? places[p][k] : 0.0f);
        }
        done = true;
    }
    return places;
}

// Inverse of a matrix of a rotation (rows 0-2) and a translation (row 3); false when the rows
// are not a rotation.
bool invertRigid(const Matrix44& m, Matrix44* out) {
    const float det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                      m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                      m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    if (!std::isfinite(det) || std::fabs(det - 1.0f) > 0.05f) return false;
    MATRIX_identity(out);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out->m[r][c] = m.m[c][r];
    for (int c = 0; c < 3; ++c)
        out->m[3][c] =
            -(m.m[3][0] * out->m[0][c] + m.m[3][1] * out->m[1][c] + m.m[3][2] * out->m[2][c]);
    return true;
}

float entryFloat(const QVGL::ModelObject& o, float fallback) {
    const void* data = o.object.get();
    if (!data) return fallback;
    float v;
    std::memcpy(&v, data, sizeof v);
    return std::isfinite(v) ? v : fallback;
}

} // namespace bone_parts_detail

using namespace bone_parts_detail;

bool RMBONES_pieceMatrix(const Matrix44* pose, int bone, float scale, Matrix44* out) {
    if (!pose || bone < 0 || bone >= kBonePartBones || !out) return false;
    Matrix44 rootInverse;
    if (!invertRigid(pose[0], &rootInverse)) return false;
    // The bone relative to the root, taken from where the bind pose has it (the bind pose has
    // no turns, so a bone's bind frame is its place alone).
    Matrix44 relative;
    MATRIX_multiply(&pose[bone], &rootInverse, &relative);
    const float* at = bindPlaces()[bone];
    const float* root = bindPlaces()[0];
    Matrix44 fromBind;
    MATRIX_identity(&fromBind);
    for (int k = 0; k < 3; ++k)
        fromBind.m[3][k] = -(at[k] - root[k]);
    Matrix44 piece;
    MATRIX_multiply(&fromBind, &relative, &piece);
    // In the root's frame the piece turns by R and moves by t; the model's points are measured
    // from the feet in model units, so with the root at T: p' = p R + scale (t - T R + T).
    *out = piece;
    for (int k = 0; k < 3; ++k) {
        float turned = 0.0f;
        for (int j = 0; j < 3; ++j)
            turned += root[j] * piece.m[j][k];
        out->m[3][k] = scale * (piece.m[3][k] - turned + root[k]);
    }
    return true;
}

bool RMBONES_turnTransform(int person, const Matrix44* pose, Matrix44* transform) {
    Matrix44 unused;
    if (person < 0 || person >= kWVPersonCount || !pose || !transform ||
        !invertRigid(pose[0], &unused))
        return false;
    const float scale = gBones.count[person] > 0 ? gBones.models[person][0].scale : 1.0f;
    // The root's turn about the model's origin (the feet), moved back so that the root's bind
    // place, which the pieces are measured from, stays where it was; then on by as far as the
    // pose moves the root from that place (a body that falls, dives or jumps).
    Matrix44 turned = pose[0];
    const float* root = bindPlaces()[0];
    const bool again = gBones.wrote[person] && transform->m[3][0] == gBones.written[person][0] &&
                       transform->m[3][1] == gBones.written[person][1] &&
                       transform->m[3][2] == gBones.written[person][2];
    for (int k = 0; k < 3; ++k) {
        float moved = 0.0f;
        for (int j = 0; j < 3; ++j)
            moved += root[j] * pose[0].m[j][k];
        const float place = transform->m[3][k] - (again ? gBones.moved[person][k] : 0.0f);
        const float shift = scale * (pose[0].m[3][k] - root[k]);
        turned.m[3][k] = place + scale * (root[k] - moved) + shift;
        turned.m[k][3] = 0.0f;
        gBones.written[person][k] = turned.m[3][k];
        gBones.moved[person][k] = scale * (root[k] - moved) + shift;
    }
    gBones.wrote[person] = true;
    turned.m[3][3] = 1.0f;
    *transform = turned;
    return true;
}

void RMBONES_bind(int person, SGRObject* model) {
    if (person < 0 || person >= kWVPersonCount) return;
    unhook(person);
    if (!model) return;
    for (int p = 0; p < model->partCount && gBones.count[person] < kPartsPerPerson; ++p) {
        SGRPart* part = model->parts[p];
        const QVGL::Model* m = part ? part->model : nullptr;
        const QVGL::ModelObject* list = m ? m->objects.get() : nullptr;
        if (!list || m->partCount == 0 || m->partCount > uint32_t(kSGRSubPartMatrices)) continue;
        PieceModel& piece = gBones.models[person][gBones.count[person]];
        std::memset(piece.bone, -1, sizeof piece.bone);
        piece.scale = 1.0f;
        piece.subParts = int(m->partCount);
        piece.paletteParts = 0;
        piece.paletteMatrices = 0;
        bool any = false;
        const uint32_t n = m->objectCount & 0x0FFFFFFFu;
        for (uint32_t i = 0; i < n; ++i) {
            const char* name = list[i].name.get();
            if (!name) continue;
            if (std::strcmp(name, "BoneScale") == 0) {
                const float s = entryFloat(list[i], 1.0f);
                piece.scale = s > 0.0f ? s : 1.0f;
            } else if (std::strncmp(name, "BonePalette::", 13) == 0) {
                // Merged pieces: their vertices name the matrices of the first sub-parts.
                const int sub = m->FindPart(name + 13);
                const float matrices = entryFloat(list[i], 0.0f);
                if (sub < 0 || !(matrices >= 1.0f && matrices <= float(kSGRSubPartMatrices)))
                    continue;
                piece.paletteParts |= uint64_t(1) << sub;
                piece.paletteMatrices = int(matrices);
            } else if (std::strncmp(name, "Bone::", 6) == 0) {
                const int sub = m->FindPart(name + 6);
                const float bone = entryFloat(list[i], -1.0f);
                if (sub < 0 || !(bone >= 0.0f && bone < float(kBonePartBones))) continue;
                piece.bone[sub] = int8_t(bone);
                any = true;
            }
        }
        if (!any) continue;
        piece.part = part;
        part->subPartMatrices = nullptr;
        part->paletteParts = 0;
        ++gBones.count[person];
    }
}

void RMBONES_pose(int person, SGRObject* model, const Matrix44* pose) {
    if (person < 0 || person >= kWVPersonCount) return;
    // The model's parts arrive with the scene's files, some after the model was set up.
    if (model != gBones.boundModel[person] ||
        (model && model->partCount != gBones.boundParts[person])) {
        RMBONES_bind(person, model);
        gBones.boundModel[person] = model;
        gBones.boundParts[person] = model ? model->partCount : 0;
    }
    for (int p = 0; p < gBones.count[person]; ++p) {
        PieceModel& piece = gBones.models[person][p];
        bool rigid = pose != nullptr;
        for (int k = 0; k < piece.subParts && rigid; ++k) {
            if (piece.bone[k] < 0)
                MATRIX_identity(&piece.matrices[k]);
            else
                rigid = RMBONES_pieceMatrix(pose, piece.bone[k], piece.scale, &piece.matrices[k]);
        }
        piece.part->subPartMatrices = rigid ? piece.matrices : nullptr;
        piece.part->paletteParts = rigid ? piece.paletteParts : 0;
        piece.part->paletteMatrices = piece.paletteMatrices;
    }
}

void RMBONES_clear() {
    for (int i = 0; i < kWVPersonCount; ++i)
        unhook(i);
    gBones = BoneState{};
}

bool RMBONES_modelPoint(int person, const Matrix44* pose, int bone, float out[3]) {
    if (person < 0 || person >= kWVPersonCount) return false;
    const float scale = gBones.count[person] > 0 ? gBones.models[person][0].scale : 1.0f;
    Matrix44 m;
    if (!RMBONES_pieceMatrix(pose, bone, scale, &m)) return false;
    const float* at = bindPlaces()[bone];
    for (int k = 0; k < 3; ++k)
        out[k] = scale * (at[0] * m.m[0][k] + at[1] * m.m[1][k] + at[2] * m.m[2][k]) + m.m[3][k];
    return true;
}
