/*
 * Checks how script objects store members and how names are looked up from a scope. The first
 * tests work on one object's hash table through Set and Lookup: matching without regard to case,
 * growth, deletion and the refusal of colliding names. The later ones go through ResolveName,
 * which also takes in the __proto__ chain, the global objects, keywords such as _root and this,
 * and the movie levels. Those results depend on shared state in the builtins, the player and the
 * interpreter, so what a test pushes there it also pops.
 */
#include "ui/tests/vex_test_host.h"

#include <string>
#include <vector>

namespace {

class VexObjectTest : public VexTestHost {
  protected:
    static VexInteger* Int(int v) { return VexInteger::Create(v); }
};

TEST_F(VexObjectTest, MembersMatchWithoutRegardToCase) {
    VexObject* o = VexObject::Create();
    EXPECT_TRUE(o->Set(QVStringC("OnPress"), Int(1)));
    EXPECT_EQ(VexValue::ToInteger(o->Lookup(QVStringC("onpress"))), 1);
    // The same member under another spelling: the value is replaced and no second entry appears.
    EXPECT_TRUE(o->Set(QVStringC("ONPRESS"), Int(2)));
    EXPECT_EQ(VexValue::ToInteger(o->Lookup(QVStringC("onPress"))), 2);
    EXPECT_EQ(o->Lookup(QVStringC("onRelease")), nullptr);
    // An empty name is never a member.
    EXPECT_TRUE(o->Set(QVStringC(), Int(3)));
    // Set returned true for the empty name although nothing was stored, so its result alone does
    // not prove that a member exists.
    EXPECT_EQ(o->Lookup(QVStringC()), nullptr);
}

TEST_F(VexObjectTest, ProtoAndPrototypeLiveBesideTheTable) {
    VexObject* o = VexObject::Create();
    VexObject* proto = VexObject::Create();
    VexObject* prototype = VexObject::Create();
    // The special names also match without regard to case: "__PROTO__" fills the same slot that
    // "__proto__" reads, and the table stays empty.
    o->Set(QVStringC("__PROTO__"), proto);
    o->setPrototype(prototype);
    VexHash* hash = o->GetMemberHash();
    EXPECT_EQ(hash->Proto(), proto);
    EXPECT_TRUE(hash->table.IsEmpty());
    EXPECT_EQ(o->Lookup(QVStringC("prototype")), prototype);
    EXPECT_EQ(o->Lookup(QVStringC("__proto__")), proto);
    // Storing nullptr clears the slot, just as it deletes an ordinary member.
    o->Set(QVStringC("prototype"), nullptr);
    EXPECT_EQ(hash->Prototype(), nullptr);
}

TEST_F(VexObjectTest, WindowGrowsFrom8To16AtTheNinthName) {
    VexObject* o = VexObject::Create();
    VexNativeHash& table = o->GetMemberHash()->table;
    // Eight names fill the first window completely, so the capacity is still 8 afterwards and the
    // next new name has to double it.
    for (int i = 0; i < 8; ++i)
        o->Set(QVStringC(("n" + std::to_string(i)).c_str()), Int(i));
    EXPECT_EQ(table.Capacity(), 8);
    o->Set(QVStringC("n8"), Int(8));
    EXPECT_EQ(table.Capacity(), 16);
    // Looks the names up with a capital N, so the moved entries must still be found without regard
    // to case.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(VexValue::ToInteger(o->Lookup(QVStringC(("N" + std::to_string(i)).c_str()))), i);
}

TEST_F(VexObjectTest, DeletedNamesLeaveTombstonesThatAreReused) {
    VexObject* o = VexObject::Create();
    VexNativeHash& table = o->GetMemberHash()->table;
    for (int i = 0; i < 8; ++i)
        o->Set(QVStringC(("n" + std::to_string(i)).c_str()), Int(i));
    QVStringC gone("n3");
    // The slot's address is kept so that the test can look at it after the deletion and recognise
    // it when it is used again. This holds only while the table does not grow.
    VexHashItem* item = table.HashFindKey(gone);
    ASSERT_NE(item, nullptr);
    o->Set(gone, nullptr);
    EXPECT_TRUE(item->key.IsEmpty()); // a tombstone, not a never-used slot
    EXPECT_EQ(o->Lookup(gone), nullptr);
    // Names past the tombstone are still found.
    for (int i = 0; i < 8; ++i) {
        if (i == 3) continue;
        EXPECT_NE(o->Lookup(QVStringC(("n" + std::to_string(i)).c_str())), nullptr);
    }
    // The full window has no never-used slot: the new name takes the tombstone.
    o->Set(QVStringC("fresh"), Int(9));
    // Eight slots, seven live names and one tombstone: reusing the tombstone avoids growing to 16,
    // and the same slot address proves which slot was taken.
    EXPECT_EQ(table.Capacity(), 8);
    EXPECT_EQ(table.HashFindKey(QVStringC("fresh")), item);
}

// Eighteen names with one 16-bit hash cannot share a 17-slot window at any size: the table
// stops growing and refuses the name instead of doubling without end.
TEST_F(VexObjectTest, CollidingNamesAreRefusedNotGrownForever) {
    const char* names[] = {"m1333",   "m15800",  "m16683",  "m58375",  "m61559",  "m124779",
                           "m125358", "m135948", "m136549", "m160700", "m161383", "m172530",
                           "m236430", "m237693", "m244479", "m247258", "m272449", "m273648"};
    VexObject* o = VexObject::Create();
    for (int i = 0; i < 17; ++i) {
        // Guards the premise of the test. If the hash function changed, these names would no
        // longer collide and the refusal below would not happen.
        ASSERT_EQ(QVStringC::CalculateHashValue(names[i]), 0x1796);
        EXPECT_TRUE(o->Set(QVStringC(names[i]), Int(i)));
    }
    EXPECT_FALSE(o->Set(QVStringC(names[17]), Int(17)));
    // Growing cannot separate equal hashes, so the capacity goes up to its limit before the name
    // is refused.
    EXPECT_EQ(o->GetMemberHash()->table.Capacity(), VexNativeHash::kMaxCapacity);
    // The failed Set must not cost any of the 17 names already stored.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(VexValue::ToInteger(o->Lookup(QVStringC(names[i]))), i);
    EXPECT_FALSE(TraceLines().empty());
}

TEST_F(VexObjectTest, ManyMembersStayReachableAcrossGrowth) {
    VexObject* o = VexObject::Create();
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(o->Set(QVStringC(("key" + std::to_string(i)).c_str()), Int(i)));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(VexValue::ToInteger(o->Lookup(QVStringC(("KEY" + std::to_string(i)).c_str()))),
                  i);
    // Deletes the even keys, so key0 must be gone while key1 is still found past the slots left
    // behind.
    for (int i = 0; i < 1000; i += 2)
        o->Set(QVStringC(("key" + std::to_string(i)).c_str()), nullptr);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(o->Lookup(QVStringC(("key" + std::to_string(i)).c_str())) != nullptr, i % 2 == 1)
            << i;
}

TEST_F(VexObjectTest, NamesResolveThroughProtoChainAndGlobals) {
    VexObject* scope = VexObject::Create();
    VexObject* proto = VexObject::Create();
    scope->setProto(proto);
    proto->Set(QVStringC("inherited"), Int(1));
    VexBuiltins().global->Set(QVStringC("everywhere"), Int(2));
    VexBuiltins().globalExtension->Set(QVStringC("everywhere"), Int(3));
    VexBuiltins().global->Set(QVStringC("onlyGlobal"), Int(4));

    EXPECT_EQ(VexValue::ToInteger(VexObject::ResolveName(scope, QVStringC("inherited"))), 1);
    // The name is in both global objects, and the value 3 shows that globalExtension is asked
    // before global.
    EXPECT_EQ(VexValue::ToInteger(VexObject::ResolveName(scope, QVStringC("everywhere"))), 3);
    // A new object with no proto set, so the value can only come from the globals.
    EXPECT_EQ(
        VexValue::ToInteger(VexObject::ResolveName(VexObject::Create(), QVStringC("onlyGlobal"))),
        4);
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("nowhere")), nullptr);
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("_target")), nullptr);
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("Math")), VexBuiltins().math);
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("math")), nullptr); // keywords are exact
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("extern")), VexExtern::Get());
    EXPECT_TRUE(VexObject::ResolveName(scope, QVStringC("String"))->isString());

    // A __proto__ chain that loops ends the search instead of hanging it.
    proto->setProto(scope);
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("nowhere")), nullptr);
    // Undoes the loop so that the two objects do not stay tied to each other after the test.
    proto->setProto(nullptr);
}

TEST_F(VexObjectTest, LevelsRootAndParentKeywords) {
    VexPlayer* player = VexPlayer::Get();
    VexCIH* level0 = player->CreateMovieLevel(0);
    // Builds level0, then m in it, then a in m, so that _root and _parent give different answers
    // when asked from a.
    VexCIH* m = VexDisplayList::Place(level0, 1, QVStringC("m"), VEX_KIND_CIH_SPRITE);
    VexCIH* a = VexDisplayList::Place(m, 1, QVStringC("a"), VEX_KIND_CIH_SPRITE);
    EXPECT_EQ(VexObject::ResolveName(a, QVStringC("_root")), level0);
    EXPECT_EQ(VexObject::ResolveName(a, QVStringC("_parent")), m);
    EXPECT_EQ(VexObject::ResolveName(level0, QVStringC("_parent")), nullptr);
    EXPECT_EQ(VexObject::ResolveName(VexObject::Create(), QVStringC("_root")), nullptr);
    EXPECT_EQ(VexObject::ResolveName(level0, QVStringC("m")), m);

    EXPECT_EQ(player->Level(7), nullptr);
    // Resolving the keyword has a side effect: level 7 did not exist on the line before, and now
    // the player holds an empty level there.
    VexValue* level7 = VexObject::ResolveName(a, QVStringC("_level7"));
    ASSERT_NE(level7, nullptr);
    EXPECT_EQ(level7->getVtblIndex(), VEX_KIND_CIH_EMPTY_LEVEL);
    EXPECT_EQ(player->Level(7), level7);
    VexValue* level24 = VexObject::ResolveName(a, QVStringC("_level24"));
    EXPECT_EQ(level24, player->Level(24));
    // 24 is the highest level number that works as a keyword. "_level25" is looked up like any
    // other name and found nowhere.
    EXPECT_EQ(VexObject::ResolveName(a, QVStringC("_level25")), nullptr); // not a keyword
}

TEST_F(VexObjectTest, ThisFollowsTheRunningObjectAndMethodContext) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    VexObject* scope = VexObject::Create();
    VexObject* other = VexObject::Create();
    interp->PushThis(scope);
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("this")), scope);
    interp->PopThis();
    interp->PushThis(other);
    // The scope is the same as before; only the pushed object changed, so this comes from the
    // interpreter's stack and not from the scope.
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("this")), other);
    // The method's object is returned when the running this lies on its __proto__ chain.
    VexObject* method = VexObject::Create();
    method->setProto(other);
    interp->PushMethodContext(method);
    EXPECT_EQ(VexObject::ResolveName(scope, QVStringC("this")), method);
    // Popped in the reverse order of the pushes, leaving the interpreter as it was found.
    interp->PopMethodContext();
    interp->PopThis();
}

} // namespace
