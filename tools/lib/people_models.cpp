// The people of the default match: one model drawn for every player, official and manager, in
// rigid pieces that each follow a bone of the character skeleton (scene/people/bone_parts.h).
// The pieces are low-polygon shapes lofted along their bones in the skeleton's bind pose and its
// units (eyes at 96): a tapered trunk, rounded limbs, hands, boots, a head that wears the
// person's face and a cap of his hair. Kit pieces sample the kit texture ('kitc': shirt, shorts,
// socks rows) and skin and hair sample the person's face page, so that the kit's colours and the
// composed face's skin and hair colour every person; names and numbers are decals on the overlay
// canvas ('uniq'), the kit's dirt decals on its dirt pages.
#include "tools/lib/data_set.h"
#include "tools/lib/scene_models.h"

#include "anim/pose/character_skeleton.h"
#include "scene/people/hair_styles.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Tools {
namespace {

constexpr float kPi = 3.14159265f;

float clampf01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// Where a mesh takes its colour: a row of the kit texture, a texel of the face page, or one of
// the fixed colours of the props page.
enum class Paint { Shirt, Shorts, Socks, Boot, Skin, Hair, Face, Red, Yellow, White };

struct Look {
    const char* texture; // "" the model's own (the kit)
    float u, v;          // the texel sampled (all but the face)
    uint32_t argb;
};

Look lookOf(Paint p) {
    // The face page: hair over the side of the head at the top, skin below it.
    const float skinU = 30.0f / kFaceBaseWidth, skinV = 100.0f / kFaceBaseHeight;
    const float hairU = 30.0f / kFaceBaseWidth, hairV = 8.0f / kFaceBaseHeight;
    switch (p) {
    case Paint::Shirt:
        return {"", 0.5f, 0.125f, 0xFFFFFFFFu};
    case Paint::Shorts:
        return {"", 0.5f, 0.375f, 0xFFFFFFFFu};
    case Paint::Socks:
        return {"", 0.5f, 0.625f, 0xFFFFFFFFu};
    case Paint::Boot:
        return {kPlayerPropTexture, 0.125f, 0.5f, 0xFFFFFFFFu};
    case Paint::Red:
        return {kPlayerPropTexture, 0.375f, 0.5f, 0xFFFFFFFFu};
    case Paint::Yellow:
        return {kPlayerPropTexture, 0.625f, 0.5f, 0xFFFFFFFFu};
    case Paint::White:
        return {kPlayerPropTexture, 0.875f, 0.5f, 0xFFFFFFFFu};
    case Paint::Skin:
        return {kPlayerFaceTexture, skinU, skinV, 0xFFFFFFFFu};
    case Paint::Hair:
        return {kPlayerFaceTexture, hairU, hairV, 0xFFFFFFFFu};
    case Paint::Face:
        return {kPlayerFaceTexture, 0.0f, 0.0f, 0xFFFFFFFFu};
    }
    return {"", 0.5f, 0.875f, 0xFFFFFFFFu};
}

// A cross-section of a lofted piece: an ellipse about (x, z) at height y (or, for a piece lofted
// along z, about (x, y) at depth z).
struct Ring {
    float along;  // y (or z)
    float cx, cy; // the centre across: (x, z) (or (x, y))
    float rx, ry; // the half widths across
};

// Meshes of one piece by texture: every paint of the kit in one mesh, skin, face and hair in
// another (a mesh is a draw of its own).
struct Piece {
    std::vector<std::pair<std::string, ModelMesh>> meshes;
    ModelMesh& mesh(Paint p) {
        const std::string texture = lookOf(p).texture;
        for (auto& m : meshes)
            if (m.first == texture && !m.second.cutout) return m.second;
        meshes.push_back({texture, {}});
        meshes.back().second.texture = texture;
        return meshes.back().second;
    }
};

void addVertex(ModelMesh& m, float x, float y, float z, float nx, float ny, float nz, Paint p,
               float u = -1.0f, float v = -1.0f) {
    const Look l = lookOf(p);
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float k = len > 1e-6f ? 1.0f / len : 0.0f;
    m.vertices.push_back(
        {x, y, z, nx * k, ny * k, nz * k, l.argb, u >= 0.0f ? u : l.u, v >= 0.0f ? v : l.v});
}

// A loft through the rings, `sides` around, closed at both ends. `alongZ` lofts along z.
void loft(ModelMesh& m, const std::vector<Ring>& rings, int sides, Paint p, bool alongZ = false,
          bool capStart = true, bool capEnd = true) {
    const uint16_t base = uint16_t(m.vertices.size());
    auto place = [&](const Ring& r, float a, float* out, float* normal) {
        const float c = std::cos(a), s = std::sin(a);
        const float across = r.cx + r.rx * s, other = r.cy + r.ry * c;
        if (alongZ) {
            out[0] = across, out[1] = other, out[2] = r.along;
            normal[0] = s / std::max(r.rx, 0.1f), normal[1] = c / std::max(r.ry, 0.1f),
            normal[2] = 0;
        } else {
            out[0] = across, out[1] = r.along, out[2] = other;
            normal[0] = s / std::max(r.rx, 0.1f), normal[1] = 0,
            normal[2] = c / std::max(r.ry, 0.1f);
        }
    };
    for (const Ring& r : rings)
        for (int k = 0; k <= sides; ++k) {
            float at[3], n[3];
            place(r, 2.0f * kPi * float(k) / float(sides), at, n);
            addVertex(m, at[0], at[1], at[2], n[0], n[1], n[2], p);
        }
    const int row = sides + 1;
    const bool downward = !alongZ && rings.size() > 1 && rings[1].along < rings[0].along;
    for (size_t i = 0; i + 1 < rings.size(); ++i)
        for (int k = 0; k < sides; ++k) {
            const uint16_t a = uint16_t(base + i * row + k), b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + row), d = uint16_t(c + 1);
            // Faces outward whichever way the rings run.
            const bool flip = alongZ ? rings[1].along < rings[0].along : !downward;
            if (flip) {
                for (uint16_t v : {a, c, b, b, c, d})
                    m.indices.push_back(v);
            } else {
                for (uint16_t v : {a, b, c, b, d, c})
                    m.indices.push_back(v);
            }
        }
    auto cap = [&](size_t ringIndex, bool start) {
        const Ring& r = rings[ringIndex];
        const uint16_t centre = uint16_t(m.vertices.size());
        const float dir =
            ((start ? -1.0f : 1.0f) * (rings.back().along > rings.front().along ? 1.0f : -1.0f));
        if (alongZ)
            addVertex(m, r.cx, r.cy, r.along, 0, 0, dir, p);
        else
            addVertex(m, r.cx, r.along, r.cy, 0, dir, 0, p);
        const uint16_t first = uint16_t(m.vertices.size());
        for (int k = 0; k <= sides; ++k) {
            float at[3], n[3];
            place(r, 2.0f * kPi * float(k) / float(sides), at, n);
            if (alongZ)
                addVertex(m, at[0], at[1], at[2], 0, 0, dir, p);
            else
                addVertex(m, at[0], at[1], at[2], 0, dir, 0, p);
        }
        const bool flip = alongZ ? rings[1].along < rings[0].along : !downward;
        for (int k = 0; k < sides; ++k) {
            const uint16_t a = uint16_t(first + k), b = uint16_t(a + 1);
            if (start == flip) {
                for (uint16_t v : {centre, b, a})
                    m.indices.push_back(v);
            } else {
                for (uint16_t v : {centre, a, b})
                    m.indices.push_back(v);
            }
        }
    };
    if (capStart) cap(0, true);
    if (capEnd) cap(rings.size() - 1, false);
}

// The triangles of a grid of vertices from `base` on: rings + 1 rows of sides + 1 (the last of a
// row repeating the first's place), two triangles a cell.
void gridTriangles(ModelMesh& m, uint16_t base, int rings, int sides) {
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            const uint16_t i0 = uint16_t(base + r * (sides + 1) + s);
            const uint16_t i1 = uint16_t(i0 + sides + 1);
            for (uint16_t i : {i0, uint16_t(i0 + 1), i1, uint16_t(i0 + 1), uint16_t(i1 + 1), i1})
                m.indices.push_back(i);
        }
}

// An ellipsoid about (cx, cy, cz).
void ellipsoid(ModelMesh& m, float cx, float cy, float cz, float rx, float ry, float rz, int rings,
               int sides, Paint p) {
    const uint16_t base = uint16_t(m.vertices.size());
    for (int r = 0; r <= rings; ++r) {
        const float a = kPi * float(r) / float(rings);
        for (int s = 0; s <= sides; ++s) {
            const float b = 2.0f * kPi * float(s) / float(sides);
            const float nx = std::sin(a) * std::sin(b), ny = std::cos(a),
                        nz = std::sin(a) * std::cos(b);
            addVertex(m, cx + rx * nx, cy + ry * ny, cz + rz * nz, nx / rx, ny / ry, nz / rz, p);
        }
    }
    gridTriangles(m, base, rings, sides);
}

// The head: an egg wearing the face page, its front the composed face (columns 102 on, rows from
// the crown to the chin), its sides and back the page's side of the head; and over the crown and
// down the back, a cap of the hair colour.
constexpr float kHeadX = 0.0f, kHeadY = 94.0f, kHeadZ = 0.8f;
constexpr float kHeadRx = 5.0f, kHeadRy = 6.6f, kHeadRz = 5.8f;

void head(Piece& piece, bool detailed) {
    ModelMesh& m = piece.mesh(Paint::Face);
    const int rings = detailed ? 9 : 5, sides = detailed ? 14 : 8;
    const uint16_t base = uint16_t(m.vertices.size());
    const float front = 102.0f / kFaceBaseWidth;
    for (int r = 0; r <= rings; ++r) {
        const float a = kPi * float(r) / float(rings);
        for (int s = 0; s <= sides; ++s) {
            const float b = 2.0f * kPi * float(s) / float(sides) - kPi; // 0 faces +z
            const float nx = std::sin(a) * std::sin(b), ny = std::cos(a),
                        nz = std::sin(a) * std::cos(b);
            // The face narrows toward the chin.
            const float chin = ny < 0.0f ? 1.0f + 0.18f * ny : 1.0f;
            const float x = kHeadX + kHeadRx * nx * chin, y = kHeadY + kHeadRy * ny;
            const float z = kHeadZ + kHeadRz * nz * (nz > 0.0f ? chin : 1.0f);
            const float v = clampf01(float(r) / float(rings));
            const float across = b / kPi; // -1 .. 1 round the head, 0 in front
            float u;
            if (std::fabs(across) < 0.42f)
                u = front + (0.5f + across / 0.84f) * (1.0f - front);
            else
                u = (1.0f - (std::fabs(across) - 0.42f) / 0.58f) * (front - 2.0f / kFaceBaseWidth);
            addVertex(m, x, y, z, nx / kHeadRx, ny / kHeadRy, nz / kHeadRz, Paint::Face, u, v);
        }
    }
    gridTriangles(m, base, rings, sides);
    // Ears.
    if (detailed)
        for (float side : {1.0f, -1.0f})
            ellipsoid(piece.mesh(Paint::Skin), side * (kHeadRx - 0.2f), 94.4f, 0.4f, 0.7f, 1.5f,
                      1.0f, 3, 5, Paint::Skin);
}

// The hair styles' shapes. A cap is a shell over the crown, `lift` larger than the head, coming
// down `front` of the half turn from the crown to the chin in front and `back` behind (the sides
// between), `flare` more at its lower edge than at the crown; a crest is a ridge over the crown
// from the forehead to the nape.
enum class HairShape { Bald, Short, Crew, Long, Afro, Crest };
struct CapShape {
    float lift, front, back, flare;
};

void hairCap(ModelMesh& h, const CapShape& c, bool detailed) {
    const int sides = detailed ? 14 : 8, rings = detailed ? 5 : 3;
    const uint16_t base = uint16_t(h.vertices.size());
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s <= sides; ++s) {
            const float b = 2.0f * kPi * float(s) / float(sides) - kPi;
            const float back = 0.5f - 0.5f * std::cos(b);
            const float lowest = c.front + (c.back - c.front) * back;
            const float down = float(r) / float(rings);
            const float a = kPi * lowest * down;
            const float nx = std::sin(a) * std::sin(b), ny = std::cos(a),
                        nz = std::sin(a) * std::cos(b);
            const float out = c.lift + c.flare * down * down;
            addVertex(h, kHeadX + (kHeadRx + out) * nx,
                      kHeadY + 0.5f + (kHeadRy + c.lift * 0.66f) * ny,
                      kHeadZ - 0.3f + (kHeadRz + out) * nz, nx, ny, nz, Paint::Hair);
        }
    }
    gridTriangles(h, base, rings, sides);
}

// The hair of one shape, on the face page's hair texel; nothing for the bald.
ModelMesh hairMesh(HairShape shape, bool detailed) {
    ModelMesh h;
    h.texture = kPlayerFaceTexture;
    switch (shape) {
    case HairShape::Bald:
        break;
    case HairShape::Short: // to the top of the forehead, over the ears, to the nape
        hairCap(h, {0.45f, 0.28f, 0.7f, 0.0f}, detailed);
        break;
    case HairShape::Crew: // close cropped, a high hairline
        hairCap(h, {0.2f, 0.2f, 0.55f, 0.0f}, detailed);
        break;
    case HairShape::Long: // over the ears and the cheeks, down past the nape, hanging out
        hairCap(h, {0.55f, 0.3f, 0.98f, 1.6f}, detailed);
        break;
    case HairShape::Afro: // a round mass well clear of the head
        hairCap(h, {2.6f, 0.3f, 0.72f, -0.6f}, detailed);
        break;
    case HairShape::Crest: // a ridge over the crown, shaved at the sides
        ellipsoid(h, kHeadX, kHeadY + kHeadRy - 0.6f, kHeadZ - 0.6f, 1.3f, 2.6f, kHeadRz + 0.3f,
                  detailed ? 6 : 3, detailed ? 10 : 6, Paint::Hair);
        break;
    }
    return h;
}

// The shape of each hair style the face editor offers (the record's hair-geometry switches by
// column): style 0 is also the hair of everyone whose switches are all off.
constexpr HairShape kHairStyleShapes[kHairStyleCount] = {
    HairShape::Short, HairShape::Short, HairShape::Long,  HairShape::Bald, HairShape::Crest,
    HairShape::Afro,  HairShape::Crew,  HairShape::Long,  HairShape::Afro, HairShape::Crest,
    HairShape::Crew,  HairShape::Bald,  HairShape::Short, HairShape::Long, HairShape::Afro};

// The head's morph targets: what a head-morph weight does to the head and its hair at full
// strength (a face slider's end, weight 7), as an offset of a point of the bind-pose head.
constexpr float kFullMorphWeight = 7.0f;
enum class HeadShape {
    Wider,
    Narrower,
    BigNose,
    SmallNose,
    LongJaw,
    ShortJaw,
    HighBrow,
    LowBrow,
    FullCheeks,
    HollowCheeks
};
struct HeadMorph {
    uint32_t weight; // index of the head-morph weight
    HeadShape shape;
};
// Face width (slider 0: 11 down, 10 up), nose (slider 8: 0, 1), jaw (slider 7: 2, 8), brow
// (slider 9: 5, 3), cheeks (slider 11: 4, 9).
constexpr HeadMorph kHeadMorphs[] = {{10, HeadShape::Wider},     {11, HeadShape::Narrower},
                                     {1, HeadShape::BigNose},    {0, HeadShape::SmallNose},
                                     {8, HeadShape::LongJaw},    {2, HeadShape::ShortJaw},
                                     {3, HeadShape::HighBrow},   {5, HeadShape::LowBrow},
                                     {9, HeadShape::FullCheeks}, {4, HeadShape::HollowCheeks}};

void headMorphOffset(HeadShape shape, const ModelVertex& v, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    const float x = (v.x - kHeadX) / kHeadRx, y = (v.y - kHeadY) / kHeadRy,
                z = (v.z - kHeadZ) / kHeadRz;
    const float frontness = clampf01(z); // 0 at the sides and behind, 1 at the front
    const float below = clampf01(-y), above = clampf01(y);
    // A bump about a point of the face: 1 there, falling off over `radius` (head units).
    auto bump = [&](float cx, float cy, float radius) {
        const float dx = (x - cx) * kHeadRx, dy = (y - cy) * kHeadRy;
        const float d2 = (dx * dx + dy * dy) / (radius * radius);
        return frontness * std::exp(-d2);
    };
    switch (shape) {
    case HeadShape::Wider:
    case HeadShape::Narrower: {
        // Most across the cheeks and the jaw, less over the crown.
        const float amount = shape == HeadShape::Wider ? 1.8f : -1.2f;
        out[0] = x * amount * (1.0f - 0.6f * above);
        break;
    }
    case HeadShape::BigNose:
    case HeadShape::SmallNose: {
        const float g = bump(0.0f, -0.15f, 2.4f);
        const float k = shape == HeadShape::BigNose ? 1.0f : -0.5f;
        out[0] = x * kHeadRx * 0.35f * g * k;
        out[1] = -1.0f * g * k;
        out[2] = 2.6f * g * k;
        break;
    }
    case HeadShape::LongJaw:
    case HeadShape::ShortJaw: {
        const float k = shape == HeadShape::LongJaw ? 1.0f : -0.6f;
        out[1] = -1.6f * below * below * k;
        out[2] = 0.6f * below * frontness * k;
        break;
    }
    case HeadShape::HighBrow:
    case HeadShape::LowBrow: {
        const float g = bump(0.0f, 0.3f, 4.0f);
        const float k = shape == HeadShape::HighBrow ? 1.0f : -1.0f;
        out[1] = 0.8f * g * k;
        out[2] = 0.7f * g * std::fabs(k);
        break;
    }
    case HeadShape::FullCheeks:
    case HeadShape::HollowCheeks: {
        const float k = shape == HeadShape::FullCheeks ? 1.0f : -0.6f;
        const float g = bump(0.55f, -0.3f, 2.2f) + bump(-0.55f, -0.3f, 2.2f);
        out[0] = x * 1.4f * g * k;
        out[2] = 0.8f * g * k;
        break;
    }
    }
}

const PlayerOverlayRegion* overlayRegion(const char* key) {
    for (const PlayerOverlayRegion& r : kPlayerOverlayRegions)
        if (std::strcmp(r.key, key) == 0) return &r;
    return nullptr;
}

// A flat decal in the plane z = z, from (x0, y0) to (x1, y1), facing +z (`front`) or -z, showing
// the overlay canvas's region `key` (or the whole of texture `key` when it is no region) the right
// way round from the side it faces.
ModelMesh decal(const char* key, float x0, float y0, float x1, float y1, float z, bool front) {
    const PlayerOverlayRegion* r = overlayRegion(key);
    float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    if (r) {
        u0 = float(r->x) / kPlayerOverlayWidth;
        u1 = float(r->x + r->width) / kPlayerOverlayWidth;
        v0 = float(r->y) / kPlayerOverlayHeight;
        v1 = float(r->y + r->height) / kPlayerOverlayHeight;
    }
    // Seen from behind, +x is on the viewer's left.
    const float uLeft = front ? u0 : u1, uRight = front ? u1 : u0;
    const float nz = front ? 1.0f : -1.0f;
    const uint32_t white = 0xFFFFFFFFu;
    ModelMesh mesh;
    mesh.texture = r ? kPlayerOverlayTexture : key;
    mesh.cutout = true;
    mesh.vertices = {{x0, y0, z, 0, 0, nz, white, uLeft, v1},
                     {x1, y0, z, 0, 0, nz, white, uRight, v1},
                     {x1, y1, z, 0, 0, nz, white, uRight, v0},
                     {x0, y1, z, 0, 0, nz, white, uLeft, v0}};
    mesh.indices =
        front ? std::vector<uint16_t>{0, 1, 2, 0, 2, 3} : std::vector<uint16_t>{0, 2, 1, 0, 3, 2};
    return mesh;
}

// The trunk's cross-sections: hips, waist, chest and shoulders (half widths and depths).
const Ring kPelvisRings[] = {{44.0f, 0, 0.2f, 10.2f, 6.3f},
                             {48.0f, 0, 0.0f, 11.2f, 6.6f},
                             {53.0f, 0, 0.0f, 11.0f, 6.4f},
                             {58.5f, 0, 0.0f, 10.0f, 5.8f}};
const Ring kSpineRings[] = {{57.0f, 0, 0.0f, 10.2f, 5.9f},
                            {62.0f, 0, 0.1f, 9.8f, 5.6f},
                            {67.0f, 0, 0.3f, 10.4f, 6.0f},
                            {71.0f, 0, 0.4f, 11.0f, 6.5f}};
const Ring kChestRings[] = {{69.5f, 0, 0.4f, 10.9f, 6.4f}, {74.0f, 0, 0.6f, 11.6f, 6.9f},
                            {78.5f, 0, 0.3f, 12.2f, 6.4f}, {82.0f, 0, 0.0f, 10.5f, 5.2f},
                            {84.0f, 0, 0.0f, 7.0f, 4.4f},  {85.2f, 0, 0.1f, 4.4f, 3.8f}};

template <size_t N> std::vector<Ring> rings(const Ring (&r)[N]) {
    return std::vector<Ring>(r, r + N);
}

constexpr const char* kPiecesPartName = "Pieces";

// Adds a piece's mesh to the part's mesh drawn the same way (texture, cut-out, translucency),
// its vertices naming matrix `piece`.
void mergeMesh(ModelPart& into, const ModelMesh& mesh, uint8_t piece) {
    ModelMesh* same = nullptr;
    for (ModelMesh& m : into.meshes)
        if (m.texture == mesh.texture && m.cutout == mesh.cutout &&
            m.translucent == mesh.translucent && m.vertices.size() + mesh.vertices.size() <= 0xFFFF)
            same = &m;
    if (!same) {
        into.meshes.emplace_back();
        same = &into.meshes.back();
        same->texture = mesh.texture;
        same->cutout = mesh.cutout;
        same->translucent = mesh.translucent;
    }
    const uint16_t base = uint16_t(same->vertices.size());
    same->vertices.insert(same->vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
    same->pieces.insert(same->pieces.end(), mesh.vertices.size(), piece);
    for (uint16_t i : mesh.indices)
        same->indices.push_back(uint16_t(base + i));
}

// The pieces by part name, with the skeleton bone each follows.
struct PartPlan {
    const char* name;
    int bone;
};

} // namespace

ModelSource humanoidModel(bool detailed) {
    using namespace Animation;
    const int sides = detailed ? 10 : 5, trunk = detailed ? 14 : 7;
    ModelSource m;
    m.name = detailed ? "player" : "player_lo";
    m.sphere[0] = 0.0f;
    m.sphere[1] = 52.0f;
    m.sphere[2] = 0.0f;
    m.sphere[3] = 62.0f;
    m.ownTexture = kPlayerKitTexture;
    const std::vector<std::string>& names = humanoidBoneNames();
    // The names' parts in order, with the bone each follows. Parts named R_ stand at +x, the
    // skeleton's BONE_L_ side, as the earlier models' did: the side a viewer sees as the person's
    // right in the match's picture.
    const int bones[] = {BONE_ROOT,    BONE_PELVIS, BONE_SPINE,      BONE_CHEST,
                         BONE_NECK,    BONE_HEAD,   BONE_R_CLAVICLE, BONE_R_SHOULDER,
                         BONE_R_ELBOW, BONE_R_HAND, BONE_L_CLAVICLE, BONE_L_SHOULDER,
                         BONE_L_ELBOW, BONE_L_HAND, BONE_R_HIP,      BONE_R_KNEE,
                         BONE_R_ANKLE, BONE_R_BALL, BONE_L_HIP,      BONE_L_KNEE,
                         BONE_L_ANKLE, BONE_L_BALL};
    static_assert(std::size(bones) == 22, "a bone for every part");
    std::vector<Piece> pieces(names.size());
    // The trunk: shorts at the hips, the shirt over belly and chest.
    loft(pieces[1].mesh(Paint::Shorts), rings(kPelvisRings), trunk, Paint::Shorts, false, true,
         false);
    loft(pieces[2].mesh(Paint::Shirt), rings(kSpineRings), trunk, Paint::Shirt, false, false,
         false);
    loft(pieces[3].mesh(Paint::Shirt), rings(kChestRings), trunk, Paint::Shirt, false, false, true);
    // The neck and head.
    loft(pieces[4].mesh(Paint::Skin), {{83.0f, 0, 0.2f, 3.7f, 3.5f}, {90.5f, 0, 0.4f, 3.3f, 3.3f}},
         sides, Paint::Skin, false, false, false);
    head(pieces[5], detailed);
    for (int side = 0; side < 2; ++side) {
        // Part order: the L_ pieces at -x, then the R_ pieces at +x.
        const float x = side == 0 ? -14.0f : 14.0f, hipX = side == 0 ? -6.0f : 6.0f;
        const size_t arm = side == 0 ? 6 : 10, leg = side == 0 ? 14 : 18;
        // The shoulder under the shirt.
        ellipsoid(pieces[arm].mesh(Paint::Shirt), x * 0.86f, 79.0f, 0.2f, 4.6f, 3.6f, 4.2f,
                  detailed ? 5 : 3, sides, Paint::Shirt);
        // The upper arm: a short sleeve, then the arm to the elbow.
        loft(pieces[arm + 1].mesh(Paint::Shirt),
             {{79.0f, x, 0.2f, 3.5f, 3.6f},
              {71.0f, x, 0.0f, 3.3f, 3.3f},
              {68.0f, x, 0.0f, 3.35f, 3.35f}},
             sides, Paint::Shirt, false, false, true);
        loft(pieces[arm + 1].mesh(Paint::Skin),
             {{69.0f, x, 0.0f, 2.8f, 2.8f},
              {65.5f, x, 0.0f, 2.55f, 2.6f},
              {62.0f, x, 0.0f, 2.3f, 2.4f}},
             sides, Paint::Skin, false, false, false);
        ellipsoid(pieces[arm + 1].mesh(Paint::Skin), x, 62.6f, 0.0f, 2.3f, 2.3f, 2.4f, 3, sides,
                  Paint::Skin);
        // The forearm from the elbow to the wrist.
        loft(pieces[arm + 2].mesh(Paint::Skin),
             {{63.5f, x, 0.0f, 2.3f, 2.4f},
              {59.5f, x, 0.2f, 2.35f, 2.5f},
              {51.5f, x, 0.3f, 1.55f, 1.8f}},
             sides, Paint::Skin, false, true, false);
        // The hand: a flat mitten, thumb forward.
        loft(pieces[arm + 3].mesh(Paint::Skin),
             {{52.0f, x, 0.3f, 1.4f, 1.8f},
              {48.5f, x, 0.6f, 1.3f, 2.3f},
              {44.5f, x, 0.6f, 0.9f, 1.7f}},
             detailed ? 8 : 4, Paint::Skin);
        // The thigh: the shorts' leg, then bare to the knee.
        loft(pieces[leg].mesh(Paint::Shorts),
             {{53.0f, hipX, 0.3f, 6.0f, 6.0f},
              {45.0f, hipX * 1.05f, 0.3f, 5.6f, 5.6f},
              {38.5f, hipX * 1.05f, 0.5f, 5.2f, 5.3f}},
             sides, Paint::Shorts, false, false, true);
        loft(pieces[leg].mesh(Paint::Skin),
             {{39.5f, hipX, 0.6f, 4.5f, 4.6f},
              {32.0f, hipX, 0.6f, 3.9f, 4.1f},
              {25.5f, hipX, 0.5f, 3.3f, 3.5f}},
             sides, Paint::Skin, false, false, false);
        ellipsoid(pieces[leg].mesh(Paint::Skin), hipX, 26.0f, 0.6f, 3.3f, 3.0f, 3.5f, 3, sides,
                  Paint::Skin);
        // The shin: the sock from below the knee down over the calf to the boot.
        loft(pieces[leg + 1].mesh(Paint::Skin),
             {{26.5f, hipX, 0.5f, 3.3f, 3.5f}, {22.0f, hipX, 0.2f, 3.2f, 3.4f}}, sides, Paint::Skin,
             false, true, false);
        loft(pieces[leg + 1].mesh(Paint::Socks),
             {{22.5f, hipX, 0.1f, 3.45f, 3.6f},
              {17.0f, hipX, -0.4f, 3.5f, 3.9f},
              {10.0f, hipX, 0.0f, 2.6f, 2.7f},
              {5.0f, hipX, 0.0f, 2.1f, 2.3f}},
             sides, Paint::Socks, false, false, true);
        // The boot: heel to the ball of the foot, then the toe cap.
        loft(pieces[leg + 2].mesh(Paint::Boot),
             {{-3.2f, hipX, 2.4f, 2.0f, 2.4f},
              {0.0f, hipX, 3.0f, 2.35f, 3.0f},
              {3.5f, hipX, 2.2f, 2.5f, 2.2f},
              {6.2f, hipX, 1.7f, 2.55f, 1.7f}},
             sides, Paint::Boot, true);
        loft(pieces[leg + 3].mesh(Paint::Boot),
             {{6.0f, hipX, 1.7f, 2.55f, 1.7f},
              {8.5f, hipX, 1.3f, 2.2f, 1.3f},
              {10.0f, hipX, 1.0f, 1.4f, 0.9f}},
             sides, Paint::Boot, true);
    }
    if (detailed) {
        // The names and numbers on the kit: the number on the back of the shirt with the name
        // above it or below it, a small number on its front and numbers on the shorts' legs.
        const struct {
            size_t part;
            const char* key;
            float x0, y0, x1, y1, z;
            bool front;
        } decals[] = {
            {3, "bnmb", -5.2f, 67.5f, 5.2f, 77.5f, -6.75f, false},
            {3, "Tnme", -6.5f, 78.0f, 6.5f, 81.0f, -6.5f, false},
            {3, "fnmb", 2.5f, 73.5f, 6.5f, 77.5f, 7.7f, true},
            {2, "Lnme", -6.0f, 63.0f, 6.0f, 66.0f, -6.4f, false},
            {18, "rnmb", 4.0f, 44.0f, 8.0f, 48.0f, 6.2f, true},
            {14, "lnmb", -8.0f, 44.0f, -4.0f, 48.0f, 6.2f, true},
        };
        for (const auto& d : decals)
            pieces[d.part].meshes.push_back(
                {d.key, decal(d.key, d.x0, d.y0, d.x1, d.y1, d.z, d.front)});
        // The kit's eight dirt slots (the -x side is "left"): a decal each with a texture of its
        // own name, which shows a clear page until the player gets dirty there.
        const struct {
            size_t part;
            const char* key;
            float x0, y0, x1, y1, z;
            bool front;
        } dirt[] = {
            {14, "dlbs", -10.0f, 40.0f, -2.0f, 50.0f, -6.1f, false},
            {2, "dlfj", -8.0f, 58.0f, -1.0f, 68.0f, 6.6f, true},
            {15, "dlfk", -8.5f, 8.0f, -3.5f, 20.0f, 3.9f, true},
            {19, "drbk", 3.5f, 8.0f, 8.5f, 20.0f, -3.9f, false},
            {18, "drbs", 2.0f, 40.0f, 10.0f, 50.0f, -6.1f, false},
            {2, "drfj", 1.0f, 58.0f, 8.0f, 68.0f, 6.6f, true},
            {19, "drfk", 3.5f, 8.0f, 8.5f, 20.0f, 3.9f, true},
            {18, "drfs", 2.0f, 38.5f, 10.0f, 44.0f, 6.1f, true},
        };
        for (const auto& d : dirt)
            pieces[d.part].meshes.push_back(
                {d.key, decal(d.key, d.x0, d.y0, d.x1, d.y1, d.z, d.front)});
    }
    // Every piece but the head (whose mesh the face's morphs reshape) goes into the meshes of
    // one part by how they are drawn, each vertex naming its piece's matrix (the piece's part
    // index + 1): a person is then a few draws, not one a piece and texture. The pieces' parts
    // stay, empty, for their names and bones.
    ModelPart merged;
    merged.name = kPiecesPartName;
    constexpr size_t kHeadPiece = 5;
    for (size_t i = 0; i < names.size(); ++i) {
        ModelPart part;
        part.name = names[i];
        for (auto& mesh : pieces[i].meshes) {
            if (mesh.second.indices.empty()) continue;
            if (i == kHeadPiece)
                part.meshes.push_back(std::move(mesh.second));
            else
                mergeMesh(merged, mesh.second, uint8_t(i + 1));
        }
        m.parts.push_back(std::move(part));
        // The skeleton bone each piece moves with, by the piece's name.
        float bone = float(bones[i]);
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &bone, 4);
        m.namedObjects.push_back({"Bone::" + names[i], bytes});
    }
    // The hair, a piece of its own per style on the head bone; style 0 shows until the renderer
    // chooses another.
    for (int style = 0; style < kHairStyleCount; ++style) {
        ModelMesh hair = hairMesh(kHairStyleShapes[style], detailed);
        if (hair.indices.empty()) continue;
        ModelPart part;
        part.name = HAIR_partName(style);
        part.visible = style == 0;
        part.meshes.push_back(std::move(hair));
        m.parts.push_back(std::move(part));
        float bone = float(BONE_HEAD);
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &bone, 4);
        m.namedObjects.push_back({"Bone::" + m.parts.back().name, bytes});
    }
    // The near model's head and hair are one morph channel, so that the face sliders' weights
    // reshape them (playerHeadMorphTargets); a record per mesh, keyed by its order.
    if (detailed) {
        MorphChannel channel{kPlayerMorphChannel, {}};
        uint32_t mesh = 0;
        for (const ModelPart& part : m.parts)
            for (size_t k = 0; k < part.meshes.size(); ++k, ++mesh)
                if (part.name == "Head" || part.name.rfind("HairGeo", 0) == 0)
                    channel.records.push_back({int32_t(channel.records.size()), mesh});
        m.channels.push_back(std::move(channel));
    }
    // The referee's cards, one in each hand of each colour, hidden until a scripted scene shows
    // one (the record's card switches): Left in the hand of the L_ side (-x), Right in the other.
    if (detailed) {
        const struct {
            const char* name;
            Paint paint;
            float x;
            int bone;
        } cards[] = {{"CardRedLeft", Paint::Red, -14.0f, BONE_R_HAND},
                     {"CardRedRight", Paint::Red, 14.0f, BONE_L_HAND},
                     {"CardYellowLeft", Paint::Yellow, -14.0f, BONE_R_HAND},
                     {"CardYellowRight", Paint::Yellow, 14.0f, BONE_L_HAND}};
        for (const auto& c : cards) {
            ModelMesh mesh;
            mesh.texture = kPlayerPropTexture;
            // Held up between the fingers: 3 across and 4 tall, out past the end of the hand.
            const float x0 = c.x - 0.15f, x1 = c.x + 0.15f, y0 = 40.0f, y1 = 44.5f, z0 = -0.9f,
                        z1 = 2.4f;
            for (int f = 0; f < 2; ++f) {
                const float x = f == 0 ? x1 : x0, n = f == 0 ? 1.0f : -1.0f;
                addVertex(mesh, x, y0, z0, n, 0, 0, c.paint);
                addVertex(mesh, x, y0, z1, n, 0, 0, c.paint);
                addVertex(mesh, x, y1, z1, n, 0, 0, c.paint);
                addVertex(mesh, x, y1, z0, n, 0, 0, c.paint);
                const uint16_t base = uint16_t(mesh.vertices.size() - 4);
                const uint16_t order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
                for (uint16_t k : order[f])
                    mesh.indices.push_back(uint16_t(base + k));
            }
            ModelPart part;
            part.name = c.name;
            part.visible = false;
            part.meshes.push_back(std::move(mesh));
            m.parts.push_back(std::move(part));
            float bone = float(c.bone);
            std::vector<uint8_t> bytes(4);
            std::memcpy(bytes.data(), &bone, 4);
            m.namedObjects.push_back({std::string("Bone::") + c.name, bytes});
        }
    }
    // The linesman's flag, in the +x hand: a pole held along the forearm's line past the fist
    // and a chequered cloth of red and yellow at its end; shown for the linesmen alone.
    if (detailed) {
        ModelMesh mesh;
        mesh.texture = kPlayerPropTexture;
        const float x = 14.0f;
        auto quad = [&mesh](const float(*c)[3], float nx, Paint paint) {
            for (int side = 0; side < 2; ++side) {
                const uint16_t base = uint16_t(mesh.vertices.size());
                const float n = side == 0 ? nx : -nx;
                for (int k = 0; k < 4; ++k)
                    addVertex(mesh, c[k][0], c[k][1], c[k][2], n, 0, n == 0 ? 1.0f : 0.0f, paint);
                const uint16_t order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
                for (uint16_t k : order[side])
                    mesh.indices.push_back(uint16_t(base + k));
            }
        };
        const float pole[2][4][3] = {
            {{x - 0.3f, 50.0f, 0.6f},
             {x + 0.3f, 50.0f, 0.6f},
             {x + 0.3f, 20.0f, 0.6f},
             {x - 0.3f, 20.0f, 0.6f}},
            {{x, 50.0f, 0.3f}, {x, 50.0f, 0.9f}, {x, 20.0f, 0.9f}, {x, 20.0f, 0.3f}}};
        quad(pole[0], 0.0f, Paint::White);
        quad(pole[1], 1.0f, Paint::White);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const float y0 = 20.0f + 4.5f * float(i), z0 = 0.9f + 5.5f * float(j);
                const float cloth[4][3] = {
                    {x, y0, z0}, {x, y0, z0 + 5.5f}, {x, y0 + 4.5f, z0 + 5.5f}, {x, y0 + 4.5f, z0}};
                quad(cloth, 1.0f, (i + j) % 2 == 0 ? Paint::Red : Paint::Yellow);
            }
        ModelPart part;
        part.name = "LinesmanFlag";
        part.visible = false;
        part.meshes.push_back(std::move(mesh));
        m.parts.push_back(std::move(part));
        float bone = float(BONE_L_HAND);
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &bone, 4);
        m.namedObjects.push_back({"Bone::LinesmanFlag", bytes});
    }
    // The manager's trousers: legs of his suit's cloth over the bare thighs and the socks, down
    // to the boots, on the hip and knee bones; shown for the manager alone.
    for (int side = 0; side < 2; ++side) {
        const float hipX = side == 0 ? -6.0f : 6.0f;
        const int hip = side == 0 ? BONE_R_HIP : BONE_L_HIP;
        const int knee = side == 0 ? BONE_R_KNEE : BONE_L_KNEE;
        const struct {
            const char* name;
            int bone;
            std::vector<Ring> rings;
        } legs[] = {{side == 0 ? "TrousersThighL" : "TrousersThighR",
                     hip,
                     {{45.0f, hipX * 1.05f, 0.3f, 5.9f, 5.9f},
                      {32.0f, hipX, 0.6f, 4.5f, 4.7f},
                      {23.5f, hipX, 0.5f, 4.0f, 4.2f}}},
                    {side == 0 ? "TrousersShinL" : "TrousersShinR",
                     knee,
                     {{28.5f, hipX, 0.5f, 4.1f, 4.3f},
                      {16.0f, hipX, -0.3f, 4.1f, 4.4f},
                      {5.5f, hipX, 0.2f, 3.6f, 3.9f}}}};
        for (const auto& leg : legs) {
            ModelMesh mesh;
            mesh.texture = "";
            loft(mesh, leg.rings, sides, Paint::Shorts, false, false, true);
            ModelPart part;
            part.name = leg.name;
            part.visible = false;
            part.meshes.push_back(std::move(mesh));
            m.parts.push_back(std::move(part));
            float bone = float(leg.bone);
            std::vector<uint8_t> bytes(4);
            std::memcpy(bytes.data(), &bone, 4);
            m.namedObjects.push_back({std::string("Bone::") + leg.name, bytes});
        }
    }
    // The merged pieces last; the matrices their vertices name: the model's own and one a piece.
    m.parts.push_back(std::move(merged));
    {
        const float matrices = float(names.size() + 1);
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &matrices, 4);
        m.namedObjects.push_back({std::string("BonePalette::") + kPiecesPartName, bytes});
    }
    std::vector<uint8_t> light(28 * 4, 0);
    m.namedObjects.push_back({"Light::main", light});
    return m;
}

ModelSource playerHeadMorphTargets(const ModelSource& player) {
    ModelSource t;
    t.name = player.name + "morph_target";
    t.weights.assign(kHeadMorphWeightCount, 0.0f);
    std::vector<const ModelMesh*> meshes;
    for (const ModelPart& part : player.parts)
        for (const ModelMesh& mesh : part.meshes)
            meshes.push_back(&mesh);
    for (const MorphChannel& channel : player.channels) {
        MorphTarget target{channel.name, {}};
        for (const HeadMorph& morph : kHeadMorphs) {
            MorphBlock block{morph.weight, {}};
            for (const auto& [key, number] : channel.records) {
                const ModelMesh& mesh = *meshes.at(number);
                std::vector<float> offsets;
                bool moves = false;
                for (const ModelVertex& v : mesh.vertices) {
                    float o[3];
                    headMorphOffset(morph.shape, v, o);
                    for (float& c : o) {
                        c /= kFullMorphWeight;
                        moves = moves || std::fabs(c) > 1e-4f;
                        offsets.push_back(c);
                    }
                }
                if (!moves) continue;
                MorphDelta delta;
                delta.kind = 0;
                delta.components = 3;
                delta.elements = uint32_t(mesh.vertices.size());
                delta.offset = 0;
                delta.key = key;
                delta.values.resize(offsets.size() * sizeof(float));
                std::memcpy(delta.values.data(), offsets.data(), delta.values.size());
                block.deltas.push_back(std::move(delta));
            }
            if (!block.deltas.empty()) target.blocks.push_back(std::move(block));
        }
        t.targets.push_back(std::move(target));
    }
    return t;
}

} // namespace Tools
