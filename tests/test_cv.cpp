// The grey conversion and the brightness and contrast table of the camera
// pipeline.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ofxOpenCv.h"

namespace {

// The table for (b, c), read back by passing every grey value through it.
std::vector<int> tableFor(float b, float c) {
  ofxCvGrayscaleImage img;
  img.allocate(256, 1);
  for (int i = 0; i < 256; ++i) img.getPixels()[i] = static_cast<unsigned char>(i);
  img.brightnessContrast(b, c);
  return std::vector<int>(img.getPixels(), img.getPixels() + 256);
}

// Nearest integer of n / d for positive n, d that never fall on a tie.
int roundedRatio(long n, long d) { return static_cast<int>((2 * n + d) / (2 * d)); }

int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct TableCase {
  const char* name;
  float brightness, contrast;
  std::function<int(int)> expected;
};

void PrintTo(const TableCase& tc, std::ostream* os) { *os << tc.name; }

class SampleTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(SampleTables, EveryEntry) {
  const TableCase& tc = GetParam();
  std::vector<int> table = tableFor(tc.brightness, tc.contrast);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], tc.expected(i)) << "input " << i;
}

INSTANTIATE_TEST_SUITE_P(
    BrightnessContrast, SampleTables,
    ::testing::Values(
        // a = 256/255, o = 0: i * 256 / 255 rounded, never a tie.
        TableCase{"b0_c0", 0.0f, 0.0f, [](int i) { return clampByte(roundedRatio(256L * i, 255)); }},
        // a = 255, o = -127 * 255.
        TableCase{"b0_c1", 0.0f, 1.0f, [](int i) { return i <= 127 ? 0 : 255; }},
        // a = 256/255, o = 100 * 256/255.
        TableCase{"b1_c0", 1.0f, 0.0f, [](int i) { return clampByte(roundedRatio(256L * (i + 100), 255)); }},
        // a = 255, o = -27 * 255.
        TableCase{"b1_c1", 1.0f, 1.0f, [](int i) { return i <= 27 ? 0 : 255; }},
        // c = -1/256 gives a = 1 and d = 0.5: every entry is a tie, rounded to even.
        TableCase{"ties_b0", 0.0f, -1.0f / 256, [](int i) { return clampByte(i % 2 == 0 ? i : i + 1); }},
        TableCase{"ties_b025", 0.25f, -1.0f / 256, [](int i) { return clampByte(i % 2 == 0 ? i + 26 : i + 25); }},
        // Minus zero is no contrast above zero: the same table as contrast 0.
        TableCase{"minus_zero_contrast", 0.0f, -0.0f, [](int i) { return clampByte(roundedRatio(256L * i, 255)); }}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(BrightnessContrast, SampleTableLandmarks) {
  std::vector<int> t = tableFor(0, 0);
  EXPECT_EQ(t[127], 127);
  EXPECT_EQ(t[128], 129);
  EXPECT_EQ(t[255], 255);
  for (int v : t) EXPECT_NE(v, 128);

  t = tableFor(1, 0);
  EXPECT_EQ(t[0], 100);
  EXPECT_EQ(t[1], 101);
  EXPECT_EQ(t[153], 254);
  EXPECT_EQ(t[154], 255);
}

// In the case of positive contrast the product 100 * b is formed in single
// precision. These brightness values are where that decides an entry.
struct PrecisionCase {
  float brightness;
  int input;
  int entry;        // with 100 * b in single precision
  int doubleEntry;  // what 100 * b in double precision would give
};

void PrintTo(const PrecisionCase& pc, std::ostream* os) { *os << "b " << pc.brightness << " input " << pc.input; }

class SinglePrecisionProduct : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(SinglePrecisionProduct, DecidesTheEntry) {
  const PrecisionCase& pc = GetParam();
  ASSERT_NE(pc.entry, pc.doubleEntry);
  std::vector<int> t = tableFor(pc.brightness, 1.0f);
  EXPECT_EQ(t[pc.input], pc.entry);
  EXPECT_EQ(t[pc.input - 1], 0);
  EXPECT_EQ(t[pc.input + 1], 255);
}

INSTANTIATE_TEST_SUITE_P(BrightnessContrast, SinglePrecisionProduct,
                         ::testing::Values(
                             // 100 * 0.005f is 0.5 in float (0.49999998... in double): 255 * 0.5 =
                             // 127.5, a tie, rounded to even.
                             PrecisionCase{0.005f, 127, 128, 127}, PrecisionCase{0.015f, 126, 128, 127},
                             // 100 * 0.023f is 2.29999995 in float, 2.30000000447 in double:
                             // 76.49998 against 76.500001.
                             PrecisionCase{0.023f, 125, 76, 77}, PrecisionCase{0.113f, 116, 77, 76}));

struct ConstantCase {
  const char* name;
  float brightness, contrast;
  int every;
};

void PrintTo(const ConstantCase& cc, std::ostream* os) { *os << cc.name; }

class NonFiniteValues : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(NonFiniteValues, GiveADefinedTable) {
  const ConstantCase& cc = GetParam();
  std::vector<int> t = tableFor(cc.brightness, cc.contrast);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], cc.every) << "input " << i;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    BrightnessContrast, NonFiniteValues,
    ::testing::Values(ConstantCase{"nan_contrast", 0.0f, kNaN, 0}, ConstantCase{"nan_contrast_bright", 0.5f, kNaN, 0},
                      ConstantCase{"nan_brightness_contrast0", kNaN, 0.0f, 0},
                      ConstantCase{"nan_brightness_contrast_half", kNaN, 0.5f, 0},
                      ConstantCase{"inf_contrast", 0.5f, kInf, 0}, ConstantCase{"minus_inf_contrast", 0.0f, -kInf, 0},
                      ConstantCase{"inf_brightness", kInf, 0.0f, 255},
                      ConstantCase{"inf_brightness_contrast_half", kInf, 0.5f, 255},
                      ConstantCase{"minus_inf_brightness", -kInf, 0.0f, 0}),
    [](const ::testing::TestParamInfo<ConstantCase>& info) { return std::string(info.param.name); });

TEST(BrightnessContrast, AppliesToEveryPixelOfAFrameAndIsMadeAnewEachCall) {
  const int w = 1280, h = 720;
  std::mt19937 rng(7);
  std::vector<unsigned char> grey(static_cast<size_t>(w) * h);
  for (auto& v : grey) v = static_cast<unsigned char>(rng());

  ofxCvGrayscaleImage img;
  img.allocate(w, h);
  for (float c : {0.0f, 0.3f, 1.0f}) {
    const float b = 0.6f;
    std::vector<int> t = tableFor(b, c);
    img.setFromPixels(grey.data(), w, h);
    img.brightnessContrast(b, c);
    const unsigned char* out = img.getPixels();
    size_t wrong = 0;
    for (size_t p = 0; p < grey.size(); ++p) wrong += out[p] != t[grey[p]];
    EXPECT_EQ(wrong, 0u) << "contrast " << c;
  }
}

struct GreyCase {
  unsigned char r, g, b;
  unsigned char grey;
};

TEST(GreyConversion, KnownColours) {
  // BT.601 luma rounded as OpenCV rounds it; the last two are where plain
  // rounding of 0.299 R + 0.587 G + 0.114 B would differ (185.501, 146.5).
  const GreyCase cases[] = {{0, 0, 0, 0},       {255, 255, 255, 255}, {255, 0, 0, 76},
                            {0, 255, 0, 150},   {0, 0, 255, 29},      {128, 128, 128, 128},
                            {10, 200, 30, 124}, {120, 211, 226, 185}, {128, 150, 177, 146}};
  // Each colour over a whole row, so that the wide code paths see it too.
  const int w = 67, h = 9;
  ofxCvColorImage color;
  color.allocate(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const GreyCase& gc = cases[y];
      unsigned char* p = color.getPixels() + (y * w + x) * 3;
      p[0] = gc.r;
      p[1] = gc.g;
      p[2] = gc.b;
    }
  ofxCvGrayscaleImage grey;
  grey.allocate(w, h);
  grey = color;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(grey.getPixels()[y * w + x], cases[y].grey)
          << "rgb " << int(cases[y].r) << "," << int(cases[y].g) << "," << int(cases[y].b) << " at x " << x;
}

TEST(GreyConversion, ReadsRgbOrderWithPackedRowsOfAnyWidth) {
  // 426 pixels give 1278 bytes a row: no gap between rows, in or out.
  const int w = 426, h = 5;
  std::mt19937 rng(3);
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (auto& v : rgb) v = static_cast<unsigned char>(rng());

  ofxCvColorImage color;
  color.allocate(w, h);
  color.setFromPixels(rgb.data(), w, h);
  ofxCvGrayscaleImage grey;
  grey.allocate(w, h);
  grey = color;

  cv::Mat src(h, w, CV_8UC3, rgb.data()), asRgb, asBgr;
  cv::cvtColor(src, asRgb, cv::COLOR_RGB2GRAY);
  cv::cvtColor(src, asBgr, cv::COLOR_BGR2GRAY);
  ASSERT_TRUE(asRgb.isContinuous());
  ASSERT_NE(0, std::memcmp(asRgb.data, asBgr.data, static_cast<size_t>(w) * h));
  EXPECT_EQ(0, std::memcmp(grey.getPixels(), asRgb.data, static_cast<size_t>(w) * h));
}

TEST(Images, AllocateGivesBlackAndSetFromPixelsCopies) {
  ofxCvColorImage color;
  EXPECT_FALSE(color.bAllocated);
  color.allocate(4, 3);
  EXPECT_TRUE(color.bAllocated);
  EXPECT_EQ(color.getWidth(), 4);
  EXPECT_EQ(color.getHeight(), 3);
  for (int i = 0; i < 4 * 3 * 3; ++i) ASSERT_EQ(color.getPixels()[i], 0);

  std::vector<unsigned char> rgb(4 * 3 * 3, 77);
  color.setFromPixels(rgb.data(), 4, 3);
  rgb.assign(rgb.size(), 5);
  for (int i = 0; i < 4 * 3 * 3; ++i) ASSERT_EQ(color.getPixels()[i], 77);

  ofxCvGrayscaleImage grey;
  grey.allocate(5, 2);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(grey.getPixels()[i], 0);
}

TEST(Images, MissingPicturesAndOtherSizes) {
  // No picture from the camera: black, not a crash.
  ofxCvColorImage color;
  color.allocate(8, 2);
  std::vector<unsigned char> rgb(8 * 2 * 3, 200);
  color.setFromPixels(rgb.data(), 8, 2);
  color.setFromPixels(nullptr, 8, 2);
  for (int i = 0; i < 8 * 2 * 3; ++i) ASSERT_EQ(color.getPixels()[i], 0);

  // A picture of another size takes that size rather than reading past it.
  std::vector<unsigned char> small(3 * 2 * 3, 255);
  color.setFromPixels(small.data(), 3, 2);
  EXPECT_EQ(color.getWidth(), 3);
  EXPECT_EQ(color.getHeight(), 2);
  ofxCvGrayscaleImage grey;
  grey.allocate(8, 2);
  grey = color;
  EXPECT_EQ(grey.getWidth(), 3);
  EXPECT_EQ(grey.getHeight(), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(grey.getPixels()[i], 255);
}

}  // namespace
