// Writes stadium collision files "coll%i.bin" (the layout is described in
// match/environment_collision.h), and builds the simple objects the default stadiums use.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct CollVertex {
    float x, y, z;
};

struct CollObject {
    CollVertex boxMin{}, boxMax{};
    std::vector<CollVertex> vertices;
    std::vector<CollVertex> normals;
    std::vector<std::array<uint16_t, 4>> faces; // normal index, then three vertex indices
    std::vector<std::array<uint16_t, 2>> edges;
};

// An axis-aligned box: 8 corners, 6 outward normals, 12 triangles wound outwards and 12 edges.
// Each side face is split so that its bottom edge is the first-to-second edge of one triangle.
CollObject makeCollisionBox(CollVertex min, CollVertex max);
// Several boxes as one object (their arrays joined, the box around them all).
CollObject joinCollisionObjects(const std::vector<CollObject>& parts);

// The file image. False with a message when an object has more than 65535 entries in an array
// or a face or edge names a missing vertex.
bool buildCollisionFile(const std::vector<CollObject>& objects, std::vector<uint8_t>* out,
                        std::string* error);

// The default stadium: both goals' frames (posts, crossbar and the frame lying on the ground
// around the net) and advertising boards along the touch lines and behind the goals, for a pitch
// of the width and length (pitch units). The board distance from the lines varies with the
// stadium number so that stadiums differ.
std::vector<CollObject> defaultStadiumObjects(float width, float length, int stadium);

} // namespace Tools
