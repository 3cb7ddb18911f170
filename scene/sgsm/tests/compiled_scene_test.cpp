/*
 * Builds small compiled scenes in memory with the scene writer, loads them with SGSM_loadScene and
 * checks how names bind, how strings are read and how damaged images are refused. The resolver
 * csResolve looks names up in gCsNames, and both it and the trace listener csTrace append to
 * gCsWarnings, so one list shows unknown names and loader messages in the order they came. SetUp
 * resets this shared state before each test. A test deletes the scenes it loads.
 */
#include "scene/sgsm/compiled_scene.h"
#include "scene/sgsm/scene_trace.h"
#include "tools/lib/scene_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gCsWarnings;
std::map<std::string, void*> gCsNames;
int gCsResolves = 0;

// The call is counted before the lookup, so gCsResolves also shows attempts that failed. An
// unknown name is recorded bare, without message text, which lets a test compare the list with the
// names themselves.
void* csResolve(const char* name) {
    ++gCsResolves;
    auto it = gCsNames.find(name);
    if (it != gCsNames.end()) return it->second;
    gCsWarnings.push_back(name);
    return nullptr;
}

void csTrace(const char* message) {
    gCsWarnings.push_back(message);
}

class CompiledScene : public ::testing::Test {
  protected:
    void SetUp() override {
        gCsWarnings.clear();
        // The table holds addresses of fixture members, and googletest makes a new fixture object
        // for each test, so it has to be refilled here every time.
        gCsNames = {{"known", &known_}, {"knownFloat", &knownFloat_}};
        gCsResolves = 0;
        SGSM_setTraceListener(csTrace);
    }
    // The listener is global to the process and would otherwise keep collecting in later tests.
    void TearDown() override { SGSM_setTraceListener(nullptr); }

    // One node whose transform (pointer rule), first model argument (int rule) and range
    // (float rule) are named `name`.
    static Tools::SceneSource oneName(const std::string& name) {
        Tools::SceneSource s;
        Tools::SceneNodeSource n;
        n.tag = "abc";
        n.transform = name;
        Tools::SceneModelSource m;
        m.name = "m%d.o";
        m.arguments = {name};
        // A range is read as a float, while "known" names an int32_t. Binding it here would read
        // the bits of 7 as a tiny float, so the range takes the float variable instead.
        m.rangeNear = name == "known" ? "knownFloat" : name;
        n.models.push_back(m);
        s.nodes.push_back(n);
        s.steps.push_back({false, 0, ""});
        s.passNames = {"MPre0", "MRend4"};
        return s;
    }
    // The image may be a temporary that is freed as soon as the calling statement ends. Tests go
    // on reading the scene after that, strings included, so the scene may not point into these
    // bytes.
    static SGSMScene* load(const std::vector<uint8_t>& image) {
        return SGSM_loadScene(image.data(), image.size(), csResolve);
    }

    int32_t known_ = 7;
    float knownFloat_ = 2.5f;
};

TEST_F(CompiledScene, NamesBindByTheRuleOfTheirField) {
    struct Case {
        std::string name;
        bool pointerNull;
        int32_t intValue;
        float floatValue;
    };
    // One name gives a different result per field: "0" is a null transform but a readable int 0
    // and float 0.0, and "-1" is also a null transform, not an address made from -1.
    const Case cases[] = {
        {"", true, -1, -1.0f},
        {"0", true, 0, 0.0f},
        {"-1", true, -1, -1.0f},
        {"known", false, 7, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        SGSMScene* scene = load(Tools::buildCompiledScene(oneName(c.name)));
        // A fatal check, because the lines below dereference the scene.
        ASSERT_NE(scene, nullptr) << SGSM_lastSceneError();
        const SGSMNode& n = scene->nodes[0];
        EXPECT_EQ(n.transform == nullptr, c.pointerNull);
        ASSERT_NE(n.models[0].arguments[0].variable, nullptr);
        EXPECT_EQ(*n.models[0].arguments[0].variable, c.intValue);
        // Exact comparison works because -1, 0 and 2.5 have exact float representations.
        EXPECT_EQ(*n.models[0].rangeNear, c.floatValue);
        // Missing names never reach the resolver; the "0"/"-1" ints are shared constants.
        EXPECT_EQ(SGSM_isConstant(n.models[0].arguments[0].variable), c.name != "known");
        EXPECT_TRUE(gCsWarnings.empty());
        delete scene;
    }
}

// An unknown name is reported, and the variable it names still reads as a missing name would.
TEST_F(CompiledScene, UnknownVariableIsReportedAndReadsAsMissing) {
    SGSMScene* scene = load(Tools::buildCompiledScene(oneName("nosuch")));
    ASSERT_NE(scene, nullptr);
    const SGSMModel& m = scene->nodes[0].models[0];
    EXPECT_EQ(scene->nodes[0].transform, nullptr);
    EXPECT_EQ(*m.arguments[0].variable, -1);
    EXPECT_EQ(*m.rangeNear, -1.0f);
    // The name stands in three fields (transform, argument and range) and is reported once for
    // each. The entries are the bare names from csResolve, so the loader adds no message of its
    // own.
    EXPECT_EQ(gCsWarnings, std::vector<std::string>({"nosuch", "nosuch", "nosuch"}));
    delete scene;
}

// Checks both kinds of string use: the transform goes through the resolver, which knows only the
// exact text "known", while the pass name and the tag are compared directly.
TEST_F(CompiledScene, PaddedStringsAreFoundAtTheirFirstByte) {
    Tools::SceneSource s = oneName("known");
    s.stringPadding = 3;
    SGSMScene* scene = load(Tools::buildCompiledScene(s));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->nodes[0].transform, &known_);
    ASSERT_EQ(scene->passNames.size(), 2u);
    EXPECT_STREQ(scene->passNames[1], "MRend4");
    EXPECT_STREQ(scene->nodes[0].tag, "abc");
    delete scene;
}

// An export whose target is a constant has nowhere to write its handle.
TEST_F(CompiledScene, ExportToAConstantHasNoTarget) {
    Tools::SceneSource s = oneName("known");
    // Both exports have the same name, so only the target can make the difference between them.
    s.nodes[0].models[0].exports = {{"Light", "0"}, {"Light", "known"}};
    SGSMScene* scene = load(Tools::buildCompiledScene(s));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->nodes[0].models[0].exports[0].target, nullptr);
    EXPECT_EQ(scene->nodes[0].models[0].exports[1].target, &known_);
    delete scene;
}

// Overwrites four bytes in the machine's byte order; memcpy allows any alignment. Nothing is
// checked here, so `at` + 4 must not exceed the image size.
void putWord(std::vector<uint8_t>& image, uint32_t at, uint32_t value) {
    std::memcpy(image.data() + at, &value, 4);
}
uint32_t getWord(const std::vector<uint8_t>& image, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

// Damaged files are refused with a message naming the fault, and nothing is bound.
TEST_F(CompiledScene, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = Tools::buildCompiledScene(oneName("known"));
    // Byte offsets of the node table and of the first node's model table, read from the good image
    // so that the cases need not know where the writer puts its tables.
    const uint32_t nodes = getWord(good, 0x4C);
    const uint32_t models = getWord(good, nodes + 0x44);
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, uint32_t nodes, uint32_t models);
        const char* message;
    };
    // Each case breaks one word or the length, and `message` is the part of the error that must
    // name the fault. The node table at size - 8 starts inside the image but cannot hold a node,
    // whose fields reach at least 0x68 bytes. The step count 0x20000000 is aimed at 32-bit
    // arithmetic: times 8 it is 2^32, which wraps to 0 and would seem to fit. Step 5 fails because
    // the scene has only node 0.
    const Case cases[] = {
        {"truncated header", [](auto& im, uint32_t, uint32_t) { im.resize(100); }, "header"},
        {"node count past the end", [](auto& im, uint32_t, uint32_t) { putWord(im, 0x48, 1000); },
         "nodes"},
        {"node table outside",
         [](auto& im, uint32_t, uint32_t) { putWord(im, 0x4C, uint32_t(im.size()) - 8); }, "nodes"},
        {"huge count wraps", [](auto& im, uint32_t, uint32_t) { putWord(im, 0x5C, 0x20000000u); },
         "steps"},
        {"string count too big", [](auto& im, uint32_t, uint32_t) { putWord(im, 0x40, 5000); },
         "strings"},
        {"string beyond the table",
         [](auto& im, uint32_t, uint32_t) { putWord(im, 0x40, getWord(im, 0x40) + 1); }, "string"},
        {"string index beyond the count",
         [](auto& im, uint32_t n, uint32_t) { putWord(im, n + 0x18, 99); }, "string index"},
        {"text offset outside",
         [](auto& im, uint32_t n, uint32_t) { putWord(im, n + 0x64, 0x7FFFFFF0u); }, "tag"},
        {"text without an end",
         [](auto& im, uint32_t n, uint32_t) {
             // The tag starts at the last byte of the image, and that byte becomes 'x', so the
             // text runs into the end with no terminator.
             putWord(im, n + 0x64, uint32_t(im.size()) - 1);
             im.back() = 'x';
         },
         "no end"},
        {"step names a missing node",
         [](auto& im, uint32_t, uint32_t) { putWord(im, getWord(im, 0x60) + 4, 5); }, "step"},
        {"too many arguments", [](auto& im, uint32_t, uint32_t m) { putWord(im, m + 0x28, 6); },
         "arguments"},
        {"level-of-detail group 10",
         [](auto& im, uint32_t, uint32_t m) { putWord(im, m + 0x18, 10); }, "level-of-detail"},
        {"model table with no offset",
         [](auto& im, uint32_t n, uint32_t) { putWord(im, n + 0x44, 0); }, "no table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh copy, so damage does not add up and the two offsets stay
        // right.
        std::vector<uint8_t> image = good;
        c.damage(image, nodes, models);
        gCsResolves = 0;
        gCsWarnings.clear();
        EXPECT_EQ(load(image), nullptr);
        EXPECT_NE(std::string(SGSM_lastSceneError()).find(c.message), std::string::npos)
            << SGSM_lastSceneError();
        // No resolver call at all means the faults are found before the first name is bound.
        EXPECT_EQ(gCsResolves, 0);
        ASSERT_EQ(gCsWarnings.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(gCsWarnings[0].rfind("SGSM: scene refused: ", 0), 0u);
    }
}

// Every shorter copy of a scene is refused or read within its bytes (the sanitizers watch).
TEST_F(CompiledScene, EveryTruncationIsHandled) {
    const std::vector<uint8_t> good = Tools::buildCompiledScene(oneName("known"));
    for (size_t size = 0; size < good.size(); ++size) {
        // The copy holds just `size` bytes in its own allocation, so a read past the cut leaves
        // the block instead of landing in the rest of the good image. Size 0 is included, where
        // data() may be null.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(size));
        // Deleting null does nothing, so a refusal and a successful load both pass.
        delete SGSM_loadScene(cut.data(), cut.size(), csResolve);
    }
    // The full image must still load, or the loop above would have been cutting up a scene that
    // was refused anyway.
    SGSMScene* whole = load(good);
    EXPECT_NE(whole, nullptr);
    delete whole;
}

} // namespace
