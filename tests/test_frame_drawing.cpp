// The whole frame as the application draws it: which cells are drawn in
// which order and colour for each pointer state, the draw scale, and the
// colour handed on from one frame to the next.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppHarness.h"
#include "ofGraphics.h"

using namespace testing_support;

namespace {

// Tints of the three layers that composite multiplies. Multiplication commutes, so the order of
// the rows makes no difference to the expected colour.
const int kTints[3][3] = {{197, 55, 183}, {255, 216, 50}, {39, 167, 223}};

struct Rgb {
  double r, g, b;
  double operator[](int i) const { return i == 0 ? r : i == 1 ? g : b; }
};
const Rgb kWhite{255, 255, 255};
// Colour the cursor ring leaves current at the end of a frame, the same 23, 193, 225 that the
// playback test reads back.
const Rgb kCyan{23, 193, 225};

Rgb grey(double g) { return {g, g, g}; }
// A grey texel drawn in a colour: the colour times the grey.
Rgb tinted(double g, const Rgb& colour) { return {g * colour.r / 255, g * colour.g / 255, g * colour.b / 255}; }
// Ordinary alpha blending with a in 0 to 255: 0 keeps before, 255 gives colour. Grey 100 over
// white at 50 gives 255 - 155 * 50 / 255, about 224.6.
Rgb blendOver(const Rgb& before, const Rgb& colour, int a) {
  double k = a / 255.0;
  return {before.r + (colour.r - before.r) * k, before.g + (colour.g - before.g) * k,
          before.b + (colour.b - before.b) * k};
}
// Three equal grey frames, multiplied as tinted layers into before.
Rgb composite(const Rgb& before, double g) {
  double c[3];
  for (int ch = 0; ch < 3; ++ch) {
    c[ch] = before[ch];
    // Each layer's factor runs from the bare tint at g = 0 up to 1 at g = 255, so white frames
    // leave before unchanged. For g = 64 over white, the red factors are about 0.83, 1 and 0.37,
    // which gives about 77.
    for (const auto& t : kTints) c[ch] *= t[ch] / 255.0 + g / 255.0 * (1 - t[ch] / 255.0);
  }
  return {c[0], c[1], c[2]};
}

::testing::AssertionResult near(AppHarness& h, int x, int y, const Rgb& want, double tolerance = 2) {
  int got[3];
  h.runner().pixel(x, y, got);
  for (int ch = 0; ch < 3; ++ch)
    if (std::fabs(got[ch] - want[ch]) > tolerance)
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1] << ", " << got[2] << "), expected ("
             << want.r << ", " << want.g << ", " << want.b << ") within " << tolerance;
  return ::testing::AssertionSuccess();
}

// The buffer holds one byte per pixel and serves every call. The count decides how the cell is
// drawn: the tests use 3 frames for a plain still and 25 for a composite.
void fill(PhotoRecorder& cell, int count, int g) {
  std::vector<unsigned char> f(static_cast<size_t>(cell.width) * cell.height, static_cast<unsigned char>(g));
  for (int i = 0; i < count; ++i) cell.setFromPixels(f.data(), cell.width, cell.height);
}

// Runs from 10 for cell 0 to 208 for cell 11. Steps of 18 keep neighbours apart at a tolerance of
// 1, and no cell comes near the white of the background.
int cellGrey(int k) { return 10 + 18 * k; }

// Centre of slot k of the 4 by 3 start grid, in frame pixels.
std::pair<int, int> centre(int k) { return {(k % 4) * 320 + 160, (k / 4) * 240 + 120}; }

// Ready for pixel checks: the labels' texts blanked and the panel hidden, so
// that only the cells and the cursor ring are drawn; then past the camera's
// delayed start, so a press no longer resets the stage.
void prepare(AppHarness& h) {
  for (TextLabel& l : h.app().textManager.labels) l.text.clear();
  h.key('z');
  h.frame(11);
  // A failure here returns from prepare alone. When SetUp is the caller, googletest sees the
  // recorded fatal failure and skips the test body.
  ASSERT_EQ(h.app().videoStarted, 1);
  // Drops what start-up printed, so that a test sees only the lines of its own frames.
  h.takeLines();
}

class FrameDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)";
    // Built only after the display check, whose failure returns from SetUp early. TearDown still
    // runs then, and resetting the empty pointer does nothing.
    h_ = std::make_unique<AppHarness>();
    prepare(*h_);
  }
  void TearDown() override { h_.reset(); }
  AppHarness& h() { return *h_; }
  testApp& app() { return h_->app(); }
  std::unique_ptr<AppHarness> h_;
};

TEST_F(FrameDrawing, PlaybackDrawsEveryCellInOpaqueWhiteWhateverTheLastFrameLeft) {
  for (int k = 0; k < 11; ++k) fill(app().recorders[k], 3, cellGrey(k));
  // The bottom right corner keeps the ring off the sampled centres, the nearest of which is (1120,
  // 600).
  h().runner().mouseMove(1275, 715);
  // The second frame is certain to start with the ring's colour left by the first.
  h().frame(2);
  ofColor left = ofGetCurrentColor();
  ASSERT_EQ((std::vector<int>{left.r, left.g, left.b, left.a}), (std::vector<int>{23, 193, 225, 255}))
      << "the cursor ring hands its colour to the next frame";
  auto lines = h().takeLines();
  EXPECT_EQ(countLines(lines, "5"), 0);
  EXPECT_EQ(countLines(lines, "6"), 0);
  for (int k = 0; k < 11; ++k) {
    auto [x, y] = centre(k);
    EXPECT_TRUE(near(h(), x, y, grey(cellGrey(k)), 1)) << "cell " << k;
  }
  auto [x, y] = centre(11);
  EXPECT_TRUE(near(h(), x, y, kWhite, 0)) << "an empty cell in opaque white";
}

TEST_F(FrameDrawing, TheDraggedCellIsDrawnOverTheOthers) {
  for (int k = 0; k < 12; ++k) fill(app().recorders[k], 3, cellGrey(k));
  h().key('d');
  // Slot 5 covers x 320 to 640, with its centre at (480, 360). Dragging by 100 moves its left edge
  // to 420, so it now covers 420 to 740 and overlaps cell 6 from 640 on.
  h().runner().mousePress(480, 360);
  h().runner().mouseDrag(580, 360);
  h().frame();
  ASSERT_EQ(app().currentRecording, 5);
  ASSERT_EQ(app().recorders[5].getXpos(), 420);
  EXPECT_TRUE(near(h(), 700, 360, grey(cellGrey(5)), 1)) << "over cell 6, which comes later in the list";
  EXPECT_TRUE(near(h(), 800, 360, grey(cellGrey(6)), 1));
  // x 370 lies in the strip from 320 to 420 that the drag uncovered.
  EXPECT_TRUE(near(h(), 370, 360, kWhite, 0)) << "the place the cell left";
  EXPECT_TRUE(near(h(), 200, 360, grey(cellGrey(4)), 1));
}

TEST_F(FrameDrawing, CompositeDraggedOverACellMultipliesIntoIt) {
  fill(app().recorders[5], 25, 64);
  fill(app().recorders[6], 3, 128);
  h().key('d');
  h().runner().mousePress(480, 360);
  h().runner().mouseDrag(580, 360);
  h().frame();
  ASSERT_EQ(app().recorders[5].getXpos(), 420);
  // x 700 is inside both cells, so the layers multiply into grey 128; x 500 is left of cell 6, so
  // they multiply into white.
  EXPECT_TRUE(near(h(), 700, 360, composite(grey(128), 64))) << "overlap";
  EXPECT_TRUE(near(h(), 500, 360, composite(kWhite, 64))) << "over the background, faded in or not";
  EXPECT_TRUE(near(h(), 800, 360, grey(128), 1));
}

TEST_F(FrameDrawing, CellCaptureDrawsTheFirstCellsInTheColourLeftFromTheLastFrame) {
  // Cell 0 empty, 1 a still, 3 a composite moved over cell 2, the rest stills.
  for (int k = 1; k < 12; ++k)
    if (k != 2) fill(app().recorders[k], k == 3 ? 25 : 3, k == 3 ? 128 : 200);
  // Cell 3 now covers 700 to 1020 and cell 2 covers 640 to 960. Hence x 990 shows the composite
  // alone, while 760 and 850 are in both and show which cell is drawn last.
  app().recorders[3].xpos = 700;
  h().key('s');
  h().runner().mouseMove(1275, 715);
  h().frame();
  h().runner().mousePress(800, 120);
  ASSERT_EQ(app().currentRecording, 2);
  ASSERT_TRUE(app().recorders[2].isRecording());
  h().takeLines();
  for (int i = 0; i < 3; ++i) {
    h().frame();
    EXPECT_EQ(h().takeLines(), (std::vector<std::string>{"5", "6"})) << "frame " << i;
  }

  EXPECT_TRUE(near(h(), 160, 120, kCyan, 0)) << "empty cell drawn in the cursor ring's colour";
  EXPECT_TRUE(near(h(), 480, 120, tinted(200, kCyan), 1)) << "still drawn in the cursor ring's colour";
  EXPECT_TRUE(near(h(), 990, 120, composite(kWhite, 128))) << "the composite, beside the recording cell";
  for (int k = 4; k < 12; ++k) {
    auto [x, y] = centre(k);
    EXPECT_TRUE(near(h(), x, y + 40, grey(200), 1)) << "cell " << k << " after the composite: opaque white";
  }
  // The recording cell comes last, over the composite: the camera's black
  // frame inside a white border.
  EXPECT_TRUE(near(h(), 760, 160, grey(0), 0));
  EXPECT_TRUE(near(h(), 850, 200, grey(0), 0));
  EXPECT_TRUE(near(h(), 850, 5, kWhite, 0));
  EXPECT_TRUE(near(h(), 955, 120, kWhite, 0));
  EXPECT_TRUE(near(h(), 645, 120, kWhite, 0));
}

TEST_F(FrameDrawing, WholeCaptureShowsTheNewestFramesFaintlyUntilTheTwentyFirst) {
  // Brightness 1 makes the camera-less black picture a grey of 100.
  app().brightness = 1;
  // The last cell drawn holds older black frames: it shows its newest.
  fill(app().recorders[11], 5, 0);
  h().runner().mousePress(640, 360);
  ASSERT_TRUE(app().isRecording);
  h().takeLines();
  const Rgb faint = blendOver(kWhite, grey(100), 50);
  h().frame();
  ASSERT_EQ(app().recorders[0].getNumFrames(), 1);
  for (int k = 0; k < 12; ++k) {
    auto [x, y] = centre(k);
    EXPECT_TRUE(near(h(), x, y + 40, faint)) << "cell " << k << " with its first frame";
  }
  h().frame(19);
  ASSERT_EQ(app().recorders[0].getNumFrames(), 20);
  // Cell 11 is left out because it started with five frames and is already past the change at 21
  // when the others hold 20.
  for (int k = 0; k < 11; ++k) {
    auto [x, y] = centre(k);
    EXPECT_TRUE(near(h(), x, y + 40, faint)) << "cell " << k << " with 20 frames";
  }
  h().frame();
  ASSERT_EQ(app().recorders[0].getNumFrames(), 21);
  for (int k = 0; k < 11; ++k) {
    auto [x, y] = centre(k);
    EXPECT_TRUE(near(h(), x, y + 40, composite(kWhite, 100))) << "cell " << k << " with 21 frames";
  }
  auto lines = h().takeLines();
  EXPECT_EQ(countLines(lines, "5"), 0);
  EXPECT_EQ(countLines(lines, "6"), 0);
}

TEST_F(FrameDrawing, WholeCaptureCellsAfterACompositeTakeItsOpaqueWhite) {
  app().brightness = 1;
  // With 25 frames this cell is a composite from the first captured frame, while the others are
  // still faint.
  fill(app().recorders[4], 25, 0);
  h().runner().mousePress(640, 360);
  h().frame();
  for (int k = 0; k < 4; ++k) {
    auto [x, y] = centre(k);
    EXPECT_TRUE(near(h(), x, y + 40, blendOver(kWhite, grey(100), 50))) << "cell " << k << ", before the composite";
  }
  // Opaque drawing gives the full grey 100 here, against about 225 for the faint cells before the
  // composite.
  for (int k = 5; k < 12; ++k) {
    auto [x, y] = centre(k);
    EXPECT_TRUE(near(h(), x, y + 40, grey(100), 1)) << "cell " << k << ", after the composite";
  }
}

TEST_F(FrameDrawing, WholeCaptureLeavesOutACellSelectedByASecondPress) {
  for (int k = 0; k < 12; ++k) fill(app().recorders[k], 3, 200);
  h().runner().mousePress(640, 360);
  h().frame(2);
  h().key('d');
  h().runner().mousePress(480, 360);
  ASSERT_TRUE(app().isRecording);
  ASSERT_EQ(app().currentRecording, 5);
  h().frame();
  EXPECT_TRUE(near(h(), 480, 400, kWhite, 0)) << "cell 5 is not drawn";
  // Black at 50 over white gives 205. The older stills of grey 200 would give about 244, so this
  // also shows that the newest frame is drawn.
  EXPECT_TRUE(near(h(), 160, 400, blendOver(kWhite, grey(0), 50))) << "the others show the camera's black at 50";
  EXPECT_TRUE(near(h(), 800, 400, blendOver(kWhite, grey(0), 50)));
}

// The draw scale covers a resized window with the frame from its top left
// corner.
struct ScaleCase {
  int width, height;
  float scale;
};
// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScaleCase.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class FrameDrawingScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FrameDrawingScale, CellsLandWhereTheScaledFramePutsThem) {
  ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)";
  const ScaleCase& c = GetParam();
  AppHarness h;
  prepare(h);
  for (int k = 0; k < 12; ++k) fill(h.app().recorders[k], 3, cellGrey(k));
  h.runner().resize(c.width, c.height);
  h.frame();
  EXPECT_FLOAT_EQ(h.app().drawScale, c.scale);
  int seen = 0;
  for (int k = 0; k < 12; ++k) {
    auto [fx, fy] = centre(k);
    int x = static_cast<int>(fx * c.scale), y = static_cast<int>(fy * c.scale);
    // The larger of the two window ratios sets the scale, so part of the frame can fall outside.
    // At 640 by 480 the last column's centre lands at 1120 * 2 / 3, about 746, and cells 3, 7 and
    // 11 are skipped.
    if (x >= c.width || y >= c.height) continue;
    EXPECT_TRUE(near(h, x, y, grey(cellGrey(k)), 1)) << "cell " << k;
    ++seen;
  }
  // Guards against a pass in which every cell was skipped.
  EXPECT_GT(seen, 0);
  EXPECT_TRUE(near(h, 2, 2, grey(cellGrey(0)), 1)) << "no translation";
  // The last window column shows the frame column (width - 1) / scale.
  int frameX = static_cast<int>((c.width - 1) / c.scale), frameY = static_cast<int>((c.height / 2) / c.scale);
  // At 640 by 480, column 639 maps to frame x 958 and row 240 to about 360, which is column 2 of
  // row 1, cell 6. A horizontally centred frame would show cell 7 there.
  int k = (frameY / 240) * 4 + frameX / 320;
  EXPECT_TRUE(near(h, c.width - 1, c.height / 2, grey(cellGrey(k)), 1)) << "frame x " << frameX;
}

INSTANTIATE_TEST_SUITE_P(Windows, FrameDrawingScale,
                         ::testing::Values(ScaleCase{1280, 720, 1}, ScaleCase{1440, 900, 1.25f},
                                           ScaleCase{1600, 900, 1.25f}, ScaleCase{640, 480, 480.f / 720.f}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // sizes are joined with a plain x.
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
