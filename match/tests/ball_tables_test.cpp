// The ball tables: the rules of the three tables against the flight they summarise, the travel
// lookup, the file form written by the data builder against the game's own rebuild, and the
// loading rules (weather, rebuild, a missing file).
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "match/ball_solvers.h"
#include "match/tests/kick_fixture.h"
#include "platform/big_archive.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/asynch_loader.h"
#include "system/data_paths.h"
#include "platform/maths.h"
#include "tools/lib/data_set.h"

namespace {

using kick_test::KickTest;

TEST_F(KickTest, TravelTableGivesTheSpeedThatCoversADistanceInTicks) {
    const AI::BallTables& t = AI::BALL_tables();
    EXPECT_EQ(t.travel[0], 0xFFFF);
    EXPECT_EQ(t.travel[1], 65535);
    for (int i = 2; i < AI::BALLTAB_ROWS; ++i)
        ASSERT_LE(t.travel[i], t.travel[i - 1]) << i;
    EXPECT_LT(t.travel[200], t.travel[199]);
    // A ground-level flat launch at the table's speed covers the distance in the ticks (the
    // horizontal drag is the only force along the ground plane in the air).
    const float k = ball().tuning.airResistanceXZ;
    for (int n : {10, 60, 200}) {
        const float d = 1000.0f;
        const float v = float(t.travel[n]) / 65536.0f * d;
        float x = 0.0f, s = v;
        for (int i = 0; i < n; ++i) {
            x += s;
            s -= k * s;
        }
        EXPECT_NEAR(x, d, d * 2e-3f) << n;
    }
}

TEST_F(KickTest, CurveTableBendsTheHeadingInProportionToSpin) {
    const AI::BallTables& t = AI::BALL_tables();
    EXPECT_EQ(t.curve[0], 0);
    for (int i = 2; i < 200; ++i)
        ASSERT_GE(t.curve[i], t.curve[i - 1]) << i;
    // Fly spun balls along +z: the heading of the position after n ticks is table x spin.
    for (float spin : {0.01f, -0.02f}) {
        for (int n : {20, 60}) {
            float x = 0.0f, z = 0.0f, vx = 0.0f, vz = 20.0f, s = spin;
            for (int i = 0; i < n; ++i) {
                x += vx;
                z += vz;
                AI::BALL_applyAirAndSpin(ball(), &vx, &vz, &s);
            }
            const float bend = float(t.curve[n]) / 65536.0f * spin;
            EXPECT_NEAR(MATH_atan2(x, z), bend, 2e-4f) << spin << " " << n;
        }
    }
}

TEST_F(KickTest, LobTableRowsSettleAtTheirTick) {
    const AI::BallTables& t = AI::BALL_tables();
    int first = -1;
    for (int i = 0; i < AI::BALLTAB_LOB_ROWS; ++i) {
        if (t.lob[i].tick < 0) {
            ASSERT_EQ(first, -1) << "a gap after row " << first << " at " << i;
            continue;
        }
        if (first < 0) first = i;
        ASSERT_EQ(t.lob[i].tick, i);
        ASSERT_GE(t.lob[i].launchVy, 1.0f);
        ASSERT_LT(t.lob[i].launchVy, 6.0f);
    }
    ASSERT_GT(first, 0);
    // The first recorded row is exactly the settle tick of its launch.
    const AI::BallLobRow& row = t.lob[first];
    EXPECT_EQ(AI::BALL_settleTick(row.launchVy, 0.0f, AI::BALLTAB_LOB_BACKSPIN, 0, 7), first);
    // The spun launch (negative spin) bends from +x towards +z and covers a comparable distance.
    EXPECT_GT(t.lob[100].curveAngle, 0.0f);
    EXPECT_NEAR(t.lob[100].distance, t.lob[100].x, 0.1f * t.lob[100].x);
    // Unknown modes give -1.
    EXPECT_EQ(AI::BALL_settleTick(3.0f, 0.0f, 0.2f, 2, 7), -1);
}

TEST_F(KickTest, TableBuildLeavesTheBallAndTheRandomGeneratorAsTheyWere) {
    launch({100, 0, 200}, {3, 4, 5});
    step(3);
    const AI::BallState before = ball();
    const GameRandomState random = *GAMERAND_state();
    AI::BALL_buildTables();
    EXPECT_EQ(std::memcmp(&ball(), &before, sizeof(before)), 0);
    EXPECT_EQ(std::memcmp(GAMERAND_state(), &random, sizeof(random)), 0);
    EXPECT_FALSE(AI::BALL_isCollisionSuppressed());
}

struct LookupCase {
    float distance, speed;
    int ticks;
};

TEST_F(KickTest, TravelLookupFindsTheTicks) {
    const AI::BallTables& t = AI::BALL_tables();
    const LookupCase cases[] = {
        {20.0f, 25.0f, 1},      // no longer than the speed
        {0.0f, 5.0f, 1},        // no distance at all
        {100000.0f, 1.0f, 479}, // beyond the table
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(AI::BALL_rollTableLookup(c.distance, c.speed), c.ticks)
            << c.distance << " at " << c.speed;
    // The speed the table gives for n ticks looks up n again.
    for (int n : {2, 7, 33, 120, 200}) {
        const float d = 1500.0f;
        const float v = (float(t.travel[n]) + 0.5f) / 65536.0f * d;
        EXPECT_EQ(AI::BALL_rollTableLookup(d, v), n) << n;
        EXPECT_EQ(AI::BALL_rollTableLookupToPoint({d, 0, 0}, {0, 50, 0}, v), n);
    }
}

// A unique temporary folder per test.
std::filesystem::path tempFolder() {
    char pattern[] = "/tmp/balltab_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

TEST_F(KickTest, DataBuilderWritesTheBytesTheGameRebuilds) {
    const std::filesystem::path out = tempFolder();
    ASSERT_FALSE(out.empty());
    ASSERT_TRUE(
        Tools::buildBallTables((std::string(PITCHSIDE_SOURCE_DIR) + "/data").c_str(), out.c_str()));
    const std::vector<uint8_t> archive = readFile(out / "data" / "cmn" / "ai.big");
    std::filesystem::remove_all(out);
    ASSERT_FALSE(archive.empty());

    std::vector<uint8_t> members[2];
    for (int weather = 0; weather < 2; ++weather) {
        uint32_t offset = 0, size = 0;
        ASSERT_NE(BIGFILE_archivelookup(archive.data(), uint32_t(archive.size()),
                                        AI::BALL_tablesFileName(weather), &offset, &size),
                  0);
        ASSERT_EQ(size, uint32_t(AI::BALLTAB_BYTES));
        members[weather].assign(archive.begin() + offset, archive.begin() + offset + size);

        // The game's rebuild for the same weather, from the same tuning.
        SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", weather);
        AI::BALL_init();
        SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 1);
        ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_BUILT);
        std::vector<uint8_t> rebuilt(AI::BALLTAB_BYTES);
        AI::BALL_tablesToBytes(AI::BALL_tables(), rebuilt.data());
        EXPECT_EQ(rebuilt, members[weather]) << "weather " << weather;

        // The file form reads back into the same block.
        AI::BallTables read{};
        ASSERT_TRUE(AI::BALL_tablesFromBytes(members[weather].data(), AI::BALLTAB_BYTES, &read));
        EXPECT_EQ(std::memcmp(&read, &AI::BALL_tables(), sizeof(read)), 0);
    }
    // Rain rolls and bounces differently: its lob table differs.
    EXPECT_NE(members[0], members[1]);
}

TEST_F(KickTest, LoadingFollowsTheWeatherAndNeverLeavesEmptyTables) {
    // No loader runs here, so the file cannot even be requested: the tables are computed.
    AI::BALL_resetTables();
    EXPECT_EQ(AI::BALL_loadTables(), AI::BALLTAB_REBUILT);
    EXPECT_EQ(AI::BALL_tablesWeather(), 0);
    EXPECT_EQ(AI::BALL_tables().travel[1], 65535);
    const float dryX = AI::BALL_tables().lob[200].x;
    // The same weather again loads nothing; the other weather loads again.
    EXPECT_EQ(AI::BALL_loadTables(), AI::BALLTAB_UNCHANGED);
    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 1);
    AI::BALL_loadTuning(&ball(), 1);
    EXPECT_EQ(AI::BALL_loadTables(), AI::BALLTAB_REBUILT);
    EXPECT_EQ(AI::BALL_tablesWeather(), 1);
    EXPECT_GT(AI::BALL_tables().lob[200].x, dryX); // the wet ball rolls on further
}

TEST_F(KickTest, CompletedLoadCopiesTheFileOrRebuildsWithoutOne) {
    std::vector<uint8_t> bytes(AI::BALLTAB_BYTES);
    AI::BallTables file{};
    file.travel[1] = 1234;
    file.lob[5] = {5, 2.5f, 60.0f, 59.0f, -0.01f};
    AI::BALL_tablesToBytes(file, bytes.data());
    struct Case {
        int size;
        bool data;
        uint16_t travel1;
    };
    const Case cases[] = {
        {AI::BALLTAB_BYTES, true, 1234}, // the file
        {100, true, 65535},              // too short: rebuilt
        {0, false, 65535},               // missing: rebuilt
    };
    for (const Case& c : cases) {
        AI::BALL_resetTables();
        AI::BALL_onTablesLoaded(c.data ? bytes.data() : nullptr, c.size, 1, nullptr);
        EXPECT_EQ(AI::BALL_tables().travel[1], c.travel1) << c.size;
    }
    AI::BALL_resetTables();
    AI::BALL_onTablesLoaded(bytes.data(), int(bytes.size()), 1, nullptr);
    EXPECT_EQ(AI::BALL_tables().lob[5].x, 60.0f);
    EXPECT_EQ(AI::BALL_tables().lob[5].tick, 5);
}

// The game's own path: the default data's AI archive and file table, the asynchronous loader, and
// the solvers asking for the tables before the load has completed.
TEST_F(KickTest, TablesComeFromTheArchiveThroughTheLoader) {
    const std::filesystem::path root = tempFolder();
    ASSERT_FALSE(root.empty());
    const std::string source = std::string(PITCHSIDE_SOURCE_DIR) + "/data";
    ASSERT_TRUE(Tools::buildBallTables(source.c_str(), root.c_str()));
    // The formations share the AI archive: written after the tables, they keep them.
    ASSERT_TRUE(Tools::buildFormationData(source.c_str(), root.c_str()));
    ASSERT_TRUE(Tools::buildFileTable(source.c_str(), root.c_str()));
    const std::vector<uint8_t> archive = readFile(root / "data" / "cmn" / "ai.big");
    uint32_t offset = 0, size = 0;
    ASSERT_NE(BIGFILE_archivelookup(archive.data(), uint32_t(archive.size()), "formdata.big",
                                    &offset, &size),
              0);
    ASSERT_NE(BIGFILE_archivelookup(archive.data(), uint32_t(archive.size()), "balltab.bin",
                                    &offset, &size),
              0);
    const std::vector<uint8_t> file(archive.begin() + offset, archive.begin() + offset + size);

    MEM_reset();
    ASSERT_GT(MEM_initmalloc(8 << 20), 0);
    ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
    DATAPATH_reset();
    DATAPATH_setProgramFolder(root.c_str());
    DATAPATH_init();
    ASSERT_TRUE(System::AsynchLoader::Create(nullptr, 64));
    ASSERT_TRUE(System::AsynchLoader::LoadFat("data/koru.fat", 64));
    ASSERT_TRUE(System::AsynchLoader::CreateRequestPools(8));

    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 0);
    for (bool usedEarly : {true, false}) {
        AI::BALL_resetTables();
        ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_REQUESTED);
        EXPECT_EQ(AI::BALL_tablesWeather(), AI::BALLTAB_NO_WEATHER);
        if (usedEarly) {
            // A solve before the loading phase has run: computed, not zero.
            EXPECT_GT(AI::BALL_launchSpeedFor({0, 0, 1000}, 40), 10.0f);
            EXPECT_EQ(AI::BALL_tablesWeather(), 0);
        }
        System::AsynchLoader::LoadAll(nullptr, 1);
        EXPECT_EQ(AI::BALL_tablesWeather(), 0);
        std::vector<uint8_t> block(AI::BALLTAB_BYTES);
        AI::BALL_tablesToBytes(AI::BALL_tables(), block.data());
        EXPECT_EQ(block, file);
        System::AsynchLoader::ReleaseRequestPools();
        ASSERT_TRUE(System::AsynchLoader::CreateRequestPools(8));
    }
    System::AsynchLoader::Shutdown();
    DATAPATH_reset();
    FILESYS_shutdown();
    MEM_reset();
    std::filesystem::remove_all(root);
}

// A pitch size in the source settings that no match can be played on stops every data builder
// that lays things out on the pitch, with a message naming the file and the key (a length of 0
// made the effects' layout loop for ever).
TEST_F(KickTest, APitchSizeNoMatchCanUseStopsTheDataBuild) {
    const std::filesystem::path root = tempFolder();
    ASSERT_FALSE(root.empty());
    const std::filesystem::path source = root / "source";
    std::filesystem::copy(std::string(PITCHSIDE_SOURCE_DIR) + "/data", source,
                          std::filesystem::copy_options::recursive);
    const std::string out = (root / "out").string();
    for (const char* length : {"0", "-5512", "1e30", "nan"}) {
        SCOPED_TRACE(length);
        std::ofstream(source / "ini" / "ball.ini")
            << "FIELD_LENGTH = " << length << "\nFIELD_WIDTH = 3570\n";
        testing::internal::CaptureStderr();
        const bool effects = Tools::buildEffectsFiles(source.c_str(), out.c_str(), {1});
        const bool formations = Tools::buildFormationData(source.c_str(), out.c_str());
        const bool setPlays = Tools::buildSetPlayData(source.c_str(), out.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(effects);
        EXPECT_FALSE(formations);
        EXPECT_FALSE(setPlays);
        EXPECT_NE(said.find("ini/ball.ini: FIELD_WIDTH = 3570 and FIELD_LENGTH ="),
                  std::string::npos)
            << said;
    }
    std::filesystem::remove_all(root);
}

} // namespace
