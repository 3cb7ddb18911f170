// The stadium's collision geometry: the objects of "coll%i.bin" (boxes of triangles around goal
// frames, advertising boards and stands), loaded through the asynchronous loader at match start,
// and the flat list of ground-level segments taken from them that players are kept off. The ball
// sweeps against the objects' triangles (match/ball_goal.h).
//
// File layout, little-endian: 8 header bytes (not read), int32 object count N, then N objects:
// box min x, y, z and max x, y, z (float32), vertex, normal, face and edge counts (uint16 each),
// then the vertices and normals (3 float32 each), faces (tag, three vertex indices: uint16
// each; the tag indexes the normals) and edges (two vertex indices).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct CollisionFace {
    uint16_t tag; // index of the face's normal
    uint16_t v[3];
};

struct CollisionEdge {
    uint16_t a, b;
};

struct CollisionObject {
    Vector3 boxMin, boxMax;
    uint16_t vertexCount, normalCount, faceCount, edgeCount;
    const Vector3* vertices;
    const Vector3* normals;
    const CollisionFace* faces;
    const CollisionEdge* edges;
};

struct GroundSegment {
    Vector3 start, end;
};

enum CollisionFileError : int {
    COLL_OK = 0,
    COLL_TRUNCATED, // shorter than the header and count, or an object runs past the end
    COLL_BAD_COUNT, // a negative object count, or more objects than the bytes can hold
    COLL_BAD_INDEX, // a face or edge names a vertex the object does not have
    COLL_TRAILING,  // bytes left over after the last object
};
// A readable text for the error ("object runs past the end of the file", ...).
const char* COLL_errorText(int error);

// Objects read from a file image, owning their arrays.
class CollisionObjectSet {
  public:
    CollisionObjectSet() = default;
    ~CollisionObjectSet();
    CollisionObjectSet(const CollisionObjectSet&) = delete;
    CollisionObjectSet& operator=(const CollisionObjectSet&) = delete;

    // Reads the whole image; on an error the set is left empty and *errorOffset (when given) is
    // the byte offset where the image went wrong.
    int Read(const void* data, size_t size, size_t* errorOffset = nullptr);
    void Clear();
    int Count() const { return count_; }
    const CollisionObject* Objects() const { return objects_; }

  private:
    CollisionObject* objects_ = nullptr;
    uint8_t* arrays_ = nullptr; // every object's arrays in one block
    int count_ = 0;
};

// Ground segments of the objects whose box reaches below 32 units: from each face the edges
// first-second and second-third whose two ends both lie below 32.
int COLL_countGroundSegments(const CollisionObject* objects, int count);
int COLL_buildGroundSegments(const CollisionObject* objects, int count, GroundSegment* out,
                             int capacity);

// "coll%i.bin" of the number, into out (at least 24 bytes).
void FIELD_collisionFileName(int number, char* out, size_t outSize);
// Clears the objects and queues the load of the stadium's file (nothing is queued while the
// loader takes no requests; a missing file leaves the stadium without collision).
void FIELD_loadCollisionFile(int number);
// The loader's completion: builds the objects and ground segments from the image, gives the
// ball its triangles and releases the loader's block. A null buffer does nothing; a refused
// image is reported on the alert channel and leaves the stadium without collision.
void FIELD_onCollisionLoaded(void* buffer, int size, int handle, void* user);
// The same from an image the caller keeps (tools and tests); the error code.
int FIELD_setCollisionImage(const void* data, size_t size);
void FIELD_buildGroundSegments();
void FIELD_freeGroundSegments();
void FIELD_freeCollisionObjects();
// Match teardown: both of the above.
void FIELD_shutdownCollision();

int FIELD_collisionObjectCount();
const CollisionObject* FIELD_collisionObjects();
int FIELD_groundSegmentCount();
const GroundSegment* FIELD_groundSegments();

// The point of the segment nearest p (its projection clamped to the ends), height included.
void GEOM_closestPointOnSegment(Vector3* out, const Vector3& end, const Vector3& start,
                                const Vector3& p);
// Moves the point horizontally so that it keeps reach from every stadium ground segment (a
// point lying exactly on a segment stays). Whether it moved.
bool FIELD_pushOffGroundSegments(Vector3* point, float reach);

} // namespace AI
