// Scenes loaded on the recording device: the default render methods loaded first (models draw
// with them), files served from memory, and the scene messages collected.
#pragma once
#include "gfx/core/cage.h"
#include "gfx/model/model.h"
#include "gfx/object/dynamic_loader.h"
#include "platform/maths.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/compiled_scene.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/sgsm/scene_trace.h"
#include "scene/tests/recording_scene.h"
#include "tools/lib/render_object_writer.h"
#include "tools/lib/scene_writer.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace scene_test {

// Files by name; every request gets its own copy, handed over when the source is pumped.
struct MemoryFiles {
    // A request waiting for pump(). A null `into` means that pump() allocates the copy and `size`
    // is unused; otherwise `into` is the caller's buffer of `size` bytes. The name is stored as a
    // copy, so the caller's string need not last.
    struct Pending {
        std::string name;
        void* into;
        int size;
        SGSMLoadDone done;
        void* user;
    };
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<Pending> pending;
    // Raised before it is returned, so the first handle is 1 and 0 is not given out.
    int handles = 0;
    int live = 0; // copies handed out and not yet released

    // The file source is a table of plain function pointers with no object to carry, so the
    // functions reach their state through this one shared instance.
    static MemoryFiles& get() {
        static MemoryFiles m;
        return m;
    }
    static int request(const char*, const char* name, int, SGSMLoadDone done, void* user) {
        get().pending.push_back({name, nullptr, 0, done, user});
        return ++get().handles;
    }
    static int requestInto(const char* name, void* buffer, int size, SGSMLoadDone done,
                           void* user) {
        get().pending.push_back({name, buffer, size, done, user});
        return ++get().handles;
    }
    static int exists(const char* name) { return get().files.count(name) ? 1 : 0; }
    // Gives 0 both for an unknown name and for an empty file; exists() tells them apart.
    static int fileSize(const char* name) {
        auto it = get().files.find(name);
        return it == get().files.end() ? 0 : int(it->second.size());
    }
    // Takes back only the copies that pump() allocated. A buffer passed to requestInto stays the
    // caller's and was never counted in `live`, so it must not come here. Null is ignored without
    // touching the count.
    static void release(void* data) {
        if (!data) return;
        --get().live;
        std::free(data);
    }
    // Completes every request (including those made by completions).
    void pump() {
        while (!pending.empty()) {
            // The entry is copied out and removed before its completion runs, because the
            // completion may add requests, and that can move the vector's storage. Requests are
            // answered in the order they were made.
            Pending p = pending.front();
            pending.erase(pending.begin());
            auto it = files.find(p.name);
            if (it == files.end()) {
                // A missing file completes with null data and size 0, so every request gets an
                // answer.
                p.done(nullptr, 0, 0, p.user);
            } else if (p.into) {
                // A file too big for the buffer fails whole and nothing is copied: with a 64-byte
                // buffer, 64 bytes fit and 65 are refused.
                if (int(it->second.size()) > p.size) {
                    p.done(nullptr, 0, 0, p.user);
                    continue;
                }
                std::memcpy(p.into, it->second.data(), it->second.size());
                p.done(p.into, int(it->second.size()), 0, p.user);
            } else {
                void* copy = std::malloc(it->second.size());
                std::memcpy(copy, it->second.data(), it->second.size());
                // The copy now belongs to the receiver, who has to give it back through release();
                // TearDown expects the count to be 0 again.
                ++live;
                p.done(copy, int(it->second.size()), 0, p.user);
            }
        }
    }
};

// A static inside an inline function is one object for the whole program, so all test files that
// include this header share the list. It keeps its contents until someone clears it.
inline std::vector<std::string>& sceneMessages() {
    static std::vector<std::string> m;
    return m;
}
inline void collectSceneMessage(const char* text) {
    sceneMessages().push_back(text);
}

// A model object of one model: a triangle part per name, and named entries.
inline std::vector<uint8_t> triangleModel(const std::string& name,
                                          std::vector<std::string> parts = {"body"},
                                          std::vector<Tools::ModelNamedObject> entries = {},
                                          float radius = 1.0f) {
    Tools::ModelSource m;
    m.name = name;
    // The radius comes from the argument and not from the vertices, so a test can change the bound
    // while the triangle stays the same.
    m.sphere[3] = radius;
    for (const std::string& p : parts) {
        Tools::ModelMesh mesh;
        mesh.vertices = {{-1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 0, 1},
                         {1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 1, 1},
                         {0, 1, 0, 0, 0, 1, 0xFFFFFFFF, 0.5f, 0}};
        mesh.indices = {0, 1, 2};
        m.parts.push_back({p, true, {mesh}});
    }
    m.namedObjects = std::move(entries);
    return Tools::buildModelObject({m});
}

class SceneFixture : public RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the set-up would go on with a base that is not ready.
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> methods = Tools::buildRenderMethodObject();
        // Kept in a member because the loaded methods need it for the whole test: TearDown
        // destroys the loader first and frees the image after it.
        methodImage_ = static_cast<uint8_t*>(CAGE_alloc(methods.size()));
        std::memcpy(methodImage_, methods.data(), methods.size());
        methods_ = QVGL::DynamicLoader::Create();
        ASSERT_TRUE(methods_->Load(methodImage_, uint32_t(methods.size()), nullptr));
        // Drops files, requests and counts left by an earlier test. A derived fixture therefore
        // has to add its files after calling this SetUp.
        MemoryFiles::get() = MemoryFiles{};
        // Static, so the table is still there after SetUp returns; its address is what gets
        // installed.
        static const SGSMFileSource source = {MemoryFiles::request, MemoryFiles::requestInto,
                                              MemoryFiles::exists, MemoryFiles::fileSize,
                                              MemoryFiles::release};
        SGSM_setFileSource(&source);
        sceneMessages().clear();
        SGSM_setTraceListener(collectSceneMessage);
        // A camera 100 units back from the origin, looking down -z.
        Matrix44 view;
        MATRIX_identity(&view);
        view.m[3][2] = -100.0f;
        SGR_setViewMatrix(&view);
    }
    void TearDown() override {
        // Scenes go first, while the file source is still installed, so that copies they give back
        // pass through release() before the count is checked below.
        for (SGSMScene* s : scenes_)
            SGSM_destroyScene(s);
        SGR_purgeSceneObjects();
        EXPECT_EQ(MemoryFiles::get().live, 0);
        SGSM_setFileSource(nullptr);
        SGSM_setTraceListener(nullptr);
        // These settings outlive a test, so they are put back for the next one whether or not this
        // one changed them.
        SGR_setIrradianceDisabled(0);
        SGR_setLightMixHook(nullptr);
        // Null when SetUp stopped before creating the loader; TearDown still runs then.
        if (methods_) QVGL::DynamicLoader::Destroy(methods_);
        CAGE_free(methodImage_);
        RecordingScene::TearDown();
    }

    // Reads, loads and binds a scene: the first load pass, the files, the first bind.
    SGSMScene* Run(const Tools::SceneSource& source, SGSMResolver resolver,
                   SGSMResolver functions = nullptr, SGSMResolver callbacks = nullptr) {
        const std::vector<uint8_t> image = Tools::buildCompiledScene(source);
        SGSMScene* scene =
            SGSM_loadScene(image.data(), image.size(), resolver, functions, callbacks);
        // A refused scene is not registered; the caller can ask SGSM_lastSceneError() for the
        // reason.
        if (!scene) return nullptr;
        // From here the fixture owns the scene and destroys it in TearDown, so a test must not
        // delete what Run returns.
        scenes_.push_back(scene);
        SGSM_requestSceneFiles(scene);
        // Requests only queue up, so no file arrives before this call, and the bind that follows
        // needs them all answered.
        MemoryFiles::get().pump();
        SGSM_asynchLoadSceneAllLoaded(scene);
        return scene;
    }
    static size_t Draws() { return Calls(rec::Op::DrawIndexedPrimitive).size(); }
    // Slot notes reach the same listener as warnings, because SGSM_note also prefers it. Leaving
    // out messages that begin with "SGSM: allocated" lets a test ask for an empty list.
    static std::vector<std::string> MessagesExceptSlots() {
        std::vector<std::string> out;
        for (const std::string& m : sceneMessages())
            if (m.rfind("SGSM: allocated", 0) != 0) out.push_back(m);
        return out;
    }

    std::vector<SGSMScene*> scenes_;
    QVGL::DynamicLoader* methods_ = nullptr;
    uint8_t* methodImage_ = nullptr;
};

} // namespace scene_test
