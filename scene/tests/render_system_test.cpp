// Scene rendering's start.
#include "gfx/text/font_driver.h"
#include "image/bitfont.h"
#include "scene/render_system.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderSystem, StartingInstallsTheLibrarysFontDriver) {
    const BitFontDriver* defaults = BITFONT_setDriver(nullptr);
    ASSERT_NE(defaults, QVGL::Font::Driver().operations);
    RM_globalInit();
    EXPECT_EQ(BITFONT_driver(), QVGL::Font::Driver().operations);
    BITFONT_setDriver(nullptr);
}

} // namespace
