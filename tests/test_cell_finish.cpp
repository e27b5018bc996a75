// The grid at rest over the frame's clear, whose pixels are worked out on
// the CPU and copied into the window, against the drawing done by the
// literal steps of each cell view; the frame's clear, made only when
// something needs the window; text in a colour of alpha 0, left out. All in
// a real GL context and read back in all four channels, since a cell's
// alpha lands in the window's alpha.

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

#include "DrawingStage.h"
#include "Picture.h"
#include "TestSupport.h"
#include "ofAppTestRunner.h"
#include "ofCellImages.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofTrueTypeFont.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

using namespace testing_support;

namespace {

using Stage = testing_support::DrawingStage;

// The window's pixels, RGBA, rows from the bottom up as GL reads them.
Picture readWindow(ofAppTestRunner& runner, int w, int h) {
  runner.readPixels();  // draws what is queued and binds the window
  Picture p{w, h, 4, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.px.data());
  return p;
}

// Pixels more than tolerance apart in any channel, with the first few.
::testing::AssertionResult match(const Picture& got, const Picture& want, int tolerance) {
  if (got.px.size() != want.px.size()) return ::testing::AssertionFailure() << "sizes differ";
  size_t wrong = 0;
  std::ostringstream first;
  for (size_t i = 0; i < got.px.size(); i += 4) {
    int d = 0;
    for (int ch = 0; ch < 4; ++ch) d = std::max(d, std::abs(int(got.px[i + ch]) - int(want.px[i + ch])));
    if (d <= tolerance) continue;
    if (wrong++ < 4) {
      size_t p = i / 4;
      first << " (" << p % got.width << ", " << p / got.width << " from the bottom): (" << int(got.px[i]) << ", "
            << int(got.px[i + 1]) << ", " << int(got.px[i + 2]) << ", " << int(got.px[i + 3]) << ") against ("
            << int(want.px[i]) << ", " << int(want.px[i + 1]) << ", " << int(want.px[i + 2]) << ", "
            << int(want.px[i + 3]) << ");";
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels more than " << tolerance << " apart:" << first.str();
}

bool holdsOnly(const Picture& p, const ofColor& c) {
  for (size_t i = 0; i < p.px.size(); i += 4)
    if (p.px[i] != c.r || p.px[i + 1] != c.g || p.px[i + 2] != c.b || p.px[i + 3] != c.a) return false;
  return true;
}

// The GL state that drawing the cells must hand back as it found it, beyond
// the colour and blending that the cell views set.
struct GLState {
  GLint drawFbo = 0, readFbo = 0, program = 0, activeTexture = 0, textures[3] = {0, 0, 0};
  GLint unpack[4] = {0, 0, 0, 0}, viewport[4] = {0, 0, 0, 0};
  GLfloat clearColour[4] = {0, 0, 0, 0}, colour[4] = {0, 0, 0, 0};
  GLboolean blend = GL_FALSE, scissor = GL_FALSE, texture2D = GL_FALSE;
  GLint blendFactors[4] = {0, 0, 0, 0};

  static GLState read() {
    GLState s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures[i]);
    }
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack[0]);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpack[1]);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &s.unpack[2]);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &s.unpack[3]);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    s.blend = glIsEnabled(GL_BLEND);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.texture2D = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendFactors[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendFactors[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendFactors[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendFactors[3]);
    return s;
  }
  // All but the unpacking of pixels, which the images of the literal
  // drawing set for themselves and leave so.
  bool sameDrawingAs(const GLState& o) const {
    auto same = [](const auto& a, const auto& b) { return std::equal(std::begin(a), std::end(a), std::begin(b)); };
    return drawFbo == o.drawFbo && readFbo == o.readFbo && program == o.program && activeTexture == o.activeTexture &&
           same(textures, o.textures) && same(viewport, o.viewport) && same(clearColour, o.clearColour) &&
           same(colour, o.colour) && blend == o.blend && scissor == o.scissor && texture2D == o.texture2D &&
           same(blendFactors, o.blendFactors);
  }
  bool operator==(const GLState& o) const {
    return sameDrawingAs(o) && std::equal(std::begin(unpack), std::end(unpack), std::begin(o.unpack));
  }
};

std::ostream& operator<<(std::ostream& os, const GLState& s) {
  return os << "fbo draw " << s.drawFbo << " read " << s.readFbo << ", program " << s.program << ", unit "
            << s.activeTexture - GL_TEXTURE0 << ", textures " << s.textures[0] << "/" << s.textures[1] << "/"
            << s.textures[2] << ", unpack " << s.unpack[0] << "/" << s.unpack[1] << "/" << s.unpack[2] << "/"
            << s.unpack[3] << ", viewport " << s.viewport[2] << "x" << s.viewport[3] << ", clear colour "
            << s.clearColour[0] << "/" << s.clearColour[1] << "/" << s.clearColour[2] << "/" << s.clearColour[3]
            << ", colour " << s.colour[0] << "/" << s.colour[1] << "/" << s.colour[2] << "/" << s.colour[3]
            << ", blend " << int(s.blend) << " " << s.blendFactors[0] << "/" << s.blendFactors[1] << "/"
            << s.blendFactors[2] << "/" << s.blendFactors[3] << ", scissor " << int(s.scissor) << ", texturing "
            << int(s.texture2D);
}

// Whole-window transforms that keep one window pixel per frame pixel.
enum class Turn { None, MirrorAcross, FlipUpDown };

void applyTurn(Turn t, int w, int h) {
  if (t == Turn::MirrorAcross) {
    ofTranslate(float(w), 0, 0);
    ofScale(-1, 1, 1);
  } else if (t == Turn::FlipUpDown) {
    ofTranslate(0, float(h), 0);
    ofScale(1, -1, 1);
  }
}

struct GridCase {
  const char* name;
  int windowW, windowH;
  ofColor ground;  // the frame's clear
  int columns, rows, cellW, cellH;
  float originX, originY;
  std::vector<int> frames;    // cycled over the cells: 0 empty, 1..20 still, more composite
  std::vector<float> alphas;  // cycled over the cells
  std::vector<size_t> holes;  // cells not drawn
  Turn turn = Turn::None;
  int colourAlpha = 255;  // of the white set before the cells
  bool shows = true;      // some cell lies in the window
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

std::vector<GridCase> gridCases() {
  return {
      {"StartGridOverAColouredClear", 1280, 720, {90, 200, 160, 255}, 4, 3, 320, 240, 0, 0, {30}, {1}, {}},
      {"OpacitiesOverATranslucentClear",
       1280,
       720,
       {200, 60, 30, 128},
       4,
       3,
       320,
       240,
       0,
       0,
       {30},
       {1, 0.5f, 0, 0.999f, 0.25f},
       {}},
      {"PartOfTheWindowWithHoles", 1280, 720, {40, 40, 220, 255}, 3, 2, 160, 120, 320, 240, {25}, {1, 0.6f}, {1, 4}},
      {"ColumnsShortOfTheWindow", 1280, 720, {255, 255, 255, 255}, 3, 4, 426, 180, 0, 0, {40, 21}, {1}, {}},
      {"WindowOnePixelLargerThanTheGrid", 1281, 721, {10, 120, 10, 255}, 4, 3, 320, 240, 0, 0, {30}, {1}, {}},
      {"EveryViewMixed", 1280, 720, {255, 255, 255, 255}, 4, 3, 320, 240, 0, 0, {30, 5, 0, 21, 1}, {1, 0.3f}, {7}},
      {"StillsAndEmptyCellsOverAColouredClear",
       1280,
       720,
       {250, 170, 20, 200},
       4,
       3,
       320,
       240,
       0,
       0,
       {3, 0, 12},
       {1},
       {2}},
      {"FaintStillsWhileCapturing",
       1280,
       720,
       {255, 255, 255, 255},
       4,
       3,
       320,
       240,
       0,
       0,
       {6, 0},
       {1},
       {},
       Turn::None,
       50},
      {"SmallestCellsWorkedOutHere", 1280, 720, {255, 255, 255, 255}, 20, 12, 16, 16, 0, 0, {25, 30}, {1, 0.5f}, {17}},
      {"NarrowCellsLeftToTheShaders", 1280, 720, {20, 20, 20, 255}, 20, 10, 8, 8, 48, 16, {25}, {1}, {5}},
      {"MirroredAcross",
       1280,
       720,
       {120, 30, 200, 255},
       4,
       3,
       320,
       240,
       0,
       0,
       {30, 7},
       {1, 0.5f},
       {3},
       Turn::MirrorAcross},
      {"FlippedUpsideDown", 1280, 720, {120, 30, 200, 255}, 3, 4, 426, 180, 0, 0, {30, 0}, {1}, {5}, Turn::FlipUpDown},
      {"GridBeyondTheWindow",
       1280,
       720,
       {70, 70, 70, 255},
       2,
       2,
       320,
       240,
       1600,
       0,
       {30},
       {1},
       {},
       Turn::None,
       255,
       false},
  };
}

std::string gridCaseName(const ::testing::TestParamInfo<GridCase>& info) { return info.param.name; }

// Cells of random frames, so that a pixel given to the wrong cell or a row out
// of place shows.
std::vector<PhotoRecorder> makeCells(const GridCase& c) {
  std::mt19937 random(777);
  std::vector<PhotoRecorder> cells;
  cells.reserve(static_cast<size_t>(c.columns) * c.rows);
  for (int r = 0; r < c.rows; ++r)
    for (int col = 0; col < c.columns; ++col) {
      size_t i = cells.size();
      cells.emplace_back();
      PhotoRecorder& cell = cells.back();
      cell.init(0, 0, c.cellW, c.cellH);
      cell.xpos = c.originX + float(col * c.cellW);
      cell.ypos = c.originY + float(r * c.cellH);
      std::vector<unsigned char> frame(static_cast<size_t>(c.cellW) * c.cellH);
      const int frames = c.frames[i % c.frames.size()];
      for (int f = 0; f < frames; ++f) {
        for (auto& p : frame) p = static_cast<unsigned char>(random() & 0xff);
        cell.setFromPixels(frame.data(), c.cellW, c.cellH);
      }
      cell.currentFrame = frames ? static_cast<int>(i * 5) % frames : 0;
      cell.alpha = c.alphas[i % c.alphas.size()];
    }
  return cells;
}

class Fixture {
 public:
  explicit Fixture(int w, int h) : width(w), height(h) {
    Tweenzor::reset();
    ofTestRunnerOptions o;
    o.dataFolder = data_.path();
    o.width = w;
    o.height = h;
    runner = std::make_unique<ofAppTestRunner>(&stage, o);
  }
  ~Fixture() {
    PhotoRecorder::setReferenceDrawingForTesting(false);
    runner.reset();
    Tweenzor::reset();
  }

  // A frame painting the whole window, so that a clear left undone shows.
  void paintOver() {
    ofBackground(0, 0, 0, 255);
    stage.onDraw = [this] {
      ofSetColor(255, 0, 0, 77);
      ofDisableAlphaBlending();
      ofRect(0, 0, float(width), float(height));
    };
    runner->frame();
  }

  // One frame over the clear colour ground, drawing what draw draws.
  Picture frame(const ofColor& ground, const std::function<void()>& draw) {
    paintOver();
    ofBackground(ground.r, ground.g, ground.b, ground.a);
    stage.onDraw = draw;
    runner->frame();
    stage.onDraw = nullptr;
    return readWindow(*runner, width, height);
  }

  int width, height;
  DataFolder data_;
  Stage stage;
  std::unique_ptr<ofAppTestRunner> runner;
};

class FinishedGrid : public ::testing::TestWithParam<GridCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)"; }
};

TEST_P(FinishedGrid, MatchesTheLiteralDrawingInEveryChannelAndLeavesTheSameState) {
  const GridCase& c = GetParam();
  Fixture f(c.windowW, c.windowH);
  std::vector<PhotoRecorder> cells = makeCells(c);
  GLState after[2];
  Picture pictures[2];
  for (int reference = 0; reference < 2; ++reference) {
    PhotoRecorder::setReferenceDrawingForTesting(reference == 1);
    pictures[reference] = f.frame(c.ground, [&] {
      applyTurn(c.turn, c.windowW, c.windowH);
      ofSetColor(255, 255, 255, c.colourAlpha);
      for (size_t i = 0; i < cells.size(); ++i)
        if (std::find(c.holes.begin(), c.holes.end(), i) == c.holes.end()) cells[i].draw();
      ofFlushDeferredDrawing();
      after[reference] = GLState::read();
    });
  }
  EXPECT_TRUE(match(pictures[0], pictures[1], 2));
  EXPECT_EQ(!holdsOnly(pictures[0], c.ground), c.shows) << "the cells show in the window";
  EXPECT_TRUE(after[0].sameDrawingAs(after[1])) << after[0] << "\nagainst\n" << after[1];
}

INSTANTIATE_TEST_SUITE_P(Grids, FinishedGrid, ::testing::ValuesIn(gridCases()), gridCaseName);

// Grey images queued directly, in a colour under a blending of the caller's,
// against the same images drawn as grey textures in that colour: where the
// blending takes all of the image and none of the window they are written
// outright, elsewhere blended as GL blends them.
struct StillCase {
  const char* name;
  ofColor tone, ground;
  bool blending;
  GLenum src, dst;
};

void PrintTo(const StillCase& c, std::ostream* os) { *os << c.name; }

class QueuedStills : public ::testing::TestWithParam<StillCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)"; }
};

TEST_P(QueuedStills, MatchGreyTexturesDrawnInTheirColour) {
  const StillCase& c = GetParam();
  const int w = 320, h = 240;
  Fixture f(1280, 720);
  std::mt19937 random(99);
  std::vector<std::vector<unsigned char>> greys(12, std::vector<unsigned char>(static_cast<size_t>(w) * h));
  for (auto& g : greys)
    for (auto& p : g) p = static_cast<unsigned char>(random() & 0xff);
  std::vector<ofImage> images(greys.size());
  for (size_t i = 0; i < greys.size(); ++i) images[i].setFromPixels(greys[i].data(), w, h, OF_IMAGE_GRAYSCALE);
  GLState before[2], after[2];
  Picture pictures[2];
  for (int reference = 0; reference < 2; ++reference) {
    pictures[reference] = f.frame(c.ground, [&] {
      ofSetColor(c.tone.r, c.tone.g, c.tone.b, c.tone.a);
      ofSetBlending(c.blending, c.src, c.dst);
      before[reference] = GLState::read();
      for (size_t i = 0; i < greys.size(); ++i) {
        if (i == 6) continue;  // a hole
        float x = float(i % 4) * w, y = float(i / 4) * h;
        if (reference) {
          images[i].draw(x, y, float(w), float(h));
        } else {
          ofDrawGreyImage(greys[i].data(), w, w, h, x, y, float(w), float(h));
        }
      }
      ofFlushDeferredDrawing();
      after[reference] = GLState::read();
    });
  }
  EXPECT_TRUE(match(pictures[0], pictures[1], 2));
  EXPECT_FALSE(holdsOnly(pictures[0], c.ground));
  EXPECT_EQ(after[0], before[0]) << "queued stills leave the state as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Blendings, QueuedStills,
    ::testing::Values(
        StillCase{"NoBlending", {200, 120, 40, 255}, {30, 90, 200, 255}, false, GL_ONE, GL_ZERO},
        StillCase{"NoBlendingTranslucentColour",
                  {200, 120, 40, 90},
                  {30, 90, 200, 160},
                  false,
                  GL_SRC_ALPHA,
                  GL_ONE_MINUS_SRC_ALPHA},
        StillCase{"OneZero", {255, 255, 255, 255}, {30, 90, 200, 100}, true, GL_ONE, GL_ZERO},
        StillCase{
            "AlphaBlendingOpaque", {90, 255, 180, 255}, {30, 90, 200, 100}, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        StillCase{"AlphaBlendingTranslucent",
                  {255, 255, 255, 128},
                  {30, 90, 200, 255},
                  true,
                  GL_SRC_ALPHA,
                  GL_ONE_MINUS_SRC_ALPHA},
        StillCase{"Multiplied", {255, 255, 255, 255}, {200, 90, 30, 255}, true, GL_DST_COLOR, GL_ZERO}),
    [](const ::testing::TestParamInfo<StillCase>& info) { return std::string(info.param.name); });

class FinishedGridState : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)"; }
};

// Composites queued directly over the clear, with texture units, pixel
// unpacking, the read buffer and the clear colour all set to something
// else than their defaults: the flush hands every one of them back.
TEST_F(FinishedGridState, QueuedCompositesHandBackTheStateTheyFound) {
  Fixture f(1280, 720);
  const int w = 320, h = 240;
  std::vector<unsigned char> grey(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i * 7 + i / w);
  GLuint textures[3] = {0, 0, 0}, readFbo = 0, readTexture = 0;
  glGenTextures(3, textures);
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, textures[i]);
  }
  glGenTextures(1, &readTexture);
  glBindTexture(GL_TEXTURE_2D, readTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glGenFramebuffers(1, &readFbo);
  GLState before, after;
  Picture picture = f.frame({255, 255, 255, 255}, [&] {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, readTexture, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    before = GLState::read();
    const unsigned char* frames[3] = {grey.data(), grey.data() + w, grey.data() + 2 * w};
    const int strides[3] = {w, w, w};
    const int tints[3] = {0xC537B7, 0xFFD832, 0x27A7DF};
    for (int i = 0; i < 12; ++i)
      ofDrawTintedComposite(frames, strides, tints, w, h - 2, float(i % 4) * w, float(i / 4) * (h - 2), float(w),
                            float(h - 2), 255);
    ofFlushDeferredDrawing();
    after = GLState::read();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, before.drawFbo);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  });
  EXPECT_EQ(after, before);
  // Rows of 238 leave the frame's last six rows, the window's bottom, to the clear.
  EXPECT_FALSE(holdsOnly(picture, {255, 255, 255, 255}));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 1280; x += 97) {
      const uint8_t* p = picture.at(x, y);
      EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{255, 255, 255, 255})) << x << ", " << y;
    }
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(3, textures);
  glDeleteTextures(1, &readTexture);
  glDeleteFramebuffers(1, &readFbo);
}

// The frame's clear is made when something first needs the window: it must
// look as if it had been made at the frame's start, whatever comes first.
class FrameClear : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)"; }
};

TEST_F(FrameClear, IsMadeWhateverNeedsTheWindowFirst) {
  const ofColor ground{10, 20, 30, 255};
  struct Opening {
    const char* name;
    std::function<void(Fixture&)> draw;
  };
  const Opening openings[] = {
      {"nothing drawn", [](Fixture&) {}},
      {"a transform alone",
       [](Fixture&) {
         ofPushMatrix();
         ofScale(2, 2, 1);
         ofTranslate(5, 5, 0);
         ofPopMatrix();
       }},
      {"a read-back",
       [&](Fixture& f) {
         int rgb[3] = {0, 0, 0};
         f.runner->pixel(300, 200, rgb);
         EXPECT_EQ(rgb[0], ground.r);
         EXPECT_EQ(rgb[1], ground.g);
         EXPECT_EQ(rgb[2], ground.b);
       }},
      {"an off-screen buffer",
       [](Fixture&) {
         ofPixels p = testing_support::drawOffScreen(32, 0, 255, 0);
         EXPECT_EQ(p.getPixels()[1], 255);
       }},
      {"a scissor and a colour mask set first",
       [](Fixture&) {
         glEnable(GL_SCISSOR_TEST);
         glScissor(100, 100, 50, 50);
         glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
         ofFlushDeferredDrawing();
         glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
         glDisable(GL_SCISSOR_TEST);
       }},
  };
  for (const Opening& o : openings) {
    Fixture f(640, 360);
    Picture p = f.frame(ground, [&] { o.draw(f); });
    EXPECT_TRUE(holdsOnly(p, ground)) << o.name;
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[2], 30 / 255.f) << o.name << ": the clear colour is the background's";
  }
}

// Under a scissor or a colour mask set during the frame the cells keep to
// them, while the clear, made at the frame's start, reaches every pixel.
class FrameClearUnderLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)";
    fixture_ = std::make_unique<Fixture>(1280, 720);
    cells_ = makeCells(grid_);
  }
  void TearDown() override {
    cells_.clear();
    fixture_.reset();
  }
  Picture drawGrid(bool reference, const std::function<void()>& limit) {
    PhotoRecorder::setReferenceDrawingForTesting(reference);
    return fixture_->frame(grid_.ground, [&] {
      limit();
      ofSetColor(255, 255, 255, 255);
      for (PhotoRecorder& c : cells_) c.draw();
      ofFlushDeferredDrawing();
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    });
  }
  GridCase grid_{"", 1280, 720, {60, 160, 250, 255}, 4, 3, 320, 240, 0, 0, {30}, {1}, {}};
  std::unique_ptr<Fixture> fixture_;
  std::vector<PhotoRecorder> cells_;
};

// (The literal drawing renders its layers under the scissor too, so the
// picture without it stands in for it.)
TEST_F(FrameClearUnderLimits, AScissorKeepsTheCellsInItAndTheClearOutside) {
  const Picture whole = drawGrid(false, [] {});
  const Picture cut = drawGrid(false, [] {
    glEnable(GL_SCISSOR_TEST);
    glScissor(200, 100, 500, 300);
  });
  size_t wrong = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      const bool inside = x >= 200 && x < 700 && y >= 100 && y < 400;
      const uint8_t* p = cut.at(x, y);
      const uint8_t* want = inside ? whole.at(x, y) : nullptr;
      const uint8_t ground[4] = {60, 160, 250, 255};
      wrong += !std::equal(p, p + 4, inside ? want : ground);
    }
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(holdsOnly(whole, grid_.ground));
}

TEST_F(FrameClearUnderLimits, AColourMaskKeepsTheCellsFromItsChannels) {
  auto mask = [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); };
  const Picture fast = drawGrid(false, mask);
  EXPECT_TRUE(match(fast, drawGrid(true, mask), 2));
  size_t wrong = 0;
  for (size_t i = 0; i < fast.px.size(); i += 4) wrong += fast.px[i + 1] != 160;
  EXPECT_EQ(wrong, 0u) << "the green of the clear everywhere";
  EXPECT_FALSE(holdsOnly(fast, grid_.ground));
}

// Text in a colour of alpha 0 leaves the picture, what was queued before it
// and the drawing state as they were; in a colour of any other alpha it
// shows.
TEST(InvisibleText, LeavesThePictureAndTheStateAsTheyWere) {
  ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display (run under xvfb-run)";
  Fixture f(1280, 720);
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("akkurat-light-webfont.ttf", 55, true, true));
  GridCase grid{"", 1280, 720, {255, 255, 255, 255}, 4, 3, 320, 240, 0, 0, {30, 5}, {1}, {}};
  std::vector<PhotoRecorder> cells = makeCells(grid);
  auto withText = [&](int alpha, GLState* before, GLState* after) {
    return f.frame(grid.ground, [&] {
      ofSetColor(255, 255, 255, 255);
      for (PhotoRecorder& c : cells) c.draw();
      ofSetColor(255, 255, 255, alpha);
      if (before) *before = GLState::read();
      if (alpha >= 0) font.drawString("MIRA HOLLANDT", 20, 92);
      if (after) *after = GLState::read();
    });
  };
  const Picture none = withText(-1, nullptr, nullptr);
  GLState before, after;
  EXPECT_TRUE(match(withText(0, &before, &after), none, 0));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(match(withText(40, nullptr, nullptr), none, 0)) << "text of alpha 40 shows";
}

}  // namespace
