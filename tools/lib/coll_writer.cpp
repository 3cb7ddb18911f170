/*
 * Builds collision meshes out of axis-aligned boxes and writes them as a binary file.
 * makeCollisionBox gives one box as triangles, joinCollisionObjects merges several into one
 * object, and defaultStadiumObjects uses both to lay out two goals and four boards.
 * buildCollisionFile checks the objects and stores them one after another, low byte first. A face
 * is four indices, its normal and then three vertices, and both kinds of index count within their
 * own object.
 */
#include "tools/lib/coll_writer.h"

#include <algorithm>
#include <cstring>

namespace coll_writer_detail {

void put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
void putf(std::vector<uint8_t>* out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}
void putv(std::vector<uint8_t>* out, const Tools::CollVertex& v) {
    putf(out, v.x);
    putf(out, v.y);
    putf(out, v.z);
}

} // namespace coll_writer_detail

namespace Tools {

// Expects lo to be no greater than hi on each axis; a swapped pair would turn the winding against
// the normals.
CollObject makeCollisionBox(CollVertex lo, CollVertex hi) {
    CollObject o;
    o.boxMin = lo;
    o.boxMax = hi;
    // Corners: bit 0 x, bit 1 y, bit 2 z (0 low, 1 high).
    for (int i = 0; i < 8; ++i)
        o.vertices.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // Ordered low then high for x, y and z, so the faces below name them by number: 2 is down, 3
    // is up.
    o.normals = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    // Side faces: bottom edge a-b (first to second), then the top; wound outwards.
    const uint16_t sides[4][5] = {
        {0, 0, 4, 6, 2}, // -x: bottom 0-4, top 6-2
        {1, 5, 1, 3, 7}, // +x
        {4, 1, 0, 2, 3}, // -z
        {5, 4, 5, 7, 6}, // +z
    };
    for (const auto& s : sides) {
        o.faces.push_back({s[0], s[1], s[2], s[3]});
        // Starts at the far corner so that both triangles wind the same way: the -x side gives 0,
        // 4, 6 and then 6, 2, 0.
        o.faces.push_back({s[0], s[3], s[4], s[1]});
    }
    o.faces.push_back({2, 0, 1, 5}); // bottom
    o.faces.push_back({2, 0, 5, 4});
    o.faces.push_back({3, 2, 6, 7}); // top
    o.faces.push_back({3, 2, 7, 3});
    // Each pair differs in a single corner bit, first x, then y, then z. The diagonals that split
    // the sides into triangles are left out.
    const uint16_t edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges)
        o.edges.push_back({e[0], e[1]});
    return o;
}

CollObject joinCollisionObjects(const std::vector<CollObject>& parts) {
    CollObject o;
    bool first = true;
    for (const CollObject& p : parts) {
        // Taken before the part is appended, these are the shifts for its indices: in a second
        // box, vertex 3 becomes 11 and normal 2 becomes 8. Should a sum pass 16 bits, the joined
        // object has too many entries and buildCollisionFile refuses it.
        const auto v0 = uint16_t(o.vertices.size()), n0 = uint16_t(o.normals.size());
        o.vertices.insert(o.vertices.end(), p.vertices.begin(), p.vertices.end());
        o.normals.insert(o.normals.end(), p.normals.begin(), p.normals.end());
        for (const auto& f : p.faces)
            o.faces.push_back({uint16_t(f[0] + n0), uint16_t(f[1] + v0), uint16_t(f[2] + v0),
                               uint16_t(f[3] + v0)});
        for (const auto& e : p.edges)
            o.edges.push_back({uint16_t(e[0] + v0), uint16_t(e[1] + v0)});
        // The first part sets the bounds outright; merging it with the initial ones could stretch
        // the box to points that no part reaches.
        if (first) {
            o.boxMin = p.boxMin;
            o.boxMax = p.boxMax;
            first = false;
        } else {
            o.boxMin = {std::min(o.boxMin.x, p.boxMin.x), std::min(o.boxMin.y, p.boxMin.y),
                        std::min(o.boxMin.z, p.boxMin.z)};
            o.boxMax = {std::max(o.boxMax.x, p.boxMax.x), std::max(o.boxMax.y, p.boxMax.y),
                        std::max(o.boxMax.z, p.boxMax.z)};
        }
    }
    return o;
}

bool buildCollisionFile(const std::vector<CollObject>& objects, std::vector<uint8_t>* out,
                        std::string* error) {
    using namespace coll_writer_detail;
    // Replaces whatever the vector held. After a failure it keeps the header and any objects
    // already written, so its content counts only when the result is true.
    out->assign({'C', 'O', 'L', 'L', 1, 0, 0, 0}); // the header the reader skips
    put32(out, uint32_t(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        const CollObject& o = objects[i];
        // Counts are stored in 16 bits and in this order, which is also the order of the arrays
        // after them. A plain box takes 32 bytes for bounds and counts, then 96, 72, 96 and 48,
        // 344 in all.
        const size_t counts[4] = {o.vertices.size(), o.normals.size(), o.faces.size(),
                                  o.edges.size()};
        for (size_t c : counts)
            if (c > 0xFFFF) {
                *error = "collision object " + std::to_string(i) + " has too many entries";
                return false;
            }
        for (const auto& f : o.faces)
            for (int j = 1; j < 4; ++j)
                if (f[j] >= o.vertices.size()) {
                    *error = "collision object " + std::to_string(i) + ": face vertex missing";
                    return false;
                }
        for (const auto& e : o.edges)
            if (e[0] >= o.vertices.size() || e[1] >= o.vertices.size()) {
                *error = "collision object " + std::to_string(i) + ": edge vertex missing";
                return false;
            }
        putv(out, o.boxMin);
        putv(out, o.boxMax);
        for (size_t c : counts)
            put16(out, uint16_t(c));
        for (const CollVertex& v : o.vertices)
            putv(out, v);
        for (const CollVertex& v : o.normals)
            putv(out, v);
        for (const auto& f : o.faces)
            for (uint16_t x : f)
                put16(out, x);
        for (const auto& e : o.edges)
            for (uint16_t x : e)
                put16(out, x);
    }
    return true;
}

std::vector<CollObject> defaultStadiumObjects(float width, float length, int stadium) {
    const float hw = width * 0.5f, hl = length * 0.5f;
    // Goal: posts 9.6 thick outside the 201.408 half-width mouth, the bar on top of its
    // 136.96 underside, and the frame on the ground at the back and sides of the 120-deep net.
    const float g = 201.408f, post = 9.6f, bar = 136.96f, depth = 120.0f, frame = 4.0f;
    std::vector<CollObject> objects;
    // The goals stand at the two ends of z, the first at -hl and the second at +hl.
    for (int end = 0; end < 2; ++end) {
        const float s = end ? 1.0f : -1.0f;
        // Mirroring reverses a range, so it is sorted again to keep the low end first for
        // makeCollisionBox: with hl 2000 the near goal line runs from -2009.6 to -2000.
        auto zs = [&](float a, float b) {
            return std::pair<float, float>(std::min(s * a, s * b), std::max(s * a, s * b));
        };
        const auto line = zs(hl, hl + post);
        const auto net = zs(hl, hl + depth + frame);
        const auto back = zs(hl + depth, hl + depth + frame);
        // Two posts, the bar, the two side frames and the back frame become one object. The boxes
        // overlap at the corners, and their shared parts are not merged.
        objects.push_back(joinCollisionObjects({
            makeCollisionBox({-g - post, 0, line.first}, {-g, bar + post, line.second}),
            makeCollisionBox({g, 0, line.first}, {g + post, bar + post, line.second}),
            makeCollisionBox({-g - post, bar, line.first}, {g + post, bar + post, line.second}),
            makeCollisionBox({-g - post, 0, net.first}, {-g - post + frame, frame, net.second}),
            makeCollisionBox({g + post - frame, 0, net.first}, {g + post, frame, net.second}),
            makeCollisionBox({-g - post, 0, back.first}, {g + post, frame, back.second}),
        }));
    }
    // Advertising boards, a metre high and 8 units thick.
    const float gap = 240.0f + 48.0f * float(stadium % 4), high = 52.0f, thick = 8.0f;
    // The extra 96 puts the end boards at least 336 behind the goal line, while the net frame ends
    // at 124.
    const float bx = hw + gap, bz = hl + gap + 96.0f; // behind the goals clear of the nets
    objects.push_back(makeCollisionBox({-bx - thick, 0, -bz}, {-bx, high, bz}));
    objects.push_back(makeCollisionBox({bx, 0, -bz}, {bx + thick, high, bz}));
    objects.push_back(makeCollisionBox({-bx, 0, -bz - thick}, {bx, high, -bz}));
    objects.push_back(makeCollisionBox({-bx, 0, bz}, {bx, high, bz + thick}));
    return objects;
}

} // namespace Tools
