// The ball tables of the default data set: "balltab.bin" (dry) and "balltabr.bin" (rain), built
// by the game's own table builder from the default ball tuning (data/ini/ball.ini, the RAIN_ keys
// for rain) and stored in the AI archive data/cmn/ai.big.
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "match/ball.h"
#include "match/ball_tables.h"
#include "match/pitch.h"
#include "system/settings_database.h"

namespace data_ball_tables_detail {

bool makeBallTableBytes(const std::string& tuningText, int weather, std::vector<uint8_t>* out) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    if (!s.IsInitialised()) s.Init();
    if (s.LoadText(tuningText.c_str(), tuningText.size(), "") <= 0) return false;
    s.SetInt("OPTIONS/WEATHER", weather);
    // The game's own rebuild at ball start, from this tuning.
    s.SetInt("REBUILD_BALL_TABLES", 1);
    AI::FIELD_initFromSettings();
    AI::BALL_init();
    s.SetInt("REBUILD_BALL_TABLES", 0);
    out->assign(AI::BALLTAB_BYTES, 0);
    AI::BALL_tablesToBytes(AI::BALL_tables(), out->data());
    AI::BALL_shutdown();
    return true;
}

} // namespace data_ball_tables_detail

namespace Tools {

bool buildBallTables(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path tuningPath = fs::path(sourceFolder) / "ini" / "ball.ini";
    std::ifstream in(tuningPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "mkdata: cannot read %s\n", tuningPath.string().c_str());
        return false;
    }
    std::vector<BigMember> members(2);
    for (int weather = 0; weather < 2; ++weather) {
        members[weather].name = AI::BALL_tablesFileName(weather);
        if (!data_ball_tables_detail::makeBallTableBytes(text, weather, &members[weather].data)) {
            std::fprintf(stderr, "mkdata: no ball tuning in %s\n", tuningPath.string().c_str());
            return false;
        }
    }
    const fs::path archive = fs::path(outputFolder) / "data" / "cmn" / "ai.big";
    std::error_code ec;
    fs::create_directories(archive.parent_path(), ec);
    std::string error;
    if (!addToBigArchive(archive.string(), members, BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", archive.string().c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
