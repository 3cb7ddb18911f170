/*
 * Compares the placeholder model bytes built into the program with what the model writer makes
 * now. On a mismatch it prints the writer's bytes to standard error as comma-separated decimals,
 * 24 to a line.
 */
#include "scene/sgsm/scene_runner.h"
#include "tools/lib/scene_models.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The program's placeholder bytes are the writer's: a change to the model format shows here.
TEST(PlaceholderModel, IsWhatTheWriterMakes) {
    const std::vector<uint8_t> expected =
        Tools::buildModelObject({Tools::placeholderModelSource()});
    uint32_t size = 0;
    const uint8_t* bytes = SGSM_placeholderModel(&size);
    const std::vector<uint8_t> actual(bytes, bytes + size);
    if (actual != expected) {
        std::string text;
        for (size_t i = 0; i < expected.size(); ++i) {
            char b[8];
            // The longest piece, "255," with a newline and the terminator, takes 6 of the 8 bytes.
            std::snprintf(b, sizeof b, "%u,%s", expected[i], i % 24 == 23 ? "\n" : "");
            text += b;
        }
        std::fprintf(stderr, "PLACEHOLDER-BEGIN\n%s\nPLACEHOLDER-END\n", text.c_str());
    }
    EXPECT_EQ(actual, expected);
}
