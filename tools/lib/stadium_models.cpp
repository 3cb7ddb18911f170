#include "tools/lib/stadium_models.h"

#include "match/pitch.h"
#include "scene/stadium/stadium.h"
#include "tools/lib/model_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Tools {

namespace stadium_detail {

constexpr float kPi = 3.14159265f;
// Pitch units per metre: the match measures in 1/48 of a yard.
constexpr float kUnitsPerMetre = 48.0f / 0.9144f;

float units(float metres) {
    return metres * kUnitsPerMetre;
}

uint32_t opaque(uint32_t rgb) {
    return 0xFF000000u | (rgb & 0xFFFFFFu);
}

// A small deterministic hash, so that the crowd and the textures come out the same every build.
uint32_t hash(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    uint32_t h =
        a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// The field and the match's goals and areas, in pitch units.
struct Field {
    float hw, hl;
    AI::PitchGeometry g;
};

Field fieldOf(float width, float length) {
    Field f{};
    AI::FIELD_init(width, length);
    f.g = AI::FIELD_get();
    f.hw = f.g.halfWidth;
    f.hl = f.g.halfLength;
    return f;
}

// Where the stands begin: the first row's front edge, beyond the boards at the touch lines (x)
// and the goal lines (z).
struct Layout {
    float boardX, boardZ; // the boards' faces
    float standX, standZ; // the stands' front walls
    float base;           // the front row's height
    float depth, top;     // a stand's depth and its back row's height
    float roofY;          // the roof's height
};

Layout layoutOf(const StadiumSource& s, const Field& f) {
    Layout l{};
    l.boardX = f.hw + units(s.boardSide);
    l.boardZ = f.hl + units(s.boardEnd);
    l.standX = l.boardX + units(0.3f + s.standGap);
    l.standZ = l.boardZ + units(0.3f + s.standGap);
    l.base = units(1.6f);
    l.depth = units(s.rowDepth) * float(s.rows);
    l.top = l.base + units(s.rowRise) * float(s.rows);
    l.roofY = l.top + units(4.5f);
    return l;
}

// A stand along one side, described in its own frame: `along` runs the side's length, `out`
// away from the pitch; `place` turns (along, height, out) into model coordinates.
struct Side {
    float front; // distance of the front wall from the centre line of the pitch
    float half;  // half the stand's length
    int axis;    // 0: the stand faces along x (a touch-line stand), 1: along z
    float sign;  // which side of the pitch
    // The side as the match hides a stand the camera stands behind: "E" (+x), "W", "N" (+z), "S".
    const char* letter() const {
        return axis == 0 ? (sign > 0 ? "E" : "W") : (sign > 0 ? "N" : "S");
    }
    void place(float along, float height, float out, float p[3]) const {
        const float d = sign * (front + out);
        if (axis == 0) {
            p[0] = d, p[1] = height, p[2] = along;
        } else {
            p[0] = along, p[1] = height, p[2] = d;
        }
    }
};

std::vector<Side> sidesOf(const Layout& l) {
    // Touch-line stands run to the end stands' fronts; end stands run between the touch-line
    // stands' fronts, leaving the corners open.
    return {{l.standX, l.standZ, 0, 1.0f},
            {l.standX, l.standZ, 0, -1.0f},
            {l.standZ, l.standX, 1, 1.0f},
            {l.standZ, l.standX, 1, -1.0f}};
}

// The floodlight masts' feet: one behind each end of the two touch-line stands, just beyond
// the back of the roof. Not in the open corners: the corner and set-piece cameras look from the
// main stand across to the far corner, and a mast there would stand in the middle of their
// picture; behind a stand only its top shows, over the roof, at the picture's edge.
std::vector<std::array<float, 2>> floodlightMasts(const Layout& l) {
    const float x = l.standX + l.depth + units(1.5f), z = l.standZ - units(3.0f);
    return {{x, z}, {-x, z}, {x, -z}, {-x, -z}};
}

// A face given in a stand's frame: four corners (along, height, out).
void sideFace(ModelMesh& mesh, const Side& side, const float c[4][3], uint32_t argb,
              const float uv[4][2] = nullptr) {
    float p[4][3];
    for (int k = 0; k < 4; ++k)
        side.place(c[k][0], c[k][1], c[k][2], p[k]);
    addFace(mesh, p[0], p[1], p[2], p[3], argb, uv);
}

// ---- The pitch ----------------------------------------------------------------------------

constexpr float kLineHeight = 1.5f; // the markings lie just above the grass
// A marking is drawn as a band wider than the line whose texture is opaque over the line's own
// width and clear beside it ('line' page, kLineCore of its width): close by the band shows the
// line's true width, and far off, where a line is thinner than a pixel, the texture's smaller
// levels spread it into a faint but unbroken line instead of one that breaks into dashes.
constexpr float kLineCore = 6.0f / 16.0f;

// A straight marking whose centre line runs from (x0, z0) to (x1, z1).
void addLine(ModelMesh& mesh, float x0, float z0, float x1, float z1, float width) {
    const float dx = x1 - x0, dz = z1 - z0, len = std::hypot(dx, dz);
    if (!(len > 0)) return;
    const float band = width / kLineCore / 2;
    const float nx = -dz / len * band, nz = dx / len * band;
    const float a[3] = {x0 - nx, kLineHeight, z0 - nz}, b[3] = {x0 + nx, kLineHeight, z0 + nz};
    const float c[3] = {x1 + nx, kLineHeight, z1 + nz}, d[3] = {x1 - nx, kLineHeight, z1 - nz};
    const float v = len / (2 * band);
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, v}, {0, v}};
    addFace(mesh, a, b, c, d, 0xFFFFFFFFu, uv);
}

// A curved marking: the line's outer edge on radius r about (cx, cz), from angle a0 to a1.
void addCurve(ModelMesh& mesh, float cx, float cz, float r, float a0, float a1, int segments,
              float width) {
    const float middle = r - width / 2, band = width / kLineCore / 2;
    addArcBand(mesh, cx, cz, middle - band, middle + band, a0, a1, segments, kLineHeight,
               0xFFFFFFFFu);
}

ModelSource pitchModel(const StadiumSource& s, const Field& f) {
    ModelSource m = model("pitch", 0, 0, 0, std::hypot(f.hw, f.hl) + units(s.grassMargin));
    ModelMesh grass, lines;
    grass.texture = "grss";
    grass.tiled = true;
    grass.nearestMip = true;
    lines.texture = "line";
    lines.translucent = true;
    const float margin = units(s.grassMargin), tile = units(s.grassTile);
    const float x0 = -f.hw - margin, x1 = f.hw + margin;
    // Stripes across the field, continued into the grass beyond the goal lines.
    const float stripe = 2.0f * f.hl / float(std::max(1, s.stripes));
    const int before = int(std::ceil(margin / stripe));
    for (int k = -before; k < s.stripes + before; ++k) {
        const float z0 = std::max(-f.hl + float(k) * stripe, -f.hl - margin);
        const float z1 = std::min(-f.hl + float(k + 1) * stripe, f.hl + margin);
        if (z1 <= z0) continue;
        const uint32_t colour = opaque(s.stripeColours[(k % 2 + 2) % 2]);
        addQuadUv(grass, x0, z0, x1, z1, 0, colour, x0 / tile, z0 / tile, x1 / tile, z1 / tile);
    }
    // Each line lies inside what it bounds: the touch and goal lines inside the field, the areas'
    // lines inside the areas, the circles' lines inside their radius.
    const float w = units(s.lineWidth), h = w / 2;
    for (float sx : {-1.0f, 1.0f})
        addLine(lines, sx * (f.hw - h), -f.hl, sx * (f.hw - h), f.hl, w);
    for (float sz : {-1.0f, 1.0f})
        addLine(lines, -f.hw, sz * (f.hl - h), f.hw, sz * (f.hl - h), w);
    addLine(lines, -f.hw, 0, f.hw, 0, w);
    const float circle = f.g.centreCircleRadius, mark = units(s.markDiameter) / 2;
    addCurve(lines, 0, 0, circle, 0, 2 * kPi, 72, w);
    addDisc(lines, 0, 0, mark, 12, kLineHeight, 0xFFFFFFFFu);
    for (int end = 0; end < 2; ++end) {
        const float sg = end ? 1.0f : -1.0f;
        // An area: side lines from the goal line and a front line joining them.
        auto area = [&](float halfWidth, float depth) {
            const float front = f.hl - depth;
            for (float sx : {-1.0f, 1.0f})
                addLine(lines, sx * (halfWidth - h), sg * (f.hl - w), sx * (halfWidth - h),
                        sg * front, w);
            addLine(lines, -halfWidth, sg * (front + h), halfWidth, sg * (front + h), w);
        };
        area(f.g.goalAreaHalfWidth, f.g.goalAreaDepth);
        area(f.g.penaltyAreaHalfWidth, f.g.penaltyAreaDepth);
        const float spot = f.hl - f.g.penaltySpotDistance;
        addDisc(lines, 0, sg * spot, mark, 12, kLineHeight, 0xFFFFFFFFu);
        // The penalty arc: the part of the spot's circle outside the penalty area.
        const float reach = f.g.penaltyAreaDepth - f.g.penaltySpotDistance;
        const float half = std::acos(std::min(1.0f, reach / circle));
        const float towardCentre = end ? -kPi / 2 : kPi / 2;
        addCurve(lines, 0, sg * spot, circle, towardCentre - half, towardCentre + half, 24, w);
        // The corner arcs, a quarter circle into the field from each corner.
        for (float sx : {-1.0f, 1.0f}) {
            const float a0 = std::atan2(-sg, -sx);
            addCurve(lines, sx * f.hw, sg * f.hl, units(s.cornerArc), a0 - kPi / 4, a0 + kPi / 4, 8,
                     w);
        }
    }
    m.parts.push_back(part("grass", grass));
    m.parts.push_back(part("lines", lines));
    addLightEntry(m);
    return m;
}

// ---- Goals, nets and corner flags -----------------------------------------------------------

// The goal as the match has it: the posts' centre lines, the bar's height and the net's depth
// (the depth of the spring net that replaces the resting net when the ball strikes it).
struct GoalShape {
    float postX, postRadius, barY, netDepth, netTop;
};

GoalShape goalShapeOf(const Field& f) {
    GoalShape g{};
    g.postRadius = f.g.postThickness / 2;
    g.postX = f.g.goalHalfWidth + g.postRadius;
    g.barY = f.g.crossbarHeight + f.g.barThickness / 2;
    g.netDepth = 128.0f;
    g.netTop = f.g.crossbarHeight;
    return g;
}

// The frame of a goal whose net runs towards +z (dir 1) or -z (dir -1) from the goal line.
ModelSource goalModel(const Field& f, float dir) {
    const GoalShape g = goalShapeOf(f);
    ModelSource m = model(dir > 0 ? "goal_p" : "goal_n", 0, g.barY / 2, dir * g.netDepth / 2,
                          g.postX + g.netDepth);
    ModelMesh frame, support;
    const uint32_t white = 0xFFF6F6F6u, grey = 0xFFB8BCC0u;
    for (float sx : {-1.0f, 1.0f}) {
        const float foot[3] = {sx * g.postX, 0, 0}, head[3] = {sx * g.postX, g.barY, 0};
        addRod(frame, foot, head, g.postRadius, 12, white);
    }
    const float left[3] = {-g.postX - g.postRadius, g.barY, 0};
    const float right[3] = {g.postX + g.postRadius, g.barY, 0};
    addRod(frame, left, right, g.postRadius, 12, white);
    // The supports the net hangs on: back uprights, the roof's side bars and the bars along the
    // ground.
    const float d = dir * g.netDepth, top = g.netTop, r = 1.6f;
    for (float sx : {-1.0f, 1.0f}) {
        const float x = sx * g.postX;
        const float a[3] = {x, 0, d}, b[3] = {x, top, d}, c[3] = {x, top, 0}, e[3] = {x, 1, 0};
        const float e2[3] = {x, 1, d};
        addRod(support, a, b, r, 6, grey);
        addRod(support, c, b, r, 6, grey);
        addRod(support, e, e2, r, 6, grey);
    }
    const float bl[3] = {-g.postX, top, d}, br[3] = {g.postX, top, d};
    const float gl[3] = {-g.postX, 1, d}, gr[3] = {g.postX, 1, d};
    addRod(support, bl, br, r, 6, grey);
    addRod(support, gl, gr, r, 6, grey);
    m.parts.push_back(part("frame", frame));
    m.parts.push_back(part("support", support));
    addLightEntry(m);
    return m;
}

// The resting net on its frame: roof, back and sides, a see-through mesh of cords.
ModelSource goalNetModel(const Field& f, float dir) {
    const GoalShape g = goalShapeOf(f);
    ModelSource m = model(dir > 0 ? "goalnet_p" : "goalnet_n", 0, g.netTop / 2,
                          dir * g.netDepth / 2, g.postX + g.netDepth);
    ModelMesh net;
    net.texture = "nett";
    net.tiled = true;
    net.translucent = true;
    // The spring net repeats its cord page every 32 / 3 units; the resting net matches it.
    const float repeat = 32.0f / 3.0f;
    const uint32_t white = 0xFFFFFFFFu;
    const float x = g.postX, d = dir * g.netDepth, t = g.netTop;
    auto face = [&](const float a[3], const float b[3], const float c[3], const float e[3],
                    float u1, float v1) {
        const float uv[4][2] = {
            {0, 0}, {u1 / repeat, 0}, {u1 / repeat, v1 / repeat}, {0, v1 / repeat}};
        addFace(net, a, b, c, e, white, uv);
    };
    const float r0[3] = {-x, t, 0}, r1[3] = {x, t, 0}, r2[3] = {x, t, d}, r3[3] = {-x, t, d};
    face(r0, r1, r2, r3, 2 * x, g.netDepth);
    const float b0[3] = {-x, 0, d}, b1[3] = {x, 0, d}, b2[3] = {x, t, d}, b3[3] = {-x, t, d};
    face(b0, b1, b2, b3, 2 * x, t);
    for (float sx : {-1.0f, 1.0f}) {
        const float s0[3] = {sx * x, 0, 0}, s1[3] = {sx * x, 0, d}, s2[3] = {sx * x, t, d},
                    s3[3] = {sx * x, t, 0};
        face(s0, s1, s2, s3, g.netDepth, t);
    }
    m.parts.push_back(part("net", net));
    addLightEntry(m);
    return m;
}

// A corner flag as the corner manager turns it upright: built along +z (its height), the flag
// in the plane y = 0 flying towards +x.
ModelSource cornerFlagModel(const StadiumSource& s) {
    const float h = units(s.cornerFlag);
    ModelSource m = model("cornerflag", 0, 0, h / 2, h);
    ModelMesh pole, flag;
    const float foot[3] = {0, 0, 0}, head[3] = {0, 0, h};
    addRod(pole, foot, head, 1.3f, 6, 0xFFF0F0F0u);
    flag.texture = "flga";
    flag.cutout = true;
    const float fw = units(0.45f), fh = units(0.35f);
    const float a[3] = {0, 0, h - fh}, b[3] = {fw, 0, h - fh}, c[3] = {fw, 0, h}, d[3] = {0, 0, h};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    addFace(flag, a, b, c, d, 0xFFFFFFFFu, uv);
    m.parts.push_back(part("pole", pole));
    m.parts.push_back(part("flag", flag));
    addLightEntry(m);
    return m;
}

// ---- Stands, crowd, boards and floodlights --------------------------------------------------

// The stands: per side a part of concrete, one of seats and one of roof, named "<what>_<side>"
// so that the match can leave out the stand the camera stands behind (scene/stadium/crowd.h).
ModelSource standsModel(const StadiumSource& s, const Layout& l) {
    ModelSource m =
        model("stands", 0, l.top / 2, 0, std::hypot(l.standX + l.depth, l.standZ + l.depth));
    const uint32_t wall = opaque(s.standColour), seat = opaque(s.seatColour);
    const uint32_t roofColour = opaque(s.roofColour);
    const float rise = units(s.rowRise), depth = units(s.rowDepth);
    for (const Side& side : sidesOf(l)) {
        ModelMesh concrete, seats, roof;
        const float a0 = -side.half, a1 = side.half;
        // The front wall below the first row.
        const float front[4][3] = {{a0, 0, 0}, {a1, 0, 0}, {a1, l.base, 0}, {a0, l.base, 0}};
        sideFace(concrete, side, front, wall);
        for (int r = 0; r < s.rows; ++r) {
            const float h = l.base + rise * float(r), o = depth * float(r);
            const float tread[4][3] = {
                {a0, h, o}, {a1, h, o}, {a1, h, o + depth}, {a0, h, o + depth}};
            sideFace(seats, side, tread, seat);
            const float riser[4][3] = {{a0, h, o + depth},
                                       {a1, h, o + depth},
                                       {a1, h + rise, o + depth},
                                       {a0, h + rise, o + depth}};
            sideFace(concrete, side, riser, wall);
        }
        // The back wall, up to the roof, and the roof over the upper rows.
        const float back[4][3] = {
            {a0, 0, l.depth}, {a1, 0, l.depth}, {a1, l.roofY, l.depth}, {a0, l.roofY, l.depth}};
        sideFace(concrete, side, back, wall);
        const float over = l.depth * 0.45f;
        const float roofFace[4][3] = {{a0, l.roofY, over},
                                      {a1, l.roofY, over},
                                      {a1, l.roofY + units(1.5f), l.depth + units(1)},
                                      {a0, l.roofY + units(1.5f), l.depth + units(1)}};
        sideFace(roof, side, roofFace, roofColour);
        const float fascia[4][3] = {{a0, l.roofY - units(1.2f), over},
                                    {a1, l.roofY - units(1.2f), over},
                                    {a1, l.roofY, over},
                                    {a0, l.roofY, over}};
        sideFace(roof, side, fascia, roofColour);
        // The stand's two ends, along its rake.
        for (float a : {a0, a1}) {
            const float end[4][3] = {
                {a, 0, 0}, {a, 0, l.depth}, {a, l.roofY, l.depth}, {a, l.base, 0}};
            sideFace(concrete, side, end, wall);
        }
        const std::string letter = side.letter();
        m.parts.push_back(part("concrete_" + letter, concrete));
        m.parts.push_back(part("seats_" + letter, seats));
        m.parts.push_back(part("roof_" + letter, roof));
    }
    addLightEntry(m);
    return m;
}

// What stands round the field whatever the camera: the boards' backs and the floodlight masts.
ModelSource surroundModel(const StadiumSource& s, const Field& f, const Layout& l) {
    const float reach = std::max(l.standX, l.standZ) + l.depth + units(120.0f);
    // Its bounds are the ground's square's circumcircle: the stadium manager reads the ground's
    // reach from them.
    ModelSource m = model("stadium", 0, 0, 0, reach * std::sqrt(2.0f));
    ModelMesh frames;
    const float bh = units(s.boardHeight), bt = units(0.3f);
    const uint32_t boardBack = 0xFF303238u;
    addBox(frames, -l.boardX, 0, -l.boardZ, -l.boardX - bt, bh, l.boardZ, boardBack);
    addBox(frames, l.boardX, 0, -l.boardZ, l.boardX + bt, bh, l.boardZ, boardBack);
    addBox(frames, -l.boardX, 0, -l.boardZ - bt, l.boardX, bh, -l.boardZ, boardBack);
    addBox(frames, -l.boardX, 0, l.boardZ, l.boardX, bh, l.boardZ + bt, boardBack);
    const float mast = units(0.8f), mh = units(s.floodlightHeight);
    for (const auto& [cx, cz] : floodlightMasts(l))
        addBox(frames, cx - mast, 0, cz - mast, cx + mast, mh, cz + mast, 0xFF8A8E94u);
    m.parts.push_back(part("frames", frames));
    // The ground round the stadium, under the stands and far beyond them: a camera at a corner
    // or over a stand sees land, not a hole. It stops a metre inside the grass's edge (so that
    // no crack opens between the two), not under the whole pitch: there every pixel of it would
    // be drawn only to fail the depth test under the grass.
    ModelMesh ground;
    const float gx = f.hw + units(s.grassMargin) - units(1.0f);
    const float gz = f.hl + units(s.grassMargin) - units(1.0f);
    const uint32_t land = 0xFF4E5A48u;
    addQuad(ground, -reach, -reach, reach, -gz, kStadiumGroundY, land);
    addQuad(ground, -reach, gz, reach, reach, kStadiumGroundY, land);
    addQuad(ground, -reach, -gz, -gx, gz, kStadiumGroundY, land);
    addQuad(ground, gx, -gz, reach, gz, kStadiumGroundY, land);
    m.parts.push_back(part("ground", ground));
    addLightEntry(m);
    return m;
}

// The crowd: the seated supporters of each stand are painted on one surface lying on the seats'
// rake, over the front edges of the steps, so that every pixel of a stand is shaded once and
// needs no alpha test (the steps behind it fail the depth test unshaded). The surface is cut into
// blocks of eight seats, each block showing one of the four animation channels' frames and either
// home or away supporters (the frame's left or right half); a frame holds four rows of seats, so
// a block is a column of quads up the rake, one a frame.
constexpr int kSeatsPerBlock = 8, kRowsPerFrame = 4;

ModelSource crowdModel(const StadiumSource& s, const Layout& l) {
    ModelSource m =
        model("crowd", 0, l.top / 2, 0, std::hypot(l.standX + l.depth, l.standZ + l.depth));
    const float rise = units(s.rowRise), depth = units(s.rowDepth);
    const float block = units(s.seatWidth) * kSeatsPerBlock;
    // Just above the steps' edges, so that the seats never show through.
    const float lift = units(0.03f);
    const std::vector<Side> sides = sidesOf(l);
    for (size_t si = 0; si < sides.size(); ++si) {
        const Side& side = sides[si];
        ModelMesh channel[4];
        for (int c = 0; c < 4; ++c) {
            channel[c].texture = "cr_" + std::to_string(c);
            channel[c].nearestMip = true;
        }
        // The stand behind the goal at -z is the away end.
        const bool awayEnd = side.axis == 1 && side.sign < 0;
        // Lit as the supporters' fronts, facing the pitch, not as the slope they sit on.
        ModelMesh upright;
        const float face[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        sideFace(upright, side, face, 0xFFFFFFFFu);
        const ModelVertex& facing = upright.vertices[0];
        const int blocks = int(std::ceil(2 * side.half / block));
        for (int b = 0; b < blocks; ++b) {
            const float a0 = -side.half + block * float(b);
            const float a1 = std::min(side.half, a0 + block);
            const float used = (a1 - a0) / block;
            const bool away =
                awayEnd || float(hash(uint32_t(si), 0, uint32_t(b)) % 1000) < s.awayShare * 1000.0f;
            const float u0 = away ? 0.5f : 0.0f, u1 = u0 + 0.5f * used;
            // Seen from the pitch the block runs left to right as the texture does.
            const bool flip = (side.axis == 0) == (side.sign < 0);
            const int c = int(hash(uint32_t(si) + 7, 0, uint32_t(b)) % 4);
            ModelMesh& mesh = channel[c];
            for (int r0 = 0; r0 < s.rows; r0 += kRowsPerFrame) {
                const int r1 = std::min(s.rows, r0 + kRowsPerFrame);
                // The frame's bottom row is the front one.
                const float vFront = 1.0f, vBack = 1.0f - float(r1 - r0) / kRowsPerFrame;
                const float uv[4][2] = {{flip ? u1 : u0, vFront},
                                        {flip ? u0 : u1, vFront},
                                        {flip ? u0 : u1, vBack},
                                        {flip ? u1 : u0, vBack}};
                const float h0 = l.base + rise * float(r0) + lift, o0 = depth * float(r0);
                const float h1 = l.base + rise * float(r1) + lift, o1 = depth * float(r1);
                const float rake[4][3] = {{a0, h0, o0}, {a1, h0, o0}, {a1, h1, o1}, {a0, h1, o1}};
                sideFace(mesh, side, rake, 0xFFFFFFFFu, uv);
                for (size_t k = mesh.vertices.size() - 4; k < mesh.vertices.size(); ++k) {
                    ModelVertex& v = mesh.vertices[k];
                    v.nx = facing.nx, v.ny = facing.ny, v.nz = facing.nz;
                }
            }
        }
        for (int c = 0; c < 4; ++c)
            m.parts.push_back(part("crowd" + std::to_string(c) + "_" + side.letter(), channel[c]));
    }
    addLightEntry(m);
    return m;
}

// A bank of lamps at the top of each mast, facing the centre spot and tilted down to it: its
// four corners, bottom edge first. The lamps' model and the glows round them both take it.
using LampBank = std::array<std::array<float, 3>, 4>;
std::vector<LampBank> lampBanks(const StadiumSource& s, const Layout& l) {
    const float mh = units(s.floodlightHeight), lw = units(s.lampWidth) / 2,
                lh = units(s.lampHeight);
    std::vector<LampBank> banks;
    for (const auto& [cx, cz] : floodlightMasts(l)) {
        const float dist = std::hypot(cx, cz);
        const float inx = -cx / dist, inz = -cz / dist; // towards the centre
        const float acx = -inz, acz = inx;              // across the bank
        const float tilt = std::atan2(mh, dist);        // facing down to the centre
        const float up = std::cos(tilt), back = std::sin(tilt);
        const float bx = cx - inx * units(0.8f), bz = cz - inz * units(0.8f);
        banks.push_back(
            {{{bx - acx * lw, mh, bz - acz * lw},
              {bx + acx * lw, mh, bz + acz * lw},
              {bx + acx * lw - inx * lh * back, mh + lh * up, bz + acz * lw - inz * lh * back},
              {bx - acx * lw - inx * lh * back, mh + lh * up, bz - acz * lw - inz * lh * back}}});
    }
    return banks;
}

// The boards' faces and the floodlights' lamps: lit from within, so drawn as they are.
constexpr int kBoardPanels = 8; // panels stacked in the board texture

ModelSource glowModel(const StadiumSource& s, const Layout& l) {
    ModelSource m =
        model("glow", 0, 0, 0, std::hypot(l.standX + l.depth, l.standZ + l.depth) + 2000);
    ModelMesh boards, lamps;
    boards.texture = "adbd";
    lamps.texture = "lamp";
    const float bh = units(s.boardHeight), panel = units(6.0f);
    const int advertisers = std::max(1, int(s.advertisers.size()));
    int next = 0;
    // Along each run of boards, panel after panel facing the pitch.
    auto run = [&](float fixed, int axis, float sign, float half) {
        const int count = int(std::ceil(2 * half / panel));
        for (int k = 0; k < count; ++k) {
            const float a0 = -half + panel * float(k), a1 = std::min(half, a0 + panel);
            const int which = next++ % std::min(advertisers, kBoardPanels);
            const float v0 = float(which) / kBoardPanels, v1 = float(which + 1) / kBoardPanels;
            const float used = (a1 - a0) / panel;
            float p[4][3];
            const float along[4] = {a0, a1, a1, a0}, height[4] = {0, 0, bh, bh};
            for (int c = 0; c < 4; ++c) {
                if (axis == 0)
                    p[c][0] = sign * fixed, p[c][1] = height[c], p[c][2] = along[c];
                else
                    p[c][0] = along[c], p[c][1] = height[c], p[c][2] = sign * fixed;
            }
            // Read left to right from the pitch.
            const bool flip = (axis == 0) == (sign < 0);
            const float ua = flip ? used : 0, ub = flip ? 0 : used;
            const float uv[4][2] = {{ua, v1}, {ub, v1}, {ub, v0}, {ua, v0}};
            addFace(boards, p[0], p[1], p[2], p[3], 0xFFFFFFFFu, uv);
        }
    };
    run(l.boardX - 4.0f, 0, 1, l.boardZ);
    run(l.boardX - 4.0f, 0, -1, l.boardZ);
    run(l.boardZ - 4.0f, 1, 1, l.boardX);
    run(l.boardZ - 4.0f, 1, -1, l.boardX);
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const LampBank& bank : lampBanks(s, l))
        addFace(lamps, bank[0].data(), bank[1].data(), bank[2].data(), bank[3].data(), 0xFFFFFFFFu,
                uv);
    m.parts.push_back(part("boards", boards));
    m.parts.push_back(part("lamps", lamps));
    return m;
}

// ---- Sky and ball ---------------------------------------------------------------------------

// A sphere round the eye (the stadium manager keeps it centred there), well inside the cameras'
// far plane so that no view cuts it open; its texture runs from the horizon (v = 1) to the top
// (v = 0), and below the horizon it keeps the horizon's colour down to a closed bottom, so that a
// camera outside the stands, looking down past the ground, still sees sky and not the bare
// screen. The bottom, below kSkyBandLowest, is a model of its own ("sky_below"): the stadium
// manager leaves it out while the ground hides it, which is nearly always.
constexpr float kSkyRadius = 12000.0f;
constexpr int kSkySegments = 16;

// The dome's rings from the lowest up, each an elevation and its texture row.
ModelSource skyRingsModel(const char* name, const std::vector<std::pair<float, float>>& rings) {
    ModelSource m = model(name, 0, 0, 0, kSkyRadius);
    ModelMesh mesh;
    mesh.texture = "skyt";
    for (const auto& [e, v] : rings)
        for (int k = 0; k <= kSkySegments; ++k) {
            const float a = 2 * kPi * float(k) / kSkySegments;
            const float x = std::cos(e) * std::cos(a), y = std::sin(e),
                        z = std::cos(e) * std::sin(a);
            mesh.vertices.push_back(vertex(x * kSkyRadius, y * kSkyRadius, z * kSkyRadius, -x, -y,
                                           -z, 0xFFFFFFFFu, float(k) / kSkySegments, v));
        }
    for (int r = 0; r + 1 < int(rings.size()); ++r)
        for (int k = 0; k < kSkySegments; ++k) {
            const uint16_t i0 = uint16_t(r * (kSkySegments + 1) + k),
                           i1 = uint16_t(i0 + kSkySegments + 1);
            for (uint16_t i : {i0, i1, uint16_t(i0 + 1), uint16_t(i0 + 1), i1, uint16_t(i1 + 1)})
                mesh.indices.push_back(i);
        }
    m.parts.push_back(part("sky", mesh));
    return m;
}

ModelSource skyModel() {
    constexpr int kUpper = 6;
    const float low = -kSkyBandLowest;
    std::vector<std::pair<float, float>> rings;
    for (int r = 0; r <= kUpper; ++r)
        rings.emplace_back(low + (kPi / 2 - low) * float(r) / kUpper, 1.0f - float(r) / kUpper);
    return skyRingsModel("Sky_dome", rings);
}

ModelSource skyBelowModel() {
    return skyRingsModel("Sky_below", {{-kPi / 2, 1.0f}, {-kSkyBandLowest, 1.0f}});
}

// The match's ball at its radius (the world update lifts the ball's centre by it), or `scale`
// times as large, seen from afar.
ModelSource ballModel(float scale) {
    const float radius = 6.75f * scale;
    ModelSource m = model("Ball_match", 0, 0, 0, radius + 1);
    ModelMesh mesh;
    addSphere(mesh, radius, 8, 12, 0xFFFFFFFFu);
    m.ownTexture = "ball";
    m.parts.push_back(part("ball", mesh));
    addLightEntry(m);
    return m;
}

} // namespace stadium_detail

bool parseStadiumSource(const std::string& text, StadiumSource* out, std::string* error) {
    *out = StadiumSource{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        std::vector<std::string> v;
        for (std::string w; words >> w;)
            v.push_back(w);
        auto num = [&](size_t i, float* f) {
            if (i >= v.size()) return false;
            char* end = nullptr;
            *f = std::strtof(v[i].c_str(), &end);
            return end && *end == 0 && std::isfinite(*f);
        };
        auto colour = [&](size_t i, uint32_t* c) {
            if (i >= v.size()) return false;
            char* end = nullptr;
            const unsigned long x = std::strtoul(v[i].c_str(), &end, 0);
            if (!end || *end || x > 0xFFFFFFul) return false;
            *c = uint32_t(x);
            return true;
        };
        auto count = [&](size_t i, int* n, int lo, int hi) {
            float f = 0;
            if (!num(i, &f) || f != std::floor(f) || f < float(lo) || f > float(hi)) return false;
            *n = int(f);
            return true;
        };
        bool ok = true;
        if (key == "grass_margin")
            ok = num(0, &out->grassMargin) && out->grassMargin >= 0 && out->grassMargin <= 40;
        else if (key == "stripes")
            ok = count(0, &out->stripes, 1, 60);
        else if (key == "stripe_colours")
            ok = colour(0, &out->stripeColours[0]) && colour(1, &out->stripeColours[1]);
        else if (key == "grass_tile")
            ok = num(0, &out->grassTile) && out->grassTile > 0.1f;
        else if (key == "line_width")
            ok = num(0, &out->lineWidth) && out->lineWidth > 0 && out->lineWidth <= 0.12f;
        else if (key == "mark_diameter")
            ok = num(0, &out->markDiameter) && out->markDiameter > 0 && out->markDiameter < 1;
        else if (key == "corner_arc")
            ok = num(0, &out->cornerArc) && out->cornerArc > 0 && out->cornerArc < 5;
        else if (key == "corner_flag")
            ok = num(0, &out->cornerFlag) && out->cornerFlag >= 1.5f && out->cornerFlag < 5;
        else if (key == "boards")
            ok = num(0, &out->boardHeight) && num(1, &out->boardSide) && num(2, &out->boardEnd) &&
                 out->boardHeight > 0 && out->boardSide > 0.5f && out->boardEnd > 0.5f;
        else if (key == "advertiser") {
            StadiumAdvertiser a;
            ok = v.size() == 3 && colour(1, &a.background) && colour(2, &a.lettering);
            if (ok) {
                a.name = v[0];
                std::replace(a.name.begin(), a.name.end(), '_', ' ');
                out->advertisers.push_back(a);
            }
        } else if (key == "stand_gap")
            ok = num(0, &out->standGap) && out->standGap >= 0;
        else if (key == "rows")
            ok = count(0, &out->rows, 1, 60);
        else if (key == "row_depth")
            ok = num(0, &out->rowDepth) && out->rowDepth > 0.3f;
        else if (key == "row_rise")
            ok = num(0, &out->rowRise) && out->rowRise > 0;
        else if (key == "seat_width")
            ok = num(0, &out->seatWidth) && out->seatWidth > 0.3f;
        else if (key == "stand_colour")
            ok = colour(0, &out->standColour);
        else if (key == "seat_colour")
            ok = colour(0, &out->seatColour);
        else if (key == "roof_colour")
            ok = colour(0, &out->roofColour);
        else if (key == "away_share")
            ok = num(0, &out->awayShare) && out->awayShare >= 0 && out->awayShare <= 1;
        else if (key == "floodlight")
            ok = num(0, &out->floodlightHeight) && num(1, &out->lampWidth) &&
                 num(2, &out->lampHeight) && out->floodlightHeight > 5;
        else
            return fail("unknown key '" + key + "'");
        if (!ok) return fail("bad value for '" + key + "'");
    }
    if (out->advertisers.empty()) return fail("no advertiser");
    return true;
}

void fieldSizeFromBallSettings(const std::string& ballIni, float* width, float* length) {
    *width = 3570.0f;
    *length = 5512.0f;
    std::istringstream in(ballIni);
    std::string line;
    while (std::getline(in, line)) {
        float v = 0;
        char key[32] = {};
        if (std::sscanf(line.c_str(), " %31[A-Z_] = %f", key, &v) != 2 || !(v > 0)) continue;
        if (std::string(key) == "FIELD_WIDTH") *width = v;
        if (std::string(key) == "FIELD_LENGTH") *length = v;
    }
}

std::vector<std::array<float, 3>> stadiumFloodlightLamps(const StadiumSource& s, float fieldWidth,
                                                         float fieldLength) {
    using namespace stadium_detail;
    std::vector<std::array<float, 3>> centres;
    for (const LampBank& bank : lampBanks(s, layoutOf(s, fieldOf(fieldWidth, fieldLength)))) {
        std::array<float, 3> c{};
        for (const auto& corner : bank)
            for (int k = 0; k < 3; ++k)
                c[k] += corner[k] / 4;
        centres.push_back(c);
    }
    return centres;
}

StadiumStands stadiumTouchLineStands(const StadiumSource& s, float fieldWidth, float fieldLength) {
    using namespace stadium_detail;
    const Layout l = layoutOf(s, fieldOf(fieldWidth, fieldLength));
    return {l.standX, l.depth, l.standZ, l.base, l.top};
}

std::vector<std::pair<std::string, ModelSource>>
buildStadiumModelSources(const StadiumSource& s, float fieldWidth, float fieldLength) {
    using namespace stadium_detail;
    const Field f = fieldOf(fieldWidth, fieldLength);
    const Layout l = layoutOf(s, f);
    return {{"data/scene/pitch.o", pitchModel(s, f)},
            {"data/scene/stadium.o", surroundModel(s, f, l)},
            {"data/scene/stands.o", standsModel(s, l)},
            {"data/scene/crowd.o", crowdModel(s, l)},
            {"data/scene/glow.o", glowModel(s, l)},
            {"data/scene/goal_p.o", goalModel(f, 1)},
            {"data/scene/goal_n.o", goalModel(f, -1)},
            {"data/scene/goalnet_p.o", goalNetModel(f, 1)},
            {"data/scene/goalnet_n.o", goalNetModel(f, -1)},
            {"data/scene/cornerflag.o", cornerFlagModel(s)},
            {"data/scene/sky.o", skyModel()},
            {"data/scene/sky_below.o", skyBelowModel()},
            {"data/scene/ball.o", ballModel(1.0f)},
            {"data/scene/ball_far.o", ballModel(1.5f)}};
}

std::vector<NamedFile> buildStadiumModels(const StadiumSource& s, float fieldWidth,
                                          float fieldLength) {
    std::vector<NamedFile> out;
    for (const auto& [file, m] : buildStadiumModelSources(s, fieldWidth, fieldLength))
        out.emplace_back(file, buildModelObject({m}));
    return out;
}

} // namespace Tools
