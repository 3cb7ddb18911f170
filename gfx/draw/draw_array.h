// Draw arrays: caller-owned arrays (coordinates, colours, texture coordinates, a render state,
// a texture) bound by name to the user variables of a render-method instance and drawn through
// it, so that the method's PCode does the drawing. Per-vertex arrays take the count of each
// draw; single values keep a count of 1.
//
// Each array owns a dynamic model holding its instance's variable block: a draw submits that
// model (its matrix into the shared slots, then the block's method). An array registered in
// another dynamic model is drawn by that model with its last counts, under that model's matrix.
#pragma once
#include "gfx/model/model.h"
#include "platform/math_types.h"

#include <cstdint>

namespace QVGL {

struct RenderMethod;
struct VariableBlock;
struct VariableSlot;

class DrawArray {
  public:
    static constexpr uint32_t kLimit = 16384;

    // Identity matrix, no method; also tells dynamic models how to draw registered arrays.
    void Init();
    // Frees the variable tables and the model's lists, and forgets the method.
    void Release();
    // Binds the instance and copies each of its variables' current binding into a table of
    // their own; false when the table cannot be had.
    bool SetRenderMethod(RenderMethod* instance);
    // 1 point, 2 line and 4 triangle lists, 3 line and 5 triangle strips; anything else
    // (fans included) is refused with 0 and the type stays.
    int SetPrimType(uint32_t type);
    // The variable that receives the draw counts, and the one whose count is the index count;
    // false when the method has no variable of that exact name.
    bool SetDrawInfoVariable(const char* name);
    bool SetIndexCountVariable(const char* name);
    // Element size 0: a single value, bound at once. Otherwise a per-vertex array whose count
    // each draw sets. False when the name is not a variable of the method.
    bool SetUserVariable(const char* name, const void* data, uint32_t elementSize);
    void Lock();
    void Unlock();
    // Copies the world matrix into the array's model.
    void SetMatrix(const Matrix44& world);
    // False while locked; otherwise submits the model, running the method over the first
    // vertexCount vertices (indexCount 0: as many indices as vertices), both clamped to the limit.
    bool Draw(uint32_t vertexCount, uint32_t indexCount);

    uint32_t PrimType() const { return primitiveType_; }
    uint32_t VariableCount() const { return variableCount_; }
    uint32_t VertexCount() const { return vertexCount_; }
    uint32_t IndexCount() const { return indexCount_; }
    uint32_t StripLimit() const { return stripLimit_; }
    uint32_t SharedVertices() const { return uint32_t(shared_); }
    const uint32_t* DrawCounts() const { return drawCounts_; }
    // The block the method last ran over (null before SetRenderMethod).
    const VariableBlock* Block() const { return block_; }
    RenderMethod* Method() const { return method_; }
    const DynamicModel& GetModel() const { return model_; }

  private:
    int32_t find(const char* name) const;
    // Points the block's variables at the arrays for these counts; false without a block.
    bool bindCounts(uint32_t vertexCount, uint32_t indexCount);
    static void setMatrixHook(DrawArray* array, const float* matrix);
    static void drawHook(DrawArray* array);
    static void releaseHook(DrawArray* array);

    uint32_t primitiveType_ = 1;
    DynamicModel model_{};
    RenderMethod* method_ = nullptr;
    VariableSlot* saved_ = nullptr; // per variable: the bound data, count 1 for single values
    VariableBlock* block_ = nullptr;
    uint32_t variableCount_ = 0;
    uint32_t locked_ = 0;
    uint32_t vertexCount_ = 0, indexCount_ = 0;
    uint32_t vertexLimit_ = kLimit, stripLimit_ = kLimit, indexLimit_ = kLimit;
    int32_t parametersVariable_ = -1;
    int32_t indexCountVariable_ = -1;
    int32_t shared_ = 0;
    uint8_t changed_ = 1;
    uint32_t drawCounts_[4] = {};
};

} // namespace QVGL
