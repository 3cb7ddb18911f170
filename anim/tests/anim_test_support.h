// Shared set-up of the animation tests: memory, a clean bank list and pool, a procedural source
// library, and banks written with the tools' bank writer.
#pragma once
#include "anim/bank/sequence_bank.h"
#include "anim/motion/motion_source.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace anim_test {

inline Animation::MotionCurve curve(const char* name, float length, float speed, float turn,
                                    float direction = 0.0f) {
    Animation::MotionCurve c = {};
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.length = length;
    c.speed = speed;
    c.turn = turn;
    c.direction = direction;
    return c;
}

// A clip of one segment of the source of its own name.
inline Tools::BankSequence clip(const std::string& name, int length, uint16_t column = 0,
                                uint32_t flags = 0) {
    Tools::BankSequence s;
    s.type = 1;
    s.name = name;
    s.column = column;
    s.flags = flags;
    Tools::BankSegment g;
    g.source = name;
    g.length = int16_t(length);
    g.lastSource = int16_t(length);
    s.segments.push_back(g);
    return s;
}

class AnimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        Animation::SequenceBankList::Reset();
        // Straight walk at 2 units a frame; a quarter turn right over 25 frames; a sidestep.
        const Animation::MotionCurve curves[] = {
            curve("WALK.root", 40, 2.0f, 0.0f), curve("TURN.root", 40, 0.0f, 0.01f),
            curve("SIDE.root", 40, 1.0f, 0.0f, 0.25f), curve("WALK", 40, 2.0f, 0.0f)};
        library_.Set(curves, 4);
        Animation::SetMotionLibrary(&library_);
    }
    void TearDown() override {
        banks_.clear();
        Animation::SetMotionLibrary(nullptr);
        Animation::SequenceBankList::Reset();
    }

    std::vector<uint8_t> Write(const Tools::BankDesc& desc, Tools::BankLayout* layout = nullptr) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(Tools::buildAnimBank(desc, &bytes, layout, &error)) << error;
        return bytes;
    }

    // The bank built from this description and loaded (kept until the test ends); check IsLoaded().
    Animation::SequenceBank* Load(const Tools::BankDesc& desc) {
        const std::vector<uint8_t> bytes = Write(desc);
        return LoadBytes(bytes);
    }
    Animation::SequenceBank* LoadBytes(const std::vector<uint8_t>& bytes) {
        banks_.push_back(std::make_unique<Animation::SequenceBank>());
        banks_.back()->Load(bytes.data(), bytes.size(), &context_, false);
        return banks_.back().get();
    }

    Animation::ProceduralMotionLibrary library_;
    std::vector<std::unique_ptr<Animation::SequenceBank>> banks_;
    char context_ = 0;
};

} // namespace anim_test
