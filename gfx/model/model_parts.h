// Walks of a model's part table, shared by drawing, morphing and relighting.
#pragma once
#include "gfx/model/model.h"

namespace QVGL {

// f(part, position in part, instance word) for every instance word of the part table, in
// order (one list when the model has no parts).
template <class F> void forEachInstanceWord(Model* model, F f) {
    uint32_t* table = model->partTable.get();
    if (!table) return;
    uint32_t* p = table + 1;
    const uint32_t parts = model->partCount ? model->partCount : 1;
    for (uint32_t part = 0; part < parts; ++part) {
        const uint32_t m = *p++;
        for (uint32_t k = 0; k < m; ++k, ++p)
            f(part, k, p);
    }
}

// f(block) -> bool for every instance of every visible part (every instance without parts);
// stops at the first false, which it returns.
template <class F> bool forEachVisibleInstance(Model* model, F f) {
    const BitSet* visible = model->partVisibility.get();
    bool ok = true;
    forEachInstanceWord(model, [&](uint32_t part, uint32_t, uint32_t* word) {
        if (!ok) return;
        if (model->partCount && (!visible || !visible->Test(part))) return;
        if (VariableBlock* block = Ptr32<VariableBlock>::fromWord(*word)) ok = f(block);
    });
    return ok;
}

} // namespace QVGL
