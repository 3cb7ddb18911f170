// The match scene of the default data set: data/scene/match.scene compiled into
// "data/BEscene.cs", and the models it names, generated from simple geometry.
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/hud_sheets.h"
#include "tools/lib/net_texture.h"
#include "tools/lib/scene_models.h"
#include "tools/lib/scene_writer.h"
#include "tools/lib/stadium_models.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace Tools {

namespace {

// The scenes, models, textures, configurations and logo all reach the disk through here. It makes
// the parent folders first, so a caller may pass a path whose folder does not exist yet, and it
// replaces a file already there.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // write does nothing on a stream that failed to open, so this test also catches a folder that
    // could not be made above.
    if (!out) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// The loading logo: four 64 x 32 frames of a ball rolling along a bar, shown in turn while the
// match loads.
bool buildLoadingLogo(std::vector<uint8_t>* out, std::string* error) {
    constexpr int kFrames = 4, kWidth = 64, kHeight = 32;
    // Declared before frames, so it is destroyed after them and stays alive through
    // setPixelsFromArgb and buildFsh.
    ShapeHeapScope heap;
    std::vector<FshImage> frames;
    for (int f = 0; f < kFrames; ++f) {
        FshImage image;
        image.name = "lgo" + std::to_string(f);
        image.width = kWidth;
        image.height = kHeight;
        // Zero has alpha 0, so what neither shape covers stays transparent; both shape colours
        // have alpha 0xFF.
        std::vector<uint32_t> argb(size_t(kWidth * kHeight), 0u);
        // The centre moves 16 pixels a frame: 8, 24, 40, 56. With a radius of 8 (64 is its square
        // in the test below) the ball touches the left edge in frame 0 and the right edge in frame
        // 3. It spans rows 4 to 20, clear of the bar in rows 26 to 29, so the order of the two
        // tests does not matter.
        const int cx = 8 + f * 16, cy = 12;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t& p = argb[size_t(y * kWidth + x)];
                if (y >= 26 && y < 30) p = 0xFF2F3986u;                               // the bar
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 64) p = 0xFFFFFFFFu; // the ball
            }
        if (!setPixelsFromArgb(&image, argb, error)) return false;
        frames.push_back(std::move(image));
    }
    return buildFsh(frames, out, error);
}

} // namespace

// A source text whole ("" when it cannot be read; its parser then says what is missing).
static std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Not static, unlike readText and compileSceneText, so code outside this file can link to it and
// get the stadium parsed the same way as buildSceneData does.
bool sourceStadium(const char* sourceFolder, StadiumSource* out) {
    const std::filesystem::path path =
        std::filesystem::path(sourceFolder) / "scene" / "stadium.txt";
    std::string error;
    if (parseStadiumSource(readText(path), out, &error)) return true;
    std::fprintf(stderr, "mkdata: %s: %s\n", path.string().c_str(), error.c_str());
    return false;
}

// One scene text of data/scene compiled into the data set.
static bool compileSceneText(const char* sourceFolder, const char* outputFolder, const char* text,
                             const char* compiled) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "scene" / text;
    std::ifstream in(source);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SceneSource scene;
    std::string error;
    // Reading through istreambuf_iterator does not change the stream's state, so good() is false
    // here only when the open failed. A file that exists but is empty goes on to the parser.
    if (!in.good() && body.empty()) {
        std::fprintf(stderr, "mkdata: cannot read %s\n", source.string().c_str());
        return false;
    }
    if (!parseSceneText(body, &scene, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", source.string().c_str(), error.c_str());
        return false;
    }
    return writeFile(fs::path(outputFolder) / "data" / compiled, buildCompiledScene(scene));
}

// A scene text that fails, or a build step that reports an error, returns at once. After the scene
// texts, a file that cannot be written or a configuration that cannot be read only clears ok, and
// the rest is still made. Either way the files already written stay.
bool buildSceneData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    std::string error;
    // The match's scene, and the front end's person viewer's.
    if (!compileSceneText(sourceFolder, outputFolder, "match.scene", "BEscene.cs") ||
        !compileSceneText(sourceFolder, outputFolder, "frontend.scene", "FEscene.cs"))
        return false;
    bool ok = true;
    // writeFile stands before && so that it runs even when ok is already false; the other way
    // round, one failure would skip the later writes. Each name is a path relative to the output
    // folder.
    for (const auto& [name, bytes] : buildSceneModels())
        ok = writeFile(fs::path(outputFolder) / name, bytes) && ok;
    // The pitch, goals, stands, crowd and sky, sized by the match's own field.
    StadiumSource stadium;
    if (!sourceStadium(sourceFolder, &stadium)) return false;
    float fieldWidth = 0, fieldLength = 0;
    fieldSizeFromBallSettings(readText(fs::path(sourceFolder) / "ini" / "ball.ini"), &fieldWidth,
                              &fieldLength);
    std::vector<NamedFile> stadiumFiles = buildStadiumModels(stadium, fieldWidth, fieldLength);
    // Gets the list that buildStadiumModels returned, so it has to come after it; the loop below
    // writes what the list holds after both calls.
    if (!buildStadiumTextures(stadium, &stadiumFiles, &error)) {
        std::fprintf(stderr, "mkdata: stadium textures: %s\n", error.c_str());
        return false;
    }
    for (const auto& [name, bytes] : stadiumFiles)
        ok = writeFile(fs::path(outputFolder) / name, bytes) && ok;
    // The render configurations, loaded by name from data/cmn.
    for (const char* config : {"cfg_def.ini", "cfg_pc_l.ini", "cfg_pc_m.ini", "cfg_pc_h.ini"}) {
        // Binary mode keeps the copy byte for byte, line endings included; the scene texts above
        // are opened in text mode instead.
        std::ifstream file(fs::path(sourceFolder) / "render" / config, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        if (!file.good() && bytes.empty()) {
            std::fprintf(stderr, "mkdata: cannot read %s/render/%s\n", sourceFolder, config);
            ok = false;
            continue;
        }
        ok = writeFile(fs::path(outputFolder) / "data" / "cmn" / config, bytes) && ok;
    }
    std::vector<uint8_t> logo;
    if (!buildLoadingLogo(&logo, &error)) {
        std::fprintf(stderr, "mkdata: loading logo: %s\n", error.c_str());
        return false;
    }
    // This one goes directly into the output folder, not under data.
    ok = writeFile(fs::path(outputFolder) / "loadlogo.fsh", logo) && ok;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> hudSheets;
    if (!buildHudSheets(&hudSheets, &error)) {
        std::fprintf(stderr, "mkdata: HUD sheets: %s\n", error.c_str());
        return false;
    }
    for (const auto& [name, bytes] : hudSheets)
        ok = writeFile(fs::path(outputFolder) / name, bytes) && ok;
    std::vector<uint8_t> net;
    if (!buildNetTexture(&net, &error)) {
        std::fprintf(stderr, "mkdata: net texture: %s\n", error.c_str());
        return false;
    }
    ok = writeFile(fs::path(outputFolder) / "data" / "scene" / "net_nett.fsh", net) && ok;
    return ok;
}

} // namespace Tools
