// The four views of a cell, drawn into a real GL context and read back pixel
// by pixel: the recording view, the empty view, the plain still and the
// tinted time-lag composite, with the drawing state each one leaves behind.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DrawingStage.h"
#include "Picture.h"
#include "TestSupport.h"
#include "ofAppTestRunner.h"
#include "ofGraphics.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

using namespace testing_support;

namespace {

// Layer tints in the order the composite multiplies them: magenta, yellow, blue.
const int kTints[3][3] = {{197, 55, 183}, {255, 216, 50}, {39, 167, 223}};
// The values index the rows of kTints, so the two must keep the same order.
enum Layer { kMagenta = 0, kYellow = 1, kBlue = 2 };

// Channels are doubles on the 0..255 scale, so that an expected colour can pass through several
// products without being rounded at each step.
struct Rgb {
  double r, g, b;
  double operator[](int i) const { return i == 0 ? r : i == 1 ? g : b; }
};
const Rgb kWhite{255, 255, 255};
using Points = std::vector<std::pair<int, int>>;

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A layer pixel on 0..1: tint + grey (1 - tint).
double layerValue(int tint, double grey) {
  // Black leaves the tint and white gives 1 whatever the tint is, so a layer made from a white
  // frame changes nothing below it. A tint of 55 runs from 0.216 at black to 1 at white.
  double t = tint / 255.0, g = grey / 255.0;
  return t + g * (1 - t);
}

// The window after the composite: before times the three layers.
Rgb composite(const Rgb& before, double gMagenta, double gYellow, double gBlue) {
  // before stays on 0..255 while each layer is a factor on 0..1, so the product is again on
  // 0..255. Multiplying can only darken: no channel comes out brighter than it was.
  double c[3];
  for (int ch = 0; ch < 3; ++ch)
    c[ch] = before[ch] * layerValue(kTints[kMagenta][ch], gMagenta) * layerValue(kTints[kYellow][ch], gYellow) *
            layerValue(kTints[kBlue][ch], gBlue);
  return {c[0], c[1], c[2]};
}
// For clips whose frames are all alike, where the three layers see the same grey whichever frames
// they take.
Rgb composite(const Rgb& before, double grey) { return composite(before, grey, grey, grey); }
Rgb grey(double g) { return {g, g, g}; }
Rgb tint(Layer l) { return {double(kTints[l][0]), double(kTints[l][1]), double(kTints[l][2])}; }
// What a colour of alpha a (0..255) puts over before, blended by source alpha.
Rgb blendOver(const Rgb& before, const Rgb& colour, int a) {
  // An alpha of 0 leaves before as it was and 255 replaces it with colour.
  double k = a / 255.0;
  return {before.r + (colour.r - before.r) * k, before.g + (colour.g - before.g) * k,
          before.b + (colour.b - before.b) * k};
}

Rgb colourAt(const Picture& pic, int x, int y) {
  const uint8_t* p = pic.at(x, y);
  return {double(p[0]), double(p[1]), double(p[2])};
}

::testing::AssertionResult near(const Picture& pic, int x, int y, const Rgb& want, double tolerance = 2) {
  // Each channel is compared on its own. The result converts to bool, so loops over many pixels
  // can count the misses instead of reporting each one.
  Rgb got = colourAt(pic, x, y);
  for (int ch = 0; ch < 3; ++ch)
    if (std::fabs(got[ch] - want[ch]) > tolerance)
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want << " within " << tolerance;
  return ::testing::AssertionSuccess();
}

std::vector<unsigned char> uniformFrame(int w, int h, int g) {
  return std::vector<unsigned char>(static_cast<size_t>(w) * h, static_cast<unsigned char>(g));
}

// A count of 0 appends nothing, which the state test uses to get its empty views.
void appendUniform(PhotoRecorder& cell, int count, int g) {
  auto f = uniformFrame(cell.width, cell.height, g);
  for (int i = 0; i < count; ++i) cell.setFromPixels(f.data(), cell.width, cell.height);
}

// Linear across and down, so that a mirror or a flip moves almost every
// sample, and linear so that texture filtering keeps it exact.
double gradientAt(double u, double v, int w, int h) { return 20 + 150 * u / (w - 1) + 60 * (h > 1 ? v / (h - 1) : 0); }
// Plus a black marker in the top left corner.
bool inMarker(double u, double v, int w, int h) { return u < w / 8 && v < h / 8; }

// The gradient goes from 20 at the top left to 230 at the bottom right, so it fits a byte and
// stays clear of the marker's 0. Without the marker, a fault that only changed the brightness a
// little would be harder to tell from a shift.
std::vector<unsigned char> gradientFrame(int w, int h) {
  std::vector<unsigned char> f(static_cast<size_t>(w) * h);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      f[static_cast<size_t>(v) * w + u] =
          inMarker(u, v, w, h) ? 0 : static_cast<unsigned char>(std::lround(gradientAt(u, v, w, h)));
  return f;
}

// Every pixel differs from its neighbours across and down, so a row that
// slips by a byte or lands in another row shows.
int rowPatternAt(int u, int v) { return 20 + (u * 7 + v * 29) % 211; }
// Rows are packed without padding. Values lie between 20 and 230; a step to the right changes the
// value by 7, or by 204 where it wraps, and a step down by 29 or 182, all well past the tolerance
// of 2 in the plain view.
std::vector<unsigned char> rowPatternFrame(int w, int h) {
  std::vector<unsigned char> f(static_cast<size_t>(w) * h);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) f[static_cast<size_t>(v) * w + u] = static_cast<unsigned char>(rowPatternAt(u, v));
  return f;
}

PhotoRecorder makeCell(int x, int y, int w, int h) {
  PhotoRecorder c;
  c.init(x, y, w, h);
  return c;
}

using Stage = testing_support::DrawingStage;

// Base of the drawing tests. Each test gets a fresh stage and runner; draw() renders one frame
// with a given callback and returns the window's pixels, and drawCell() is the short form for a
// single cell.
class CellDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, which then hands an empty runner_
    // to stopStage.
    ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)";
    runner_ = testing_support::startStage(stage_, data_);
  }
  void TearDown() override { testing_support::stopStage(runner_); }

  // One frame: the window cleared to background, then drawing under scale.
  Picture draw(float scale, const Rgb& background, std::function<void()> drawing) {
    // Background, scale and callback have to be in place before frame(), because the stage uses
    // them while that frame is drawn.
    ofBackground(int(background.r), int(background.g), int(background.b), 255);
    stage_.scale = scale;
    stage_.onDraw = std::move(drawing);
    runner_->frame();
    // The callbacks capture the caller's locals by reference, so the stage must not keep one after
    // this frame.
    stage_.onDraw = nullptr;
    return Picture(*runner_, 1280, 720);
  }
  Picture drawCell(PhotoRecorder& cell, const Rgb& background = kWhite, float scale = 1) {
    return draw(scale, background, [&cell] {
      // The plain and empty views take their alpha from the current colour, so it is set to opaque
      // white to keep state left from elsewhere out of the result.
      ofSetColor(255, 255, 255, 255);
      cell.draw();
    });
  }

  // Members are destroyed in reverse order, so the runner goes before the stage and the directory
  // it was started with.
  TempDir data_;
  Stage stage_;
  std::unique_ptr<ofAppTestRunner> runner_;
};

TEST_F(CellDrawing, CompositeOfThreeEqualFramesIsTheProductOfTheirTintedLayers) {
  struct Case {
    int grey;
    Rgb before;
  };
  // The coloured backgrounds show that the layers multiply into what is there. Over {90, 200,
  // 160}, white frames must give back exactly that colour.
  const Case cases[] = {{0, kWhite},   {255, kWhite},       {128, kWhite},         {64, kWhite},
                        {200, kWhite}, {0, {200, 120, 60}}, {128, {90, 200, 160}}, {255, {90, 200, 160}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("grey " + std::to_string(c.grey));
    PhotoRecorder cell = makeCell(320, 240, 320, 240);
    appendUniform(cell, 25, c.grey);
    Picture p = drawCell(cell, c.before);
    for (auto [x, y] : Points{{480, 360}, {330, 250}, {630, 470}})
      EXPECT_TRUE(near(p, x, y, composite(c.before, c.grey)));
  }
  // The two ends, as the eye sees them.
  PhotoRecorder black = makeCell(0, 0, 320, 240);
  appendUniform(black, 21, 0);
  // Black frames leave the product of the tints: red is 255 * (197/255) * (255/255) * (39/255) =
  // 30.1, and green and blue come to 30.5 and 31.4 in the same way.
  EXPECT_TRUE(near(drawCell(black), 160, 120, {30, 30, 31}));
  PhotoRecorder white = makeCell(0, 0, 320, 240);
  appendUniform(white, 21, 255);
  EXPECT_TRUE(near(drawCell(white), 160, 120, kWhite, 1));
}

TEST_F(CellDrawing, TwentyFramesShowTheNewestStillAndTheTwentyFirstTurnsItIntoTheComposite) {
  // Frame i has grey 10 + 10 i, so the drawn product tells the frames apart.
  PhotoRecorder cell = makeCell(320, 240, 320, 240);
  for (int i = 0; i < 20; ++i) appendUniform(cell, 1, 10 + 10 * i);
  // The newest frame is index 19 with grey 200. A still that followed the play head would show 10
  // for head 0 and 80 for head 7.
  for (int head : {0, 7, 19}) {
    SCOPED_TRACE("play head " + std::to_string(head));
    cell.currentFrame = head;
    EXPECT_TRUE(near(drawCell(cell), 480, 360, grey(200))) << "a still of the newest frame";
  }
  appendUniform(cell, 1, 210);
  struct Case {
    int head, magenta, yellow;
  };
  // With 21 frames the magenta layer is 6 frames behind the head and the yellow one 10, counted
  // round the end of the clip: head 0 gives 0 - 6 + 21 = 15 and 0 - 10 + 21 = 11.
  for (const Case& c : {Case{0, 15, 11}, Case{20, 14, 10}, Case{10, 4, 0}}) {
    SCOPED_TRACE("play head " + std::to_string(c.head));
    cell.currentFrame = c.head;
    Rgb want = composite(kWhite, 10 + 10 * c.magenta, 10 + 10 * c.yellow, 10 + 10 * c.head);
    EXPECT_TRUE(near(drawCell(cell), 480, 360, want));
  }
}

// Which frame of the clip each layer takes: all frames white but one black,
// which shows as exactly one layer's tint.
struct LayerFramesCase {
  // magenta and yellow are the expected frame indices for a given length and play head; the blue
  // layer takes the play head's own frame.
  int frames, head, magenta, yellow;
};
void PrintTo(const LayerFramesCase& c, std::ostream* os) { *os << c.frames << " frames, play head " << c.head; }

class CellLayerFrames : public CellDrawing, public ::testing::WithParamInterface<LayerFramesCase> {};

TEST_P(CellLayerFrames, EachLayerTakesItsOwnTrailingFrame) {
  const LayerFramesCase& c = GetParam();
  const std::pair<Layer, int> blackFrames[] = {{kMagenta, c.magenta}, {kYellow, c.yellow}, {kBlue, c.head}};
  const char* names[] = {"magenta", "yellow", "blue"};
  for (auto [layer, index] : blackFrames) {
    SCOPED_TRACE(std::string("black frame ") + std::to_string(index) + " for the " + names[layer] + " layer");
    PhotoRecorder cell = makeCell(0, 0, 320, 240);
    // A white frame's layer is a factor of 1, so the single black one shows its tint unmixed. If
    // no layer took the black frame the cell would be white, and if two took it their tints would
    // be multiplied together.
    for (int i = 0; i < c.frames; ++i) appendUniform(cell, 1, i == index ? 0 : 255);
    cell.currentFrame = c.head;
    EXPECT_TRUE(near(drawCell(cell), 160, 120, tint(layer)));
  }
}

// The heads sit around the wrap. With 30 frames, head 5 wraps both trailing layers (5 - 6 + 30 =
// 29, 5 - 10 + 30 = 25), head 6 puts magenta on frame 0, head 10 puts yellow there, and head 29
// wraps neither. 21 frames is the shortest clip that shows the composite.
INSTANTIATE_TEST_SUITE_P(PlayHeads, CellLayerFrames,
                         ::testing::Values(LayerFramesCase{30, 0, 24, 20}, LayerFramesCase{30, 5, 29, 25},
                                           LayerFramesCase{30, 6, 0, 26}, LayerFramesCase{30, 10, 4, 0},
                                           LayerFramesCase{30, 29, 23, 19}, LayerFramesCase{21, 0, 15, 11},
                                           LayerFramesCase{300, 3, 297, 293}),
                         [](const auto& info) {
                           // Built by hand because test names may hold just letters, digits and
                           // underscores, which the text from PrintTo does not keep to.
                           return std::to_string(info.param.frames) + "Frames_Head" + std::to_string(info.param.head);
                         });

// Upright and unmirrored, where the cell is, at every scale.
struct PlacementCase {
  // Position and size are in unscaled frame pixels; the stage's scale turns them into window
  // pixels.
  int x, y, w, h;
  float scale;
  bool composite;
};
void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << (c.composite ? "composite " : "plain ") << c.w << "x" << c.h << " at (" << c.x << ", " << c.y << "), scale "
      << c.scale;
}

std::string placementName(const ::testing::TestParamInfo<PlacementCase>& info) {
  const PlacementCase& c = info.param;
  // A dot is not allowed in a test name, hence the spelled-out scales. Any scale below 1 is named
  // 0_667, so a second one would need a name of its own.
  std::string scale = c.scale == 1 ? "1" : c.scale > 1 ? "1_25" : "0_667";
  return std::string(c.composite ? "Composite" : "Plain") + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) +
         "_Scale" + scale;
}

std::vector<PlacementCase> placementCases() {
  std::vector<PlacementCase> cases;
  for (bool comp : {false, true})
    for (float s : {1.0f, 1.25f, 2.0f / 3.0f}) {
      cases.push_back({320, 240, 320, 240, s, comp});
      cases.push_back({426, 240, 426, 240, s, comp});
    }
  return cases;
}

class CellPlacement : public CellDrawing, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(CellPlacement, PictureShowsUprightAndUnmirroredAtItsCell) {
  const PlacementCase& c = GetParam();
  PhotoRecorder cell = makeCell(c.x, c.y, c.w, c.h);
  auto f = gradientFrame(c.w, c.h);
  // 25 frames are enough for the composite and 3 stay with the plain still. All are the same
  // picture, so the composite's three layers share one grey at each texel.
  for (int i = 0; i < (c.composite ? 25 : 3); ++i) cell.setFromPixels(f.data(), c.w, c.h);
  Picture p = drawCell(cell, kWhite, c.scale);

  int checked = 0;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 7; ++j) {
      double u0 = (i + 0.5) / 9 * c.w, v0 = (j + 0.5) / 7 * c.h;
      // The window pixel holding the sample spot. Its centre is then taken back through the scale
      // to a texel position: at scale 1, u0 = 17.8 in a cell at 320 gives X = 337 and u = 337.5 -
      // 320 - 0.5 = 17.
      int X = static_cast<int>(std::floor(c.scale * (c.x + u0)));
      int Y = static_cast<int>(std::floor(c.scale * (c.y + v0)));
      // The texel position the pixel centre samples.
      double u = (X + 0.5) / c.scale - c.x - 0.5, v = (Y + 0.5) / c.scale - c.y - 0.5;
      // A sample counts as marker when it lies at least two texels inside the marker's right and
      // lower edges. Those within two texels of an edge are skipped, since filtering may mix black
      // with the gradient there.
      bool marker = inMarker(u + 2, v + 2, c.w, c.h);
      if (!marker && inMarker(u - 2, v - 2, c.w, c.h)) continue;  // at the marker's edge
      double g = marker ? 0 : gradientAt(u, v, c.w, c.h);
      EXPECT_TRUE(near(p, X, Y, c.composite ? composite(kWhite, g) : grey(g), 3))
          << "cell texel (" << u << ", " << v << ")";
      ++checked;
    }
  // The grid has 9 * 7 = 63 samples, so at most three may be skipped; otherwise the test could
  // pass having looked at very little.
  EXPECT_GE(checked, 60);
}

INSTANTIATE_TEST_SUITE_P(Scales, CellPlacement, ::testing::ValuesIn(placementCases()), placementName);

// The composite covers exactly the pixels that the plain view covers.
struct CoverageCase {
  int x, y, w, h;
  float scale;
};
void PrintTo(const CoverageCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " at (" << c.x << ", " << c.y << "), scale " << c.scale;
}

class CellCoverage : public CellDrawing, public ::testing::WithParamInterface<CoverageCase> {
 protected:
  // The smallest rectangle holding every pixel that is not the white background.
  std::array<int, 4> coveredBox(const Picture& p) {
    // The box starts inside out, so the first covered pixel sets all four sides. If nothing is
    // covered it keeps this form, which the edge checks reject.
    std::array<int, 4> box{p.width, p.height, -1, -1};
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        Rgb c = colourAt(p, x, y);
        // The frames used here are black, so covered pixels are 0 in the plain view and about 31
        // at most in the composite, far from this limit.
        if (c.r > 250 && c.g > 250 && c.b > 250) continue;
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
    return box;
  }
};

TEST_P(CellCoverage, CompositeLiesExactlyOverThePlainView) {
  const CoverageCase& c = GetParam();
  PhotoRecorder cell = makeCell(c.x, c.y, c.w, c.h);
  appendUniform(cell, 3, 0);
  auto plain = coveredBox(drawCell(cell, kWhite, c.scale));
  appendUniform(cell, 22, 0);
  // Without this the second drawing could be another plain view, and the two boxes would agree
  // without the composite being tested.
  ASSERT_GT(cell.getNumFrames(), cell.minEffectFrames);
  auto comp = coveredBox(drawCell(cell, kWhite, c.scale));
  EXPECT_EQ(comp, plain);
  // The last two edges are the last covered pixels, hence the - 1. A left edge at 320 * 2/3 =
  // 213.3 falls inside a pixel, so the comparison allows one pixel either way; at scale 1 the
  // edges are whole and must match exactly.
  double want[4] = {c.scale * c.x, c.scale * c.y, c.scale * (c.x + c.w) - 1, c.scale * (c.y + c.h) - 1};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(plain[k], want[k], 1.0) << "edge " << k;
  if (c.scale == 1) {
    EXPECT_EQ(plain, (std::array<int, 4>{c.x, c.y, c.x + c.w - 1, c.y + c.h - 1}));
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, CellCoverage,
                         ::testing::Values(CoverageCase{320, 240, 320, 240, 1}, CoverageCase{426, 240, 426, 240, 1},
                                           CoverageCase{320, 240, 320, 240, 1.25f},
                                           CoverageCase{426, 240, 426, 240, 1.25f},
                                           CoverageCase{320, 240, 320, 240, 2.0f / 3.0f},
                                           CoverageCase{852, 480, 426, 240, 2.0f / 3.0f}));

// Every row in place, for a width whose rows are not a multiple of four
// bytes and for a cell two rows high.
struct RowsCase {
  const char* name;
  int x, y, w, h;
  bool composite;
};
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class CellRows : public CellDrawing, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(CellRows, EveryPixelOfTheCellIsInItsRowAndColumn) {
  const RowsCase& c = GetParam();
  PhotoRecorder cell = makeCell(c.x, c.y, c.w, c.h);
  // 426 bytes a row leaves 2 over a multiple of four. OpenGL's default unpack alignment of 4 would
  // take such rows as 428 bytes long, and each would slip two bytes further than the last.
  auto f = rowPatternFrame(c.w, c.h);
  for (int i = 0; i < (c.composite ? 21 : 1); ++i) cell.setFromPixels(f.data(), c.w, c.h);
  const Rgb background{90, 200, 160};
  Picture p = drawCell(cell, background);

  // A misplaced row can spoil thousands of pixels, so the misses are counted and just the first
  // one's message is kept.
  int wrong = 0;
  std::string first;
  for (int v = 0; v < c.h; ++v)
    for (int u = 0; u < c.w; ++u) {
      double g = rowPatternAt(u, v);
      auto r = near(p, c.x + u, c.y + v, c.composite ? composite(background, g) : grey(g));
      if (!r && wrong++ == 0) first = r.message();
    }
  EXPECT_EQ(wrong, 0) << "first: " << first;
  // Nothing beyond the cell's rows and columns.
  for (int u = -1; u <= c.w; u += 7) {
    // Starting at u = -1 takes in the pixels diagonally outside the left corners. The tolerance is
    // 0 because nothing may have touched the background here.
    EXPECT_TRUE(near(p, c.x + u, c.y - 1, background, 0));
    EXPECT_TRUE(near(p, c.x + u, c.y + c.h, background, 0));
  }
  for (int v = 0; v < c.h; ++v) {
    EXPECT_TRUE(near(p, c.x - 1, c.y + v, background, 0));
    EXPECT_TRUE(near(p, c.x + c.w, c.y + v, background, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CellRows,
                         ::testing::Values(RowsCase{"ThreeColumnsPlain", 426, 240, 426, 240, false},
                                           RowsCase{"ThreeColumnsComposite", 426, 240, 426, 240, true},
                                           RowsCase{"TwoRowsHighPlain", 320, 358, 320, 2, false},
                                           RowsCase{"TwoRowsHighComposite", 320, 358, 320, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The drawing colour and blending that each view leaves for what is drawn next.
enum class View { RecordingEmpty, RecordingWithFrames, Empty, Plain, Composite };

// alpha is the cell's own alpha on 0..1, and blendBefore says whether blending is on when the cell
// is drawn.
struct StateCase {
  const char* name;
  View view;
  float alpha;
  bool blendBefore;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Holds the colour twice, as ofGetCurrentColor reports it and as GL has it, so that a view which
// updates one without the other is caught.
struct DrawState {
  ofColor color;
  double glColor[4];
  bool blend;
  GLint src, dst;
};

DrawState readState() {
  DrawState s;
  s.color = ofGetCurrentColor();
  GLfloat c[4];
  glGetFloatv(GL_CURRENT_COLOR, c);
  // GL reports colour components on 0..1; they are brought to the 0..255 scale of ofColor.
  for (int i = 0; i < 4; ++i) s.glColor[i] = c[i] * 255;
  s.blend = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.src);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.dst);
  return s;
}

class CellDrawingState : public CellDrawing, public ::testing::WithParamInterface<StateCase> {};

TEST_P(CellDrawingState, LeavesTheColourAndBlendingItsViewPromises) {
  const StateCase& c = GetParam();
  PhotoRecorder cell = makeCell(320, 240, 320, 240);
  // 25 frames lead to the composite and 5 to a still or to a recording view with a picture; the
  // two empty views get none.
  int frames = c.view == View::Composite ? 25 : c.view == View::Plain || c.view == View::RecordingWithFrames ? 5 : 0;
  appendUniform(cell, frames, 100);
  if (c.view == View::RecordingEmpty || c.view == View::RecordingWithFrames) cell.record();
  cell.alpha = c.alpha;

  // This pair differs from the source-alpha pair that the plain and empty views set, so factors
  // left alone can be told from factors set again.
  const GLenum srcBefore = GL_ONE, dstBefore = GL_ONE;
  DrawState after{};
  draw(1, kWhite, [&] {
    // Four different values, none of them 255, so that an untouched colour, a swapped channel and
    // a reset to white all look different.
    ofSetColor(12, 34, 56, 78);
    glBlendFunc(srcBefore, dstBefore);
    if (c.blendBefore)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    cell.draw();
    // Read inside the callback, straight after the cell, before the rest of the frame can change
    // the state.
    after = readState();
  });

  // Starts from the colour set before drawing, which the plain and empty views must leave alone;
  // the other cases replace it.
  int r = 12, g = 34, b = 56, a = 78;
  switch (c.view) {
    case View::RecordingEmpty:
    case View::RecordingWithFrames:
      r = g = b = a = 255;
      EXPECT_EQ(after.blend, c.blendBefore) << "blending as it was";
      EXPECT_EQ(after.src, GLint(srcBefore));
      EXPECT_EQ(after.dst, GLint(dstBefore));
      break;
    case View::Empty:
    case View::Plain:
      EXPECT_TRUE(after.blend);
      EXPECT_EQ(after.src, GL_SRC_ALPHA);
      EXPECT_EQ(after.dst, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case View::Composite:
      r = g = b = 255;
      // The alpha is cut off, not rounded: 0.5 gives 127 and 0.999 gives 254.
      a = static_cast<int>(c.alpha * 255);
      EXPECT_FALSE(after.blend);
      break;
  }
  EXPECT_EQ(after.color.r, r);
  EXPECT_EQ(after.color.g, g);
  EXPECT_EQ(after.color.b, b);
  EXPECT_EQ(after.color.a, a);
  // What GL itself draws with next.
  const int want[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(after.glColor[i], want[i], 0.5) << "GL colour component " << i;
}

std::vector<StateCase> stateCases() {
  std::vector<StateCase> cases;
  for (bool blend : {true, false}) {
    cases.push_back({blend ? "RecordingEmpty_BlendOn" : "RecordingEmpty_BlendOff", View::RecordingEmpty, 1, blend});
    cases.push_back(
        {blend ? "RecordingFrames_BlendOn" : "RecordingFrames_BlendOff", View::RecordingWithFrames, 1, blend});
    cases.push_back({blend ? "Empty_BlendOn" : "Empty_BlendOff", View::Empty, 1, blend});
    cases.push_back({blend ? "Plain_BlendOn" : "Plain_BlendOff", View::Plain, 1, blend});
    cases.push_back({blend ? "CompositeAlpha1_BlendOn" : "CompositeAlpha1_BlendOff", View::Composite, 1, blend});
  }
  cases.push_back({"CompositeAlphaHalf", View::Composite, 0.5f, true});
  cases.push_back({"CompositeAlphaJustBelowOne", View::Composite, 0.999f, true});
  cases.push_back({"CompositeAlpha0", View::Composite, 0, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Views, CellDrawingState, ::testing::ValuesIn(stateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The composite's alpha reaches the plain and empty cells drawn after it.
class CompositeAlpha : public CellDrawing, public ::testing::WithParamInterface<float> {};

TEST_P(CompositeAlpha, CellsDrawnAfterItTakeItsAlpha) {
  const float alpha = GetParam();
  // The same cut-off conversion as in the state test, so an alpha of 0.5 becomes 127.
  const int a = static_cast<int>(alpha * 255);
  const Rgb background{90, 160, 40};
  PhotoRecorder comp = makeCell(0, 0, 320, 240);
  appendUniform(comp, 25, 0);
  comp.alpha = alpha;
  PhotoRecorder empty = makeCell(320, 0, 320, 240);
  PhotoRecorder plain = makeCell(640, 0, 320, 240);
  appendUniform(plain, 4, 128);
  // The order matters: the composite comes first and leaves its alpha in the current colour, and
  // the two cells after it draw with that.
  Picture p = draw(1, background, [&] {
    ofSetColor(255, 255, 255, 255);
    comp.draw();
    empty.draw();
    plain.draw();
  });
  EXPECT_TRUE(near(p, 160, 120, composite(background, 0))) << "the composite shows whatever its alpha";
  // An empty cell is white at that alpha. For 0.5, red becomes 90 + (255 - 90) * 127 / 255 = 172;
  // for 0 the cell cannot be seen.
  EXPECT_TRUE(near(p, 480, 120, blendOver(background, kWhite, a)));
  EXPECT_TRUE(near(p, 800, 120, blendOver(background, grey(128), a)));
}

INSTANTIATE_TEST_SUITE_P(Alphas, CompositeAlpha, ::testing::Values(0.0f, 0.5f, 1.0f),
                         [](const auto& info) { return "Alpha" + std::to_string(int(info.param * 100)); });

TEST_F(CellDrawing, RecordingViewOfAnEmptyClipDrawsOnlyItsBorder) {
  const Rgb background{90, 160, 40};
  // A grey still in the same place gives the inside of the border a known colour, so anything the
  // recording view drew there would show.
  PhotoRecorder under = makeCell(100, 100, 320, 240);
  appendUniform(under, 1, 60);
  PhotoRecorder rec = makeCell(100, 100, 320, 240);
  rec.record();
  Picture p = draw(1, background, [&] {
    ofSetColor(255, 255, 255, 255);
    under.draw();
    // A faint colour is current when the recording view starts, yet its border must come out fully
    // white.
    ofSetColor(255, 255, 255, 50);
    rec.draw();
  });
  // Border pixels: the outermost and the innermost of each strip.
  for (auto [x, y] : Points{{100, 100}, {419, 339}, {260, 109}, {260, 330}, {109, 220}, {410, 220}, {105, 335}})
    EXPECT_TRUE(near(p, x, y, kWhite, 0));
  // Inside the border stays what was drawn there before.
  for (auto [x, y] : Points{{110, 110}, {409, 329}, {260, 220}, {110, 329}, {409, 110}})
    EXPECT_TRUE(near(p, x, y, grey(60), 0));
  // The cell covers 100 to 419 across and 100 to 339 down, so these are the pixels one step
  // outside each side.
  for (auto [x, y] : Points{{99, 220}, {420, 220}, {260, 99}, {260, 340}}) EXPECT_TRUE(near(p, x, y, background, 0));
}

TEST_F(CellDrawing, RecordingViewShowsTheNewestFrameOpaqueInsideTheBorder) {
  const Rgb background{90, 160, 40};
  PhotoRecorder rec = makeCell(100, 100, 320, 240);
  // Three darker frames lie below the newest one, so showing any of them would give 30 instead of
  // 140.
  appendUniform(rec, 3, 30);
  appendUniform(rec, 1, 140);
  rec.record();
  Picture p = draw(1, background, [&] {
    ofEnableAlphaBlending();
    // Blending is on with an alpha of 50, so a picture drawn with this colour would come out near
    // 100 in red instead of 140.
    ofSetColor(255, 255, 255, 50);
    rec.draw();
  });
  EXPECT_TRUE(near(p, 260, 220, grey(140), 0));
  EXPECT_TRUE(near(p, 110, 110, grey(140), 0));
  EXPECT_TRUE(near(p, 105, 220, kWhite, 0));
  EXPECT_TRUE(near(p, 260, 335, kWhite, 0));
}

// A frame the cell shows out of a larger picture (the memory's) is its own
// rectangle of that picture, in the recording view too, and in the plain
// view as the reference drawing makes it.
TEST_F(CellDrawing, AFrameShownOutOfALargerPictureIsTheCellsRectangleOfIt) {
  constexpr int kW = 200, kH = 150, kX = 37, kY = 21, kCellW = 80, kCellH = 60;
  const std::vector<unsigned char> whole = rowPatternFrame(kW, kH);
  SharedPixels owner(new unsigned char[whole.size()]);
  // SharedPixels hands out const bytes, but the array was created non-const, so filling it through
  // the cast is allowed.
  std::copy(whole.begin(), whole.end(), const_cast<unsigned char*>(owner.get()));
  for (bool recording : {true, false}) {
    SCOPED_TRACE(recording ? "recording" : "plain, reference drawing");
    PhotoRecorder cell = makeCell(100, 100, kCellW, kCellH);
    // The pointer goes to the rectangle's first pixel, 21 * 200 + 37 = 4237 bytes into the
    // picture, and the stride is the whole picture's width, not the cell's.
    cell.setFromSharedPixels(owner, owner.get() + kY * kW + kX, kW);
    ASSERT_EQ(cell.getFrameStride(0), kW) << "the frame is shown, not copied";
    if (recording) cell.record();
    PhotoRecorder::setReferenceDrawingForTesting(!recording);
    Picture p = drawCell(cell);
    // The switch belongs to the class, not to one cell, so it is put back before anything else is
    // drawn.
    PhotoRecorder::setReferenceDrawingForTesting(false);
    // The recording view's border hides the outermost pixels of the picture, so the comparison
    // starts inside it; the plain view has no border.
    const int border = recording ? cell.borderWidth : 0;
    int wrong = 0;
    std::string first;
    for (int v = border; v < kCellH - border; ++v)
      for (int u = border; u < kCellW - border; ++u) {
        auto r = near(p, 100 + u, 100 + v, grey(rowPatternAt(kX + u, kY + v)), 0);
        if (!r && wrong++ == 0) first = r.message();
      }
    EXPECT_EQ(wrong, 0) << "first: " << first;
  }
}

TEST_F(CellDrawing, RecordingViewOfACellTwoRowsHighReachesOutsideIt) {
  const Rgb background{100, 100, 100};
  // The cell ends at row 102, and a strip ten rows high measured up from there starts at 92, eight
  // rows above the cell.
  PhotoRecorder rec = makeCell(320, 100, 320, 2);
  rec.record();
  Picture p = draw(1, background, [&] { rec.draw(); });
  // Strips ten rows high from the top (100 .. 109) and up from the bottom (92 .. 101).
  for (int y = 92; y <= 109; ++y)
    for (int x : {320, 330, 480, 639}) EXPECT_TRUE(near(p, x, y, kWhite, 0)) << "row " << y;
  for (int x : {320, 480, 639}) {
    EXPECT_TRUE(near(p, x, 91, background, 0));
    EXPECT_TRUE(near(p, x, 110, background, 0));
  }
  EXPECT_TRUE(near(p, 319, 100, background, 0));
  EXPECT_TRUE(near(p, 640, 100, background, 0));
}

TEST_F(CellDrawing, CompositeMultipliesIntoTheCellDrawnBeforeItWhereTheyOverlap) {
  PhotoRecorder under = makeCell(100, 100, 320, 240);
  appendUniform(under, 5, 128);
  PhotoRecorder over = makeCell(260, 180, 320, 240);
  appendUniform(over, 25, 64);
  // The still must be drawn first, since the composite multiplies into what is already in the
  // window. They overlap from 260 to 419 across and from 180 to 339 down.
  Picture p = draw(1, kWhite, [&] {
    ofSetColor(255, 255, 255, 255);
    under.draw();
    over.draw();
  });
  EXPECT_TRUE(near(p, 340, 260, composite(grey(128), 64))) << "overlap";
  EXPECT_TRUE(near(p, 260, 180, composite(grey(128), 64))) << "overlap corner";
  EXPECT_TRUE(near(p, 500, 380, composite(kWhite, 64))) << "composite over the background";
  EXPECT_TRUE(near(p, 150, 150, grey(128), 0)) << "the cell below, outside the overlap";
  // One step diagonally outside the composite's corner at (260, 180), where the still must be
  // unchanged.
  EXPECT_TRUE(near(p, 259, 179, grey(128), 0));
}

}  // namespace
