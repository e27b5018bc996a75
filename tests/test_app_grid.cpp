// The grid of the running application: the division steps in windows of
// every size, the rebuilt cells, the play-head stagger and the shuffle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>

#include "AppHarness.h"
#include "GridAndKeys.h"

using namespace testing_support;
using namespace grid_and_keys;

namespace {

// Every cell k at slot k of the current layout, at the slot's position.
::testing::AssertionResult laidOutInOrder(const testApp& a) {
  // Integer division drops the remainder: three columns in a frame 1280 wide give cells of 426
  // pixels, and the last 2 pixels on the right belong to no cell.
  if (a.cellWidth != a.camWidth / a.columns || a.cellHeight != a.camHeight / a.rows)
    return ::testing::AssertionFailure() << "cell size " << a.cellWidth << "x" << a.cellHeight << " for " << a.columns
                                         << "x" << a.rows;
  // Has to hold before the loop below, which indexes the list up to numCells.
  if (a.numCells != a.columns * a.rows || static_cast<int>(a.recorders.size()) != a.numCells)
    return ::testing::AssertionFailure() << a.recorders.size() << " cells for " << a.columns << "x" << a.rows;
  for (int k = 0; k < a.numCells; ++k) {
    const PhotoRecorder& c = a.recorders[k];
    // Slots fill row by row: with 4 columns, cell 6 belongs in column 2 of row 1, at (640, 240)
    // when cells are 320x240.
    int col = k % a.columns, row = k / a.columns;
    if (c.getColumn() != col || c.getRow() != row || c.getXpos() != col * a.cellWidth ||
        c.getYpos() != row * a.cellHeight || c.getWidth() != a.cellWidth || c.getHeight() != a.cellHeight)
      return ::testing::AssertionFailure() << "cell " << k << " at slot (" << c.getColumn() << ", " << c.getRow()
                                           << "), position (" << c.getXpos() << ", " << c.getYpos() << ")";
  }
  return ::testing::AssertionSuccess();
}

bool allEmpty(const testApp& a) {
  for (const auto& c : a.recorders)
    if (c.getNumFrames() != 0) return false;
  return true;
}

// Counts tried by one step: a step tries one count after another and prints
// its line at each; the search ends on a divisor or at the limit.
int stepsTried(int oldCount, int newCount, int dimension, bool up) {
  // Going down, each lower count is one try, so 103 to 7 is 96 lines. At a count of 1 the step
  // stays there but still prints one line.
  if (!up) return oldCount > newCount ? oldCount - newCount : 1;
  // Half the dimension, but at least 1, so that windows of 0 or 1 pixel have a limit too and the
  // remainder below never divides by zero.
  int limit = std::max(dimension / 2, 1);
  // Landing on the limit has two readings. In 1280, going from 320 to 640 meets a true divisor and
  // takes 320 tries. In 1281, 640 is no divisor: the search from 427 runs through 641 before
  // falling back, which makes 214 tries.
  bool endedAtLimit = newCount == limit && (oldCount >= limit || dimension % newCount != 0);
  if (endedAtLimit) return std::max(limit + 1 - oldCount, 1);
  return newCount - oldCount;
}

// One window size and one axis to walk. The counts come from the window's dimension, not from the
// camera frame, which keeps its size whatever the window does.
struct StepCase {
  const char* name;
  int width, height;
  bool rows;                // the rows (up and down) or the columns (right and left)
  std::vector<int> counts;  // every count the steps reach, rising
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class AppGridSteps : public ::testing::TestWithParam<StepCase> {};

// Up through every count and down again, one key at a time, with the lines
// each key prints and the cells it rebuilds.
TEST_P(AppGridSteps, VisitEveryCountUpAndDownAndRebuildTheCells) {
  const StepCase& sc = GetParam();
  AppHarness h;
  h.runner().resize(sc.width, sc.height);
  h.frame();
  testApp& a = h.app();
  const int dimension = sc.rows ? sc.height : sc.width;
  const int upKey = sc.rows ? OF_KEY_UP : OF_KEY_RIGHT;
  const int downKey = sc.rows ? OF_KEY_DOWN : OF_KEY_LEFT;
  // References into the running app, so count and other show the new grid after each key without
  // being read again.
  int& count = sc.rows ? a.rows : a.columns;
  int& other = sc.rows ? a.columns : a.rows;
  // One cell across the other way keeps the finest grids small.
  for (int i = 0; i < 10 && other > 1; ++i) h.key(sc.rows ? OF_KEY_LEFT : OF_KEY_DOWN);
  ASSERT_EQ(other, 1);
  // The bound of ten presses turns a grid that stops shrinking into a failed assertion rather than
  // an endless loop. The start grid of 4 columns and 3 rows needs far fewer.
  for (int i = 0; i < 10 && count > 1; ++i) h.key(downKey);
  ASSERT_EQ(count, 1);
  h.takeLines();

  auto step = [&](int key, int expected) {
    const int before = count;
    // Built before the key is sent, because the step replaces the cells and the expected lines
    // belong to the state it starts from.
    const Lines reset = resetLines(a);
    Lines lines = keyLines(h, key);
    ASSERT_EQ(count, expected) << "from " << before;
    const bool up = key == upKey;
    Lines stepLines;
    // The two axes print differently: for rows only a step down writes lines, for columns only a
    // step up. The other two directions expect none.
    if (sc.rows && !up) stepLines = repeatLine(" -- ", stepsTried(before, expected, dimension, false));
    if (!sc.rows && up) stepLines = repeatLine(" ++ ", stepsTried(before, expected, dimension, true));
    // The order is part of the check: the key, the tries, the reset, then the offsets at a shift
    // of 20. numCells is read after the key, so the offset lines are those of the new grid.
    Lines want = concat({{"key " + std::to_string(key)}, stepLines, reset, offsetLines(a.numCells, 20)});
    ASSERT_EQ(lines, want) << "from " << before << " to " << expected;
    ASSERT_TRUE(laidOutInOrder(a)) << count;
    ASSERT_TRUE(allEmpty(a));
    ASSERT_EQ(a.currentRecording, -1);
    ASSERT_TRUE(h.invariantsHold());
  };

  ASSERT_EQ(sc.counts.front(), 1);
  std::vector<std::pair<int, int>> keysAndCounts;
  // For the counts 1, 7, 103, 360 the walk is 7, 103, 360, 360, then 103, 7, 1, 1. The repeated
  // presses check that both ends hold.
  for (size_t i = 1; i < sc.counts.size(); ++i) keysAndCounts.push_back({upKey, sc.counts[i]});
  keysAndCounts.push_back({upKey, sc.counts.back()});
  // The decrement inside the condition makes the first index size - 2, skipping the top count
  // already reached, and lets the unsigned index stop after 0.
  for (size_t i = sc.counts.size() - 1; i-- > 0;) keysAndCounts.push_back({downKey, sc.counts[i]});
  keysAndCounts.push_back({downKey, 1});
  for (auto [key, expected] : keysAndCounts) {
    step(key, expected);
    // A failed ASSERT inside the lambda leaves only the lambda, so the test itself has to stop
    // here, or the remaining keys would be judged from a wrong count.
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(a.camWidth, 1280);
  EXPECT_EQ(a.camHeight, 720);
}

// Each list holds the divisors of the dimension up to its half, plus the half itself when it
// doesn't divide. 721 is 7 x 103 and so gives 1, 7, 103 and the limit 360; 1281 likewise ends on
// 640.
INSTANTIATE_TEST_SUITE_P(
    Windows, AppGridSteps,
    ::testing::Values(
        StepCase{"rows_in_720", 1280, 720, true, {1,  2,  3,  4,  5,  6,  8,  9,  10, 12,  15,  16,  18,  20, 24,
                                                  30, 36, 40, 45, 48, 60, 72, 80, 90, 120, 144, 180, 240, 360}},
        StepCase{
            "columns_in_1280", 1280, 720, false, {1, 2, 4, 5, 8, 10, 16, 20, 32, 40, 64, 80, 128, 160, 256, 320, 640}},
        StepCase{"rows_in_odd_721", 1280, 721, true, {1, 7, 103, 360}},
        StepCase{"columns_in_odd_1281", 1281, 720, false, {1, 3, 7, 21, 61, 183, 427, 640}},
        StepCase{
            "rows_in_full_screen_900", 1440, 900, true, {1,  2,  3,  4,  5,  6,  9,  10,  12,  15,  18,  20,  25,
                                                         30, 36, 45, 50, 60, 75, 90, 100, 150, 180, 225, 300, 450}},
        StepCase{
            "columns_in_full_screen_1440", 1440, 900, false, {1,  2,  3,   4,   5,   6,   8,   9,   10,  12,  15, 16,
                                                              18, 20, 24,  30,  32,  36,  40,  45,  48,  60,  72, 80,
                                                              90, 96, 120, 144, 160, 180, 240, 288, 360, 480, 720}}),
    [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

// The expected columns and rows describe the grid after the tested key; the keys in before run
// first, from the start grid of 4 columns and 3 rows.
struct SingleStep {
  const char* name;
  std::vector<int> before;  // keys that set the grid up
  int key;
  int columns, rows;
  Lines stepLines;
};

void PrintTo(const SingleStep& c, std::ostream* os) { *os << c.name; }

class AppGridSingleStep : public ::testing::TestWithParam<SingleStep> {};

// One step from a given grid: the new count, the step's lines, and every
// recording discarded while the whole-frame memory stays.
TEST_P(AppGridSingleStep, GivesTheNextCountAndDiscardsEveryRecording) {
  const SingleStep& sc = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  for (int k : sc.before) h.key(k);
  h.record(700, 400, 3);
  h.frame();
  // Without recordings in all cells, the later check that they are empty would prove nothing.
  for (const auto& c : a.recorders) ASSERT_EQ(c.getNumFrames(), 3);
  const Lines reset = resetLines(a);
  Lines lines = keyLines(h, sc.key);
  EXPECT_EQ(a.columns, sc.columns);
  EXPECT_EQ(a.rows, sc.rows);
  EXPECT_EQ(lines, concat({{"key " + std::to_string(sc.key)}, sc.stepLines, reset, offsetLines(a.numCells, 20)}));
  EXPECT_TRUE(laidOutInOrder(a));
  EXPECT_TRUE(allEmpty(a));
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 3);
  EXPECT_EQ(a.resyncCounter, 0);
}

// Each key of the list, pressed the given number of times.
std::vector<int> keyRuns(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> keys;
  for (auto [key, n] : runs) keys.insert(keys.end(), static_cast<size_t>(n), key);
  return keys;
}

// The press counts follow from the divisor lists: from 3 rows, 26 steps up reach 360, and from 4
// columns, 14 steps right reach 640. A step right from 8 tries 9 and then 10, hence two lines.
// Changing the start grid would shift these numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppGridSingleStep,
    ::testing::Values(
        SingleStep{"down_at_one_row", {OF_KEY_DOWN, OF_KEY_DOWN}, OF_KEY_DOWN, 4, 1, {" -- "}},
        SingleStep{"left_at_one_column", {OF_KEY_LEFT, OF_KEY_LEFT}, OF_KEY_LEFT, 1, 3, {}},
        SingleStep{"up_at_360_rows", keyRuns({{OF_KEY_LEFT, 2}, {OF_KEY_UP, 26}}), OF_KEY_UP, 1, 360, {}},
        SingleStep{
            "right_at_640_columns", keyRuns({{OF_KEY_DOWN, 2}, {OF_KEY_RIGHT, 14}}), OF_KEY_RIGHT, 640, 1, {" ++ "}},
        SingleStep{"right_from_preset_three_columns", {'1'}, OF_KEY_RIGHT, 4, 4, {" ++ "}},
        SingleStep{"left_from_preset_three_columns", {'1'}, OF_KEY_LEFT, 2, 4, {}},
        SingleStep{"up_from_six_rows_skips_seven", {'3'}, OF_KEY_UP, 4, 8, {}},
        SingleStep{"down_from_six_rows", {'3'}, OF_KEY_DOWN, 4, 5, {" -- "}},
        SingleStep{"down_from_sixteen_rows", {'4'}, OF_KEY_DOWN, 1, 15, {" -- "}},
        SingleStep{"right_from_eight_columns", {'2'}, OF_KEY_RIGHT, 10, 1, {" ++ ", " ++ "}}),
    [](const ::testing::TestParamInfo<SingleStep>& i) { return std::string(i.param.name); });

// columnLines holds the x positions of the lines running down, rowLines the y positions of those
// running across. The frame's outer edges are not listed, so a line there counts as a stray one.
struct GridLinesCase {
  const char* name;
  std::vector<int> keys;  // the grid
  std::vector<int> columnLines, rowLines;
};

void PrintTo(const GridLinesCase& c, std::ostream* os) { *os << c.name; }

class AppGridLines : public ::testing::TestWithParam<GridLinesCase> {};

// The grid lines, one pixel wide on the slot boundaries over black cells,
// down the columns as across the rows; with one column no line runs down,
// with one row none across.
TEST_P(AppGridLines, LieOnTheSlotBoundariesAndNowhereElse) {
  const GridLinesCase& gc = GetParam();
  AppHarness h;
  pastStartup(h);
  for (int k : gc.keys) h.key(k);
  h.record(700, 400, 3);
  h.key('z');  // the panel hidden, so that nothing stands over the lines
  h.key('5');
  h.frame();
  // An exact colour match: a line pixel blended with anything drawn over it doesn't count, which
  // is why the checks on whole lines below ask for a share and not for all pixels.
  auto yellow = [&](int x, int y) {
    int rgb[3];
    h.runner().pixel(x, y, rgb);
    return rgb[0] == 255 && rgb[1] == 226 && rgb[2] == 74;
  };
  auto listed = [](const std::vector<int>& lines, int v) {
    return std::find(lines.begin(), lines.end(), v) != lines.end();
  };
  // Labels fade over the lines in places: most of each line shows.
  for (int x : gc.columnLines) {
    int hits = 0, total = 0;
    // Sampling every seventh pixel gives 103 points down the window, of which at least 83 must
    // match. Across it there are 183 points, and 147 must match.
    for (int y = 3; y < 720; y += 7, ++total) hits += yellow(x, y);
    EXPECT_GT(static_cast<double>(hits) / total, 0.8) << "line down at " << x;
  }
  for (int y : gc.rowLines) {
    int hits = 0, total = 0;
    for (int x = 3; x < 1280; x += 7, ++total) hits += yellow(x, y);
    EXPECT_GT(static_cast<double>(hits) / total, 0.8) << "line across at " << y;
  }
  // The scanned rows must stay clear of every rowLines value in the cases, or a line running
  // across would fail the whole scan. The scanned columns 100, 500 and 1100 need the same distance
  // from columnLines when a case is added.
  for (int y : {100, 300, 600})
    for (int x = 0; x < 1280; ++x)
      if (!listed(gc.columnLines, x)) {
        ASSERT_FALSE(yellow(x, y)) << "(" << x << ", " << y << ")";
      }
  for (int x : {100, 500, 1100})
    for (int y = 0; y < 720; ++y)
      if (!listed(gc.rowLines, y)) {
        ASSERT_FALSE(yellow(x, y)) << "(" << x << ", " << y << ")";
      }
}

// Boundaries are multiples of the truncated cell size: three columns give 426 and 852. The third
// multiple, 1278, still lies inside the frame but is not listed, so a line drawn there fails.
INSTANTIATE_TEST_SUITE_P(Grids, AppGridLines,
                         ::testing::Values(GridLinesCase{"start_grid", {}, {320, 640, 960}, {240, 480}},
                                           GridLinesCase{"preset_three_columns", {'1'}, {426, 852}, {180, 360, 540}},
                                           GridLinesCase{"one_column", {OF_KEY_LEFT, OF_KEY_LEFT}, {}, {240, 480}},
                                           GridLinesCase{"one_row", {OF_KEY_DOWN, OF_KEY_DOWN}, {320, 640, 960}, {}}),
                         [](const ::testing::TestParamInfo<GridLinesCase>& i) { return std::string(i.param.name); });

// A window more than twice the frame lets a step reach counts whose cells
// would be narrower than a pixel; the counts stay within the frame.
TEST(AppGridLargeWindow, CountsNeverPassTheFrameSize) {
  AppHarness h;
  // Half of this window is 1500 by 1000, beyond the frame of 1280 by 720, so the window's own
  // limit wouldn't keep cells at least one pixel wide and high.
  h.runner().resize(3000, 2000);
  h.frame();
  testApp& a = h.app();
  // Both axes share one loop; count points at the app's own field, so it follows the key presses.
  struct Way {
    int up, otherDown;
    int* count;
    int frameSize;
    std::vector<int> divisors;  // of the window dimension, below the frame size
  };
  for (Way w : {Way{OF_KEY_UP,
                    OF_KEY_LEFT,
                    &a.rows,
                    720,
                    {1, 2, 4, 5, 8, 10, 16, 20, 25, 40, 50, 80, 100, 125, 200, 250, 400, 500}},
                Way{OF_KEY_RIGHT, OF_KEY_DOWN, &a.columns, 1280, {1,   2,   3,   4,   5,   6,   8,   10,  12,  15,  20,
                                                                  24,  25,  30,  40,  50,  60,  75,  100, 120, 125, 150,
                                                                  200, 250, 300, 375, 500, 600, 750, 1000}}}) {
    // Comparing addresses, not values, picks the other axis even when rows and columns happen to
    // be equal.
    int& other = w.count == &a.rows ? a.columns : a.rows;
    for (int i = 0; i < 40 && other > 1; ++i) h.key(w.otherDown);
    for (int i = 0; i < 40 && *w.count > 1; ++i) h.key(w.up == OF_KEY_UP ? OF_KEY_DOWN : OF_KEY_LEFT);
    ASSERT_EQ(other, 1);
    ASSERT_EQ(*w.count, 1);
    std::vector<int> seen{1};
    // Forty presses are more than the 18 row divisors and the 30 column divisors, so the last ones
    // push against the upper end.
    for (int i = 0; i < 40; ++i) {
      h.key(w.up);
      ASSERT_LE(*w.count, w.frameSize);
      ASSERT_GE(*w.count, seen.back()) << "a step up never goes down";
      ASSERT_GE(a.cellWidth, 1);
      ASSERT_GE(a.cellHeight, 1);
      ASSERT_TRUE(h.invariantsHold());
      // Presses that no longer change the count add nothing, which keeps seen strictly rising and
      // comparable with the divisor list.
      if (*w.count != seen.back()) seen.push_back(*w.count);
    }
    // Up to the frame size the steps meet the divisors; what lies between
    // the last divisor and the frame size is the step's own business.
    std::vector<int> below;
    // For rows this keeps counts up to 500. Whatever the steps reach from there to 720 has already
    // passed the range checks in the loop.
    for (int v : seen)
      if (v <= w.divisors.back()) below.push_back(v);
    EXPECT_EQ(below, w.divisors);
    h.frame(2);
    EXPECT_TRUE(laidOutInOrder(a));
    h.takeLines();
  }

  // Back in the start window, a count above the limit falls to it.
  for (int i = 0; i < 40 && a.columns > 1; ++i) h.key(OF_KEY_LEFT);
  ASSERT_EQ(a.columns, 1);
  for (int i = 0; i < 40; ++i) h.key(OF_KEY_UP);
  // Makes sure the count really lies above the smaller window's limit of 720 / 2 = 360, otherwise
  // the fall checked next would not happen.
  ASSERT_GT(a.rows, 360);
  h.runner().resize(1280, 720);
  h.frame();
  h.key(OF_KEY_UP);
  EXPECT_EQ(a.rows, 360);
  for (int i = 0; i < 3; ++i) h.key(OF_KEY_UP);
  EXPECT_EQ(a.rows, 360);
  h.key(OF_KEY_DOWN);
  // 240 is the largest divisor of 720 below 360, so stepping works normally again after the fall.
  EXPECT_EQ(a.rows, 240);
  EXPECT_TRUE(laidOutInOrder(a));
}

// Window size, the one key pressed from the start grid, and the grid and lines that must follow.
struct TinyCase {
  const char* name;
  int width, height, key;
  int columns, rows;
  Lines stepLines;
};

void PrintTo(const TinyCase& c, std::ostream* os) { *os << c.name; }

class AppGridTinyWindow : public ::testing::TestWithParam<TinyCase> {};

TEST_P(AppGridTinyWindow, StepsKeepAtLeastOneCellAndFramesStillRun) {
  const TinyCase& tc = GetParam();
  AppHarness h;
  h.frame();
  h.runner().resize(tc.width, tc.height);
  h.frame();
  testApp& a = h.app();
  const Lines reset = resetLines(a);
  Lines lines = keyLines(h, tc.key);
  EXPECT_EQ(a.columns, tc.columns);
  EXPECT_EQ(a.rows, tc.rows);
  EXPECT_EQ(lines, concat({{"key " + std::to_string(tc.key)}, tc.stepLines, reset, offsetLines(a.numCells, 20)}));
  EXPECT_TRUE(laidOutInOrder(a));
  // The first key is checked exactly. These rounds only look for bounds, as mixed steps in so
  // small a window could otherwise drive a count to zero or a cell below one pixel.
  for (int i = 0; i < 4; ++i) {
    h.key(OF_KEY_UP);
    h.key(OF_KEY_RIGHT);
    h.key(OF_KEY_DOWN);
    h.key(OF_KEY_LEFT);
    h.frame();
    ASSERT_TRUE(h.invariantsHold());
    ASSERT_GE(a.cellWidth, 1);
    ASSERT_GE(a.cellHeight, 1);
  }
}

// A dimension of 1 has the single divisor 1: a step down from 3 rows tries 2 and then 1 and prints
// two lines, while a step up finds itself above the limit of 1 and falls to it.
INSTANTIATE_TEST_SUITE_P(Sizes, AppGridTinyWindow,
                         ::testing::Values(TinyCase{"one_pixel_left", 1, 1, OF_KEY_LEFT, 1, 3, {}},
                                           TinyCase{"one_pixel_right", 1, 1, OF_KEY_RIGHT, 1, 3, {" ++ "}},
                                           TinyCase{"one_pixel_down", 1, 1, OF_KEY_DOWN, 4, 1, {" -- ", " -- "}},
                                           TinyCase{"one_pixel_up", 1, 1, OF_KEY_UP, 4, 1, {}},
                                           // Every count divides a dimension of 0, so a step down
                                           // stops at once; a step up meets the limit of 1.
                                           TinyCase{"zero_left", 0, 0, OF_KEY_LEFT, 3, 3, {}},
                                           TinyCase{"zero_right", 0, 0, OF_KEY_RIGHT, 1, 3, {" ++ "}},
                                           TinyCase{"zero_down", 0, 0, OF_KEY_DOWN, 4, 2, {" -- "}},
                                           TinyCase{"zero_up", 0, 0, OF_KEY_UP, 4, 1, {}}),
                         [](const ::testing::TestParamInfo<TinyCase>& i) { return std::string(i.param.name); });

// ---- play-head stagger ---------------------------------------------------

std::vector<int> playHeads(const testApp& a) {
  std::vector<int> heads;
  for (const auto& c : a.recorders) heads.push_back(c.getCurrentFrame());
  return heads;
}

TEST(AppStagger, ReleaseWithFullCellsStaggersByTwentyAndShiftZeroAlignsThem) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  // Full clips cut straight from a frame: 300 captured frames would draw 280
  // composite frames first, for nothing that this test looks at.
  std::vector<unsigned char> frame(static_cast<size_t>(a.camWidth) * a.camHeight, 7);
  for (auto& c : a.recorders)
    for (int f = 0; f < 300; ++f) a.cropCell(frame.data(), c);
  h.takeLines();
  h.runner().mousePress(700, 400);
  // Drops what the press printed, so that the next comparison covers the release alone.
  h.takeLines();
  h.runner().mouseRelease(700, 400);
  EXPECT_EQ(h.takeLines(), concat({offsetLines(12, 20), offsetLines(12, 20)}))
      << "a release in the record-all mode re-offsets twice";
  for (const auto& c : a.recorders) ASSERT_EQ(c.getNumFrames(), 300);
  h.frame();
  std::vector<int> want;
  // The last cell's head is at 220, inside the 300 frames, so no head wraps and the plain
  // multiples of 20 show.
  for (int i = 0; i < 12; ++i) want.push_back(20 * i);
  EXPECT_EQ(playHeads(a), want);

  // Every press of the comma key, code 44, lowers the shift by one and re-offsets all 12 cells, so
  // twenty presses lead from 20 to 0.
  for (int shift = 19; shift >= 0; --shift) EXPECT_EQ(keyLines(h, ','), concat({{"key 44"}, offsetLines(12, shift)}));
  EXPECT_EQ(a.offsetAmount, 0);
  // The first frame after a re-offset is expected to show the heads on their offsets, not one
  // further. The three frames after it then bring them all to 3.
  h.frame();
  EXPECT_EQ(playHeads(a), std::vector<int>(12, 0));
  h.frame(3);
  EXPECT_EQ(playHeads(a), std::vector<int>(12, 3)) << "aligned heads move on together";
}

TEST(AppStagger, ShortClipsWrapAndTwoReoffsetsLeaveWhatOneLeaves) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 25);
  h.frame();
  std::vector<int> want;
  // The clip is shorter than most offsets: cell 2 starts at 40 % 25 = 15 and cell 11 at 220 % 25 =
  // 20.
  for (int i = 0; i < 12; ++i) want.push_back((20 * i) % 25);
  EXPECT_EQ(playHeads(a), want);
  EXPECT_EQ(a.recorders[11].getCurrentFrame(), 20);

  h.frame(3);
  h.takeLines();
  // Called after the heads have moved on three frames. Getting the same heads as before shows that
  // a re-offset sets them from the cell's index and doesn't add to where they stand.
  a.updateOffsets();
  EXPECT_EQ(h.takeLines(), offsetLines(12, 20));
  h.frame();
  std::vector<int> once = playHeads(a);
  EXPECT_EQ(once, want);
  h.frame(2);
  a.updateOffsets();
  a.updateOffsets();
  EXPECT_EQ(h.takeLines(), concat({offsetLines(12, 20), offsetLines(12, 20)}));
  h.frame();
  EXPECT_EQ(playHeads(a), once);
}

// Clips of different lengths give every cell its own wrap.
TEST(AppStagger, EachCellWrapsByItsOwnClipLength) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 12);
  // From here a recording reaches just the cell under the mouse. With cells of 320x240, (700, 400)
  // is column 2 of row 1, cell 6, and (1100, 100) is column 3 of row 0, cell 3.
  h.key('s');
  h.record(700, 400, 7);    // cell 6 alone
  h.record(1100, 100, 17);  // cell 3 alone
  h.frame();
  ASSERT_EQ(a.recorders[6].getNumFrames(), 7);
  ASSERT_EQ(a.recorders[3].getNumFrames(), 17);
  ASSERT_EQ(a.recorders[0].getNumFrames(), 12);
  std::vector<int> want;
  // The clip length is the divisor, so every cell must hold at least one frame here; the first
  // recording gave them all 12. Cell 6 wraps to 120 % 7 = 1 and cell 3 to 60 % 17 = 9.
  for (int i = 0; i < 12; ++i) want.push_back((20 * i) % a.recorders[i].getNumFrames());
  EXPECT_EQ(playHeads(a), want);
  EXPECT_EQ(a.recorders[6].getCurrentFrame(), 120 % 7);
  EXPECT_EQ(a.recorders[3].getCurrentFrame(), 60 % 17);
}

// ---- shuffle ---------------------------------------------------------------

std::vector<int> randomValues(unsigned seed, int n) {
  // Seeds the process-wide generator and leaves it n draws further on. A caller that wants the app
  // to meet the same values has to seed again afterwards.
  srand(seed);
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(rand());
  return v;
}

struct ShuffleCase {
  const char* name;
  std::vector<int> keys;  // the grid, after a first recording
  unsigned seed;
};

void PrintTo(const ShuffleCase& c, std::ostream* os) { *os << c.name; }

class AppShuffle : public ::testing::TestWithParam<ShuffleCase> {};

TEST_P(AppShuffle, PermutesByTheNextDrawsAndLaysTheCellsOutByListIndex) {
  const ShuffleCase& sc = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  // Recorded before the grid keys, so the cells of a preset must still show these 5 frames after
  // the change of grid; the check after the shuffle relies on it.
  h.record(700, 400, 5);
  for (int k : sc.keys) h.key(k);
  h.frame(3);
  const int m = static_cast<int>(a.recorders.size());
  std::vector<const void*> ids = cellIds(a);
  std::vector<int> heads = playHeads(a);
  // Null ids would compare equal to one another and let any order pass.
  for (const void* id : ids) ASSERT_NE(id, nullptr);

  // For 12 cells that is 11 draws for the order, 12 for the fade-ins and one more, the 24th, which
  // shows where the generator stands afterwards.
  std::vector<int> draws = randomValues(sc.seed, m - 1 + a.numCells + 1);
  std::vector<int> order(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) order[i] = i;
  // Replays the expected shuffle: place i swaps with the place given by its draw modulo i + 1,
  // which may be i itself. Place 0 needs no draw. Afterwards order[k] is the old place of the cell
  // now at k.
  for (int i = 1; i < m; ++i) std::swap(order[i], order[draws[i - 1] % (i + 1)]);

  srand(sc.seed);
  // The key's own line is all that may appear: a shuffle neither resets cells nor re-offsets them,
  // which is why the heads below must match the old ones.
  EXPECT_EQ(keyLines(h, 'q'), Lines{"key 113"});
  // Equal to the last prepared value only if the app took exactly the draws counted above; one
  // more or one fewer would shift the sequence.
  EXPECT_EQ(rand(), draws.back()) << "the order takes m - 1 draws and every fade-in one more";

  ASSERT_EQ(static_cast<int>(a.recorders.size()), m);
  for (int k = 0; k < m; ++k) {
    const PhotoRecorder& c = a.recorders[k];
    EXPECT_EQ(cellId(c), ids[order[k]]) << "place " << k;
    EXPECT_EQ(c.getCurrentFrame(), heads[order[k]]) << "the play heads are not touched";
    EXPECT_EQ(c.getNumFrames(), 5);
    EXPECT_EQ(c.getAlpha(), 0.f) << "the placement restarts the fade-in";
  }
  EXPECT_TRUE(laidOutInOrder(a));
  EXPECT_TRUE(h.invariantsHold());
  // Gives the restarted fade-in time to bring the cells back to nearly full opacity.
  h.frame(40);
  for (const auto& c : a.recorders) EXPECT_GT(c.getAlpha(), 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Grids, AppShuffle,
                         ::testing::Values(ShuffleCase{"start_grid_seed_1", {}, 1},
                                           ShuffleCase{"start_grid_seed_777", {}, 777},
                                           ShuffleCase{"preset_1", {'1'}, 4242}, ShuffleCase{"preset_2", {'2'}, 9},
                                           ShuffleCase{"preset_3_24_cells", {'3'}, 31337},
                                           ShuffleCase{"preset_4", {'4'}, 123456}),
                         [](const ::testing::TestParamInfo<ShuffleCase>& i) { return std::string(i.param.name); });

TEST(AppShuffle, ASingleCellDrawsNoOrderAndStandsAtTheOrigin) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  for (int k : {OF_KEY_DOWN, OF_KEY_DOWN, OF_KEY_LEFT, OF_KEY_LEFT}) h.key(k);
  ASSERT_EQ(a.numCells, 1);
  h.record(700, 400, 3);
  h.frame();
  // With one cell the order takes 1 - 1 = 0 draws, so the fade-in uses draws[0] and the test must
  // meet draws[1] next.
  std::vector<int> draws = randomValues(99, 2);
  srand(99);
  h.key('q');
  EXPECT_EQ(rand(), draws[1]) << "only the fade-in draws";
  ASSERT_EQ(a.recorders.size(), 1u);
  EXPECT_EQ(a.recorders[0].getXpos(), 0);
  EXPECT_EQ(a.recorders[0].getYpos(), 0);
  EXPECT_EQ(a.recorders[0].getColumn(), 0);
  EXPECT_EQ(a.recorders[0].getRow(), 0);
  EXPECT_EQ(a.recorders[0].getNumFrames(), 3);
}

// After a drag the slots no longer follow the list; a shuffle gives them out
// by list index again, and the snaps still under way land where they aimed.
TEST(AppShuffle, AfterADragWithSnapsUnderWay) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 4);
  h.key('d');
  h.frame();
  // Cell 3 starts with its corner at (960, 0), so it is gripped 40 pixels in and 100 down, and the
  // corner keeps that distance from the mouse while dragging.
  h.runner().mousePress(1000, 100);
  h.runner().mouseDrag(440, 110);     // cell 3's corner at (400, 10): cells 1 and 2 glide right
  h.runner().mouseRelease(440, 110);  // cell 3 glides into slot (1, 0)
  ASSERT_EQ(a.recorders[3].getColumn(), 1);
  std::vector<const void*> ids = cellIds(a);
  // Keyed by identity, because the shuffle changes the cells' places in the list while their
  // glides go on. The targets are the corners of slots 2, 3 and 1 in the top row.
  const std::map<const void*, std::pair<int, int>> aims = {{ids[1], {640, 0}}, {ids[2], {960, 0}}, {ids[3], {320, 0}}};
  h.takeLines();
  h.key('q');
  EXPECT_TRUE(h.invariantsHold());
  for (int k = 0; k < 12; ++k) {
    // Column and row follow the list at once, even for the three cells whose positions are still
    // gliding.
    EXPECT_EQ(a.recorders[k].getColumn(), k % 4);
    EXPECT_EQ(a.recorders[k].getRow(), k / 4);
  }
  h.frame(10);
  Lines lines = h.takeLines();
  // One line per axis from each of the three gliding cells; fewer would mean that the shuffle had
  // cut a glide short.
  EXPECT_EQ(countLines(lines, "complete x"), 3);
  EXPECT_EQ(countLines(lines, "complete y"), 3);
  for (int k = 0; k < 12; ++k) {
    const PhotoRecorder& c = a.recorders[k];
    auto aim = aims.find(cellId(c));
    // A gliding cell ends at its old target even if its new slot lies elsewhere. The other nine
    // stand at the slot of their list place, such as (320, 240) for place 5.
    if (aim != aims.end()) {
      EXPECT_EQ(c.xpos, aim->second.first) << "place " << k;
      EXPECT_EQ(c.ypos, aim->second.second) << "place " << k;
    } else {
      EXPECT_EQ(c.xpos, (k % 4) * 320) << "place " << k;
      EXPECT_EQ(c.ypos, (k / 4) * 240) << "place " << k;
    }
  }
}

}  // namespace
