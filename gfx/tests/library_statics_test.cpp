// The library's pooled name constants: shared blocks for equal texts, and literal blocks that
// outlive the release of every constant.
#include "gfx/library_statics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LibraryStatics, EqualTextsShareOneBlockThatOutlivesTheConstants) {
    ASSERT_TRUE(QVGL::ConstructLibraryStatics());
    const QvglCore::String* constants = QVGL::LibraryConstants();
    const uint32_t count = QVGL::LibraryConstantCount();
    ASSERT_GT(count, 100u);
    // The two "i32" constants (the kind name and the evaluator's) are one block.
    int seen = 0;
    uint32_t word = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(constants[i].Text(), "i32") == 0) {
            if (seen++ == 0) word = constants[i].word;
            EXPECT_EQ(constants[i].word, word);
        }
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(QVGL::ConstructLibraryStatics()); // a second call makes nothing more
    EXPECT_EQ(QVGL::LibraryConstantCount(), count);

    const QvglCore::String dofMask = QvglCore::String::Find("QvglAnim::EvalSwitchData_0");
    ASSERT_FALSE(dofMask.Empty());
    QVGL::DestroyLibraryStatics();
    EXPECT_EQ(QVGL::LibraryConstantCount(), 0u);
    // The literal block stays pooled with its own reference.
    EXPECT_EQ(QvglCore::String::Find("QvglAnim::EvalSwitchData_0"), dofMask);
    EXPECT_EQ(dofMask.ReferenceCount(), 1u);
    ASSERT_TRUE(QVGL::ConstructLibraryStatics());
}

} // namespace
