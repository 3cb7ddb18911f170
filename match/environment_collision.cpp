/*
 * Reads a stadium's collision file and derives from it what the match collides with. The bytes are
 * checked and copied into an object set; from that set come the ground segments that push points
 * off low walls and the triangles handed to the ball code. All of it lives in one shared stadium
 * record, and a new image first frees the old geometry. The derived lists must be rebuilt whenever
 * the objects change. Running out of memory leaves a list empty instead of failing the load.
 */
#include "match/environment_collision.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "match/ball_goal.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"
#include "system/asynch_loader.h"

namespace environment_collision_detail {

constexpr size_t kHeaderBytes = 12; // 8 uninterpreted bytes and the object count
constexpr size_t kObjectBytes = 32; // box and the four counts
// Height limit for ground segments: an edge counts only when both its ends lie below it.
constexpr float kGroundHeight = 32.0f;

// Assembled byte by byte, low byte first, so the data needs no alignment and the host's byte order
// does not matter.
uint16_t u16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float f32(const uint8_t* p) {
    const uint32_t bits = u32(p);
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
Vector3 vec(const uint8_t* p) {
    return {f32(p), f32(p + 4), f32(p + 8)};
}

// A zeroed block under the owner tag "AI::" + name; null for no bytes or no memory.
template <class T> T* allocate(const char* name, size_t count) {
    const size_t bytes = count * sizeof(T);
    // The allocator takes the size as an int, so a larger count must be refused before the cast.
    if (bytes == 0 || bytes > 0x7FFFFFFF) return nullptr;
    void* block = System::AllocTagged("AI", name, int(bytes), 0, 16, 0);
    if (block) std::memset(block, 0, bytes);
    return static_cast<T*>(block);
}

// The array bytes of one object, laid out in the owned block with each array aligned.
size_t arrayBytes(int v, int m, int f, int e) {
    // Read sums this in its checking pass and steps by it in its copying pass, so both must use
    // the same formula. The 8 extra bytes keep the total above zero even when all objects are
    // empty; allocate would otherwise return null, which Read takes for lack of memory.
    return size_t(v + m) * sizeof(Vector3) + size_t(f) * sizeof(AI::CollisionFace) +
           size_t(e) * sizeof(AI::CollisionEdge) + 8;
}

// A ground segment's extent on the ground, with room for the rounding of the exact test: a point
// farther than the reach plus the slack from the box is farther than the reach from the segment.
struct SegmentBox {
    float minX, maxX, minZ, maxZ;
    float slack;
};

SegmentBox boxOf(const AI::GroundSegment& s) {
    // The slack grows with the size of the coordinates, as float rounding does: at 5000 it is 1 +
    // 0.05 = 1.05.
    const float magnitude = std::fmax(std::fmax(std::fabs(s.start.x), std::fabs(s.end.x)),
                                      std::fmax(std::fabs(s.start.z), std::fabs(s.end.z)));
    return {std::fmin(s.start.x, s.end.x), std::fmax(s.start.x, s.end.x),
            std::fmin(s.start.z, s.end.z), std::fmax(s.start.z, s.end.z),
            1.0f + 1.0e-5f * magnitude};
}

// Whether the box leaves the point beyond the reach on the ground (never for a NaN).
bool beyond(const SegmentBox& b, const Vector3& p, float reach) {
    // A reach of 100 with a slack of 1.05 tests against 101.15. The margin may let a far segment
    // through to the exact test, but must not drop a near one.
    const float r = 1.001f * reach + b.slack;
    return p.x < b.minX - r || p.x > b.maxX + r || p.z < b.minZ - r || p.z > b.maxZ + r;
}

// The one loaded stadium. The object set owns the file's arrays, while the other pointers are
// separate blocks freed by FIELD_freeGroundSegments and freeBallGeometry.
struct Stadium {
    AI::CollisionObjectSet objects;
    AI::GroundSegment* segments = nullptr;
    SegmentBox* segmentBoxes = nullptr; // one per segment; null when there was no memory
    int segmentCount = 0;
    // What the ball sweeps against: each object's faces as triangles.
    AI::BallCollisionObject* ballObjects = nullptr;
    // One block for all objects; each ball object points at its own run inside it.
    AI::BallCollisionTriangle* ballTriangles = nullptr;
};
Stadium gStadium;

void freeBallGeometry() {
    // The ball code holds a pointer to these arrays, so it has to let go before they are freed.
    AI::BALL_clearCollisionGeometry();
    MEM_free(gStadium.ballObjects);
    MEM_free(gStadium.ballTriangles);
    gStadium.ballObjects = nullptr;
    gStadium.ballTriangles = nullptr;
}

// Unit cross product of b - a and c - a, so the winding decides the side: (0,0,0), (1,0,0),
// (0,0,1) gives (0,-1,0). A triangle without area keeps a zero normal instead of dividing by zero.
Vector3 faceNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
    Vector3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (l > 0.0f) n = {n.x / l, n.y / l, n.z / l};
    return n;
}

void buildBallGeometry() {
    freeBallGeometry();
    const int count = gStadium.objects.Count();
    const AI::CollisionObject* objects = gStadium.objects.Objects();
    if (count == 0) return;
    int triangles = 0;
    for (int o = 0; o < count; ++o)
        triangles += objects[o].faceCount;
    gStadium.ballObjects =
        allocate<AI::BallCollisionObject>("EnvironmentCollision:BallObjects", size_t(count));
    // The extra triangle keeps the request above zero bytes. Objects without faces would otherwise
    // get null here and be taken for a failed allocation.
    gStadium.ballTriangles = allocate<AI::BallCollisionTriangle>(
        "EnvironmentCollision:BallTriangles", size_t(triangles) + 1);
    if (!gStadium.ballObjects || !gStadium.ballTriangles) {
        freeBallGeometry();
        return;
    }
    // Runs on across the objects and is not reset, so each object's triangles start where the
    // previous object's ended.
    int at = 0;
    for (int o = 0; o < count; ++o) {
        const AI::CollisionObject& obj = objects[o];
        AI::BallCollisionObject& out = gStadium.ballObjects[o];
        out = {obj.boxMin, obj.boxMax, gStadium.ballTriangles + at, obj.faceCount};
        for (int f = 0; f < obj.faceCount; ++f) {
            const AI::CollisionFace& face = obj.faces[f];
            AI::BallCollisionTriangle& t = gStadium.ballTriangles[at++];
            // These indices need no check here, because Read refuses a file whose faces name a
            // missing vertex.
            t.a = obj.vertices[face.v[0]];
            t.b = obj.vertices[face.v[1]];
            t.c = obj.vertices[face.v[2]];
            // The face's own normal when the file gives one, else the winding's.
            t.normal =
                face.tag < obj.normalCount ? obj.normals[face.tag] : faceNormal(t.a, t.b, t.c);
        }
    }
    // Handed over only once filled. The ball code gets the pointer, so the arrays must stay in
    // place until freeBallGeometry.
    AI::BALL_setCollisionGeometry(gStadium.ballObjects, count);
}

} // namespace environment_collision_detail

namespace AI {

const char* COLL_errorText(int error) {
    switch (error) {
    case COLL_OK:
        return "no error";
    case COLL_TRUNCATED:
        return "the file ends inside its header or an object";
    case COLL_BAD_COUNT:
        return "object count past the end of the file";
    case COLL_BAD_INDEX:
        return "a face or edge names a vertex its object does not have";
    case COLL_TRAILING:
        return "bytes left over after the last object";
    default:
        return "unknown error";
    }
}

CollisionObjectSet::~CollisionObjectSet() {
    Clear();
}

// Each object's arrays lie inside the single arrays_ block, so two frees release the whole set,
// and pointers taken from it are dead afterwards.
void CollisionObjectSet::Clear() {
    MEM_free(objects_);
    MEM_free(arrays_);
    objects_ = nullptr;
    arrays_ = nullptr;
    count_ = 0;
}

// Replaces the set with the objects in the data, which is copied, so the caller may release it
// afterwards. The first pass validates and sums the memory needed, the second copies. On an error
// the set stays empty, because it was cleared at the start.
int CollisionObjectSet::Read(const void* data, size_t size, size_t* errorOffset) {
    using namespace environment_collision_detail;
    Clear();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t at = 0, arrays = 0;
    int error = COLL_OK;
    int32_t n = 0;
    // First pass: every count is checked against the bytes that are there before anything is
    // copied, so a damaged file cannot make the reader run past its end.
    if (!p || size < kHeaderBytes) {
        error = COLL_TRUNCATED;
    } else {
        n = int32_t(u32(p + 8));
        at = kHeaderBytes;
        // Dividing the remaining bytes avoids an overflowing product: a 76-byte file has 64 bytes
        // after the header and can hold at most 2 objects. Smaller counts may still fail below, as
        // objects also carry arrays.
        if (n < 0 || size_t(n) > (size - at) / kObjectBytes) error = COLL_BAD_COUNT;
    }
    for (int32_t i = 0; i < n && error == COLL_OK; ++i) {
        if (size - at < kObjectBytes) {
            error = COLL_TRUNCATED;
            break;
        }
        // The four counts follow the box, which is two vectors of 12 bytes.
        const uint8_t* h = p + at + 24;
        const int v = u16(h), m = u16(h + 2), f = u16(h + 4), e = u16(h + 6);
        // In the file a vertex or normal takes 12 bytes, a face 8 and an edge 4. With 8 vertices,
        // 2 normals, 12 faces and 18 edges the body is 120 + 96 + 72 = 288 bytes.
        const size_t body = size_t(v + m) * 12 + size_t(f) * 8 + size_t(e) * 4;
        // Subtracting from the size cannot wrap, since the object's 32 bytes were found to be
        // there just above.
        if (size - at - kObjectBytes < body) {
            error = COLL_TRUNCATED;
            break;
        }
        const uint8_t* faces = p + at + kObjectBytes + size_t(v + m) * 12;
        // A face is four 16-bit values. The first is its tag and is not checked here, since
        // buildBallGeometry compares it with the normal count before using it; the other three are
        // vertex indices.
        for (int k = 0; k < f && error == COLL_OK; ++k)
            for (int j = 1; j < 4; ++j)
                if (u16(faces + 8 * k + 2 * j) >= v) error = COLL_BAD_INDEX;
        const uint8_t* edges = faces + size_t(f) * 8;
        // Each edge is two vertex indices, hence 2 * e values.
        for (int k = 0; k < 2 * e && error == COLL_OK; ++k)
            if (u16(edges + 2 * k) >= v) error = COLL_BAD_INDEX;
        if (error != COLL_OK) break;
        // Advanced only after the whole object has passed, so on an error it still marks the start
        // of the bad object.
        at += kObjectBytes + body;
        arrays += arrayBytes(v, m, f, e);
    }
    if (error == COLL_OK && at != size) error = COLL_TRAILING;
    // For leftover bytes the offset is the first of them, for a bad object count it is 12, and for
    // a missing or short header 0.
    if (errorOffset) *errorOffset = error == COLL_OK ? 0 : at;
    if (error != COLL_OK) return error;

    if (n > 0) {
        objects_ = allocate<CollisionObject>("FIELD_initCollisionGeometry:COLLISION_OBJECT_DEF",
                                             size_t(n));
        arrays_ = allocate<uint8_t>("BALL_loadCollisionGeometry", arrays);
        if (!objects_ || !arrays_) {
            Clear();
            return COLL_OK; // no memory: the stadium goes without collision
        }
    }
    at = kHeaderBytes;
    uint8_t* out = arrays_;
    for (int32_t i = 0; i < n; ++i) {
        CollisionObject& o = objects_[i];
        const uint8_t* h = p + at;
        o.boxMin = vec(h);
        o.boxMax = vec(h + 12);
        o.vertexCount = u16(h + 24);
        o.normalCount = u16(h + 26);
        o.faceCount = u16(h + 28);
        o.edgeCount = u16(h + 30);
        at += kObjectBytes;
        // Vertices, normals, faces and edges are laid out back to back in the same order as in the
        // file, so the read position simply runs on through the four loops.
        auto* vertices = reinterpret_cast<Vector3*>(out);
        for (int k = 0; k < o.vertexCount; ++k, at += 12)
            vertices[k] = vec(p + at);
        auto* normals = vertices + o.vertexCount;
        for (int k = 0; k < o.normalCount; ++k, at += 12)
            normals[k] = vec(p + at);
        auto* faces = reinterpret_cast<CollisionFace*>(normals + o.normalCount);
        for (int k = 0; k < o.faceCount; ++k, at += 8)
            faces[k] = {u16(p + at), {u16(p + at + 2), u16(p + at + 4), u16(p + at + 6)}};
        auto* edges = reinterpret_cast<CollisionEdge*>(faces + o.faceCount);
        for (int k = 0; k < o.edgeCount; ++k, at += 4)
            edges[k] = {u16(p + at), u16(p + at + 2)};
        o.vertices = vertices;
        o.normals = normals;
        o.faces = faces;
        o.edges = edges;
        // Must follow the loops, as the step depends on this object's counts.
        out += arrayBytes(o.vertexCount, o.normalCount, o.faceCount, o.edgeCount);
    }
    // Set last, so the set counts as empty until its objects are complete.
    count_ = n;
    return COLL_OK;
}

// Both passes of the segment build share this walk; out null only counts.
static int walkGroundSegments(const CollisionObject* objects, int count, GroundSegment* out,
                              int capacity) {
    using environment_collision_detail::kGroundHeight;
    int written = 0;
    auto add = [&](const Vector3& a, const Vector3& b) {
        if (out && written < capacity) out[written] = {a, b};
        // Counts even when nothing is stored, which is what lets a pass with a null out measure
        // the list.
        ++written;
    };
    for (int o = 0; o < count; ++o) {
        const CollisionObject& obj = objects[o];
        // An object whose box lies wholly at or above the limit has no ground edges, so its faces
        // are skipped.
        if (!(obj.boxMin.y < kGroundHeight || obj.boxMax.y < kGroundHeight)) continue;
        for (int f = 0; f < obj.faceCount; ++f) {
            const Vector3& a = obj.vertices[obj.faces[f].v[0]];
            const Vector3& b = obj.vertices[obj.faces[f].v[1]];
            const Vector3& c = obj.vertices[obj.faces[f].v[2]];
            // A face adds at most two segments. With heights 0, 10 and 200 only a-b qualifies,
            // because c is above the limit.
            if (a.y < kGroundHeight && b.y < kGroundHeight) add(a, b);
            if (b.y < kGroundHeight && c.y < kGroundHeight) add(b, c);
        }
    }
    // A caller with too small a buffer gets the number stored, not the number found.
    return out && written > capacity ? capacity : written;
}

int COLL_countGroundSegments(const CollisionObject* objects, int count) {
    return walkGroundSegments(objects, count, nullptr, 0);
}

int COLL_buildGroundSegments(const CollisionObject* objects, int count, GroundSegment* out,
                             int capacity) {
    return walkGroundSegments(objects, count, out, capacity);
}

void FIELD_collisionFileName(int number, char* out, size_t outSize) {
    // Number 7 gives "coll7.bin"; a longer name is cut to the buffer by snprintf.
    std::snprintf(out, outSize, "coll%i.bin", number);
}

void FIELD_freeGroundSegments() {
    using environment_collision_detail::gStadium;
    MEM_free(gStadium.segments);
    MEM_free(gStadium.segmentBoxes);
    gStadium.segments = nullptr;
    gStadium.segmentBoxes = nullptr;
    gStadium.segmentCount = 0;
}

void FIELD_freeCollisionObjects() {
    environment_collision_detail::freeBallGeometry();
    environment_collision_detail::gStadium.objects.Clear();
}

void FIELD_shutdownCollision() {
    FIELD_freeGroundSegments();
    FIELD_freeCollisionObjects();
}

// Counts first, then allocates exactly that many and fills them in a second walk over the same
// objects. They must not change in between.
void FIELD_buildGroundSegments() {
    using environment_collision_detail::gStadium;
    FIELD_freeGroundSegments();
    const int count =
        COLL_countGroundSegments(gStadium.objects.Objects(), gStadium.objects.Count());
    if (count == 0) return;
    gStadium.segments = environment_collision_detail::allocate<GroundSegment>(
        "EnvironmentCollision", size_t(count));
    if (!gStadium.segments) return; // the list stays empty
    gStadium.segmentCount = COLL_buildGroundSegments(
        gStadium.objects.Objects(), gStadium.objects.Count(), gStadium.segments, count);
    // Without the boxes every segment gets the exact test.
    gStadium.segmentBoxes =
        environment_collision_detail::allocate<environment_collision_detail::SegmentBox>(
            "EnvironmentCollision:Boxes", size_t(count));
    if (gStadium.segmentBoxes)
        for (int i = 0; i < gStadium.segmentCount; ++i)
            gStadium.segmentBoxes[i] = environment_collision_detail::boxOf(gStadium.segments[i]);
}

void FIELD_loadCollisionFile(int number) {
    // The old stadium goes before the new one is requested, so there is no collision until the
    // load completes.
    FIELD_shutdownCollision();
    // Outside a loading phase (tests, tools) there is nothing to queue on.
    if (System::AsynchLoader::GetState() < System::AsynchLoader::STATE_READY) return;
    char name[32];
    FIELD_collisionFileName(number, name, sizeof name);
    System::AsynchLoader::RequestLoad("AI", name, 10, 0x100, &FIELD_onCollisionLoaded, nullptr, 0);
}

// Objects come first, as both builds read them. After a refused image the set is empty, so the
// builds leave empty lists and the error is still returned.
int FIELD_setCollisionImage(const void* data, size_t size) {
    using environment_collision_detail::gStadium;
    FIELD_shutdownCollision();
    const int error = gStadium.objects.Read(data, size);
    FIELD_buildGroundSegments();
    environment_collision_detail::buildBallGeometry();
    return error;
}

void FIELD_onCollisionLoaded(void* buffer, int size, int, void*) {
    if (!buffer) return;
    // A negative size is passed on as 0 and so refused as truncated.
    const int error = FIELD_setCollisionImage(buffer, size > 0 ? size_t(size) : 0);
    // The buffer can go now, since everything needed was copied out of it.
    System::AsynchLoader::Release(buffer);
    if (error != COLL_OK)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "ERROR: AI::FIELD_onCollisionLoaded - stadium collision refused: %s\n",
                      COLL_errorText(error));
}

int FIELD_collisionObjectCount() {
    return environment_collision_detail::gStadium.objects.Count();
}
const CollisionObject* FIELD_collisionObjects() {
    return environment_collision_detail::gStadium.objects.Objects();
}
int FIELD_groundSegmentCount() {
    return environment_collision_detail::gStadium.segmentCount;
}
// Null while the list is empty, and valid only until the segments are next freed or rebuilt.
const GroundSegment* FIELD_groundSegments() {
    return environment_collision_detail::gStadium.segments;
}

// Takes the end before the start, so mind the order when calling. From (0,0,0) to (10,0,0) the
// point (4,0,3) gives t = 40 / 100 = 0.4 and the result (4,0,0).
void GEOM_closestPointOnSegment(Vector3* out, const Vector3& end, const Vector3& start,
                                const Vector3& p) {
    const Vector3 d = {end.x - start.x, end.y - start.y, end.z - start.z};
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float t = 0.0f;
    if (len2 > 0.0f) {
        t = ((p.x - start.x) * d.x + (p.y - start.y) * d.y + (p.z - start.z) * d.z) / len2;
        // Clamping keeps the result on the segment: a point beyond the end would give t = 1.5 and
        // is pulled back to the end itself. A segment without length keeps t at 0 and gives its
        // start.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    *out = {start.x + d.x * t, start.y + d.y * t, start.z + d.z * t};
}

// Moves the point on the ground until it is reach away from the closest point of a segment that is
// nearer; its height stays. The segments are taken in turn, each testing the point as the earlier
// ones left it. Returns whether anything moved it.
bool FIELD_pushOffGroundSegments(Vector3* point, float reach) {
    using environment_collision_detail::gStadium;
    bool moved = false;
    for (int i = 0; i < gStadium.segmentCount; ++i) {
        // Most segments lie far from the point: their boxes say so before the exact test.
        if (gStadium.segmentBoxes &&
            environment_collision_detail::beyond(gStadium.segmentBoxes[i], *point, reach))
            continue;
        const GroundSegment& s = gStadium.segments[i];
        Vector3 c;
        GEOM_closestPointOnSegment(&c, s.end, s.start, *point);
        // Distance is measured on the ground only, although the closest point itself is found in
        // three dimensions.
        const float dx = point->x - c.x, dz = point->z - c.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        // A point exactly on the segment has no direction to be pushed in, and dividing by its
        // zero distance would give NaN.
        if (d >= reach || d == 0.0f) continue;
        // At distance 3 with a reach of 5 the offset is scaled by 5/3, so the direction is kept.
        point->x = c.x + dx / d * reach;
        point->z = c.z + dz / d * reach;
        moved = true;
    }
    return moved;
}

} // namespace AI
