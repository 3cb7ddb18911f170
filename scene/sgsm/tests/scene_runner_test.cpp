/*
 * Runs compiled scenes through their whole life against in-memory files and recording callbacks,
 * then checks what was loaded, drawn, reloaded and purged. A typical test fills the file table,
 * describes a scene as source records, loads it with the resolver and compares the recorded calls,
 * render slots or messages with an expected list. The resolver turns names in the scene into
 * addresses of test functions and fixture variables, so changing a variable steers a scene that is
 * already loaded. The call logs and the name table are globals, so they must be reset for each
 * test.
 */
#include "scene/sgsm/tests/scene_fixture.h"
#include "image/shape.h"
#include "scene/system/texture_pages.h"
#include "tools/lib/fsh_writer.h"

namespace {

using namespace scene_test;

// Calls in the order they happened. Tests clear it midway when only the calls after that point
// matter.
std::vector<std::string> gRunnerCalls;
std::map<std::string, void*> gRunnerNames;

void runnerInit(SGRObject* object, void*) {
    gRunnerCalls.push_back(std::string("init ") + object->tag);
}
void runnerPass(SGRObject* object, void*) {
    gRunnerCalls.push_back(std::string("pass ") + object->tag);
}
void runnerPurge(SGRObject* object, void*) {
    gRunnerCalls.push_back(std::string("purge ") + object->tag);
}
void runnerCallback() {
    gRunnerCalls.push_back("callback");
}

// Looks up with find, so an unknown name gives null and leaves no empty entry behind in the table.
void* runnerResolve(const char* name) {
    auto it = gRunnerNames.find(name);
    return it == gRunnerNames.end() ? nullptr : it->second;
}

class SceneRunner : public SceneFixture {
  protected:
    // The table is assigned afresh for each test because it holds addresses of this fixture
    // object's members. The assignment also drops names a previous test added for its own locals,
    // such as "weight", whose addresses are dead by now.
    void SetUp() override {
        SceneFixture::SetUp();
        gRunnerCalls.clear();
        gRunnerNames = {{"init", reinterpret_cast<void*>(&runnerInit)},
                        {"pass", reinterpret_cast<void*>(&runnerPass)},
                        {"purge", reinterpret_cast<void*>(&runnerPurge)},
                        {"callback", reinterpret_cast<void*>(&runnerCallback)},
                        {"one", &one_},
                        {"two", &two_},
                        {"kit", &kit_}};
    }
    static Tools::SceneNodeSource Node(const std::string& tag, int passFunctionPass = 0) {
        Tools::SceneNodeSource n;
        n.tag = tag;
        n.group = "_stad";
        n.init = "init";
        n.passFunction = "pass";
        n.passFunctionPass = passFunctionPass;
        n.purge = "purge";
        return n;
    }
    static Tools::SceneModelSource Model(const std::string& file, int pass = 0) {
        Tools::SceneModelSource m;
        m.name = file;
        m.pass = pass;
        return m;
    }

    // The scene reads these through their addresses, so a test changes file names and swaps by
    // assigning to them. They must outlive any scene that was loaded with them.
    int32_t one_ = 1, two_ = 2, kit_ = 0;
};

// A node whose load condition fails gets no object, no render slots and no purge call.
TEST_F(SceneRunner, AFailingLoadConditionLeavesTheNodeOut) {
    MemoryFiles::get().files["a.o"] = triangleModel("a");
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource skipped = Node("skp");
    skipped.loadIf = "one";
    // The variable one_ is 1, so the comparison with 2 fails. The second node compares two_, which
    // is 2, and loads.
    skipped.loadIfValue = 2;
    skipped.models = {Model("a.o")};
    Tools::SceneNodeSource loaded = Node("lod");
    loaded.loadIf = "two";
    loaded.loadIfValue = 2;
    loaded.models = {Model("a.o")};
    s.nodes = {skipped, loaded};
    // A step with false loads the node of that index; a step with true runs the named callback
    // instead.
    s.steps = {{false, 0, ""}, {false, 1, ""}};
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->nodes[0].active, 0);
    EXPECT_EQ(scene->nodes[0].object, nullptr);
    EXPECT_EQ(scene->nodes[1].active, 1);
    EXPECT_EQ(SGR_objectCount(), 1);
    // Kind 2 is a pass marker whose value is a pass number. In the other kinds the value is a node
    // index, so a 0 there would mean the skipped node had got a slot.
    for (const SGSMRenderSlot& slot : scene->slots)
        EXPECT_FALSE(slot.kind != 2 && slot.value == 0);
    SGSM_purgeScene(scene);
    EXPECT_EQ(gRunnerCalls, std::vector<std::string>({"init lod", "purge lod"}));
}

// Passes from 32 up are in the slot table but never drawn; the enable operations stop at 31.
TEST_F(SceneRunner, PassesFrom32AreNeverDrawn) {
    Tools::SceneSource s;
    s.passCount = 34;
    // With all 32 bits set, the silence of pass 33 cannot be put down to a cleared mask bit.
    s.passMask = 0xFFFFFFFFu;
    s.nodes = {Node("low", 1), Node("hig", 33)};
    s.steps = {{false, 0, ""}, {false, 1, ""}};
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    bool highSlot = false;
    // Slots carry no pass number of their own; they belong to the last marker before them. -1
    // stands for no marker seen yet.
    int32_t pass = -1;
    for (const SGSMRenderSlot& slot : scene->slots) {
        if (slot.kind == 2) pass = slot.value;
        if (slot.kind == 1 && slot.value == 1) highSlot = pass == 33;
    }
    EXPECT_TRUE(highSlot);
    // Drops the init calls from loading, so the comparison sees just what drawing recorded.
    gRunnerCalls.clear();
    SGSM_drawPasses(scene);
    EXPECT_EQ(gRunnerCalls, std::vector<std::string>({"pass low"}));

    SGSM_setPassMask(scene, 0);
    // Index 32 is one past the last mask bit, so the call has to leave the mask at 0.
    SGSM_enableNode(scene, 32, 1);
    EXPECT_EQ(SGSM_getPassMask(scene), 0u);
    // The range 30 to 40 is cut at 31, which leaves bits 30 and 31: 0x40000000 + 0x80000000 =
    // 0xC0000000.
    SGSM_enableNodeRange(scene, 30, 40, 1);
    EXPECT_EQ(SGSM_getPassMask(scene), 0xC0000000u);
    SGSM_enableNodeRange(scene, 0, 40, 0);
    EXPECT_EQ(SGSM_getPassMask(scene), 0u);
    gRunnerCalls.clear();
    SGSM_drawPasses(scene);
    EXPECT_TRUE(gRunnerCalls.empty());
}

// A model that cannot be had, or is not a model, draws the placeholder; the node's other models
// load as they are.
TEST_F(SceneRunner, MissingOrDamagedModelsDrawThePlaceholder) {
    MemoryFiles::get().files["good.o"] = triangleModel("good");
    // This file exists and has a size but holds no model, so it takes the damaged path where
    // missing.o takes the absent one.
    MemoryFiles::get().files["junk.o"] = std::vector<uint8_t>(300, 0x5A);
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource n = Node("nod");
    n.models = {Model("missing.o"), Model("good.o"), Model("junk.o")};
    for (int i = 0; i < 3; ++i)
        n.models[size_t(i)].lodGroup = i; // three groups, so that all three draw
    s.nodes = {n};
    s.steps = {{false, 0, ""}};
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    // One message for each failed model, in model order; good.o adds none.
    const std::vector<std::string> messages = MessagesExceptSlots();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "SGSM: couldn't load 'missing.o', using dummy geometery\n");
    EXPECT_EQ(messages[1], "SGSM: couldn't load 'junk.o', using dummy geometery\n");
    SGRObject* object = scene->nodes[0].object;
    ASSERT_EQ(object->partCount, 3);
    // A failed model still has a part, because the placeholder stands in its place. Code that
    // walks the models can rely on that.
    for (const SGSMModel& m : scene->nodes[0].models)
        ASSERT_NE(m.model, nullptr) << m.name;
    // Cleared so that Draws() counts this one frame only: three models, two of them placeholders.
    rec::GetLog().clear();
    SGR_beginFrame(1);
    SGSM_drawPasses(scene);
    SGR_endFrame();
    EXPECT_EQ(Draws(), 3u);
}

// Callback steps run in the first load pass and the first bind, never again.
TEST_F(SceneRunner, CallbacksRunInTheFirstPassesOnly) {
    Tools::SceneSource s;
    s.passCount = 1;
    s.nodes = {Node("nod")};
    // The callback step comes before the node's step, which is why both of its calls precede "init
    // nod" in the expected list.
    s.steps = {{true, 0, "callback"}, {false, 0, ""}};
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    // A second load pass and a second bind. If either ran callback steps again, the list below
    // would hold more than two "callback" entries.
    SGSM_updateSceneFiles(scene);
    MemoryFiles::get().pump();
    SGSM_bindScene(scene);
    EXPECT_EQ(gRunnerCalls, std::vector<std::string>({"callback", "callback", "init nod"}));
}

// A file name made from variables reloads when they change, into the buffer of the first pass;
// a file larger than that buffer is refused instead of overflowing it.
TEST_F(SceneRunner, LaterPassesReloadIntoTheFirstBufferOnly) {
    uint32_t placeholder = 0;
    // Writes the placeholder's size to the variable, which the size check below needs.
    SGSM_placeholderModel(&placeholder);
    MemoryFiles::get().files["kit0.o"] = triangleModel("kit0", {"shirt"});
    MemoryFiles::get().files["kit1.o"] = triangleModel("kit1", {"shorts"});
    // Forty part names serve only to make the file big.
    std::vector<std::string> many(40, "part");
    MemoryFiles::get().files["kit2.o"] = triangleModel("kit2", many);
    // Guards the test itself: if kit2.o were no larger than the placeholder, the refusal at the
    // end might not be provoked.
    ASSERT_GT(MemoryFiles::get().files["kit2.o"].size(), placeholder);
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource n = Node("plr");
    Tools::SceneModelSource m = Model("kit%d.o");
    m.arguments = {"kit"};
    n.models = {m};
    s.nodes = {n};
    s.steps = {{false, 0, ""}};
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    // The part pointer is taken once and used after each reload, so the test also shows that a
    // reload changes the model behind the part and not the part.
    SGRPart* part = scene->nodes[0].models[0].model;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->model->FindPart("shirt"), 0);

    // The name now formats to kit1.o. The update asks for the file, and pump() lets the load
    // finish before the part is looked at.
    kit_ = 1;
    SGSM_updateSceneFiles(scene);
    MemoryFiles::get().pump();
    EXPECT_EQ(part->model->FindPart("shorts"), 0);

    // The name becomes kit2.o, which is too large. The part keeps the kit1 model, still found by
    // "shorts", and the last message says why.
    kit_ = 2;
    SGSM_updateSceneFiles(scene);
    MemoryFiles::get().pump();
    EXPECT_EQ(part->model->FindPart("shorts"), 0);
    ASSERT_FALSE(MessagesExceptSlots().empty());
    EXPECT_NE(MessagesExceptSlots().back().find("does not fit"), std::string::npos);
}

// The scene has pass names and no nodes, yet SGSM_getNodeCount gives 3: here it is the passes that
// are counted and searched. The search compares whole names with their case, so neither "mrend4"
// nor the prefix "MRend" matches, and a miss gives -1.
TEST_F(SceneRunner, PassNamesAreFoundExactly) {
    Tools::SceneSource s;
    s.passNames = {"MPre0", "MRend4", "MOverRend0"};
    s.passCount = 3;
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(SGSM_getNodeCount(scene), 3);
    EXPECT_EQ(SGSM_findNode(scene, "MRend4"), 1);
    EXPECT_EQ(SGSM_findNode(scene, "mrend4"), -1);
    EXPECT_EQ(SGSM_findNode(scene, "MRend"), -1);
}

// Names made from variables take integer conversions only.
TEST(SceneNames, OnlyIntegerConversionsFormat) {
    const int32_t values[] = {7, 300};
    const SGSMArgument arguments[] = {{&values[0], 0}, {&values[1], 0}};
    char out[64];
    // 7 in %02d gives "07", 300 in %x gives "12c" (256 + 2 x 16 + 12), and %% gives a percent sign
    // without using up an argument.
    ASSERT_TRUE(SGSM_formatName("face%02d_%x%%.o", arguments, 2, out, sizeof out));
    EXPECT_STREQ(out, "face07_12c%.o");
    EXPECT_FALSE(SGSM_formatName("face%s.o", arguments, 2, out, sizeof out));
    // Three conversions with two arguments must fail and not read a third argument.
    EXPECT_FALSE(SGSM_formatName("%d%d%d", arguments, 2, out, sizeof out));
    EXPECT_FALSE(SGSM_formatName("%0999d", arguments, 2, out, sizeof out));
    // The ten digits alone overrun the 8 bytes given, so the call fails instead of cutting the
    // name short.
    EXPECT_FALSE(SGSM_formatName("0123456789%d", arguments, 1, out, 8));
}

} // namespace

namespace {

// Render slots: each pass's marker, then per node in order its pass function and its models.
TEST_F(SceneRunner, RenderSlotsListPassesThenNodesInOrder) {
    MemoryFiles::get().files["a.o"] = triangleModel("a");
    Tools::SceneSource s;
    s.passCount = 2;
    Tools::SceneNodeSource first = Node("one", 1);
    first.models = {Model("a.o", 0), Model("a.o", 1)};
    Tools::SceneNodeSource second = Node("two", 0);
    s.nodes = {first, second};
    s.steps = {{false, 0, ""}, {false, 1, ""}};
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    // Pairs of value and kind. Pass 0: its marker {0, 2}, node 0's models {0, 0}, node 1's
    // function {1, 1}. Pass 1: its marker {1, 2}, node 0's function {0, 1}, then its models {0,
    // 0}. A node has one model slot per pass, however many models it has there.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 2}, {0, 0}, {1, 1},
                                                               {1, 2}, {0, 1}, {0, 0}};
    std::vector<std::pair<int32_t, int32_t>> actual;
    for (const SGSMRenderSlot& slot : scene->slots)
        actual.emplace_back(slot.value, slot.kind);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(sceneMessages().back(), "SGSM: allocated 6 render slots out of a potential 10\n");
}

// More nodes than the object table holds: the rest are left out and said to be, nothing is
// written past the table.
TEST_F(SceneRunner, NodesBeyondTheObjectTableAreLeftOut) {
    Tools::SceneSource s;
    s.passCount = 1;
    // Two nodes more than the table has room for. They are made without Node(), so no functions
    // are involved and only the table's limit is tested.
    for (uint32_t i = 0; i < uint32_t(kSGRObjects) + 2; ++i) {
        Tools::SceneNodeSource n;
        n.tag = "n";
        s.nodes.push_back(n);
        s.steps.push_back({false, i, ""});
    }
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(SGR_objectCount(), kSGRObjects);
    EXPECT_EQ(scene->nodes.back().active, 0);
    // One message for each of the two nodes left out.
    EXPECT_EQ(MessagesExceptSlots().size(), 2u);
}

// Adds a texture pool to the runner fixture, for scenes whose nodes carry texture sets.
class SceneTextures : public SceneRunner {
  protected:
    // The pool of 1 MiB has to exist before a test loads a scene that builds texture groups.
    void SetUp() override {
        SceneRunner::SetUp();
        ASSERT_TRUE(SGSM_createTexturePoolOfSize(1 << 20));
    }
    // Takes things down in the reverse order of their making: scenes first, then remaining
    // objects, then the pool their texture groups were built with, and the base fixture last.
    void TearDown() override {
        for (SGSMScene* s : scenes_)
            SGSM_purgeScene(s);
        SGR_purgeObjects();
        SGSM_destroyTexturePool();
        SceneRunner::TearDown();
    }
    // Builds a file with a single 8 x 8 image whose text names the page it belongs to. That page
    // name is what the tests later search for by its four-character code.
    static std::vector<uint8_t> Shapes(const char* page, uint16_t value) {
        Tools::FshImage im;
        im.name = "img0";
        im.type = SHAPE_565;
        im.width = im.height = 8;
        im.text = std::string("TXLY,") + page + ",1,0,0,0,1,0";
        // 8 x 8 texels of 2 bytes are 128 bytes. The value is cut to one byte and fills both
        // halves of a texel, so 0x11 gives 0x1111.
        im.pixels.assign(128, uint8_t(value));
        im.metalBin = 64;
        std::vector<uint8_t> bytes;
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(Tools::buildFsh({im}, &bytes, &error)) << error;
        return bytes;
    }
};

// A node's textures build one group attached to its object (a missing file arrives as nothing);
// a swap whose selector names no page yet waits, and swaps once the page exists.
TEST_F(SceneTextures, TextureSetsBuildAGroupAndSwapsWaitForTheirPage) {
    MemoryFiles::get().files["a.o"] = triangleModel("a");
    MemoryFiles::get().files["kit.fsh"] = Shapes("pgA_", 0x11);
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource n = Node("plr");
    n.models = {Model("a.o")};
    // The set has a name, its files and its swaps. The swap pairs a texture id with the variable
    // whose value selects the page to show for it.
    n.textureSets = {{"kit", {{"kit.fsh", {}}, {"missing.fsh", {}}}, {{0x74677420, "kit"}}}};
    s.nodes = {n};
    s.steps = {{false, 0, ""}};
    // No file has a page pgB_, so the swap starts out with a selector that cannot be met.
    kit_ = int32_t(SGSM_fourCC("pgB_"));
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    SGSMTextureSet& set = scene->nodes[0].textureSets[0];
    // The group is built although missing.fsh never arrived.
    ASSERT_NE(set.built, nullptr);
    ASSERT_NE(SGSM_findPageById(set.built, SGSM_fourCC("pgA_")), nullptr);
    SGRObject* object = scene->nodes[0].object;
    EXPECT_EQ(object->textureSetCount, 1);
    EXPECT_EQ(set.swaps[0].changes, 0);
    // Running again with the same selector must leave the swap waiting, with neither a change
    // counted nor an error.
    SGSM_runScene(scene, 1);
    EXPECT_EQ(set.swaps[0].changes, 0);
    // pgA_ is in the group, so the next run makes the swap and counts one change.
    kit_ = int32_t(SGSM_fourCC("pgA_"));
    SGSM_runScene(scene, 1);
    EXPECT_EQ(set.swaps[0].changes, 1);
    ASSERT_EQ(object->replacementCount, 1);
    EXPECT_EQ(object->replacements[0].id, 0x74677420u);
    // The replacement points at the group's own page, not at a copy of it.
    EXPECT_EQ(object->replacements[0].page, SGSM_findPageById(set.built, SGSM_fourCC("pgA_")));
}

} // namespace

namespace {

// The asset query finds the record whose arguments are exactly the list's and asks for its file.
TEST_F(SceneRunner, FileExistsForTheRecordWithTheListsVariables) {
    MemoryFiles::get().files["head3.o"] = triangleModel("h");
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource n = Node("plr");
    // The three records take {kit}, {kit, two} and {two}. The second contains the variable that is
    // asked for below, but must not match because it has one more.
    Tools::SceneModelSource kit = Model("kit%d.o");
    kit.arguments = {"kit"};
    Tools::SceneModelSource head = Model("head%d_%d.o");
    head.arguments = {"kit", "two"};
    Tools::SceneModelSource plain = Model("head%d.o");
    plain.arguments = {"two"};
    n.models = {kit, head, plain};
    s.nodes = {n};
    s.steps = {{false, 0, ""}};
    const std::vector<uint8_t> image = Tools::buildCompiledScene(s);
    SGSMScene* scene = SGSM_loadScene(image.data(), image.size(), runnerResolve);
    ASSERT_NE(scene, nullptr);
    scenes_.push_back(scene);
    SGSMVarList list;
    SGSM_varListClear(&list);
    // An empty list matches none of the records, as each has at least one argument.
    EXPECT_FALSE(SGSM_fileExistsFor(scene, &list));
    ASSERT_TRUE(SGSM_varListAdd(&list, &two_));
    EXPECT_FALSE(SGSM_fileExistsFor(scene, &list)); // head2.o is not there
    // The list holds the variable's address, so it need not be filled again: the same query now
    // asks for head3.o, which is there.
    two_ = 3;
    EXPECT_TRUE(SGSM_fileExistsFor(scene, &list));
    SGSM_varListClear(&list);
    SGSM_varListAdd(&list, &kit_);
    EXPECT_FALSE(SGSM_fileExistsFor(scene, &list)); // kit0.o
}

std::vector<std::string> gLoadHookCalls;
// Notes the object's tag and whether a user pointer came with it.
void runnerLoadHook(SGRObject* object, void* user) {
    gLoadHookCalls.push_back(std::string(object->tag) + (user ? " with user" : ""));
}

TEST_F(SceneRunner, TheNodeLoadHookRunsForItsInitFunction) {
    gLoadHookCalls.clear();
    // The hook is tied to an init function and has to be set before the load that should trigger
    // it.
    SGSM_setNodeLoadHook(reinterpret_cast<void*>(&runnerInit), runnerLoadHook);
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource hooked = Node("hkd");
    hooked.user = "one";
    Tools::SceneNodeSource other = Node("oth");
    // Without an init function the second node has nothing the hook could match.
    other.init = "";
    s.nodes = {hooked, other};
    s.steps = {{false, 0, ""}, {false, 1, ""}};
    ASSERT_NE(Run(s, runnerResolve), nullptr);
    // The hook outlives the scene, so it is taken off again; other tests use the same init
    // function.
    SGSM_setNodeLoadHook(reinterpret_cast<void*>(&runnerInit), nullptr);
    EXPECT_EQ(gLoadHookCalls, std::vector<std::string>({"hkd with user"}));
}

} // namespace

namespace {

// A base model whose triangle is a morph channel, and a target that moves its first vertex by
// (weight x 1, 0, 0).
std::vector<uint8_t> morphBase() {
    Tools::ModelSource m;
    m.name = "head";
    Tools::ModelMesh mesh;
    mesh.vertices = {{-1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 0, 1},
                     {1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 1, 1},
                     {0, 1, 0, 0, 0, 1, 0xFFFFFFFF, 0.5f, 0}};
    mesh.indices = {0, 1, 2};
    m.parts = {{"face", true, {mesh}}};
    // The channel's name is the link to the target: morphTarget gives its deltas under "face" too.
    m.channels = {{"face", {{0, 0}}}};
    return Tools::buildModelObject({m});
}

std::vector<uint8_t> morphTarget() {
    Tools::ModelSource m;
    m.name = "target";
    m.weights = {0.0f};
    Tools::MorphDelta delta;
    delta.kind = 0;
    delta.components = 3;
    // Three elements of three components, one for each vertex of the base triangle: 9 floats, or
    // 36 bytes of raw values. Only the first float is not zero, so only the first vertex moves.
    delta.elements = 3;
    delta.offset = 0;
    delta.key = 0;
    const float values[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    delta.values.resize(sizeof values);
    std::memcpy(delta.values.data(), values, sizeof values);
    m.targets = {{"face", {{0, {delta}}}}};
    return Tools::buildModelObject({m});
}

// The first vertex's x in the model's current copy of the channel.
float firstVertexX(const SGRPart* part) {
    const uint32_t* table = part->model->morphChannels.get();
    // Skips the table's first word and two words of the entry; the record's fourth word then holds
    // the vertex data's address in 32-bit form.
    const uint32_t* record = table + 1 + 2; // first entry's first record
    const auto* data = Ptr32<const uint8_t>::fromWord(record[3]);
    float x;
    // Copied as bytes, so the data needs no particular alignment. The first float of the first
    // vertex is its x.
    std::memcpy(&x, data, 4);
    return x;
}

TEST_F(SceneRunner, MorphModelsTakeTheirTargetOnceInMatchMode) {
    // No file is called head.o. A model with morph weights has its base and target loaded under
    // names made from its own, and the empty message list below proves that both were found.
    MemoryFiles::get().files["headmorph_base.o"] = morphBase();
    MemoryFiles::get().files["headmorph_target.o"] = morphTarget();
    float weight = 0.5f;
    int32_t count = 1;
    gRunnerNames["weight"] = &weight;
    gRunnerNames["count"] = &count;
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource n = Node("plr");
    Tools::SceneModelSource m = Model("head.o");
    m.morphWeights = "weight";
    m.morphCount = "count";
    n.models = {m};
    s.nodes = {n};
    s.steps = {{false, 0, ""}};
    SGSM_setMorphMode(1);
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(MessagesExceptSlots().empty()) << MessagesExceptSlots().front();
    SGRPart* part = scene->nodes[0].models[0].model;
    ASSERT_NE(part, nullptr);
    // The base x is -1 and the target adds 0.5 x 1, which gives -0.5.
    EXPECT_FLOAT_EQ(firstVertexX(part), -0.5f);
    EXPECT_EQ(SGR_morphCount(), 0); // dropped at the bind
    // Had the model still followed its weight, x would now be -1 + 1 = 0. It stays at -0.5 through
    // another run and bind.
    weight = 1.0f;
    SGSM_runScene(scene, 1);
    SGSM_bindScene(scene);
    EXPECT_FLOAT_EQ(firstVertexX(part), -0.5f);
}

TEST_F(SceneRunner, MorphModelsFollowTheirWeightsInViewerMode) {
    MemoryFiles::get().files["headmorph_base.o"] = morphBase();
    MemoryFiles::get().files["headmorph_target.o"] = morphTarget();
    float weight = 0.5f;
    int32_t count = 1;
    gRunnerNames["weight"] = &weight;
    gRunnerNames["count"] = &count;
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource n = Node("plr");
    Tools::SceneModelSource m = Model("head.o");
    m.morphWeights = "weight";
    m.morphCount = "count";
    n.models = {m};
    s.nodes = {n};
    s.steps = {{false, 0, ""}};
    SGSM_setMorphMode(0);
    SGSMScene* scene = Run(s, runnerResolve);
    ASSERT_NE(scene, nullptr);
    SGRPart* part = scene->nodes[0].models[0].model;
    ASSERT_NE(part, nullptr);
    EXPECT_FLOAT_EQ(firstVertexX(part), -0.5f);
    // Unlike in match mode, the morph stays registered after the bind, so that later binds can
    // apply new weights.
    EXPECT_EQ(SGR_morphCount(), 1);
    weight = 2.0f;
    SGSM_bindScene(scene);
    // -1 + 2 x 1 = 1. Adding to the last shape would have given -0.5 + 2 = 1.5.
    EXPECT_FLOAT_EQ(firstVertexX(part), 1.0f); // from the base, not added to the last shape
    // The purge has to drop the registered morph, or it would be left referring to a model that is
    // gone.
    SGSM_purgeScene(scene);
    EXPECT_EQ(SGR_morphCount(), 0);
    // The mode is global and outlasts the scene, so it is put back to match mode for the tests
    // that follow.
    SGSM_setMorphMode(1);
}

} // namespace

namespace {

// A scene purged while its files are still loading: the loads finish later, give back what they
// got and touch nothing of the scene.
TEST_F(SceneRunner, PurgingWithLoadsInFlightLosesNothing) {
    MemoryFiles::get().files["a.o"] = triangleModel("a");
    MemoryFiles::get().files["kit0.o"] = triangleModel("k");
    Tools::SceneSource s;
    s.passCount = 1;
    Tools::SceneNodeSource n = Node("nod");
    Tools::SceneModelSource kit = Model("kit%d.o");
    kit.arguments = {"kit"};
    n.models = {Model("a.o"), kit};
    n.textureSets = {{"set", {{"a.o", {}}}, {}}};
    s.nodes = {n};
    s.steps = {{false, 0, ""}};
    // The load steps are called one by one here, because the test needs to stop between asking for
    // the files and their arrival.
    const std::vector<uint8_t> image = Tools::buildCompiledScene(s);
    SGSMScene* scene = SGSM_loadScene(image.data(), image.size(), runnerResolve);
    ASSERT_NE(scene, nullptr);
    SGSM_requestSceneFiles(scene);
    // Two models and one texture file. a.o is asked for twice and counts twice.
    EXPECT_EQ(SGSM_requestsInFlight(), 3);
    // The order is the point of the test: the scene goes first, and pump() then completes loads
    // whose scene no longer exists.
    SGSM_destroyScene(scene);
    MemoryFiles::get().pump();
    EXPECT_EQ(SGSM_requestsInFlight(), 0);
}

} // namespace
