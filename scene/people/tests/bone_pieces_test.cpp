// People drawn as rigid pieces that follow the skeleton: the pose maths on their own, and the
// default player model drawn offscreen through the player renderer with poses fed by its hook.
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"
#include "gfx/device/device_layer.h"
#include "gfx/model/model.h"
#include "platform/maths.h"
#include "scene/people/bone_parts.h"
#include "scene/people/player_render.h"
#include "scene/people/tests/player_model_scene.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/world/world_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kPieceBones = 26;
constexpr float kPieceScale = 1.75f;

// A pose of the body bones: each bone turned about x by `swing[b]` turns on its bind offset,
// the root placed at `at` (its offset from its bind place over the person's place) and turned
// about y by `facing` turns.
struct PieceSwing {
    int bone;
    float turns;
};
std::vector<Matrix44> piecePose(const std::vector<PieceSwing>& swings, float facing,
                                const Vector3& at) {
    const Animation::Skeleton& s = Animation::CharacterSkeleton();
    std::vector<Matrix44> world(kPieceBones);
    for (int b = 0; b < kPieceBones; ++b) {
        Matrix44 identity, local;
        MATRIX_identity(&identity);
        float turns = 0.0f;
        for (const PieceSwing& w : swings)
            if (w.bone == b) turns = w.turns;
        MATH_matrixRotateX(&identity, &turns, &local);
        for (int k = 0; k < 3; ++k)
            local.m[3][k] = s.bind[b][4 + k];
        if (s.parent[b] >= 0) {
            MATRIX_multiply(&local, &world[size_t(s.parent[b])], &world[size_t(b)]);
        } else {
            Matrix44 turn, placed;
            MATH_matrixRotateY(&identity, &facing, &turn);
            MATRIX_multiply(&local, &turn, &placed);
            // The root's bind offset turns with it, as the animation's root turn turns it.
            const Vector3 offset{local.m[3][0], local.m[3][1], local.m[3][2]};
            Vector3 turned;
            MATRIX_transformPoint(&offset, &turn, &turned);
            placed.m[3][0] = turned.x + at.x;
            placed.m[3][1] = turned.y + at.y;
            placed.m[3][2] = turned.z + at.z;
            world[size_t(b)] = placed;
        }
    }
    return world;
}

// Where bone b stands in the bind pose, in model units.
Vector3 pieceBindPoint(int b) {
    const Animation::Skeleton& s = Animation::CharacterSkeleton();
    Vector3 p{0, 0, 0};
    for (int i = b; i >= 0; i = s.parent[i]) {
        p.x += s.bind[i][4];
        p.y += s.bind[i][5];
        p.z += s.bind[i][6];
    }
    return {p.x * kPieceScale, p.y * kPieceScale, p.z * kPieceScale};
}

float pieceDistance(const Vector3& a, const Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

Vector3 pieceMoved(const std::vector<Matrix44>& pose, int bone, const Vector3& p) {
    Matrix44 m;
    EXPECT_TRUE(RMBONES_pieceMatrix(pose.data(), bone, kPieceScale, &m));
    Vector3 out;
    MATRIX_transformPoint(&p, &m, &out);
    return out;
}

// Standing, wherever the person is and however he faces, every piece stays where the model has
// it: the person's transform places and turns him, not the pieces.
TEST(BonePieces, AStandingPoseLeavesEveryPieceInPlace) {
    for (const float facing : {0.0f, 0.3f, -0.45f}) {
        const std::vector<Matrix44> pose = piecePose({}, facing, {1200.0f, 0.0f, -340.0f});
        // (Pieces are placed relative to the root: where the root stands does not matter.)
        for (int b = 0; b < kPieceBones; ++b) {
            Matrix44 m;
            ASSERT_TRUE(RMBONES_pieceMatrix(pose.data(), b, kPieceScale, &m)) << b;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, 2e-3f)
                        << "facing " << facing << " bone " << b << " [" << r << "][" << c << "]";
        }
    }
}

// A bent knee turns the calf about the knee: the knee stays, the ankle swings forward by the
// calf's length times the turn, and the other leg does not move.
TEST(BonePieces, ABentKneeSwingsTheCalfAboutTheKnee) {
    const std::vector<Matrix44> pose = piecePose({{18, -0.125f}}, 0.2f, {50.0f, 0.0f, 70.0f});
    const Vector3 knee = pieceBindPoint(18), ankle = pieceBindPoint(19);
    EXPECT_LT(pieceDistance(pieceMoved(pose, 18, knee), knee), 0.05f);
    const Vector3 swung = pieceMoved(pose, 18, ankle);
    const float calf = pieceDistance(knee, ankle);
    EXPECT_NEAR(pieceDistance(swung, knee), calf, 0.05f) << "the calf keeps its length";
    EXPECT_NEAR(pieceDistance(swung, ankle), 2.0f * calf * std::sin(3.14159265f * 0.125f), 0.1f);
    EXPECT_GT(std::fabs(swung.z - ankle.z), 10.0f) << "the foot swings along the body's front";
    const Vector3 other = pieceBindPoint(23);
    EXPECT_LT(pieceDistance(pieceMoved(pose, 22, other), other), 0.05f);
}

TEST(BonePieces, APoseThatIsNotRigidOrABoneOutOfRangeIsRefused) {
    Matrix44 m;
    const std::vector<Matrix44> zero(kPieceBones, Matrix44{});
    EXPECT_FALSE(RMBONES_pieceMatrix(zero.data(), 3, kPieceScale, &m)) << "a pose never filled";
    const std::vector<Matrix44> pose = piecePose({}, 0.0f, {0, 0, 0});
    EXPECT_FALSE(RMBONES_pieceMatrix(pose.data(), kPieceBones, kPieceScale, &m));
    EXPECT_FALSE(RMBONES_pieceMatrix(pose.data(), -1, kPieceScale, &m));
    EXPECT_FALSE(RMBONES_pieceMatrix(nullptr, 0, kPieceScale, &m));
}

// ---- The default player model drawn through the player renderer ---------------------------

constexpr int kPieceWidth = 128, kPieceHeight = 128;

// The pose the renderer's hook hands out (set by each test).
std::vector<Matrix44> gPiecePose;
bool pieceHookPose(int, float* matrices, int bones) {
    if (gPiecePose.empty()) return false;
    for (int b = 0; b < bones && b < kPieceBones; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                matrices[b * 12 + r * 3 + c] = gPiecePose[size_t(b)].m[r][c];
    return true;
}
class PosedPlayer : public people_test::PlayerModelScene {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPlayerScene("posed", kPieceWidth, kPieceHeight));
        if (IsSkipped()) return;
        gPiecePose.clear();
        ASSERT_NO_FATAL_FAILURE(BuildPosedPerson(&hooks_, &pieceHookPose));
    }
    void TearDown() override {
        RMPLAYER_setHooks(nullptr);
        gPiecePose.clear();
        StopPlayerScene([] {});
    }

    std::vector<uint32_t> frame() { return CaptureSideView(); }

    static int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += a[i] != b[i];
        return n;
    }

    PlayerRenderHooks hooks_{};
};

// Two strides of a run: knees and shoulders swung one way, then the other.
std::vector<Matrix44> pieceStride(float s) {
    return piecePose({{18, -0.12f * s}, {22, 0.12f * s}, {7, 0.1f * s}, {13, -0.1f * s}}, 0.0f,
                     {0.0f, 0.0f, 0.0f});
}

TEST_F(PosedPlayer, TheLimbsFollowARunningPoseAndStandStillWhenStanding) {
    const std::vector<uint32_t> unposed = frame();
    ASSERT_GT(LitPixels(unposed), 300) << "the model is in view";
    gPiecePose = piecePose({}, 0.0f, {0.0f, 0.0f, 0.0f});
    const std::vector<uint32_t> standing = frame();
    EXPECT_EQ(frame(), standing) << "a standing pose leaves the model still";
    EXPECT_LT(differing(standing, unposed), LitPixels(unposed) / 50)
        << "standing, the pieces are where the model has them";
    gPiecePose = pieceStride(1.0f);
    const std::vector<uint32_t> left = frame();
    gPiecePose = pieceStride(-1.0f);
    const std::vector<uint32_t> right = frame();
    EXPECT_GT(differing(left, right), 150) << "the limbs swing between the strides";
    EXPECT_GT(differing(left, standing), 75);
    EXPECT_GT(LitPixels(left) * 4, LitPixels(standing) * 3) << "no piece is lost";
    EXPECT_LT(LitPixels(left), LitPixels(standing) * 2) << "no piece is thrown out of place";
    // A piece switched off stays off through the piece-by-piece drawing.
    const int head = SGR_setPartEnabled(part_, "Head", 0);
    ASSERT_GE(head, 0);
    EXPECT_LT(LitPixels(frame()), LitPixels(left) - 20) << "the head is not drawn";
    EXPECT_FALSE(part_->model->partVisibility.get()->Test(uint32_t(head)));
    EXPECT_TRUE(part_->model->partVisibility.get()->Test(uint32_t(head) + 1));
    // The soft shadows' foot points lie where the feet are drawn, at the person's place (the
    // origin here).
    gWVWorld.lighting.bBonePoints = 1;
    gPiecePose = piecePose({}, 0.1f, {0.0f, 0.0f, 0.0f});
    frame();
    for (const auto& foot : gWVWorld.player[0].bonePoint) {
        EXPECT_LT(std::fabs(foot.x), 40.0f);
        EXPECT_LT(std::fabs(foot.z), 40.0f);
        EXPECT_LT(foot.y, 20.0f);
    }
    // The renderer's tables cleared, the pieces no longer follow a pose that is gone.
    RMPLAYER_clearModelList();
    EXPECT_EQ(part_->subPartMatrices, nullptr);
}

// A posed person costs a few draws, not one for each piece that follows a bone: the pieces
// drawn the same way are drawn together, each vertex moved by its own piece's matrix; drawn
// whole (no pose) the model takes as many.
TEST_F(PosedPlayer, ThePiecesOfAPosedPersonAreDrawnTogether) {
    const QVGL::Model* model = part_->model;
    const QVGL::BitSet* shown = model->partVisibility.get();
    int movingPieces = 0;
    const QVGL::ModelObject* list = model->objects.get();
    for (uint32_t i = 0; i < (model->objectCount & 0x0FFFFFFFu); ++i) {
        const char* name = list[i].name.get();
        if (!name || std::strncmp(name, "Bone::", 6) != 0) continue;
        const int sub = model->FindPart(name + 6);
        if (sub >= 0 && shown->Test(uint32_t(sub))) ++movingPieces;
    }
    ASSERT_GT(movingPieces, 20) << "the model is built of pieces";
    auto drawsOfAFrame = [this] {
        QVGL::Device::ResetCounters();
        frame();
        return int(QVGL::Device::GetDrawCalls());
    };
    const int whole = drawsOfAFrame();
    gPiecePose = pieceStride(1.0f);
    const int posed = drawsOfAFrame();
    ASSERT_NE(part_->subPartMatrices, nullptr) << "the pieces follow the pose";
    EXPECT_EQ(posed, whole);
    EXPECT_LT(posed, movingPieces);
}

// Two runners in profile, one running one way and one the other, draw each other's mirror
// image: the pose's root turn reaches the person's transform, and the pieces turn with it.
TEST_F(PosedPlayer, ARunnerFacesTheWayHisPoseFacesAndHisPiecesTurnWithHim) {
    auto mask = [](const std::vector<uint32_t>& image, int x, int y) {
        return x >= 0 && x < kPieceWidth && image[size_t(y) * kPieceWidth + size_t(x)] != 0;
    };
    // Leaning into the run with both arms forward: a silhouette that is not its own mirror.
    for (const float lean : {0.05f, 0.08f}) {
        SCOPED_TRACE(testing::Message() << "lean " << lean);
        const std::vector<PieceSwing> run = {
            {2, lean}, {18, -0.1f}, {22, 0.12f}, {7, -0.12f}, {13, -0.08f}};
        gPiecePose = piecePose(run, 0.0f, {0.0f, 0.0f, 0.0f});
        const std::vector<uint32_t> one = frame();
        gPiecePose = piecePose(run, 0.5f, {0.0f, 0.0f, 0.0f});
        const std::vector<uint32_t> other = frame();
        ASSERT_GT(LitPixels(one), 300);
        // Mirrored about the figure's own axis, which may lie a pixel or two off the middle.
        int mirrored = 1 << 30, straight = 0;
        for (int shift = -3; shift <= 3; ++shift) {
            int n = 0;
            for (int y = 0; y < kPieceHeight; ++y)
                for (int x = 0; x < kPieceWidth; ++x)
                    n += mask(one, x, y) != mask(other, kPieceWidth - 1 - x + shift, y);
            mirrored = n < mirrored ? n : mirrored;
        }
        for (int y = 0; y < kPieceHeight; ++y)
            for (int x = 0; x < kPieceWidth; ++x)
                straight += mask(one, x, y) != mask(other, x, y);
        // Up to the perspective, which shows the near and far sides at other sizes.
        EXPECT_LT(mirrored, LitPixels(one) / 5) << "the silhouettes mirror each other";
        EXPECT_GT(straight, 2 * mirrored + 40) << "they are not the same silhouette";
        // The transform carries the half turn; its place stays the person's.
        const Matrix44& t = gWVWorld.player[0].transform;
        EXPECT_NEAR(t.m[0][0], -1.0f, 1e-3f);
        EXPECT_NEAR(t.m[2][2], -1.0f, 1e-3f);
        EXPECT_NEAR(t.m[3][0], 0.0f, 1e-3f);
        EXPECT_NEAR(t.m[3][2], 0.0f, 1e-3f);
    }
}

// Pixels of a colour class in a picture.
int countPixels(const std::vector<uint32_t>& image, bool (*is)(int r, int g, int b)) {
    int n = 0;
    for (uint32_t p : image)
        n += is(int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255));
    return n;
}
bool yellowish(int r, int g, int b) {
    return r > 150 && g > 120 && b < 80;
}

// The referee holds up the card the record's switch names while a scripted scene owns the
// screen; nobody else carries one, and it goes when the switch goes.
TEST_F(PosedPlayer, TheCardShowsInTheHandWhileItsSwitchIsOn) {
    hooks_.sequenceOnScreen = [] { return true; };
    RMPLAYER_setHooks(&hooks_);
    gPiecePose = piecePose({}, 0.0f, {0.0f, 0.0f, 0.0f});
    const int bare = countPixels(frame(), &yellowish);
    gWVWorld.player[0].bYellowCardLeft = 1;
    EXPECT_GT(countPixels(frame(), &yellowish), bare + 4) << "the yellow card in his hand";
    gWVWorld.player[0].bYellowCardLeft = 0;
    EXPECT_EQ(countPixels(frame(), &yellowish), bare);
}

// Starts and stops a scene for each person it draws.
class LinesmanFigure : public PosedPlayer {
  protected:
    void SetUp() override {}
    void TearDown() override { gPiecePose.clear(); }
};

// Bare skin (lit skin keeps red above green above blue) in the lower half of a picture: the legs.
int skinOnTheLegs(const std::vector<uint32_t>& image) {
    int n = 0;
    for (size_t i = image.size() / 2; i < image.size(); ++i) {
        const int r = int(image[i] >> 16 & 255), g = int(image[i] >> 8 & 255),
                  b = int(image[i] & 255);
        n += r > 60 && r > g + 12 && g > b + 8;
    }
    return n;
}

// The linesmen (records 23 and 24) carry their chequered flags and the manager (25) wears
// trousers over his knees; a player does neither.
TEST_F(LinesmanFigure, TheLinesmenCarryAFlagAndTheManagerWearsTrousers) {
    const struct {
        int person;
        bool flag;
    } people[] = {{0, false}, {23, true}, {25, false}};
    int playerSkin = 0;
    for (const auto& c : people) {
        SCOPED_TRACE(testing::Message() << "record " << c.person);
        ASSERT_NO_FATAL_FAILURE(StartPlayerScene("flag", kPieceWidth, kPieceHeight));
        if (IsSkipped()) return;
        gPiecePose = piecePose({}, 0.0f, {0.0f, 0.0f, 0.0f});
        ASSERT_NO_FATAL_FAILURE(BuildPosedPerson(&hooks_, &pieceHookPose, c.person));
        // The flag is in his +x hand.
        const std::vector<uint32_t> image = CaptureSideView(true);
        const int flag = countPixels(image, &yellowish);
        if (c.flag) {
            EXPECT_GT(flag, 4);
        } else {
            EXPECT_EQ(flag, 0);
        }
        const int skin = skinOnTheLegs(image);
        if (c.person == 0) playerSkin = skin;
        if (c.person == 25) {
            EXPECT_LT(skin * 4, playerSkin) << "his legs are covered";
        }
        RMPLAYER_setHooks(nullptr);
        StopPlayerScene([] {});
    }
    EXPECT_GT(playerSkin, 20) << "a player's knees and thighs are bare";
}

// A body that leaves its place (the root lowered and moved by a fall or a dive) is drawn where
// the pose puts it, turned with the person, and drawing it again before the world renews the
// transform leaves it there.
TEST_F(PosedPlayer, ABodyMovedFromItsPlaceIsDrawnWhereThePosePutsIt) {
    Matrix44& t = gWVWorld.player[0].transform;
    for (const float facing : {0.0f, 0.25f}) {
        SCOPED_TRACE(testing::Message() << "facing " << facing);
        MATRIX_identity(&t);
        t.m[3][0] = 40.0f;
        t.m[3][2] = -30.0f;
        gPiecePose = piecePose({}, facing, {0.0f, -30.0f, 12.0f});
        frame();
        EXPECT_NEAR(t.m[3][1], -30.0f, 1e-3f) << "lowered with the root";
        // The root's move is the pose's own, in the world's axes: 12 along z.
        EXPECT_NEAR(t.m[3][2], -30.0f + 12.0f, 1e-2f);
        const Matrix44 once = t;
        frame();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(t.m[3][k], once.m[3][k], 1e-3f) << "turned twice, the same place";
    }
}

} // namespace
