#include "tools/lib/scene_models.h"

#include "tools/lib/data_set.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Tools {
namespace {

ModelVertex vertex(float x, float y, float z, float nx, float ny, float nz, uint32_t argb, float u,
                   float v) {
    return ModelVertex{x, y, z, nx, ny, nz, argb, u, v};
}

// An axis-aligned box from (x0, y0, z0) to (x1, y1, z1), faces outward.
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
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            mesh.indices.push_back(uint16_t(base + i));
    }
}

// A flat rectangle at height y facing up.
void addQuad(ModelMesh& mesh, float x0, float z0, float x1, float z1, float y, uint32_t argb) {
    const uint16_t base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(vertex(x0, y, z0, 0, 1, 0, argb, 0, 0));
    mesh.vertices.push_back(vertex(x1, y, z0, 0, 1, 0, argb, 1, 0));
    mesh.vertices.push_back(vertex(x1, y, z1, 0, 1, 0, argb, 1, 1));
    mesh.vertices.push_back(vertex(x0, y, z1, 0, 1, 0, argb, 0, 1));
    for (uint16_t i : {0, 2, 1, 0, 3, 2})
        mesh.indices.push_back(uint16_t(base + i));
}

// A rectangle standing in the plane z = z, from (x0, y0) to (x1, y1), facing +z.
void addWall(ModelMesh& mesh, float x0, float y0, float x1, float y1, float z, uint32_t argb) {
    const uint16_t base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(vertex(x0, y0, z, 0, 0, 1, argb, 0, 1));
    mesh.vertices.push_back(vertex(x1, y0, z, 0, 0, 1, argb, 1, 1));
    mesh.vertices.push_back(vertex(x1, y1, z, 0, 0, 1, argb, 1, 0));
    mesh.vertices.push_back(vertex(x0, y1, z, 0, 0, 1, argb, 0, 0));
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        mesh.indices.push_back(uint16_t(base + i));
}

// A sphere of `rings` x `segments` quads.
void addSphere(ModelMesh& mesh, float radius, int rings, int segments, uint32_t argb) {
    const float pi = 3.14159265f;
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int r = 0; r <= rings; ++r) {
        const float a = pi * float(r) / float(rings);
        for (int s = 0; s <= segments; ++s) {
            const float b = 2.0f * pi * float(s) / float(segments);
            const float nx = std::sin(a) * std::cos(b), ny = std::cos(a),
                        nz = std::sin(a) * std::sin(b);
            mesh.vertices.push_back(vertex(nx * radius, ny * radius, nz * radius, nx, ny, nz, argb,
                                           float(s) / float(segments), float(r) / float(rings)));
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const uint16_t i0 = uint16_t(base + r * (segments + 1) + s);
            const uint16_t i1 = uint16_t(i0 + segments + 1);
            for (uint16_t i : {i0, i1, uint16_t(i0 + 1), uint16_t(i0 + 1), i1, uint16_t(i1 + 1)})
                mesh.indices.push_back(i);
        }
}

// Raw bytes of floats, for model entries.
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

ModelPart part(const std::string& name, ModelMesh mesh) {
    ModelPart p;
    p.name = name;
    p.meshes.push_back(std::move(mesh));
    return p;
}

// Models lit by the renderer's lights carry one "Light" entry the light block is copied into.
void addLightEntry(ModelSource& m) {
    m.namedObjects.push_back({"Light::main", floatBytes(std::vector<float>(28, 0.0f))});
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
    // Pitch units are centimetres: the pitch is 105 x 68 m, x across and z along it.
    const float halfWidth = 3400.0f, halfLength = 5250.0f;

    {
        ModelSource m = model("sky", 0, 0, 0, 60000.0f);
        ModelMesh mesh;
        addBox(mesh, -40000, -2000, -40000, 40000, 30000, 40000, 0xFF6FA8DCu);
        m.parts.push_back(part("sky", mesh));
        add("data/scene/sky.o", m);
    }
    {
        ModelSource m = model("stadium", 0, 1000, 0, 9000.0f);
        ModelMesh mesh;
        const uint32_t grey = 0xFF8C8C8Cu;
        const float gap = 800.0f, depth = 2500.0f, height = 2000.0f;
        addBox(mesh, -halfWidth - gap - depth, 0, -halfLength, -halfWidth - gap, height, halfLength,
               grey);
        addBox(mesh, halfWidth + gap, 0, -halfLength, halfWidth + gap + depth, height, halfLength,
               grey);
        addBox(mesh, -halfWidth, 0, -halfLength - gap - depth, halfWidth, height, -halfLength - gap,
               grey);
        addBox(mesh, -halfWidth, 0, halfLength + gap, halfWidth, height, halfLength + gap + depth,
               grey);
        m.parts.push_back(part("stands", mesh));
        addLightEntry(m);
        add("data/scene/stadium.o", m);
    }
    {
        ModelSource m = model("pitch", 0, 0, 0, 7000.0f);
        ModelMesh grass, lines;
        // The grass's own colour is darker than it shows: the lights of a day bring it up by
        // the renderer's ambient, and a night's weaker lights leave it darker.
        addQuad(grass, -halfWidth - 500, -halfLength - 500, halfWidth + 500, halfLength + 500, 0,
                0xFF005807u);
        const float w = 6.0f;
        addQuad(lines, -halfWidth, -halfLength, halfWidth, -halfLength + w, 1, 0xFFFFFFFFu);
        addQuad(lines, -halfWidth, halfLength - w, halfWidth, halfLength, 1, 0xFFFFFFFFu);
        addQuad(lines, -halfWidth, -halfLength, -halfWidth + w, halfLength, 1, 0xFFFFFFFFu);
        addQuad(lines, halfWidth - w, -halfLength, halfWidth, halfLength, 1, 0xFFFFFFFFu);
        addQuad(lines, -halfWidth, -w / 2, halfWidth, w / 2, 1, 0xFFFFFFFFu);
        m.parts.push_back(part("grass", grass));
        m.parts.push_back(part("lines", lines));
        addLightEntry(m);
        add("data/scene/pitch.o", m);
    }
    // The people, who follow the skeleton's bones.
    add("data/scene/player.o", humanoidModel(true));
    add("data/scene/player_lo.o", humanoidModel(false));
    {
        ModelSource m = model("Ball_match", 0, 0, 0, 12.0f);
        ModelMesh mesh;
        addSphere(mesh, 11.0f, 6, 8, 0xFFFFFFFFu);
        m.parts.push_back(part("ball", mesh));
        addLightEntry(m);
        add("data/scene/ball.o", m);
    }
    {
        // A goal frame at the origin, the goal line along x; posts 732 apart, bar at 244.
        ModelSource m = model("goal", 0, 120, 0, 420.0f);
        ModelMesh frame, net;
        const uint32_t white = 0xFFFFFFFFu;
        addBox(frame, -372, 0, -6, -360, 250, 6, white);
        addBox(frame, 360, 0, -6, 372, 250, 6, white);
        addBox(frame, -372, 244, -6, 372, 256, 6, white);
        m.parts.push_back(part("frame", frame));
        addWall(net, -366, 0, 366, 244, -200, 0x80E0E0E0u);
        m.parts.push_back(part("net", net));
        add("data/scene/goal.o", m);
    }
    {
        ModelSource m = model("cornerflag", 0, 80, 0, 90.0f);
        ModelMesh pole, flag;
        addBox(pole, -2, 0, -2, 2, 150, 2, 0xFFFFFF00u);
        addWall(flag, 2, 120, 35, 150, 0, 0xFFFF3030u);
        m.parts.push_back(part("pole", pole));
        m.parts.push_back(part("flag", flag));
        add("data/scene/cornerflag.o", m);
    }
    {
        ModelSource m = model("shadow", 0, 0, 0, 60.0f);
        ModelMesh mesh;
        addQuad(mesh, -40, -40, 40, 40, 0.5f, 0x60000000u);
        m.parts.push_back(part("shadow", mesh));
        add("data/scene/shadow.o", m);
    }
    {
        ModelSource m = model("indicator", 0, 0, 0, 60.0f);
        ModelMesh mesh;
        addQuad(mesh, -30, -30, 30, 30, 1.0f, 0xC0FFFF00u);
        m.parts.push_back(part("indicator", mesh));
        add("data/scene/indicator.o", m);
    }
    {
        ModelSource m = model("scoreboard", 0, 0, 0, 1000.0f);
        ModelMesh mesh;
        addWall(mesh, 20, 20, 220, 60, 0, 0xC0000000u);
        m.parts.push_back(part("panel", mesh));
        add("data/scene/scoreboard.o", m);
    }
    {
        ModelSource m = model("clock", 0, 0, 0, 1000.0f);
        ModelMesh mesh;
        addWall(mesh, 230, 20, 330, 60, 0, 0xC0000000u);
        m.parts.push_back(part("panel", mesh));
        add("data/scene/clock.o", m);
    }
    return out;
}

} // namespace Tools
