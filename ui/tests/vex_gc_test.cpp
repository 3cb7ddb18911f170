#include "ui/tests/vex_test_host.h"

namespace {

class VexGCTest : public VexTestHost {
  protected:
    // Objects made by the runtime fixture itself (the singletons) stay out of the counts.
    int Baseline() const { return VexGCList::Count(); }
};

TEST_F(VexGCTest, UnreachableCycleIsSweptWithItsTraceLine) {
    const int before = Baseline();
    VexObject* a = VexObject::Create();
    VexObject* b = VexObject::Create();
    a->Set(QVStringC("other"), b);
    b->Set(QVStringC("other"), a);
    a->Set(QVStringC("n"), VexInteger::Create(1)); // a non-collectable member released by the sweep
    ProcessReleaseList();                          // both survive counting: each holds the other
    EXPECT_EQ(VexGCList::Count(), before + 2);
    TraceLines().clear();
    EXPECT_EQ(VexCollectGarbage(false), 2);
    ASSERT_EQ(TraceLines().size(), 1u);
    EXPECT_EQ(TraceLines()[0], "Vex-GC---------------------- Sweeping of 2 objects\n");
    EXPECT_EQ(VexGCList::Count(), before);
    EXPECT_EQ(VexReleaseAtEndList()->GetNumValues(), 0);
}

TEST_F(VexGCTest, RootedValuesAndWhatTheyReachSurvive) {
    VexObject* root = VexObject::Create();
    VexObject* proto = VexObject::Create();
    VexObject* prototype = VexObject::Create();
    VexObject* member = VexObject::Create();
    root->setGCRoot(1);
    root->AddRef();
    root->setProto(proto);
    root->setPrototype(prototype);
    root->Set(QVStringC("m"), member);
    ProcessReleaseList();
    const int before = VexGCList::Count();
    TraceLines().clear();
    EXPECT_EQ(VexCollectGarbage(false), 0);
    EXPECT_TRUE(TraceLines().empty()); // nothing deleted, nothing traced
    EXPECT_EQ(VexGCList::Count(), before);
    EXPECT_EQ(root->Lookup(QVStringC("m")), member);

    // Levels are reached through the player's root provider.
    VexCIH* level = VexPlayer::Get()->CreateMovieLevel(0);
    VexCIH* clip = VexDisplayList::Place(level, 1, QVStringC("clip"), VEX_KIND_CIH_SPRITE);
    VexObject* held = VexObject::Create();
    clip->GetMemberHash()->Set(QVStringC("held"), held);
    ProcessReleaseList();
    EXPECT_EQ(VexCollectGarbage(false), 0);
    EXPECT_EQ(clip->GetMemberHash()->Lookup(QVStringC("held")), held);
    root->setGCRoot(0);
    root->Release();
}

TEST_F(VexGCTest, CollectionEmptiesThePools) {
    VexBoolean* b = VexBoolean::Create(true);
    VexInteger::Create(1);
    VexFloat::Create(1.0f);
    VexString::Create();
    ProcessReleaseList();
    EXPECT_EQ(VexBoolean::FreeListLength(), 1);
    VexCollectGarbage(false);
    EXPECT_EQ(VexBoolean::FreeListLength(), 0);
    EXPECT_EQ(VexInteger::FreeListLength(), 0);
    EXPECT_EQ(VexFloat::FreeListLength(), 0);
    EXPECT_EQ(VexString::FreeListLength(), 0);
    EXPECT_EQ(Blocks().count(b), 0u); // the next Create allocates afresh
}

TEST_F(VexGCTest, ShuttingDownDeletesEverythingRootedOrNot) {
    VexObject* rooted = VexObject::Create();
    rooted->setGCRoot(1);
    VexObject::Create();
    EXPECT_GT(VexCollectGarbage(true), 2); // the two and the singletons
    EXPECT_EQ(VexGCList::Count(), 0);
    VexBuiltins_forget();
}

// A long chain of objects is marked without exhausting the machine stack.
TEST_F(VexGCTest, DeepChainsAreMarked) {
    VexObject* head = VexObject::Create();
    head->setGCRoot(1);
    head->AddRef();
    VexObject* tail = head;
    for (int i = 0; i < 100000; ++i) {
        VexObject* next = VexObject::Create();
        tail->setProto(next);
        tail = next;
    }
    ProcessReleaseList();
    EXPECT_EQ(VexCollectGarbage(false), 0);
    head->setGCRoot(0);
    head->Release(); // the chain then goes by counting, one link at a time
    ProcessReleaseList();
    EXPECT_EQ(VexGCList::Count(), 5); // the singletons
}

TEST_F(VexGCTest, RootProviderTableHoldsSixteen) {
    VexGCRoots::Clear();
    auto count = [](void*) { return 0; };
    auto item = [](void*, int) -> VexValue* { return nullptr; };
    for (int i = 0; i < VexGCRoots::kMaxProviders; ++i)
        EXPECT_TRUE(VexGCRoots::Add(nullptr, count, item));
    EXPECT_FALSE(VexGCRoots::Add(nullptr, count, item));
    VexGCRoots::Clear();
    VEX_requestGarbageCollection();
    EXPECT_TRUE(VEX_isGarbageCollectionRequested());
    VEX_clearGarbageCollectionRequest();
}

} // namespace
