/*
 * Builds simple solids and flat shapes as triangle lists for model files, and wraps meshes into
 * parts and models. The shape functions append to the mesh they are given, so several can be
 * combined in one. Each takes the current vertex count as its base before adding vertices, and
 * offsets its indices by it. Indices are 16-bit, so one mesh has room for 65536 vertices at most.
 */
#include "tools/lib/model_shapes.h"

#include <cmath>
#include <cstring>

namespace Tools {

namespace {
constexpr float kPi = 3.14159265f;

// Splits four corners, the last four vertices added from base, into two triangles along the 0-2
// diagonal. The plain order faces the side from which the corners run anticlockwise; reversed
// faces the other side.
void pushQuadIndices(ModelMesh& mesh, uint16_t base, bool reversed) {
    static const uint16_t kFront[6] = {0, 1, 2, 0, 2, 3}, kBack[6] = {0, 2, 1, 0, 3, 2};
    for (uint16_t i : reversed ? kBack : kFront)
        mesh.indices.push_back(uint16_t(base + i));
}
} // namespace

ModelVertex vertex(float x, float y, float z, float nx, float ny, float nz, uint32_t argb, float u,
                   float v) {
    return ModelVertex{x, y, z, nx, ny, nz, argb, u, v};
}

// Each face has four vertices of its own, 24 in all, because corners shared between faces would
// need three different normals. The corners run anticlockwise seen from outside as long as x0 <
// x1, y0 < y1 and z0 < z1.
void addBox(ModelMesh& mesh, float x0, float y0, float z0, float x1, float y1, float z1,
            uint32_t argb) {
    struct Face {
        float n[3];
        float c[4][3];
    };
    const Face faces[6] = {
        {{0, 0, 1}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}},
        {{0, 0, -1}, {{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}},
        {{1, 0, 0}, {{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}},
        {{-1, 0, 0}, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}},
        {{0, 1, 0}, {{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}},
        {{0, -1, 0}, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}},
    };
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const Face& f : faces) {
        const uint16_t base = uint16_t(mesh.vertices.size());
        for (int k = 0; k < 4; ++k)
            mesh.vertices.push_back(vertex(f.c[k][0], f.c[k][1], f.c[k][2], f.n[0], f.n[1], f.n[2],
                                           argb, uv[k][0], uv[k][1]));
        pushQuadIndices(mesh, base, false);
    }
}

void addQuadUv(ModelMesh& mesh, float x0, float z0, float x1, float z1, float y, uint32_t argb,
               float u0, float v0, float u1, float v1) {
    const uint16_t base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(vertex(x0, y, z0, 0, 1, 0, argb, u0, v0));
    mesh.vertices.push_back(vertex(x1, y, z0, 0, 1, 0, argb, u1, v0));
    mesh.vertices.push_back(vertex(x1, y, z1, 0, 1, 0, argb, u1, v1));
    mesh.vertices.push_back(vertex(x0, y, z1, 0, 1, 0, argb, u0, v1));
    // With x0 < x1 and z0 < z1 these corners run clockwise seen from above, so the reversed order
    // is needed to match the upward normal.
    pushQuadIndices(mesh, base, true);
}

void addQuad(ModelMesh& mesh, float x0, float z0, float x1, float z1, float y, uint32_t argb) {
    addQuadUv(mesh, x0, z0, x1, z1, y, argb, 0, 0, 1, 1);
}

// An upright rectangle at a fixed z, facing +z when x0 < x1 and y0 < y1. The texture's v is 1
// along y0 and 0 along y1.
void addWall(ModelMesh& mesh, float x0, float y0, float x1, float y1, float z, uint32_t argb) {
    const uint16_t base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(vertex(x0, y0, z, 0, 0, 1, argb, 0, 1));
    mesh.vertices.push_back(vertex(x1, y0, z, 0, 0, 1, argb, 1, 1));
    mesh.vertices.push_back(vertex(x1, y1, z, 0, 0, 1, argb, 1, 0));
    mesh.vertices.push_back(vertex(x0, y1, z, 0, 0, 1, argb, 0, 0));
    pushQuadIndices(mesh, base, false);
}

// A sphere around the origin, with rings running from the +y pole to the -y pole. Both rings and
// segments must be at least 1, as the angles divide by them.
void addSphere(ModelMesh& mesh, float radius, int rings, int segments, uint32_t argb) {
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int r = 0; r <= rings; ++r) {
        const float a = kPi * float(r) / float(rings);
        // Goes one step past the full turn: the seam has two vertices at the same place, since u
        // must be 0 on one side and 1 on the other.
        for (int s = 0; s <= segments; ++s) {
            const float b = 2.0f * kPi * float(s) / float(segments);
            const float nx = std::sin(a) * std::cos(b), ny = std::cos(a),
                        nz = std::sin(a) * std::sin(b);
            mesh.vertices.push_back(vertex(nx * radius, ny * radius, nz * radius, nx, ny, nz, argb,
                                           float(s) / float(segments), float(r) / float(rings)));
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // A ring holds segments + 1 vertices, so i1 is the vertex straight below i0 on the
            // next ring.
            const uint16_t i0 = uint16_t(base + r * (segments + 1) + s);
            const uint16_t i1 = uint16_t(i0 + segments + 1);
            for (uint16_t i : {i0, i1, uint16_t(i0 + 1), uint16_t(i0 + 1), i1, uint16_t(i1 + 1)})
                mesh.indices.push_back(i);
        }
}

// A flat four-cornered face whose normal is computed from a, b and c alone, so d should lie in
// their plane. Corners (0,0,0), (1,0,0), (1,1,0) give the normal (0,0,1). A null uv selects the
// default corners below.
void addFace(ModelMesh& mesh, const float a[3], const float b[3], const float c[3],
             const float d[3], uint32_t argb, const float uv[4][2]) {
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // If a, b and c lie on one line the normal stays zero instead of being divided by zero.
    if (len > 0)
        for (float& v : n)
            v /= len;
    static const float kUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const float(*t)[2] = uv ? uv : kUv;
    const uint16_t base = uint16_t(mesh.vertices.size());
    const float* corners[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        mesh.vertices.push_back(vertex(corners[k][0], corners[k][1], corners[k][2], n[0], n[1],
                                       n[2], argb, t[k][0], t[k][1]));
    pushQuadIndices(mesh, base, false);
}

// An open tube from a to b without end caps. Each step around it adds a pair of vertices, one at a
// and one at b, so vertex 2 * s is at a and 2 * s + 1 at b.
void addRod(ModelMesh& mesh, const float a[3], const float b[3], float radius, int segments,
            uint32_t argb) {
    float axis[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Coinciding ends give no direction, so nothing is added; written this way the test also
    // catches NaN.
    if (!(len > 0)) return;
    for (float& v : axis)
        v /= len;
    // Two directions across the rod.
    const float helper[3] = {std::fabs(axis[1]) < 0.9f ? 0.0f : 1.0f,
                             std::fabs(axis[1]) < 0.9f ? 1.0f : 0.0f, 0.0f};
    float p[3] = {axis[1] * helper[2] - axis[2] * helper[1],
                  axis[2] * helper[0] - axis[0] * helper[2],
                  axis[0] * helper[1] - axis[1] * helper[0]};
    const float pl = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (float& v : p)
        v /= pl;
    // Needs no scaling: axis and p are unit vectors at right angles, so their cross product has
    // length 1.
    const float q[3] = {axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2],
                        axis[0] * p[1] - axis[1] * p[0]};
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int s = 0; s <= segments; ++s) {
        const float t = 2.0f * kPi * float(s) / float(segments);
        const float c = std::cos(t), sn = std::sin(t);
        const float n[3] = {c * p[0] + sn * q[0], c * p[1] + sn * q[1], c * p[2] + sn * q[2]};
        for (const float* end : {a, b})
            mesh.vertices.push_back(vertex(end[0] + radius * n[0], end[1] + radius * n[1],
                                           end[2] + radius * n[2], n[0], n[1], n[2], argb,
                                           float(s) / float(segments), end == a ? 0.0f : 1.0f));
    }
    for (int s = 0; s < segments; ++s) {
        const uint16_t i = uint16_t(base + 2 * s);
        for (uint16_t k : {i, uint16_t(i + 2), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + 2),
                           uint16_t(i + 3)})
            mesh.indices.push_back(k);
    }
}

// A flat ring section, with an inner and an outer vertex at each step. Angles are in radians from
// +x towards +z, and u is 0 on the inner edge and 1 on the outer.
void addArcBand(ModelMesh& mesh, float cx, float cz, float inner, float outer, float a0, float a1,
                int segments, float y, uint32_t argb) {
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int s = 0; s <= segments; ++s) {
        const float a = a0 + (a1 - a0) * float(s) / float(segments);
        const float c = std::cos(a), sn = std::sin(a);
        mesh.vertices.push_back(vertex(cx + inner * c, y, cz + inner * sn, 0, 1, 0, argb, 0, 0));
        mesh.vertices.push_back(vertex(cx + outer * c, y, cz + outer * sn, 0, 1, 0, argb, 1, 0));
    }
    // Faces up whichever way the arc turns.
    const bool upward = a1 > a0;
    for (int s = 0; s < segments; ++s) {
        const uint16_t i = uint16_t(base + 2 * s);
        if (upward)
            for (uint16_t k : {i, uint16_t(i + 2), uint16_t(i + 1), uint16_t(i + 1),
                               uint16_t(i + 2), uint16_t(i + 3)})
                mesh.indices.push_back(k);
        else
            for (uint16_t k : {i, uint16_t(i + 1), uint16_t(i + 2), uint16_t(i + 1),
                               uint16_t(i + 3), uint16_t(i + 2)})
                mesh.indices.push_back(k);
    }
}

void addDisc(ModelMesh& mesh, float cx, float cz, float radius, int segments, float y,
             uint32_t argb) {
    const uint16_t centre = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(vertex(cx, y, cz, 0, 1, 0, argb, 0.5f, 0.5f));
    // The last rim vertex repeats the first, so the loop below closes the circle without wrapping
    // its index.
    for (int s = 0; s <= segments; ++s) {
        const float a = 2.0f * kPi * float(s) / float(segments);
        mesh.vertices.push_back(vertex(cx + radius * std::cos(a), y, cz + radius * std::sin(a), 0,
                                       1, 0, argb, 0.5f, 0.5f));
    }
    for (int s = 0; s < segments; ++s)
        for (uint16_t k : {centre, uint16_t(centre + 2 + s), uint16_t(centre + 1 + s)})
            mesh.indices.push_back(k);
}

// Copies the floats as they lie in memory, so the bytes are in the order of the machine running
// the tool.
std::vector<uint8_t> floatBytes(const std::vector<float>& values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

ModelSource model(const std::string& name, float cx, float cy, float cz, float radius) {
    ModelSource m;
    m.name = name;
    m.sphere[0] = cx;
    m.sphere[1] = cy;
    m.sphere[2] = cz;
    m.sphere[3] = radius;
    return m;
}

// The mesh is taken by value and moved into the part, so a caller that passes a temporary avoids
// copying its vertices.
ModelPart part(const std::string& name, ModelMesh mesh) {
    ModelPart p;
    p.name = name;
    p.meshes.push_back(std::move(mesh));
    return p;
}

void addLightEntry(ModelSource& m) {
    // The entry's data is 28 zero floats, 112 bytes.
    m.namedObjects.push_back({"Light::main", floatBytes(std::vector<float>(28, 0.0f))});
}

} // namespace Tools
