// The full-screen videos' file search and skip rule.
#include "frontend/gui_video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks the row up by title and turns its candidate names into strings. An unknown title gives an
// empty list, so a missing row fails the comparison instead of dereferencing null.
std::vector<std::string> videoNamesFor(const char* video, const char* lang, const char* enc) {
    const GuiVideoRow* row = GuiFindVideoRow(video);
    if (!row) return {};
    char names[6][64];
    const int n = GuiVideoCandidates(*row, lang, enc, names);
    return std::vector<std::string>(names, names + n);
}

TEST(GuiVideo, FilesAreTriedByLanguageThenEnglishThenNoneThenTheOtherLetter) {
    struct Case {
        const char* video;
        const char* lang;
        const char* enc;
        std::vector<std::string> names;
    };
    // The order for "intro", "fre", "n" is fren, engn, n, n again, then frep and engp: duplicates
    // stay in the list, and the bare letter is not tried with the other letter.
    const Case cases[] = {
        {"intro",
         "fre",
         "n",
         {"alocale\\int_fren.vp6", "alocale\\int_engn.vp6", "alocale\\int_n.vp6",
          "alocale\\int_n.vp6", "alocale\\int_frep.vp6", "alocale\\int_engp.vp6"}},
        // "N" in any case has "p" as its other letter; any other letter has "n".
        {"ATTRACT",
         "",
         "N",
         {"alocale\\attr_N.vp6", "alocale\\attr_engN.vp6", "alocale\\attr_N.vp6",
          "alocale\\attr_N.vp6", "alocale\\attr_p.vp6", "alocale\\attr_engp.vp6"}},
        {"QV_LOGO",
         "ger",
         "p",
         {"alocale\\qvl_gerp.vp6", "alocale\\qvl_engp.vp6", "alocale\\qvl_p.vp6",
          "alocale\\qvl_p.vp6", "alocale\\qvl_gern.vp6", "alocale\\qvl_engn.vp6"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoNamesFor(c.video, c.lang, c.enc), c.names) << c.video;
    EXPECT_EQ(GuiFindVideoRow("TUTORIAL"), nullptr);
    EXPECT_EQ(GuiFindVideoRow(nullptr), nullptr);
    // The intro and the attract loop may be skipped; the maker's logo may not.
    EXPECT_TRUE(GuiFindVideoRow("INTRO")->skippable);
    EXPECT_FALSE(GuiFindVideoRow("QV_LOGO")->skippable);
}

TEST(GuiVideo, APressSkipsOnlyAfterTheFirstTwentyAsksAndOnce) {
    GuiVideoSkipTest skip;
    // Each ask counts, pressed or not: presses at asks 1 to 20 are refused, ask 21 has no press,
    // ask 22 skips and ask 23 is refused again.
    for (int ask = 1; ask <= 20; ++ask)
        EXPECT_FALSE(skip.Ask(false, true)) << ask;
    EXPECT_FALSE(skip.Ask(false, false)) << "no press, no skip";
    EXPECT_TRUE(skip.Ask(false, true));
    EXPECT_FALSE(skip.Ask(false, true)) << "a skip answers once";

    // With the first argument true no press is needed, and the skip comes round at every 60th ask
    // instead of answering once.
    GuiVideoSkipTest automatic;
    std::vector<int> skippedAt;
    for (int ask = 1; ask <= 180; ++ask)
        if (automatic.Ask(true, false)) skippedAt.push_back(ask);
    EXPECT_EQ(skippedAt, (std::vector<int>{60, 120, 180}));
}

} // namespace
