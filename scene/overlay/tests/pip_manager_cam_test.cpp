// The picture-in-picture manager camera: its settings archive as the tools write it (members
// numbered by name, short and foreign members), the choice of a setting, and the motion with the
// follow and look switches off and with a frame time of 0.
#include "scene/overlay/pip_manager_cam.h"
#include "scene/sgsm/tests/scene_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/mancam_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// A failed build is reported here but doesn't stop the test, so the caller still gets whatever
// bytes were written.
std::vector<uint8_t> pipArchive(const std::vector<Tools::BigMember>& members) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(Tools::buildBigArchive(members, Tools::BigWriteOptions{}, &out, &error)) << error;
    return out;
}

// Starts from the defaults and changes three fields, so a test can tell values read from a member
// from values that were never stored.
PipCamValues pipValues(float fov, float lookAhead) {
    PipCamValues v = PIPCAM_defaults();
    v.fov = fov;
    v.lookAhead = lookAhead;
    v.shakeChance = 3;
    return v;
}

TEST(PipManagerCam, MemberNamesGiveTheFirstNumberThatAnotherCharacterFollows) {
    // The digits must be followed by something: "a1b22.bin" gives 1 because 'b' ends the first
    // run, while the 7 in "cam.bin7" ends the string and doesn't count, leaving -1.
    const std::pair<const char*, int> cases[] = {
        {"mancam12.bin", 12}, {"mancam.bin", -1}, {"a1b22.bin", 1}, {"cam.bin7", -1}, {"", -1}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PIPCAM_memberNumber(name), number) << name;
}

TEST(PipManagerCam, EachMemberStartsFromTheDefaultsNotFromTheMemberBeforeIt) {
    // The order matters. "mancam4.bin" stores one value right after a full member, so a reader
    // that reused its buffer would give it a lookAhead of 20 instead of the default. "mancam5.bin"
    // has format word 3, which rejects its values but not its number.
    const std::vector<uint8_t> image = pipArchive({
        {"mancam3.bin", Tools::writeManCamMember(pipValues(9.0f, 20.0f))},
        {"mancam4.bin", Tools::writeManCamMember(pipValues(12.0f, 30.0f), 1)}, // fov only
        {"mancam5.bin", Tools::writeManCamMember(pipValues(15.0f, 40.0f), 21, 3)},
        {"readme.txt", Tools::writeManCamMember(pipValues(1.0f, 1.0f))},
        {"mancam6.bin", {2, 0, 0, 0, 2, 0}}, // cut short inside its header
        {"mancam3.bin", Tools::writeManCamMember(pipValues(7.0f, 25.0f))},
    });
    PipCamSetting settings[kPipCamSettings];
    // Six members give four settings: "readme.txt" lacks ".bin", and the second "mancam3.bin"
    // replaces the first instead of adding one. The damaged members 5 and 6 still count.
    ASSERT_EQ(PIPCAM_parseSettings(image.data(), image.size(), settings, kPipCamSettings), 4);
    const PipCamValues defaults = PIPCAM_defaults();
    // Settings stay in the order in which their numbers first appear, so number 3 keeps slot 0
    // although its values, 7 and 25, come from the last member.
    struct Expect {
        int number;
        float fov, lookAhead;
        int shakeChance;
    } expects[] = {{3, 7.0f, 25.0f, 3},
                   {4, 12.0f, defaults.lookAhead, defaults.shakeChance},
                   {5, defaults.fov, defaults.lookAhead, defaults.shakeChance},
                   {6, defaults.fov, defaults.lookAhead, defaults.shakeChance}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(settings[i].number, expects[i].number);
        EXPECT_FLOAT_EQ(settings[i].values.fov, expects[i].fov) << i;
        EXPECT_FLOAT_EQ(settings[i].values.lookAhead, expects[i].lookAhead) << i;
        EXPECT_EQ(settings[i].values.shakeChance, expects[i].shakeChance) << i;
    }
    // A damaged archive gives no setting.
    EXPECT_EQ(PIPCAM_parseSettings(image.data(), 10, settings, kPipCamSettings), 0);
}

TEST(PipManagerCam, SourceTextRoundTripsThroughTheArchive) {
    std::vector<PipCamSetting> written;
    std::string error;
    // A source line is the setting number followed by the 21 values in the order of PipCamValues:
    // here number 2, fov 8, follow 1, look 0, and so on to shakeDamping .8.
    ASSERT_TRUE(Tools::parseManCamSource(
        "# comment\n2 8 1 0 .15 .15 .1 .5 5 .05 12 4 -450 10 60 2 .12 8 .006 5 4 .8\n", &written,
        &error))
        << error;
    // Three values instead of 21 must fail without touching the list. The archive below is built
    // from the same list and has to hold just setting 2.
    EXPECT_FALSE(Tools::parseManCamSource("3 1 2 3\n", &written, &error));
    std::vector<uint8_t> image;
    ASSERT_TRUE(Tools::buildManCamArchive(written, &image, &error)) << error;
    PipCamSetting read[kPipCamSettings];
    ASSERT_EQ(PIPCAM_parseSettings(image.data(), image.size(), read, kPipCamSettings), 1);
    EXPECT_EQ(read[0].number, 2);
    EXPECT_EQ(read[0].values.look, 0);
    EXPECT_FLOAT_EQ(read[0].values.offset[2], 60.0f);
    EXPECT_EQ(read[0].values.shakeChance, 8);
    EXPECT_FLOAT_EQ(read[0].values.shakeDamping, 0.8f);
}

// Every bone is unrotated at x 1000, z 500; only the head (bone 5) is raised, to 170, so a result
// shows which bone its height came from.
bool pipTestBones(int bone, Matrix44* out) {
    *out = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1000.0f, 0.0f, 500.0f, 1}}};
    if (bone == 5) out->m[3][1] = 170.0f;
    return true;
}
// A constant in place of random numbers makes the motion repeatable, which the exact comparisons
// below depend on.
int pipNeverShake() {
    return 1;
}

class PipCamMotion : public ::testing::Test {
  protected:
    void SetUp() override {
        PIPCAM_setBoneSource(&pipTestBones);
        PIPCAM_setRandom(&pipNeverShake);
    }
    // Both hooks are set through free functions, not on a camera, so they would carry over into
    // later tests if they weren't cleared.
    void TearDown() override {
        PIPCAM_setBoneSource(nullptr);
        PIPCAM_setRandom(nullptr);
    }
};

TEST_F(PipCamMotion, SelectingWithNoSettingsKeepsTheDefaults) {
    PipManagerCam cam;
    EXPECT_FALSE(cam.SelectSetting(3));
    EXPECT_FLOAT_EQ(cam.GetFov(), 6.0f);
    EXPECT_EQ(cam.CurrentSetting(), -1);
}

TEST_F(PipCamMotion, AnUnknownNumberSelectsTheFirstSetting) {
    PipCamSetting settings[2] = {{7, pipValues(9.0f, 10.0f)}, {8, pipValues(11.0f, 10.0f)}};
    PipManagerCam cam;
    cam.SetSettings(settings, 2);
    EXPECT_FLOAT_EQ(cam.GetFov(), 9.0f);
    ASSERT_TRUE(cam.SelectSetting(8));
    EXPECT_FLOAT_EQ(cam.GetFov(), 11.0f);
    ASSERT_TRUE(cam.SelectSetting(42));
    EXPECT_FLOAT_EQ(cam.GetFov(), 9.0f);
    // The camera reports the number that was asked for, 42, and not the 7 of the setting it fell
    // back to.
    EXPECT_EQ(cam.CurrentSetting(), 42);
}

TEST_F(PipCamMotion, WithoutFollowAndLookOnlyTheBobMovesTheCamera) {
    PipCamSetting still = {1, pipValues(6.0f, 10.0f)};
    // With both switches off the manager's position must have no effect, although the bone source
    // still places him at (1000, 500).
    still.values.follow = still.values.look = 0;
    PipManagerCam cam;
    cam.SetSettings(&still, 1);
    cam.Apply(0.5f);
    // The reset point is the origin; with no base motion the bob adds A (0 + 0) - 2A.
    EXPECT_FLOAT_EQ(cam.Eye().x, 0.0f);
    // The bob's -2A gives -6 with the default amplitude of 3, which pipValues leaves alone. It
    // moves the eye only: the target's height stays 0 below.
    EXPECT_FLOAT_EQ(cam.Eye().y, -6.0f);
    EXPECT_FLOAT_EQ(cam.Eye().z, 0.0f);
    EXPECT_FLOAT_EQ(cam.Target().y, 0.0f);
}

TEST_F(PipCamMotion, FollowingSettlesNearTheManagerAndAZeroFrameTimeDoesNotStep) {
    PipCamSetting follow = {1, pipValues(6.0f, 10.0f)};
    PipManagerCam cam;
    cam.SetSettings(&follow, 1); // settles for 4 seconds
    cam.Apply(20.0f);
    const Vector3 eye = cam.Eye();
    // Between the manager (1000, 500) and the offset goal 600 to his left.
    EXPECT_GT(eye.x, 400.0f);
    // The goal lies at x = 1000 - 600 = 400, and the springs hold the eye strictly between it and
    // the manager at 1000.
    EXPECT_LT(eye.x, 1000.0f);
    // The target settles at the height of the head bone, 170, not at the root's 0.
    EXPECT_NEAR(cam.Target().y, 170.0f, 1.0f);
    Matrix44 before, after;
    cam.GetViewMatrix(&before);
    cam.Apply(0.0f);
    cam.GetViewMatrix(&after);
    // Comparing bytes allows no tolerance, so even a slight advance of the bob or the springs
    // during a zero-length frame would show.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(cam.GetFlags(), 2);
}

} // namespace

namespace {

TEST(PipManagerCam, TheDefaultDataSetCarriesItsSettings) {
    std::ifstream in(std::string(PITCHSIDE_BUILD_DIR) + "/data/mancam.big", std::ios::binary);
    // The data set is a separate build product, so its absence skips the test instead of failing
    // it.
    if (!in) GTEST_SKIP() << "the default data set is not built";
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    PipCamSetting settings[kPipCamSettings];
    ASSERT_EQ(PIPCAM_parseSettings(bytes.data(), bytes.size(), settings, kPipCamSettings), 2);
    EXPECT_EQ(settings[0].number, 0);
    EXPECT_EQ(settings[1].number, 1);
    // Setting 0 is the camera's own default.
    const PipCamValues d = PIPCAM_defaults(), &v = settings[0].values;
    // A sample of fields from the start to the end of the record, compared exactly; a value
    // shifted by one place in the file would show up here.
    EXPECT_EQ((std::vector<float>{v.fov, v.lookGain, v.offset[0], v.shakeSize, v.shakeDamping}),
              (std::vector<float>{d.fov, d.lookGain, d.offset[0], d.shakeSize, d.shakeDamping}));
    EXPECT_EQ(v.shakeChance, d.shakeChance);
}

} // namespace

namespace {

// The camera asks for its settings with the match's files and takes them when they come in.
TEST_F(PipCamMotion, TheCameraTakesItsSettingsFileWhenTheRequestCompletes) {
    // The file store is shared between tests, so it is reset to drop earlier files and start the
    // live count afresh.
    scene_test::MemoryFiles::get() = scene_test::MemoryFiles{};
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(Tools::buildManCamArchive(
        {{4, pipValues(9.0f, 10.0f)}, {5, pipValues(3.0f, 10.0f)}}, &image, &error));
    scene_test::MemoryFiles::get().files["data\\mancam.big"] = image;
    static const SGSMFileSource source = {
        scene_test::MemoryFiles::request, scene_test::MemoryFiles::requestInto,
        scene_test::MemoryFiles::exists, scene_test::MemoryFiles::fileSize,
        scene_test::MemoryFiles::release};
    // The source has to be in place before the camera is created, because creation itself issues
    // the request.
    SGSM_setFileSource(&source);
    PipManagerCam* cam = PIPCAM_create();
    ASSERT_NE(cam, nullptr);
    // The request is only queued at this point; the settings arrive when pump() completes it.
    EXPECT_EQ(cam->SettingCount(), 0);
    scene_test::MemoryFiles::get().pump();
    EXPECT_EQ(cam->SettingCount(), 2);
    // Taking the file also selects its first setting, number 4 with fov 9, without a call to
    // SelectSetting.
    EXPECT_FLOAT_EQ(cam->GetFov(), 9.0f);
    EXPECT_EQ(PIPCAM_create(), cam);
    PIPCAM_destroy();
    EXPECT_EQ(PIPCAM_get(), nullptr);
    SGSM_setFileSource(nullptr);
    // Nothing from the store may remain live once the file has been taken and the camera
    // destroyed.
    EXPECT_EQ(scene_test::MemoryFiles::get().live, 0);
}

} // namespace
