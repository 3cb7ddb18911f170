/*
 * Tests how evaluators are laid out, registered, instantiated from templates and run. Hand-written
 * template bytes pin down the layout first. Later tests build or load real templates, bind inputs
 * to memory the test owns, call Evaluate and read the poses. A raw reader given a delta animation
 * changes its class through a plugin and keeps that class afterwards. Evaluators must be torn down
 * while their template and the registry still exist.
 */
#include "gfx/anim/delta_anim.h"
#include "gfx/anim/eval_classes.h"
#include "gfx/anim/evaluator.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/template_builder.h"
#include "gfx/anim/tests/anim_data.h"
#include "gfx/anim/tests/anim_fixture.h"
#include "gfx/core/core_memory.h"

#include <cstring>

namespace evaluator_test {

using namespace QvglAnim;

class Evaluators : public anim_fixture::AnimTest {};

// Template fields are written with memcpy because a nested template can start at an offset that is
// not a multiple of four: the child at 38 below has 32-bit fields at 42 and 50.
void put16(uint8_t* t, uint32_t at, uint16_t v) {
    std::memcpy(t + at, &v, 2);
}
void put32(uint8_t* t, uint32_t at, uint32_t v) {
    std::memcpy(t + at, &v, 4);
}

TEST_F(Evaluators, InputsFollowTheHeaderAtTwentyBytesEach) {
    Evaluator* e = Cage<Evaluator>(8);
    std::memset(static_cast<void*>(e), 0, 8 * sizeof(Evaluator));
    // A header of 24 bytes and two inputs of 20 come before input 2: 24 + 2 * 20 = 64.
    EXPECT_EQ(reinterpret_cast<char*>(GetExternalVariable(e, 2)), reinterpret_cast<char*>(e) + 64);
    // Starts as a non-null value to show that GetInput clears it when nothing is bound.
    void* value = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetInput(e->Input(0), &value), kInputNotBound);
    EXPECT_EQ(value, nullptr);
    float* time = Cage<float>();
    e->Bind(0, time);
    EXPECT_EQ(GetInput(e->Input(0), &value), 1);
    EXPECT_EQ(value, time);
}

TEST_F(Evaluators, RegisteringANameAgainReplacesTheClass) {
    EvaluatorRegistry* r = GetEvaluatorRegistry();
    ASSERT_NE(r, nullptr);
    const int32_t before = r->classes.count;
    // The exact count holds while the registry has the built-in classes alone. A test that adds a
    // class under a new name, as the counting reader below does, raises it by one.
    EXPECT_EQ(before, 14) << "every built-in class";
    EvaluatorClass* replacement = Cage<EvaluatorClass>();
    new (replacement) EvaluatorClass{};
    replacement->name.Assign(r->Find(kRootPosEval)->name);
    replacement->evaluate = EvaluateRootPos;
    EXPECT_EQ(r->Add(replacement), 1);
    EXPECT_EQ(r->classes.count, before);
    EXPECT_EQ(r->Find(kRootPosEval), replacement);
    replacement->name.Release();
    // The classes and their evaluate cells are published to loaded objects.
    void* address = nullptr;
    QvglCore::String name = QvglCore::String::Find("QvglAnim::RawAnimEval_0_Evaluate");
    QvglCore::AssetName ptr;
    ptr.AssignText("ptr");
    EXPECT_EQ(QvglCore::GetTypeRegistry()->FindSymbol(name, ptr, &address), 1);
    // The symbol resolves to the class's evaluate field, not to the function, so whoever links to
    // it reads the function pointer through that cell.
    EXPECT_EQ(address, &r->Find(kRawAnimEval)->evaluate);
    ptr.Release();
}

TEST_F(Evaluators, InstantiationRepeatsTheElementDefault) {
    uint8_t* defaults = Cage<uint8_t>(32);
    for (int i = 0; i < 16; ++i)
        defaults[i] = uint8_t(0xA0 + i);
    for (int i = 0; i < 8; ++i)
        defaults[16 + i] = uint8_t(0x10 + i);
    uint8_t* t = Cage<uint8_t>(64);
    std::memset(t, 0, 64);
    // The object takes 48 bytes: 16 bytes of plain defaults, then an element of 8 bytes placed
    // twice. The element's default follows the plain ones at defaults + 16. The copies end at 16 +
    // 2 * 8 = 32, so the last 16 bytes must keep their 0xEE.
    put16(t, 0, 1);
    put32(t, 4, Ptr32<uint8_t>::toWord(defaults));
    put32(t, 12, 48);
    put16(t, 16, 48);
    put16(t, 18, 16);
    put16(t, 20, 8);
    put16(t, 22, 2);
    uint32_t size = 0;
    EXPECT_EQ(Template::GetInstanceSize(t, &size), 1);
    EXPECT_EQ(size, 48u);
    uint8_t* object = Cage<uint8_t>(48);
    std::memset(object, 0xEE, 48);
    uint8_t* memory = object;
    EXPECT_EQ(Template::Instantiate(t, &memory), 1);
    EXPECT_EQ(memory, object + 48);
    // The comparison starts at 8 because the word at 4 names the template instead of keeping its
    // default bytes.
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(object[i], 0xA0 + i);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(object[16 + 8 * r + i], 0x10 + i);
    EXPECT_EQ(object[32], 0xEE) << "nothing past the repeats";
    uint32_t w;
    std::memcpy(&w, object + 4, 4);
    EXPECT_EQ(w, Ptr32<uint8_t>::toWord(t)) << "the second word names the template";
    // Without an info record nothing is done.
    put16(t, 0, 0);
    EXPECT_EQ(Template::GetInstanceSize(t, &size), 0);
    memory = object;
    EXPECT_EQ(Template::Instantiate(t, &memory), 0);
    EXPECT_EQ(memory, object);
}

TEST_F(Evaluators, InstantiationSharesStringsSetsSelfPointersAndPlacesChildren) {
    uint8_t* parentDefaults = Cage<uint8_t>(16);
    std::memset(parentDefaults, 0, 16);
    QvglCore::String name;
    name.Intern("leg");
    std::memcpy(parentDefaults + 8, &name.word, 4);
    uint8_t* childDefaults = Cage<uint8_t>(16);
    std::memset(childDefaults, 0x5A, 16);
    // Parent: one string at 8, one self pointer at 12, one child slot at 16; child after it.
    uint8_t* t = Cage<uint8_t>(128);
    std::memset(t, 0, 128);
    put16(t, 0, 1);
    put16(t, 2, 1);
    put32(t, 4, Ptr32<uint8_t>::toWord(parentDefaults));
    put32(t, 12, 32);
    put16(t, 16, 32);
    put16(t, 18, 16);
    // The counts of strings, self pointers and children, one each. Their 16-bit offsets into the
    // object follow the 32-byte header in the same order, at 32, 34 and 36. The child's template
    // comes directly behind, at 32 + 3 * 2 = 38.
    put16(t, 24, 1);
    put16(t, 26, 1);
    put16(t, 30, 1);
    put16(t, 32, 8);
    put16(t, 34, 12);
    put16(t, 36, 16);
    uint8_t* child = t + 38;
    put16(child, 0, 1);
    put32(child, 4, Ptr32<uint8_t>::toWord(childDefaults));
    put32(child, 12, 16);
    put16(child, 16, 16);
    put16(child, 18, 16);
    EXPECT_EQ(Template::Size(t), 38u + 32u);
    // The instance must add its own reference to the string held in the defaults, and Release must
    // drop it again.
    const uint32_t before = name.ReferenceCount();
    // Holds the parent's 32 bytes and the child's 16. Template::Release frees the object, so it
    // comes from AllocAligned and not from Cage like the other buffers.
    uint8_t* object = static_cast<uint8_t*>(QvglCore::AllocAligned(48, 16, "test", 0));
    uint8_t* memory = object;
    ASSERT_EQ(Template::Instantiate(t, &memory), 1);
    EXPECT_EQ(memory, object + 48);
    uint32_t w;
    std::memcpy(&w, object + 8, 4);
    EXPECT_EQ(w, name.word);
    EXPECT_EQ(name.ReferenceCount(), before + 1);
    std::memcpy(&w, object + 12, 4);
    EXPECT_EQ(w, Ptr32<uint8_t>::toWord(object + 12));
    std::memcpy(&w, object + 16, 4);
    EXPECT_EQ(w, Ptr32<uint8_t>::toWord(object + 32));
    // The child starts at 32, so this is its byte 8, the first one behind its two header words.
    EXPECT_EQ(object[40], 0x5A);
    Template::Release(reinterpret_cast<Evaluator*>(object)); // frees 32 bytes: the parent's size
    EXPECT_EQ(name.ReferenceCount(), before);
    name.Release();
}

// A reader class that counts how its plugin is prepared.
int gFullInits = 0, gReInits = 0;
// A call with an evaluator prepares its whole state at the switch. A call without one follows when
// a new animation meets a reader that has already switched. Both go on to InitSkelDelta, so the
// reader still works.
void countingInit(const EvalPlugin* plugin, Evaluator* e) {
    (e ? gFullInits : gReInits)++;
    InitSkelDelta(plugin, e);
}

TEST_F(Evaluators, ARawReaderSwitchesToTheDeltaPluginOnce) {
    std::vector<uint8_t> rigFile, deltaA, deltaB;
    ASSERT_EQ(Tools::WriteRig(anim_data::Chain(2), &rigFile), 1);
    Tools::DeltaOptions o;
    ASSERT_EQ(Tools::WriteDeltaAnim(anim_data::Turning(2, 1, 1.0f / 64, 8, false), o, &deltaA), 1);
    ASSERT_EQ(Tools::WriteDeltaAnim(anim_data::Turning(2, 1, -1.0f / 64, 8, false), o, &deltaB), 1);
    void* rig = Load(rigFile);
    const DeltaAnim* a = Export<DeltaAnim>(Load(deltaA), "Anim");
    const DeltaAnim* b = Export<DeltaAnim>(Load(deltaB), "Anim");
    ASSERT_TRUE(rig && a && b);
    EvaluatorRegistry* r = GetEvaluatorRegistry();
    EvaluatorClass* counting = Cage<EvaluatorClass>();
    new (counting) EvaluatorClass(*r->Find(kSkelDeltaAnimEval));
    counting->name = QvglCore::String();
    // The copy needs its own name, since adding a class under a name already present would replace
    // the built-in reader.
    counting->name.Intern("Test::CountingDelta");
    counting->init = countingInit;
    ASSERT_EQ(r->Add(counting), 1);
    SkelDeltaInitData* caps = Cage<SkelDeltaInitData>();
    *caps = {4, 4, 4, 4, 4, 4};
    EvalPlugin* plugin = Cage<EvalPlugin>();
    *plugin = {Ptr32<SkelDeltaInitData>::toWord(caps), Ptr32<EvaluatorClass>(counting)};
    const PluginEntry entry = {kDeltaAnimType, plugin};
    BuiltTemplate t;
    // The template starts as a raw reader but reserves the delta reader's state, because the
    // switch happens in place and the evaluator cannot grow.
    ASSERT_EQ(BuildTemplate(kRawAnimEval, SkelDeltaStateSize(*caps), &entry, 1, &t), 1);
    Evaluator* e = NewEvaluator(t);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->CurrentClass(), r->Find(kRawAnimEval));
    EXPECT_TRUE(e->Input(2)->mName.Equals("animation")) << "inputs carry their names";
    Pose* pose = Pose::Create(Export<PoseDofMap>(rig, "DofMap"));
    float* time = Cage<float>();
    *time = 4.0f;
    e->Bind(0, time);
    e->Bind(1, pose);
    e->Bind(2, const_cast<DeltaAnim*>(a));
    gFullInits = gReInits = 0;
    EXPECT_EQ(e->Evaluate(), 1);
    EXPECT_EQ(e->CurrentClass(), counting);
    // The in-switch flag must be clear again once Evaluate returns.
    EXPECT_EQ(e->flags & (kEvalSwitched | kEvalInSwitch), uint32_t(kEvalSwitched));
    EXPECT_EQ(gFullInits, 1);
    // At frame 4 the turn is 4/64 of a circle, so z is sin(pi / 16), about 0.195. The second
    // animation turns the other way.
    EXPECT_GT(pose->Values()[6], 0.05f) << "bone 1 turned by the delta animation";
    e->Bind(2, const_cast<DeltaAnim*>(b));
    EXPECT_EQ(e->Evaluate(), 1);
    EXPECT_EQ(gFullInits, 1) << "no second switch";
    EXPECT_EQ(gReInits, 1);
    EXPECT_LT(pose->Values()[6], -0.05f);
    // The instance holds a word naming its template, so it is deleted before the template is
    // freed.
    DeleteEvaluator(e);
    FreeTemplate(&t);
    Pose::Destroy(pose);
    counting->name.Release();
}

// Templates written as objects link their default contents, evaluate functions, plugins and
// children, and instantiate into working evaluators.
TEST_F(Evaluators, LoadedTemplatesInstantiateWorkingGraphs) {
    std::vector<uint8_t> rigFile, deltaFile, rawFile;
    ASSERT_EQ(Tools::WriteRig(anim_data::Chain(3), &rigFile), 1);
    ASSERT_EQ(Tools::WriteDeltaAnim(anim_data::Turning(3, 1, 1.0f / 64, 8, false), {}, &deltaFile),
              1);
    ASSERT_EQ(Tools::WriteRawAnim(anim_data::Turning(3, 1, 1.0f / 64, 8, false), &rawFile), 1);
    void* rig = Load(rigFile);
    DeltaAnim* delta = Export<DeltaAnim>(Load(deltaFile), "Anim");
    void* raw = Export<void>(Load(rawFile), "Anim");
    const SkelDeltaInitData caps = {4, 0, 0, 0, 0, 0};
    Tools::EvalTemplateDesc reader;
    reader.className = kRawAnimEval;
    reader.stateSize = SkelDeltaStateSize(caps);
    std::vector<uint8_t> capsBytes(sizeof caps), listBytes = {16, 0};
    std::memcpy(capsBytes.data(), &caps, sizeof caps);
    reader.plugins = {{kDeltaAnimType, kSkelDeltaAnimEval, capsBytes},
                      {kRawAnimType, kRawAnimEval, listBytes}};
    Tools::EvalTemplateDesc blend;
    blend.className = kBlendAnimsEval;
    // The child slots follow the blend's header of 24 bytes and five inputs of 20, at 124 and 128.
    blend.children = {{reader, 24 + 5 * 20}, {reader, 24 + 5 * 20 + 4}};
    std::vector<uint8_t> file;
    ASSERT_EQ(Tools::WriteEvalTemplate(blend, &file), 1);
    const uint8_t* t = Export<uint8_t>(Load(file), "Template");
    ASSERT_NE(t, nullptr);
    uint32_t size = 0;
    // This size covers the root and both children, so a single block holds the whole graph.
    ASSERT_EQ(Template::GetInstanceSize(t, &size), 1);
    uint8_t* block = static_cast<uint8_t*>(QvglCore::AllocAligned(size, 16, "test graph", 0));
    uint8_t* memory = block;
    ASSERT_EQ(Template::Instantiate(t, &memory), 1);
    EXPECT_EQ(memory, block + size);
    Evaluator* root = reinterpret_cast<Evaluator*>(block);
    EvaluatorRegistry* r = GetEvaluatorRegistry();
    EXPECT_EQ(root->CurrentClass(), r->Find(kBlendAnimsEval));
    EXPECT_TRUE(root->Input(3)->mName.Equals("pose"));
    // The child slots hold the children, which follow the object.
    uint32_t* slots = root->State<uint32_t>(5);
    Evaluator* children[2] = {Ptr32<Evaluator>::fromWord(slots[0]),
                              Ptr32<Evaluator>::fromWord(slots[1])};
    ASSERT_NE(children[0], nullptr);
    EXPECT_EQ(children[0]->CurrentClass(), r->Find(kRawAnimEval));
    // Both children come from the same description, so they share the space behind the root
    // equally.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(children[1]) - reinterpret_cast<uint8_t*>(children[0]),
              (size - (reinterpret_cast<uint8_t*>(children[0]) - block)) / 2);
    // Wire the graph: two readers, one delta-compressed and one raw, blended half and half.
    const PoseDofMap* map = Export<PoseDofMap>(rig, "DofMap");
    Pose* poses[3] = {Pose::Create(map), Pose::Create(map), Pose::Create(map)};
    float* values = Cage<float>(4);
    values[0] = 4.0f; // time
    values[1] = 0.5f; // weights
    values[2] = 0.5f;
    uint16_t* count = Cage<uint16_t>();
    *count = 2;
    void* anims[2] = {delta, raw};
    // The readers share one time value but write to separate poses. The root reaches them through
    // its slots and blends their poses into poses[2], so evaluating the root drives the whole
    // graph.
    for (int i = 0; i < 2; ++i) {
        children[i]->Bind(0, values);
        children[i]->Bind(1, poses[i]);
        children[i]->Bind(2, anims[i]);
    }
    root->Bind(0, count);
    root->Bind(1, slots);
    root->Bind(2, values + 1);
    root->Bind(3, poses[2]);
    ASSERT_EQ(root->Evaluate(), 1);
    EXPECT_EQ(children[0]->CurrentClass(), r->Find(kSkelDeltaAnimEval)) << "switched by its plugin";
    // Both sources hold nearly the same turn, so blending them half and half must keep it: sin(pi
    // * 4 / 64) is about 0.195.
    EXPECT_NEAR(poses[2]->Values()[6], std::sin(float(M_PI) * 4.0f / 64), 2e-3f);
    EXPECT_NEAR(poses[0]->Values()[6], poses[1]->Values()[6], 2e-3f);
    // The children lie inside the root's block, so they must be cleared before Release gives it
    // up. The poses go last, when no input refers to them.
    for (int i = 0; i < 2; ++i)
        children[i]->ClearInputs();
    root->ClearInputs();
    Template::Release(root);
    for (Pose* p : poses)
        Pose::Destroy(p);
}

} // namespace evaluator_test
