/*
 * Pins down how the runtime's values are counted, queued, pooled and interned. A new value starts
 * at count 0 on the release list, so a test keeps it by taking a reference before
 * ProcessReleaseList, and sees a freed one as a longer FreeListLength for its class. Those lengths
 * are compared with exact totals, so the tests rely on pools that start empty. Later tests apply
 * the same counting to the interpreter's stack, to tagged fields and to a release list that cannot
 * grow, and the last one covers the intern table, which counts its users in the GC root field.
 */
#include "ui/tests/vex_test_host.h"
#include "ui/values/vex_intern.h"

namespace {

class VexValueTest : public VexTestHost {};

TEST_F(VexValueTest, NewValuesLiveUntilTheNextReleaseProcessing) {
    VexInteger* kept = VexInteger::Create(7);
    VexInteger* dropped = VexInteger::Create(8);
    // Creation alone already queues the value, so without the AddRef below the next processing
    // would free it like its neighbour.
    ASSERT_TRUE(kept->IsReleaseAtEnd());
    kept->AddRef();
    ProcessReleaseList();
    EXPECT_EQ(VexInteger::FreeListLength(), 1); // dropped went back to its pool
    EXPECT_FALSE(kept->IsReleaseAtEnd());
    EXPECT_EQ(kept->GetInt(), 7);
    // A pooled record is reused by the next Create of its class.
    EXPECT_EQ(VexInteger::Create(9), dropped);
    // The old pointer now names the new value, which is why a pointer must not be used after its
    // value went back to the pool.
    EXPECT_EQ(dropped->GetInt(), 9);
    // The last Release queues it; taken again before processing, it survives.
    kept->Release();
    EXPECT_TRUE(kept->IsReleaseAtEnd());
    kept->AddRef();
    ProcessReleaseList();
    EXPECT_EQ(kept->getRefCount(), 1);
    kept->Release();
    ProcessReleaseList();
    // Both integers are pooled now: the reused record was freed by the processing that kept
    // survived, and kept itself by this one.
    EXPECT_EQ(VexInteger::FreeListLength(), 2);

    VexBoolean* b = VexBoolean::Create(true);
    ProcessReleaseList();
    // Booleans are pooled like the other kinds, not two shared constants, so a later Create may
    // turn the same record from true to false.
    EXPECT_EQ(VexBoolean::Create(false), b);
    EXPECT_FALSE(b->GetBool());
}

TEST_F(VexValueTest, ReleaseAtZeroAndOutOfRangeCountsChangeNothing) {
    VexFloat* f = VexFloat::Create(1.5f);
    f->Release();
    EXPECT_EQ(f->getRefCount(), 0);
    f->AddRef();
    // 5000 does not fit the count, so the call is refused whole: the count stays 1 and is not cut
    // down to a nearby value.
    f->setRefCount(5000);
    EXPECT_EQ(f->getRefCount(), 1);
    f->Release();
}

// A value held by more than 4095 references is not freed while one of them remains.
TEST_F(VexValueTest, CountsBeyond4095AreKept) {
    VexString* s = VexString::Create(QVStringC("held"));
    for (int i = 0; i < 5000; ++i)
        s->AddRef();
    // The plain count stops at 4095 while the total goes on to 5000, so only TotalRefCount tells
    // how many Releases are still owed.
    EXPECT_EQ(s->getRefCount(), 4095);
    EXPECT_EQ(s->TotalRefCount(), 5000);
    ProcessReleaseList();
    for (int i = 0; i < 4999; ++i)
        s->Release();
    ProcessReleaseList();
    // 5000 references less 4999 leave one. A count that forgot the 905 above 4095 would have
    // reached 0 during the loop and freed the string here.
    EXPECT_EQ(VexString::FreeListLength(), 0);
    EXPECT_FALSE(s->IsReleaseAtEnd());
    EXPECT_STREQ(s->GetString().c_str(), "held");
    s->Release();
    EXPECT_TRUE(s->IsReleaseAtEnd());
    ProcessReleaseList();
    EXPECT_EQ(VexString::FreeListLength(), 1);
}

TEST_F(VexValueTest, KindTestsFollowKindAndDefinedFlag) {
    VexValue* none = VexNone::Get();
    EXPECT_TRUE(none->isNone());
    EXPECT_TRUE(none->isUndefined());
    VexString* s = VexString::Create();
    EXPECT_TRUE(s->isString());
    s->setIsDefined(0);
    // The kind alone is not enough: a string marked undefined stops being a string to isString and
    // counts as undefined instead.
    EXPECT_FALSE(s->isString());
    EXPECT_TRUE(s->isUndefined());
    VexCIH* level = VexPlayer::Get()->CreateMovieLevel(0);
    level->setIsDefined(0);
    // With true the test accepts a clip that is no longer defined; with false it wants a defined
    // one. The kind index stays the same in both cases.
    EXPECT_TRUE(level->isCIH(true));
    EXPECT_FALSE(level->isCIH(false));
    EXPECT_EQ(level->getVtblIndex(), VEX_KIND_CIH_MOVIE);
    // Root counts stay within their bits.
    level->setGCRoot(255);
    level->incGCRoot();
    EXPECT_EQ(level->getGCRoot(), 255);
    // Counting up from 255 must not carry into the mark, and counting down from 0 below must not
    // wrap round to 255.
    EXPECT_FALSE(level->getGCMark());
    level->setGCRoot(0);
    level->decGCRoot();
    EXPECT_EQ(level->getGCRoot(), 0);
    EXPECT_TRUE(level->isCIH(true));
}

TEST_F(VexValueTest, StackCountsOnlyValuesOffTheReleaseList) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    VexInteger* temp = VexInteger::Create(1);
    interp->stackPush(temp);
    // The value is still on the release list, so the stack takes no reference, and the pop must
    // not give one back either.
    EXPECT_EQ(temp->getRefCount(), 0);
    interp->stackPop();
    EXPECT_EQ(temp->getRefCount(), 0);

    VexInteger* held = VexInteger::Create(2);
    held->AddRef();
    ProcessReleaseList();
    interp->stackPush(held);
    EXPECT_EQ(held->getRefCount(), 2);
    EXPECT_EQ(interp->stackAt(0), held);
    EXPECT_EQ(interp->stackGetPop(), held); // the caller takes the reference over
    EXPECT_EQ(held->getRefCount(), 2);
    // Two Releases are due: one for the reference handed over by stackGetPop, one for the AddRef
    // above.
    held->Release();
    held->Release();

    // Reading or popping an empty stack is harmless.
    EXPECT_TRUE(interp->stackAt(3)->isNone());
    EXPECT_TRUE(interp->stackGetPop()->isNone());
    interp->stackPop(3);
    interp->stackSafePop(-1);

    // Indirect pushes read the register or the constant pool entry, and nothing outside them.
    VexValue* pool[1] = {VexInteger::Create(42)};
    interp->SetConstantPool(pool, 1);
    interp->SetRegister(2, VexInteger::Create(5));
    // Four pushes, read back from the top: register 9 is at index 0, lookup 7 at 1, register 2 at
    // 2 and lookup 0 at 3. Lookup 7 lies past the one-entry pool, so it yields none, as register 9
    // does.
    interp->stackPushIndirect(VexLookup::Create(0));
    interp->stackPushIndirect(VexRegister::Create(2));
    interp->stackPushIndirect(VexLookup::Create(7));
    interp->stackPushIndirect(VexRegister::Create(9));
    EXPECT_TRUE(interp->stackAt(0)->isNone());
    EXPECT_TRUE(interp->stackAt(1)->isNone());
    EXPECT_EQ(VexValue::ToInteger(interp->stackAt(2)), 5);
    EXPECT_EQ(VexValue::ToInteger(interp->stackAt(3)), 42);
    interp->stackPop(4);
    // The pool is a local array, so the interpreter is given an empty one before the array goes
    // out of scope.
    interp->SetConstantPool(nullptr, 0);
}

TEST_F(VexValueTest, FullValueStackRefusesThePush) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    VexInterpreterCapacities small;
    small.valueStack = 2;
    ASSERT_TRUE(interp->Setup(small));
    EXPECT_TRUE(interp->stackPush(VexInteger::Create(1)));
    EXPECT_TRUE(interp->stackPush(VexInteger::Create(2)));
    // With two slots the third push reports false, leaves the depth at 2 and writes a trace line.
    EXPECT_FALSE(interp->stackPush(VexInteger::Create(3)));
    EXPECT_EQ(interp->StackDepth(), 2);
    EXPECT_FALSE(TraceLines().empty());
}

TEST_F(VexValueTest, TaggedFieldsCountAndMarkCollectableValues) {
    VexObject* object = VexObject::Create();
    VexInteger* number = VexInteger::Create(3);
    // The field must start at 0, because a store first gives up whatever the field held, as the
    // next stores show on the object.
    VexTagged field = 0;
    VexTagged_store(field, object);
    EXPECT_TRUE(VexTagged_isCollectable(field));
    EXPECT_EQ(VexTagged_value(field), object);
    EXPECT_EQ(object->getRefCount(), 1);
    VexTagged_store(field, number);
    EXPECT_FALSE(VexTagged_isCollectable(field));
    EXPECT_EQ(object->getRefCount(), 0);
    EXPECT_EQ(number->getRefCount(), 1);
    VexTagged_store(field, nullptr);
    EXPECT_EQ(field, 0u);
}

// Temporaries beyond the list's first capacity are still queued and freed.
TEST_F(VexValueTest, ReleaseListGrowsRatherThanLeak) {
    const int before = VexReleaseAtEndList()->Capacity();
    for (int i = 0; i < before * 3; ++i)
        VexInteger::Create(i);
    EXPECT_EQ(VexReleaseAtEndList()->GetNumValues(), before * 3);
    ProcessReleaseList();
    EXPECT_EQ(VexInteger::FreeListLength(), before * 3);
}

// Where the list cannot grow, a Release that reaches 0 destroys at once instead of losing it.
class VexFixedReleaseListTest : public VexTestHost {
  protected:
    // One slot that cannot grow, so the second Create already finds the list full.
    int ReleaseCapacity() const override { return 1; }
    bool GrowableReleaseList() const override { return false; }
    bool StartRuntime() const override { return false; }
};

TEST_F(VexFixedReleaseListTest, FullListDestroysAtOnce) {
    VexInteger* queued = VexInteger::Create(1);
    EXPECT_TRUE(queued->IsReleaseAtEnd());
    VexInteger* other = VexInteger::Create(2); // the list is full: not queued
    EXPECT_FALSE(other->IsReleaseAtEnd());
    other->AddRef();
    other->Release();
    EXPECT_EQ(VexInteger::FreeListLength(), 1);
    ProcessReleaseList();
    // The first integer was freed only by processing the list, the second directly by its Release,
    // which makes two.
    EXPECT_EQ(VexInteger::FreeListLength(), 2);
}

} // namespace

class VexInternTest : public VexTestHost {};

TEST_F(VexInternTest, TextsShareOneValueCountedUpToSaturation) {
    // The key hash: folded case, 16 bits, 0 read as 0x4567.
    EXPECT_EQ(VexIntern::Hash("Play"), VexIntern::Hash("play"));
    EXPECT_EQ(VexIntern::Hash(""), uint16_t(0x9DC5)); // the FNV start value's low half
    uint32_t h = 2166136261u;
    for (const char c : std::string("\xE9t\xE9")) // bytes above 127 enter sign-extended
        h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))) *
            16777619u;
    EXPECT_EQ(VexIntern::Hash("\xE9t\xE9"), uint16_t(h & 0xFFFF));
    // A text whose hash folds to 0 takes 0x4567.
    std::string zero;
    // Counts through four-letter texts in base 26, lowest digit first: 0 gives "aaaa" and 27 gives
    // "bbaa". Small letters need no folding, so the loop below leaves that step out. Texts repeat
    // after 456976, far more than the 65536 possible hashes.
    for (int n = 0; n < (1 << 24) && zero.empty(); ++n) {
        const std::string text = {
            static_cast<char>('a' + n % 26), static_cast<char>('a' + n / 26 % 26),
            static_cast<char>('a' + n / 676 % 26), static_cast<char>('a' + n / 17576 % 26)};
        uint32_t k = 2166136261u;
        for (const char c : text)
            k = (k ^ static_cast<uint32_t>(c)) * 16777619u;
        if ((k & 0xFFFF) == 0) zero = text;
    }
    ASSERT_FALSE(zero.empty());
    EXPECT_EQ(VexIntern::Hash(zero.c_str()), 0x4567);

    VexString* lower = VexIntern::Intern("score");
    VexString* upper = VexIntern::Intern("SCORE");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper); // case-sensitive match, one bucket
    EXPECT_EQ(VexIntern::BucketOf("score"), VexIntern::BucketOf("SCORE"));
    EXPECT_EQ(VexIntern::BucketCount(VexIntern::BucketOf("score")), 2);
    EXPECT_EQ(VexIntern::Intern("score"), lower);
    // The GC root field serves as the user count: two Interns of the same text make 2, so two
    // Uninterns are needed to drop it.
    EXPECT_EQ(lower->getGCRoot(), 2);
    VexIntern::Unintern(lower);
    VexIntern::Unintern(lower);
    EXPECT_EQ(VexIntern::Count(), 1); // gone at 0
    // Referenced 255 times or more, a value stays until the table is cleared.
    for (int i = 0; i < 300; ++i)
        VexIntern::Intern("SCORE");
    EXPECT_EQ(upper->getGCRoot(), 255);
    for (int i = 0; i < 400; ++i)
        VexIntern::Unintern(upper);
    // 301 Interns were held at 255, so the true number is lost. 400 Uninterns therefore leave the
    // entry in place, and Clear is what removes it.
    EXPECT_EQ(VexIntern::Count(), 1);
    EXPECT_EQ(VexIntern::Intern("SCORE"), upper);
    VexIntern::Clear();
    EXPECT_EQ(VexIntern::Count(), 0);
}
