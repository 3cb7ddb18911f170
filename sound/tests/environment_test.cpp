// The reverberation network: the graph that fits the mixer's outputs is built from its image and
// routed to the planes, sleeps until a voice feeds the send and again 3000 blocks after the last,
// a tee serves two outputs the same block, and damaged images are refused whole.
#include "sound/dsp/environment.h"

#include "sound/dsp/mixer.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/environment_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace environment_test {

using Tools::EnvImageGraph;

struct Planes {
    std::vector<std::vector<float>> data =
        std::vector<std::vector<float>>(6, std::vector<float>(64));
    float* ptrs[6];
    Planes() {
        for (int p = 0; p < 6; ++p)
            ptrs[p] = data[size_t(p)].data();
    }
};

// One block of 64 samples of 1.0 through the network, as the mixer runs it after a voice fed
// the send.
Planes runBlock(bool fed = true) {
    std::vector<float> send(64, 1.0f);
    Planes planes;
    if (fed) SND_mixSendIdle() = 0;
    SND_runEnvironment(64, send.data(), planes.ptrs);
    return planes;
}

// Input, a tee and one gain per output: output t at gain 1/t.
EnvImageGraph fanOut(int outputs) {
    EnvImageGraph g;
    g.nodes.push_back({SND_ENV_INPUT, 0, {}});
    g.nodes.push_back({SND_ENV_TEE, 0, {}});
    g.edges.push_back({0, 1, 1, 1});
    for (int t = 1; t <= outputs; ++t) {
        g.nodes.push_back({SND_ENV_GAIN, t, {int16_t(256 / t)}});
        g.edges.push_back({1, uint32_t(t + 1), 1, 1});
    }
    return g;
}

TEST(Environment, TheGraphForTheOutputsIsBuiltAndRouted) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 5, .lowFrequency = 1});
    ASSERT_EQ(lib.result(), 0);
    ASSERT_EQ(SND_mixerChannels(), 6);
    EnvImageGraph graphs[6];
    graphs[1] = fanOut(2); // only a two-output graph
    const std::vector<uint8_t> image = Tools::writeEnvironmentImage(graphs);
    ASSERT_EQ(SND_loadEnvironment(22050, image.data(), image.size()), 0);
    EXPECT_EQ(SND_environmentGraphSize(), 2);
    const Planes out = runBlock();
    const float expected[6] = {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f};
    for (int p = 0; p < 6; ++p)
        EXPECT_FLOAT_EQ(out.data[size_t(p)][10], expected[p]) << p;
}

TEST(Environment, ItSleepsUntilTheSendIsFedAndAfter3000QuietBlocks) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 2});
    ASSERT_EQ(lib.result(), 0);
    EnvImageGraph graphs[6];
    graphs[0] = fanOut(1);
    const std::vector<uint8_t> image = Tools::writeEnvironmentImage(graphs);
    ASSERT_EQ(SND_loadEnvironment(22050, image.data(), image.size()), 0);
    EXPECT_EQ(runBlock(false).data[0][5], 0.0f); // dormant right after loading
    EXPECT_EQ(runBlock(true).data[1][5], 1.0f);  // a one-output graph feeds both planes
    std::vector<float> send(64, 0.0f);
    Planes planes;
    // The fed block counts as the first of 2999 blocks that run; the 3000th sleeps.
    for (int b = 2; b < int(SND_ENV_IDLE_BLOCKS) - 1; ++b)
        SND_runEnvironment(64, send.data(), planes.ptrs);
    EXPECT_EQ(runBlock(false).data[0][5], 1.0f);
    EXPECT_EQ(runBlock(false).data[0][5], 0.0f);
}

TEST(Environment, ATeeServesTwoOutputsTheSameBlock) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 2});
    ASSERT_EQ(lib.result(), 0);
    EnvImageGraph graphs[6];
    graphs[1].nodes = {{SND_ENV_INPUT, 0, {}}, {SND_ENV_TEE, 0x21, {}}};
    graphs[1].edges = {{0, 1, 1, 1}};
    const std::vector<uint8_t> image = Tools::writeEnvironmentImage(graphs, 11);
    ASSERT_EQ(SND_loadEnvironment(22050, image.data(), image.size()), 0);
    std::vector<float> send(64);
    for (int i = 0; i < 64; ++i)
        send[size_t(i)] = float(i);
    Planes planes;
    SND_mixSendIdle() = 0;
    SND_runEnvironment(64, send.data(), planes.ptrs);
    EXPECT_EQ(planes.data[0], planes.data[1]);
    EXPECT_EQ(planes.data[1][63], 63.0f);
    EXPECT_EQ(send[5], 0.0f); // the send is cleared for the next block
}

TEST(Environment, DamagedImagesAreRefusedWhole) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 2});
    ASSERT_EQ(lib.result(), 0);
    EnvImageGraph graphs[6];
    graphs[1] = fanOut(2);
    const std::vector<uint8_t> good = Tools::writeEnvironmentImage(graphs);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
    cases.push_back({"cut in its edges", std::vector<uint8_t>(good.begin(), good.end() - 5)});
    std::vector<uint8_t> huge = good;
    huge[8 + 4 + 0] = 0x7F; // a node count beyond the image for two outputs
    cases.push_back({"node count", huge});
    std::vector<uint8_t> type = good;
    type[56] = 42; // an unknown node type
    cases.push_back({"node type", type});
    // Links that run in a circle (two gains, each the other's input) or a chain of gains deeper
    // than a pull may go.
    EnvImageGraph circle[6];
    circle[1].nodes = {{SND_ENV_INPUT, 0, {}}, {SND_ENV_GAIN, 1, {256}}, {SND_ENV_GAIN, 2, {256}}};
    circle[1].edges = {{2, 1, 1, 1}, {1, 2, 1, 1}};
    cases.push_back({"circle", Tools::writeEnvironmentImage(circle)});
    EnvImageGraph deep[6];
    deep[1] = fanOut(2);
    for (uint32_t n = 4; n < 4 + 300; ++n) {
        deep[1].nodes.push_back({SND_ENV_GAIN, 0, {256}});
        deep[1].edges.push_back({n - 1 == 3 ? 2u : n - 1, n, 1, 1});
    }
    deep[1].nodes[2].tag = 0;
    deep[1].nodes.back().tag = 1;
    cases.push_back({"too deep", Tools::writeEnvironmentImage(deep)});
    for (const Case& c : cases) {
        EXPECT_LT(SND_loadEnvironment(22050, c.image.data(), c.image.size()), 0) << c.what;
        EXPECT_FALSE(SND_environmentLoaded()) << c.what;
    }
    // An edge naming a node outside the graph is ignored, not fatal.
    graphs[1].edges.push_back({0, 99, 1, 1});
    const std::vector<uint8_t> stray = Tools::writeEnvironmentImage(graphs);
    EXPECT_EQ(SND_loadEnvironment(22050, stray.data(), stray.size()), 0);
    EXPECT_EQ(runBlock().data[1][3], 0.5f);
}

} // namespace environment_test
