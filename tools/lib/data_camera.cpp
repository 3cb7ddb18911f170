// The camera paths of the default data set: "camera.dat" and "replay.dat" made from
// data/camera/paths.txt, members of data/cmn/camera.big so that the file table finds them by name.
#include "tools/lib/big_writer.h"
#include "tools/lib/camera_path_writer.h"
#include "tools/lib/data_set.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace Tools {

bool buildCameraData(const char* sourceFolder, const char* outputFolder) {
    std::vector<CameraPathEntry> camera, replay;
    std::string error;
    if (!loadCameraPathSource(std::string(sourceFolder) + "/camera/paths.txt", &camera, &replay,
                              &error)) {
        std::fprintf(stderr, "buildCameraData: %s\n", error.c_str());
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(outputFolder) / "data" / "cmn";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (!addToBigArchive((folder / "camera.big").string(),
                         {{"camera.dat", buildCameraPathFile(camera)},
                          {"replay.dat", buildCameraPathFile(replay)}},
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildCameraData: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
