/*
 * Checks when a cursor ring fades in and out and what it leaves on the screen. The logic tests
 * call setPosition() on a hand-set clock, step the tween engine and read the ring's fields or the
 * most recent tween. The screen tests reuse that fixture, put the same calls into a stage's draw
 * callback, run one frame and look at the pixels or the GL state. Engine and clock are global, so
 * the fixture resets them around each test.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DrawingStage.h"
#include "Picture.h"
#include "TestSupport.h"
#include "cursor.h"
#include "ofGraphics.h"
#include "ofUtils.h"
#include "ofxTweenzor.h"

using testing_support::DataFolder;
using testing_support::DrawingStage;
using testing_support::Picture;

namespace {

class Cursor : public ::testing::Test {
 protected:
  void SetUp() override {
    Tweenzor::reset();
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(0);
    ring.init();
  }
  // Runs before the ring member is destroyed, so the ring's destructor finds an engine that is
  // already empty.
  void TearDown() override {
    Tweenzor::reset();
    ofSetManualClock(false);
  }
  // Takes an absolute time, not a step. The clock is set first because the update reads it.
  void advanceTo(int millis) {
    ofSetElapsedTimeMillis(millis);
    Tweenzor::update();
  }
  CursorPoint ring;
};

TEST_F(Cursor, InitStartsHidden) {
  // The first call counts as a move and the second as a still frame, so init() has a nonzero
  // count, a visible ring and an alpha to clear.
  ring.setPosition(5, 5);
  ring.setPosition(5, 5);
  ring.alpha = 0.7f;
  ring.init();
  EXPECT_EQ(ring.idleThreshold, 60);
  EXPECT_EQ(ring.idleCount, 0);
  EXPECT_EQ(ring.alpha, 0);
  EXPECT_FALSE(ring.visible);
}

// Wherever the pointer first shows, even at the origin, it counts as a move.
TEST_F(Cursor, FirstCallFadesInWithinATenthOfASecond) {
  ring.setPosition(0, 0);
  EXPECT_TRUE(ring.visible);
  EXPECT_EQ(ring.idleCount, 0);
  EXPECT_EQ(ring.x, 0);
  EXPECT_EQ(ring.y, 0);
  Tween* fade = Tweenzor::getRecentTween();
  // Stops the test if the latest tween belongs to something else, as the checks below would then
  // say nothing about the ring.
  ASSERT_EQ(fade->value, &ring.alpha);
  EXPECT_EQ(fade->begin, 0);
  EXPECT_EQ(fade->end, 1);
  EXPECT_EQ(fade->durationMillis, 100);
  EXPECT_EQ(fade->delayMillis, 0);
  EXPECT_EQ(fade->ease, EASE_OUT_SINE);
  advanceTo(50);
  // Half of the 100 ms has passed, and the sine ease gives sin(0.5 * pi / 2), about 0.707.
  EXPECT_NEAR(ring.alpha, std::sin(M_PI / 4), 1e-5);
  advanceTo(100);
  EXPECT_NEAR(ring.alpha, 1, 1e-6);
}

struct IdleCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  // Runs of calls: 'm' moves to a new place each call, 's' stays put.
  std::vector<std::pair<char, int>> runs;
  int fadeOutAtStill;  // the still call (counted over the whole run) that last hid the ring; 0: none
  // The ring's own count at the end, which starts again when a hidden ring is moved, unlike the
  // running total above.
  int idleCountAfter;
};

class CursorIdle : public Cursor, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(CursorIdle, StillFramesAddUpSinceTheRingLastFadedIn) {
  const IdleCase& c = GetParam();
  // The clock stands still throughout, so resting is measured in calls and not in time.
  int x = 100, stills = 0, hiddenAt = 0;
  for (auto [kind, count] : c.runs)
    for (int i = 0; i < count; ++i) {
      bool wasVisible = ring.visible;
      if (kind == 'm')
        x += 3;
      else
        ++stills;
      ring.setPosition(x, 200);
      // Catches the one call that hides the ring, while its fade-out is still the most recent
      // tween.
      if (wasVisible && !ring.visible) {
        hiddenAt = stills;
        Tween* fade = Tweenzor::getRecentTween();
        EXPECT_EQ(fade->value, &ring.alpha);
        EXPECT_EQ(fade->end, 0);
        EXPECT_EQ(fade->durationMillis, 500);
        EXPECT_EQ(fade->ease, EASE_OUT_SINE);
      }
    }
  EXPECT_EQ(hiddenAt, c.fadeOutAtStill);
  // Holds because no run ends with a move after hiding; such a case would finish visible with a
  // nonzero fadeOutAtStill.
  EXPECT_EQ(ring.visible, c.fadeOutAtStill == 0);
  EXPECT_EQ(ring.idleCount, c.idleCountAfter);
}

// The count has to exceed the threshold of 60, so the 61st still call hides the ring. Moves while
// it is visible do not reset the count: 40 + 21 = 61 hides it in spite of the five moves between.
// A move while it is hidden does reset it: after 70 still calls and a move, 61 more are needed,
// which makes 131 in total.
INSTANTIATE_TEST_SUITE_P(
    Runs, CursorIdle,
    ::testing::Values(IdleCase{"SixtyStillFramesKeepItShown", {{'m', 1}, {'s', 60}}, 0, 60},
                      IdleCase{"TheSixtyFirstHidesIt", {{'m', 1}, {'s', 61}}, 61, 61},
                      IdleCase{"FortyThenMovesThenTwentyOne", {{'m', 1}, {'s', 40}, {'m', 5}, {'s', 21}}, 61, 61},
                      IdleCase{"FortyThenMovesThenTwenty", {{'m', 1}, {'s', 40}, {'m', 5}, {'s', 20}}, 0, 60},
                      IdleCase{"NeverResting", {{'m', 300}}, 0, 0},
                      IdleCase{"HiddenStillFramesGoOnCounting", {{'m', 1}, {'s', 161}}, 61, 161},
                      IdleCase{"AMoveAfterHidingStartsAgain", {{'m', 1}, {'s', 70}, {'m', 1}, {'s', 61}}, 131, 61}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

// A move during the fade-out takes over from the value reached.
TEST_F(Cursor, MoveDuringTheFadeOutFadesInFromWhereItWas) {
  ring.setPosition(10, 10);
  for (int t : {50, 100, 150}) advanceTo(t);
  ASSERT_NEAR(ring.alpha, 1, 1e-6);
  // Sets the clock without an update, so that the fade-out begins at 200 and is halfway through
  // its 500 ms at 450.
  ofSetElapsedTimeMillis(200);
  for (int i = 0; i < 61; ++i) ring.setPosition(10, 10);
  ASSERT_FALSE(ring.visible);
  advanceTo(450);
  float reached = ring.alpha;
  // The way down uses the same ease: 1 - 0.707, about 0.293.
  EXPECT_NEAR(reached, 1 - std::sin(M_PI / 4), 1e-5);

  ring.setPosition(11, 10);
  EXPECT_TRUE(ring.visible);
  EXPECT_EQ(ring.idleCount, 0);
  Tween* fade = Tweenzor::getRecentTween();
  EXPECT_EQ(fade->begin, reached);
  EXPECT_EQ(fade->end, 1);
  EXPECT_EQ(fade->durationMillis, 100);
  EXPECT_EQ(Tweenzor::getSize(), 1u) << "the fade-in replaces the fade-out";
  advanceTo(500);
  // Halfway through the new fade: 0.293 + 0.707 * 0.707, about 0.793.
  EXPECT_NEAR(ring.alpha, reached + (1 - reached) * std::sin(M_PI / 4), 1e-5);
  advanceTo(550);
  EXPECT_NEAR(ring.alpha, 1, 1e-6);
  // The fade-out would have ended at 700. Had it survived, alpha would now be 0.
  advanceTo(800);
  EXPECT_NEAR(ring.alpha, 1, 1e-6);
}

TEST_F(Cursor, DestroyingTheRingCancelsItsFade) {
  {
    CursorPoint other;
    other.init();
    other.setPosition(3, 3);
    ASSERT_EQ(Tweenzor::getSize(), 1u);
  }
  // The tween points at the alpha of a ring that has left its scope, so it must be gone before the
  // next update.
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  advanceTo(50);
}

// Moved mid-fade (constructed or assigned from), the ring takes the fade
// along: the ring left behind, destroyed, cancels nothing.
TEST_F(Cursor, AMovedRingTakesItsFadeAlong) {
  for (bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "assigned" : "constructed");
    // SetUp runs once for both passes, so the engine and the clock are put back here for the
    // second.
    Tweenzor::reset();
    ofSetElapsedTimeMillis(0);
    auto from = std::make_unique<CursorPoint>();
    from->init();
    from->setPosition(3, 3);  // fades in over 0.1 s
    advanceTo(50);
    std::unique_ptr<CursorPoint> to;
    if (assign) {
      to = std::make_unique<CursorPoint>();
      to->init();
      to->setPosition(7, 7);  // its own fade goes with what it held
      *to = std::move(*from);
    } else {
      to = std::make_unique<CursorPoint>(std::move(*from));
    }
    from.reset();
    EXPECT_TRUE(to->visible);
    ASSERT_EQ(Tweenzor::getSize(), 1u);
    // The fade taken over began at 0 and ends now. The target's own began at 50 and would only
    // have reached about 0.707, so an alpha of 1 tells the two apart.
    advanceTo(100);
    EXPECT_NEAR(to->alpha, 1, 1e-6);
  }
}

// ---- in a real GL context -----------------------------------------------------

class CursorScreen : public Cursor {
 protected:
  void SetUp() override {
    testing_support::requireDisplay();
    Cursor::SetUp();
    // On black, any pixel with colour in it belongs to the ring.
    app.onSetup = [] { ofBackground(0, 0, 0); };
  }
  // Kept apart from SetUp so that a test can set onDraw before the runner starts.
  void start() {
    ofTestRunnerOptions o;
    o.dataFolder = data.path();
    o.width = kW;
    o.height = kH;
    runner = std::make_unique<ofAppTestRunner>(&app, o);
  }
  static constexpr int kW = 240, kH = 200;
  DataFolder data{false};
  DrawingStage app;
  // Declared last and so destroyed first, while the app it points to still exists.
  std::unique_ptr<ofAppTestRunner> runner;
};

// The pointer at window (100, 100) under a draw scale of 1.5 is frame pixel
// (66, 66); the ring's radius scales, its line width does not.
TEST_F(CursorScreen, RingUnderTheDrawScale) {
  app.onDraw = [&] {
    float s = 1.5f;
    ofScale(s, s, s);
    ring.setPosition(static_cast<int>(100 / s), static_cast<int>(100 / s));
    // Overrides the fade, which is still at 0 because the clock has not moved.
    ring.alpha = 1;
    ring.draw();
  };
  start();
  runner->frame();
  EXPECT_EQ(ring.x, 66);
  EXPECT_EQ(ring.y, 66);
  Picture pic(*runner, kW, kH);
  const double cx = 99, cy = 99;  // 66 * 1.5
  int inked = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = pic.at(x, y);
      if (!p[0] && !p[1] && !p[2]) continue;
      ++inked;
      // Measured from pixel centres. The allowed band lies around 15 window pixels, which is 10
      // before the scale of 1.5.
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      EXPECT_GT(d, 12.5) << x << "," << y;
      EXPECT_LT(d, 17.5) << x << "," << y;
    }
  // Keeps the loop above from passing on an empty picture. A circle of radius 15 and two pixels
  // thick covers roughly 190.
  EXPECT_GT(inked, 100);
  // Opaque cyan where the line is, two window pixels thick.
  int across = 0;
  for (int x = 99 + 10; x < 99 + 20; ++x) {
    const uint8_t* p = pic.at(x, 99);
    if (p[0] || p[1] || p[2]) {
      ++across;
      EXPECT_EQ(p[0], 23);
      EXPECT_EQ(p[1], 193);
      EXPECT_EQ(p[2], 225);
    }
  }
  // A line width that followed the scale would give three pixels here.
  EXPECT_EQ(across, 2);
}

struct RingAlphaCase {
  const char* name;
  float alpha;
  // 0.5 * 255 is 127.5, cut to 127.
  int shown;  // the colour's alpha the ring is drawn with
};

class CursorAlpha : public CursorScreen, public ::testing::WithParamInterface<RingAlphaCase> {};

TEST_P(CursorAlpha, OpacityScalesTheRing) {
  const RingAlphaCase& c = GetParam();
  app.onDraw = [&] {
    ring.setPosition(60, 60);
    ring.alpha = c.alpha;
    ring.draw();
  };
  start();
  runner->frame();
  Picture pic(*runner, kW, kH);
  // Blended over black, a channel is its colour times alpha: for the half case, green is 193 * 127
  // / 255, about 96.
  EXPECT_NEAR(pic.maxChannel(0), 23 * c.shown / 255.0, 1);
  EXPECT_NEAR(pic.maxChannel(1), 193 * c.shown / 255.0, 1);
  EXPECT_NEAR(pic.maxChannel(2), 225 * c.shown / 255.0, 1);
  if (c.shown == 0) {
    EXPECT_FALSE(pic.ink().any);
  }
}

INSTANTIATE_TEST_SUITE_P(Opacities, CursorAlpha,
                         ::testing::Values(RingAlphaCase{"Opaque", 1.0f, 255}, RingAlphaCase{"Half", 0.5f, 127},
                                           RingAlphaCase{"Transparent", 0.0f, 0}),
                         [](const ::testing::TestParamInfo<RingAlphaCase>& info) {
                           return std::string(info.param.name);
                         });

// What the ring leaves for the next frame: blending by source alpha, fill,
// opaque cyan, a recorded line width of 0 while GL keeps 2.
TEST_F(CursorScreen, LeavesTheDrawingStateItSet) {
  GLboolean blend = GL_FALSE;
  GLint src = 0, dst = 0;
  GLfloat glWidth = 0;
  app.onDraw = [&] {
    // Each setting starts out different from what the ring should leave, so a check cannot pass on
    // a value that was already there.
    ofDisableAlphaBlending();
    ofNoFill();
    ofSetLineWidth(5);
    ofSetColor(1, 2, 3, 4);
    ring.setPosition(60, 60);
    ring.draw();
    // Read inside the callback, right after the draw and before the rest of the frame can change
    // the GL state.
    blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetFloatv(GL_LINE_WIDTH, &glWidth);
  };
  start();
  runner->frame();
  EXPECT_EQ(blend, GL_TRUE);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(ofGetFill());
  ofColor c = ofGetCurrentColor();
  EXPECT_EQ(c.r, 23);
  EXPECT_EQ(c.g, 193);
  EXPECT_EQ(c.b, 225);
  // The ring was drawn at alpha 0, as its fade had only begun, so the opaque colour must be set
  // again after the drawing.
  EXPECT_EQ(c.a, 255);
  EXPECT_EQ(ofGetLineWidth(), 0);
  EXPECT_EQ(glWidth, 2);
}

}  // namespace
