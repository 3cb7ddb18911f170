// Officials on a stand-in body: each figure walks straight toward its target at the speed asked
// for (held to 9), and remembers the clips it was asked to play. A few players stand on the
// pitch where a test puts them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/figures/official_bodies.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/officials/official_body.h"
#include "match/pitch.h"
#include "system/settings_database.h"

namespace officials_test {

// Plain data that the tests read and write directly. The speed asked for and the speed of the last
// step are kept apart, since the last step to a target may be shorter.
struct FakeBody {
    bool alive = false;
    Vector3 position = {0.0f, 0.0f, 0.0f};
    Vector3 target = {0.0f, 0.0f, 0.0f};
    float speedRequest = 0.0f;
    float speed = 0.0f;
    float travel = 0.0f;
    float facingTarget = 0.0f;
    int resets = 0;
    std::vector<std::string> clips;
};
// Shared by every test and indexed by OfficialFigure. SetUp of the base fixture does not clear it;
// creating a figure clears that figure's own entry.
inline FakeBody gBodies[AI::FIGURE_COUNT];

// The manager's stand-in bank: the files asked for, whether they load, and its reactions (camera
// word of each, or absent).
struct FakeManagerBank {
    std::string bankFile, modelFile;
    bool loads = true;
    bool loaded = false;
    // These arrays have no initialiser, but the one global bank has static storage and starts
    // zeroed, so no reaction exists until a test adds it.
    int cameraWord[16];
    bool has[16];
    std::vector<int> played;
    void (*onEnd)() = nullptr;
};
inline FakeManagerBank gManagerBank;

constexpr float kMaxSpeed = 9.0f;

// The entries are plain function pointers, so the lambdas can capture nothing and keep their state
// in the globals above. The table is built once, at the first call.
inline const AI::OfficialBodyHooks& fakeHooks() {
    static const AI::OfficialBodyHooks h = {
        .create =
            [](int f) {
                // Replacing the whole record also empties the clips and counters of an earlier
                // body. Destroying only clears the alive flag, so a test can still inspect what
                // the body did.
                gBodies[f] = FakeBody{};
                gBodies[f].alive = true;
                return true;
            },
        .destroy = [](int f) { gBodies[f].alive = false; },
        .exists = [](int f) { return gBodies[f].alive; },
        .resetLocomotion = [](int f) { ++gBodies[f].resets; },
        .playPhaseMoveGroup = [](int) {},
        .playClip =
            [](int f, const char* name, float, float, float) {
                // The name is recorded whatever it is and the call succeeds, so a test can count
                // and compare clips without a real bank.
                gBodies[f].clips.push_back(name);
                return true;
            },
        .place = [](int f, const Vector3& p) { gBodies[f].position = p; },
        .position = [](int f) { return gBodies[f].position; },
        .facing = [](int) { return 0.0f; },
        .maxSpeed = [](int) { return kMaxSpeed; },
        .speed = [](int f) { return gBodies[f].speed; },
        .travel = [](int f) { return gBodies[f].travel; },
        .setSpeed = [](int f, float v) { gBodies[f].speedRequest = v < kMaxSpeed ? v : kMaxSpeed; },
        .setTarget =
            [](int f, const Vector3& p) {
                // Height is dropped, as the figures walk on flat ground.
                gBodies[f].target = {p.x, 0.0f, p.z};
            },
        .setFacingTarget = [](int f, float t) { gBodies[f].facingTarget = t; },
        .target = [](int f) { return gBodies[f].target; },
        .updateLocomotion =
            [](int f) {
                // One call is one step. The step is never longer than the distance left, so the
                // body lands on its target without overshooting: 20 away at speed 9 it moves 9, 9
                // and then 2.
                FakeBody& b = gBodies[f];
                const float dx = b.target.x - b.position.x;
                const float dz = b.target.z - b.position.z;
                const float d = std::sqrt(dx * dx + dz * dz);
                b.speed = d < b.speedRequest ? d : b.speedRequest;
                // Already there: leaving now avoids dividing by zero and keeps the last direction
                // of travel.
                if (d <= 0.0f) return;
                // In turns, with 0 along +z and 0.25 along +x.
                b.travel = std::atan2(dx, dz) / 6.2831853f;
                b.position.x += dx / d * b.speed;
                b.position.z += dz / d * b.speed;
            },
        .animate = [](int, float) {},
        .boneMatrix = [](int, int, Matrix44*) { return false; },
        .loadManagerBank =
            [](const char* bank, const char* model) {
                // The names are recorded even when the load is set to fail, so a test can check
                // what was asked for.
                gManagerBank.bankFile = bank;
                gManagerBank.modelFile = model;
                gManagerBank.loaded = gManagerBank.loads;
                return gManagerBank.loads;
            },
        .unloadManagerBank = [] { gManagerBank.loaded = false; },
        .findReaction =
            [](int r, float* lead, int32_t* camera) {
                // The range is tested before the array is read, and a missing reaction leaves both
                // outputs unwritten.
                if (r < 0 || r >= 16 || !gManagerBank.has[r]) return false;
                *lead = 0.5f;
                *camera = gManagerBank.cameraWord[r];
                return true;
            },
        .playReaction =
            [](int r, float, float, void (*onEnd)()) {
                gManagerBank.played.push_back(r);
                // Kept and not called: the test decides when the reaction ends by calling it.
                gManagerBank.onEnd = onEnd;
                return true;
            },
    };
    return h;
}

// Players standing on the pitch: up to four a side.
struct Man {
    int side;
    Vector3 position;
};
inline Man gMen[2][4];
// How many entries of each row of gMen are on the pitch; a test sets it after filling them, and it
// must not exceed four.
inline int gCount[2];

inline AI::MatchPlayer* manPtr(int side, int i) {
    // The pointer serves only as a handle. It really addresses a Man, so code under test may pass
    // it around but must not read player fields through it; positionOf casts it back.
    return reinterpret_cast<AI::MatchPlayer*>(&gMen[side][i]);
}

inline const AI::MatchPeopleHooks& peopleHooks() {
    static const AI::MatchPeopleHooks h = {
        .sideOf = nullptr,
        .indexOf = nullptr,
        .idOf = nullptr,
        .playersOnPitch = [](int side) { return gCount[side]; },
        .playerAt = [](int side, int i) { return manPtr(side, i); },
        .roleOf = nullptr,
        .attribute = nullptr,
        .attributeClass = nullptr,
        .isInjured = nullptr,
        .injure = nullptr,
        .removeFromPitch = nullptr,
        .matchWord = nullptr,
        .humanControllers = nullptr,
        .positionOf =
            [](const AI::MatchPlayer* p, Vector3* out) {
                *out = reinterpret_cast<const Man*>(p)->position;
                return true;
            },
    };
    return h;
}

class OfficialsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        // The resets come before the flags and directions are set below, which they would
        // otherwise undo.
        AI::MATCH_resetState();
        AI::FIELD_reset();
        AI::BALL_get().position = {0.0f, 0.0f, 0.0f};
        AI::BALL_get().owner = nullptr;
        AI::BALL_get().previousOwner = nullptr;
        // Empties the pitch, so players placed by an earlier test cannot push a target aside.
        gCount[0] = gCount[1] = 0;
        AI::MATCH_setPeopleHooks(&peopleHooks());
        AI::OFFICIALS_setBodyHooks(&fakeHooks());
        AI::MatchState& ms = AI::MATCH_state();
        ms.refereeEnabled = 1;
        ms.linesmenEnabled = 1;
        ms.sideDirection[0] = AI::END_NEG_Z; // side 0 attacks +z: its goal is the -z end
        ms.sideDirection[1] = AI::END_POS_Z;
        ms.phase = AI::PHASE_IN_PLAY;
    }
    void TearDown() override {
        AI::MATCH_setPeopleHooks(nullptr);
        AI::FIGURES_installHooks();
        MatchEventBus::Clear();
        SettingsDatabase::Instance().ResetForTests();
    }
    static float hl() { return AI::FIELD_get().halfLength; }
    static float hw() { return AI::FIELD_get().halfWidth; }
};

} // namespace officials_test
