// Render states: applying sends only what differs from the cache; the text form and its
// enumeration names.
#include "gfx/device/error_report.h"
#include "gfx/device/tests/recording_display.h"

#include <cstdio>

namespace {

using namespace gfx_test;

// Collects every report of a test, so comparing the whole text also shows that nothing else was
// reported.
std::string gReported;
void captureError(const char* format, va_list args) {
    char buffer[256];
    // Cuts a report longer than 255 characters to fit the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    gReported += buffer;
}

class GeoPrim : public RecordingDisplay {
  protected:
    void SetUp() override {
        RecordingDisplay::SetUp();
        gReported.clear();
        QVGL::SetErrorHandler(&captureError);
    }
    void TearDown() override {
        // The handler is global and would otherwise stay installed for tests that do not use this
        // fixture.
        QVGL::SetErrorHandler(nullptr);
        RecordingDisplay::TearDown();
    }
};

TEST_F(GeoPrim, ApplyingTheSameStateTwiceSendsNothingTheSecondTime) {
    QVGL::GeoPrimState s;
    s.SetDefaults();
    s.Apply();
    EXPECT_FALSE(rec::GetLog().calls.empty());
    rec::GetLog().clear();
    s.Apply();
    EXPECT_TRUE(rec::GetLog().calls.empty());
    // Changes a single field, so exactly one state differs from the cache and one call is
    // expected.
    s.SetCullEnable(1);
    s.Apply();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(22,3)"}));
    EXPECT_EQ(QVGL::Device::GetPrimitiveType(), 4u);
}

// Patch segments start at 1 in the cache, so the default needs no call.
TEST_F(GeoPrim, FirstApplyAfterAResetSendsEveryState) {
    QVGL::GeoPrimState s;
    s.SetDefaults();
    // Set explicitly because the default follows the display's own setting, which would make the
    // first expected call depend on it.
    s.depthWrite = 1;
    // Forgets the cached values without sending anything, so the calls listed below all come from
    // Apply.
    QVGL::GeoPrimState::ResetCache();
    s.Apply();
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "SetRenderState(14,1)", "SetRenderState(8,3)", "SetRenderState(171,1)",
                           "SetRenderState(22,1)", "SetRenderState(9,2)", "SetRenderState(29,0)",
                           "SetRenderState(23,4)", "SetRenderState(19,5)", "SetRenderState(20,6)",
                           "SetRenderState(15,1)", "SetRenderState(24,16)", "SetRenderState(25,5)",
                           "SetRenderState(27,0)"}));
}

TEST_F(GeoPrim, DisplayDefaultDepthWriteTakesEffectAfterAnExplicitOne) {
    // Gives the display a default of off. A state that keeps its own default, such as byDisplay
    // below, must follow it.
    display_->SetDepthWriteEnable(0);
    QVGL::GeoPrimState on, byDisplay;
    on.SetDefaults();
    on.SetZWriteEnable(1);
    byDisplay.SetDefaults();
    // Leaves depth writes on in the cache, so the next state has to send the display's 0 and may
    // not treat its default as "no change".
    on.Apply();
    rec::GetLog().clear();
    byDisplay.Apply();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(14,0)"}));
    rec::GetLog().clear();
    display_->SetDepthWriteEnable(0); // the shared cache already holds it
    EXPECT_TRUE(rec::GetLog().calls.empty());
}

TEST_F(GeoPrim, TextureDisabledUnbindsEveryBoundStage) {
    int texture = 0;
    // Any address other than null will do, since the table holds plain pointers; a local variable
    // stands in for a texture.
    QVGL::StageTextures::Set(2, &texture);
    QVGL::GeoPrimState s;
    s.SetDefaults();
    s.SetTextureEnable(0);
    s.Apply();
    // Only stage 2 had a texture, so the seven empty stages cause no calls.
    EXPECT_EQ(Calls(rec::Op::SetTexture), (std::vector<std::string>{"SetTexture(2)"}));
    EXPECT_EQ(QVGL::StageTextures::Get(2), nullptr);
}

TEST(GeoPrimSetters, BlendPresetsAndUnknownMode) {
    QVGL::GeoPrimState s;
    s.SetDefaults();
    EXPECT_TRUE(s.SetAlphaBlendMode(5));
    EXPECT_EQ(s.sourceBlend, 2u);
    EXPECT_EQ(s.destinationBlend, 2u);
    EXPECT_EQ(s.blendOperation, 3u);
    // An unknown mode is refused but still recorded as the mode, while the blend factors keep the
    // values from preset 5.
    EXPECT_FALSE(s.SetAlphaBlendMode(7));
    EXPECT_EQ(s.alphaBlendMode, 7u);
    EXPECT_EQ(s.sourceBlend, 2u);
    EXPECT_TRUE(s.SetZWriteEnable(0xFF));
    // The value is stored whole and not reduced to 1.
    EXPECT_EQ(s.depthWrite, 255);
    EXPECT_FALSE(QVGL::GeoPrimState::Unsupported(3));
}

TEST(TextEntries, ParseCutsNamesAndValues) {
    QVGL::TextEntryList* list =
        QVGL::TextEntryList::Parse("SetShading=1;PCEXTOBJ_SetAlphaBlend=QVGL::PCBF_ONE,"
                                   "QVGL::PCBF_ZERO,QVGL::PCBO_ADD");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2u);
    EXPECT_TRUE(list->entries[0].Is("SetShading", 1));
    EXPECT_STREQ(list->entries[0].values[0], "1");
    EXPECT_TRUE(list->entries[1].Is("PCEXTOBJ_SetAlphaBlend", 3));
    EXPECT_STREQ(list->entries[1].values[2], "QVGL::PCBO_ADD");
    QVGL::TextEntryList::Release(list);

    // Empty pieces, a piece without a name and a name without "=" are all dropped, leaving only A.
    // Its second "=" starts neither a new entry nor a third value.
    list = QVGL::TextEntryList::Parse(";;=,stray;A=1,2=3;B");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1u);
    EXPECT_TRUE(list->entries[0].Is("A", 2));
    QVGL::TextEntryList::Release(list);
    EXPECT_EQ(QVGL::ParseTrue("true"), 1u);
    // The comparison is case-sensitive.
    EXPECT_EQ(QVGL::ParseTrue("True"), 0u);
}

TEST_F(GeoPrim, ConstructFromTextAppliesThePCEntries) {
    uint8_t uid = 0;
    QVGL::GeoPrimState* s = QVGL::GeoPrimState::Construct(
        "UID=7;PCEXTOBJ_SetCullDirection=QVGL::PCCD_CW;PCEXTOBJ_SetFillMode=QVGL::PCFM_WIREFRAME;"
        "PCEXTOBJ_SetAlphaBlend=QVGL::PCBF_ONE,QVGL::PCBF_ZERO;"
        "PCEXTOBJ_SetNumPatchSegments=4.5;PCEXTOBJ_SetZWritesEnable=false",
        &uid);
    ASSERT_NE(s, nullptr);
    // The flag says that a UID entry was present; it is not the 7 from the text.
    EXPECT_EQ(uid, 1);
    EXPECT_EQ(s->cullDirection, 0u);
    EXPECT_EQ(s->fillMode, 2u);
    // Two values for a three-value entry: nothing changes.
    EXPECT_EQ(s->sourceBlend, 5u);
    EXPECT_EQ(s->destinationBlend, 6u);
    // Patch segments are parsed as a float, so the fraction survives.
    EXPECT_FLOAT_EQ(s->patchSegments, 4.5f);
    EXPECT_EQ(s->depthWrite, 0);
    QVGL::GeoPrimState::Destruct(s);
}

TEST_F(GeoPrim, InvalidEnumerationTextIsReportedAndYieldsZero) {
    EXPECT_EQ(QVGL::GeoPrimState::ParsePCValue("QVGL::PCBF_INVSRCALPHA"), 6u);
    // A name has to match as a whole: PCBF_ONE is a known value, but one extra letter makes it
    // invalid.
    EXPECT_EQ(QVGL::GeoPrimState::ParsePCValue("QVGL::PCBF_ONEX"), 0u);
    // The valid name parsed first must add nothing, so the text holds just this one report, with
    // its line break.
    EXPECT_EQ(gReported, "INTERNAL ERROR: Invalid GeoPrimState value QVGL::PCBF_ONEX\n");
}

} // namespace
