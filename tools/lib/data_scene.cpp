// The match scene of the default data set: data/scene/match.scene compiled into
// "data/BEscene.cs", and the models it names, generated from simple geometry.
#include "tools/lib/data_set.h"
#include "tools/lib/scene_models.h"
#include "tools/lib/scene_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace Tools {

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

bool buildSceneData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "scene" / "match.scene";
    std::ifstream in(source);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SceneSource scene;
    std::string error;
    if (!in.good() && text.empty()) {
        std::fprintf(stderr, "mkdata: cannot read %s\n", source.string().c_str());
        return false;
    }
    if (!parseSceneText(text, &scene, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", source.string().c_str(), error.c_str());
        return false;
    }
    bool ok = writeFile(fs::path(outputFolder) / "data" / "BEscene.cs", buildCompiledScene(scene));
    for (const auto& [name, bytes] : buildSceneModels())
        ok = writeFile(fs::path(outputFolder) / name, bytes) && ok;
    return ok;
}

} // namespace Tools
