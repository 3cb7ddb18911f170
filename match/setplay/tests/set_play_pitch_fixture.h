// The set-play tests' clean start: a pitch of the default size, a fresh match state and the
// set-play record reset; the library freed afterwards.
#pragma once
#include <gtest/gtest.h>

#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"

namespace set_play_test {

constexpr float kPitchHalfWidth = 1785.0f, kPitchHalfLength = 2756.0f;

class SetPlayPitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AI::FIELD_init(2.0f * kPitchHalfWidth, 2.0f * kPitchHalfLength);
        AI::MATCH_resetState();
        AI::SETPLAY_reset();
    }
    void TearDown() override { AI::SETPLAY_freeLibrary(); }
};

} // namespace set_play_test
