// The default player model and texture set drawn offscreen with the OpenGL renderer: the render
// methods, a texture pool, one scene object for a person record, and a picture of a frame.
#pragma once
#include "gfx/core/cage.h"
#include "gfx/object/dynamic_loader.h"
#include "platform/maths.h"
#include "scene/people/player_render.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/texture_pages.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"
#include "tools/lib/data_set.h"
#include "tools/lib/render_object_writer.h"
#include "tools/lib/scene_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace people_test {

class PlayerModelScene : public scene_test::SceneRendererTest {
  protected:
    // Skips the test when the machine has no OpenGL 3.3 through EGL.
    void StartPlayerScene(const char* name, int width, int height, int memoryBytes = 1 << 20) {
        ASSERT_NO_FATAL_FAILURE(
            Start(port::gpu::Backend::OpenGL, name, width, height, true, memoryBytes));
        if (!SGR_init()) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        // Lit by a white ambient light, the model shows the kit's own colours: the model's colours
        // are lit on the processor, and a scene with no lights set would draw it black.
        SGR_setLightingDefaults();
        for (int c = 0; c < 3; ++c)
            SGR_lightBlock()[24 + c] = 1.0f;
        const std::vector<uint8_t> methods = Tools::buildRenderMethodObject();
        methodImage_ = static_cast<uint8_t*>(CAGE_alloc(methods.size()));
        std::memcpy(methodImage_, methods.data(), methods.size());
        methods_ = QVGL::DynamicLoader::Create();
        ASSERT_TRUE(methods_->Load(methodImage_, uint32_t(methods.size()), nullptr));
        ASSERT_TRUE(SGSM_createTexturePool(1));
        for (auto& [file, bytes] : Tools::buildSceneModels())
            if (file == "data/scene/player.o") model_ = std::move(bytes);
        std::string error;
        ASSERT_TRUE(Tools::buildPlayerTextureSet(&textures_, &error)) << error;
    }
    // `release` frees what the test made from the memory classes, before they go.
    template <typename Release> void StopPlayerScene(Release release) {
        RMPLAYER_clearModelList();
        SGR_purgeSceneObjects();
        if (methods_) QVGL::DynamicLoader::Destroy(methods_);
        CAGE_free(methodImage_);
        release();
        SGSM_destroyTexturePool();
        Stop();
    }

    // The model with its texture set, set up by the player renderer for `record`.
    void BuildPlayerObject(WVPlayer* record) {
        object_ = SGR_createObject("plr");
        ASSERT_NE(object_, nullptr);
        part_ = SGR_buildModel(object_, 0, 6, model_.data(), uint32_t(model_.size()), nullptr,
                               "player", 0);
        ASSERT_NE(part_, nullptr);
        part_->texturesApplied = 1;
        TexturePageFile file{textures_.data(), textures_.size()};
        TextureGroup* set = SGSM_createTexturePages("plr", 0, 1, &file);
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(SGR_addTextureSet(object_, set));
        RMPLAYER_registerModel(object_, record);
        RMPLAYER_init(object_, record);
    }

    // Record `index` (0, a team player, unless given), built and drawn where his transform (the
    // origin) puts him, posed every frame by the hook given (a network game skips nobody's pose).
    void BuildPosedPerson(PlayerRenderHooks* hooks, bool (*pose)(int, float*, int), int index = 0) {
        gWVWorld = WVWorld{};
        person_ = index;
        WVPlayer& p = gWVWorld.player[index];
        p.iTeam = 0;
        p.fVerticalScale = 1.0f;
        MATRIX_identity(&p.transform);
        hooks->networkGame = [] { return true; };
        hooks->poseCharacter = pose;
        RMPLAYER_setHooks(hooks);
        ASSERT_NO_FATAL_FAILURE(BuildPlayerObject(&p));
        SGR_setModelMatrixSource(part_, &p.transform);
    }
    // The whole body of the person from 240 units to its side (its -x side, or the +x side),
    // after the renderer's frame step has posed it.
    std::vector<uint32_t> CaptureSideView(bool otherSide = false) {
        Matrix44 view, identity;
        MATRIX_identity(&identity);
        const float quarter = otherSide ? 0.75f : 0.25f;
        MATH_matrixRotateY(&identity, &quarter, &view);
        view.m[3][1] = -50.0f;
        view.m[3][2] = -240.0f;
        return CaptureFrame(view, [this] {
            RMPLAYER_beginFrame();
            RMPLAYER_preRender(object_, &gWVWorld.player[person_]);
        });
    }

    // Pixels of a frame that are not the black background.
    static int LitPixels(const std::vector<uint32_t>& image) {
        int n = 0;
        for (uint32_t p : image)
            n += p != 0;
        return n;
    }

    // One frame seen through `view` as 0xRRGGBB pixels; `beforeDraw` runs inside the frame.
    template <typename BeforeDraw>
    std::vector<uint32_t> CaptureFrame(const Matrix44& view, BeforeDraw beforeDraw) {
        SGR_setViewMatrix(&view);
        SGR_setProjection(40.0f, 10.0f, 5000.0f);
        SGR_setClearColour(0.0f, 0.0f, 0.0f);
        SGR_beginFrame(1);
        beforeDraw();
        SGR_drawPart(object_, part_);
        return EndFrameWithPixels();
    }

    // Ends the frame drawn so far and gives its picture as 0xRRGGBB pixels.
    static std::vector<uint32_t> EndFrameWithPixels() {
        uint32_t size = 0, bpp = 0;
        uint8_t* image = SGR_getDisplay()->CaptureBackBuffer(&size, &bpp);
        SGR_endFrame();
        std::vector<uint32_t> pixels;
        if (image && bpp == 4) {
            pixels.resize(size / 4);
            std::memcpy(pixels.data(), image, pixels.size() * 4);
            for (uint32_t& p : pixels)
                p &= 0xFFFFFFu;
        }
        if (image) QVGL::Free(image, size);
        return pixels;
    }

    uint8_t* methodImage_ = nullptr;
    QVGL::DynamicLoader* methods_ = nullptr;
    std::vector<uint8_t> model_, textures_;
    SGRObject* object_ = nullptr;
    SGRPart* part_ = nullptr;
    int person_ = 0;
};

} // namespace people_test
