/*
 * Takes type descriptions from text through to a memory walk: the built-in types, the parser's
 * result codes and record sizes, the lookup of counted members, and the spread of callback flags
 * from a member to its record. The tests work through the fixture's registry, which already holds
 * the built-ins and ExternalVariable. What a test parses stays registered for the checks after it,
 * so the order of the parse calls matters.
 */
#include "gfx/core/core_result.h"
#include "gfx/core/tests/core_fixture.h"

#include <cstring>

namespace type_registry_test {

using namespace QvglCore;
using core_fixture::CoreTest;

using TypeDescriptions = CoreTest;

TEST_F(TypeDescriptions, BuiltInsAndExternalVariable) {
    struct Case {
        const char* name;
        int32_t kind, size, alignment;
        bool plain;
    };
    // f64 takes 8 bytes but is aligned to 4. ExternalVariable is not plain because it holds String
    // and AssetName members, and its five 4-byte members give 20.
    for (const Case& c :
         {Case{"ptr", kKindPtr, 4, 4, false}, Case{"String", kKindString, 4, 4, false},
          Case{"AssetName", kKindAssetName, 4, 4, false}, Case{"pad", kKindPad, 1, 1, true},
          Case{"i16", kKindI16, 2, 2, true}, Case{"i128", kKindI128, 16, 16, true},
          Case{"f64", kKindF64, 8, 4, true}, Case{"ExternalVariable", kKindRecord, 20, 4, false}}) {
        const QvglType* t = types->FindType(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->kind, c.kind) << c.name;
        EXPECT_EQ(t->size, c.size) << c.name;
        EXPECT_EQ(t->alignment, c.alignment) << c.name;
        EXPECT_EQ(bool(t->plain), c.plain) << c.name;
    }
}

TEST_F(TypeDescriptions, ParseResults) {
    struct Case {
        const char* text;
        int result;
        const char* type; // checked when the text registers it
        int32_t size;
    };
    // A size of 0 marks a record whose size varies, as A does through v[n]. Members are packed
    // without padding: P8 is 1 + 4 = 5, Q is a 4-byte ptr plus 3 = 7, and F holds one E of 2 + 2 *
    // 2 = 6. P fails because an i32 first member needs alignment 4 and the record offers 2.
    const Case cases[] = {
        {"A { i32 n; f32 v[n]; }", kOk, "A", 0},
        {"P, 2 { i32 x; }", kFirstMemberAlignment, nullptr, 0},
        {"P8, 8 { i8 a; i32 b; }", kOk, "P8", 5},
        {"Q { Foo** p; i8 tail[3]; }", kOk, "Q", 7},
        {"B { i32 x; ", kSyntaxError, nullptr, 0},
        {"C { Unknown u; }", kUnknownType, nullptr, 0},
        {"D { i32 x }", kSyntaxError, nullptr, 0},
        {"// a comment\n/* and another */ E, 4 { i16 a; i16 b[2]; } F { E e; }", kOk, "F", 6},
        {"", kOk, nullptr, 0},
        // A count must be read before the member it counts.
        {"Fwd { i32 x[n]; i32 n; }", kSyntaxError, nullptr, 0},
        {"Own { i32 x[x]; }", kSyntaxError, nullptr, 0},
        {"Deep { i32 a; i32 x[h.c]; A h; }", kSyntaxError, nullptr, 0},
        {"Nowhere { i32 n; i32 x[m]; }", kSyntaxError, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(types->ParseTypesText(c.text), c.result) << c.text;
        if (c.result == kOk && c.type) {
            const QvglType* t = types->FindType(c.type);
            ASSERT_NE(t, nullptr) << c.text;
            EXPECT_EQ(t->size, c.size) << c.text;
        }
    }
    EXPECT_EQ(types->FindType("P"), nullptr) << "a failed description registers nothing";
    EXPECT_EQ(types->FindType("B"), nullptr);
    EXPECT_EQ(types->FindType("Fwd"), nullptr);
    // Foo is never declared: a starred member gets type ptr whatever name stands before the stars.
    EXPECT_EQ(types->FindType("Q")->members[0].type, types->FindType("ptr"));
    EXPECT_EQ(types->ParseTypesText("i32, 8 { i8 x; }"), kOk);
    EXPECT_EQ(types->FindType("i32")->alignment, 4) << "a declared name is skipped";
    EXPECT_EQ(types->FindType("i32")->members.count, 0);
    EXPECT_EQ(types->FindType("i32")->AddMember("i8", "x", 1), kMembersOnBuiltIn);
    EXPECT_EQ(types->SetTypeCallbacks("Nope", nullptr, nullptr), kUnknownType);
}

// Walks and reports the runs of built-in values it meets.
class Recorder : public TypeWalker {
  public:
    // Plain types are skipped unless walkPlain_ is set, so without it the i32 and f32 values would
    // never reach Values.
    Recorder(char* lo, char* hi) : TypeWalker(lo, hi) { walkPlain_ = true; }
    std::vector<std::pair<ptrdiff_t, uint32_t>> runs;
    char* origin = nullptr;

  protected:
    void Values(const QvglType*, char* at, uint32_t count) override {
        runs.push_back({at - origin, count});
    }
};

TEST_F(TypeDescriptions, WalksFollowCountPaths) {
    ASSERT_EQ(types->ParseTypesText("A{i32 n; f32 v[n];}"), kOk);
    alignas(4) char data[64] = {};
    const int32_t n = 3;
    std::memcpy(data, &n, 4);
    Recorder r(data, data + sizeof data);
    r.origin = data;
    uint64_t size = 0;
    ASSERT_TRUE(r.Walk(types->FindType("A"), data, 1, &size));
    // n fills bytes 0 to 3 and v takes 3 * 4 bytes after it, which makes 16. Each member gives one
    // run: one value at 0, three at 4.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(r.runs, (std::vector<std::pair<ptrdiff_t, uint32_t>>{{0, 1}, {4, 3}}));

    ASSERT_EQ(types->ParseTypesText("H { i16 c; i16 pad; } N { H h; i32 v[h.c]; }"), kOk);
    const int16_t c = 2;
    std::memcpy(data, &c, 2);
    Recorder nested(data, data + sizeof data);
    ASSERT_TRUE(nested.Walk(types->FindType("N"), data, 1, &size));
    // H is 4 bytes and h.c holds 2, so v adds 2 * 4 bytes: 4 + 8 = 12.
    EXPECT_EQ(size, 12u) << "a path through a member of a member";

    const int32_t huge = 1000;
    std::memcpy(data, &huge, 4);
    Recorder past(data, data + sizeof data);
    // 1000 floats need 4000 bytes and the buffer has 64, so the walk has to stop.
    EXPECT_FALSE(past.Walk(types->FindType("A"), data, 1, &size)) << "a count past the end";
}

TEST_F(TypeDescriptions, CallbacksSettleTheNoCallbacksFlags) {
    ASSERT_EQ(types->ParseTypesText("Leaf { i32 x; } Holder { Leaf l; }"), kOk);
    EXPECT_TRUE(types->FindType("Holder")->noCallbacks);
    static int constructed = 0;
    ASSERT_EQ(types->SetTypeCallbacks(
                  "Leaf", [](void*) { ++constructed; }, nullptr),
              kOk);
    EXPECT_FALSE(types->FindType("Leaf")->noCallbacks);
    // Holder has no callbacks of its own; its flag falls because it contains a Leaf.
    EXPECT_FALSE(types->FindType("Holder")->noCallbacks);
    EXPECT_FALSE(types->FindType("ExternalVariable")->noCallbacks);
    ASSERT_EQ(types->ParseTypesText("Later { Leaf l; }"), kOk);
    EXPECT_FALSE(types->FindType("Later")->noCallbacks)
        << "a record parsed after its member's callbacks were set runs them too";
}

} // namespace type_registry_test
