#include "gfx/draw/draw_array.h"

#include "gfx/device/device_layer.h"
#include "gfx/render/render_method.h"

#include <cstddef>
#include <cstring>

namespace draw_array_detail {

using QVGL::RenderMethod;

// The variable names of an instance; one still waiting for its device reads its parent's.
const Ptr32<const char>* variableNamesOf(const RenderMethod* method) {
    if (!method) return nullptr;
    if (method->variableNames) return method->variableNames.get();
    const RenderMethod* parent = method->parent.get();
    return parent && parent->variableNames ? parent->variableNames.get() : nullptr;
}

uint32_t variableBlockBytes(uint32_t variables) {
    return uint32_t(offsetof(QVGL::VariableBlock, slots) + variables * sizeof(QVGL::VariableSlot));
}

} // namespace draw_array_detail

namespace QVGL {

using namespace draw_array_detail;

void DrawArray::Init() {
    *this = DrawArray{};
    model_.Init();
    SetDrawArrayHooks({&setMatrixHook, &drawHook, &releaseHook});
}

void DrawArray::Release() {
    model_.Release();
    Free(saved_, variableCount_ * uint32_t(sizeof(VariableSlot)));
    Free(block_, variableBlockBytes(variableCount_ ? variableCount_ : 1));
    saved_ = nullptr;
    block_ = nullptr;
    variableCount_ = 0;
    method_ = nullptr;
}

bool DrawArray::SetRenderMethod(RenderMethod* instance) {
    Release();
    method_ = instance;
    uint32_t n = 0;
    if (const Ptr32<const char>* names = variableNamesOf(instance))
        while (names[n])
            ++n;
    // The block always has a first slot: the runner reads the draw counts from it.
    block_ = static_cast<VariableBlock*>(Alloc(variableBlockBytes(n ? n : 1), "mUserVarData"));
    saved_ =
        n ? static_cast<VariableSlot*>(Alloc(n * uint32_t(sizeof(VariableSlot)), "mUserVarData"))
          : nullptr;
    variableCount_ = n;
    if (!block_ || (n && !saved_)) {
        Release();
        return false;
    }
    block_->instance = instance;
    for (uint32_t i = 0; i < (n ? n : 1); ++i)
        block_->slots[i] = VariableSlot{0, nullptr};
    for (uint32_t i = 0; i < n; ++i)
        saved_[i] = block_->slots[i];
    // The model runs the instance over the array's own block; the array does not register
    // itself there, so submitting the model never draws the array again.
    if (model_.AddRenderMethod(block_) < 0) {
        Release();
        return false;
    }
    return true;
}

int DrawArray::SetPrimType(uint32_t type) {
    int32_t shared;
    switch (type) {
    case 1:
    case 2:
    case 4:
        shared = 0;
        break;
    case 3:
        shared = 1;
        break;
    case 5:
        shared = 2;
        break;
    default:
        return 0;
    }
    primitiveType_ = type;
    shared_ = shared;
    vertexLimit_ = kLimit;
    stripLimit_ = kLimit - uint32_t(shared);
    indexLimit_ = kLimit;
    return 1;
}

int32_t DrawArray::find(const char* name) const {
    const Ptr32<const char>* names = variableNamesOf(method_);
    if (!names || !name) return -1;
    for (uint32_t i = 0; i < variableCount_; ++i)
        if (std::strcmp(names[i].get(), name) == 0) return int32_t(i);
    return -1;
}

bool DrawArray::SetDrawInfoVariable(const char* name) {
    const int32_t i = find(name);
    if (i < 0) return false;
    parametersVariable_ = i;
    return true;
}

bool DrawArray::SetIndexCountVariable(const char* name) {
    const int32_t i = find(name);
    if (i < 0) return false;
    indexCountVariable_ = i;
    return true;
}

bool DrawArray::SetUserVariable(const char* name, const void* data, uint32_t elementSize) {
    const int32_t i = find(name);
    if (i < 0) return false;
    // A saved count of 1 marks a single value; 0 a per-vertex array counted by each draw.
    saved_[i] = VariableSlot{elementSize == 0 ? 1 : 0, data};
    if (elementSize == 0) block_->slots[i] = VariableSlot{1, data};
    return true;
}

void DrawArray::Lock() {
    locked_ = 1;
    changed_ = 1;
}

void DrawArray::Unlock() {
    locked_ = 0;
}

void DrawArray::SetMatrix(const Matrix44& world) {
    CopyMatrix(model_.matrix, &world.m[0][0]);
}

bool DrawArray::Draw(uint32_t vertexCount, uint32_t indexCount) {
    if (locked_) return false;
    if (bindCounts(vertexCount, indexCount)) model_.Submit();
    changed_ = 0;
    return true;
}

bool DrawArray::bindCounts(uint32_t vertexCount, uint32_t indexCount) {
    vertexCount_ = vertexCount;
    indexCount_ = indexCount;
    const uint32_t v = vertexCount < vertexLimit_ ? vertexCount : vertexLimit_;
    uint32_t i = indexCount < vertexLimit_ ? indexCount : vertexLimit_;
    if (i == 0) i = v;
    if (!block_) return false;
    for (uint32_t k = 0; k < variableCount_; ++k)
        block_->slots[k] = VariableSlot{saved_[k].count == 1 ? 1 : int32_t(v), saved_[k].data};
    if (indexCountVariable_ >= 0) block_->slots[indexCountVariable_].count = int32_t(i);
    if (parametersVariable_ >= 0) {
        drawCounts_[0] = i;
        drawCounts_[1] = v;
        drawCounts_[2] = 0;
        drawCounts_[3] = changed_ ? 0 : 1;
        block_->slots[parametersVariable_] = VariableSlot{1, drawCounts_};
    }
    return true;
}

// A dynamic model holding this array as one of its entries has already put its matrix in the
// shared slots: the array takes that matrix and runs its method with the counts of its last
// draw, without submitting its own model.
void DrawArray::setMatrixHook(DrawArray* array, const float* matrix) {
    CopyMatrix(array->model_.matrix, matrix);
}

void DrawArray::drawHook(DrawArray* array) {
    if (array->locked_) return;
    if (array->bindCounts(array->vertexCount_, array->indexCount_))
        RunPCode(array->method_, array->block_);
    array->changed_ = 0;
}

void DrawArray::releaseHook(DrawArray* array) {
    array->Release();
}

} // namespace QVGL
