/*
 * Checks the table that gives each StringCode its name: the names are distinct, in order without
 * regard to case, and keep their address between calls. A code outside the table, or a pool that
 * has been released, gives an empty string.
 */
#include "ui/tests/vex_test_host.h"

#include <set>
#include <string>
#include <strings.h>

namespace {

class StringPoolTest : public VexTestHost {};

TEST_F(StringPoolTest, NamesAreDistinctAndSortedWithoutRegardToCase) {
    EXPECT_STREQ(StringPool::GetString(SC_THIS).c_str(), "this");
    EXPECT_EQ(static_cast<int>(SC_THIS), 162);
    EXPECT_STREQ(StringPool::GetString(SC_PROTO).c_str(), "__proto__");
    EXPECT_STREQ(StringPool::GetString(SC_Y_MIN).c_str(), "yMin");
    std::set<std::string> seen;
    for (int code = 0; code < SC_COUNT; ++code) {
        const QVStringC& name = StringPool::GetString(static_cast<StringCode>(code));
        EXPECT_FALSE(name.IsEmpty());
        seen.insert(name.c_str());
        if (code == 0) continue;
        const QVStringC& previous = StringPool::GetString(static_cast<StringCode>(code - 1));
        // Strictly below 0, so two names that differ only in letter case cannot both be in the
        // table.
        EXPECT_LT(strcasecmp(previous.c_str(), name.c_str()), 0) << name.c_str();
    }
    EXPECT_EQ(seen.size(), 176u);
    EXPECT_EQ(&StringPool::GetString(SC_THIS), &StringPool::GetString(SC_THIS));
    EXPECT_TRUE(StringPool::GetString(static_cast<StringCode>(500)).IsEmpty());
}

TEST_F(StringPoolTest, BucketTableAndRelease) {
    ASSERT_TRUE(StringPool::Build(1));
    EXPECT_EQ(StringPool::BucketCount(), 1);
    EXPECT_EQ(StringPool::BucketTable()[0], nullptr);
    // After this a lookup must still answer, with an empty string in place of the name.
    StringPool::Release();
    EXPECT_TRUE(StringPool::GetString(SC_THIS).IsEmpty());
}

} // namespace
