// Composed faces: the files a person's choices name (the age layer by his age choice), the age
// blend and skin shade, and a composition that does not depend on the order the files arrive in
// and survives files that are missing.
#include "image/shape.h"
#include "scene/people/face_textures.h"
#include "scene/people/player_render.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/world/world_view.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

WVPlayer faceRecord(int variant, int ageChoice) {
    WVPlayer r{};
    r.bPortraFace = 1;
    r.nFaceVariant = variant;
    const int morph[9] = {0, 1, 2, 3, 4, ageChoice, 6, 7, 8};
    for (int i = 0; i < 9; ++i)
        r.morphChoice[i] = morph[i];
    r.faceChoice[0] = 2;
    r.faceChoice[1] = 3;
    return r;
}

std::string faceName(const WVPlayer& r, int piece) {
    char name[64];
    return PORTRATEX_fileName(r, piece, name, sizeof name) ? name : "";
}

TEST(FaceFiles, ThePersonsChoicesNameHisFilesAndHisAgeChoosesTheAgeLayer) {
    const WVPlayer r = faceRecord(1, 20);
    const struct {
        int piece;
        const char* name;
    } cases[] = {
        {FACE_BASE, "00_morphbaseface_2.fsh"},  {0, "01_mouth_2_0001.fsh"},
        {2, "03_nose_2_0003.fsh"},              {5, "06_age2_2_0001.fsh"},
        {6, "07_brows7_2_0004.fsh"},            {7, "08_facial_hair8_2_0003.fsh"},
        {8, "09_eyes_2_0009.fsh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faceName(r, c.piece), c.name) << c.piece;
    // The age layer changes with the age choice's sixteens; skin class 1 for variant 3.
    EXPECT_EQ(faceName(faceRecord(1, 15), 5), "06_age1_2_0001.fsh");
    EXPECT_EQ(faceName(faceRecord(3, 40), 5), "06_age3_1_0001.fsh");
    EXPECT_EQ(faceName(r, 9), "") << "no tenth piece";

    const struct {
        int variant, age, percent;
    } blends[] = {{1, 15, 50}, {0, 15, 100}, {1, 20, 26}, {2, 0, 0}};
    for (const auto& b : blends)
        EXPECT_EQ(PORTRATEX_agePercent(b.variant, b.age), b.percent) << b.variant << "," << b.age;
    const struct {
        int variant, shade, lightness;
    } shades[] = {{0, 0, -10}, {0, 15, 45}, {1, 0, -35}, {1, 15, 55}, {2, 15, 40}};
    for (const auto& s : shades)
        EXPECT_EQ(PORTRATEX_lightness(s.variant, s.shade), s.lightness) << s.variant;
}

std::vector<uint8_t> faceFile(int width, int height, uint32_t argb, int x, int y) {
    Tools::FshImage image;
    image.name = "face";
    image.width = width;
    image.height = height;
    image.positionX = x;
    image.positionY = y;
    std::string error;
    EXPECT_TRUE(Tools::setPixelsFromArgb(
        &image, std::vector<uint32_t>(size_t(width * height), argb), &error))
        << error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(Tools::buildFsh({image}, &bytes, &error)) << error;
    return bytes;
}

// Requests are taken and answered by the test itself.
const SGSMFileSource kFaceRequestsHeld = {
    [](const char*, const char*, int, SGSMLoadDone, void*) { return 1; }, nullptr, nullptr,
    nullptr, [](void*) {}};

class FaceComposition : public ::testing::Test {
  protected:
    void SetUp() override {
        SGSM_setFileSource(&kFaceRequestsHeld);
        gWVWorld = WVWorld{};
        PORTRATEX_create();
        base_ = faceFile(160, 64, 0xFF808080u, 0, 0);
        // Piece i: an 8 x 8 block at (8 i, 0), drawn 102 pixels to the right of it.
        for (int i = 0; i < kFacePieces; ++i)
            pieces_.push_back(faceFile(8, 8, 0xFF000000u | uint32_t(20 * i + 40) << 16, 4 * i, 0));
    }
    void TearDown() override {
        PORTRATEX_destroy();
        SGSM_setFileSource(nullptr);
        gWVWorld = WVWorld{};
    }
    // Feeds entry i its files in the given order (-1 base, 0..8 pieces); `missing` arrive empty.
    void feed(int i, const std::vector<int>& order, const std::vector<int>& missing = {}) {
        gWVWorld.player[i] = faceRecord(0, 15);
        gWVWorld.player[i].nSkinShade = 0;
        // The manager only takes files for an entry it asked for.
        PORTRATEX_requestAll();
        deliver(i, order, missing);
    }
    void deliver(int i, const std::vector<int>& order, const std::vector<int>& missing = {}) {
        for (int piece : order) {
            const bool gone = std::find(missing.begin(), missing.end(), piece) != missing.end();
            const std::vector<uint8_t>& f = piece < 0 ? base_ : pieces_[size_t(piece)];
            PORTRATEX_onFile(i, piece, gone ? nullptr : f.data(), gone ? 0 : f.size());
        }
    }
    std::vector<uint8_t> base_;
    std::vector<std::vector<uint8_t>> pieces_;
    Tools::ShapeHeapScope heap_;
};

std::vector<uint32_t> facePixels(const ShapeRecord* face) {
    std::vector<uint32_t> out;
    for (int y = 0; y < SHAPE_height(face); ++y)
        for (int x = 0; x < SHAPE_width(face); ++x)
            out.push_back(SHAPE_getPixel(face, x, y, 0));
    return out;
}

TEST_F(FaceComposition, TheFaceIsTheSameWhateverOrderItsFilesArriveIn) {
    feed(0, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    feed(1, {8, 3, 5, -1, 7, 0, 2, 6, 1, 4});
    ASSERT_EQ(PORTRATEX_state(0), FACE_READY);
    ASSERT_EQ(PORTRATEX_state(1), FACE_READY);
    EXPECT_EQ(facePixels(PORTRATEX_face(0)), facePixels(PORTRATEX_face(1)));
    // The mouth stands 102 pixels right of its place; the age layer (variant 0, choice 15) is
    // laid on at 100 %; outside the pieces the base face shows (lightened by shade 0's -10).
    const ShapeRecord* face = PORTRATEX_face(0);
    EXPECT_NE(SHAPE_getPixel(face, 104, 4, 0), SHAPE_getPixel(face, 150, 40, 0));
}

TEST_F(FaceComposition, AMissingPieceIsLeftOutAndAMissingBaseFaceFailsTheEntry) {
    feed(0, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    feed(1, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8}, {0});
    ASSERT_EQ(PORTRATEX_state(1), FACE_READY);
    // Where the mouth would be, the second face shows the base face.
    EXPECT_NE(SHAPE_getPixel(PORTRATEX_face(0), 104, 4, 0),
              SHAPE_getPixel(PORTRATEX_face(1), 104, 4, 0));
    EXPECT_EQ(SHAPE_getPixel(PORTRATEX_face(1), 104, 4, 0),
              SHAPE_getPixel(PORTRATEX_face(1), 150, 40, 0));

    feed(2, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8}, {-1});
    EXPECT_EQ(PORTRATEX_state(2), FACE_FAILED);
    EXPECT_EQ(PORTRATEX_face(2), nullptr) << "the model keeps the face it came with";
    EXPECT_FALSE(PORTRATEX_reloadOne(gWVWorld.player[2], 2)) << "not asked for at every reload";
    // A damaged base face fails the same way, without reading past it.
    gWVWorld.player[3] = faceRecord(0, 0);
    PORTRATEX_requestAll();
    PORTRATEX_onFile(3, FACE_BASE, base_.data(), base_.size() / 3);
    for (int i = 0; i < kFacePieces; ++i)
        PORTRATEX_onFile(3, i, pieces_[size_t(i)].data(), pieces_[size_t(i)].size());
    EXPECT_EQ(PORTRATEX_state(3), FACE_FAILED);
}

// A players' reload composes a face again only when its record's choices changed (another player
// in its place) or it was marked; the unchanged faces are not asked for again.
TEST_F(FaceComposition, AReloadComposesAgainOnlyTheFacesThatChanged) {
    const std::vector<int> all = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    feed(2, all);
    ASSERT_EQ(PORTRATEX_state(2), FACE_READY);
    const std::vector<uint32_t> pale = facePixels(PORTRATEX_face(2));
    EXPECT_FALSE(PORTRATEX_reloadOne(gWVWorld.player[2], 2));
    EXPECT_EQ(PORTRATEX_state(2), FACE_READY);

    gWVWorld.player[2].nSkinShade = 15; // a darker-skinned player takes the place
    EXPECT_TRUE(PORTRATEX_reloadOne(gWVWorld.player[2], 2));
    EXPECT_EQ(PORTRATEX_state(2), FACE_LOADING);
    deliver(2, all);
    ASSERT_EQ(PORTRATEX_state(2), FACE_READY);
    EXPECT_NE(facePixels(PORTRATEX_face(2)), pale);
    EXPECT_FALSE(PORTRATEX_isDirty(2));

    PORTRATEX_markDirty(2);
    EXPECT_TRUE(PORTRATEX_reloadOne(gWVWorld.player[2], 2));
    // A record without a composed face is left alone.
    gWVWorld.player[4] = WVPlayer{};
    EXPECT_FALSE(PORTRATEX_reloadOne(gWVWorld.player[4], 4));
}

// Purging frees every composed face; an entry is composed again before it shows.
TEST_F(FaceComposition, APurgedFaceIsComposedAgainBeforeItShows) {
    feed(0, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_NE(PORTRATEX_face(0), nullptr);
    PORTRATEX_purge();
    EXPECT_EQ(PORTRATEX_face(0), nullptr);
    EXPECT_EQ(PORTRATEX_state(0), FACE_EMPTY);
    EXPECT_TRUE(PORTRATEX_isDirty(0));
    EXPECT_TRUE(PORTRATEX_reloadOne(gWVWorld.player[0], 0));
}

// The default data set's pieces, served at once by name; names asked for and not there are kept.
struct DefaultFacePieces {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> missing;
};
DefaultFacePieces* gDefaultFacePieces = nullptr;
const SGSMFileSource kDefaultFaceSource = {
    [](const char*, const char* name, int, SGSMLoadDone done, void* user) {
        auto it = gDefaultFacePieces->files.find(name);
        if (it == gDefaultFacePieces->files.end()) {
            gDefaultFacePieces->missing.push_back(name);
            return 0;
        }
        done(it->second.data(), int(it->second.size()), 0, user);
        return 1;
    },
    nullptr, nullptr, nullptr, [](void*) {}};

// At match enter every person who wears a composed face has his files asked for; the default
// pieces hold every file the choices of the appearance fill can name (any variant, age and the
// officials' six brow and beard variants), and an old face shows its age where a young one does
// not.
TEST(DefaultFaces, EveryFaceTheMatchAsksForIsComposedAndAgeShows) {
    Tools::ShapeHeapScope heap;
    DefaultFacePieces pieces;
    std::vector<Tools::BigMember> members;
    std::string error;
    ASSERT_TRUE(Tools::buildFacePieces(&members, &error)) << error;
    for (Tools::BigMember& m : members)
        pieces.files[m.name] = std::move(m.data);
    gDefaultFacePieces = &pieces;
    SGSM_setFileSource(&kDefaultFaceSource);
    gWVWorld = WVWorld{};
    for (int i = 0; i < kWVPersonCount; ++i) {
        WVPlayer& r = gWVWorld.player[i];
        r = faceRecord(i % 4, (i * 7) % 64);
        for (int k = 0; k < 9; ++k)
            r.morphChoice[k] = k == 5 ? r.morphChoice[5] : 0;
        r.faceChoice[0] = i % 6;
        r.faceChoice[1] = (i + 3) % 6;
        r.nSkinShade = i % 16;
    }
    gWVWorld.player[5].bPortraFace = 0; // wears his model's own face: nothing asked for
    // Two faces that differ only in age: variant 0, youngest and oldest.
    gWVWorld.player[0].morphChoice[5] = 0;
    gWVWorld.player[4].morphChoice[5] = 63;
    gWVWorld.player[4].nSkinShade = gWVWorld.player[0].nSkinShade;
    gWVWorld.player[4].faceChoice[0] = gWVWorld.player[0].faceChoice[0];
    gWVWorld.player[4].faceChoice[1] = gWVWorld.player[0].faceChoice[1];
    RMPLAYER_enterNumbersAndFaces();
    EXPECT_TRUE(pieces.missing.empty()) << pieces.missing.front();
    for (int i = 0; i < kWVPersonCount; ++i)
        EXPECT_EQ(PORTRATEX_state(i), i == 5 ? FACE_EMPTY : FACE_READY) << i;
    const ShapeRecord* young = PORTRATEX_face(0);
    const ShapeRecord* old = PORTRATEX_face(4);
    ASSERT_NE(young, nullptr);
    ASSERT_NE(old, nullptr);
    // The age layer's top line sits at (10 + 8, 10 + 4) of the face's front, which starts at
    // column 102; away from every piece the two faces are alike.
    EXPECT_NE(SHAPE_getPixel(young, 102 + 20, 14, 0), SHAPE_getPixel(old, 102 + 20, 14, 0));
    EXPECT_EQ(SHAPE_getPixel(young, 40, 60, 0), SHAPE_getPixel(old, 40, 60, 0));
    RMPLAYER_leaveNumbersAndFaces();
    EXPECT_EQ(PORTRATEX_state(0), FACE_EMPTY);
    SGSM_setFileSource(nullptr);
    gDefaultFacePieces = nullptr;
    gWVWorld = WVWorld{};
}

} // namespace
