/*
 * Exercises asset pools end to end: loading and declaring assets, binding references to them,
 * aliases, pool paths and capacities, and the link between assets and registered objects. The
 * fixture builds a chain of three pools, root, anim and child, and most tests put a value high in
 * the chain and a holder that refers to it lower down. Manager Resolve then binds what is pending,
 * and the tests read the result from the reference itself. Data, objects and names are recorded in
 * the fixture, which gives them back after the manager is destroyed.
 */
#include "gfx/core/asset_pool.h"
#include "gfx/core/core_result.h"
#include "gfx/core/ebo.h"
#include "gfx/core/tests/core_fixture.h"
#include "tools/lib/ebo_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace asset_pool_test {

using namespace QvglCore;

// A data object carrying references, as code publishes it: the 24-byte head, then references.
struct Holder {
    AssetData head;
    AssetRef refs[2];
};

class Assets : public core_fixture::CoreTest {
  protected:
    // The names made here are released by TearDown, and none is the empty asset name that most
    // lookups use.
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_EQ(AssetManager::Create(&manager), kOk);
        root = manager->root.get();
        ASSERT_EQ(AssetPool::CreateChildPool("AnimNode", root, &anim), kOk);
        ASSERT_EQ(AssetPool::CreateChildPool("x", anim, &child), kOk);
        speed = Name("speed");
        none = AssetName();
    }
    // The manager goes first, because its assets point into the objects and blocks freed below.
    // Unregister's result is ignored: a test may have unregistered the object itself, and the call
    // then merely reports that no range starts there. The core stops last, after the names are
    // released.
    void TearDown() override {
        EXPECT_EQ(AssetManager::Destroy(manager), kOk);
        for (void* o : objects) {
            registry->Unregister(o, nullptr, nullptr);
            QvglEbo::FreeObject(o);
        }
        for (void* b : blocks)
            CAGE_free(b);
        for (String& s : strings)
            s.Release();
        CoreTest::TearDown();
    }
    // Callers do not release the result; the copy kept in strings is released once by TearDown.
    String Name(const char* text) {
        String s;
        s.Intern(text);
        strings.push_back(s);
        return s;
    }
    // Takes the room from the cage because asset data must be nameable by a 32-bit word. No
    // constructor runs, so the zero fill is what gives a Holder its empty references.
    template <class T> T* Cage() {
        void* b = CAGE_alloc(sizeof(T));
        std::memset(b, 0, sizeof(T));
        blocks.push_back(b);
        return static_cast<T*>(b);
    }
    // A holder whose first reference wants (float, speed, no asset name).
    Holder* MakeHolder(uint32_t count = 1) {
        // The count may be at most 2, the length of refs. The asset name of each reference stays
        // zero, and the strings assigned here are given back by DropHolder, since the block itself
        // is freed as plain bytes.
        Holder* h = Cage<Holder>();
        h->head.count = count;
        for (uint32_t i = 0; i < count; ++i) {
            h->refs[i].mType.Assign(TypeName::Float());
            h->refs[i].mName.Assign(speed);
        }
        return h;
    }
    // Goes over both references even when the holder was made with one; the other is still zero
    // then.
    void DropHolder(Holder* h) {
        for (AssetRef& r : h->refs) {
            r.mType.Release();
            r.mName.Release();
        }
    }

    AssetManager* manager = nullptr;
    AssetPool *root = nullptr, *anim = nullptr, *child = nullptr;
    String speed;
    AssetName none;
    std::vector<void*> blocks, objects;
    std::vector<String> strings;
};

// An asset is identified by name and asset name together, so the same pair is refused while the
// same name under another asset name is accepted. Placeholders made by DeclareAsset are kept ahead
// of loaded assets.
TEST_F(Assets, DuplicatesAndPlaceholdersAtTheFront) {
    float* v = Cage<float>();
    Asset* a = nullptr;
    EXPECT_EQ(anim->LoadAsset(TypeName::Float(), speed, none, v, 4, 1, kAssetVariable, nullptr, &a),
              kOk);
    EXPECT_EQ(a->word, 3);
    EXPECT_EQ(anim->LoadAsset(TypeName::Float(), speed, none, v, 4, 1, kAssetVariable, nullptr, &a),
              kAssetExists);
    AssetName other;
    // Numeric asset ids are odd, as 0x11 is.
    other.SetNumeric(0x11);
    EXPECT_EQ(
        anim->LoadAsset(TypeName::Float(), speed, other, v, 4, 1, kAssetVariable, nullptr, &a),
        kOk);
    Asset *p1, *p2;
    EXPECT_EQ(anim->DeclareAsset(TypeName::Int(), Name("p1"), none, &p1), kOk);
    EXPECT_EQ(anim->DeclareAsset(TypeName::Int(), Name("p2"), none, &p2), kOk);
    EXPECT_EQ(anim->DeclareAsset(TypeName::Int(), Name("p2"), none, nullptr), kPlaceholderExists);
    EXPECT_EQ(anim->DeclareAsset(String(), Name("p3"), none, nullptr), kNullTypeName);
    EXPECT_EQ(anim->DeclareAsset(TypeName::Int(), String(), none, nullptr), kBadName);
    // Two loaded floats and two placeholders make 4; the refused calls added nothing. The
    // placeholders sit at 0 and 1 in the order they were declared, although the floats came first.
    ASSERT_EQ(anim->assets.count, 4);
    EXPECT_EQ(anim->declaredCount, 2);
    EXPECT_EQ(anim->assets[0].get(), p1);
    EXPECT_EQ(anim->assets[1].get(), p2);
    EXPECT_EQ(manager->assetCount, 4);
    // This finds the loaded float under 0x11, so its removal leaves declaredCount at 2, and
    // removing p1 then brings it to 1.
    Asset* found = nullptr;
    EXPECT_EQ(anim->FindAsset(speed, other, &found), kOk);
    EXPECT_EQ(anim->RemoveAsset(found), kOk);
    EXPECT_EQ(anim->RemoveAsset(found == p1 ? p2 : p1), kOk);
    EXPECT_EQ(anim->declaredCount, 1);
    EXPECT_EQ(anim->FindAsset(speed, other, &found), kAssetNotFound);
    EXPECT_EQ(Asset::Remove(nullptr), kNullAsset);
    int ints = 0;
    EXPECT_EQ(anim->LoadAsset(TypeName::Int(), Name("outside"), none, &ints, 4, 1, kAssetVariable,
                              nullptr, &a),
              kObjectDamaged)
        << "data that a 32-bit word cannot name";
}

// One pool takes 255 placeholders, d0 to d254. The next one is refused and leaves the count as it
// was.
TEST_F(Assets, TwoHundredFiftySixthPlaceholderIsRefused) {
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(child->DeclareAsset(TypeName::Int(), Name(("d" + std::to_string(i)).c_str()),
                                      none, nullptr),
                  kOk);
    EXPECT_EQ(child->DeclareAsset(TypeName::Int(), Name("d255"), none, nullptr),
              kTooManyPlaceholders);
    EXPECT_EQ(child->assets.count, 255);
}

// A search begins in the pool that holds the reference and moves towards the root. A placeholder
// that matches on the way stops it, even when a loaded asset further up would fit.
TEST_F(Assets, ResolveSearchesUpwardsAndPlaceholdersBlock) {
    float* v = Cage<float>();
    Asset* var;
    ASSERT_EQ(
        anim->LoadAsset(TypeName::Float(), speed, none, v, 4, 1, kAssetVariable, nullptr, &var),
        kOk);
    Holder* h = MakeHolder();
    Asset* holder;
    ASSERT_EQ(child->LoadAsset(TypeName::DataObject(), Name("h"), none, h, sizeof(Holder), 1,
                               kAssetDataObject, nullptr, &holder),
              kOk);
    // Loading a data object with an unbound reference queues its pool, and Resolve works through
    // the queued pools.
    EXPECT_EQ(child->pendingReferences, 1);
    EXPECT_TRUE(child->inPendingList);
    // Resolve returns the references it could not bind, so a count of 0 means that the search went
    // from child up to anim and found var.
    EXPECT_EQ(manager->Resolve().count, 0);
    EXPECT_EQ(h->refs[0].Data(), v);
    EXPECT_EQ(h->refs[0].BoundAsset(), var);
    // The two low bits are flags: bit 1 is set here and bit 0 is clear because the asset has a
    // single element.
    EXPECT_EQ(h->refs[0].mVariable & 3u, 2u);
    EXPECT_FALSE(child->inPendingList);
    EXPECT_EQ(manager->lastBound, 1);

    // The placeholder matches type and name in child itself, so the next Resolve stops there and
    // does not reach var in anim.
    Asset* blocker;
    ASSERT_EQ(child->DeclareAsset(TypeName::Float(), speed, none, &blocker), kOk);
    h->refs[0].Set(nullptr); // the referring pool becomes pending again
    // Without a binding just flag bit 1 remains, hence the value 2.
    EXPECT_EQ(h->refs[0].mVariable, 2u);
    EXPECT_TRUE(child->inPendingList);
    const auto& unresolved = manager->Resolve();
    ASSERT_EQ(unresolved.count, 1);
    EXPECT_EQ(unresolved[0].get(), &h->refs[0]);
    EXPECT_EQ(h->refs[0].Data(), nullptr);

    EXPECT_EQ(child->RemoveAsset(blocker), kOk);
    // Gives the reference an address directly, without a search or an asset.
    EXPECT_EQ(h->refs[0].SetData(v), kOk);
    Asset* copy;
    ASSERT_EQ(anim->LoadAsset(TypeName::Float(), Name("two"), none, v, 4, 2, kAssetVariable,
                              nullptr, &copy),
              kOk);
    // The reference asks for speed, yet it can be bound to an asset named "two": an explicit Set
    // does not go by the name.
    h->refs[0].Set(copy);
    EXPECT_EQ(h->refs[0].mVariable & 3u, 3u) << "bit 0 marks an asset of two or more elements";
    EXPECT_EQ(anim->RemoveAsset(copy), kOk);
    EXPECT_EQ(h->refs[0].mVariable, 2u) << "removing the asset unbinds its references";
    EXPECT_EQ(h->refs[0].Data(), nullptr);
    // The holder leaves its pool before its strings are released, so the pool no longer counts a
    // reference whose names are gone.
    EXPECT_EQ(child->RemoveAsset(holder), kOk);
    EXPECT_EQ(child->pendingReferences, 0);
    DropHolder(h);
}

// An alias gives an asset of another pool a second name. References bind to the source and not to
// the alias, so the end of the source ends both the alias and the bindings.
TEST_F(Assets, AliasesStandForTheirSource) {
    float* v = Cage<float>();
    v[0] = 1;
    Asset* var;
    ASSERT_EQ(root->LoadAsset(TypeName::Float(), Name("base"), none, v, 4, 1, kAssetVariable,
                              nullptr, &var),
              kOk);
    Asset* alias;
    EXPECT_EQ(anim->CreateAlias(nullptr, speed, none, &alias), kNullAsset);
    EXPECT_EQ(
        anim->CreateAliasByName(speed, none, TypeName::Float(), Name("missing"), none, &alias),
        kAssetNotFound);
    ASSERT_EQ(anim->CreateAliasByName(speed, none, TypeName::Float(), Name("base"), none, &alias),
              kOk);
    // The name speed is already taken in anim by the alias just made, so a second alias under it
    // is refused even for the same source.
    EXPECT_EQ(anim->CreateAlias(var, speed, none, nullptr), kAliasExists);
    EXPECT_EQ(alias->aliased.get(), var);
    Holder* h = MakeHolder();
    ASSERT_EQ(child->LoadAsset(TypeName::DataObject(), Name("h"), none, h, sizeof(Holder), 1,
                               kAssetDataObject, nullptr, nullptr),
              kOk);
    EXPECT_EQ(manager->Resolve().count, 0);
    EXPECT_EQ(h->refs[0].BoundAsset(), var) << "an alias binds to what it aliases";

    // A source must belong to the same manager as the pool that receives the alias; var belongs to
    // the fixture's manager.
    AssetManager* other;
    ASSERT_EQ(AssetManager::Create(&other), kOk);
    EXPECT_EQ(other->root->CreateAlias(var, Name("foreign"), none, nullptr), kForeignAliasSource);
    AssetManager::Destroy(other);

    float* array = Cage<float>();
    Asset* list;
    ASSERT_EQ(root->LoadAsset(TypeName::Float(), Name("list"), none, array, 4, 1, kAssetVariable,
                              nullptr, &list),
              kOk);
    // The list has one element, so 0 is its last valid index and 1 is just past the end.
    Asset* element;
    EXPECT_EQ(anim->CreateElementAlias(Name("e"), none, TypeName::Float(), Name("list"), none, 1,
                                       &element),
              kIndexOutOfRange);

    // Removing var in root also takes the alias out of anim, unbinds the holder's reference and
    // queues child again. Nothing named speed is left, so Resolve reports that one reference.
    EXPECT_EQ(root->RemoveAsset(var), kOk);
    EXPECT_EQ(anim->FindAsset(speed, none, &alias), kAssetNotFound) << "the alias went with it";
    EXPECT_EQ(h->refs[0].mVariable, 2u);
    EXPECT_TRUE(child->inPendingList);
    EXPECT_EQ(manager->Resolve().count, 1);
    DropHolder(h);
}

// A full path starts with a slash, and the slash alone names the root. A relative path starts
// below a given pool and has no leading slash.
TEST_F(Assets, PathsAndPoolNames) {
    AssetPool* p = nullptr;
    EXPECT_EQ(manager->FindPoolByPath("/", &p), kOk);
    EXPECT_EQ(p, root);
    EXPECT_EQ(manager->FindPoolByPath("/AnimNode/x", &p), kOk);
    EXPECT_EQ(p, child);
    EXPECT_EQ(manager->FindPoolByPath("AnimNode", &p), kBadPath);
    EXPECT_EQ(manager->FindPoolByPath("", &p), kBadPath);
    EXPECT_EQ(manager->FindPoolByPath(nullptr, &p), kBadPath);
    EXPECT_EQ(manager->FindPoolByPath("/AnimNode/missing", &p), kPoolNotFound);
    // A failed lookup also clears the result, so the pool found before is not left in p.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(AssetPool::FindPoolByRelativePath(anim, "x", &p), kOk);
    EXPECT_EQ(p, child);

    // 256 characters are the longest accepted name; one more makes 257 and is refused. A slash is
    // refused because it separates the names in a path.
    const std::string longest(256, 'n');
    EXPECT_EQ(AssetPool::CreateChildPool(longest.c_str(), root, &p), kOk);
    EXPECT_EQ(AssetPool::CreateChildPool((longest + "n").c_str(), root, &p), kPoolNameTooLong);
    EXPECT_EQ(AssetPool::CreateChildPool("a/b", root, &p), kBadName);
    EXPECT_EQ(AssetPool::CreateChildPool(nullptr, root, &p), kBadName);
    EXPECT_EQ(AssetPool::CreateChildPool("y", nullptr, &p), kNullParent);
    EXPECT_EQ(AssetPool::CreateChildPool("x", anim, &p), kPoolExists);
    EXPECT_EQ(root->GetParent(&p), kRootHasNoParent);
    EXPECT_EQ(child->GetParent(&p), kOk);
    EXPECT_EQ(p, anim);
    // The only child of anim is x at index 0.
    EXPECT_EQ(anim->GetChild(1, &p), kIndexOutOfRange);
    EXPECT_EQ(AssetPool::DestroyPool(root), kRootNotChild);
    EXPECT_EQ(AssetPool::DestroyPool(nullptr), kNullPool);
    const int32_t pools = manager->poolCount;
    EXPECT_EQ(root->DestroyChildPool("AnimNode"), kOk);
    // Destroying AnimNode takes its child x along, which accounts for the difference of two.
    EXPECT_EQ(manager->poolCount, pools - 2);
    EXPECT_EQ(root->DestroyChildPool("AnimNode"), kPoolNotFound);
    // Both pools are gone, so the fixture must not keep pointers to them.
    anim = child = nullptr;
}

// A capacity can be set just while nothing is taken from the shared pool. Zero is tested before
// use: the node pool already holds the manager's pools, yet 0 gives kZeroCapacity and 50 gives
// kPoolNodePoolInUse.
TEST_F(Assets, CapacitiesOfTheSharedPools) {
    EXPECT_EQ(SetAssetCapacity(0), kZeroCapacity);
    EXPECT_EQ(SetPoolNodeCapacity(0), kZeroCapacity);
    EXPECT_EQ(SetPoolNodeCapacity(50), kPoolNodePoolInUse) << "the manager's pools use it";
    float* v = Cage<float>();
    ASSERT_EQ(
        root->LoadAsset(TypeName::Float(), speed, none, v, 4, 1, kAssetVariable, nullptr, nullptr),
        kOk);
    EXPECT_EQ(SetAssetCapacity(10), kAssetPoolInUse);
}

// Assets whose data lie in registered objects end when those objects are unregistered.
TEST_F(Assets, UnregisteredObjectsTakeTheirAssetsAlong) {
    // Six 32-bit fields make the 24-byte head, and the array after it is as long as the count
    // field says.
    ASSERT_EQ(types->ParseTypesText("Holder { i32 type; i32 refs; i32 count; i32 r[3]; "
                                    "ExternalVariable ref[count]; }\nValue { f32 v; }"),
              kOk);
    // The holder's object: one reference to (float, speed) by texts kept in the object.
    Tools::EboWriter w(types);
    const int block = w.AddBlock(0, 0);
    // 24 bytes of head and one reference of 20 bytes. Byte 8 is the low byte of the third field,
    // count, so the object holds one reference.
    uint8_t holderBytes[24 + 20] = {};
    holderBytes[8] = 1;
    std::memset(holderBytes + 40, 0x55, 4); // a file's mVariable means nothing once linked
    Tools::EboPlace place;
    ASSERT_EQ(w.AddInstance(block, "Holder", holderBytes, sizeof holderBytes, &place), kOk);
    // Offsets 24 and 28 are the first two words of the reference, which the code reads as mType
    // and mName once the object is linked.
    ASSERT_EQ(w.SetString(place, 24, "float"), kOk);
    ASSERT_EQ(w.SetString(place, 28, "speed"), kOk);
    ASSERT_EQ(w.AddExport("holder", {"Holder", 0}, place), kOk);
    std::vector<uint8_t> file;
    ASSERT_EQ(w.Write(&file), kOk);
    // The value's object.
    Tools::EboWriter wv(types);
    const int vb = wv.AddBlock(0, 0);
    const float value = 2.5f;
    Tools::EboPlace vp;
    ASSERT_EQ(wv.AddInstance(vb, "Value", &value, 0, &vp), kOk);
    ASSERT_EQ(wv.AddExport("value", {"Value", 0}, vp), kOk);
    std::vector<uint8_t> valueFile;
    ASSERT_EQ(wv.Write(&valueFile), kOk);

    void* holderObject = QvglEbo::LoadObject(file.data(), file.size());
    void* valueObject = QvglEbo::LoadObject(valueFile.data(), valueFile.size());
    // Recorded before registration, so that TearDown frees both objects even if an assertion below
    // ends the test early.
    objects = {holderObject, valueObject};
    ASSERT_EQ(registry->RegisterObject(holderObject), kOk);
    ASSERT_EQ(registry->RegisterObject(valueObject), kOk);
    // The export search works on linked objects, so it has to follow RegisterObject.
    void* holderData = QvglEbo::FindFirstExport(holderObject, "holder");
    void* valueData = QvglEbo::FindFirstExport(valueObject, "value");
    ASSERT_NE(holderData, nullptr);
    ASSERT_NE(valueData, nullptr);
    AssetRef* ref = static_cast<AssetData*>(holderData)->refs();
    EXPECT_EQ(ref->mType, TypeName::Float()) << "linked strings are the pooled names";
    // The file held 0x55 in these four bytes; linking has cleared them.
    EXPECT_EQ(ref->mVariable, 0u);

    Asset* holder;
    // 44 is the head of 24 bytes plus one reference of 20.
    ASSERT_EQ(child->LoadAsset(TypeName::DataObject(), Name("holder"), none, holderData, 44, 1,
                               kAssetDataObject, nullptr, &holder),
              kOk);
    ASSERT_EQ(anim->LoadAsset(TypeName::Float(), speed, none, valueData, 4, 1, kAssetVariable,
                              nullptr, nullptr),
              kOk);
    EXPECT_EQ(manager->Resolve().count, 0);
    EXPECT_EQ(*static_cast<float*>(ref->Data()), 2.5f);

    const int32_t assets = manager->assetCount;
    ASSERT_EQ(registry->Unregister(valueObject, nullptr, nullptr), kOk);
    EXPECT_EQ(manager->assetCount, assets - 1) << "the value's asset went with its object";
    // The binding is dropped together with the asset, before anything can read the unlinked data
    // through it, and the holder's pool is queued once more.
    EXPECT_EQ(ref->mVariable, 2u);
    EXPECT_EQ(ref->Data(), nullptr);
    EXPECT_TRUE(child->inPendingList);
    EXPECT_EQ(manager->Resolve().count, 1);

    // With no release callback the memory stayed, and unlinking restored the file form, so the
    // same block can be registered again. The export is looked up anew and the value loaded as a
    // new asset.
    ASSERT_EQ(registry->RegisterObject(valueObject), kOk);
    valueData = QvglEbo::FindFirstExport(valueObject, "value");
    ASSERT_EQ(anim->LoadAsset(TypeName::Float(), speed, none, valueData, 4, 1, kAssetVariable,
                              nullptr, nullptr),
              kOk);
    EXPECT_EQ(manager->Resolve().count, 0);
    EXPECT_EQ(*static_cast<float*>(ref->Data()), 2.5f);
    // The holder's own asset goes this time, and its reference no longer counts as pending.
    // TearDown unregisters both objects once more, which is harmless for this one.
    ASSERT_EQ(registry->Unregister(holderObject, nullptr, nullptr), kOk);
    EXPECT_EQ(child->assets.count, 0) << "the holder's asset went with its object";
    EXPECT_EQ(child->pendingReferences, 0);
}

} // namespace asset_pool_test
