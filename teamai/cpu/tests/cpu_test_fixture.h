// A match of two teams of eleven with the default CPU tuning loaded, the region pools made and
// every player placed by hand: side 0 attacks +z on a 3570 x 5512 pitch.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mem/mem.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_services.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/pass/regions.h"
#include "teamai/tests/team_fixture.h"
#include "tools/lib/data_cpu_tuning.h"

namespace cpu_test {

// The match with the memory classes, the region pools and the default tuning archive in place,
// no evaluators and a cleared decision state.
class CpuBase : public team_test::TeamTest {
  public:
    void SetUp() override {
        TeamTest::SetUp();
        team_test::releaseTestMemory();
        ASSERT_GT(MEM_initmalloc(4 << 20), 0);
        AI::InitRegionPools();
        std::string error;
        ASSERT_TRUE(Tools::buildCpuTuningArchive(PITCHSIDE_SOURCE_DIR "/data", &archive_, &error))
            << error;
        AI::CPU_setTuningArchive(archive_.data(), int(archive_.size()));
        TEAMSHEET_get()->teams[0].teamId = 901;
        TEAMSHEET_get()->teams[1].teamId = 902;
        AI::CPU_resetEvaluators();
        AI::CPU_resetDecisionState();
    }
    void TearDown() override {
        AI::CPU_setTuningArchive(nullptr, 0);
        // Back to the evaluators the program installs: a match played later in the same process
        // (the scripted play) had CPU players with none, who never passed.
        AI::CPU_installStandardEvaluators();
        AI::REGION_freePools();
        team_test::releaseTestMemory();
        TeamTest::TearDown();
    }
    std::vector<uint8_t> archive_;
};

class CpuFixture : public CpuBase {
  public:
    void SetUp() override {
        CpuBase::SetUp();
        AI::CPU_installStandardEvaluators();
        AI::CPU_loadTeamTuning(0);
        AI::CPU_loadTeamTuning(1);
        // Everyone far from the action: side 0 deep in its own half, side 1 behind it.
        for (int i = 0; i < 11; ++i) {
            place(0, i, -1500.0f + 300.0f * i, -2000.0f);
            place(1, i, -1500.0f + 300.0f * i, -2600.0f);
        }
        AI::MATCH_state().tick = 1000;
        AI::MATCH_state().phase = 9;
        AI::BallState& ball = AI::BALL_get();
        ball.possessionTick = 0;
        ball.position = Vector3{0, 0, 0};
    }
    AI::MatchPlayer* place(int side, int i, float x, float z) {
        AI::MatchPlayer* p = player(side, i);
        p->body.position = Vector3{x, 0, z};
        p->body.speed = 0.0f;
        p->body.facing = side == 0 ? 0.0f : -0.5f;
        p->body.locomotionHeading = p->body.facing;
        return p;
    }
    // The carrier in control of the ball at his feet, the regions and the survey rebuilt.
    void carry(AI::MatchPlayer* carrier) {
        carrier->state = 27;
        AI::BallState& ball = AI::BALL_get();
        ball.owner = carrier;
        ball.lastToucher = carrier;
        ball.position = carrier->body.position;
        ++AI::MATCH_state().tick;
        AI::REGION_rebuildGroups();
        AI::CPU_selectTuning(carrier, carrier->side);
        AI::CPU_surveySituation(carrier);
    }
};

} // namespace cpu_test
