// Shared set-up of the team AI tests: the formation archive and game database of the default data
// set, made by the data writers into a temporary data root; a clean match with two teams of eleven
// from a hand-filled team sheet; and the event bus recording what the team AI posts.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamedb/game_database.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/event_bus.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "players/ball/next_contact.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/cpu_team.h"
#include "teamai/formation_index.h"
#include "teamai/intercept/loose_ball.h"
#include "teamai/role_assignment.h"
#include "teamai/substitutions.h"
#include "teamai/team_records.h"
#include "teamai/team_shape.h"
#include "tools/lib/data_set.h"
#include "tools/lib/formation_writer.h"

namespace team_test {

struct Posted {
    int id;
    std::vector<uint8_t> payload;
    int32_t word(size_t offset) const {
        int32_t v = 0;
        std::memcpy(&v, payload.data() + offset, 4);
        return v;
    }
};

inline std::vector<Posted>& posted() {
    static std::vector<Posted> list;
    return list;
}

// The formation set of the default data and its archive image, built once per program (kept
// alive: records are read in place).
inline Tools::FormationSet& formationSet() {
    static Tools::FormationSet set;
    return set;
}
inline std::vector<uint8_t>& archive() {
    static std::vector<uint8_t> image;
    return image;
}

// The index of the default formations, read afresh for each test that wants it; and its release
// with the formation lists when the test ends, so that a later test of the program that loads no
// formations finds none, as it would run alone.
inline void loadDefaultFormations() {
    if (archive().empty()) {
        Tools::FormationSet& set = formationSet();
        std::string error;
        ASSERT_TRUE(Tools::loadFormationSet(PITCHSIDE_SOURCE_DIR "/data", &set, &error)) << error;
        ASSERT_TRUE(Tools::buildFormationArchive(set, 3570.0f, 5512.0f, &archive(), &error))
            << error;
    }
    AI::FORMATION_allocIndex();
    ASSERT_EQ(AI::FORMATION_loadIndex(archive().data(), int(archive().size())),
              AI::FORMATION_INDEX_OK);
}
inline void unloadDefaultFormations() {
    AI::FORMATION_freeIndex();
    AI::FORMATION_resetLists();
}

// The game database of the default data set in a temporary data root (built once per program).
class DataRoot {
  public:
    DataRoot() {
        char pattern[] = "/tmp/teamai_data_XXXXXX";
        made_ = ::mkdtemp(pattern) != nullptr;
        path_ = pattern;
        ok_ = made_ && Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", path_.c_str());
    }
    ~DataRoot() {
        if (made_) (void)std::system(("rm -rf '" + path_ + "'").c_str());
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool made_ = false;
    bool ok_ = false;
};

inline DataRoot& dataRoot() {
    static DataRoot root;
    return root;
}

inline void openDatabase() {
    ASSERT_TRUE(dataRoot().ok());
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetString("DATA_ROOT", dataRoot().path().c_str());
    DATAPATH_reset();
    DATAPATH_init();
    ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
    GAMEDB_init();
    ASSERT_NE(GAMEDB_getInterface(), nullptr);
}

// Position codes of a side's eleven starters and bench.
constexpr int kStarters[11] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 26, 28};
constexpr int kBench[7] = {0, 5, 17, 27, 30, 8, 12};

inline void fillSheetTeam(int side, int formationId) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[side];
    team.reset();
    team.formationId = formationId;
    for (int s = 0; s < TEAMSHEET_SLOTS; ++s) {
        TeamSheetPlayer& p = team.players[s];
        p.playerId = 1000 * (side + 1) + s + 1;
        const int code = s < 11 ? kStarters[s] : kBench[s - 11];
        p.preferredPosition = code;
        p.position = s < 11 ? code : TEAMSHEET_POSITION_BENCH;
        p.inMatchPosition = TEAMSHEET_POSITION_NONE;
        for (uint8_t& a : p.attributes)
            a = 60;
    }
    for (int e = 0; e < TEAMSHEET_DESIGNATED; ++e)
        team.designated[e] = team.players[10].playerId;
}

inline void recordEvent(int id, const void* payload) {
    Posted p;
    p.id = id;
    const int size = MatchEventBus::PayloadSize(id);
    if (payload && size > 0)
        p.payload.assign(static_cast<const uint8_t*>(payload),
                         static_cast<const uint8_t*>(payload) + size);
    posted().push_back(p);
}

// No memory classes and no game allocator, the allocator first (its instance lives in the
// classes). A fixture that left the allocator started would have the database open inside the
// classes, and a fixture that resets the classes after opening it (the CPU and region fixtures)
// would free the tables from under it; one that resets the classes alone leaves the allocator
// pointing into freed memory.
inline void releaseTestMemory() {
    System::TufaMemory::Shutdown();
    MEM_reset();
}

// A match of two teams of eleven on a 105 x 68 m pitch, side 0 attacking +z; the formation list
// of the default data applies when the database is open.
class TeamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        releaseTestMemory();
        openDatabase();
        loadDefaultFormations();
        AI::FORMATION_buildLists();
        AI::FIELD_init(3570.0f, 5512.0f);
        AI::MATCH_resetState();
        AI::STATS_reset();
        AI::BALL_init();
        AI::MATCH_periodTable().rows[0].seconds = 300;
        GAMERAND_seed(1234);
        TEAMSHEET_resetForTests();
        fillSheetTeam(0, 2);
        fillSheetTeam(1, 5);
        AI::MATCH_team(0).direction = AI::END_NEG_Z;
        AI::MATCH_team(1).direction = AI::END_POS_Z;
        AI::MATCH_createPlayers();
        AI::FORMATION_resetTeams();
        AI::SUBS_reset();
        AI::TEAM_initForMatch(0, 11);
        AI::TEAM_initForMatch(1, 11);
        AI::CPUTEAM_init(0);
        AI::CPUTEAM_init(1);
        // A match played earlier in the program leaves its difficulty profiles (the bad-shot and
        // bad-pass chances of its tuning), the reaction values its difficulty set and a planned
        // next contact of one of its players: a match starts with none of them, as the match
        // set-up starts it.
        AI::DIFFICULTY_reset();
        AI::CPU_resetReactionValues();
        AI::NEXTCONTACT_reset();
        MatchEventBus::Clear();
        posted().clear();
        MatchEventBus::Subscribe(5, sizeof(AI::SubsAnnouncePayload), recordEvent);
        MatchEventBus::Subscribe(6, sizeof(AI::SubsShowPayload), recordEvent);
        MatchEventBus::Subscribe(7, sizeof(AI::SubsDonePayload), recordEvent);
        MatchEventBus::Subscribe(8, sizeof(AI::SubsAnnouncePayload), recordEvent);
        MatchEventBus::Subscribe(132, sizeof(AI::SubsPlayerPayload), recordEvent);
        MatchEventBus::Subscribe(180, sizeof(CommentaryCuePayload), recordEvent);
    }
    void TearDown() override {
        MatchEventBus::Clear();
        AI::MATCH_destroyPlayerControllers();
        AI::BALL_setWorldHooks(nullptr);
        unloadDefaultFormations();
        GAMEDB_shutdown();
    }

    AI::MatchPlayer* player(int side, int i) { return AI::TEAM_playerAt(side, i); }
    AI::TeamRecord& team(int side) { return AI::MATCH_team(side); }
};

} // namespace team_test
