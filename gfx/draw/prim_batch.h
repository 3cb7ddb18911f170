// Primitive batches: vertices collected one at a time in system memory, in the manner of an
// immediate-mode begin/vertex/end interface, and drawn with one user-memory draw when the
// primitive type, texture or state changes, when a strip or fan ends, or when the 16384 vertices
// are full. Strips and fans go on seamlessly across a full buffer. The untextured batch draws
// coloured lines, points and triangles (debug drawing, the timing overlay); the textured batch
// draws textured quads.
#pragma once
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/texture_stage_block.h"
#include "platform/math_types.h"

#include <cstdint>

namespace QVGL {

struct DynamicVertexBuffer;
struct TAR;

struct BatchVertex {
    float x, y, z;
    uint32_t colour; // ARGB
};
struct TexBatchVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(BatchVertex) == 16 && sizeof(TexBatchVertex) == 24, "vertex layouts");

// The part both batches share: the vertex memory, the state and the rules of when to flush.
template <class Vertex, uint32_t Fvf> class BatchCore {
  public:
    static constexpr uint32_t kCapacity = 16384;
    static constexpr uint32_t kFvf = Fvf;

    // On the first call only: the vertex memory and a dynamic vertex buffer of the same size.
    // False when either cannot be had.
    bool Create();
    void Release();
    // Copies the state, keeping the batch's primitive type.
    void SetState(const GeoPrimState& state);
    // Flushes when the type differs, then draws with it.
    void SetPrimType(uint32_t type);
    // The world matrix of the next draw; what is pending is drawn with the old one first.
    void SetMatrix(const Matrix44& world) {
        if (count_) Flush();
        world_ = world;
    }
    const Matrix44& WorldMatrix() const { return world_; }
    virtual void Flush() = 0;

    uint32_t Count() const { return count_; }
    const Vertex* Vertices() const { return vertices_; }
    uint32_t PrimType() const { return primitiveType_; }
    const GeoPrimState& State() const { return state_; }
    bool IsCreated() const { return created_ != 0; }

  protected:
    void initCore(uint32_t stateTexture, uint32_t blendMode);
    // Stores the vertex and flushes as the type's rules say.
    void add(const Vertex& v);
    void endCore(bool flushLineLists);
    void drawCore(bool softwareProcessing);
    virtual ~BatchCore() = default;

    uint32_t primitiveType_ = 1;
    GeoPrimState state_{};
    DynamicVertexBuffer* buffer_ = nullptr;
    Vertex* vertices_ = nullptr;
    uint32_t count_ = 0;
    Matrix44 world_{};
    TextureStageStateBlock stages_{};
    uint8_t created_ = 0;
};

// Position and diffuse colour (FVF 0x42).
class PrimBatch final : public BatchCore<BatchVertex, 0x42> {
  public:
    void Init();
    // A homogeneous position (divided by w) and an ARGB colour.
    void AddVertex(float x, float y, float z, float w, uint32_t colour);
    void End();
    void Flush() override;
};

// Adds one texture coordinate pair (FVF 0x142).
class TexPrimBatch final : public BatchCore<TexBatchVertex, 0x142> {
  public:
    void Init();
    // Flushes, then draws with the texture (null: none).
    void SetTexture(TAR* texture);
    TAR* Texture() const { return texture_; }
    // Position divided by w, texture coordinate by q.
    void AddVertex(float x, float y, float z, float w, uint32_t colour, float u, float v, float q);
    void End();
    void Flush() override;

  private:
    TAR* texture_ = nullptr;
};

} // namespace QVGL
