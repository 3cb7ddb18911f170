// The touchline manager on a stand-in body and bank: loaded only in the story mode under the name
// of the manager and his outfit, reactions spaced and never repeated, a missing sequence leaving
// nothing pending, and the stoppage reactions.
#include "match/officials/tests/officials_fixture.h"
#include "match/officials/touchline_manager.h"
#include "match/match_services.h"
#include "match/match_setup.h"

#include <cstring>

namespace officials_test {
namespace {

int gFrame;
int gDigit, gOutfit, gMode;
int gOverlayCamera;
int gPresentation[3]; // shown, hidden, paused

class TouchlineManager : public OfficialsTest {
  protected:
    void SetUp() override {
        OfficialsTest::SetUp();
        gManagerBank = FakeManagerBank{};
        for (int r = 0; r < 16; ++r) {
            gManagerBank.has[r] = true;
            gManagerBank.cameraWord[r] = 100 + r;
        }
        gFrame = 1000;
        gDigit = 2;
        gOutfit = 22;
        gMode = 0;
        gOverlayCamera = -1;
        std::memset(gPresentation, 0, sizeof gPresentation);
        static const AI::ManagerHooks hooks = {
            .seasonModeWord = [] { return gMode; },
            .managerDigit = [] { return gDigit; },
            .outfitCode = [] { return gOutfit; },
            .frameCounter = [] { return gFrame; },
            .showOverlay =
                [](int camera) {
                    gOverlayCamera = camera;
                    ++gPresentation[0];
                },
            .hideOverlay = [] { ++gPresentation[1]; },
            .pauseOverlay = [](bool hide) { gPresentation[2] += hide ? 1 : -1; },
        };
        AI::MANAGER_setHooks(&hooks);
        gMen[0][0] = {0, {0, 0, 0}};
        humans_[0] = 1; // the user plays side 0
        humans_[1] = 0;
        static AI::MatchPeopleHooks people = peopleHooks();
        people.humanControllers = [](int side) { return humans_[side]; };
        AI::MATCH_setPeopleHooks(&people);
        AI::MatchState& ms = AI::MATCH_state();
        ms.period = 0;
        ms.periodLength = 270;
        AI::MATCH_periodTable().rows[0].minutes = 45;
        AI::MATCH_periodTable().rows[1].minutes = 45;
    }
    void TearDown() override {
        AI::MANAGER_setHooks(nullptr);
        OfficialsTest::TearDown();
    }
    void Story() {
        SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 1);
        AI::MANAGER_initData();
        AI::MANAGER_initFigures();
    }
    static void Booking(int offenderSide, uint16_t card) {
        uint8_t payload[64] = {};
        std::memcpy(payload + 48, &card, 2);
        const int32_t side = offenderSide;
        std::memcpy(payload + 60, &side, 4);
        MatchEventBus::Fire(114, payload);
    }
    static inline int humans_[2];
};

TEST_F(TouchlineManager, BanksAreNamedAfterTheManagerAndHisOutfit) {
    struct Case {
        int digit, outfit;
        const char* name;
    } cases[] = {{1, 20, "MANAGER1_INFORMAL"},
                 {2, 21, "MANAGER2_FORMAL"},
                 {3, 22, "MANAGER3_SPORTY"},
                 {7, 5, "MANAGER1_FORMAL"},
                 {0, 22, "MANAGER1_SPORTY"}};
    for (const Case& c : cases) {
        char name[32];
        AI::MANAGER_baseName(c.digit, c.outfit, name);
        EXPECT_STREQ(name, c.name);
    }
    Story();
    EXPECT_EQ(gManagerBank.bankFile, "MANAGER2_SPORTY.BNK");
    EXPECT_EQ(gManagerBank.modelFile, "MANAGER2_SPORTY.EBO");
    EXPECT_TRUE(AI::MANAGER_record().bankLoaded);
    AI::MANAGER_shutdown();
    EXPECT_FALSE(gManagerBank.loaded);
    EXPECT_FALSE(AI::MANAGER_record().bankLoaded);
}

TEST_F(TouchlineManager, OutsideTheStoryModeNothingLoadsOrReacts) {
    AI::MANAGER_initData();
    AI::MANAGER_initFigures();
    EXPECT_TRUE(gManagerBank.bankFile.empty());
    EXPECT_FALSE(AI::MANAGER_record().bankLoaded);
    Booking(0, 2);
    MatchEventBus::Fire(99);
    EXPECT_TRUE(gManagerBank.played.empty());
    EXPECT_EQ(AI::MANAGER_record().lastReaction, -1);
    // The story's own mode word 1 keeps the bank out too.
    gMode = 1;
    Story();
    EXPECT_TRUE(gManagerBank.bankFile.empty());
}

TEST_F(TouchlineManager, ReactionsAreSpacedAndNeverRepeated) {
    Story();
    Booking(0, 2); // a card for the user's player
    EXPECT_EQ(AI::MANAGER_record().lastReaction, 2);
    EXPECT_TRUE(AI::MANAGER_record().pending);
    EXPECT_EQ(AI::MANAGER_record().cameraId, 2);
    gFrame += 600;
    Booking(0, 3);
    EXPECT_EQ(AI::MANAGER_record().lastReactionFrame, 1000) << "600 frames on: refused";
    gFrame += 400;
    Booking(0, 2);
    EXPECT_EQ(AI::MANAGER_record().lastReactionFrame, 1000) << "the same reaction again: refused";
    Booking(1, 1); // the other side's foul without a card
    EXPECT_EQ(AI::MANAGER_record().lastReaction, 1);
    // Early in a half, before the presentation settles, nothing.
    gFrame = 100;
    AI::MANAGER_create();
    EXPECT_FALSE(AI::MANAGER_tryReaction(2));
}

TEST_F(TouchlineManager, AMissingSequenceLeavesNothingPending) {
    Story();
    gManagerBank.has[8] = false;
    uint8_t goal[24] = {};
    goal[20] = 1; // the scorer's side has a human controller
    MatchEventBus::Fire(128, goal);
    EXPECT_EQ(AI::MANAGER_record().lastReaction, 8);
    EXPECT_FALSE(AI::MANAGER_record().pending);
    EXPECT_TRUE(AI::MANAGER_record().reacted);
}

TEST_F(TouchlineManager, StoppagesShowReactionsByTheScoreAndTheClock) {
    Story();
    AI::MatchState& ms = AI::MATCH_state();
    // Goalless, in the first 45 displayed seconds: reaction 6 is shown.
    ms.periodSeconds = 4; // 45 x 4 x 60 / 270 = 40 displayed seconds
    MatchEventBus::Fire(99);
    ASSERT_EQ(gManagerBank.played.size(), 1u);
    EXPECT_EQ(gManagerBank.played[0], 6);
    EXPECT_TRUE(AI::MANAGER_record().showing);
    EXPECT_EQ(gOverlayCamera, 6);
    // The menu hides it and brings it back; its end stops it.
    MatchEventBus::Fire(184);
    EXPECT_EQ(gPresentation[2], 1);
    MatchEventBus::Fire(185);
    EXPECT_EQ(gPresentation[2], 0);
    gManagerBank.onEnd();
    EXPECT_FALSE(AI::MANAGER_record().showing);
    EXPECT_EQ(gPresentation[1], 1);
    // Later, leading: reaction 5.
    gFrame += 1000;
    ms.periodSeconds = 100;
    ms.goals[0] = 1;
    MatchEventBus::Fire(99);
    EXPECT_EQ(gManagerBank.played.back(), 5);
    // Level after a quiet spell: reaction 7; a ball out at x < 0, z >= 0 draws none.
    gFrame += 1000;
    ms.goals[1] = 1;
    AI::BALL_get().position = {-100.0f, 0.0f, 50.0f};
    MatchEventBus::Fire(103);
    EXPECT_EQ(gManagerBank.played.back(), 5);
    AI::BALL_get().position = {100.0f, 0.0f, 50.0f};
    MatchEventBus::Fire(103);
    EXPECT_EQ(gManagerBank.played.back(), 7);
}

} // namespace
} // namespace officials_test
