// Simple geometry for the generated models: boxes, flat quads and walls, spheres, cylinders,
// rings and strips, in the vertex layout of the model writer (tools/lib/render_object_writer.h).
#pragma once
#include "tools/lib/render_object_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

ModelVertex vertex(float x, float y, float z, float nx, float ny, float nz, uint32_t argb, float u,
                   float v);

// An axis-aligned box from (x0, y0, z0) to (x1, y1, z1), faces outward.
void addBox(ModelMesh& mesh, float x0, float y0, float z0, float x1, float y1, float z1,
            uint32_t argb);
// A flat rectangle at height y facing up, texture (0, 0)-(1, 1) over it.
void addQuad(ModelMesh& mesh, float x0, float z0, float x1, float z1, float y, uint32_t argb);
// The same with texture coordinates of its own at the corners (u0, v0) at (x0, z0) to (u1, v1).
void addQuadUv(ModelMesh& mesh, float x0, float z0, float x1, float z1, float y, uint32_t argb,
               float u0, float v0, float u1, float v1);
// A rectangle standing in the plane z = z, from (x0, y0) to (x1, y1), facing +z.
void addWall(ModelMesh& mesh, float x0, float y0, float x1, float y1, float z, uint32_t argb);
// A sphere of `rings` x `segments` quads; the texture wraps once round it.
void addSphere(ModelMesh& mesh, float radius, int rings, int segments, uint32_t argb);
// A quadrilateral with its corners in order (a flat face; its normal from the first three).
void addFace(ModelMesh& mesh, const float a[3], const float b[3], const float c[3],
             const float d[3], uint32_t argb, const float uv[4][2] = nullptr);
// A round bar of `segments` sides from point a to point b, ends open.
void addRod(ModelMesh& mesh, const float a[3], const float b[3], float radius, int segments,
            uint32_t argb);
// A flat band on the ground at height y along an arc about (cx, cz): inner and outer radius,
// from angle a0 to a1 (radians, 0 along +x, turning towards +z) in `segments` pieces.
void addArcBand(ModelMesh& mesh, float cx, float cz, float inner, float outer, float a0, float a1,
                int segments, float y, uint32_t argb);
// A flat disc on the ground at height y.
void addDisc(ModelMesh& mesh, float cx, float cz, float radius, int segments, float y,
             uint32_t argb);

// Raw bytes of floats, for model entries.
std::vector<uint8_t> floatBytes(const std::vector<float>& values);
// A model named `name` with its bounding sphere.
ModelSource model(const std::string& name, float cx, float cy, float cz, float radius);
ModelPart part(const std::string& name, ModelMesh mesh);
// Models lit by the renderer's lights carry one "Light" entry the light block is copied into.
void addLightEntry(ModelSource& m);

} // namespace Tools
