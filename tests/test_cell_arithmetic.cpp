// The cells' 8-bit arithmetic and lattice geometry on their own, without a
// GL context: the rounding of the three-pass drawing's 8-bit buffers, the
// packing of grey rows into texels (the SSE2 passes and the tail alike), and
// which cell and texel each window pixel takes under a transform.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cells/composite.h"
#include "cells/lattice_geometry.h"

using namespace ofCells;

namespace {

// a * b / 255 to the nearest, as an 8-bit buffer holds a product.
int rounded(double v) { return static_cast<int>(std::floor(v + 0.5)); }
int product8(int a, int b) { return rounded(a * b / 255.0); }

std::vector<unsigned char> randomBytes(std::mt19937& random, size_t n) {
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(random() & 0xff);
  return v;
}

// The four bytes of a texel as they lie in memory: red, green, blue, alpha.
std::vector<int> bytesOf(uint32_t texel) {
  unsigned char b[4];
  std::memcpy(b, &texel, 4);
  return {b[0], b[1], b[2], b[3]};
}

TEST(CellArithmetic, ProductsRoundToTheNearestEightBitValue) {
  for (int a = 0; a <= 255; ++a)
    for (int b = 0; b <= 255; ++b) ASSERT_EQ(mul255(a, b), product8(a, b)) << a << " * " << b;
}

TEST(CellArithmetic, TintedLayerRunsFromTheTintAtBlackToWhiteAtWhite) {
  for (int t = 0; t <= 255; ++t) {
    EXPECT_EQ(tintedLayer(t, 0), t);
    EXPECT_EQ(tintedLayer(t, 255), 255);
    for (int g = 0; g <= 255; g += 17) EXPECT_EQ(tintedLayer(t, g), t + product8(g, 255 - t)) << t << ", " << g;
  }
}

// Lengths below, at and past the sixteen texels of a pass.
TEST(CellArithmetic, PackedTexelsHoldTheThreeGreyRowsAndTheAlpha) {
  std::mt19937 random(5);
  for (int n = 0; n <= 50; ++n) {
    auto g0 = randomBytes(random, n), g1 = randomBytes(random, n), g2 = randomBytes(random, n);
    std::vector<uint32_t> out(static_cast<size_t>(n) + 1, 0x12345678u);
    packTexels(out.data(), g0.data(), g1.data(), g2.data(), n, 0x9a000000u);
    for (int u = 0; u < n; ++u)
      ASSERT_EQ(bytesOf(out[u]), (std::vector<int>{g0[u], g1[u], g2[u], 0x9a})) << "texel " << u << " of " << n;
    EXPECT_EQ(out[n], 0x12345678u) << "nothing written past the row";
  }
}

struct CompositeCase {
  const char* name;
  bool still;
  int tints[3];
  int tone[4];
  int under[4];
  int alpha;
};

class CpuCompositePixels : public ::testing::TestWithParam<CompositeCase> {};

// The composite as the three passes form it: each grey a tinted layer, each
// layer multiplied into the target in 8 bits, the target's alpha taking the
// cell's alpha once a layer; a still, its grey times its colour.
std::vector<int> expected(const CompositeCase& c, int g0, int g1, int g2) {
  if (c.still) return {product8(g0, c.tone[0]), product8(g0, c.tone[1]), product8(g0, c.tone[2]), c.tone[3]};
  const int g[3] = {g0, g1, g2};
  std::vector<int> p = {c.under[0], c.under[1], c.under[2], c.under[3]};
  for (int k = 0; k < 3; ++k) {
    const int tint[3] = {(c.tints[k] >> 16) & 0xff, (c.tints[k] >> 8) & 0xff, c.tints[k] & 0xff};
    for (int ch = 0; ch < 3; ++ch) p[ch] = product8(p[ch], rounded(tint[ch] + g[k] * (255 - tint[ch]) / 255.0));
    p[3] = product8(p[3], c.alpha);
  }
  return p;
}

TEST_P(CpuCompositePixels, AreTheEightBitStepsOfTheThreePassDrawing) {
  const CompositeCase& c = GetParam();
  const CpuComposite composite(c.still, c.tints, c.tone, c.under);
  std::mt19937 random(11);
  for (int n : {1, 15, 16, 17, 37, 64}) {
    auto g0 = randomBytes(random, n), g1 = randomBytes(random, n), g2 = randomBytes(random, n);
    const unsigned char* grey[3] = {g0.data(), g1.data(), g2.data()};
    std::vector<uint32_t> out(static_cast<size_t>(n));
    composite.run(grey, c.alpha, out.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(bytesOf(out[i]), expected(c, g0[i], g1[i], g2[i])) << "pixel " << i << " of " << n;
  }
  std::vector<uint32_t> empty(19);
  composite.fill(empty.data(), 19);
  for (uint32_t p : empty)
    EXPECT_EQ(bytesOf(p), (std::vector<int>{c.under[0], c.under[1], c.under[2], c.under[3]})) << "where no cell is";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CpuCompositePixels,
    ::testing::Values(
        CompositeCase{
            "CompositeOverWhite", false, {0xc537b7, 0xffd832, 0x27a7df}, {0, 0, 0, 0}, {255, 255, 255, 255}, 255},
        CompositeCase{
            "FaintCompositeOverAColour", false, {0xc537b7, 0xffd832, 0x27a7df}, {0, 0, 0, 0}, {90, 200, 160, 128}, 77},
        CompositeCase{"CompositeOfBlackAndWhiteTints",
                      false,
                      {0x000000, 0xffffff, 0xff0000},
                      {0, 0, 0, 0},
                      {200, 60, 30, 255},
                      0},
        CompositeCase{"StillInAColour", true, {0, 0, 0}, {255, 128, 3, 50}, {255, 255, 255, 255}, 255},
        CompositeCase{"StillInWhite", true, {0, 0, 0}, {255, 255, 255, 255}, {40, 40, 220, 255}, 255}),
    [](const auto& info) { return std::string(info.param.name); });

// A window of w by h pixels with its origin at the top left, as the frame
// draws, under a scale and a translation (column-major matrices).
struct Transform {
  float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float projection[16] = {};
  int viewport[4] = {0, 0, 0, 0};
  Transform(int w, int h, float sx, float sy, float tx, float ty) {
    modelview[0] = sx;
    modelview[5] = sy;
    modelview[12] = tx;
    modelview[13] = ty;
    projection[0] = 2.0f / float(w);
    projection[5] = -2.0f / float(h);
    projection[10] = -1;
    projection[12] = -1;
    projection[13] = 1;
    projection[15] = 1;
    viewport[2] = w;
    viewport[3] = h;
  }
};

TEST(LatticeGeometry, AScaledFrameMapsEachAxisOnItsOwnWithWindowRowsFromTheBottom) {
  struct Case {
    float scale, tx, ty;
    bool exact;
  };
  for (const Case& c : {Case{1, 0, 0, true}, Case{1.25f, 0, 0, false}, Case{2.0f / 3.0f, 0, 0, false},
                        Case{1, 3, 7, true}, Case{1, 0.5f, 0, false}}) {
    Transform t(1280, 720, c.scale, c.scale, c.tx, c.ty);
    AxisMaps m;
    ASSERT_TRUE(separableTransform(t.modelview, t.projection, t.viewport, m));
    EXPECT_NEAR(m.ax, c.scale, 1e-6);
    EXPECT_NEAR(m.bx, c.tx, 1e-4);
    EXPECT_NEAR(m.ay, -c.scale, 1e-6);
    EXPECT_NEAR(m.by, 720 - c.ty, 1e-4);
    EXPECT_EQ(m.viewport[2], 1280);
    EXPECT_EQ(pixelExact(m), c.exact) << "scale " << c.scale << " offset " << c.tx;
  }
  // A window whose projection float holds exactly.
  Transform mirrored(1024, 512, -1, 1, 1024, 0);
  AxisMaps m;
  ASSERT_TRUE(separableTransform(mirrored.modelview, mirrored.projection, mirrored.viewport, m));
  EXPECT_NEAR(m.ax, -1, 1e-9);
  EXPECT_NEAR(m.bx, 1024, 1e-9);
  EXPECT_TRUE(pixelExact(m));
}

TEST(LatticeGeometry, ARotationDoesNotMapTheAxesOnTheirOwn) {
  Transform t(1280, 720, 1, 1, 0, 0);
  t.modelview[0] = t.modelview[5] = std::cos(0.3f);
  t.modelview[1] = std::sin(0.3f);
  t.modelview[4] = -std::sin(0.3f);
  AxisMaps m;
  EXPECT_FALSE(separableTransform(t.modelview, t.projection, t.viewport, m));
}

TEST(LatticeGeometry, OnePixelPerTexelTakesTheTexelUnderItUprightOrMirrored) {
  std::vector<int> texels;
  texelTable(texels, 0, 1280, 1, 0, 320, 0, 3, true);
  ASSERT_EQ(texels.size(), 1280u);
  for (int i = 0; i < 1280; ++i) ASSERT_EQ(texels[i], i);
  texelTable(texels, 0, 1280, -1, 1280, 320, 0, 3, true);
  for (int i = 0; i < 1280; ++i) ASSERT_EQ(texels[i], 1279 - i);
  // Counted from the box's first spot.
  texelTable(texels, 320, 640, 1, 0, 320, 1, 2, true);
  for (int i = 0; i < 640; ++i) ASSERT_EQ(texels[i], i);
}

// Cells of 5 at half size: the edge between the first two cells runs
// through the centre of window pixel 2, which goes to the cell the
// rasteriser's rule gives it.
TEST(LatticeGeometry, APixelCentreOnAnEdgeGoesWhereTheEdgeRuleSays) {
  std::vector<int> texels;
  texelTable(texels, 0, 5, 0.5, 0, 5, 0, 1, true);
  EXPECT_EQ(texels[2], 5) << "the cell above the edge, its first texel";
  texelTable(texels, 0, 5, 0.5, 0, 5, 0, 1, false);
  EXPECT_EQ(texels[2], 4) << "the cell below the edge, its last texel";
  for (bool low : {true, false}) {
    texelTable(texels, 0, 5, 0.5, 0, 5, 0, 1, low);
    EXPECT_EQ(texels[0], 1);
    EXPECT_EQ(texels[1], 3);
    EXPECT_EQ(texels[3], 7);
    EXPECT_EQ(texels[4], 9);
  }
}

TEST(LatticeGeometry, TablesHoldTheTexelCentreOrTheCellAndThePositionInIt) {
  std::vector<float> table;
  axisTable(table, 0, 640, 1, 0, 320, 0, 1, true, true, 2048);
  ASSERT_EQ(table.size(), 1280u);
  for (int i = 0; i < 640; ++i) ASSERT_FLOAT_EQ(table[2 * i], (i + 0.5f) / 2048) << i;
  axisTable(table, 0, 800, 1.25, 0, 320, 0, 1, true, false, 2048);
  for (int i = 0; i < 800; ++i) {
    const double frameX = (i + 0.5) / 1.25;
    const int spot = static_cast<int>(frameX / 320);
    ASSERT_FLOAT_EQ(table[2 * i], float(spot * 320)) << i;
    ASSERT_NEAR(table[2 * i + 1], frameX - spot * 320, 1e-3) << i;
  }
}

}  // namespace
