#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DrawingStage.h"
#include "Picture.h"
#include "TestSupport.h"
#include "TextLabel.h"
#include "TextManager.h"
#include "ofGraphics.h"
#include "ofUtils.h"
#include "ofxTweenzor.h"

using testing_support::CaptureOutput;
using testing_support::countLines;
using testing_support::DataFolder;
using testing_support::DrawingStage;
using testing_support::Picture;
using testing_support::splitLines;

namespace {

const char* kFontFile = "akkurat-light-webfont.ttf";
// Logged for each text measured while no font is loaded; laying out the list triggers it.
const char* kNotAllocated = "OF: OF_LOG_ERROR: ofTrueTypeFont::getStringBoundingBox - font not allocated";
// The counterpart for drawing, logged once per label and frame.
const char* kDrawNotAllocated = "OF: OF_LOG_ERROR: ofTrueTypeFont::drawString - font not allocated";

// Labels driven directly, on the hand-set clock.
class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops tweens left from earlier, whose targets may no longer exist.
    Tweenzor::reset();
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(0);
    // The font is opened by its bare file name, which is resolved against this root.
    ofSetDataPathRoot(data.path());
  }
  void TearDown() override {
    // By now the labels of the test body are destroyed. Any tween still pointing at one has to go
    // before something advances the engine again.
    Tweenzor::reset();
    ofSetManualClock(false);
  }
  // init and the twelve built-in texts, as start-up does.
  void fill(TextManager& manager) {
    // init comes first: it loads the font that every addNewItem then measures with, and prints the
    // line expected ahead of the "add font" lines.
    manager.init();
    for (const std::string& text : TextManager::labelTexts()) manager.addNewItem(text);
  }
  DataFolder data;
};

TEST_F(Labels, BuiltInTextsAreTenNamesThenTheThirdAndFourthAgain) {
  const auto& texts = TextManager::labelTexts();
  ASSERT_EQ(texts.size(), 12u);
  // Only the first ten go into the set; the last two repeat entries 2 and 3 and are compared
  // below.
  std::set<std::string> distinct(texts.begin(), texts.begin() + 10);
  EXPECT_EQ(distinct.size(), 10u);
  EXPECT_EQ(texts[10], texts[2]);
  EXPECT_EQ(texts[11], texts[3]);
  for (const std::string& t : texts) {
    EXPECT_GE(t.size(), 10u) << t;
    EXPECT_LE(t.size(), 14u) << t;
    // Together the next checks demand exactly one blank, at neither end, with capitals A to Z in
    // all other places.
    size_t blank = t.find(' ');
    ASSERT_NE(blank, std::string::npos) << t;
    EXPECT_EQ(t.find(' ', blank + 1), std::string::npos) << t;
    EXPECT_GT(blank, 0u) << t;
    EXPECT_LT(blank, t.size() - 1) << t;
    for (char c : t) {
      if (c != ' ') {
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << t;
      }
    }
  }
}

TEST_F(Labels, StartUpPrintsPlayThenOneLinePerLabel) {
  TextManager manager;
  CaptureOutput capture;
  fill(manager);
  capture.stop();
  auto lines = splitLines(capture.out());
  // One line from init and one for each of the twelve texts.
  ASSERT_EQ(lines.size(), 13u) << capture.out();
  EXPECT_EQ(lines[0], "play ");
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(lines[i + 1], "add font ++++ " + TextManager::labelTexts()[i]);
  EXPECT_EQ(capture.err(), "");
}

TEST_F(Labels, InitGivesEveryFieldItsStartValue) {
  ofTrueTypeFont font;
  // Seeding, drawing once and seeding again gives in advance the opacity that init will draw.
  // Another draw between the second seeding and init would break the comparison.
  ofSeedRandom(11);
  float expectedAlpha = ofRandom(0, 1);
  ofSeedRandom(11);
  TextLabel label;
  CaptureOutput capture;
  label.init("NORA ALBESTEN", &font);
  EXPECT_EQ(label.x, 100);
  EXPECT_EQ(label.y, 300);
  EXPECT_EQ(label.alpha, expectedAlpha);
  EXPECT_EQ(label.text, "NORA ALBESTEN");
  EXPECT_EQ(label.font, &font);
}

// The start opacity and the value its fade must end at, with a name for the test listing.
struct FadeCase {
  const char* name;
  float alpha;
  float target;
};

class LabelFade : public Labels, public ::testing::WithParamInterface<FadeCase> {};

// Below 0.1 (in double) fades in over 1 s on sine-out, anything else out.
TEST_P(LabelFade, TargetFollowsTheCurrentOpacity) {
  const FadeCase& c = GetParam();
  ofTrueTypeFont font;
  TextLabel label;
  CaptureOutput capture;
  label.init("KAI FOLMER", &font);
  label.alpha = c.alpha;
  // Starting at 1000 rather than 0 shows that a fade runs from the moment it was added.
  ofSetElapsedTimeMillis(1000);
  label.fade();
  Tween* tween = Tweenzor::getRecentTween();
  // The engine holds the address of the label's own opacity and writes through it, so a label must
  // not move in memory during a fade unless its tween is moved along.
  ASSERT_EQ(tween->value, &label.alpha);
  EXPECT_EQ(tween->begin, c.alpha);
  EXPECT_EQ(tween->end, c.target);
  EXPECT_EQ(tween->ease, EASE_OUT_SINE);
  EXPECT_EQ(tween->delayMillis, 0);
  EXPECT_EQ(tween->durationMillis, 1000);
  EXPECT_EQ(label.alpha, c.alpha) << "adding a fade writes nothing";
  // Halfway through, sine-out has covered sin(pi / 4), about 0.707 of the way: from 0.5 down to 0
  // that leaves 0.146, from 0.05 up to 1 it reaches 0.722.
  ofSetElapsedTimeMillis(1500);
  // Updating a label is enough to advance the tween engine; the test makes no separate call for
  // it.
  label.update();
  EXPECT_NEAR(label.alpha, c.alpha + (c.target - c.alpha) * std::sin(M_PI / 4), 1e-5);
  ofSetElapsedTimeMillis(2000);
  label.update();
  EXPECT_NEAR(label.alpha, c.target, 1e-6);
  // Over: a later advance leaves the value where it is.
  ofSetElapsedTimeMillis(2100);
  label.update();
  EXPECT_NEAR(label.alpha, c.target, 1e-6);
  // A finished tween removes itself from the engine.
  EXPECT_EQ(Tweenzor::getSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Opacities, LabelFade,
                         ::testing::Values(FadeCase{"Zero", 0.0f, 1}, FadeCase{"AlmostGone", 0.05f, 1},
                                           FadeCase{"JustBelow", 0.0999f, 1}, FadeCase{"FloatTenth", 0.1f, 0},
                                           FadeCase{"Half", 0.5f, 0}, FadeCase{"Opaque", 1.0f, 0}),
                         [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

TEST_F(Labels, PickedTwiceFadesAsOnce) {
  ofTrueTypeFont font;
  TextLabel twice, once;
  CaptureOutput capture;
  twice.init("IDA KRANSVOLD", &font);
  once.init("IDA KRANSVOLD", &font);
  // init gave both labels random opacities; equal starts are needed to compare the two curves.
  twice.alpha = once.alpha = 0.7f;
  twice.fade();
  twice.fade();
  once.fade();
  // Three fades but two tweens: a second fade on the same value replaces the first instead of
  // running beside it.
  EXPECT_EQ(Tweenzor::getSize(), 2u);
  for (int t : {100, 400, 700, 999}) {
    ofSetElapsedTimeMillis(t);
    // This one call moves both labels, since they share the engine.
    twice.update();
    EXPECT_EQ(twice.alpha, once.alpha) << t;
  }
}

TEST_F(Labels, FirstUpdateTicksAtOnceThenEveryTwoSeconds) {
  TextManager manager;
  CaptureOutput capture;
  fill(manager);
  capture.takeOut();
  // (clock, tick expected): the first update ticks, the next step is due
  // 2000 ms after the last one, measured from the update that stepped.
  const std::vector<std::pair<int, bool>> updates = {{0, true},    {33, false},   {1999, false},
                                                     {2000, true}, {2033, false}, {3999, false},
                                                     {4010, true}, {6009, false}, {6010, true}};
  for (auto [t, tick] : updates) {
    ofSetElapsedTimeMillis(t);
    size_t before = Tweenzor::getSize();
    manager.update();
    EXPECT_EQ(capture.takeOut(), tick ? "changed\n" : "") << "at " << t;
    if (!tick) {
      EXPECT_LE(Tweenzor::getSize(), before) << "no fade starts between ticks, at " << t;
    }
  }
}

// The picks follow the seeded generator: after the twelve opacities, three
// draws of ofRandom(0, 12).
TEST_F(Labels, TickFadesThreeRandomLabelsUnderASeed) {
  const unsigned seed = 4242;
  ofSeedRandom(seed);
  std::vector<float> alphas;
  // These draws stand for the ones made as the twelve labels are initialised. They must come
  // before the picks, in the same order as the manager makes them.
  for (int i = 0; i < 12; ++i) alphas.push_back(ofRandom(0, 1));
  // A set, because the same label can be drawn twice and then has only one fade.
  std::set<int> picked;
  for (int i = 0; i < 3; ++i) picked.insert(static_cast<int>(std::floor(ofRandom(0, 12))));

  ofSeedRandom(seed);
  TextManager manager;
  CaptureOutput capture;
  fill(manager);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(manager.labels[i].alpha, alphas[i]) << i;
  manager.update();
  EXPECT_EQ(Tweenzor::getSize(), picked.size());
  // Thirty steps of 33 ms end at 990, just short of the fade's second and well before the next
  // tick at 2000. About 0.0001 of the way is then left, within the 1e-3 allowed.
  for (int t = 33; t <= 990; t += 33) {
    ofSetElapsedTimeMillis(t);
    manager.update();
  }
  for (int i = 0; i < 12; ++i) {
    if (!picked.count(i)) {
      // Exact equality: a label that was not picked must not be written at all.
      EXPECT_EQ(manager.labels[i].alpha, alphas[i]) << "label " << i << " was not picked";
      continue;
    }
    float target = static_cast<double>(alphas[i]) < 0.1 ? 1 : 0;
    EXPECT_NEAR(manager.labels[i].alpha, target, 1e-3) << "label " << i;
  }
  EXPECT_EQ(countLines(splitLines(capture.out()), "changed"), 1);
}

// With this seed the second pick of the first tick draws ofRandom(0, 12)
// == 12 exactly; it must land on the last label, not past the list.
TEST_F(Labels, ADrawOfTheUpperBoundPicksTheLastLabel) {
  const unsigned seed = 8591944;
  ofSeedRandom(seed);
  // Uses up the twelve opacity draws, so that the next three are the picks.
  for (int i = 0; i < 12; ++i) ofRandom(0, 1);
  float draws[3];
  for (float& d : draws) d = ofRandom(0, 12);
  // Floor of 12.0 is 12, one past the last index. The seed depends on the platform's random
  // generator, so the draw is confirmed before anything rests on it.
  ASSERT_EQ(draws[1], 12.0f) << "the generator no longer gives this draw; find a new seed";
  // Neither of the other picks may be label 11, or its fade would prove nothing about the draw of
  // 12.
  ASSERT_NE(static_cast<int>(draws[0]), 11);
  ASSERT_NE(static_cast<int>(draws[2]), 11);

  ofSeedRandom(seed);
  TextManager manager;
  CaptureOutput capture;
  fill(manager);
  float before = manager.labels[11].alpha;
  manager.update();
  // Three tweens mean three different labels; a dropped pick would leave two.
  EXPECT_EQ(Tweenzor::getSize(), 3u);
  ofSetElapsedTimeMillis(500);
  manager.update();
  EXPECT_NE(manager.labels[11].alpha, before);
}

TEST_F(Labels, EmptyListTicksWithoutTouchingAnything) {
  TextManager manager;
  CaptureOutput capture;
  manager.init();
  ofSeedRandom(99);
  // The first number after this seed. If the empty tick drew one itself, the check below would get
  // the second number instead.
  int expectedNext = rand();
  ofSeedRandom(99);
  manager.update();
  manager.draw();
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  EXPECT_EQ(rand(), expectedNext) << "an empty tick draws no random number";
  capture.stop();
  // The tick is still announced, although there is nothing to fade.
  EXPECT_EQ(capture.out(), "play \nchanged\n");
  EXPECT_EQ(capture.err(), "");
}

// The list's fades drive floats inside it: destroying it cancels them, so a
// later advance of the engine writes no freed memory.
TEST_F(Labels, DestroyingTheListCancelsItsFades) {
  CaptureOutput capture;
  {
    TextManager manager;
    fill(manager);
    manager.update();
    ASSERT_GT(Tweenzor::getSize(), 0u);
  }
  // Checked outside the block, when the manager is gone and only its destructor can have removed
  // the tweens.
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  // Mid-fade, the time at which a leftover tween would write to its old address.
  ofSetElapsedTimeMillis(500);
  Tweenzor::update();
}

// A label added while others fade moves the list's storage; the fades
// must follow their labels.
TEST_F(Labels, FadesFollowTheLabelsWhenTheListGrows) {
  TextManager manager;
  CaptureOutput capture;
  manager.init();
  manager.addNewItem("MIRA HOLLANDT");
  // A known start above 0.1, so the tick fades this label out.
  manager.labels[0].alpha = 0.5f;
  manager.update();  // the first tick: every pick is label 0, fading out
  // Three picks of the only label there is leave one tween.
  ASSERT_EQ(Tweenzor::getSize(), 1u);
  const TextLabel* storage = manager.labels.data();
  for (int i = 0; i < 40; ++i) manager.addNewItem("EMIL DORVANCE");
  // Without a reallocation the test would pass for the wrong reason, so the move is confirmed
  // first.
  ASSERT_NE(manager.labels.data(), storage) << "the list did not grow";
  ofSetElapsedTimeMillis(500);
  manager.update();
  // Half a second into the fade, 0.5 * (1 - 0.707) is about 0.146. A tween still aimed at the old
  // storage would leave the label at 0.5.
  EXPECT_NEAR(manager.labels[0].alpha, 0.5 * (1 - std::sin(M_PI / 4)), 1e-5);
  ofSetElapsedTimeMillis(1000);
  manager.update();
  EXPECT_NEAR(manager.labels[0].alpha, 0, 1e-6);
}

// A label keeps its fade with it: moved (constructed or assigned from), it
// takes the fade along and the label left behind has none; destroyed, it
// cancels it, so a later advance writes no freed label (AddressSanitizer
// sees such a write).
struct LabelMoveCase {
  const char* name;
  bool assign;
};

void PrintTo(const LabelMoveCase& c, std::ostream* os) { *os << c.name; }

class LabelMove : public Labels, public ::testing::WithParamInterface<LabelMoveCase> {};

TEST_P(LabelMove, TheFadeGoesWithTheLabel) {
  ofTrueTypeFont font;
  CaptureOutput capture;
  auto from = std::make_unique<TextLabel>();
  from->init("OSKAR VENTELL", &font);
  from->alpha = 0.5f;
  from->fade();  // out, over 1 s
  std::unique_ptr<TextLabel> to;
  if (GetParam().assign) {
    to = std::make_unique<TextLabel>();
    to->init("ADA WINTERSEN", &font);
    to->alpha = 0.05f;
    to->fade();  // the target's own fade is dropped with what it held
    *to = std::move(*from);
  } else {
    to = std::make_unique<TextLabel>(std::move(*from));
  }
  from.reset();
  EXPECT_EQ(to->text, "OSKAR VENTELL");
  ASSERT_EQ(Tweenzor::getSize(), 1u);
  ofSetElapsedTimeMillis(500);
  to->update();
  EXPECT_NEAR(to->alpha, 0.5 * (1 - std::sin(M_PI / 4)), 1e-5);
  ofSetElapsedTimeMillis(1000);
  to->update();
  EXPECT_NEAR(to->alpha, 0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Ways, LabelMove,
                         ::testing::Values(LabelMoveCase{"Constructed", false}, LabelMoveCase{"Assigned", true}),
                         [](const ::testing::TestParamInfo<LabelMoveCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Labels, ADestroyedLabelLeavesNoFadeBehind) {
  ofTrueTypeFont font;
  CaptureOutput capture;
  auto label = std::make_unique<TextLabel>();
  label->init("JONAS PELLIKAN", &font);
  label->fade();
  ASSERT_EQ(Tweenzor::getSize(), 1u);
  label.reset();
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  ofSetElapsedTimeMillis(500);
  Tweenzor::update();
}

// A copy shows the same text at the same opacity but does not fade.
TEST_F(Labels, ACopyOfAFadingLabelStandsStill) {
  ofTrueTypeFont font;
  CaptureOutput capture;
  TextLabel label;
  label.init("NORA ALBESTEN", &font);
  label.alpha = 1;
  label.fade();
  {
    TextLabel copy(label);
    ofSetElapsedTimeMillis(500);
    copy.update();
    EXPECT_EQ(copy.alpha, 1);
    EXPECT_NEAR(label.alpha, 1 - std::sin(M_PI / 4), 1e-5);
  }
  EXPECT_EQ(Tweenzor::getSize(), 1u) << "destroying the copy leaves the label's fade";
}

// ---- in a real GL context -----------------------------------------------------

class LabelScreen : public Labels {
 protected:
  void SetUp() override {
    testing_support::requireDisplay();
    Labels::SetUp();
    app.onSetup = [] { ofBackground(0, 0, 0); };
  }
  void start(int w = 1280, int h = 720) {
    ofTestRunnerOptions o;
    o.dataFolder = data.path();
    o.width = w;
    o.height = h;
    width = w;
    height = h;
    runner = std::make_unique<ofAppTestRunner>(&app, o);
  }
  Picture picture() const { return Picture(*runner, width, height); }
  DrawingStage app;
  std::unique_ptr<ofAppTestRunner> runner;
  int width = 0, height = 0;
};

struct LayoutCase {
  const char* name;
  int firstWiderThan;  // the first label's text is the shortest wider than this
  int window;          // window width; 0: first label's end plus 40, plus windowDelta
  int windowDelta;
  // Expected positions; an x of -1 stands for 20 + first width + 40.
  std::vector<std::pair<int, int>> positions;
};

// Capitals appended until the measure exceeds px.
std::string textWiderThan(ofTrueTypeFont& font, int px) {
  // The letters repeat after 18. The font must be loaded: without one a text measures 0 wide and
  // the loop below would not end.
  const std::string letters = "MOSAICLABELWRTHNDK";
  std::string text;
  while (static_cast<int>(font.stringWidth(text)) <= px) text += letters[text.size() % letters.size()];
  return text;
}

class LabelLayout : public LabelScreen, public ::testing::WithParamInterface<LayoutCase> {};

// The wrap is decided after a label is placed, against the window width.
TEST_P(LabelLayout, FlowsLikeText) {
  const LayoutCase& c = GetParam();
  ofTrueTypeFont measure;
  // Must measure exactly as the manager's own font does; the getWidth check below confirms it.
  ASSERT_TRUE(measure.loadFont(kFontFile, 55, true, true, true, 0.3f, 0));
  std::string first = textWiderThan(measure, c.firstWiderThan);
  std::string other = textWiderThan(measure, 595);
  int w0 = static_cast<int>(measure.stringWidth(first));
  int w1 = static_cast<int>(measure.stringWidth(other));
  // Both texts are at least 596 wide in the 595 cases, so a third label would start at 1292 or
  // later and has to wrap at 1280.
  ASSERT_LE(w1, 640) << "about 600 pixels wide";
  // Window 0 puts the right edge exactly where the second label would start. It stays on the line
  // at that width and wraps once the window is one pixel narrower.
  int window = c.window ? c.window : 20 + w0 + 40 + c.windowDelta;

  TextManager manager;
  // The list is filled in setup, when the window exists and its width can be used for the layout.
  app.onSetup = [&] {
    manager.init();
    manager.addNewItem(first);
    for (size_t i = 1; i < c.positions.size(); ++i) manager.addNewItem(other);
  };
  CaptureOutput capture;
  start(window, 720);
  ASSERT_EQ(manager.labels.size(), c.positions.size());
  EXPECT_EQ(manager.labels[0].getWidth(), w0);
  for (size_t i = 0; i < c.positions.size(); ++i) {
    // Left margin 20, the first label's width and the gap of 40.
    int x = c.positions[i].first == -1 ? 20 + w0 + 40 : c.positions[i].first;
    EXPECT_EQ(manager.labels[i].x, x) << "label " << i;
    EXPECT_EQ(manager.labels[i].y, c.positions[i].second) << "label " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelLayout,
                         ::testing::Values(
                             // 600 + 600: the second fits (x 660 <= 1280), the third wraps (x 1300).
                             LayoutCase{"TwoOfSixHundred", 595, 1280, 0, {{20, 92}, {-1, 92}, {20, 212}}},
                             LayoutCase{"FirstWiderThanTheWindow", 1290, 1280, 0, {{20, 92}, {20, 212}}},
                             LayoutCase{"EndsExactlyOnTheWidth", 595, 0, 0, {{20, 92}, {-1, 92}, {20, 212}}},
                             LayoutCase{"EndsOnePixelPastTheWidth", 595, 0, -1, {{20, 92}, {20, 212}}}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(LabelScreen, LayoutIsKeptWhenTheWindowChanges) {
  TextManager manager;
  app.onSetup = [&] { fill(manager); };
  app.onUpdate = [&] { manager.update(); };
  app.onDraw = [&] { manager.draw(); };
  CaptureOutput capture;
  start();
  std::vector<std::pair<int, int>> atStart;
  for (const TextLabel& l : manager.labels) atStart.emplace_back(l.x, l.y);
  EXPECT_EQ(atStart[0], std::make_pair(20, 92));
  // Three names of about 490 pixels fit the first line's test at 1280.
  EXPECT_EQ(atStart[2].second, 92);
  // At about 490 per name the starts are 20, 550 and 1080; the fourth would be at 1610, past 1280,
  // so it opens the second line.
  EXPECT_EQ(atStart[3], std::make_pair(20, 212));
  runner->resize(640, 480);
  // Updating and drawing at the new size must not lay the list out again.
  runner->frame(3);
  for (size_t i = 0; i < manager.labels.size(); ++i)
    EXPECT_EQ(std::make_pair(manager.labels[i].x, manager.labels[i].y), atStart[i]) << i;
  // The next added label lays out the whole list against the new width:
  // at 640 only two names share a line.
  manager.addNewItem("ADA WINTERSEN");
  // At 640 the second start, 550, still fits, and the third, 1080, does not.
  EXPECT_EQ(manager.labels[1].y, 92);
  EXPECT_EQ(std::make_pair(manager.labels[2].x, manager.labels[2].y), std::make_pair(20, 212));
}

struct AlphaCase {
  const char* name;
  float alpha;
  int colourAlpha;
};

class LabelAlpha : public LabelScreen, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(LabelAlpha, OpacityBecomesTheColourAlpha) {
  const AlphaCase& c = GetParam();
  ofTrueTypeFont font;
  TextLabel label;
  ofColor seen;
  app.onSetup = [&] {
    ofBackground(0, 0, 0);
    font.loadFont(kFontFile, 55, true, true, true, 0.3f, 0);
    label.init("LENA STRAUBIG", &font);
    // init places a label at (100, 300), below the bottom of this 200 pixel high window.
    label.setPosition(20, 92);
    label.alpha = c.alpha;
  };
  app.onDraw = [&] {
    label.draw();
    // Read right after the draw, before anything else can set a colour.
    seen = ofGetCurrentColor();
  };
  CaptureOutput capture;
  start(640, 200);
  runner->frame();
  EXPECT_EQ(seen.r, 255);
  EXPECT_EQ(seen.g, 255);
  EXPECT_EQ(seen.b, 255);
  EXPECT_EQ(seen.a, c.colourAlpha);
  // White text over black: the brightest pixel is the colour's alpha.
  EXPECT_NEAR(picture().maxChannel(1), c.colourAlpha, 1);
}

// The opacity times 255 is cut off, not rounded: 0.999 gives 254.7 and becomes 254, 0.5 gives
// 127.5 and becomes 127.
INSTANTIATE_TEST_SUITE_P(Opacities, LabelAlpha,
                         ::testing::Values(AlphaCase{"Opaque", 1.0f, 255}, AlphaCase{"AlmostOpaque", 0.999f, 254},
                                           AlphaCase{"Half", 0.5f, 127}, AlphaCase{"Invisible", 0.0f, 0}),
                         [](const ::testing::TestParamInfo<AlphaCase>& info) { return std::string(info.param.name); });

// Every label where the layout put it, each at its own opacity; the
// blending state the cells left is left alone.
TEST_F(LabelScreen, DrawsEveryLabelOnItsBaseline) {
  TextManager manager;
  GLboolean blendAfter = GL_TRUE;
  app.onSetup = [&] {
    ofBackground(0, 0, 0);
    fill(manager);
    // Replaces the random start opacities. No update callback is set, so no tick starts a fade and
    // the values hold until the frame is drawn.
    for (TextLabel& l : manager.labels) l.alpha = 1;
    manager.labels[1].alpha = 0;
  };
  app.onDraw = [&] {
    // Blending is switched off on purpose, so that a draw which left it switched on would be
    // noticed.
    glDisable(GL_BLEND);
    ofSetColor(255, 255, 255);
    manager.draw();
    blendAfter = glIsEnabled(GL_BLEND);
  };
  CaptureOutput capture;
  start();
  runner->frame();
  EXPECT_EQ(blendAfter, GL_FALSE);
  Picture pic = picture();
  // Line one: labels 0 and 2 show, label 1 (alpha 0) does not.
  auto line = pic.ink(20, 120);
  ASSERT_TRUE(line.any);
  // Capitals only: nothing below the baseline but the overshoot of round letters.
  EXPECT_LE(line.maxY, 92);
  EXPECT_GE(line.minX, 20);
  EXPECT_LE(line.minX, 30);
  const TextLabel& l1 = manager.labels[1];
  const TextLabel& l2 = manager.labels[2];
  // Scans the gap where label 1 would be, 10 pixels in from its neighbours' edges; at opacity 0 it
  // must leave pure black there.
  for (int y = 40; y < 92; ++y)
    for (int x = l1.x + 10; x < l2.x - 10; ++x) ASSERT_EQ(pic.at(x, y)[0], 0) << x << "," << y;
  EXPECT_EQ(pic.maxChannel(0), 255);
  // The fourth label opens line two at (20, 212).
  auto second = pic.ink(130, 240);
  ASSERT_TRUE(second.any);
  EXPECT_LE(second.maxY, 212);
  EXPECT_LE(second.minX, 30);
}

TEST_F(LabelScreen, WithoutTheFontFileTheLabelsRunOnUnseen) {
  DataFolder empty(false);
  TextManager manager;
  app.onSetup = [&] {
    ofBackground(0, 0, 0);
    fill(manager);
  };
  app.onUpdate = [&] { manager.update(); };
  app.onDraw = [&] {
    ofSetColor(255, 255, 255);
    manager.draw();
  };
  CaptureOutput capture;
  // Built by hand instead of with start(), which would pass the folder that has the font.
  ofTestRunnerOptions o;
  o.dataFolder = empty.path();
  // picture() needs the size, and start() is not there to set it.
  width = 1280;
  height = 720;
  runner = std::make_unique<ofAppTestRunner>(&app, o);
  auto err = splitLines(capture.takeErr());
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], "OF: OF_LOG_ERROR: ofTrueTypeFont::loadFont - couldn't load font \"" + empty.path() + "/" +
                        kFontFile + "\": no such file or not readable");
  // Each addNewItem measures the whole list again: 1 + 2 + ... + 12.
  EXPECT_EQ(countLines(err, kNotAllocated), 78);
  // The 78 measurements plus the one failed load.
  EXPECT_EQ(err.size(), 79u);
  for (size_t i = 0; i < manager.labels.size(); ++i) {
    // Without a font every width is 0, so only the gap of 40 separates the labels. The last one
    // starts at 460 and nothing wraps.
    EXPECT_EQ(manager.labels[i].x, 20 + 40 * static_cast<int>(i));
    EXPECT_EQ(manager.labels[i].y, 92);
  }
  auto out = splitLines(capture.takeOut());
  EXPECT_EQ(out.back(), "changed");
  EXPECT_EQ(Tweenzor::getSize(), 3u) << "the fades run as usual";

  runner->frame(2);
  err = splitLines(capture.takeErr());
  // Two frames of twelve labels each.
  EXPECT_EQ(countLines(err, kDrawNotAllocated), 24);
  EXPECT_EQ(err.size(), 24u);
  EXPECT_FALSE(picture().ink().any);
}

}  // namespace
