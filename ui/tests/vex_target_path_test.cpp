/*
 * Checks how a display instance is written as a slash or dotted path, and how a path string is
 * split into the object it leads to and the variable name left at its end. SetUp places the same
 * m/a branch under level 0 and under level 2, so an answer from the wrong level shows up as a
 * different pointer. The base fixture has to start the runtime first, since both levels are made
 * through the player.
 */
#include "ui/tests/vex_test_host.h"

#include "ui/runtime/vex_target_path.h"

#include <string>

namespace {

class VexTargetPathTest : public VexTestHost {
  protected:
    void SetUp() override {
        VexTestHost::SetUp();
        level0 = VexPlayer::Get()->CreateMovieLevel(0);
        m = VexDisplayList::Place(level0, 1, QVStringC("m"), VEX_KIND_CIH_SPRITE);
        a = VexDisplayList::Place(m, 1, QVStringC("a"), VEX_KIND_CIH_SPRITE);
        level2 = VexPlayer::Get()->CreateMovieLevel(2);
        m2 = VexDisplayList::Place(level2, 1, QVStringC("m"), VEX_KIND_CIH_SPRITE);
        a2 = VexDisplayList::Place(m2, 1, QVStringC("a"), VEX_KIND_CIH_SPRITE);
    }
    static std::string Slash(VexCIH* i) {
        QVStringC s;
        VexTargetPath::Slash(i, s);
        return s.c_str();
    }
    static std::string Dotted(VexCIH* i) {
        QVStringC s;
        VexTargetPath::Dotted(i, s);
        return s.c_str();
    }
    VexCIH *level0, *m, *a, *level2, *m2, *a2;
};

TEST_F(VexTargetPathTest, BuildsBothNotations) {
    EXPECT_EQ(Slash(a), "/m/a");
    EXPECT_EQ(Dotted(a), "_level0.m.a");
    // Slash form leaves level 0 implied by the leading slash, while another level is spelled out
    // in front: a2 gives "_level2/m/a", not "/m/a".
    EXPECT_EQ(Slash(a2), "_level2/m/a");
    EXPECT_EQ(Dotted(a2), "_level2.m.a");
    EXPECT_EQ(Slash(level0), "/");
    EXPECT_EQ(Dotted(level0), "_level0");
    EXPECT_STREQ(Text(a).c_str(), "_level0.m.a"); // the text of a display instance
}

TEST_F(VexTargetPathTest, UnnamedInstancesAreNamedOnTheWay) {
    VexCIH* unnamed = VexDisplayList::Place(m, 2, QVStringC(), VEX_KIND_CIH_SPRITE, 5);
    EXPECT_EQ(Dotted(unnamed), "_level0.m.instance5");
    // Building the path stored the generated name on the instance, so the lookup by name below
    // finds it. Dotted therefore has to run first.
    EXPECT_STREQ(unnamed->Name().c_str(), "instance5");
    EXPECT_EQ(VexObject::ResolveName(m, QVStringC("instance5")), unnamed);
}

TEST_F(VexTargetPathTest, ParsesPathsAndVariables) {
    VexObject* elsewhere = VexObject::Create();
    VexValue* object = nullptr;
    QVStringC variable;
    // A leading slash starts at the level root, so a start object outside the display tree does no
    // harm. Parse returns true when a colon marks the variable; without one it returns false but
    // still fills both outputs.
    EXPECT_TRUE(VexTargetPath::Parse(elsewhere, nullptr, "/m:count", &object, variable));
    EXPECT_EQ(object, m);
    EXPECT_STREQ(variable.c_str(), "count");

    // The last segment is left as the variable name.
    EXPECT_FALSE(VexTargetPath::Parse(level0, nullptr, "m.a", &object, variable));
    EXPECT_EQ(object, m);
    EXPECT_STREQ(variable.c_str(), "a");

    EXPECT_FALSE(VexTargetPath::Parse(level0, nullptr, "m/a/score", &object, variable));
    EXPECT_EQ(object, a);
    EXPECT_STREQ(variable.c_str(), "score"); // the unresolved last segment

    EXPECT_FALSE(VexTargetPath::Parse(level0, nullptr, "_level2.m.a.x", &object, variable));
    EXPECT_EQ(object, a2);

    EXPECT_TRUE(VexTargetPath::Parse(a, nullptr, "/:x", &object, variable));
    EXPECT_EQ(object, level0);
    EXPECT_STREQ(variable.c_str(), "x");

    // A name the scope object holds is found from the scope for the first segment only.
    VexObject* scope = VexObject::Create();
    scope->Set(QVStringC("alias"), m2);
    // "alias" is found in the scope and gives m2, then "a" is looked up in m2 and "x" is left as
    // the variable. With a single segment, as in "total", the scope itself is the object.
    EXPECT_FALSE(VexTargetPath::Parse(level0, scope, "alias.a.x", &object, variable));
    EXPECT_EQ(object, a2);
    EXPECT_FALSE(VexTargetPath::Parse(level0, scope, "total", &object, variable));
    EXPECT_EQ(object, scope);
    EXPECT_STREQ(variable.c_str(), "total");
}

TEST_F(VexTargetPathTest, MissingSegmentsAndLongNames) {
    // Starts non-null, so the null checks below prove that Parse overwrites the output on failure.
    VexValue* object = a;
    QVStringC variable;
    VexTargetPath::Parse(level0, nullptr, "nothing.a", &object, variable);
    EXPECT_EQ(object, nullptr);
    VexTargetPath::Parse(level0, nullptr, "m/nothing/a", &object, variable);
    EXPECT_EQ(object, nullptr);

    // Names and variables far beyond 255 bytes are taken whole.
    const std::string longName(600, 'q');
    VexDisplayList::Place(level0, 3, QVStringC(longName.c_str()), VEX_KIND_CIH_SPRITE);
    const std::string path = "/" + longName + ":" + std::string(400, 'v');
    // A leading slash needs neither a start object nor a scope. A null path, further down, also
    // clears the object.
    EXPECT_TRUE(VexTargetPath::Parse(nullptr, nullptr, path.c_str(), &object, variable));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(variable.Size(), 400);
    EXPECT_FALSE(VexTargetPath::Parse(nullptr, nullptr, nullptr, &object, variable));
    EXPECT_EQ(object, nullptr);
}

} // namespace
