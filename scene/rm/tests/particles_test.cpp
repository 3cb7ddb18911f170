// Particle emitters, their layers and the effect categories.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <fstream>
#include <iterator>

#include "gfx/particle/particle_system.h"
#include "match/event_bus.h"
#include "scene/rm/particles_emitter.h"
#include "scene/rm/flags_sideline.h"
#include "scene/rm/particles_fx.h"
#include "scene/world/world_view.h"
#include "scene/tests/recording_scene.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"
#include "tools/lib/fx_writer.h"

namespace {

// Builds a plain layer with probability 1, so emission is not left to chance, and with sizes 4 and
// 6, so growth is 2. A life of 0 means the emitter never ends.
JEDILayerDef particlesTestLayer(float lifetime, uint32_t count, float life) {
    JEDILayerDef l;
    l.lifetime = lifetime;
    l.countPerLifetime = count;
    l.emitterLife = life;
    l.probability = 1.0f;
    l.opacity = 1.0f;
    l.size = 4.0f;
    l.endSize = 6.0f;
    l.speed = 10.0f;
    l.acceleration[1] = -2.0f;
    // Key colours are red, green, blue, alpha bytes at a time from 0 to 1.
    l.keys[0] = {0.0f, {200, 100, 50, 255}};
    l.keys[1] = {1.0f, {20, 10, 5, 128}};
    return l;
}

// Gives each test its own particle system plus a fixed random seed and default fades, since the
// generator and the fades are shared by the whole program and would carry over between tests.
class ParticleFxTest : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        MatchEventBus::Clear();
        FX_seed(1234);
        FX_fades() = FXDistanceFade{};
    }
    void TearDown() override {
        RMPARTICLEFX_purge();
        system_.Release();
        MatchEventBus::Clear();
        RecordingScene::TearDown();
    }
    // Particles spawned by one update of the emitter.
    uint32_t EmitOnce(RMParticleEmitter* e) {
        const uint32_t before = system_.extension.liveCount;
        e->Update({0, 0, 0}, {0, 0, 1}, false);
        return system_.extension.liveCount - before;
    }
    // The caller owns the emitter and deletes it. The mesh point and position are locals whose
    // addresses stay valid only until this returns, while the layer belongs to the caller.
    RMParticleEmitter* Make(const JEDILayerDef& layer) {
        RMParticleEmitterArgs a;
        a.system = &system_;
        a.layer = &layer;
        const float point[3] = {1, 2, 3};
        a.mesh = point;
        a.meshPoints = 1;
        const float at[3] = {100, 0, -50};
        a.position = at;
        return RMParticleEmitter::Construct(a);
    }
    QVGL::ParticleSystem system_;
};

TEST(FxRandomTest, SignedDrawsAvoidTheMiddleOfEitherHalf) {
    FX_seed(99);
    int negatives = 0, positives = 0;
    for (int i = 0; i < 20000; ++i) {
        // A draw lies in [0.5, 1) or in (-0.5, 0], never between 0 and 0.5 or below -0.5. Zero is
        // a legal draw and is tallied with the negatives.
        const float r = FX_randomSigned();
        ASSERT_TRUE((r >= 0.5f && r < 1.0f) || (r <= 0.0f && r > -0.5f)) << r;
        (r > 0.0f ? positives : negatives)++;
        const float u = FX_randomUnit();
        ASSERT_TRUE(u >= 0.0f && u < 1.0f);
    }
    // Out of 20000 draws each sign must come up more than 8000 times, which allows for chance but
    // catches a lopsided split.
    EXPECT_GT(negatives, 8000);
    EXPECT_GT(positives, 8000);
}

TEST_F(ParticleFxTest, EmissionCarriesFractionsAndLifeEndsAfterTheWait) {
    // Room for both emitters of this test: about ten particles from the first and three from the
    // second, so a full pool never hides an emission.
    ASSERT_TRUE(system_.InitPool(64));
    // Lifetime 2 s and 20 a lifetime: a sixth of a particle an update.
    JEDILayerDef forever = particlesTestLayer(2.0f, 20, 0.0f);
    RMParticleEmitter* e = Make(forever);
    ASSERT_NE(e, nullptr);
    uint32_t emitted = 0;
    for (int u = 0; u < 60; ++u)
        emitted += EmitOnce(e);
    // Sixty updates at 20 / 2 / 60 a time add up to 10, but the carried fraction may end just
    // short of the last whole particle, so 9 is accepted too.
    EXPECT_GE(emitted, 9u);
    EXPECT_LE(emitted, 10u);
    EXPECT_EQ(e->life, 0) << "life 0 never ends";
    // A single-point mesh emits at the emitter's own position.
    const QVGL::Particle& p = system_.extension.particles[0];
    // The mesh point is (1, 2, 3), yet x is 100 and not 101: the lone point's offset is not added.
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    EXPECT_FLOAT_EQ(p.z, -50.0f);
    // Each byte of the first key is multiplied by 255, divided by 256 and cut to a whole number:
    // 255 gives 254 (FE), 200 gives 199 (C7), 100 gives 99 (63) and 50 gives 49 (31).
    EXPECT_EQ(p.startColour, 0xFEC76331u) << "ARGB scaled by 255/256";
    EXPECT_FLOAT_EQ(p.sizeChange, 2.0f) << "growth is end size minus size";
    delete e;

    // Life 3, one particle an update: three updates emit, then 199 updates of waiting.
    JEDILayerDef brief = particlesTestLayer(1.0f, 0, 3.0f);
    // With this flag the count per lifetime plays no part, which is why it can be 0 here.
    brief.flags = JEDI_ONE_PER_UPDATE;
    e = Make(brief);
    int emitting = 0, updates = 0;
    // A life of -1 marks an emitter that has finished. The limit of 1000 updates stops the loop if
    // that never comes.
    while (e->life != -1 && updates < 1000) {
        emitting += EmitOnce(e) > 0 ? 1 : 0;
        ++updates;
    }
    EXPECT_EQ(emitting, 3);
    EXPECT_EQ(updates, 3 + 199);
    delete e;
}

TEST_F(ParticleFxTest, BrightnessRandomnessScalesColourBytesAndStepMovesParticles) {
    ASSERT_TRUE(system_.InitPool(8));
    JEDILayerDef l = particlesTestLayer(1.0f, 0, 0.0f);
    l.flags = JEDI_ONE_PER_UPDATE;
    l.brightnessRandom = 0.5f;
    RMParticleEmitter* e = Make(l);
    // Replay the generator to learn the brightness draw (after the probability draw).
    FX_seed(77);
    FX_randomUnit(); // probability
    const float draw = FX_randomUnit();
    FX_seed(77);
    EmitOnce(e);
    // The opacity factor is cut to a whole number before it scales the colour, so the expected
    // value must be cut at the same two places.
    const int o = int((1.0f - draw * 0.5f) * 255.0f);
    // Refers to the live particle in the pool, so the values needed after the step are copied out
    // first.
    const QVGL::Particle& p = system_.extension.particles[0];
    EXPECT_EQ((p.startColour >> 16) & 255u, uint32_t(200 * o / 256));
    // o = 191 turns 200 into 149.
    EXPECT_EQ(200 * int((1.0f - 0.5f * 0.5f) * 255.0f) / 256, 149);

    // The step moves by the old velocity, then accelerates.
    const float y0 = p.y;
    float vy;
    // The particle keeps its vertical velocity in owner0[1]; copying the four bytes reads them as
    // a float without breaking the aliasing rules.
    std::memcpy(&vy, &p.owner0[1], 4);
    FX_updateSystem(&system_, 0.1f);
    EXPECT_NEAR(system_.extension.particles[0].y, y0 + 0.1f * vy, 1e-5);
    float vy1;
    std::memcpy(&vy1, &system_.extension.particles[0].owner0[1], 4);
    // The layer's vertical acceleration of -2 over a step of 0.1 takes 0.2 off the velocity.
    EXPECT_NEAR(vy1, vy - 0.2f, 1e-5);
    // Only the emitter is deleted; its particle remains in the pool for the next check.
    delete e;
    // A particle whose emitter is gone stays where it is.
    const float y1 = system_.extension.particles[0].y;
    FX_updateSystem(&system_, 0.1f);
    EXPECT_EQ(system_.extension.particles[0].y, y1);
}

TEST_F(ParticleFxTest, TagsPoolsAndFadesFollowTheStadium) {
    struct Case {
        const char* name;
        int category;
    };
    // The full tag has to appear: "fx_ST_smoke" does not contain "fx_smoke" and goes to 1, while
    // "fx_ST.fx_smoke.jdi" contains both tags and goes to 4. Swapping the two tags in a name
    // changes nothing, and an unknown name falls to 0.
    for (const Case& c :
         {Case{"fx_ST_smoke", 1}, Case{"fx_ST.fx_smoke.jdi", 4}, Case{"fx_PN_fx_rain", 0},
          Case{"fx_rain_fx_PN", 0}, Case{"fx_SPL", 6}, Case{"fx_other", 0}})
        EXPECT_EQ(RMPARTICLEFX_tagCategory(c.name), c.category) << c.name; // table order decides

    int pools[kFxCategories];
    RMPARTICLEFX_poolSizes(61, pools);
    EXPECT_EQ(pools[2], 6000);
    EXPECT_EQ(pools[6], 650);
    RMPARTICLEFX_poolSizes(156, pools);
    EXPECT_EQ(pools[3], 10);
    // A pool size in the settings replaces the stadium's own sizes in all categories alike.
    SettingsDatabase::Instance().SetInt("PARTICLE_POOL_SIZE", 20);
    RMPARTICLEFX_poolSizes(61, pools);
    for (int p : pools)
        EXPECT_EQ(p, 20);

    // After stadium 137 another stadium does not keep its alpha fade.
    RMPARTICLEFX_setFades(137);
    EXPECT_EQ(FX_fades().farA, 1600.0f);
    RMPARTICLEFX_setFades(52);
    // The order matters: 137 sets farA first, so this fails if the next stadium merely leaves the
    // field alone.
    EXPECT_EQ(FX_fades().farA, 0.0f);
    EXPECT_EQ(FX_fades().farB, 4000.0f);
}

TEST_F(ParticleFxTest, EffectMembersRoundTripAndDamagedOnesAreRefused) {
    FXEffect e;
    e.hasWorld = e.hasLayer = true;
    e.position[0] = 1.5f;
    // An identity matrix with a shift of 2 in element 12, so the value read back shows that
    // elements keep their places.
    e.matrix[0] = e.matrix[5] = e.matrix[10] = e.matrix[15] = 1.0f;
    e.matrix[12] = 2.0f;
    e.layer = particlesTestLayer(2.0f, 20, 0.0f);
    e.mesh = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> bytes = Tools::buildEffectMember(e);
    FXEffect back;
    ASSERT_EQ(FX_readEffect(bytes.data(), bytes.size(), &back), FX_READ_OK);
    EXPECT_EQ(back.position[0], 1.5f);
    EXPECT_EQ(back.matrix[12], 2.0f);
    EXPECT_EQ(back.layer.countPerLifetime, 20u);
    EXPECT_EQ(back.layer.keys[1].rgba[3], 128);
    EXPECT_EQ(back.mesh, e.mesh);
    // Every truncation is refused, never read past.
    for (size_t n = 0; n < bytes.size(); n += 7)
        EXPECT_NE(FX_readEffect(bytes.data(), n, &back), FX_READ_OK) << n;
    // Each damaged copy starts from the intact bytes, so that one fault alone decides the result.
    std::vector<uint8_t> bad = bytes;
    // Changing the first and last of the offset's four bytes makes it far larger than the member
    // in either byte order.
    bad[16 + 12] = 0xF0; // the first child's offset points outside
    bad[16 + 15] = 0x7F;
    EXPECT_EQ(FX_readEffect(bad.data(), bad.size(), &back), FX_READ_DAMAGED);
    bad = bytes;
    bad[0] = 'X'; // not "PART", and no children
    EXPECT_EQ(FX_readEffect(bad.data(), bad.size(), &back), FX_READ_NO_PART);
}

TEST_F(ParticleFxTest, BouncesSplashOnlyInTheRain) {
    FXEffect splash;
    splash.hasLayer = true;
    splash.layer = particlesTestLayer(0.5f, 10, 3.0f);
    // Marks the layer as emitted on an event, so createEmitters makes nothing of it and only a
    // bounce starts it.
    splash.layer.flags = JEDI_FIXED_COUNT_EVENT;
    splash.mesh = {0, 0, 0};
    // The last three floats are where the ball bounced: the 300 turns up as the emitter's x below.
    const float bounce[6] = {1, -4, 2, 300, 0, 120};
    for (int weather : {0, 1}) {
        SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", weather);
        ASSERT_TRUE(RMPARTICLEFX_initCategories(52));
        EXPECT_EQ(RMPARTICLEFX_addSplash(splash), weather == 1);
        EXPECT_EQ(RMPARTICLEFX_createEmitters("fx_SPL_a.jdi", splash), 0) << "event-only layer";
        MatchEventBus::Fire(71, bounce, int(sizeof(bounce)));
        FXCategory& cat = RMPARTICLEFX_category(6);
        ASSERT_EQ(cat.emitters.size(), weather == 1 ? 1u : 0u) << weather;
        if (weather == 1) {
            EXPECT_FLOAT_EQ(cat.emitters[0]->world[12], 300.0f);
            // The layer's size of 4 becomes 0.4 for a splash.
            EXPECT_FLOAT_EQ(cat.emitters[0]->layer.size, 0.4f) << "splashes are a tenth";
            RMPARTICLEFX_updateEmitters(6, {0, 0, 0}, {0, 0, 1});
            // The layer's whole count of 10 appears in a single update instead of being spread
            // over its lifetime.
            EXPECT_EQ(cat.system->extension.liveCount, 10u);
        }
        // Both passes share the categories and the bus, so they are emptied before the other
        // weather is tried.
        RMPARTICLEFX_purge();
        MatchEventBus::Clear();
    }
}

} // namespace

// The default data set's environment files: every stadium's effect archive yields its emitters
// and, in rain, its splash; the sideline file places flags on both sides.
TEST_F(ParticleFxTest, DefaultEnvironmentFilesAreReadBack) {
    // A folder of this run's own: runs of other build folders share the temporary folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "env_fx_data_XXXXXX").string();
    // mkdtemp writes the folder's final name over the X characters, so it needs a writable string
    // that outlives the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path out = pattern;
    const int stadium = 7;
    ASSERT_TRUE(Tools::buildEffectsFiles(PITCHSIDE_SOURCE_DIR "/data", out.c_str(), {stadium}));
    char name[32];
    // The number is padded to two digits here, giving "fx07.big", while the sideline file below
    // uses it bare, giving "sle7.loc".
    std::snprintf(name, sizeof name, "fx%02d.big", stadium);
    std::ifstream in(out / "data" / name, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<char> image((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    // In rain with the light halos on, the stadium light gets its halo; dry, it does not.
    SettingsDatabase::Instance().SetInt("RAIN_LIGHTS", 1);
    for (int weather : {1, 0}) {
        SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", weather);
        ASSERT_TRUE(RMPARTICLEFX_initCategories(stadium));
        // Three emitters come in any weather, one each in categories 0, 1 and 5; rain adds the
        // halo in category 2, making four.
        EXPECT_EQ(RMPARTICLEFX_scanArchive(image.data(), image.size()), 3 + weather);
        EXPECT_EQ(RMPARTICLEFX_category(0).emitters.size(), 1u);
        EXPECT_EQ(RMPARTICLEFX_category(1).emitters.size(), 1u);
        EXPECT_EQ(RMPARTICLEFX_category(2).emitters.size(), size_t(weather));
        EXPECT_EQ(RMPARTICLEFX_category(5).emitters.size(), 1u);
        RMPARTICLEFX_purge();
    }
    // A truncated archive loses members, never reads past its end.
    ASSERT_TRUE(RMPARTICLEFX_initCategories(stadium));
    EXPECT_LT(RMPARTICLEFX_scanArchive(image.data(), image.size() / 2), 4);

    std::snprintf(name, sizeof name, "sle%d.loc", stadium);
    std::ifstream sle(out / "data" / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(sle)), std::istreambuf_iterator<char>());
    SideLineElement entries[kSideLineMax];
    const int count = SLE_parse(text.data(), text.size(), entries);
    EXPECT_EQ(count, 12);
    SLE_place(entries, count);
    // An occupied slot holds 1 and an empty one 0, so summing nWhichFlag counts the flags on each
    // side.
    int placed[2] = {0, 0};
    for (int s = 0; s < 2; ++s)
        for (const WVSmallFlag& f : gWVWorld.smallFlags.aFlag[s])
            placed[s] += f.nWhichFlag;
    EXPECT_EQ(placed[0], 6);
    // Side 1 takes no more than five flags, so the twelve entries leave eleven standing.
    EXPECT_EQ(placed[1], 5);
    std::filesystem::remove_all(out);
}
