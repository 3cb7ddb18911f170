// Models loaded from objects made by the render-object writer, after "qvglrm.o".
#pragma once
#include "gfx/core/cage.h"
#include "gfx/model/model.h"
#include "gfx/object/dynamic_loader.h"
#include "tools/lib/render_object_writer.h"

#include <cstring>
#include <vector>

namespace gfx_test {

class LoadedObjects {
  public:
    ~LoadedObjects() { Clear(); }
    // Loads the bytes (copied into the cage) with a new loader; null when refused.
    QVGL::DynamicLoader* Load(const std::vector<uint8_t>& bytes,
                              QVGL::SymbolResolver resolver = nullptr) {
        auto* image = static_cast<uint8_t*>(CAGE_alloc(bytes.size()));
        std::memcpy(image, bytes.data(), bytes.size());
        images_.push_back(image);
        QVGL::DynamicLoader* loader = QVGL::DynamicLoader::Create();
        loaders_.push_back(loader);
        return loader->Load(image, uint32_t(bytes.size()), resolver) ? loader : nullptr;
    }
    static QVGL::Model* FirstModel(QVGL::DynamicLoader* loader) {
        uint32_t index = 0;
        void* address = nullptr;
        if (!loader || !loader->FindNextAddressOfKind("Model", &index, &address)) return nullptr;
        return static_cast<QVGL::Model*>(address);
    }
    // Unloads newest first, then frees the images.
    void Clear() {
        for (size_t i = loaders_.size(); i-- > 0;)
            QVGL::DynamicLoader::Destroy(loaders_[i]);
        for (void* image : images_)
            CAGE_free(image);
        loaders_.clear();
        images_.clear();
    }

  private:
    std::vector<QVGL::DynamicLoader*> loaders_;
    std::vector<void*> images_;
};

// A triangle facing +z (towards a camera on +z looking down -z), in colour `argb`.
inline Tools::ModelMesh Triangle(uint32_t argb, float z = 0.0f) {
    Tools::ModelMesh mesh;
    mesh.vertices = {{-1, -1, z, 0, 0, 1, argb, 0, 1},
                     {1, -1, z, 0, 0, 1, argb, 1, 1},
                     {0, 1, z, 0, 0, 1, argb, 0.5f, 0}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

} // namespace gfx_test
