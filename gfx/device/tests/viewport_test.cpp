// Viewports: the visible part of a request and its projection terms, nesting, culling and the
// matrix helpers.
#include "gfx/device/tests/recording_display.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/viewport.h"

namespace {

using namespace gfx_test;

class Viewports : public RecordingDisplay {};

TEST_F(Viewports, VisibleRectangleAndProjectionTerms) {
    // Lower-case x, y, w, h are the request; the upper-case ones are the device rectangle expected
    // after clipping to 640 x 480. left and right are the first two edge ratios.
    struct Case {
        float x, y, w, h;
        uint32_t X, Y, W, H;
        float scaleX, offsetX, left, right;
    };
    // In the second row 0 to 320 stays visible: the scale is 640 / 320 = 2, the requested centre
    // is 0 and the visible one 160, so the offset is 2 * (0 - 160) / 320 = -1. The last row misses
    // the target and gets an empty rectangle with neutral terms.
    const Case cases[] = {
        {0, 0, 640, 480, 0, 0, 640, 480, 1.0f, 0.0f, 1.0f, 1.0f},
        {-320, 0, 640, 480, 0, 0, 320, 480, 2.0f, -1.0f, 0.0f, 1.0f},
        {320, 0, 640, 480, 320, 0, 320, 480, 2.0f, 1.0f, 1.0f, 0.0f},
        {700, 0, 100, 100, 0, 0, 0, 0, 1.0f, 0.0f, 1.0f, 1.0f},
    };
    QVGL::ViewPort* vp = display_->CreateViewPort();
    for (const Case& c : cases) {
        vp->SetViewport(c.x, c.y, c.w, c.h, 0.0f, 1.0f);
        const port::gpu::Viewport& d = vp->DeviceViewport();
        EXPECT_EQ(d.X, c.X);
        EXPECT_EQ(d.Y, c.Y);
        EXPECT_EQ(d.Width, c.W);
        EXPECT_EQ(d.Height, c.H);
        EXPECT_FLOAT_EQ(vp->ScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(vp->OffsetX(), c.offsetX);
        EXPECT_FLOAT_EQ(vp->EdgeRatios()[0], c.left);
        EXPECT_FLOAT_EQ(vp->EdgeRatios()[1], c.right);
    }
    // The clipped half shows its share of the full image: the projection is scaled and shifted.
    vp->SetViewport(-320, 0, 640, 480, 0.0f, 1.0f);
    // Has to follow SetViewport, whose scale and offset it folds in. A 90 degree view has a scale
    // of 1 / tan(45) = 1, doubled across by the clipping; m[2][0] is the offset -1 negated.
    vp->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    const Matrix44& p = vp->GetProjectionMatrix();
    EXPECT_NEAR(p.m[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(p.m[1][1], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.m[2][0], 1.0f);
    EXPECT_FLOAT_EQ(p.m[2][3], -1.0f);
}

TEST_F(Viewports, BeginningAnotherEndsTheActiveOneAndEndingRestoresIt) {
    QVGL::ViewPort* a = display_->CreateViewPort();
    QVGL::ViewPort* b = display_->CreateViewPort();
    a->SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
    b->SetViewport(10, 20, 100, 50, 0.0f, 1.0f);
    a->Begin();
    // Begin on b ends a, and b remembers a for its own End. That accounts for the three groups of
    // target, scene and viewport calls expected below.
    b->Begin();
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(display_->GetCurrentViewPort(), b);
    b->End();
    EXPECT_TRUE(a->IsActive());
    EXPECT_EQ(display_->GetCurrentViewPort(), a);
    a->End();
    const std::vector<std::string> want = {
        "SetRenderTarget(1,2)", "BeginScene()", "SetViewport(0,0,640,480,0,1)",  "EndScene()",
        "SetRenderTarget(1,2)", "BeginScene()", "SetViewport(10,20,100,50,0,1)", "EndScene()",
        "SetRenderTarget(1,2)", "BeginScene()", "SetViewport(0,0,640,480,0,1)",  "EndScene()"};
    std::vector<std::string> got = Calls();
    // Surface numbers depend on what was made before; compare the shapes of the calls.
    for (std::string& s : got)
        if (s.rfind("SetRenderTarget(", 0) == 0) s = "SetRenderTarget(1,2)";
    EXPECT_EQ(got, want);
    // From the 640 x 480 viewport begun last: -640 / 2 here and -2 / 480 in entry 3.
    EXPECT_FLOAT_EQ(QVGL::RenderMethodConstants::gScreenInfo[0], -320.0f);
    EXPECT_FLOAT_EQ(QVGL::RenderMethodConstants::gScreenInfo[3], -2.0f / 480.0f);
}

TEST_F(Viewports, BeginPublishesTheMatricesAndClearUsesTheViewportValues) {
    QVGL::ViewPort* vp = display_->CreateViewPort();
    vp->SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
    Matrix44 view;
    QVGL::MatrixSetTranslation(&view, 1.0f, 2.0f, 3.0f);
    vp->SetViewMatrix(view);
    vp->SetClearColour(0xFF204060u);
    vp->Begin();
    EXPECT_FLOAT_EQ(QVGL::ViewPort::gpViewMatrix.m[3][2], 3.0f);
    // No projection has been set, so it is still the identity and the product equals the view
    // matrix, with its translation in row 3.
    EXPECT_FLOAT_EQ(QVGL::ViewPort::gpViewProjectionMatrix.m[3][1], 2.0f);
    rec::GetLog().clear();
    vp->Clear(0xFF);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Clear(0,7,0xff204060,1,0)"}));
    vp->End();
    uint32_t found = 0;
    EXPECT_EQ(QVGL::SymbolPool::FindSymbol("QVGL::ViewPort::gpViewMatrix", &found),
              &QVGL::ViewPort::gpViewMatrix);
    EXPECT_EQ(found, 1u);
}

TEST_F(Viewports, SphereCulling) {
    QVGL::ViewPort* vp = display_->CreateViewPort();
    vp->SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
    vp->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    // TestSphere reads the shared view matrix that Begin publishes; End leaves it in place, so the
    // checks can follow it.
    vp->Begin();
    vp->End();
    EXPECT_TRUE(vp->TestSphere(Vector3{0, 0, -10}, 1.0f));
    EXPECT_FALSE(vp->TestSphere(Vector3{0, 0, 10}, 1.0f));   // behind the camera
    EXPECT_FALSE(vp->TestSphere(Vector3{0, 0, -200}, 1.0f)); // past the far plane
    // At z = -10 the right edge lies at x = 10; the centre is 40 past it, about 28 measured square
    // to the plane, against a radius of 1.
    EXPECT_FALSE(vp->TestSphere(Vector3{50, 0, -10}, 1.0f)); // far to the right
    EXPECT_FALSE(vp->TestSphere(Vector3{0, 50, -10}, 1.0f)); // far above
    vp->SetOrthoProjection(1.0f, 100.0f);
    EXPECT_TRUE(vp->TestSphere(Vector3{50, 0, -10}, 1.0f)); // only near and far count
    EXPECT_FALSE(vp->TestSphere(Vector3{50, 0, -200}, 1.0f));
}

TEST(MatrixHelpers, NearlySingularMatrixIsLeftAlone) {
    Matrix44 m, out;
    QVGL::MatrixSetScale(&m, 0.000005f, 1.0f, 1.0f, 1.0f);
    QVGL::MatrixSetScale(&out, 7.0f, 7.0f, 7.0f, 7.0f);
    // The determinant lies within 0.00001 of zero, so it is returned and out keeps its sevens.
    EXPECT_FLOAT_EQ(QVGL::MatrixInverse(&m, &out), 0.000005f);
    EXPECT_FLOAT_EQ(out.m[0][0], 7.0f);

    Matrix44 t;
    QVGL::MatrixSetTranslation(&t, 1.0f, 2.0f, 3.0f);
    QVGL::MatrixScale(&t, 2.0f, 2.0f, 2.0f, 1.0f);
    Matrix44 inv;
    // The scale comes after the translation, so the offset becomes (2, 4, 6), and the determinant
    // is 2 * 2 * 2 * 1 = 8.
    EXPECT_FLOAT_EQ(QVGL::MatrixInverse(&t, &inv), 8.0f);
    QVGL::MatrixPostMultiply(&inv, &t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(inv.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
}

TEST(LightArrayTest, ScaleAndRotateKeepTheQuadraticForm) {
    QVGL::LightArray a;
    a.Clear();
    a.entries[1][0] = 1.0f; // red: x^2
    a.entries[7][0] = 1.0f; // red: x
    a.Scale(2.0f, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(a.entries[1][0], 2.0f);
    Matrix44 swap; // rows map x -> y
    QVGL::MatrixSetIdentity(&swap);
    swap.m[0][0] = 0;
    swap.m[0][1] = 1;
    swap.m[1][0] = 1;
    swap.m[1][1] = 0;
    a.Rotate(swap);
    // Swapping x and y moves the coefficient of x^2, doubled to 2 by Scale, to y^2 (entry 2), and
    // that of x to y (entry 8).
    EXPECT_FLOAT_EQ(a.entries[1][0], 0.0f);
    EXPECT_FLOAT_EQ(a.entries[2][0], 2.0f);
    EXPECT_FLOAT_EQ(a.entries[8][0], 2.0f);
}

TEST_F(Viewports, FrustumCullsBoxesOutsideTheVolume) {
    QVGL::ViewPort* vp = display_->CreateViewPort();
    vp->SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
    vp->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    vp->Begin();
    QVGL::ViewFrustum f{};
    // Build takes the viewport from the current target, so it has to run between Begin and End.
    f.Build();
    vp->End();
    EXPECT_TRUE(f.TestBox(Vector3{-1, -1, -11}, Vector3{1, 1, -9}));
    EXPECT_FALSE(f.TestBox(Vector3{-1, -1, 5}, Vector3{1, 1, 7}));
    EXPECT_FALSE(f.TestBox(Vector3{40, -1, -11}, Vector3{42, 1, -9}));
}

} // namespace
