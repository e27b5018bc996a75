// The operator's keys on the running application: every code of the key
// table with its effect and its lines, the limits of the shift and of the
// levels, the colour, panel and full-screen keys.

#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <functional>
#include <ostream>

#include "AppHarness.h"
#include "GridAndKeys.h"
#include "ofAppRunner.h"
#include "ofxSimpleGuiToo.h"

using namespace testing_support;
using namespace grid_and_keys;

namespace {

// What a key may change, in one value that compares as a whole.
struct AppState {
  // The length of the recorder list (cells) is kept beside the application's own count (numCells),
  // so that a rebuild which updates one without the other shows up as a difference.
  int columns, rows, cellWidth, cellHeight, numCells, cells;
  int offsetAmount, resyncCounter, videoStarted, colorMode, currentRecording, memoryFrames, cellFrames;
  float brightness, contrast;
  // guiVisible is the application's flag and panelShown the panel's own answer; with both in the
  // state, a key that moves one without the other fails the comparison.
  bool showGrid, guiVisible, panelShown, recordEnabled, recordWholeFrame, isRecording, mouseIsDown;

  // The values are given by position, so their order must follow the declarations above. Many
  // neighbours share a type, and two swapped entries would compile and then be compared and
  // printed under each other's names.
  static AppState of(testApp& a) {
    int cellFrames = 0;
    // The clip lengths are added up over the cells: one frame in each of the twelve start cells
    // gives 12, and a rebuild brings the sum to 0.
    for (const auto& c : a.recorders) cellFrames += c.getNumFrames();
    return AppState{a.columns,          a.rows,
                    a.cellWidth,        a.cellHeight,
                    a.numCells,         static_cast<int>(a.recorders.size()),
                    a.offsetAmount,     a.resyncCounter,
                    a.videoStarted,     a.colorMode,
                    a.currentRecording, a.memoryRecorder.getNumFrames(),
                    cellFrames,         a.brightness,
                    a.contrast,         a.showGrid,
                    a.guiVisible,       gui.isVisible(),
                    a.recordEnabled,    a.recordWholeFrame,
                    a.isRecording,      a.mouseIsDown};
  }
  // The tuple holds references to the members, so it must not outlive the object. A new field has
  // to be listed here too, or the comparison passes over it.
  auto tied() const {
    return std::tie(columns, rows, cellWidth, cellHeight, numCells, cells, offsetAmount, resyncCounter, videoStarted,
                    colorMode, currentRecording, memoryFrames, cellFrames, brightness, contrast, showGrid, guiVisible,
                    panelShown, recordEnabled, recordWholeFrame, isRecording, mouseIsDown);
  }
  bool operator==(const AppState& o) const { return tied() == o.tied(); }
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of AppState. Without it a failed comparison would show the object as raw bytes.
void PrintTo(const AppState& s, std::ostream* os) {
  *os << "{grid " << s.columns << "x" << s.rows << " cells " << s.cells << " of " << s.cellWidth << "x" << s.cellHeight
      << ", shift " << s.offsetAmount << ", resync " << s.resyncCounter << ", started " << s.videoStarted << ", colour "
      << s.colorMode << ", selected " << s.currentRecording << ", memory " << s.memoryFrames << ", cell frames "
      << s.cellFrames << ", brt " << s.brightness << ", cnt " << s.contrast << ", grid " << s.showGrid << ", gui "
      << s.guiVisible << "/" << s.panelShown << ", mode " << s.recordEnabled << s.recordWholeFrame << ", capture "
      << s.isRecording << ", down " << s.mouseIsDown << "}";
}

// The grid after a rebuild for columns by rows, every cell empty.
void rebuilt(AppState& s, int columns, int rows) {
  s.columns = columns;
  s.rows = rows;
  // Integer division, as cells have whole pixels: 3 columns give 1280 / 3 = 426, which leaves the
  // last 2 pixels of the width uncovered, and 16 rows give 720 / 16 = 45.
  s.cellWidth = 1280 / columns;
  s.cellHeight = 720 / rows;
  s.numCells = s.cells = columns * rows;
  // A preset cuts new clips from the memory, but the cases of the key table start with an empty
  // memory, so the cells end up empty there too. The memory's own count and the resync counter are
  // left to the caller, since the keys differ in them.
  s.cellFrames = 0;
  s.currentRecording = -1;
  s.recordEnabled = true;
}

// The effect is applied to a snapshot taken before the key. A row therefore names just the fields
// that its key changes, and the fields it leaves out are checked to be unchanged.
struct KeyCase {
  const char* name;
  int key;
  std::function<void(AppState&)> effect;
  Lines further;  // the lines after "key <code>"
};

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }

// A reset prints one CLEAR line for each cell it throws away, with the old size. So there are
// twelve lines of 320 by 240 whatever layout follows, even for the preset that makes 8 cells.
const Lines kStartReset = concat({{"lock"}, repeatLine("CLEAR320 240", 12)});

Lines presetLines(int cells) { return concat({kStartReset, {"numMemFrames ----- 0"}, offsetLines(cells, 20)}); }

// Every case starts after two frames, before the camera's delayed start,
// with brightness 0.5 and contrast 0.3, an empty memory and a frame in
// every cell.
class AppKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AppKeyTable, EachKeyPrintsItsCodeThenDoesWhatTheTableSays) {
  const KeyCase& kc = GetParam();
  AppHarness h;
  testApp& a = h.app();
  h.frame(2);
  // Values away from both ends let a step in either direction show without clamping. The
  // application starts with both levels at 0, where a downward step would change nothing. As 0.3f
  // is not exactly 0.3, the contrast rows repeat the step in double instead of giving a literal.
  a.brightness = 0.5f;
  a.contrast = 0.3f;
  std::vector<unsigned char> frame(size_t(a.camWidth) * a.camHeight, 9);
  // One frame in each cell makes a rebuild visible: without it the sum of cell frames would be 0
  // before and after the key.
  for (auto& c : a.recorders) a.cropCell(frame.data(), c);
  // The snapshot must follow the preparation above and precede the key, because it is the base
  // that the row's effect is applied to.
  AppState want = AppState::of(a);
  kc.effect(want);
  Lines lines = keyLines(h, kc.key);
  EXPECT_EQ(lines, concat({{"key " + std::to_string(kc.key)}, kc.further}));
  EXPECT_EQ(AppState::of(a), want);
  EXPECT_TRUE(h.invariantsHold());
  // Two more frames let an effect that waits for the next frame happen before the exit request is
  // checked. This covers the row for q, whose code must not end the program.
  h.frame(2);
  EXPECT_FALSE(h.runner().exitRequested());
}

void nothing(AppState&) {}

INSTANTIATE_TEST_SUITE_P(
    Codes, AppKeyTable,
    ::testing::Values(
        KeyCase{"space", 32,
                [](AppState& s) {
                  // The start layout is built again, so among the layout fields only the emptied
                  // cells tell of the rebuild. The key also sets the started flag, which keeps the
                  // delayed camera start from running later.
                  rebuilt(s, 4, 3);
                  s.memoryFrames = 0;
                  s.videoStarted = 1;
                },
                concat({{"CLEAR  MEMORY RECORDER 1280 720"}, kStartReset})},
        KeyCase{"comma", 44,
                [](AppState& s) {
                  // The start value is 20. The counter rests at 31 in a new application, so the 0
                  // is a visible change: it begins the wait for the delayed re-offset.
                  s.offsetAmount = 19;
                  s.resyncCounter = 0;
                },
                offsetLines(12, 19)},
        KeyCase{"minus", 45, [](AppState& s) { s.brightness = 0.45f; }, {"brt = 0.45", "cnt = 0.3"}},
        KeyCase{"period", 46,
                [](AppState& s) {
                  s.offsetAmount = 21;
                  s.resyncCounter = 0;
                },
                offsetLines(12, 21)},
        KeyCase{"zero", 48, [](AppState& s) { s.contrast = static_cast<float>(double(0.3f) + 0.05); },
                {"brt = 0.5", "cnt = 0.35"}},
        KeyCase{"one", 49, [](AppState& s) { rebuilt(s, 3, 4); }, presetLines(12)},
        KeyCase{"two", 50, [](AppState& s) { rebuilt(s, 8, 1); }, presetLines(8)},
        KeyCase{"three", 51, [](AppState& s) { rebuilt(s, 4, 6); }, presetLines(24)},
        KeyCase{"four", 52, [](AppState& s) { rebuilt(s, 1, 16); }, presetLines(16)},
        KeyCase{"five", 53, [](AppState& s) { s.showGrid = true; }, {}},
        KeyCase{"nine", 57, [](AppState& s) { s.contrast = static_cast<float>(double(0.3f) - 0.05); },
                {"brt = 0.5", "cnt = 0.25"}},
        KeyCase{"equals", 61, [](AppState& s) { s.brightness = 0.55f; }, {"brt = 0.55", "cnt = 0.3"}},
        KeyCase{"backquote", 96, [](AppState& s) { s.colorMode = 0; }, {}},
        KeyCase{"a", 97, [](AppState& s) { s.recordEnabled = s.recordWholeFrame = true; }, {}},
        KeyCase{"c", 99, [](AppState& s) { s.colorMode = 0; }, {}},
        KeyCase{"d", 100, [](AppState& s) { s.recordEnabled = s.recordWholeFrame = false; }, {}},
        KeyCase{"f", 102, nothing, {}},  // takes effect at the next frame
        KeyCase{"q", 113, nothing, {}},
        KeyCase{"s", 115,
                [](AppState& s) {
                  s.recordEnabled = true;
                  s.recordWholeFrame = false;
                },
                {}},
        KeyCase{"z", 122, [](AppState& s) { s.guiVisible = s.panelShown = false; }, {}},
        KeyCase{"left", 356,
                [](AppState& s) {
                  // The step down from 4 columns passes over 3, which does not divide 1280, and
                  // lands on 2. The arrow keys restart the resync counter, unlike the presets.
                  rebuilt(s, 2, 3);
                  s.resyncCounter = 0;
                },
                concat({kStartReset, offsetLines(6, 20)})},
        KeyCase{"up", 357,
                [](AppState& s) {
                  rebuilt(s, 4, 4);
                  s.resyncCounter = 0;
                },
                concat({kStartReset, offsetLines(16, 20)})},
        KeyCase{"right", 358,
                [](AppState& s) {
                  // 5 is the next count that divides 1280, with cells 256 wide.
                  rebuilt(s, 5, 3);
                  s.resyncCounter = 0;
                },
                concat({{" ++ "}, kStartReset, offsetLines(15, 20)})},
        KeyCase{"down", 359,
                [](AppState& s) {
                  rebuilt(s, 4, 2);
                  s.resyncCounter = 0;
                },
                concat({{" -- "}, kStartReset, offsetLines(8, 20)})},
        // Codes without an action, upper-case letters among them.
        KeyCase{"upper_A", 'A', nothing, {}}, KeyCase{"upper_S", 'S', nothing, {}},
        KeyCase{"upper_D", 'D', nothing, {}}, KeyCase{"upper_Q", 'Q', nothing, {}},
        KeyCase{"upper_Z", 'Z', nothing, {}}, KeyCase{"upper_C", 'C', nothing, {}},
        KeyCase{"upper_F", 'F', nothing, {}}, KeyCase{"b", 'b', nothing, {}}, KeyCase{"x", 'x', nothing, {}},
        KeyCase{"six", '6', nothing, {}}, KeyCase{"plus", '+', nothing, {}}, KeyCase{"underscore", '_', nothing, {}},
        KeyCase{"return", 13, nothing, {}}, KeyCase{"nul", 0, nothing, {}}, KeyCase{"byte_255", 255, nothing, {}},
        KeyCase{"f1", 257, nothing, {}}, KeyCase{"page_up", 360, nothing, {}}, KeyCase{"code_355", 355, nothing, {}},
        KeyCase{"negative", -1, nothing, {}}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// ---- the shift -------------------------------------------------------------

TEST(AppKeys, TheShiftStaysWithinZeroAndSixtyAndEveryStepReoffsets) {
  AppHarness h;
  h.frame();
  testApp& a = h.app();
  // No frame runs between the keys, so nothing but the key handler can have printed the offset
  // lines. The first press takes the shift from 20 to 19.
  for (int expected = 19; expected >= 0; --expected)
    EXPECT_EQ(keyLines(h, ','), concat({{"key 44"}, offsetLines(12, expected)}));
  // At the limit the key is not ignored: the shift stays, yet the offsets are set and printed
  // again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(keyLines(h, ','), concat({{"key 44"}, offsetLines(12, 0)})) << "at 0";
    EXPECT_EQ(a.offsetAmount, 0);
  }
  for (int expected = 1; expected <= 60; ++expected) {
    EXPECT_EQ(keyLines(h, '.'), concat({{"key 46"}, offsetLines(12, expected)}));
    EXPECT_EQ(a.resyncCounter, 0);
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(keyLines(h, '.'), concat({{"key 46"}, offsetLines(12, 60)})) << "at 60";
    EXPECT_EQ(a.offsetAmount, 60);
  }
}

// ---- brightness and contrast ---------------------------------------------

struct LevelCase {
  const char* name;
  int key;
  bool brightness;  // which value the key steps
  float start, end;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class AppLevels : public ::testing::TestWithParam<LevelCase> {};

// Each step adds or takes 0.05 in double precision, rounds to float, and
// clamps at the end of the range that it moves towards.
TEST_P(AppLevels, StepsByAFloatTwentiethUpToTheLimit) {
  const LevelCase& lc = GetParam();
  AppHarness h;
  h.frame();
  testApp& a = h.app();
  // A reference into the application, so that the loop reads the live value after each key. It is
  // valid as long as the harness lives.
  float& value = lc.brightness ? a.brightness : a.contrast;
  const float other = 0.25f;
  (lc.brightness ? a.contrast : a.brightness) = other;
  value = lc.start;
  const double step = (lc.key == '=' || lc.key == '0') ? 0.05 : -0.05;
  float expected = lc.start;
  // Twenty steps of 0.05 cross the whole range; the other five press against the limit. From 0.93
  // downwards, 18 steps reach about 0.03 and the 19th is clamped to 0.
  for (int i = 0; i < 25; ++i) {
    // The expected value is rounded to float after each step, as the rounding errors add up and
    // the comparison below is exact. Multiplying the step by the count could differ in the last
    // bit.
    expected = static_cast<float>(static_cast<double>(expected) + step);
    if (expected > 1.f) expected = 1.f;
    if (expected < 0.f) expected = 0.f;
    Lines lines = keyLines(h, lc.key);
    ASSERT_EQ(value, expected) << "step " << i;
    // Brightness is printed first whichever of the two was stepped, so the values are put in that
    // order here.
    const float b = lc.brightness ? expected : other, c = lc.brightness ? other : expected;
    ASSERT_EQ(lines, (Lines{"key " + std::to_string(lc.key), "brt = " + printed(b), "cnt = " + printed(c)}));
  }
  EXPECT_EQ(value, lc.end);
  EXPECT_EQ(lc.brightness ? a.contrast : a.brightness, other) << "the other value stays";
}

INSTANTIATE_TEST_SUITE_P(Keys, AppLevels,
                         ::testing::Values(LevelCase{"brightness_up", '=', true, 0.f, 1.f},
                                           LevelCase{"brightness_down", '-', true, 1.f, 0.f},
                                           LevelCase{"contrast_up", '0', false, 0.f, 1.f},
                                           LevelCase{"contrast_down", '9', false, 1.f, 0.f},
                                           LevelCase{"brightness_down_from_odd", '-', true, 0.93f, 0.f},
                                           LevelCase{"contrast_up_from_odd", '0', false, 0.07f, 1.f}),
                         [](const ::testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

struct LimitCase {
  const char* name;
  int key;
  float brightness, contrast;
  Lines lines;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class AppLevelLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(AppLevelLimits, PrintsBothValuesInTheStreamsDefaultFormat) {
  const LimitCase& lc = GetParam();
  AppHarness h;
  h.frame();
  testApp& a = h.app();
  a.brightness = lc.brightness;
  a.contrast = lc.contrast;
  Lines lines = keyLines(h, lc.key);
  EXPECT_EQ(lines, concat({{"key " + std::to_string(lc.key)}, lc.lines}));
  EXPECT_GE(a.brightness, 0.f);
  // The printed text alone would not do: a float just above 1 also prints as 1 with the stream's
  // six digits.
  EXPECT_LE(a.brightness, 1.f);
  EXPECT_GE(a.contrast, 0.f);
  EXPECT_LE(a.contrast, 1.f);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AppLevelLimits,
    ::testing::Values(LimitCase{"brightness_0_02_down", '-', 0.02f, 0.5f, {"brt = 0", "cnt = 0.5"}},
                      LimitCase{"brightness_at_1_up", '=', 1.f, 0.5f, {"brt = 1", "cnt = 0.5"}},
                      LimitCase{"brightness_0_5_down", '-', 0.5f, 0.f, {"brt = 0.45", "cnt = 0"}},
                      LimitCase{"contrast_0_02_down", '9', 0.3f, 0.02f, {"brt = 0.3", "cnt = 0"}},
                      LimitCase{"contrast_at_1_up", '0', 0.3f, 1.f, {"brt = 0.3", "cnt = 1"}},
                      LimitCase{"contrast_0_98_up", '0', 0.f, 0.98f, {"brt = 0", "cnt = 1"}},
                      LimitCase{"brightness_at_0_down", '-', 0.f, 0.f, {"brt = 0", "cnt = 0"}}),
    [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

// ---- grid colour, grid lines, panel ------------------------------------------

TEST(AppKeys, TheGridColourTogglesAndTheBackquoteSetsWhite) {
  AppHarness h;
  h.frame();
  testApp& a = h.app();
  struct Step {
    int key, colorMode;
  };
  // The steps build on each other, starting from mode 1. The backquote is pressed twice in a row
  // to show that it sets mode 0 and does not toggle, and the upper-case C leaves the mode as it
  // is.
  for (Step s : {Step{'c', 0}, Step{'c', 1}, Step{'`', 0}, Step{'`', 0}, Step{'c', 1}, Step{'C', 1}, Step{'`', 0}}) {
    EXPECT_EQ(keyLines(h, s.key), Lines{"key " + std::to_string(s.key)});
    EXPECT_EQ(a.colorMode, s.colorMode) << "after key " << s.key;
  }
}

// The grid lines lie on the slot boundaries, in the colour of the mode; over
// cells that show black frames the white lines stand out too.
TEST(AppKeys, FiveShowsTheGridLinesInTheGridColour) {
  AppHarness h;
  pastStartup(h);
  h.record(700, 400, 3);
  h.frame();
  // Gives the share of sampled pixels in a window row that have exactly this colour. From x = 300
  // in steps of 37 there are 27 samples, so a share above 0.8 needs 22 hits and leaves room for a
  // few that fall on something else.
  auto share = [&](int row, int r, int g, int b) {
    int hits = 0, total = 0;
    int rgb[3];
    for (int x = 300; x < 1280; x += 37, ++total) {
      h.runner().pixel(x, row, rgb);
      if (rgb[0] == r && rgb[1] == g && rgb[2] == b) ++hits;
    }
    return static_cast<double>(hits) / total;
  };
  // With 3 rows the slots are 720 / 3 = 240 high, so the inner boundaries lie at rows 240 and 480,
  // and row 250 runs through the cells.
  EXPECT_GT(share(240, 0, 0, 0), 0.8) << "no grid at start";
  h.key('5');
  h.frame();
  EXPECT_GT(share(240, 255, 226, 74), 0.8) << "yellow";
  EXPECT_GT(share(480, 255, 226, 74), 0.8) << "yellow";
  EXPECT_GT(share(250, 0, 0, 0), 0.8) << "between the lines the cells";
  h.key('c');
  h.frame();
  EXPECT_GT(share(240, 255, 255, 255), 0.8) << "white";
  EXPECT_GT(share(250, 0, 0, 0), 0.8);
  h.key('c');
  h.key('5');
  h.frame();
  EXPECT_GT(share(240, 0, 0, 0), 0.8) << "hidden again";
}

TEST(AppKeys, ZHidesAndShowsThePanel) {
  AppHarness h;
  h.frame();
  testApp& a = h.app();
  ASSERT_TRUE(a.guiVisible);
  ASSERT_TRUE(gui.isVisible());
  for (bool shown : {false, true, false, true}) {
    EXPECT_EQ(keyLines(h, 'z'), Lines{"key 122"});
    EXPECT_EQ(a.guiVisible, shown);
    EXPECT_EQ(gui.isVisible(), shown);
    // A frame is drawn in either state, so hiding and showing also have to survive the drawing.
    h.frame();
  }
  h.key('Z');
  EXPECT_TRUE(gui.isVisible()) << "upper case does nothing";
}

// ---- full screen -------------------------------------------------------------

TEST(AppKeys, FTogglesFullScreenAtTheNextFrameAndTheStepsFollowIt) {
  AppHarness h;
  h.frame();
  testApp& a = h.app();
  const int sw = glutGet(GLUT_SCREEN_WIDTH), sh = glutGet(GLUT_SCREEN_HEIGHT);
  ASSERT_GT(sw, 0);
  ASSERT_GT(sh, 0);
  h.key('f');
  EXPECT_EQ(ofGetWidth(), 1280) << "not before the next frame";
  EXPECT_FLOAT_EQ(a.drawScale, 1.f);
  h.frame();
  EXPECT_EQ(ofGetWidth(), sw);
  EXPECT_EQ(ofGetHeight(), sh);
  // The larger ratio makes the picture cover the whole screen. On a screen of 1920 by 1200 the
  // ratios are 1.5 and 1.667, and the scale would be 1.667.
  EXPECT_FLOAT_EQ(a.drawScale, std::max(sw / 1280.f, sh / 720.f));
  EXPECT_EQ(a.camWidth, 1280);
  // Only the drawing is scaled: the camera and the cells go on counting in frame pixels, so
  // recorded clips keep their size.
  EXPECT_EQ(a.cellWidth, 320);

  // The division steps now test the screen's size.
  h.key(OF_KEY_RIGHT);
  EXPECT_GT(a.columns, 4);
  // The second alternative is the upper limit of the step, half the screen's width, which applies
  // when no larger divisor is found before it.
  EXPECT_TRUE(sw % a.columns == 0 || a.columns == std::max(sw / 2, 1)) << a.columns << " columns across " << sw;
  EXPECT_EQ(a.cellWidth, 1280 / a.columns);

  h.key('f');
  h.frame();
  EXPECT_EQ(ofGetWidth(), 1280);
  EXPECT_EQ(ofGetHeight(), 720);
  EXPECT_FLOAT_EQ(a.drawScale, 1.f);
  h.key(OF_KEY_RIGHT);
  // If full screen left 6 columns, the step passes over 6 and 7 and must reach 8, the next divisor
  // of 1280.
  EXPECT_EQ(1280 % a.columns, 0) << "back in the window the steps test its width again";
  EXPECT_TRUE(h.invariantsHold());
}

// Under the test command's 1920 by 1080 screen: s = 1.5, and 6 columns divide
// 1920 but not 1280.
TEST(AppKeys, FullScreenOnTheTestScreen) {
  AppHarness h;  // makes the GL window, so that GLUT can tell the screen's size
  if (glutGet(GLUT_SCREEN_WIDTH) != 1920 || glutGet(GLUT_SCREEN_HEIGHT) != 1080)
    GTEST_SKIP() << "the display is not 1920 by 1080";
  pastStartup(h);
  testApp& a = h.app();
  h.key('f');
  h.frame();
  EXPECT_FLOAT_EQ(a.drawScale, 1.5f);
  h.key(OF_KEY_RIGHT);
  EXPECT_EQ(a.columns, 5);
  h.key(OF_KEY_RIGHT);
  EXPECT_EQ(a.columns, 6);
  EXPECT_EQ(a.cellWidth, 213);
  h.key('s');
  h.frame();
  // Window (500, 450) is frame (333, 300): column 1, row 1 of 6 by 3.
  h.runner().mousePress(500, 450);
  // Frame x 333 / 213 is column 1 and y 300 / 240 is row 1, so the cell is 1 * 6 + 1 = 7. Without
  // the division by the scale, 500 / 213 would give column 2 and cell 8.
  EXPECT_EQ(a.currentRecording, 7);
  h.runner().mouseRelease(500, 450);
}

// ---- presets and the memory ----------------------------------------------------

TEST(AppKeys, SpaceWhileCapturingEmptiesTheMemoryAndTheCaptureGoesOn) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.runner().mousePress(700, 400);
  h.frame(4);
  h.takeLines();
  h.key(' ');
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 0);
  EXPECT_TRUE(a.isRecording);
  h.frame(2);
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 2);
  // The reset has replaced the cells during the capture; equal counts in the new cells and the
  // memory show that the capture feeds the new ones.
  for (const auto& c : a.recorders) EXPECT_EQ(c.getNumFrames(), 2);
  h.runner().mouseRelease(700, 400);
}

TEST(AppKeys, ThePresetsLeaveTheResyncCounterAlone) {
  AppHarness h;
  h.frame();
  testApp& a = h.app();
  for (int key : {'1', '2', '3', '4'}) {
    h.key(key);
    // 31 is the counter's resting value, at which no re-offset is pending; a preset that restarted
    // it would leave 0 here.
    EXPECT_EQ(a.resyncCounter, 31) << "key " << key;
  }
  h.key('.');
  h.frame(5);
  h.key('3');
  // The period key set the counter to 0 and five frames raised it to 5. The preset neither
  // restarts nor cancels the pending re-offset.
  EXPECT_EQ(a.resyncCounter, 5);
}

}  // namespace
