// The 26 animated characters of a match (22 players, the referee, two linesmen and the touchline
// manager) through a match of two short halves on the default data set: every step each one's
// step protocol, clips started and cross-faded by their state work, looks at the ball and their
// bone matrices (whose root is the whole pose's), and one character a step resolving the full
// pose of all its layers. The evaluator slots, pose-tree nodes, pose stacks and poses never run
// out, and all of them come back when the match ends.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose_list.h"
#include "anim/tests/default_anim_data.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "platform/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Animation;

namespace {

constexpr int kPlayers = 22;
constexpr int kOfficials = 4;
// Two halves of 30 seconds at 50 steps a second.
constexpr int kSteps = 2 * 30 * 50;

TEST(MatchCharacters, TwentySixStayWithinThePoolsThroughAMatch) {
    anim_data::DefaultAnimations data;
    ASSERT_TRUE(data.Start());
    AnimationManager* manager = AnimationManager::Instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->HasEvaluatorGraph()) << "the characters play through the library";
    PoseList* list = manager->GetPoseList();
    ASSERT_NE(list, nullptr);
    const uint32_t stacks = list->FreeStacks(), nodes = list->FreeNodes(),
                   poses = list->FreePoses();
    std::vector<const ClipSequence*> clips;
    for (int i = 0; i < MainBank()->Count(); ++i) {
        const ClipSequence* clip = nullptr;
        if (MainBank()->GetClip(&clip, uint32_t(i)) && clip && clip->Duration() > 4.0f)
            clips.push_back(clip);
    }
    ASSERT_FALSE(clips.empty());
    {
        std::vector<std::unique_ptr<Controller>> people;
        for (int i = 0; i < kPlayers + kOfficials; ++i) {
            if (i < kPlayers) {
                auto p = std::make_unique<PlayerController>(i, MainBank());
                p->FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
                p->TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
                p->SetDesiredSpeed(float(i % 4) * 3.0f);
                people.push_back(std::move(p));
            } else {
                people.push_back(std::make_unique<Controller>(i));
                people.back()->Play(
                    MakeInstance<ClipInstance>(clips[size_t(i) % clips.size()], 1.0f, 0.0f, false),
                    0.0f, 0.0f);
            }
            people.back()->SetPosition({float(i - 13) * 80.0f, 0.0f, float(i % 3) * 300.0f});
        }
        uint32_t seed = 11;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        uint32_t fewestNodes = nodes, fewestPoses = poses;
        int32_t fewestEvaluators = manager->FreeEvaluators();
        for (int step = 0; step < kSteps; ++step) {
            const Vector3 ball = {MATH_sin(float(step) / 900.0f) * 3000.0f, 0.0f,
                                  MATH_cos(float(step) / 1300.0f) * 1800.0f};
            for (auto& p : people) {
                p->BeginStep(1.0f);
                p->Update(p->TimeLeft(), true);
            }
            for (size_t i = 0; i < people.size(); ++i) {
                Controller& c = *people[i];
                auto* player = i < size_t(kPlayers) ? static_cast<PlayerController*>(&c) : nullptr;
                if (player && step % 25 == int(i)) {
                    player->SetTargetPosition(ball, int32_t(i % 2));
                    player->LookAt(ball, i % 3 == 0, 0.1f, 0.1f);
                }
                // State work starts a clip with a fade now and then, sometimes two in a row.
                if (next() % 53 == 0) {
                    const ClipSequence* clip = clips[next() % clips.size()];
                    const float facing = float(next() % 100) / 100.0f - 0.5f;
                    if (player)
                        player->PlayClip(clip, facing, 1.0f, 0.0f, 8.0f, next() % 2 == 0);
                    else
                        c.Play(MakeInstance<ClipInstance>(clip, 1.0f, 0.0f, next() % 2 == 0),
                               facing, 8.0f);
                }
                c.Update(c.Overshoot(), false);
                const Matrix44* body = c.GetBoneMatrices();
                ASSERT_NE(body, nullptr);
                // The body samples the root alone: the root's turn the whole pose has, to the
                // bit; its place is the bind place, where the shown body may have moved away
                // from it (a fall, a dive).
                const Matrix44& shown = c.GetShownBoneMatrices()[0];
                ASSERT_EQ(std::memcmp(body[0].m, shown.m, 3 * sizeof body[0].m[0]), 0)
                    << "character " << i << ", step " << step;
                for (int k = 0; k < 3; ++k)
                    ASSERT_LT(std::fabs(body[0].m[3][k] - shown.m[3][k]), 150.0f);
                // A close-up: one character a step resolves all its layers.
                if (int(i) == step % (kPlayers + kOfficials)) c.EvaluateFullPose(true);
            }
            fewestNodes = std::min(fewestNodes, list->FreeNodes());
            fewestPoses = std::min(fewestPoses, list->FreePoses());
            fewestEvaluators = std::min(fewestEvaluators, manager->FreeEvaluators());
            ASSERT_EQ(list->Refusals(), 0u) << "step " << step;
            ASSERT_EQ(manager->RefusedEvaluators(), 0) << "step " << step;
        }
        RecordProperty("fewestFreeEvaluators", fewestEvaluators);
        RecordProperty("fewestFreeNodes", int(fewestNodes));
        RecordProperty("fewestFreePoses", int(fewestPoses));
        EXPECT_GT(fewestEvaluators, 0);
        EXPECT_GT(fewestNodes, 0u);
        EXPECT_GT(fewestPoses, 0u);
        EXPECT_LT(fewestNodes, nodes) << "the trees were in use";
    }
    EXPECT_EQ(list->FreeStacks(), stacks);
    EXPECT_EQ(list->FreeNodes(), nodes);
    EXPECT_EQ(list->FreePoses(), poses);
    EXPECT_EQ(manager->FreeEvaluators(), AnimationManager::kEvaluatorSlots);
    data.Stop();
}

// The character objects are held once for the whole run: each match links them where they lie in
// the cage (no copies), and its end unlinks them back to their file form for the next match.
TEST(MatchCharacters, ObjectsHeldInTheCageAreLinkedWhereTheyLieMatchAfterMatch) {
    anim_data::DefaultAnimations data;
    ASSERT_TRUE(data.Start());
    const char* const members[3] = {"data\\cmn\\be\\motion.big|ai.ebo",
                                    "data\\cmn\\be\\motion.big|skl.ebo",
                                    "data\\cmn\\be\\motion.big|skin_skl.ebo"};
    for (int match = 0; match < 3; ++match) {
        if (match > 0) {
            ASSERT_TRUE(data.Init()) << "match " << match;
        }
        ASSERT_TRUE(AnimationManager::Instance()->HasCharacters()) << "match " << match;
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(QvglCore::GetObjectRegistry()->IsRegistered(data.Object(k))) << k;
            EXPECT_TRUE(QvglEbo::IsLinked(data.Object(k))) << k;
        }
        if (match == 2) break; // Stop ends the last one
        Shutdown();
        for (int k = 0; k < 3; ++k) {
            size_t size = 0;
            void* file = DATAFILE_loadWithSize("test", members[k], 0, &size, false);
            ASSERT_NE(file, nullptr) << k;
            EXPECT_FALSE(QvglEbo::IsLinked(data.Object(k))) << k;
            ASSERT_EQ(CAGE_blockSize(data.Object(k)), size) << k;
            EXPECT_EQ(std::memcmp(data.Object(k), file, size), 0)
                << "object " << k << " match " << match;
            DATAFILE_free(file);
        }
    }
    data.Stop();
}

} // namespace
