#include "tools/lib/scene_models.h"

#include "tools/lib/data_set.h"
#include "tools/lib/model_shapes.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Tools {
namespace {

// Rows of the player's kit texture (4 by 4 texels): shirt, shorts, socks, and a white row for
// the skin, whose colour is the vertices' own.
enum KitRow { kKitShirt = 0, kKitShorts = 1, kKitSocks = 2, kKitSkin = 3 };

struct HumanoidBox {
    float x0, y0, z0, x1, y1, z1;
    KitRow row;
};

const HumanoidBox kHumanoidBoxes[] = {
    {-1, 100, -1, 1, 102, 1, kKitShorts},   {-16, 90, -10, 16, 105, 10, kKitShorts},
    {-18, 105, -11, 18, 125, 11, kKitShirt}, {-20, 125, -12, 20, 148, 12, kKitShirt},
    {-5, 148, -5, 5, 156, 5, kKitSkin},      {-10, 156, -11, 10, 180, 11, kKitSkin},
    {-24, 140, -6, -18, 148, 6, kKitShirt},  {-30, 115, -6, -22, 145, 6, kKitShirt},
    {-31, 90, -5, -24, 115, 5, kKitSkin},    {-31, 80, -4, -25, 90, 4, kKitSkin},
    {18, 140, -6, 24, 148, 6, kKitShirt},    {22, 115, -6, 30, 145, 6, kKitShirt},
    {24, 90, -5, 31, 115, 5, kKitSkin},      {25, 80, -4, 31, 90, 4, kKitSkin},
    {-15, 50, -7, -3, 92, 7, kKitShorts},    {-14, 8, -6, -4, 50, 6, kKitSocks},
    {-14, 0, -6, -4, 8, 12, kKitSocks},      {-14, 0, 12, -4, 4, 18, kKitSocks},
    {3, 50, -7, 15, 92, 7, kKitShorts},      {4, 8, -6, 14, 50, 6, kKitSocks},
    {4, 0, -6, 14, 8, 12, kKitSocks},        {4, 0, 12, 14, 4, 18, kKitSocks},
};

// The skeleton bone each box above moves with. The skeleton's left side is +x, where the boxes
// named R_ stand, so the pieces follow the bones on their own side of the body. A thigh spans
// the hip and the knee, and the skeleton has no hip bone: the thighs stay with the pelvis while
// the knees swing the calves.
constexpr int kHumanoidSkeletonBone[] = {
    0,  1,  2,  3,  4,  5,           // root, pelvis, spine, chest, neck, head
    12, 14, 16, 17,                  // the arm at -x: clavicle, upper arm, forearm, hand
    6,  8,  10, 11,                  // the arm at +x
    1,  22, 23, 24,                  // the leg at -x: thigh, calf, foot, toe
    1,  18, 19, 20,                  // the leg at +x
};
static_assert(std::size(kHumanoidSkeletonBone) == std::size(kHumanoidBoxes));
// Model units per skeleton unit: the boxes' eyes at 168 to the skeleton's at 96.
constexpr float kHumanoidBoneScale = 1.75f;

void addKitBox(ModelMesh& mesh, const HumanoidBox& b) {
    const uint32_t skin = 0xFFE0B090u, white = 0xFFFFFFFFu;
    const size_t first = mesh.vertices.size();
    addBox(mesh, b.x0, b.y0, b.z0, b.x1, b.y1, b.z1, b.row == kKitSkin ? skin : white);
    for (size_t i = first; i < mesh.vertices.size(); ++i) {
        mesh.vertices[i].u = 0.5f;
        mesh.vertices[i].v = (float(b.row) + 0.5f) / 4.0f;
    }
}

const PlayerOverlayRegion* overlayRegion(const char* key) {
    for (const PlayerOverlayRegion& r : kPlayerOverlayRegions)
        if (std::strcmp(r.key, key) == 0) return &r;
    return nullptr;
}

// A decal standing in the plane z = z, from (x0, y0) to (x1, y1), facing +z (`front`) or -z, that
// shows the overlay canvas's region `key` the right way round from the side it faces.
ModelMesh overlayDecal(const char* key, float x0, float y0, float x1, float y1, float z,
                       bool front) {
    const PlayerOverlayRegion* r = overlayRegion(key);
    const float u0 = float(r->x) / kPlayerOverlayWidth;
    const float u1 = float(r->x + r->width) / kPlayerOverlayWidth;
    const float v0 = float(r->y) / kPlayerOverlayHeight;
    const float v1 = float(r->y + r->height) / kPlayerOverlayHeight;
    // Seen from behind, +x is on the viewer's left.
    const float uLeft = front ? u0 : u1, uRight = front ? u1 : u0;
    const float nz = front ? 1.0f : -1.0f;
    const uint32_t white = 0xFFFFFFFFu;
    ModelMesh mesh;
    mesh.texture = kPlayerOverlayTexture;
    mesh.cutout = true;
    mesh.vertices = {vertex(x0, y0, z, 0, 0, nz, white, uLeft, v1),
                     vertex(x1, y0, z, 0, 0, nz, white, uRight, v1),
                     vertex(x1, y1, z, 0, 0, nz, white, uRight, v0),
                     vertex(x0, y1, z, 0, 0, nz, white, uLeft, v0)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// The names and numbers a player wears, on the bone parts they move with.
struct HumanoidDecal {
    size_t bone;
    const char* key;
    float x0, y0, x1, y1, z;
    bool front;
};

// The kit's eight dirt slots (the L_ bones' side is "left"): each a decal with a texture of its
// own name, which shows a clear page until the player gets dirty there.
const HumanoidDecal kHumanoidDirt[] = {
    {14, "dlbs", -14, 60, -4, 88, -7.6f, false}, {2, "dlfj", -16, 108, -3, 124, 11.6f, true},
    {15, "dlfk", -13, 30, -5, 48, 6.6f, true},   {19, "drbk", 5, 30, 13, 48, -6.6f, false},
    {18, "drbs", 4, 60, 14, 88, -7.6f, false},   {2, "drfj", 3, 108, 16, 124, 11.6f, true},
    {19, "drfk", 5, 30, 13, 48, 6.6f, true},     {18, "drfs", 4, 54, 14, 68, 7.6f, true},
};

ModelMesh dirtDecal(const HumanoidDecal& d) {
    const float nz = d.front ? 1.0f : -1.0f;
    const uint32_t white = 0xFFFFFFFFu;
    ModelMesh mesh;
    mesh.texture = d.key;
    mesh.cutout = true;
    mesh.vertices = {vertex(d.x0, d.y0, d.z, 0, 0, nz, white, 0, 1),
                     vertex(d.x1, d.y0, d.z, 0, 0, nz, white, 1, 1),
                     vertex(d.x1, d.y1, d.z, 0, 0, nz, white, 1, 0),
                     vertex(d.x0, d.y1, d.z, 0, 0, nz, white, 0, 0)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}
const HumanoidDecal kHumanoidDecals[] = {
    {3, "bnmb", -11, 108, 11, 138, -12.6f, false}, {3, "Tnme", -14, 139, 14, 147, -12.6f, false},
    {1, "Lnme", -14, 93, 14, 103, -10.6f, false},  {3, "fnmb", 4, 130, 14, 142, 12.6f, true},
    {18, "rnmb", 5, 70, 13, 84, 7.6f, true},       {14, "lnmb", -13, 70, -5, 84, 7.6f, true},
};

// The face: the front of the head shows the face texture's front (from column 102).
constexpr size_t kHumanoidHead = 5;
ModelMesh faceDecal() {
    const HumanoidBox& head = kHumanoidBoxes[kHumanoidHead];
    const float u0 = 102.0f / float(kFaceBaseWidth), z = head.z1 + 0.3f;
    const uint32_t white = 0xFFFFFFFFu;
    ModelMesh mesh;
    mesh.texture = kPlayerFaceTexture;
    mesh.vertices = {vertex(head.x0, head.y0, z, 0, 0, 1, white, u0, 1),
                     vertex(head.x1, head.y0, z, 0, 0, 1, white, 1, 1),
                     vertex(head.x1, head.y1, z, 0, 0, 1, white, 1, 0),
                     vertex(head.x0, head.y1, z, 0, 0, 1, white, u0, 0)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

} // namespace

ModelSource placeholderModelSource() {
    ModelSource m = model("placeholder", 0, 0.5f, 0, 1.0f);
    ModelMesh mesh;
    const uint32_t c = 0xFFFF00FFu;
    mesh.vertices = {
        vertex(-0.5f, 0, -0.5f, 0, 1, 0, c, 0, 0), vertex(0.5f, 0, -0.5f, 0, 1, 0, c, 1, 0),
        vertex(0.5f, 0, 0.5f, 0, 1, 0, c, 1, 1), vertex(-0.5f, 0, 0.5f, 0, 1, 0, c, 0, 1),
        vertex(0, 1, 0, 0, 1, 0, c, 0.5f, 0.5f)};
    mesh.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    m.parts.push_back(part("placeholder", mesh));
    return m;
}

const std::vector<std::string>& humanoidBoneNames() {
    static const std::vector<std::string> names = {
        "Root",       "Pelvis",     "Spine",     "Spine1", "Neck",       "Head",
        "L_Clavicle", "L_UpperArm", "L_Forearm", "L_Hand", "R_Clavicle", "R_UpperArm",
        "R_Forearm",  "R_Hand",     "L_Thigh",   "L_Calf", "L_Foot",     "L_Toe",
        "R_Thigh",    "R_Calf",     "R_Foot",    "R_Toe"};
    return names;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> buildSceneModels() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    auto add = [&](const std::string& file, const ModelSource& m) {
        out.emplace_back(file, buildModelObject({m}));
    };
    {
        // The humanoid: one box per bone, standing 180 units tall, eyes at 96 units of the
        // skeleton's scale; each bone's box is a named part. The kit is a texture of the model's
        // own, "kitc", which the player renderer replaces with the kit's colours: kit parts are
        // white and sample the row of their piece of kit; skin samples the white row.
        ModelSource m = model("player", 0, 90, 0, 110.0f);
        m.ownTexture = kPlayerKitTexture;
        const std::vector<std::string>& bones = humanoidBoneNames();
        for (size_t i = 0; i < bones.size(); ++i) {
            ModelMesh mesh;
            const HumanoidBox& b = kHumanoidBoxes[i];
            addKitBox(mesh, b);
            m.parts.push_back(part(bones[i], mesh));
            if (i == kHumanoidHead) m.parts.back().meshes.push_back(faceDecal());
            for (const HumanoidDecal& d : kHumanoidDecals)
                if (d.bone == i)
                    m.parts.back().meshes.push_back(
                        overlayDecal(d.key, d.x0, d.y0, d.x1, d.y1, d.z, d.front));
            for (const HumanoidDecal& d : kHumanoidDirt)
                if (d.bone == i) m.parts.back().meshes.push_back(dirtDecal(d));
            // The skeleton bone each piece moves with, by the piece's name.
            m.namedObjects.push_back(
                {"Bone::" + bones[i], floatBytes({float(kHumanoidSkeletonBone[i])})});
        }
        m.namedObjects.push_back({"BoneScale", floatBytes({kHumanoidBoneScale})});
        addLightEntry(m);
        add("data/scene/player.o", m);
    }
    {
        // The distant levels of detail: trunk, head and two legs.
        ModelSource m = model("player_lo", 0, 90, 0, 110.0f);
        m.ownTexture = kPlayerKitTexture;
        const HumanoidBox boxes[] = {{-20, 105, -12, 20, 148, 12, kKitShirt},
                                     {-16, 90, -10, 16, 105, 10, kKitShorts},
                                     {-10, 148, -11, 10, 180, 11, kKitSkin},
                                     {-15, 0, -7, -3, 92, 7, kKitSocks},
                                     {3, 0, -7, 15, 92, 7, kKitSocks}};
        ModelMesh mesh;
        for (const HumanoidBox& b : boxes)
            addKitBox(mesh, b);
        m.parts.push_back(part("body", mesh));
        addLightEntry(m);
        add("data/scene/player_lo.o", m);
    }
    return out;
}

} // namespace Tools
