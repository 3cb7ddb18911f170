// The stadium collision geometry of the default data set: one "coll%i.bin" for every stadium of
// the generated world and for number 0 (goal frames and advertising boards around the pitch of the
// default ball tuning's size), stored in data/cmn/coll.big where the file table finds them by name.
#include "tools/lib/big_writer.h"
#include "tools/lib/coll_writer.h"
#include "tools/lib/data_set.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "match/environment_collision.h"
#include "match/pitch.h"
#include "system/settings_database.h"

namespace Tools {

bool buildCollisionData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    // The pitch the match will build: the game's own reading of the tuning's size.
    const fs::path tuningPath = fs::path(sourceFolder) / "ini" / "ball.ini";
    std::ifstream in(tuningPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SettingsDatabase& s = SettingsDatabase::Instance();
    if (!s.IsInitialised()) s.Init();
    s.LoadText(text.c_str(), text.size(), "");
    AI::FIELD_reset();
    AI::FIELD_initFromSettings();
    const AI::PitchGeometry pitch = AI::FIELD_get();
    AI::FIELD_reset();

    // Number 0 too: the match asks for it when it knows no stadium model (practice, or no
    // model row for the stadium).
    std::vector<int> numbers = {0};
    for (int i = 0; i < worldStadiumCount(); ++i)
        numbers.push_back(worldStadiumNumber(i));
    std::vector<BigMember> members;
    std::string error;
    for (int number : numbers) {
        BigMember m;
        char name[32];
        AI::FIELD_collisionFileName(number, name, sizeof name);
        m.name = name;
        if (!buildCollisionFile(defaultStadiumObjects(pitch.width, pitch.length, number), &m.data,
                                &error)) {
            std::fprintf(stderr, "buildCollisionData: %s: %s\n", name, error.c_str());
            return false;
        }
        members.push_back(std::move(m));
    }
    const fs::path archive = fs::path(outputFolder) / "data" / "cmn" / "coll.big";
    std::error_code ec;
    fs::create_directories(archive.parent_path(), ec);
    if (!writeBigArchive(archive.string(), members, BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildCollisionData: %s: %s\n", archive.string().c_str(),
                     error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
