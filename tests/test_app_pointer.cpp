// The pointer of the running application: presses, drags and releases in the
// three modes, the reflow of the grid while a cell is dragged, and the snap
// into its slot.

#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "AppHarness.h"
#include "GridAndKeys.h"

using namespace testing_support;
using namespace grid_and_keys;

namespace {

using Slot = std::pair<int, int>;

// The recorders are read in list order, so entry k is the slot of cell k wherever that cell now
// stands. A drag changes the slot numbers and leaves the list order alone, which is why the tests
// can compare this vector index by index.
std::vector<Slot> slots(const testApp& a) {
  std::vector<Slot> s;
  for (const auto& c : a.recorders) s.push_back({c.getColumn(), c.getRow()});
  return s;
}

// The layout before any drag, row by row: with 4 columns, cell 5 gets (5 % 4, 5 / 4) = (1, 1).
// With 1 column it gives (0, k), with a single row (k, 0).
std::vector<Slot> startSlots(int columns, int count) {
  std::vector<Slot> s;
  for (int k = 0; k < count; ++k) s.push_back({k % columns, k / columns});
  return s;
}

// The output for shifted cells: two lines per cell, in the order given. The expectations list the
// cells by ascending index, even where a row shift and a column shift are mixed, as in {0, 4, 8,
// 9, 10}.
Lines snapLines(std::initializer_list<int> cells) {
  Lines lines;
  for (int m : cells) {
    lines.push_back("snapp" + std::to_string(m));
    lines.push_back("snapToGrid " + std::to_string(m));
  }
  return lines;
}

// Every cell exactly on its slot (after the glides have ended).
::testing::AssertionResult onTheirSlots(const testApp& a) {
  for (int i = 0; i < a.numCells; ++i) {
    const PhotoRecorder& c = a.recorders[i];
    // The comparison is exact, with no tolerance, so a cell that is still gliding or stopped short
    // of its slot fails here. Callers therefore run enough frames after a release before they ask.
    if (c.xpos != static_cast<float>(c.getColumn() * a.cellWidth) ||
        c.ypos != static_cast<float>(c.getRow() * a.cellHeight))
      return ::testing::AssertionFailure() << "cell " << i << " at (" << c.xpos << ", " << c.ypos << "), slot ("
                                           << c.getColumn() << ", " << c.getRow() << ")";
  }
  return ::testing::AssertionSuccess();
}

// An arrange-mode fixture: past start-up, every cell holding one frame of its
// own so that a cell can be told by its frame.
class Arrange : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame is recorded before the 'd' key, because a press in the arrange mode selects a cell
    // and records nothing. Without recorded frames the cells could not be told apart by their ids.
    pastStartup(h);
    h.record(700, 400, 1);
    h.frame();
    h.key('d');
    // Drops what start-up, the recording and the mode key printed, so that a test compares the
    // lines of its own events alone.
    h.takeLines();
    // The reference order of the list. Comparing with it after a drag shows that the cells changed
    // slots without being moved inside the vector.
    ids = cellIds(a());
  }
  testApp& a() { return h.app(); }
  void press(int x, int y) { h.runner().mousePress(x, y); }
  void drag(int x, int y) { h.runner().mouseDrag(x, y); }
  void release(int x, int y) { h.runner().mouseRelease(x, y); }
  // GoogleTest builds a new fixture object for each test, so each one starts with its own
  // application and an undisturbed grid.
  AppHarness h;
  std::vector<const void*> ids;
};

// ---- the worked examples -------------------------------------------------

TEST_F(Arrange, CellThreeToTheSecondColumnAndBack) {
  // 1000 / 320 = 3 and 100 / 240 = 0, so the press hits cell 3. Its corner is at (960, 0), which
  // leaves the offsets 40 and 100; later drags subtract them from the pointer to find the new
  // corner.
  press(1000, 100);
  EXPECT_EQ(h.takeLines(), (Lines{"touch down 1000 100", "currentRecording 3"}));
  EXPECT_EQ(a().dragOffsetX, 40);
  EXPECT_EQ(a().dragOffsetY, 100);

  // The corner at (400, 10): slot (1, 0), a column step of -2.
  drag(440, 110);
  // In this leftward drag each cell but the dragged one prints its step and its test line. Cells
  // of the old row add a third line: cell 0 fails because column 0 lies left of the target column
  // 1, while cells 1 and 2 lie in the range to be shifted. That gives 11 * 2 + 3 lines, and the
  // two snaps add 4 more, 29 in all.
  Lines want;
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) {
    want.push_back("hMove -2");
    want.push_back("test 3 " + std::to_string(i % 4) + " 2nd test = 1");
    if (i == 0) want.push_back("fail 3 0 2nd test = 1");
    if (i == 1) want.push_back("updating column 1");
    if (i == 2) want.push_back("updating column 2");
  }
  want = concat({want, snapLines({1, 2})});
  ASSERT_EQ(want.size(), 29u);
  EXPECT_EQ(h.takeLines(), want);
  std::vector<Slot> expected = startSlots(4, 12);
  // Cell 3 leaves column 3 and takes column 1, so the cells from column 1 up to the gap move one
  // to the right: 1 to column 2 and 2 to column 3. Cell 0 and the lower rows stay.
  expected[1] = {2, 0};
  expected[2] = {3, 0};
  expected[3] = {1, 0};
  EXPECT_EQ(slots(a()), expected);
  EXPECT_EQ(a().movedCells, (std::vector<int>{1, 2}));
  // While held, the cell is drawn at the dragged corner, although its slot is already (1, 0),
  // whose corner is (320, 0).
  EXPECT_EQ(a().recorders[3].getXpos(), 400);
  EXPECT_EQ(a().recorders[3].getYpos(), 10);
  EXPECT_TRUE(h.invariantsHold());

  // The corner at (1000, 10): back to slot (3, 0), a column step of +2.
  drag(1040, 110);
  // A rightward step prints no hMove or test lines, so the two snaps are the whole output.
  EXPECT_EQ(h.takeLines(), snapLines({1, 2}));
  EXPECT_EQ(slots(a()), startSlots(4, 12));
  EXPECT_EQ(cellIds(a()), ids);

  release(1040, 110);
  // The dragged cell is sent to its slot at the release and not during the drag. After that the
  // play heads of the 12 cells are set again with the offset amount of 20.
  EXPECT_EQ(h.takeLines(), concat({{"snapToGrid 3"}, offsetLines(12, 20)}));
  EXPECT_EQ(a().currentRecording, -1);
  EXPECT_FALSE(a().mouseIsDown);
  h.frame(10);
  Lines lines = h.takeLines();
  // Cells 1 and 2 were sent twice; only their second glides end.
  EXPECT_EQ(countLines(lines, "complete x"), 3);
  EXPECT_EQ(countLines(lines, "complete y"), 3);
  EXPECT_TRUE(onTheirSlots(a()));
  EXPECT_EQ(a().recorders[3].getXpos(), 960);
}

TEST_F(Arrange, CellZeroDiagonallyShiftsTheOldRowThenTheNewColumn) {
  press(300, 220);
  h.takeLines();
  drag(1000, 520);  // the corner at (700, 300): slot (2, 1)
  // The row closes first: cells 1 and 2 move left and leave (2, 0) empty. Then cell 6 moves up
  // from (2, 1) into that gap, which frees the target slot for cell 0. Cell 3 lies beyond the
  // target column and stays.
  EXPECT_EQ(h.takeLines(), snapLines({1, 2, 6}));
  EXPECT_EQ(a().movedCells, (std::vector<int>{1, 2, 6}));
  std::vector<Slot> expected = startSlots(4, 12);
  expected[0] = {2, 1};
  expected[1] = {0, 0};
  expected[2] = {1, 0};
  expected[6] = {2, 0};
  EXPECT_EQ(slots(a()), expected);
  EXPECT_TRUE(h.invariantsHold());
  release(1000, 520);
  h.frame(10);
  EXPECT_TRUE(onTheirSlots(a()));
  EXPECT_EQ(a().recorders[0].getXpos(), 640);
  EXPECT_EQ(a().recorders[0].getYpos(), 240);
  EXPECT_EQ(a().recorders[6].getYpos(), 0);
  EXPECT_EQ(cellIds(a()), ids);
}

TEST_F(Arrange, ADragWithinTheSlotShiftsNothingAndPrintsNothing) {
  // The corner of cell 5 is at (320, 240), so the offsets are 80 and 60. A slot is found by whole
  // division of the corner: (550, 410) gives 550 / 320 = 1 and 410 / 240 = 1, the slot it already
  // has, even though most of the cell overlaps its neighbours.
  press(400, 300);  // cell 5
  h.takeLines();
  drag(420, 310);
  drag(630, 470);  // the corner at (550, 410): still slot (1, 1)
  EXPECT_TRUE(h.takeLines().empty());
  EXPECT_EQ(slots(a()), startSlots(4, 12));
  EXPECT_EQ(a().recorders[5].getXpos(), 550);
  release(630, 470);
  // The snap is sent even when the slot did not change, since the drag has left the cell away from
  // its corner.
  EXPECT_EQ(h.takeLines(), concat({{"snapToGrid 5"}, offsetLines(12, 20)}));
  h.frame(10);
  EXPECT_TRUE(onTheirSlots(a()));
}

// One drag from a press point to a drag point, with the layout and the list of shifted cells it
// must give. The slots are listed by cell index, not by position on the screen.
struct EdgeDrag {
  const char* name;
  int pressX, pressY, dragX, dragY;
  int cell;
  std::vector<Slot> slots;  // every cell's slot afterwards
  std::vector<int> moved;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const EdgeDrag& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ArrangeEdges : public Arrange, public ::testing::WithParamInterface<EdgeDrag> {};

// Corners past an edge aim at the last column or row; a corner pushed past
// the top left stops at (0, 0).
TEST_P(ArrangeEdges, ACornerPastTheEdgeAimsAtTheLastSlot) {
  const EdgeDrag& e = GetParam();
  press(e.pressX, e.pressY);
  // Stops the test if the press hit another cell, since the expected layout would then mean
  // nothing.
  ASSERT_EQ(a().currentRecording, e.cell);
  drag(e.dragX, e.dragY);
  EXPECT_EQ(slots(a()), e.slots);
  EXPECT_EQ(a().movedCells, e.moved);
  // Holds for the corner pushed past the top left as well: the position itself stops at 0, and not
  // just the slot computed from it.
  EXPECT_GE(a().recorders[e.cell].getXpos(), 0);
  EXPECT_GE(a().recorders[e.cell].getYpos(), 0);
  EXPECT_TRUE(h.invariantsHold());
  release(e.dragX, e.dragY);
  h.frame(10);
  EXPECT_TRUE(onTheirSlots(a()));
  EXPECT_EQ(cellIds(a()), ids);
}

// Cell 0 goes to (3, 2). Cells 1, 2 and 3 close the top row to the left, which empties (3, 0);
// cells 7 and 11 then move up one in the last column.
const std::vector<Slot> kToBottomRight = {{3, 2}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1},
                                          {2, 1}, {3, 0}, {0, 2}, {1, 2}, {2, 2}, {3, 1}};

// The window corner gives the corner (979, 499), which is slot (3, 2) without any limit, and the
// far drag must end in the same layout through the limit. In the top left case the offsets are 140
// and 120, so the corner would be (-640, -620) and stops at (0, 0): cells 8, 9 and 10 move right,
// then 0 and 4 move down.
INSTANTIATE_TEST_SUITE_P(
    Drags, ArrangeEdges,
    ::testing::Values(
        EdgeDrag{"window_corner", 300, 220, 1279, 719, 0, kToBottomRight, {1, 2, 3, 7, 11}},
        EdgeDrag{"far_beyond_the_window", 300, 220, 5000, 5000, 0, kToBottomRight, {1, 2, 3, 7, 11}},
        EdgeDrag{"past_the_right_edge",
                 300,
                 300,
                 5000,
                 300,
                 4,
                 {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}},
                 {5, 6, 7}},
        EdgeDrag{"past_the_bottom_edge",
                 700,
                 100,
                 700,
                 3000,
                 2,
                 {{0, 0}, {1, 0}, {2, 2}, {3, 0}, {0, 1}, {1, 1}, {2, 0}, {3, 1}, {0, 2}, {1, 2}, {2, 1}, {3, 2}},
                 {6, 10}},
        EdgeDrag{"past_the_top_left",
                 1100,
                 600,
                 -500,
                 -500,
                 11,
                 {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {0, 0}},
                 {0, 4, 8, 9, 10}}),
    [](const ::testing::TestParamInfo<EdgeDrag>& i) { return std::string(i.param.name); });

TEST_F(Arrange, ALeftwardDiagonalPrintsTheTestLinesForEveryOtherCell) {
  press(1100, 600);  // cell 11, slot (3, 2)
  h.takeLines();
  drag(-500, -500);
  Lines want;
  // The step is 0 - 3 = -3. The target column is 0, so no cell of the old row lies left of the
  // range and no fail line appears; cells 8, 9 and 10 of row 2 each print an update. Cells 0 and 4
  // shift in the column part, which adds nothing but their snap lines.
  for (int i = 0; i < 11; ++i) {
    want.push_back("hMove -3");
    want.push_back("test 3 " + std::to_string(i % 4) + " 2nd test = 0");
    if (i / 4 == 2) want.push_back("updating column " + std::to_string(i % 4));
  }
  want = concat({want, snapLines({0, 4, 8, 9, 10})});
  EXPECT_EQ(h.takeLines(), want);
}

// One row: the cells shift along it only; one column: up and down only.
TEST(AppDragLines, OneRowShiftsAlongTheRowOnly) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 1);
  // This key gives 8 columns in one row, so a cell is 1280 / 8 = 160 wide and the corner x of 800
  // falls in column 5.
  h.key('2');
  h.key('d');
  h.takeLines();
  h.runner().mousePress(100, 400);  // cell 0, 100 and 400 from its corner
  h.runner().mouseDrag(900, 900);   // the corner at (800, 500): column 5
  // The lines of the press are still in the output here, so the snapp lines are picked out. The
  // dragged corner's y of 500 has no effect, as there is just row 0.
  EXPECT_EQ(linesStartingWith(h.takeLines(), "snapp"), (Lines{"snapp1", "snapp2", "snapp3", "snapp4", "snapp5"}));
  std::vector<Slot> want = startSlots(8, 8);
  for (int i = 1; i <= 5; ++i) want[i] = {i - 1, 0};
  want[0] = {5, 0};
  EXPECT_EQ(slots(a), want);
  EXPECT_TRUE(h.invariantsHold());

  h.runner().mouseDrag(100, 400);  // back to column 0: a step of -5
  Lines back;
  // Cells 1 to 5 now stand one column to the left of their index, while 6 and 7 were not touched.
  // The first five lie between the target column 0 and the old column 5 and are shifted back;
  // columns 6 and 7 lie beyond the old column and print the fail line.
  for (int i = 1; i < 8; ++i) {
    int c = i <= 5 ? i - 1 : i;
    back.push_back("hMove -5");
    back.push_back("test 5 " + std::to_string(c) + " 2nd test = 0");
    back.push_back(i <= 5 ? "updating column " + std::to_string(c) : "fail 5 " + std::to_string(c) + " 2nd test = 0");
  }
  EXPECT_EQ(h.takeLines(), concat({back, snapLines({1, 2, 3, 4, 5})}));
  EXPECT_EQ(slots(a), startSlots(8, 8));
  h.runner().mouseRelease(100, 400);
  h.frame(10);
  EXPECT_TRUE(onTheirSlots(a));
}

TEST(AppDragLines, OneColumnShiftsUpAndDownOnly) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 1);
  // This key gives 16 rows of 720 / 16 = 45 pixels in one column: 460 / 45 gives row 10 and 705 /
  // 45 gives row 15.
  h.key('4');
  h.key('d');
  h.takeLines();
  h.runner().mousePress(700, 20);  // cell 0, 700 and 20 from its corner
  h.takeLines();
  h.runner().mouseDrag(1300, 480);  // the corner at (600, 460): row 10
  EXPECT_EQ(h.takeLines(), snapLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The second drag goes on from row 10, so the cells already shifted stay where they are and just
  // 11 to 15 move up.
  h.runner().mouseDrag(700, 725);  // the corner at (0, 705): row 15
  EXPECT_EQ(h.takeLines(), snapLines({11, 12, 13, 14, 15}));
  std::vector<Slot> want;
  for (int i = 0; i < 16; ++i) want.push_back({0, i == 0 ? 15 : i - 1});
  EXPECT_EQ(slots(a), want);
  h.runner().mouseDrag(700, 20);  // back to row 0: every other cell one down
  EXPECT_EQ(h.takeLines(), snapLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(slots(a), startSlots(1, 16));
  h.runner().mouseRelease(700, 20);
  h.frame(10);
  EXPECT_TRUE(onTheirSlots(a));
}

// ---- random drags ----------------------------------------------------------

struct RandomCase {
  const char* name;
  // Keys pressed before the recording to set up the grid; an empty list keeps the start grid of 4
  // columns and 3 rows.
  std::vector<int> keys;  // the grid
  // A fixed seed repeats the same drags on every run with the same standard library. The engine's
  // numbers are fixed by the C++ standard, but the distribution's mapping is not, so another
  // library may give other drags.
  unsigned seed;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class AppDragRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(AppDragRandom, EverySlotHeldOnceAndTheListOrderKept) {
  const RandomCase& rc = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  for (int k : rc.keys) h.key(k);
  h.record(700, 400, 1);
  h.frame();
  h.key('d');
  const std::vector<const void*> ids = cellIds(a);
  // Two lists of null ids would compare equal in whatever order the cells stood, so the check on
  // the list order needs real ids.
  for (const void* id : ids) ASSERT_NE(id, nullptr);
  std::mt19937 rng(rc.seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int hold = 0; hold < 15; ++hold) {
    int x, y;
    do {
      x = uniform(0, 1279);
      y = uniform(0, 719);
    } while (x < 300 && y < 200);  // clear of the slider panel
    // Finds by slot the cell the press must select. It stays -1 when no slot covers the point:
    // with 3 columns a cell is 426 wide, so x = 1279 gives column 3, which no cell holds. The
    // drags of such a hold must change nothing.
    int holder = -1;
    for (int i = 0; i < a.numCells; ++i)
      if (a.recorders[i].getColumn() == x / a.cellWidth && a.recorders[i].getRow() == y / a.cellHeight) holder = i;
    h.runner().mousePress(x, y);
    ASSERT_EQ(a.currentRecording, holder) << "press at " << x << ", " << y;
    const int events = uniform(1, 6);
    for (int e = 0; e < events; ++e) {
      // The range reaches past the window on all four sides, so the limits at the edges are met as
      // well as ordinary moves.
      int dx = uniform(-300, 1600), dy = uniform(-300, 1000);
      h.runner().mouseDrag(dx, dy);
      ASSERT_TRUE(h.invariantsHold()) << "hold " << hold << ", event " << e;
      ASSERT_EQ(cellIds(a), ids) << "the list order never changes";
      if (holder >= 0) {
        // The corner follows the pointer less the press offset and stops at 0 on the top and left.
        // There is no such stop on the right or at the bottom: there the slot is limited and the
        // drawn position is not.
        ASSERT_EQ(a.recorders[holder].getXpos(), std::max(dx - a.dragOffsetX, 0));
        ASSERT_EQ(a.recorders[holder].getYpos(), std::max(dy - a.dragOffsetY, 0));
      }
    }
    // The release point is far from the last drag on purpose of the check below: the cell must
    // snap to the slot it got from the drags, not to one found from the release. The shuffled
    // layout is carried into the next hold.
    h.runner().mouseRelease(0, 0);
    h.frame(6);
    ASSERT_TRUE(onTheirSlots(a)) << "hold " << hold;
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, AppDragRandom,
                         ::testing::Values(RandomCase{"start_grid", {}, 1}, RandomCase{"start_grid_again", {}, 2},
                                           RandomCase{"preset_1_with_strip", {'1'}, 3},
                                           RandomCase{"preset_2_one_row", {'2'}, 4}, RandomCase{"preset_3", {'3'}, 5},
                                           RandomCase{"preset_4_one_column", {'4'}, 6},
                                           RandomCase{"eight_rows", {'3', OF_KEY_UP}, 7}),
                         [](const ::testing::TestParamInfo<RandomCase>& i) { return std::string(i.param.name); });

// A dragged cell keeps the offset and note of its list index.
TEST(AppDragOrder, TheDraggedCellKeepsItsPlayHeadOffset) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 15);
  // Each press lowers the offset amount by one, from 20 to 1. With 15 frames the cells 0 to 11
  // then start on frames 0 to 11, all different; with 20 the starts would repeat as 0, 5, 10, 0
  // and could not tell the cells apart.
  for (int i = 0; i < 19; ++i) h.key(',');
  ASSERT_EQ(a.offsetAmount, 1);
  h.key('d');
  h.runner().mousePress(1000, 100);
  h.runner().mouseDrag(440, 110);
  h.runner().mouseRelease(440, 110);
  h.frame();
  // Cell 3 plays from frame 3 although it now stands in column 1, so the offset goes by list index
  // and not by slot.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(a.recorders[i].getCurrentFrame(), i) << "cell " << i;
  EXPECT_EQ(a.recorders[3].getColumn(), 1);
  EXPECT_EQ(a.recorders[1].getColumn(), 2);
}

// ---- presses ---------------------------------------------------------------

struct HitCase {
  const char* name;
  int width, height, x, y;
  int cell, gx, gy;  // the cell hit and the frame pixel pressed
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class AppPress : public ::testing::TestWithParam<HitCase> {};

TEST_P(AppPress, TheWindowPointIsTheFramePixelUnderTheDrawScale) {
  const HitCase& hc = GetParam();
  // The hit and the offsets must be the same in both modes; what differs is that the single-cell
  // mode clears the cell and starts recording. A new harness per mode keeps the first press from
  // affecting the second.
  for (bool arrange : {false, true}) {
    AppHarness h;
    pastStartup(h);
    testApp& a = h.app();
    h.runner().resize(hc.width, hc.height);
    h.frame();
    h.key(arrange ? 'd' : 's');
    h.takeLines();
    h.runner().mousePress(hc.x, hc.y);
    Lines want = {"touch down " + std::to_string(hc.x) + " " + std::to_string(hc.y),
                  "currentRecording " + std::to_string(hc.cell)};
    if (!arrange) want.push_back("CLEAR320 240");
    EXPECT_EQ(h.takeLines(), want) << (arrange ? "arrange" : "single cell");
    EXPECT_EQ(a.currentRecording, hc.cell);
    // The offsets are in frame pixels, not window pixels. For the window point (500, 450) at 1440
    // by 900 the frame pixel is (400, 360) in cell 5, so they are 400 - 320 = 80 and 360 - 240 =
    // 120.
    EXPECT_EQ(a.dragOffsetX, hc.gx - (hc.cell % 4) * 320);
    EXPECT_EQ(a.dragOffsetY, hc.gy - (hc.cell / 4) * 240);
    EXPECT_EQ(a.recorders[hc.cell].isRecording(), !arrange);
    h.frame(2);
    EXPECT_EQ(a.recorders[hc.cell].getNumFrames(), arrange ? 0 : 2);
    h.runner().mouseRelease(hc.x, hc.y);
    EXPECT_EQ(a.currentRecording, -1);
  }
}

// The values follow one scale for both axes, the larger of width / 1280 and height / 720. At 640
// by 480 that is 2/3, so x = 213 gives 319.5, cut to 319 in column 0, and 214 gives 321 in column
// 1. The last pixel gives 958, still column 2, because the right part of the frame lies outside
// the window.
INSTANTIATE_TEST_SUITE_P(Windows, AppPress,
                         ::testing::Values(HitCase{"start_window_last_pixel", 1280, 720, 1279, 719, 11, 1279, 719},
                                           HitCase{"full_screen_cell_5", 1440, 900, 500, 450, 5, 400, 360},
                                           HitCase{"full_screen_last_pixel", 1440, 900, 1439, 899, 11, 1151, 719},
                                           HitCase{"small_window_left_of_a_boundary", 640, 480, 213, 200, 4, 319, 300},
                                           HitCase{"small_window_right_of_a_boundary", 640, 480, 214, 200, 5, 321, 300},
                                           HitCase{"small_window_last_pixel", 640, 480, 639, 479, 10, 958, 718},
                                           HitCase{"one_pixel_window", 1, 1, 0, 0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<HitCase>& i) { return std::string(i.param.name); });

struct StripCase {
  const char* name;
  int modeKey;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class AppPressOffTheSlots : public ::testing::TestWithParam<StripCase> {};

// With 3 columns the frame columns 1278 and 1279 lie in no slot.
TEST_P(AppPressOffTheSlots, SelectsAndRecordsNothingAndTheReleaseStillPlays) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 5);
  // The cells are cut again from the memory by this key, so each has the 5 recorded frames before
  // the press.
  h.key('1');
  h.key(GetParam().modeKey);
  h.frame();
  std::vector<Slot> before = slots(a);
  std::vector<int> positions;
  for (const auto& c : a.recorders) positions.push_back(c.getXpos());
  h.takeLines();
  h.runner().mousePress(1279, 400);
  // A press that hits no slot prints no currentRecording line, yet the button still counts as
  // held.
  EXPECT_EQ(h.takeLines(), Lines{"touch down 1279 400"});
  EXPECT_EQ(a.currentRecording, -1);
  EXPECT_TRUE(a.mouseIsDown);
  h.frame(3);
  h.runner().mouseDrag(300, 300);
  EXPECT_TRUE(h.takeLines().empty()) << "no drag without a selected cell";
  for (const auto& c : a.recorders) {
    EXPECT_EQ(c.getNumFrames(), 5);
    EXPECT_FALSE(c.isRecording());
  }
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 5);
  EXPECT_EQ(slots(a), before);
  h.runner().mouseRelease(300, 300);
  EXPECT_EQ(h.takeLines(), offsetLines(12, 20));
  EXPECT_FALSE(a.mouseIsDown);
  h.frame();
  // 20 * i is a multiple of 5, so each cell is expected on frame 0.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(a.recorders[i].getCurrentFrame(), (20 * i) % 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppPressOffTheSlots,
                         ::testing::Values(StripCase{"single_cell", 's'}, StripCase{"arrange", 'd'}),
                         [](const ::testing::TestParamInfo<StripCase>& i) { return std::string(i.param.name); });

TEST(AppPressEarly, APressInTheFirstTenUpdatesResetsTheStageFirst) {
  for (bool single : {false, true}) {
    AppHarness h;
    testApp& a = h.app();
    // Three updates leave the application inside its start-up, which pastStartup would have ended.
    h.frame(3);
    if (single) h.key('s');
    h.takeLines();
    h.runner().mousePress(700, 400);
    // The reset comes before the selection or the start of recording. In the other order the
    // recording would begin on cells that the reset then clears.
    Lines want = concat({{"touch down 700 400", "lock"}, repeatLine(cellClearLine(320, 240), 12)});
    if (single)
      want = concat({want, {"currentRecording 6", "CLEAR320 240"}});
    else
      want.push_back(" ++ startRecordstartRecordstartRecordstartRecord ++ ");
    EXPECT_EQ(h.takeLines(), want) << (single ? "single cell" : "record all");
    EXPECT_EQ(a.videoStarted, 1);
    h.frame(2);
    h.runner().mouseRelease(700, 400);
    h.takeLines();
    // Just five updates have run by now, so the start-up count alone would still allow a reset;
    // the first press has already marked the video as started.
    h.runner().mousePress(700, 400);
    Lines again = h.takeLines();
    EXPECT_EQ(findLine(again, "lock"), -1) << "only the first press resets";
    h.runner().mouseRelease(700, 400);
  }
}

// ---- releases ----------------------------------------------------------------

struct ReleaseCase {
  const char* name;
  int modeKey;
  // How often the play heads are set again on release: twice in the record-all mode and once in
  // the other two.
  int reoffsets;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class AppRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(AppRelease, ReoffsetsOnceOrTwiceAndEveryCellPlays) {
  const ReleaseCase& rc = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 4);
  h.key(rc.modeKey);
  h.runner().mousePress(700, 400);
  h.frame(2);
  h.takeLines();
  h.runner().mouseRelease(700, 400);
  Lines want;
  // The press selected cell 6, as 700 / 320 = 2 and 400 / 240 = 1. It is snapped even though no
  // drag took place.
  if (rc.modeKey == 'd') want.push_back("snapToGrid 6");
  for (int i = 0; i < rc.reoffsets; ++i) want = concat({want, offsetLines(12, 20)});
  EXPECT_EQ(h.takeLines(), want);
  EXPECT_EQ(ofGetTargetFrameRate(), 30);
  EXPECT_FALSE(a.isRecording);
  EXPECT_FALSE(a.mouseIsDown);
  EXPECT_EQ(a.currentRecording, -1);
  for (const auto& c : a.recorders) EXPECT_FALSE(c.isRecording());

  // A release without a press is handled alike.
  h.runner().mouseRelease(10, 10);
  Lines lonely;
  // No cell is selected now, so the snap line is absent in the arrange mode too, while the play
  // heads are set again as before.
  for (int i = 0; i < rc.reoffsets; ++i) lonely = concat({lonely, offsetLines(12, 20)});
  EXPECT_EQ(h.takeLines(), lonely);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppRelease,
                         ::testing::Values(ReleaseCase{"record_all", 'a', 2}, ReleaseCase{"single_cell", 's', 1},
                                           ReleaseCase{"arrange", 'd', 1}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& i) { return std::string(i.param.name); });

// ---- mode keys while the button is held ------------------------------------

TEST(AppHeld, WholeCaptureGoesOnThroughSAndDUntilTheRelease) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.runner().mousePress(700, 400);
  h.frame(3);
  h.key('s');
  h.frame(3);
  h.key('d');
  h.takeLines();
  h.runner().mouseDrag(900, 500);
  EXPECT_TRUE(h.takeLines().empty()) << "no cell is selected, so drags do nothing";
  h.frame(2);
  EXPECT_TRUE(a.isRecording);
  // 3 + 3 + 2 frames: the capture begun by the press goes on across both mode keys.
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 8);
  for (const auto& c : a.recorders) EXPECT_EQ(c.getNumFrames(), 8);
  EXPECT_TRUE(onTheirSlots(a));
  h.takeLines();
  h.runner().mouseRelease(900, 500);
  // The mode at the release decides: in the arrange mode the play heads are set once, and with no
  // selected cell there is no snap.
  EXPECT_EQ(h.takeLines(), offsetLines(12, 20));
  h.frame(2);
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 8);
}

TEST(AppHeld, CellCaptureThenARecordsOnAndTheReleaseReoffsetsTwice) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.key('s');
  h.runner().mousePress(700, 400);
  h.frame(2);
  h.key('a');
  h.frame(2);
  EXPECT_EQ(a.recorders[6].getNumFrames(), 4);
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 0) << "no whole-frame capture was started";
  h.takeLines();
  h.runner().mouseRelease(700, 400);
  // The press was made in the single-cell mode, but the mode at the release is record-all, hence
  // two passes.
  EXPECT_EQ(h.takeLines(), concat({offsetLines(12, 20), offsetLines(12, 20)}));
  EXPECT_FALSE(a.recorders[6].isRecording());
  h.frame(2);
  EXPECT_EQ(a.recorders[6].getNumFrames(), 4);
}

TEST(AppHeld, CellCaptureThenDStopsFeedingAndTheCellIsDraggedAndSnapped) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.key('s');
  h.runner().mousePress(700, 400);  // cell 6, 60 and 160 from its corner
  h.frame(2);
  h.key('d');
  h.frame(2);
  EXPECT_EQ(a.recorders[6].getNumFrames(), 2) << "no frames while the mode does not record";
  // The key stops the feeding without ending the cell's recording state; the release below does
  // that.
  EXPECT_TRUE(a.recorders[6].isRecording());
  h.takeLines();
  h.runner().mouseDrag(1100, 400);  // the corner at (1040, 240): slot (3, 1)
  // Cell 6 goes from column 2 to 3, so cell 7 takes its place in column 2, at x = 640.
  EXPECT_EQ(h.takeLines(), snapLines({7}));
  EXPECT_EQ(a.recorders[6].getXpos(), 1040);
  EXPECT_EQ(a.recorders[6].getColumn(), 3);
  h.runner().mouseRelease(1100, 400);
  EXPECT_EQ(h.takeLines(), concat({{"snapToGrid 6"}, offsetLines(12, 20)}));
  EXPECT_FALSE(a.recorders[6].isRecording());
  h.frame(10);
  EXPECT_TRUE(onTheirSlots(a));
  EXPECT_EQ(a.recorders[6].getXpos(), 960);
  EXPECT_EQ(a.recorders[7].getXpos(), 640);
}

class AppHeldDragging : public ::testing::TestWithParam<int> {};

TEST_P(AppHeldDragging, ARecordingModeKeyLeavesTheCellWhereItWasDropped) {
  const int key = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.key('d');
  h.runner().mousePress(1000, 100);
  h.runner().mouseDrag(440, 110);  // cell 3's corner at (400, 10), slot (1, 0)
  h.key(key);
  h.takeLines();
  h.runner().mouseDrag(800, 500);
  EXPECT_TRUE(h.takeLines().empty());
  EXPECT_EQ(a.recorders[3].getXpos(), 400);
  h.runner().mouseRelease(800, 500);
  Lines lines = h.takeLines();
  EXPECT_EQ(findLine(lines, "snapToGrid 3"), -1) << "no snap after leaving the arrange mode";
  // Twelve cells print one line per pass, which makes 24 for the two passes of record-all and 12
  // for the single-cell mode.
  EXPECT_EQ(linesStartingWith(lines, "OFFSET N = ").size(), key == 'a' ? 24u : 12u);
  h.frame(10);
  // The position stays at the drop point (400, 10) although the slot is (1, 0). Cells 1 and 2 were
  // sent off during the drag and still reach columns 2 and 3.
  EXPECT_EQ(a.recorders[3].xpos, 400.f);
  EXPECT_EQ(a.recorders[3].ypos, 10.f);
  EXPECT_EQ(a.recorders[3].getColumn(), 1);
  EXPECT_EQ(a.recorders[1].getXpos(), 640);
  EXPECT_EQ(a.recorders[2].getXpos(), 960);
  EXPECT_TRUE(h.invariantsHold());
}

INSTANTIATE_TEST_SUITE_P(Keys, AppHeldDragging, ::testing::Values('a', 's'),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(1, char(i.param)); });

struct ResetCase {
  const char* name;
  int key;
  // Two frames were captured before the key and three follow: 5 if the memory is kept, 3 if the
  // key empties it, as space does.
  int memoryAfter;  // frames in the memory three frames after the key
  // The preset refills the new cells from the memory, 2 + 3 = 5. After the arrow they start empty
  // and hold 3, although the memory keeps all 5.
  int cellsAfter;   // frames in every new cell then
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class AppHeldReset : public ::testing::TestWithParam<ResetCase> {};

// A key that resets the stage while whole frames are captured: the new cells
// go on receiving frames.
TEST_P(AppHeldReset, AWholeCaptureGoesOnIntoTheNewCells) {
  const ResetCase& rc = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.runner().mousePress(700, 400);
  h.frame(2);
  h.key(rc.key);
  EXPECT_EQ(a.currentRecording, -1);
  EXPECT_TRUE(a.isRecording);
  EXPECT_TRUE(a.mouseIsDown);
  h.frame(3);
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), rc.memoryAfter);
  for (const auto& c : a.recorders) EXPECT_EQ(c.getNumFrames(), rc.cellsAfter);
  h.runner().mouseRelease(700, 400);
  EXPECT_FALSE(a.isRecording);
}

INSTANTIATE_TEST_SUITE_P(Keys, AppHeldReset,
                         ::testing::Values(ResetCase{"space", ' ', 3, 3}, ResetCase{"preset", '1', 5, 5},
                                           ResetCase{"arrow", OF_KEY_UP, 5, 3}),
                         [](const ::testing::TestParamInfo<ResetCase>& i) { return std::string(i.param.name); });

// The same keys during a single-cell capture: the selection is gone and no
// new cell records.
TEST_P(AppHeldReset, ACellCaptureEndsWithTheOldCells) {
  const ResetCase& rc = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 2);
  h.key('s');
  h.runner().mousePress(700, 400);
  h.frame(2);
  h.key(rc.key);
  EXPECT_EQ(a.currentRecording, -1);
  EXPECT_TRUE(a.recordEnabled);
  h.takeLines();
  h.frame(3);
  EXPECT_EQ(countLines(h.takeLines(), "5"), 0) << "the single-cell drawing branch has ended";
  // Just the preset cuts the two frames in the memory into the new cells. The frames captured into
  // the single cell went with the old cells, and the memory did not receive them.
  const int recut = rc.key == '1' ? 2 : 0;
  for (const auto& c : a.recorders) {
    EXPECT_FALSE(c.isRecording());
    EXPECT_EQ(c.getNumFrames(), recut);
  }
  h.runner().mouseRelease(700, 400);
}

TEST(AppHeld, AResetWhileDraggingEndsTheArrangeModeAndTheSelection) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.key('d');
  h.runner().mousePress(1000, 100);
  h.runner().mouseDrag(440, 110);
  h.key(OF_KEY_DOWN);
  EXPECT_TRUE(a.recordEnabled);
  EXPECT_FALSE(a.recordWholeFrame) << "arrange turns into the single-cell mode";
  EXPECT_EQ(a.currentRecording, -1);
  h.takeLines();
  h.runner().mouseDrag(800, 300);
  EXPECT_TRUE(h.takeLines().empty());
  h.runner().mouseRelease(800, 300);
  // The count is read from the application because the arrow key has rebuilt the cells. One pass
  // without a snap line fits the single-cell mode with nothing selected.
  EXPECT_EQ(h.takeLines(), offsetLines(a.numCells, 20));
  h.frame(10);
  EXPECT_TRUE(onTheirSlots(a));
}

TEST(AppHeld, ASecondButtonPressesAgainAndTheFirstReleaseEndsTheHold) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.runner().mousePress(700, 400, 0);
  EXPECT_EQ(h.takeLines(), (Lines{"touch down 700 400", " ++ startRecordstartRecordstartRecordstartRecord ++ "}));
  h.frame(2);
  h.takeLines();
  h.runner().mousePress(700, 400, 2);
  EXPECT_EQ(h.takeLines(), (Lines{"touch down 700 400", " ++ startRecordstartRecordstartRecordstartRecord ++ "}))
      << "a second button runs the press again";
  h.frame(2);
  // Button 0 has not been released, yet this release ends the capture: the hold is one state
  // shared by the buttons.
  h.runner().mouseRelease(700, 400, 2);
  EXPECT_FALSE(a.isRecording);
  EXPECT_FALSE(a.mouseIsDown);
  h.frame(2);
  // Two frames from each press: the second press did not empty the memory, and the last two
  // updates added nothing.
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 4);
}

// A press on a cell still gliding into its slot takes the offset from where
// the cell is drawn.
TEST_F(Arrange, APressOnAGlidingCellTakesTheOffsetFromItsPresentPosition) {
  press(1000, 100);
  drag(440, 110);
  release(440, 110);  // cell 3 glides from (400, 10) to (320, 0)
  // No frame has run since the release, so the cell is still at (400, 10). The hit goes by slot,
  // 450 / 320 = 1, and the offset by position: 450 - 400 = 50 and 100 - 10 = 90. Measured from the
  // slot's corner they would be 130 and 100, and the next drag would make the cell jump.
  h.runner().mousePress(450, 100);
  EXPECT_EQ(a().currentRecording, 3);
  EXPECT_EQ(a().dragOffsetX, 50);
  EXPECT_EQ(a().dragOffsetY, 90);
  h.runner().mouseRelease(450, 100);
}

// A click on the slider panel is a press for the application too.
TEST(AppPressPanel, AClickOnThePanelRecordsWholeFramesWhileHeld) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.runner().mousePress(100, 20);
  EXPECT_TRUE(a.isRecording);
  h.frame(4);
  h.runner().mouseRelease(100, 20);
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 4);
}

// ---- a window shrunk to nothing ---------------------------------------------

class AppPressNoWindow : public ::testing::TestWithParam<int> {};

TEST_P(AppPressNoWindow, PointerEventsSelectNothingAndDoNotFail) {
  const int modeKey = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 2);
  h.key(modeKey);
  // With no width or height there is no usable draw scale to turn a window point into a frame
  // pixel, so no point may select a cell, not even (0, 0).
  h.runner().resize(0, 0);
  h.frame();
  h.takeLines();
  for (auto [x, y] : {std::pair<int, int>{0, 0}, {10, 10}, {-5, 700}}) {
    h.runner().mousePress(x, y);
    EXPECT_EQ(a.currentRecording, -1);
    h.runner().mouseDrag(x + 400, y + 300);
    h.frame();
    h.runner().mouseRelease(x + 400, y + 300);
    ASSERT_TRUE(h.invariantsHold());
  }
  for (const auto& c : a.recorders) EXPECT_FALSE(c.isRecording());
  // Each of the three rounds runs one frame between press and release, so record-all adds 3 to the
  // 2 frames recorded at the start.
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), modeKey == 'a' ? 5 : 2)
      << "in the record-all mode a press records wherever it lands";
  h.runner().resize(1280, 720);
  h.frame();
  // Puts all three cases into a mode where a press selects a cell, to show that hits work again
  // once the window has a size.
  h.key('s');
  h.runner().mousePress(700, 400);
  EXPECT_EQ(a.currentRecording, 6);
  h.runner().mouseRelease(700, 400);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppPressNoWindow, ::testing::Values('a', 's', 'd'),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(1, char(i.param)); });

}  // namespace
