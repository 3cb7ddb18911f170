/*
 * Builds the player viewer's scene, models, textures and face archive into a shared in-memory
 * store, then redirects the scene's file requests and the viewer's load pump to that store. Any
 * build that reports failure returns early, before anything is redirected. Stopping puts the
 * defaults back and empties the store.
 */
#include "frontend/tests/viewer_scene_files.h"

#include "scene/people/fe_viewer_scene.h"
#include "scene/sgsm/tests/scene_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/scene_models.h"
#include "tools/lib/scene_writer.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace frontend_test {

namespace {
void pumpViewerFiles() {
    scene_test::MemoryFiles::get().pump();
}
} // namespace

bool ServeViewerFilesFromMemory(std::string* error) {
    auto& files = scene_test::MemoryFiles::get().files;
    files.clear();
    std::ifstream text(std::string(PITCHSIDE_SOURCE_DIR) + "/data/scene/frontend.scene");
    const std::string source((std::istreambuf_iterator<char>(text)),
                             std::istreambuf_iterator<char>());
    Tools::SceneSource scene;
    if (!Tools::parseSceneText(source, &scene, error)) return false;
    files["data/FEscene.cs"] = Tools::buildCompiledScene(scene);
    for (auto& [name, bytes] : Tools::buildSceneModels())
        files[name] = bytes;
    if (!Tools::buildPlayerTextureSet(&files["data/scene/plr_tex.fsh"], error)) return false;
    std::vector<Tools::BigMember> faces;
    if (!Tools::buildFacePieces(&faces, error) ||
        !Tools::buildBigArchive(faces, {}, &files["data/portraFE.big"], error))
        return false;
    // Static because the scene system is handed its address and goes on using it after this
    // function returns.
    static const SGSMFileSource memory{
        &scene_test::MemoryFiles::request, &scene_test::MemoryFiles::requestInto,
        &scene_test::MemoryFiles::exists, &scene_test::MemoryFiles::fileSize,
        &scene_test::MemoryFiles::release};
    SGSM_setFileSource(&memory);
    FEVIEWER_setPumpLoads(&pumpViewerFiles);
    return true;
}

void StopServingViewerFiles() {
    // Both hooks are removed before the files are cleared, so no request can reach an emptied
    // store.
    FEVIEWER_setPumpLoads(nullptr);
    SGSM_setFileSource(nullptr);
    scene_test::MemoryFiles::get().files.clear();
}

} // namespace frontend_test
