/*
 * Checks the vertex transform, which works from installed global state: projection, rotation,
 * translation, strides and side arrays. Setters install a value, and XFORM_run then carries out
 * the steps named by its bits and returns those it really performed. XFORM_projectpoint handles
 * one point and serves as the reference for whole batches. The state keeps pointers to the
 * caller's data, so that data must outlive the runs that use it, and the fixture resets the state
 * around each test.
 */
#include "platform/maths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class XformTest : public ::testing::Test {
  protected:
    // Angles are given in turns, measured from the centre of the view to its edge: 0.125 is 45
    // degrees, hence 90 across.
    void SetUp() override {
        XFORM_reset();
        // 640 x 480 at (0, 0), near 1, far 101, 90 degrees across both ways.
        XFORM_setprojection(0, 0, 640, 480, 1.0f, 101.0f, 0.125f, 0.125f);
    }
    // The tests leave pointers to their own local arrays in the state, which must not be seen by
    // the next test.
    void TearDown() override { XFORM_reset(); }
};

TEST_F(XformTest, ProjectionFromTheViewport) {
    float x, y, depth, rhw;
    Vector3 centre{0, 0, 1};
    XFORM_projectpoint(&centre, &x, &y, &depth, &rhw, nullptr);
    // The centre lies at half of size minus one: 639 / 2 and 479 / 2.
    EXPECT_FLOAT_EQ(x, 319.5f);
    EXPECT_FLOAT_EQ(y, 239.5f);
    EXPECT_FLOAT_EQ(depth, 0.0f);
    EXPECT_FLOAT_EQ(rhw, 1.0f);
    // At 45 degrees the scale is (size - 1) / 2: the edge of the view.
    Vector3 edge{2, 2, 2};
    uint8_t code = 0xFF;
    XFORM_projectpoint(&edge, &x, &y, &depth, &rhw, &code);
    EXPECT_FLOAT_EQ(x, 319.5f + 319.5f);
    EXPECT_FLOAT_EQ(y, 239.5f - 239.5f);
    // Depth is linear between the planes: (2 - 1) / (101 - 1) = 0.01.
    EXPECT_FLOAT_EQ(depth, 0.01f);
    // A point exactly on the edge counts as inside. The code started at 0xFF, so a zero must have
    // been written.
    EXPECT_EQ(code, 0);
    Vector3 back;
    // Gives the point of the view ray at z = 1, so the edge point (2, 2, 2) comes back as (1, 1,
    // 1).
    XFORM_unproject(x, y, &back);
    EXPECT_FLOAT_EQ(back.x, 1.0f);
    EXPECT_FLOAT_EQ(back.y, 1.0f);
    EXPECT_EQ(back.z, 1.0f);

    // The aspect form derives the vertical angle from the sizes: equal scales.
    XFORM_setprojectionaspect(0, 0, 641, 481, 1.0f, 101.0f, 0.125f);
    XFORM_projectpoint(&edge, &x, &y, &depth, &rhw, nullptr);
    EXPECT_NEAR(x - 319.5f, 239.5f - y, 0.5f);
}

TEST_F(XformTest, ClipCodes) {
    struct Case {
        Vector3 p;
        uint8_t code;
    };
    // At z = 10 the view reaches 10 to each side, so 20 lies outside. Behind the eye the division
    // by a negative z swaps the sides: x = -20 at z = -10 projects to the right, and the XOR is
    // applied to that code.
    const Case cases[] = {
        {{0, 0, 10}, 0},
        {{-20, 0, 10}, CLIP_LEFT},
        {{20, 0, 10}, CLIP_RIGHT},
        {{0, 20, 10}, CLIP_TOP},
        {{0, -20, 10}, CLIP_BOTTOM},
        {{-20, 20, 10}, CLIP_LEFT | CLIP_TOP},
        {{0, 0, 0.5f}, CLIP_NEAR},
        {{0, 0, 200}, CLIP_FAR},
        {{0, 0, 101}, CLIP_FAR}, // depth exactly 1
        {{0, 0, -10}, 0x3D},     // behind the eye: codes XOR 0x3D
        {{-20, 0, -10}, 0x3D ^ CLIP_RIGHT},
    };
    std::vector<Vector3> points;
    for (const Case& c : cases)
        points.push_back(c.p);
    std::vector<ScreenVertex> out(points.size());
    std::vector<uint8_t> codes(points.size(), 0xAA);
    XFORM_setcliparray(codes.data());
    XFORM_setdeststride(sizeof(ScreenVertex));
    uint32_t used = XFORM_run(XFORM_PROJECT | XFORM_CLIPCODES, int32_t(points.size()),
                              points.data(), out.data());
    EXPECT_EQ(used, uint32_t(XFORM_PROJECT | XFORM_CLIPCODES));
    // The AND starts with every bit set and the OR with none, so neither starting value affects
    // the result.
    uint8_t all = 255, any = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(codes[i], cases[i].code) << "point " << i;
        uint8_t single;
        float x, y, d, r;
        // The single-point function must give the same code as the batch for each point.
        XFORM_projectpoint(&points[i], &x, &y, &d, &r, &single);
        EXPECT_EQ(single, cases[i].code) << "point " << i;
        all &= cases[i].code;
        any |= cases[i].code;
    }
    EXPECT_EQ(XFORM_clipand(), all);
    EXPECT_EQ(XFORM_clipor(), any);
}

TEST_F(XformTest, RotateTranslateProjectWithStrides) {
    Matrix33 rot;
    // A quarter turn followed by the move: (0, 0, 5) becomes (5, 0, 10), and (1, 2, 0) becomes (0,
    // 2, 9).
    MATRIX33_rotY(&rot, 0.25f); // row vectors: x goes to -z... and z to x
    Vector3 t{0, 0, 10};
    XFORM_setrotation(&rot);
    XFORM_settranslation(&t);
    // Source points 16 bytes apart with a marker word between them.
    struct Src {
        Vector3 p;
        float marker;
    } src[2] = {{{0, 0, 5}, 99}, {{1, 2, 0}, 99}};
    // The stride steps over the marker. With 12 bytes the second point would start at the marker
    // and read 99 as its x.
    XFORM_setsourcestride(sizeof(Src));
    XFORM_setdeststride(12);
    Vector3 rotated[2];
    EXPECT_EQ(XFORM_run(XFORM_ROTATE | XFORM_TRANSLATE, 2, src, rotated),
              uint32_t(XFORM_ROTATE | XFORM_TRANSLATE));
    EXPECT_NEAR(rotated[0].x, 5, 1e-6);
    EXPECT_NEAR(rotated[0].z, 10, 1e-6);
    EXPECT_NEAR(rotated[1].y, 2, 1e-6);
    EXPECT_NEAR(rotated[1].z, 9, 1e-6);

    // The full kernel with the view-space copy equals projecting the rotated points.
    ScreenVertex screen[2];
    Vector3 view[2];
    // Screen vertices are larger than the points written before, so the stride must change with
    // the output type.
    XFORM_setdeststride(sizeof(ScreenVertex));
    XFORM_setviewarray(view);
    EXPECT_EQ(
        XFORM_run(XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT | XFORM_VIEWSPACE, 2, src, screen),
        uint32_t(XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT | XFORM_VIEWSPACE));
    for (int i = 0; i < 2; ++i) {
        float x, y, d, r;
        XFORM_projectpoint(&rotated[i], &x, &y, &d, &r, nullptr);
        // Compared exactly, not within a tolerance: the batch and the single-point function must
        // agree to the last bit.
        EXPECT_EQ(screen[i].x, x);
        EXPECT_EQ(screen[i].y, y);
        EXPECT_EQ(screen[i].depth, d);
        EXPECT_EQ(screen[i].rhw, r);
        EXPECT_EQ(std::memcmp(&view[i], &rotated[i], sizeof(Vector3)), 0);
    }
}

TEST_F(XformTest, MissingStateDropsItsBitAndLaterStateCounts) {
    Vector3 src[1] = {{1, 2, 3}};
    Vector3 dst[1] = {{0, 0, 0}};
    XFORM_setdeststride(12);
    // After the reset neither a rotation nor a translation is installed, so both bits are dropped
    // and no step is left.
    EXPECT_EQ(XFORM_run(XFORM_ROTATE | XFORM_TRANSLATE, 1, src, dst), 0u);
    EXPECT_EQ(dst[0].x, 0.0f) << "nothing to do writes nothing";
    Vector3 t{10, 0, 0};
    // Setters return what was installed before, here nothing. A caller can use that to put the old
    // value back.
    EXPECT_EQ(XFORM_settranslation(&t), nullptr);
    EXPECT_EQ(XFORM_run(XFORM_ROTATE | XFORM_TRANSLATE, 1, src, dst), uint32_t(XFORM_TRANSLATE));
    EXPECT_EQ(dst[0].x, 11.0f);
    EXPECT_EQ(XFORM_settranslation(nullptr), &t);
    // Counts below 1 and missing arrays do nothing.
    EXPECT_EQ(XFORM_run(XFORM_PROJECT, 0, src, dst), 0u);
    EXPECT_EQ(XFORM_run(XFORM_PROJECT, -3, src, dst), 0u);
    EXPECT_EQ(XFORM_run(XFORM_PROJECT, 1, nullptr, dst), 0u);
    EXPECT_EQ(dst[0].x, 11.0f);
    // Strides of 0 take their defaults.
    EXPECT_EQ(XFORM_setsourcestride(0), 12);
    EXPECT_EQ(XFORM_setdeststride(0), 12);
    ScreenVertex wide[4] = {};
    Vector3 two[2] = {{0, 0, 2}, {0, 0, 4}};
    XFORM_run(XFORM_PROJECT, 2, two, wide);
    // A vertex takes 16 bytes, so a stride of 32 puts the second one in wide[2] with rhw 1 / 4,
    // and wide[1] is the untouched gap.
    EXPECT_FLOAT_EQ(wide[2].rhw, 0.25f) << "destination stride back at 32 bytes";
    EXPECT_EQ(wide[1].rhw, 0.0f);
}

TEST_F(XformTest, ZeroDepthWithoutRotation) {
    Vector3 src[1] = {{0, 0, 0}};
    ScreenVertex out[1];
    XFORM_setdeststride(sizeof(ScreenVertex));
    XFORM_run(XFORM_PROJECT, 1, src, out);
    // At depth 0 the reciprocal is replaced by a fixed finite value. It depends on the steps
    // chosen: 100000 when only projecting, 10000 once a translation takes part, even a zero one.
    EXPECT_EQ(out[0].rhw, 100000.0f);
    Vector3 t{0, 0, 0};
    XFORM_settranslation(&t);
    XFORM_run(XFORM_TRANSLATE | XFORM_PROJECT, 1, src, out);
    EXPECT_EQ(out[0].rhw, 10000.0f);
}

TEST_F(XformTest, IndexedWritesOnlyTheListedVertices) {
    Vector3 src[4] = {{0, 0, 1}, {0, 0, 2}, {0, 0, 4}, {0, 0, 8}};
    ScreenVertex out[4];
    std::memset(out, 0, sizeof out);
    uint8_t codes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The count passed to the run is the number of indices, not of vertices. Results and clip
    // codes go to the place of the vertex itself, so out[3] gets 1 / 8 and out[1] gets 1 / 2.
    const uint16_t indices[2] = {3, 1};
    XFORM_setindices(indices);
    XFORM_setcliparray(codes);
    XFORM_setdeststride(sizeof(ScreenVertex));
    EXPECT_EQ(XFORM_run(XFORM_INDEXED | XFORM_PROJECT | XFORM_CLIPCODES, 2, src, out),
              uint32_t(XFORM_INDEXED | XFORM_PROJECT | XFORM_CLIPCODES));
    EXPECT_EQ(out[0].rhw, 0.0f);
    EXPECT_EQ(out[1].rhw, 0.5f);
    EXPECT_EQ(out[2].rhw, 0.0f);
    EXPECT_EQ(out[3].rhw, 0.125f);
    EXPECT_EQ(codes[0], 0xAA);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes[3], 0);
}

TEST_F(XformTest, ExpandingPassCopiesVerticesAndCodes) {
    Vector3 src[3] = {{0, 0, 2}, {-50, 0, 2}, {0, 0, 4}};
    ScreenVertex out[3], copies[6];
    uint8_t codes[3], copyCodes[6];
    // Vertex 0 is copied twice, vertex 1 not at all and vertex 2 three times, packed one after
    // another: five copies, with the sixth place untouched.
    const uint8_t counts[3] = {2, 0, 3};
    std::memset(copies, 0, sizeof copies);
    std::memset(copyCodes, 0xAA, sizeof copyCodes);
    XFORM_setdeststride(sizeof(ScreenVertex));
    XFORM_setcliparray(codes);
    XFORM_setduplication(counts);
    XFORM_setduplicateoutput(copies);
    // Clip codes with the expansion need the flag array.
    EXPECT_EQ(XFORM_run(XFORM_PROJECT | XFORM_CLIPCODES | XFORM_EXPAND, 3, src, out),
              uint32_t(XFORM_PROJECT | XFORM_CLIPCODES));
    XFORM_setduplicateflags(copyCodes);
    EXPECT_EQ(XFORM_run(XFORM_PROJECT | XFORM_CLIPCODES | XFORM_EXPAND, 3, src, out),
              uint32_t(XFORM_PROJECT | XFORM_CLIPCODES | XFORM_EXPAND));
    const float rhw[5] = {0.5f, 0.5f, 0.25f, 0.25f, 0.25f};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(copies[j].rhw, rhw[j]) << j;
        EXPECT_EQ(copyCodes[j], 0) << j;
    }
    EXPECT_EQ(copyCodes[5], 0xAA);
    // A vertex with no copies is still transformed and gets its own clip code.
    EXPECT_EQ(codes[1], CLIP_LEFT);
    // Without clip codes the copies alone.
    std::memset(copies, 0, sizeof copies);
    EXPECT_EQ(XFORM_run(XFORM_PROJECT | XFORM_EXPAND, 3, src, out),
              uint32_t(XFORM_PROJECT | XFORM_EXPAND));
    EXPECT_EQ(copies[4].rhw, 0.25f);
}

TEST_F(XformTest, TransformPointsRestoresTheState) {
    Matrix33 installed, temporary;
    MATRIX33_identity(&installed);
    MATRIX33_rotZ(&temporary, 0.25f);
    Vector3 t{0, 0, 5};
    XFORM_setrotation(&installed);
    XFORM_settranslation(&t);
    // An unusual stride, so the last check can tell a restored value from a default.
    XFORM_setdeststride(40);
    Vector3 src[1] = {{1, 0, 0}}, dst[1];
    // Uses the given matrix for this call only, but keeps the installed translation: (1, 0, 0)
    // turns to (0, 1, 0) and moves to z = 5.
    XFORM_transformpoints(1, src, &temporary, dst);
    EXPECT_NEAR(dst[0].y, 1.0f, 1e-6);
    EXPECT_EQ(dst[0].z, 5.0f);
    ScreenVertex screen[1];
    XFORM_transformpointsfull(1, src, &temporary, screen);
    EXPECT_FLOAT_EQ(screen[0].rhw, 0.2f);
    // The setters return the previous values, which shows that both the matrix and the stride were
    // put back.
    EXPECT_EQ(XFORM_setrotation(nullptr), &installed);
    EXPECT_EQ(XFORM_setdeststride(32), 40);
}

} // namespace
