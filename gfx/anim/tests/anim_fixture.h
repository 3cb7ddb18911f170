// A started core with the evaluator library, and loading of written objects.
#pragma once
#include "gfx/anim/evaluator.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace anim_fixture {

class AnimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QvglCore::Init(), 1);
        ASSERT_EQ(QvglAnim::GetEvaluatorLibrary()->Create(10), 1);
    }
    void TearDown() override {
        for (void* o : loaded_) {
            QvglCore::GetObjectRegistry()->Unregister(o, nullptr, nullptr);
            QvglEbo::FreeObject(o);
        }
        loaded_.clear();
        QvglAnim::GetEvaluatorLibrary()->Destroy();
        QvglCore::Shutdown();
    }
    // Loads and links an object; null when refused.
    void* Load(const std::vector<uint8_t>& file) {
        void* o = QvglEbo::LoadObject(file.data(), file.size());
        if (!o) return nullptr;
        if (QvglCore::GetObjectRegistry()->RegisterObject(o) != 1) {
            QvglEbo::FreeObject(o);
            return nullptr;
        }
        loaded_.push_back(o);
        return o;
    }
    template <class T> T* Export(void* object, const char* name) {
        return static_cast<T*>(QvglEbo::FindFirstExport(object, name));
    }
    // Space in the cage for values bound to inputs.
    template <class T> T* Cage(size_t count = 1) {
        void* p = CAGE_alloc(sizeof(T) * count, 16);
        blocks_.push_back(p);
        return static_cast<T*>(p);
    }
    ~AnimTest() override {
        for (void* p : blocks_)
            CAGE_free(p);
    }

  private:
    std::vector<void*> loaded_;
    std::vector<void*> blocks_;
};

} // namespace anim_fixture
