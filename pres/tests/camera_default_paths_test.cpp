// The default data set's camera paths: every path that a camera style names for a situation is
// in it, so no default shot falls back to a stale view; and a source line that cannot be read
// is reported with its line.
#include "pres/camera.h"
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/match_pres_services.h"
#include "system/settings_database.h"
#include "tools/lib/camera_path_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(CameraDefaultPaths, EveryNamedPathOfEveryStyleIsInTheDefaultFiles) {
    std::vector<Tools::CameraPathEntry> camera, replay;
    std::string error;
    ASSERT_TRUE(Tools::loadCameraPathSource(PITCHSIDE_SOURCE_DIR "/data/camera/paths.txt", &camera,
                                            &replay, &error))
        << error;
    std::set<std::string> names;
    for (const auto* list : {&camera, &replay})
        for (const Tools::CameraPathEntry& e : *list)
            EXPECT_TRUE(names.insert(e.name).second) << e.name << " is there twice";

    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetInt("ALLOW_DEBUG_FREE_CAM", 0);
    CAMERA_destroy();
    ASSERT_TRUE(CAMERA_create());
    CameraRecord* r = CAMERA_getRecord();
    for (int scheme = 0; scheme <= 10; ++scheme) {
        for (int event = 0; event <= 34; ++event) {
            if (event == 26) continue; // the caller names the custom shot's paths
            r->scheme = scheme;
            r->waypointName[0] = 0;
            CAMERA_onEvent(event, 0);
            for (const char* name : {r->names[0], r->names[1], (const char*)r->waypointName}) {
                if (name && name[0]) {
                    EXPECT_TRUE(names.count(name))
                        << "\"" << name << "\" (scheme " << scheme << ", event " << event << ")";
                }
            }
        }
    }
    CAMERA_destroy();
}

TEST(CameraDefaultPaths, ASourceLineThatCannotBeReadIsReportedWithItsLine) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "camera_paths_bad.txt").string();
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"camera | A | fixed | 1 2 3", "count of numbers"},
        {"stadium | A | fixed | 1 1 0 0 0 0 0 0 30", "neither camera nor replay"},
        {"camera | A | grid | 0 7 -1 1 -1 1 0 0 0 0 0 0 100", "columns"},
        {"camera | A | framed | 0 0 x 0 0 0 100", "do not read"},
        {"camera | A", "file | name"},
    };
    for (const auto& c : cases) {
        std::ofstream(path) << "# a comment\n\n" << c.line << "\n";
        std::vector<Tools::CameraPathEntry> camera, replay;
        std::string error;
        EXPECT_FALSE(Tools::loadCameraPathSource(path, &camera, &replay, &error)) << c.line;
        EXPECT_NE(error.find(":3:"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    std::remove(path.c_str());
}

} // namespace
