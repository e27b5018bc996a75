// The one-pass drawing of the cells against the drawing done by the literal
// steps of each view (the composite through three off-screen buffers, read
// back and drawn multiplied; the still and the empty cell as an image and a
// rectangle each): the same scenes drawn both ways into a real GL context
// must match within 2 per channel at every pixel, at the scales of the
// start window, a full screen and a small window, and leave the same
// drawing state after every cell.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CellFrames.h"
#include "DrawingStage.h"
#include "TestSupport.h"
#include "ofAppTestRunner.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

using namespace testing_support;

namespace {

const int kWidth = 1280, kHeight = 720;

struct DrawState {
  ofColor color;
  GLfloat glColor[4];
  GLboolean blend;
  GLint src, dst, srcAlpha, dstAlpha, equation;
  bool operator==(const DrawState& o) const {
    for (int i = 0; i < 4; ++i)
      if (std::abs(glColor[i] - o.glColor[i]) > 0.5f / 255) return false;
    return color.r == o.color.r && color.g == o.color.g && color.b == o.color.b && color.a == o.color.a &&
           blend == o.blend && src == o.src && dst == o.dst && srcAlpha == o.srcAlpha && dstAlpha == o.dstAlpha &&
           equation == o.equation;
  }
};

std::ostream& operator<<(std::ostream& os, const DrawState& s) {
  return os << "colour (" << s.color.r << ", " << s.color.g << ", " << s.color.b << ", " << s.color.a << "), GL ("
            << s.glColor[0] * 255 << ", " << s.glColor[1] * 255 << ", " << s.glColor[2] * 255 << ", "
            << s.glColor[3] * 255 << "), blend " << int(s.blend) << " factors " << s.src << "/" << s.dst << " "
            << s.srcAlpha << "/" << s.dstAlpha << " equation " << s.equation;
}

DrawState readState() {
  DrawState s;
  s.color = ofGetCurrentColor();
  glGetFloatv(GL_CURRENT_COLOR, s.glColor);
  s.blend = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.src);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.dst);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.srcAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dstAlpha);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.equation);
  return s;
}

// What a scene draws between its cells, by index of the cell it comes before.
using Interlude = std::function<void()>;

struct Scene {
  const char* name;
  std::vector<CellPlan> cells;
  int background[3] = {255, 255, 255};
  std::vector<std::pair<size_t, Interlude>> interludes;
  int colour[4] = {255, 255, 255, 255};  // set before the first cell
};

// The cells of a grid of columns by rows at whole multiples of their size.
void addGrid(Scene& s, int columns, int rows, int w, int h, int frames, float originX = 0, float originY = 0) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      s.cells.push_back({originX + float(c * w), originY + float(r * h), w, h, frames, 1, false, (c * 7 + r * 3) % 25});
}

std::vector<Scene> scenes() {
  std::vector<Scene> all;
  {
    // The start layout with every view: composites of several opacities, a
    // still, an empty cell, recording cells with and without frames.
    Scene s{"StartGridEveryView", {}, {255, 255, 255}, {}};
    addGrid(s, 4, 3, 320, 240, 30);
    s.cells[1].alpha = 0.5f;
    s.cells[2].alpha = 0;
    s.cells[3].alpha = 0.999f;
    s.cells[5].frames = 7;
    s.cells[6].frames = 0;
    s.cells[9].recording = true;
    s.cells[10].frames = 0;
    s.cells[10].recording = true;
    s.cells[11].frames = 21;
    all.push_back(s);
  }
  {
    // Three columns of 426 (two frame columns in no slot), cells moving across
    // their neighbours and a dragged cell drawn last, over a coloured ground.
    Scene s{"ThreeColumnsWithMovingCells", {}, {90, 200, 160}, {}};
    addGrid(s, 3, 4, 426, 180, 40);
    s.cells.push_back({200.5f, 100.25f, 426, 180, 40, 0.75f, false, 11});
    s.cells.push_back({700.75f, 400.5f, 426, 180, 9, 1, false, 0});
    s.cells.push_back({1000, 600, 426, 180, 300, 1, false, 299});
    all.push_back(s);
  }
  {
    // The finest grid's cells, 2 by 2, a block of them with some on the move
    // and one standing exactly where another stands.
    Scene s{"FineCells", {}, {255, 255, 255}, {}};
    addGrid(s, 24, 12, 2, 2, 25, 0, 0);
    addGrid(s, 6, 4, 2, 2, 25, 600, 300);
    s.cells.push_back({3.5f, 2.25f, 2, 2, 25, 1, false, 4});
    s.cells.push_back({10, 10, 2, 2, 25, 0.5f, false, 9});
    s.cells.push_back({90.75f, 40.5f, 2, 2, 25, 1, false, 1});
    all.push_back(s);
  }
  {
    // Whole-frame capture into empty cells: stills and empty cells, faint
    // (alpha 50), fine and coarse, some moving across others, a composite
    // among them whose alpha the cells after it take.
    Scene s{"StillsWhileCapturing", {}, {255, 255, 255}, {}};
    s.colour[3] = 50;
    addGrid(s, 24, 12, 2, 2, 5, 0, 0);
    for (size_t i = 0; i < s.cells.size(); i += 7) s.cells[i].frames = 0;
    addGrid(s, 4, 2, 160, 120, 12, 320, 240);
    s.cells.push_back({350.5f, 260.25f, 160, 120, 3, 1, false, 0});
    s.cells.push_back({400, 300, 160, 120, 0, 1, false, 0});
    s.cells.push_back({800, 480, 160, 120, 30, 0.4f, false, 5});
    addGrid(s, 2, 1, 160, 120, 8, 960, 480);
    s.cells.push_back({970.75f, 500.5f, 160, 120, 0, 1, false, 0});
    all.push_back(s);
  }
  {
    // Cells showing their rectangles of whole frames, at rest and moving,
    // in every view, among cells with frames of their own.
    Scene s{"CellsShownOutOfWholeFrames", {}, {255, 255, 255}, {}};
    addGrid(s, 4, 3, 320, 240, 30);
    for (size_t i = 0; i < s.cells.size(); i += 2) s.cells[i].shown = true;
    s.cells[2].frames = 12;
    s.cells[4].alpha = 0.5f;
    s.cells[6].recording = true;
    s.cells.push_back({150.5f, 90.25f, 320, 240, 40, 1, false, 17, true});
    s.cells.push_back({700.75f, 400.5f, 320, 240, 8, 1, false, 0, true});
    all.push_back(s);
  }
  {
    // Other drawing between the cells: it must land between them, in order.
    Scene s{"OtherDrawingInBetween", {}, {200, 120, 60}, {}};
    addGrid(s, 4, 3, 320, 240, 25);
    s.cells.push_back({160, 120, 320, 240, 25, 1, false, 12});
    s.interludes.push_back({2, [] {
                              ofSetColor(30, 60, 255, 255);
                              ofRect(500, 100, 400, 300);
                            }});
    s.interludes.push_back({5, [] { testing_support::drawOffScreen(64, 255, 0, 0); }});
    s.interludes.push_back({8, [] {
                              ofSetColor(0, 0, 0, 255);
                              ofLine(0, 500, 1280, 520);
                              ofCircle(700, 500, 40);
                            }});
    s.interludes.push_back({12, [] {
                              ofEnableAlphaBlending();
                              ofSetColor(255, 255, 255, 128);
                              ofRect(100, 100, 900, 500);
                            }});
    all.push_back(s);
  }
  return all;
}

struct Case {
  size_t scene;
  float scale;
};

void PrintTo(const Case& c, std::ostream* os) { *os << scenes()[c.scene].name << " at scale " << c.scale; }

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string scale = info.param.scale == 1 ? "1" : info.param.scale > 1 ? "1_25" : "0_667";
  return std::string(scenes()[info.param.scene].name) + "_Scale" + scale;
}

std::vector<Case> cases() {
  std::vector<Case> c;
  for (size_t s = 0; s < scenes().size(); ++s)
    for (float scale : {1.0f, 1.25f, 2.0f / 3.0f}) c.push_back({s, scale});
  return c;
}

using Stage = testing_support::DrawingStage;

class CompositeEquivalence : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)";
    runner_ = testing_support::startStage(stage_, data_);
  }
  void TearDown() override {
    PhotoRecorder::setReferenceDrawingForTesting(false);
    testing_support::stopStage(runner_);
  }

  void build(const Scene& scene) {
    std::mt19937 random(12345);
    buildCells(cells_, scene.cells, random, [](const PhotoRecorder& c, const unsigned char* at) {
      EXPECT_EQ(c.getFrame(c.getNumFrames() - 1), at) << "shown without a copy";
    });
  }

  // One frame of the scene; the window read back and the state after each cell.
  std::vector<uint8_t> drawScene(const Scene& scene, float scale, bool reference, std::vector<DrawState>& states) {
    PhotoRecorder::setReferenceDrawingForTesting(reference);
    ofBackground(scene.background[0], scene.background[1], scene.background[2], 255);
    states.clear();
    stage_.scale = scale;
    stage_.onDraw = [&] {
      ofSetColor(scene.colour[0], scene.colour[1], scene.colour[2], scene.colour[3]);
      size_t next = 0;
      for (size_t i = 0; i < cells_.size(); ++i) {
        for (; next < scene.interludes.size() && scene.interludes[next].first == i; ++next)
          scene.interludes[next].second();
        cells_[i].draw();
        states.push_back(readState());
      }
    };
    runner_->frame();
    stage_.onDraw = nullptr;
    return runner_->readPixels();
  }

  TempDir data_;
  Stage stage_;
  std::unique_ptr<ofAppTestRunner> runner_;
  std::vector<PhotoRecorder> cells_;
};

TEST_P(CompositeEquivalence, MatchesTheThreePassDrawingAndLeavesTheSameState) {
  const Scene scene = scenes()[GetParam().scene];
  const float scale = GetParam().scale;
  build(scene);
  std::vector<DrawState> fastStates, referenceStates;
  std::vector<uint8_t> fast = drawScene(scene, scale, false, fastStates);
  std::vector<uint8_t> reference = drawScene(scene, scale, true, referenceStates);

  ASSERT_EQ(fast.size(), reference.size());
  int worst = 0;
  size_t wrong = 0, differing = 0;
  std::ostringstream first;
  for (size_t i = 0; i < fast.size(); i += 3) {
    int d = 0;
    for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(fast[i + ch]) - int(reference[i + ch])));
    worst = std::max(worst, d);
    if (d > 0) ++differing;
    if (d > 2 && wrong++ < 5) {
      size_t p = i / 3;
      first << " (" << p % kWidth << ", " << p / kWidth << "): one pass (" << int(fast[i]) << ", " << int(fast[i + 1])
            << ", " << int(fast[i + 2]) << "), three passes (" << int(reference[i]) << ", " << int(reference[i + 1])
            << ", " << int(reference[i + 2]) << ");";
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels more than 2 apart, worst " << worst << ":" << first.str();
  RecordProperty("worst_difference", worst);
  RecordProperty("pixels_differing", static_cast<int>(differing));

  // The scene shows something: a broken drawing in both paths would match.
  std::vector<uint8_t> blank(fast.size());
  for (size_t i = 0; i < blank.size(); i += 3)
    for (int ch = 0; ch < 3; ++ch) blank[i + ch] = static_cast<uint8_t>(scene.background[ch]);
  EXPECT_NE(fast, blank);

  ASSERT_EQ(fastStates.size(), referenceStates.size());
  for (size_t i = 0; i < fastStates.size(); ++i)
    ASSERT_EQ(fastStates[i], referenceStates[i]) << "drawing state after cell " << i;
}

INSTANTIATE_TEST_SUITE_P(Scenes, CompositeEquivalence, ::testing::ValuesIn(cases()), caseName);

}  // namespace
