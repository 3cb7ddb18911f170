/*
 * Exercises the shared text pool behind String and the AssetName built on it, whose single word
 * holds either an odd number or a pooled text. Tests intern or parse texts, compare handles and
 * reference counts, and give references back by hand, because the pool outlives a test and a
 * leaked reference would upset later counts. One test installs an allocator that refuses memory
 * and has to take it out again before it ends.
 */
#include "gfx/core/core_memory.h"
#include "gfx/core/core_result.h"
#include "gfx/core/core_string.h"

#include <gtest/gtest.h>

#include <string>

namespace core_string_test {

using namespace QvglCore;

TEST(CoreString, EqualTextsShareOneBlock) {
    String literal, heap;
    ASSERT_EQ(literal.Intern("core_string_i32", 1), kOk);
    // The copy has an address of its own, so the handles can match only if the pool goes by the
    // characters.
    std::string copy = "core_string_i32";
    ASSERT_EQ(heap.Intern(copy.c_str()), kOk);
    EXPECT_EQ(literal, heap);
    EXPECT_EQ(literal.ReferenceCount(), 3u) << "a literal starts with two references";
    heap.Release();
    EXPECT_TRUE(heap.Empty());
    // The count runs 2 for the literal, 3 with heap, 2 after heap's release and 1 after this one.
    // The text stays findable although no handle is left, and Find adds no reference.
    literal.Release();
    EXPECT_EQ(String::Find("core_string_i32").ReferenceCount(), 1u) << "a literal is never freed";

    String a;
    a.Intern("shared text");
    String b;
    b.Assign(a);
    EXPECT_EQ(a.ReferenceCount(), 2u);
    b.Release();
    a.Release();
    EXPECT_TRUE(String::Find("shared text").Empty()) << "the last release frees the block";
    // An empty handle equals both null and the empty text, so callers need not tell the two apart.
    EXPECT_TRUE(a.Equals(nullptr));
    EXPECT_TRUE(a.Equals(""));
    EXPECT_TRUE(a.Differs("x"));
    String n;
    EXPECT_EQ(n.Intern(nullptr), kOk);
    EXPECT_TRUE(n.Empty());
}

TEST(CoreString, ReleasingInTheMiddleOfABucketKeepsTheRest) {
    // Texts of one bucket: the hash keeps 8 bits, so searching a few hundred names finds three.
    auto bucket = [](const std::string& t) {
        // This has to agree with the pool's hash, or the three names would not meet in one bucket.
        // For a first letter 'b' (98), 255 * 33 + 98 = 8513, of which the low 8 bits give 65.
        unsigned h = 255;
        for (unsigned char c : t)
            h = (h * 33 + c) & 0xFF;
        return h;
    };
    std::vector<std::string> same;
    const unsigned want = bucket("bucket_0");
    for (int i = 0; same.size() < 3; ++i)
        if (bucket("bucket_" + std::to_string(i)) == want)
            same.push_back("bucket_" + std::to_string(i));
    String s[3];
    for (int i = 0; i < 3; ++i)
        s[i].Intern(same[i].c_str());
    // The second of three lies between the others whether new texts join a bucket at its head or
    // its tail.
    s[1].Release();
    EXPECT_EQ(String::Find(same[0].c_str()), s[0]);
    EXPECT_EQ(String::Find(same[2].c_str()), s[2]);
    EXPECT_TRUE(String::Find(same[1].c_str()).Empty());
    s[0].Release();
    s[2].Release();
}

// An allocator that refuses everything, for the out-of-memory paths.
struct Refusing : Allocator, AllocatorFactory {
    void* Alloc(uint32_t, const AllocAttr*) override { return nullptr; }
    void Free(void*, uint32_t) override {}
    void AddRef() override {}
    void Release() override {}
    // One object on the test's stack is both factory and allocator, so counting references or
    // freeing has nothing to do.
    Allocator* Create(const AllocAttr*, int) override { return this; }
};

TEST(CoreString, InternWithoutMemoryStaysEmpty) {
    Refusing refusing;
    InstallAllocator(&refusing);
    String s;
    EXPECT_EQ(s.Intern("never pooled text"), kOutOfMemory);
    EXPECT_TRUE(s.Empty());
    AssetName n;
    EXPECT_EQ(n.AssignText("never pooled text"), kOutOfMemory);
    EXPECT_EQ(n.value, 0u);
    // Must run before refusing leaves scope, since InstallAllocator was given the address of a
    // local.
    ReleaseAllocators();
    EXPECT_TRUE(String::Find("never pooled text").Empty());
}

TEST(AssetNames, ParseNumericIdsAndStrings) {
    struct Case {
        const char* text;
        int result;
        uint32_t numeric; // 0: a string name (or none)
    };
    // The low bit marks a number: 0xA0F3 is odd and accepted, 0xA0F2 is even and an error. A digit
    // that is not hexadecimal or an empty prefix turns the whole text into a string name, and
    // 0xFFFFFFFF comes back as 0x7FFFFFFF.
    const Case cases[] = {
        {"X_0x0000000B", kOk, 0xB},        {"ASSET_0x0000A0F3", kOk, 0xA0F3},
        {"Kick_0x0000A0F3", kOk, 0xA0F3},  {"ASSET_0x0000A0F2", kEvenNumericName, 0},
        {"X_0x0000000G", kOk, 0},          {"_0x00000001", kOk, 0},
        {"Y_0xFFFFFFFF", kOk, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        AssetName n;
        EXPECT_EQ(n.SetFromText(c.text), c.result) << c.text;
        if (c.numeric) {
            EXPECT_EQ(n.value, c.numeric) << c.text;
        } else if (c.result == kOk) {
            EXPECT_FALSE(n.IsNumeric()) << c.text;
            EXPECT_TRUE(n.AsString().Equals(c.text)) << c.text;
        } else {
            EXPECT_EQ(n.value, 0u) << c.text;
        }
        n.Release();
    }
    AssetName fallback("ASSET_0x0000A0F2");
    EXPECT_TRUE(fallback.AsString().Equals("ASSET_0x0000A0F2")) << "an even id stays a text";
    fallback.Release();
}

TEST(AssetNames, TextNeedsOneByteMore) {
    AssetName n;
    // Unlike SetFromText, this does not refuse an even id but sets its low bit.
    n.SetNumeric(0xA0F2);
    EXPECT_EQ(n.value, 0xA0F3u);
    char buffer[32] = "unchanged";
    // The text has 6 + 2 + 8 = 16 characters, 17 bytes with the terminator, yet 18 are demanded;
    // "Walk" likewise needs 6, not 5. A refusal leaves the buffer alone.
    EXPECT_EQ(n.ToText(buffer, 17), kBufferTooSmall);
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_EQ(n.ToText(buffer, 18), kOk);
    EXPECT_STREQ(buffer, "ASSET_0x0000a0f3");
    AssetName s;
    s.AssignText("Walk");
    EXPECT_EQ(s.ToText(buffer, 5), kBufferTooSmall);
    EXPECT_EQ(s.ToText(buffer, 6), kOk);
    EXPECT_STREQ(buffer, "Walk");
    AssetName copy;
    copy.Assign(s);
    EXPECT_EQ(copy, s);
    EXPECT_EQ(s.AsString().ReferenceCount(), 2u);
    // Overwriting a text name gives its reference back, and 0 stays 0 without the low bit, meaning
    // no name.
    copy.SetNumeric(0);
    EXPECT_EQ(copy.value, 0u);
    EXPECT_EQ(s.AsString().ReferenceCount(), 1u);
    s.Release();
    EXPECT_TRUE(String::Find("Walk").Empty());
}

} // namespace core_string_test
