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

// The part both batches share: the vertex memory and the rules of when to flush.
template <class Vertex> class BatchCore {
  public:
    static constexpr uint32_t kCapacity = 16384;

    uint32_t Count() const { return count_; }
    const Vertex* Vertices() const { return vertices_; }
    uint32_t PrimType() const { return primitiveType_; }
    const GeoPrimState& State() const { return state_; }
    bool IsCreated() const { return created_ != 0; }

  protected:
    void initCore(uint32_t stateTexture, uint32_t blendMode);
    bool createCore(uint32_t fvf);
    void releaseCore();
    void setPrimTypeCore(uint32_t type);
    // Stores the vertex and flushes as the type's rules say.
    void add(const Vertex& v);
    void endCore(bool flushLineLists);
    void drawCore(uint32_t fvf, bool softwareProcessing);
    virtual void Flush() = 0;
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

class PrimBatch final : public BatchCore<BatchVertex> {
  public:
    static constexpr uint32_t kFvf = 0x42; // position and diffuse colour

    void Init();
    // On the first call only: the vertex memory and a dynamic vertex buffer of the same size.
    // False when either cannot be had.
    bool Create();
    void Release();
    // Copies the state, keeping the batch's primitive type.
    void SetState(const GeoPrimState& state);
    void SetPrimType(uint32_t type);
    // A homogeneous position (divided by w) and an ARGB colour.
    void AddVertex(float x, float y, float z, float w, uint32_t colour);
    void End();
    void Flush() override;
};

class TexPrimBatch final : public BatchCore<TexBatchVertex> {
  public:
    static constexpr uint32_t kFvf = 0x142; // adds one texture coordinate pair

    void Init();
    bool Create();
    void Release();
    void SetState(const GeoPrimState& state);
    void SetPrimType(uint32_t type);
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
