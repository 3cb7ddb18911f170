// Formations: the generated archive and its index, damaged archives, the name grammar and the
// reduced chain, the grid lookup, the half-turn of a side's slots and the restart entries, and the
// formation lists of the game database.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "teamai/tests/team_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/db_writer.h"

namespace {

using team_test::TeamTest;

class Formations : public TeamTest {};

TEST_F(Formations, EveryNameTheCodeAsksForLoadsFromTheGeneratedArchive) {
    EXPECT_EQ(AI::FORMATION_getIndexCount(), int(team_test::formationSet().formations.size()));
    struct Case {
        const char* text;
        int outfield;
    };
    const Case cases[] = {{"4_4_2N", 10}, {"3_4_3A", 10}, {"5_4_1N", 10}, {"4_4_1_1D", 10},
                          {"4_4_2A", 10}, {"Win_4N", 10}, {"Win_3A", 10}, {"Win_5D", 10},
                          {"4_4_2M1", 9}, {"4_4_2M2", 8}, {"4_4_2m3", 7}, {"4_4_2M4", 6},
                          {"4_2_0N", 6},  {"4_3_3", 10},  {"3_5_2d", 10}, {"4_5_1a", 10}};
    for (const Case& c : cases) {
        const AI::FormationRecord* r = AI::FORMATION_findByName(c.text);
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_EQ(AI::FORMATION_outfieldCount(r), c.outfield) << c.text;
    }
    // The special case is the whole text only: with the letter A the general rule applies.
    EXPECT_EQ(AI::FORMATION_findByName("4_2_0A"), nullptr);
    EXPECT_EQ(AI::FORMATION_findByName("9_9_9N"), nullptr);
    // Every record knows its place in the index.
    for (int i = 0; i < AI::FORMATION_getIndexCount(); ++i)
        EXPECT_EQ(AI::FORMATION_indexPosition(AI::FORMATION_getRecord(i)), i);
}

TEST_F(Formations, ReducedChainAndDisplayNames) {
    AI::FormationRecord* full = AI::FORMATION_findByName("4_4_2N");
    EXPECT_EQ(AI::FORMATION_getReduced(full, 11), full);
    EXPECT_EQ(AI::FORMATION_getReduced(full, 12), full);
    EXPECT_EQ(AI::FORMATION_getReduced(full, 9), AI::FORMATION_findByName("4_4_2M2"));
    EXPECT_EQ(AI::FORMATION_outfieldCount(AI::FORMATION_getReduced(full, 7)), 6);
    EXPECT_STREQ(AI::FORMATION_getDisplayName(
                     AI::FORMATION_indexPosition(AI::FORMATION_findByName("4_4_2M2"))),
                 "4_4_2 M2");
    EXPECT_STREQ(AI::FORMATION_getDisplayName(AI::FORMATION_indexPosition(full)), "4_4_2N");
}

// Archives damaged in each way the loader checks.
std::vector<uint8_t> archiveOf(const std::vector<uint8_t>& index,
                               const std::vector<Tools::BigMember>& records) {
    std::vector<Tools::BigMember> members{{"formindex.kpr", index}};
    members.insert(members.end(), records.begin(), records.end());
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(Tools::buildBigArchive(members, Tools::BigWriteOptions{}, &out, &error)) << error;
    return out;
}

TEST_F(Formations, DamagedArchivesAreRefusedWithAClearResult) {
    const std::vector<Tools::FormationDesc>& all = team_test::formationSet().formations;
    const std::vector<Tools::FormationDesc> two(all.begin(), all.begin() + 2);
    std::vector<Tools::BigMember> records;
    for (const Tools::FormationDesc& s : two)
        records.push_back({s.recordName + ".frm", Tools::buildFormationRecord(s, 3570, 5512)});
    std::vector<uint8_t> index = Tools::buildFormationIndex(two);

    std::vector<uint8_t> claimsMore = index;
    claimsMore[4] = 5; // five entries claimed, two present
    std::vector<uint8_t> tooMany(8 + 64 * 121, 0);
    tooMany[4] = 121;
    std::vector<Tools::BigMember> shortRecord = records;
    shortRecord[1].data.resize(1000);
    std::vector<uint8_t> garbage(200, 0x5A);

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int result;
        int count;
    };
    std::vector<Case> cases = {
        {"truncated index", archiveOf(claimsMore, records), AI::FORMATION_INDEX_TRUNCATED, 0},
        {"too many entries", archiveOf(tooMany, records), AI::FORMATION_INDEX_TOO_MANY, 0},
        {"short record", archiveOf(index, shortRecord), AI::FORMATION_INDEX_BAD_RECORD, 2},
        {"short index", archiveOf({1, 2, 3}, records), AI::FORMATION_INDEX_TRUNCATED, 0},
        {"not an archive", garbage, AI::FORMATION_INDEX_NO_INDEX, 0},
        {"no image", {}, AI::FORMATION_INDEX_NO_ARCHIVE, 0},
    };
    for (Case& c : cases) {
        EXPECT_EQ(AI::FORMATION_loadIndex(c.image.empty() ? nullptr : c.image.data(),
                                          int(c.image.size())),
                  c.result)
            << c.what;
        EXPECT_EQ(AI::FORMATION_getIndexCount(), c.count) << c.what;
        if (c.result == AI::FORMATION_INDEX_BAD_RECORD) {
            EXPECT_NE(AI::FORMATION_getRecord(0), nullptr);
            EXPECT_EQ(AI::FORMATION_getRecord(1), nullptr); // the damaged one is left out
        }
        EXPECT_EQ(AI::FORMATION_findByName("4_4_2A"), nullptr) << c.what;
    }
    // The good archive loads again.
    EXPECT_EQ(
        AI::FORMATION_loadIndex(team_test::archive().data(), int(team_test::archive().size())),
        AI::FORMATION_INDEX_OK);
}

// A slot whose grid point (r, c) holds x = c - 2 + 10 r and z = r - 2 + 10 c (in 32-unit steps).
AI::FormationSlotData patternSlot() {
    AI::FormationSlotData slot{};
    for (int g = 0; g < 2; ++g)
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                slot.bytes[20 + 50 * g + 10 * r + 2 * c] = int8_t(c - 2 + 10 * r);
                slot.bytes[20 + 50 * g + 10 * r + 2 * c + 1] = int8_t(r - 2 + 10 * c);
            }
    return slot;
}

TEST_F(Formations, GridLookupInterpolatesAndClampsToTheOuterCells) {
    const AI::FormationSlotData slot = patternSlot();
    const float hw = 1785.0f, hl = 2756.0f;
    struct Case {
        float x, z;
        float wantX, wantZ;
    };
    const Case cases[] = {
        // On grid nodes the position is exactly the node.
        {-hw, -hl, (-2) * 32.0f, (-2) * 32.0f},
        {0.0f, 0.0f, (0 + 20) * 32.0f, (0 + 20) * 32.0f},
        // Beyond a goal line or a touch line: the outermost node, fraction 1 (or 0).
        {hw + 500.0f, hl + 900.0f, (2 + 40) * 32.0f, (2 + 40) * 32.0f},
        {-hw - 500.0f, -hl - 900.0f, (-2) * 32.0f, (-2) * 32.0f},
        // Half-way between nodes along z: the mean of two rows, truncated.
        {-hw, -hl + hl / 4.0f, (-2 + 5) * 32.0f, (-2 + 0.5f) * 32.0f},
    };
    for (const Case& c : cases) {
        const Vector3 p = AI::FORMATION_interpolate(&slot, 0, Vector3{c.x, 0.0f, c.z});
        EXPECT_FLOAT_EQ(p.x, c.wantX) << c.x << "," << c.z;
        EXPECT_FLOAT_EQ(p.z, c.wantZ) << c.x << "," << c.z;
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.x, float(int(p.x))); // whole units
    }
}

TEST_F(Formations, CentralForwardsAttackTheBoxWhenTheBallIsWideAndDeep) {
    // The side in possession (grid 0, attacking +z). With the ball out towards either flank from
    // 60 % of the way to goal down to the goal line, in every default formation each central
    // forward stands in the width of the penalty area and deeper than 2100, where a cross finds
    // him, and the wide player on the ball's flank is within 700 of the ball's depth. With the
    // ball in the middle of the pitch the forwards keep their shape, short of the box.
    struct Ball {
        float x, z;
        bool wide;
    };
    const Ball balls[] = {{1300.0f, 1700.0f, true}, {-1300.0f, 1700.0f, true},
                          {1000.0f, 2100.0f, true}, {-1500.0f, 2500.0f, true},
                          {1700.0f, 2700.0f, true}, {0.0f, 1700.0f, false},
                          {150.0f, 1500.0f, false}};
    for (const Tools::FormationDesc& desc : team_test::formationSet().formations) {
        const std::vector<uint8_t> record = Tools::buildFormationRecord(desc, 3570.0f, 5512.0f);
        for (size_t s = 0; s < desc.slots.size(); ++s) {
            const Tools::FormationSlotDesc& home = desc.slots[s];
            if (home.role <= 8) continue; // defenders hold
            AI::FormationSlotData slot{};
            std::memcpy(slot.bytes, record.data() + 38 + 128 * s, sizeof slot.bytes);
            const bool centralForward = home.role > 25 && std::fabs(home.x) < 0.4f;
            for (const Ball& b : balls) {
                const Vector3 p = AI::FORMATION_interpolate(&slot, 0, Vector3{b.x, 0.0f, b.z});
                SCOPED_TRACE(desc.recordName + " role " + std::to_string(home.role) + " ball " +
                             std::to_string(int(b.x)) + "," + std::to_string(int(b.z)));
                if (centralForward && b.wide) {
                    EXPECT_GT(p.z, 2100.0f);
                    EXPECT_LT(std::fabs(p.x), 1056.0f);
                } else if (centralForward) {
                    EXPECT_LT(p.z, 2100.0f);
                } else if (b.wide && std::fabs(home.x) >= 0.4f && home.x * b.x > 0.0f) {
                    EXPECT_GT(p.z, b.z - 700.0f);
                }
            }
        }
    }
}

// Every shape's kick-off places, for the side kicking off and the other: all in the own half,
// two forwards of the kicking side beside the centre spot, and everyone else out of the circle
// by the margin kept while the restart is set up, so that keeping out of it leaves them in place.
TEST_F(Formations, KickOffPlacesLeaveTheCircleToTheTakers) {
    for (const Tools::FormationDesc& desc : team_test::formationSet().formations) {
        const std::vector<uint8_t> record = Tools::buildFormationRecord(desc, 3570.0f, 5512.0f);
        for (int entry = 0; entry < 2; ++entry) {
            int takers = 0, forwards = 0;
            for (size_t s = 0; s < desc.slots.size(); ++s) {
                const int8_t* b =
                    reinterpret_cast<const int8_t*>(record.data() + 38 + 128 * s + 2 * entry);
                const float x = float(b[0] * 32), z = float(b[1] * 32);
                SCOPED_TRACE(desc.recordName + " role " + std::to_string(desc.slots[s].role) +
                             (entry == 0 ? " kicking off" : " waiting"));
                EXPECT_LT(z, 0.0f);
                forwards += desc.slots[s].role > 25 ? 1 : 0;
                const float fromSpot = std::hypot(x, z);
                if (fromSpot < 480.0f) {
                    ++takers;
                    EXPECT_LT(fromSpot, 96.0f);
                } else {
                    EXPECT_GE(fromSpot, 480.0f + 32.0f + 48.0f);
                }
            }
            EXPECT_EQ(takers, entry == 0 ? std::min(2, forwards) : 0) << desc.recordName;
        }
    }
}

TEST_F(Formations, HalfTurnFollowsTheDefendedEndAndTwoTurnsRestoreTheSlots) {
    AI::FormationSlotData before[11];
    for (int s = 0; s < 11; ++s)
        before[s] = *AI::FORMATION_getSlot(1, s);
    // Side 1 attacks -z: its data are turned. Turning it to attack +z restores the stored data.
    AI::FormationRecord* record = AI::FORMATION_getCurrent(1);
    ASSERT_NE(record, nullptr);
    const int8_t* stored = reinterpret_cast<const int8_t*>(record->bytes + 38);
    const int8_t* turned = AI::FORMATION_getSlot(1, 1)->bytes;
    EXPECT_EQ(turned[0], int8_t(-stored[0]));
    EXPECT_EQ(turned[20 + 0], int8_t(-stored[20 + 48])); // (0,0) from (4,4)
    EXPECT_EQ(turned[20 + 1], int8_t(-stored[20 + 49]));
    team(1).direction = AI::END_NEG_Z;
    AI::FORMATION_orientTeams();
    EXPECT_EQ(std::memcmp(AI::FORMATION_getSlot(1, 1)->bytes, stored, 128), 0);
    team(1).direction = AI::END_POS_Z;
    AI::FORMATION_orientTeams();
    for (int s = 0; s < 11; ++s)
        EXPECT_EQ(std::memcmp(AI::FORMATION_getSlot(1, s)->bytes, before[s].bytes, 128), 0) << s;
}

TEST_F(Formations, KeeperStandsOffHisLineAndCornersMirrorInTheQuadrantOfTheData) {
    // The goalkeeper's slot: x 0 and z 160 units off his line, rounded to 32-unit steps.
    const int8_t* keeper = AI::FORMATION_getSlot(0, 0)->bytes;
    EXPECT_EQ(keeper[0], 0);
    EXPECT_EQ(keeper[1], int8_t(-81)); // (160 - 2756) / 32 = -81.1
    EXPECT_EQ(keeper[20 + 2 * 12 + 1], int8_t(-81));

    AI::MatchState& ms = AI::MATCH_state();
    ms.restartSide = 0;
    AI::MatchPlayer* p = player(0, 9);
    const int8_t* b = AI::FORMATION_getSlot(0, p->formationSlot)->bytes;
    Vector3 out{};
    ms.restartPoint[0] = -1785.0f;
    ms.restartPoint[2] = 2756.0f; // x * z <= 0: as stored
    AI::FORMATION_getRestartPosition(2, p, &out);
    const float storedX = b[4] * 32.0f;
    ms.restartPoint[0] = 1785.0f; // x * z > 0: mirrored
    Vector3 mirrored{};
    AI::FORMATION_getRestartPosition(2, p, &mirrored);
    EXPECT_FLOAT_EQ(mirrored.x, -storedX);
    EXPECT_FLOAT_EQ(out.x, storedX);
}

TEST_F(Formations, ListsFromTheDatabaseAndTheirConversions) {
    ASSERT_EQ(AI::FORMATION_getListCount(), int(team_test::formationSet().list.size()));
    EXPECT_STREQ(AI::FORMATION_getListName(2), "4_4_2N");
    EXPECT_EQ(AI::FORMATION_getByListIndex(2), AI::FORMATION_findByName("4_4_2N"));
    EXPECT_EQ(AI::FORMATION_getByListIndex(-5), AI::FORMATION_getByListIndex(0)); // clamped
    EXPECT_EQ(AI::FORMATION_getListVariant(1), 2);                                // D
    EXPECT_EQ(AI::FORMATION_getListVariant(3), 1);                                // A
    EXPECT_EQ(AI::FORMATION_getListVariant(2), 0);                                // N
    EXPECT_EQ(AI::FORMATION_getShapeCount(), 8);
    EXPECT_STREQ(AI::FORMATION_getShapeName(0), "4-4-2");
    EXPECT_EQ(AI::FORMATION_getShapeName(8), nullptr);
    EXPECT_EQ(AI::FORMATION_getShapeRecord(0, 1), AI::FORMATION_findByName("4_4_2A"));
    EXPECT_EQ(AI::FORMATION_findListIndex(0, 1), 3);
    EXPECT_EQ(AI::FORMATION_getShapeIndex(6), 1); // 4_3_3A
    EXPECT_EQ(AI::FORMATION_getListIndexOfRecord(AI::FORMATION_findByName("3_4_3A")), 18);
    // A record the list does not name answers 1.
    EXPECT_EQ(AI::FORMATION_getListIndexOfRecord(AI::FORMATION_findByName("Win_4N")), 1);
    AI::FORMATION_ensureNormalList();
    EXPECT_EQ(AI::FORMATION_getNormalCount(), 11); // eight shapes and three wing shapes
    EXPECT_STREQ(AI::FORMATION_getNormalName(0), "4_4_2");
}

} // namespace

namespace {

// A game database whose formation list overflows: 70 rows, one name too long for an entry.
class CrowdedList : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(team_test::dataRoot().ok());
        char pattern[] = "/tmp/teamai_list_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::copy(team_test::dataRoot().path(), root_,
                              std::filesystem::copy_options::recursive);
        Tools::DbWriter db;
        Tools::DbWriter::Table& t = db.table("teamformationnames");
        t.addInt("formationid").addString("formationname");
        for (int i = 0; i < 70; ++i)
            t.addRow()
                .set("formationid", i)
                .setText("formationname", i == 3   ? "4_4_2_VERY_LONG"
                                          : i == 0 ? "3_5_2N"
                                                   : "4_4_2N");
        std::string error;
        ASSERT_TRUE(db.write((root_ + "/data/cmn/koru.db").c_str(), &error)) << error;
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetString("DATA_ROOT", root_.c_str());
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        GAMEDB_init();
    }
    void TearDown() override {
        GAMEDB_shutdown();
        std::filesystem::remove_all(root_);
    }
    std::string root_;
};

TEST_F(CrowdedList, ListsStopAtTheirCapacityAndRefuseLongNames) {
    ASSERT_NE(GAMEDB_getInterface(), nullptr);
    AI::FORMATION_buildLists();
    // 60 entries at most; the over-long name is left out rather than cut into another name.
    EXPECT_EQ(AI::FORMATION_getListCount(), AI::FORMATION_LIST_CAPACITY);
    for (int i = 1; i < AI::FORMATION_getListCount(); ++i)
        EXPECT_STREQ(AI::FORMATION_getListName(i), "4_4_2N") << i;
    // The first row's shape is not offered; asked for, it answers the shape count.
    EXPECT_EQ(AI::FORMATION_getShapeCount(), 1);
    EXPECT_EQ(AI::FORMATION_getShapeIndex(0), 1);
    EXPECT_EQ(AI::FORMATION_getShapeIndex(5), 0);
}

} // namespace
