// Render methods on the recording device: instances of the built-ins and their variable blocks.
#pragma once
#include "gfx/core/cage.h"
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/render_layer.h"
#include "gfx/render/render_method.h"

#include <cstring>

namespace gfx_test {

// A variable block with room for every built-in's variables.
struct Block {
    QVGL::RenderMethod* instance;
    QVGL::VariableSlot slots[12];
    QVGL::VariableBlock* get() { return reinterpret_cast<QVGL::VariableBlock*>(this); }
};

class RenderMethods : public RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
    }
    void TearDown() override {
        for (QVGL::RenderMethod* m : instances_) {
            QVGL::RenderMethod::Release(m);
            CAGE_free(m);
        }
        instances_.clear();
        RecordingDisplay::TearDown();
    }
    QVGL::RenderMethod* Instance(const char* name) {
        auto* m = static_cast<QVGL::RenderMethod*>(CAGE_alloc(sizeof(QVGL::RenderMethod)));
        QVGL::RenderMethod::InitFromParent(m, QVGL::RenderMethod::BuiltIn(name));
        instances_.push_back(m);
        return m;
    }
    std::vector<QVGL::RenderMethod*> instances_;
};

} // namespace gfx_test
