// The default player model's morphed head, as the scene loads it for a person with head-morph
// weights: the model's morph base and its targets built by the renderer, and the weights the
// face sliders set moving the head's vertices.
#include "gfx/core/cage.h"
#include "gfx/model/model.h"
#include "gfx/object/dynamic_loader.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/tests/recording_scene.h"
#include "tools/lib/render_object_writer.h"
#include "tools/lib/scene_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class HeadMorph : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RecordingScene::SetUp());
        const std::vector<uint8_t> methods = Tools::buildRenderMethodObject();
        methodImage_ = static_cast<uint8_t*>(CAGE_alloc(methods.size()));
        std::memcpy(methodImage_, methods.data(), methods.size());
        methods_ = QVGL::DynamicLoader::Create();
        ASSERT_TRUE(methods_->Load(methodImage_, uint32_t(methods.size()), nullptr));
        player_ = Tools::humanoidModel(true);
        targets_ = Tools::playerHeadMorphTargets(player_);
        base_ = Tools::buildModelObject({player_});
        targetBytes_ = Tools::buildModelObject({targets_});
    }
    void TearDown() override {
        if (entry_) SGR_destroyMorphModel(entry_);
        SGR_purgeSceneObjects();
        if (methods_) QVGL::DynamicLoader::Destroy(methods_);
        CAGE_free(methodImage_);
        RecordingScene::TearDown();
    }

    // The head mesh's vertex positions as the model holds them now (the channel's first record).
    std::vector<float> HeadPositions() const {
        const uint32_t* table = part_->model->morphChannels.get();
        const uint32_t* record = table + 1 + 2; // the first entry's first record
        const int count = int(int16_t(record[1] & 0xFFFF));
        const auto* data = Ptr32<const uint8_t>::fromWord(record[3]);
        std::vector<float> out;
        for (int v = 0; v < count; ++v) {
            float p[3];
            std::memcpy(p, data + size_t(v) * Tools::kModelVertexStride, sizeof p);
            out.insert(out.end(), p, p + 3);
        }
        return out;
    }
    // The target's delta of weight `index` for the head mesh (key 0), as floats.
    std::vector<float> HeadDelta(uint32_t index) const {
        for (const Tools::MorphBlock& b : targets_.targets.at(0).blocks)
            if (b.weightIndex == index)
                for (const Tools::MorphDelta& d : b.deltas)
                    if (d.key == 0) {
                        std::vector<float> out(d.values.size() / 4);
                        std::memcpy(out.data(), d.values.data(), d.values.size());
                        return out;
                    }
        return {};
    }

    // A person's part built from the player model file, and the head targets loaded.
    SGRPart* BuildPerson() {
        SGRObject* object = SGR_createObject("plr");
        return object ? SGR_buildModel(object, 0, 6, base_.data(), uint32_t(base_.size()),
                                       nullptr, "player", 0)
                      : nullptr;
    }
    SGRMorphEntry* LoadTargets() {
        return entry_ = SGR_buildMorphModel(targetBytes_.data(), uint32_t(targetBytes_.size()),
                                            nullptr, "playermorph_target", 0);
    }

    uint8_t* methodImage_ = nullptr;
    QVGL::DynamicLoader* methods_ = nullptr;
    Tools::ModelSource player_, targets_;
    std::vector<uint8_t> base_, targetBytes_;
    SGRPart* part_ = nullptr;
    SGRMorphEntry* entry_ = nullptr;
};

// A weight moves every vertex of the head by the target's delta times the weight, from the base
// each time (not added to the last shape), and all weights 0 give the base back.
TEST_F(HeadMorph, AWeightMovesTheHeadByItsTargetsOffsetTimesTheWeight) {
    part_ = BuildPerson();
    ASSERT_NE(part_, nullptr);
    ASSERT_NE(LoadTargets(), nullptr);
    const std::vector<float> base = HeadPositions();
    ASSERT_FALSE(base.empty());
    const struct {
        uint32_t index; // face width up, face width down, nose up
        float weight;
        float leastMove; // the largest move of a vertex is at least this (model units)
    } cases[] = {{10, 7.0f, 1.5f}, {10, 3.0f, 0.6f}, {11, 7.0f, 1.0f}, {1, 5.0f, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.index << " = " << c.weight);
        const std::vector<float> delta = HeadDelta(c.index);
        ASSERT_EQ(delta.size(), base.size());
        std::vector<float> weights(Tools::kHeadMorphWeightCount, 0.0f);
        weights[c.index] = c.weight;
        SGR_applyMorph(part_, entry_, int(weights.size()), weights.data());
        const std::vector<float> now = HeadPositions();
        float largest = 0.0f;
        for (size_t k = 0; k < base.size(); ++k) {
            ASSERT_NEAR(now[k], base[k] + c.weight * delta[k], 1e-4f) << "component " << k;
            largest = std::max(largest, std::fabs(now[k] - base[k]));
        }
        EXPECT_GE(largest, c.leastMove);
    }
    const std::vector<float> zero(Tools::kHeadMorphWeightCount, 0.0f);
    SGR_applyMorph(part_, entry_, int(zero.size()), zero.data());
    EXPECT_EQ(HeadPositions(), base);
}

// Two people built from one model file share its vertices until one of them takes weights that
// move them: he then gets vertices of his own, and the other's head keeps the base shape.
TEST_F(HeadMorph, APersonWithWeightsGetsHisOwnVerticesAndTheOthersKeepTheBase) {
    SGRPart* plain = BuildPerson();
    part_ = BuildPerson();
    ASSERT_TRUE(plain && part_);
    EXPECT_EQ(part_->model, plain->model) << "one loaded copy of the file";
    ASSERT_NE(LoadTargets(), nullptr);
    const std::vector<float> base = HeadPositions();
    std::vector<float> weights(Tools::kHeadMorphWeightCount, 0.0f);
    SGR_applyMorph(part_, entry_, int(weights.size()), weights.data());
    EXPECT_EQ(part_->model, plain->model) << "weights of 0 leave the shape shared";
    weights[10] = 7.0f;
    SGR_applyMorph(part_, entry_, int(weights.size()), weights.data());
    ASSERT_NE(part_->model, plain->model);
    const std::vector<float> morphed = HeadPositions();
    ASSERT_EQ(morphed.size(), base.size());
    float largest = 0.0f;
    for (size_t k = 0; k < base.size(); ++k)
        largest = std::max(largest, std::fabs(morphed[k] - base[k]));
    EXPECT_GE(largest, 1.5f);
    part_ = plain;
    EXPECT_EQ(HeadPositions(), base);
}

// A person shaped by his weights while he alone drew the file keeps those vertices to himself:
// one built from the file afterwards gets the base shape.
TEST_F(HeadMorph, APersonBuiltAfterAnotherWasShapedGetsTheBase) {
    SGRPart* shaped = BuildPerson();
    ASSERT_NE(shaped, nullptr);
    ASSERT_NE(LoadTargets(), nullptr);
    part_ = shaped;
    const std::vector<float> base = HeadPositions();
    std::vector<float> weights(Tools::kHeadMorphWeightCount, 0.0f);
    weights[10] = 7.0f;
    SGR_applyMorph(shaped, entry_, int(weights.size()), weights.data());
    ASSERT_NE(HeadPositions(), base);
    part_ = BuildPerson();
    ASSERT_NE(part_, nullptr);
    EXPECT_NE(part_->model, shaped->model);
    EXPECT_EQ(HeadPositions(), base);
}

} // namespace
