// The generated surroundings: the stadium source is read strictly, the markings lie where the Laws
// of the Game put them on the match's field, and the goals stand where the match's ball meets
// them, their nets behind the goal lines; the crowd is one opaque layer over the steps; the sky's
// bottom is left out only where the ground hides all of it.
#include "match/pitch.h"
#include "scene/stadium/stadium.h"
#include "tools/lib/render_object_writer.h"
#include "tools/lib/stadium_models.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr float kUnitsPerMetre = 48.0f / 0.9144f;

std::string stadiumSourceText() {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/scene/stadium.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const Tools::ModelSource&
stadiumModelNamed(const std::vector<std::pair<std::string, Tools::ModelSource>>& models,
                  const std::string& file) {
    for (const auto& [name, m] : models)
        if (name == file) return m;
    static const Tools::ModelSource none;
    ADD_FAILURE() << file << " is not made";
    return none;
}

const Tools::ModelPart* stadiumPartNamed(const Tools::ModelSource& m, const std::string& name) {
    for (const Tools::ModelPart& p : m.parts)
        if (p.name == name) return &p;
    return nullptr;
}

// Whether the point (x, z) lies on the painted line: inside a triangle of the marking mesh where
// the texture is opaque (its core: u from 5 to 11 sixteenths, the marks' discs at u 0.5).
bool stadiumPointIsMarked(const Tools::ModelMesh& mesh, float x, float z) {
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Tools::ModelVertex& a = mesh.vertices[mesh.indices[t]];
        const Tools::ModelVertex& b = mesh.vertices[mesh.indices[t + 1]];
        const Tools::ModelVertex& c = mesh.vertices[mesh.indices[t + 2]];
        const float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        if (std::fabs(d) < 1e-6f) continue;
        const float wa = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        const float wb = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        const float wc = 1.0f - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const float u = wa * a.u + wb * b.u + wc * c.u;
        if (u >= 5.0f / 16.0f && u <= 11.0f / 16.0f) return true;
    }
    return false;
}

TEST(StadiumSource, TheDefaultSourceReadsAndAFaultyLineIsNamed) {
    Tools::StadiumSource source;
    std::string error;
    ASSERT_TRUE(Tools::parseStadiumSource(stadiumSourceText(), &source, &error)) << error;
    EXPECT_GE(source.advertisers.size(), 4u);
    EXPECT_FLOAT_EQ(source.lineWidth, 0.12f);

    const std::string board = "advertiser ACME 0x102030 0xFFFFFF\n";
    const struct {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"an unknown key", board + "stripes 18\ntribune 3\n", "line 3"},
        {"a line wider than the Laws allow", board + "line_width 0.15\n", "line 2"},
        {"a corner flag shorter than the Laws allow", board + "corner_flag 1.2\n", "line 2"},
        {"a number that is not one", board + "rows twenty\n", "line 2"},
        {"a colour out of range", board + "seat_colour 0x1000000\n", "line 2"},
        {"an advertiser without its colours", "advertiser ACME\n", "line 1"},
        {"no advertiser at all", "stripes 18\n", "no advertiser"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(Tools::parseStadiumSource(c.text, &source, &error)) << c.what;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.what << ": " << error;
    }
}

TEST(StadiumModels, TheMarkingsLieWhereTheLawsPutThem) {
    Tools::StadiumSource source;
    std::string error;
    ASSERT_TRUE(Tools::parseStadiumSource(stadiumSourceText(), &source, &error)) << error;
    const auto models = Tools::buildStadiumModelSources(source, 3570.0f, 5512.0f);
    const Tools::ModelPart* lines =
        stadiumPartNamed(stadiumModelNamed(models, "data/scene/pitch.o"), "lines");
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->meshes.size(), 1u);
    // Points in metres from the centre spot (x across the 68 m width, z along the 105 m length),
    // each on a line as the Laws draw it (12 cm wide, inside what it bounds) or just off one.
    const float hw = 34.0f, hl = 52.5f;
    const float c = 0.7071f;
    const struct {
        const char* what;
        float x, z;
        bool marked;
    } cases[] = {
        {"touch line", hw - 0.06f, 10.0f, true},
        {"inside the touch line", hw - 0.20f, 10.0f, false},
        {"outside the field", hw + 0.10f, 10.0f, false},
        {"goal line", 10.0f, -(hl - 0.06f), true},
        {"halfway line", 20.0f, 0.0f, true},
        {"beside the halfway line", 20.0f, 0.12f, false},
        {"centre circle", 0.0f, 9.15f - 0.06f, true},
        {"centre circle, on the diagonal", -(9.15f - 0.06f) * c, -(9.15f - 0.06f) * c, true},
        {"outside the centre circle", 0.0f, 9.15f + 0.10f, false},
        {"inside the centre circle", 0.0f, -(9.15f - 0.25f), false},
        {"centre mark", 0.0f, 0.0f, true},
        {"penalty mark", 0.0f, hl - 11.0f, true},
        {"beyond the penalty mark", 0.0f, hl - 11.0f + 0.25f, false},
        {"penalty area's front line", 5.0f, hl - 16.5f + 0.06f, true},
        {"penalty area's side line", 3.66f + 16.5f - 0.06f, hl - 10.0f, true},
        {"inside the penalty area", 3.66f + 16.5f - 0.30f, hl - 10.0f, false},
        {"goal area's front line", 2.0f, -(hl - 5.5f + 0.06f), true},
        {"goal area's side line", -(3.66f + 5.5f - 0.06f), -(hl - 3.0f), true},
        {"penalty arc", 0.0f, hl - 11.0f - (9.15f - 0.06f), true},
        {"the arc's circle inside the area", 9.09f * 0.94f, hl - 11.0f - 9.09f * 0.34f, false},
        {"corner arc", -hw + c * 0.94f, hl - c * 0.94f, true},
        {"inside the corner arc", -hw + 0.4f, hl - 0.4f, false},
    };
    for (const auto& p : cases)
        EXPECT_EQ(
            stadiumPointIsMarked(lines->meshes[0], p.x * kUnitsPerMetre, p.z * kUnitsPerMetre),
            p.marked)
            << p.what << " at (" << p.x << ", " << p.z << ") m";
}

TEST(StadiumModels, TheGoalsStandWhereTheMatchsBallMeetsThemWithTheirNetsBehind) {
    Tools::StadiumSource source;
    std::string error;
    ASSERT_TRUE(Tools::parseStadiumSource(stadiumSourceText(), &source, &error)) << error;
    const auto models = Tools::buildStadiumModelSources(source, 3570.0f, 5512.0f);
    const AI::PitchGeometry& g = AI::FIELD_get();
    for (const char* file : {"data/scene/goal_p.o", "data/scene/goal_n.o"}) {
        const float dir = std::string(file).find("_p") != std::string::npos ? 1.0f : -1.0f;
        const Tools::ModelPart* frame = stadiumPartNamed(stadiumModelNamed(models, file), "frame");
        ASSERT_NE(frame, nullptr) << file;
        // The posts' inner faces at the goal mouth's half width, the bar's underside at its height
        // (the posts and bar are round, twelve-sided; the bar's ends lie beyond the posts).
        float innerX = 1e9f, barUnder = 1e9f, postTop = 0;
        for (const Tools::ModelVertex& v : frame->meshes[0].vertices) {
            if (v.y < g.crossbarHeight * 0.9f) innerX = std::min(innerX, std::fabs(v.x));
            if (v.y > g.crossbarHeight * 0.5f &&
                std::fabs(v.x) > g.goalHalfWidth + g.postThickness * 0.99f)
                barUnder = std::min(barUnder, v.y);
            postTop = std::max(postTop, v.y);
        }
        EXPECT_NEAR(innerX, g.goalHalfWidth, 0.7f) << file;
        EXPECT_NEAR(barUnder, g.crossbarHeight, 0.7f) << file;
        EXPECT_NEAR(postTop, g.crossbarHeight + g.barThickness, 0.7f) << file;
        // The resting net hangs from the frame and runs back from the goal line, never onto the
        // field.
        const std::string netFile = std::string(file).replace(11, 4, "goalnet");
        const Tools::ModelPart* net = stadiumPartNamed(stadiumModelNamed(models, netFile), "net");
        ASSERT_NE(net, nullptr) << netFile;
        float front = 1e9f, back = 0, roof = 0;
        for (const Tools::ModelVertex& v : net->meshes[0].vertices) {
            front = std::min(front, dir * v.z);
            back = std::max(back, dir * v.z);
            roof = std::max(roof, v.y);
        }
        EXPECT_GE(front, 0.0f) << netFile;
        EXPECT_GT(back, 100.0f) << netFile;
        EXPECT_NEAR(roof, g.crossbarHeight, 0.7f) << netFile;
    }
}

// Whether the segment from `eye` to `to` crosses the triangle (a, b, c).
bool stadiumSegmentCrosses(const float eye[3], const float to[3], const Tools::ModelVertex& a,
                           const Tools::ModelVertex& b, const Tools::ModelVertex& c) {
    const float d[3] = {to[0] - eye[0], to[1] - eye[1], to[2] - eye[2]};
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z},
                e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                        d[0] * e2[1] - d[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-9f) return false;
    const float s[3] = {eye[0] - a.x, eye[1] - a.y, eye[2] - a.z};
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                        s[0] * e1[1] - s[1] * e1[0]};
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    const float t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && t > 0 && t <= 1;
}

// The crowd is what the software rasteriser fills most of: drawn as cards standing one behind
// another, every pixel of a stand was shaded three times over, with an alpha test. Seen from the
// pitch, a line of sight through any point of the crowd must cross it once, and nothing of it is
// cut out or blended.
TEST(StadiumModels, TheCrowdIsOneOpaqueLayerSeenFromThePitch) {
    Tools::StadiumSource source;
    std::string error;
    ASSERT_TRUE(Tools::parseStadiumSource(stadiumSourceText(), &source, &error)) << error;
    const auto models = Tools::buildStadiumModelSources(source, 3570.0f, 5512.0f);
    const Tools::ModelSource& crowd = stadiumModelNamed(models, "data/scene/crowd.o");
    std::vector<std::array<Tools::ModelVertex, 3>> triangles;
    for (const Tools::ModelPart& part : crowd.parts)
        for (const Tools::ModelMesh& mesh : part.meshes) {
            EXPECT_FALSE(mesh.cutout || mesh.translucent) << part.name;
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
                triangles.push_back({mesh.vertices[mesh.indices[t]],
                                     mesh.vertices[mesh.indices[t + 1]],
                                     mesh.vertices[mesh.indices[t + 2]]});
        }
    ASSERT_FALSE(triangles.empty());
    // Eyes where the match's cameras stand: low on the halfway line, high over it, behind a goal.
    const float eyes[][3] = {{0, 6 * kUnitsPerMetre, -20 * kUnitsPerMetre},
                             {-40 * kUnitsPerMetre, 25 * kUnitsPerMetre, 0},
                             {10 * kUnitsPerMetre, 12 * kUnitsPerMetre, 45 * kUnitsPerMetre}};
    int looked = 0, crossedMoreThanOnce = 0;
    for (const auto& eye : eyes)
        for (size_t k = 0; k < triangles.size(); k += 7) {
            // A point inside the triangle, and the line of sight carried on a little beyond it.
            const auto& tri = triangles[k];
            float to[3] = {(tri[0].x * 2 + tri[1].x + tri[2].x) / 4,
                           (tri[0].y * 2 + tri[1].y + tri[2].y) / 4,
                           (tri[0].z * 2 + tri[1].z + tri[2].z) / 4};
            for (int i = 0; i < 3; ++i)
                to[i] = eye[i] + (to[i] - eye[i]) * 1.001f;
            int crossings = 0;
            for (const auto& other : triangles)
                crossings += stadiumSegmentCrosses(eye, to, other[0], other[1], other[2]) ? 1 : 0;
            ++looked;
            crossedMoreThanOnce += crossings > 1 ? 1 : 0;
        }
    EXPECT_EQ(crossedMoreThanOnce, 0) << "of " << looked << " lines of sight";
}

TEST(StadiumModels, TheSkysBottomIsLeftOutOnlyWhereTheGroundHidesAllOfIt) {
    Tools::StadiumSource source;
    std::string error;
    ASSERT_TRUE(Tools::parseStadiumSource(stadiumSourceText(), &source, &error)) << error;
    const auto models = Tools::buildStadiumModelSources(source, 3570.0f, 5512.0f);
    using Triangle = std::array<Tools::ModelVertex, 3>;
    auto trianglesOf = [](const Tools::ModelPart* part, float lift) {
        std::vector<Triangle> out;
        if (!part) return out;
        for (const Tools::ModelMesh& mesh : part->meshes)
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                Triangle tri = {mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]],
                                mesh.vertices[mesh.indices[t + 2]]};
                for (Tools::ModelVertex& v : tri)
                    v.y += lift;
                out.push_back(tri);
            }
        return out;
    };
    // What hides the bottom: the ground and the grass, as made and as lifted by the pitch's
    // detail matrix.
    const Tools::ModelSource& surround = stadiumModelNamed(models, "data/scene/stadium.o");
    std::vector<Triangle> floors[2];
    for (int k = 0; k < 2; ++k) {
        floors[k] = trianglesOf(stadiumPartNamed(surround, "ground"), 0.0f);
        const std::vector<Triangle> grass = trianglesOf(
            stadiumPartNamed(stadiumModelNamed(models, "data/scene/pitch.o"), "grass"), 0.5f * k);
        ASSERT_FALSE(grass.empty());
        floors[k].insert(floors[k].end(), grass.begin(), grass.end());
    }
    const std::vector<Triangle> bottom = trianglesOf(
        stadiumPartNamed(stadiumModelNamed(models, "data/scene/sky_below.o"), "sky"), 0.0f);
    ASSERT_FALSE(bottom.empty());
    const float reach = surround.sphere[3] / std::sqrt(2.0f), farPlane = 20000.0f;
    const float m = kUnitsPerMetre;
    struct Case {
        float eye[3];
        bool hidden;
    };
    const Case cases[] = {
        {{0, 25 * m, -60 * m}, true},        // the broadcast camera over the halfway line
        {{-40 * m, 4 * m, 0}, true},         // low at the touch line
        {{10 * m, 15 * m, 75 * m}, true},    // behind a goal, over the stand
        {{-60 * m, 1.5f * m, 65 * m}, true}, // in a corner, at a player's height
        {{0, 120 * m, 0}, false},            // far above the stadium: the ground ends in view
        {{reach - 10 * m, 8 * m, 0}, false}, // out at the ground's edge
        {{0, 0.5f, 0}, false},               // at the grass
        {{0, -5, 0}, false},                 // under it
    };
    for (const Case& c : cases) {
        const bool hidden = RMSTADIUM_skyBelowHidden(c.eye, reach, farPlane);
        EXPECT_EQ(hidden, c.hidden) << c.eye[0] << " " << c.eye[1] << " " << c.eye[2];
        if (!hidden) continue;
        // Through the bottom's corners and points inside its triangles, every line of sight
        // from the eye (the dome is centred there) meets the ground or the grass first.
        int open = 0;
        for (const Triangle& tri : bottom)
            for (const auto& w : {std::array<float, 3>{1, 0, 0},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {0.5f, 0.5f, 0},
                                  {0.6f, 0.2f, 0.2f}}) {
                float to[3] = {tri[0].x * w[0] + tri[1].x * w[1] + tri[2].x * w[2],
                               tri[0].y * w[0] + tri[1].y * w[1] + tri[2].y * w[2],
                               tri[0].z * w[0] + tri[1].z * w[1] + tri[2].z * w[2]};
                const float length = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
                if (length < 1.0f) continue; // the pole, where the bottom's triangles meet
                for (int i = 0; i < 3; ++i)
                    to[i] = c.eye[i] + to[i] * (farPlane / length);
                for (const std::vector<Triangle>& floor : floors) {
                    bool met = false;
                    for (const Triangle& f : floor)
                        met = met || stadiumSegmentCrosses(c.eye, to, f[0], f[1], f[2]);
                    open += met ? 0 : 1;
                }
            }
        EXPECT_EQ(open, 0) << c.eye[0] << " " << c.eye[1] << " " << c.eye[2];
    }
}

} // namespace
