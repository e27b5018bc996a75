// Cells destroyed, copied, moved and swapped while they animate: no animation
// and no listener may reach a cell that is gone or one it was not started on.
// Run under AddressSanitizer too, which sees any write into freed cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "ofUtils.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

using testing_support::CaptureOutput;
using testing_support::countLines;
using testing_support::splitLines;

namespace {

// The engine and the clock are global, so both are put into a known state for each test. Time
// moves only when a test advances it, which makes every mid-flight moment repeatable.
class LifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(kStart);
    ofSeedRandom(77);
    Tweenzor::init();
    Tweenzor::reset();
  }
  void TearDown() override { Tweenzor::reset(); }

  // The 8 by 6 size goes with addFrames, whose frames hold 48 bytes.
  static std::unique_ptr<PhotoRecorder> newCell(int x = 0, int y = 0) {
    auto c = std::make_unique<PhotoRecorder>();
    c->init(x, y, 8, 6);
    return c;
  }
  // One byte per pixel, 8 * 6 = 48, so it suits only cells made 8 by 6. The buffer dies on return
  // while tests read the frames later, so the cell has to keep its own copy.
  static void addFrames(PhotoRecorder& c, int count, unsigned char value) {
    std::vector<unsigned char> p(48, value);
    for (int i = 0; i < count; ++i) c.setFromPixels(p.data(), 8, 6);
  }
  // Runs the engine well past every move and fade.
  static void runEngineFor(int millis) {
    // The clock must step before each update, because the engine works from the time it reads.
    // 1500 ms makes 300 updates; a length that is no multiple of 5 runs up to the next one.
    for (int t = 0; t < millis; t += 5) {
      ofAdvanceElapsedTimeMillis(5);
      Tweenzor::update();
    }
  }
  // Moves a cell animated and starts its fade, then lets the engine run a
  // little so that everything is mid-flight.
  static void startAnimations(PhotoRecorder& c, int x, int y) {
    // Registers three tweens at once: x, y and alpha. That is the 3 the tests expect from
    // getSize(). The clock is not touched here; a test that wants the tweens under way advances it
    // and updates the engine itself.
    c.setPosition(x, y, true);
    c.fadeIn();
  }
  static constexpr int kStart = 5000;
};

TEST_F(LifetimeTest, DestroyedCellIsNeverAnimatedOrCalledBack) {
  CaptureOutput capture;
  auto cell = newCell();
  startAnimations(*cell, 500, 500);
  ofAdvanceElapsedTimeMillis(1);
  Tweenzor::update();
  EXPECT_EQ(Tweenzor::getSize(), 3u);
  cell.reset();
  // Checked before the next update: the destructor itself has to take out all three tweens, since
  // each points at a field of the cell.
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  runEngineFor(1500);
  auto lines = splitLines(capture.out());
  // The completion listeners print these lines, so a count of 0 means that no listener ran for the
  // destroyed cell.
  EXPECT_EQ(countLines(lines, "complete x"), 0);
  EXPECT_EQ(countLines(lines, "complete y"), 0);
}

TEST_F(LifetimeTest, CopyStartsWithoutAnimationsAndOutlivesNothing) {
  CaptureOutput capture;
  auto source = newCell(10, 20);
  startAnimations(*source, 300, 400);
  auto copy = std::make_unique<PhotoRecorder>(*source);
  EXPECT_EQ(Tweenzor::getSize(), 3u) << "only the source animates";
  // The engine has not run yet, so the copy takes the starting place (10, 20) and not some point
  // on the way to the target.
  EXPECT_EQ(copy->getXpos(), 10);
  runEngineFor(1500);
  EXPECT_EQ(copy->getXpos(), 10);
  EXPECT_EQ(copy->getYpos(), 20);
  // The copy keeps the alpha it was made with, 0, because no tween of its own raises it.
  EXPECT_FLOAT_EQ(copy->getAlpha(), 0.0f);
  EXPECT_EQ(source->getXpos(), 300);
  EXPECT_EQ(source->getYpos(), 400);
  EXPECT_GT(source->getAlpha(), 0.99f);
  auto lines = splitLines(capture.out());
  // One line, from the source. A listener copied along with the cell would print a second.
  EXPECT_EQ(countLines(lines, "complete x"), 1);
  EXPECT_EQ(countLines(lines, "complete y"), 1);
}

TEST_F(LifetimeTest, DestroyingACopyKeepsTheSourceAnimating) {
  auto source = newCell();
  startAnimations(*source, 300, 400);
  { PhotoRecorder copy(*source); }
  // The copy's destructor may cancel only tweens on its own fields; the source's three stay.
  EXPECT_EQ(Tweenzor::getSize(), 3u);
  runEngineFor(1500);
  EXPECT_EQ(source->getXpos(), 300);
}

TEST_F(LifetimeTest, CopyAssignmentCancelsTheTargetsAnimations) {
  CaptureOutput capture;
  auto target = newCell();
  auto source = newCell(7, 9);
  startAnimations(*target, 300, 400);
  ofAdvanceElapsedTimeMillis(1);
  Tweenzor::update();
  *target = *source;
  // Assignment drops the target's three tweens and brings none, as the source is idle. A tween
  // left on x would later drag the target from 7 to 300.
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  runEngineFor(1500);
  EXPECT_EQ(target->getXpos(), 7);
  EXPECT_EQ(target->getYpos(), 9);
  EXPECT_FLOAT_EQ(target->getAlpha(), 1.0f);
  EXPECT_EQ(countLines(splitLines(capture.out()), "complete x"), 0);
}

TEST_F(LifetimeTest, MovedCellTakesItsAnimationsAlong) {
  CaptureOutput capture;
  auto from = newCell(1, 2);
  startAnimations(*from, 300, 400);
  ofAdvanceElapsedTimeMillis(1);
  Tweenzor::update();
  // The tweens point into the old cell, so the move has to redirect them to the new one before the
  // old one is destroyed.
  auto to = std::make_unique<PhotoRecorder>(std::move(*from));
  from.reset();
  EXPECT_EQ(Tweenzor::getSize(), 3u) << "destroying the moved-from cell cancels nothing";
  runEngineFor(1500);
  EXPECT_EQ(to->getXpos(), 300);
  EXPECT_EQ(to->getYpos(), 400);
  EXPECT_GT(to->getAlpha(), 0.99f);
  auto lines = splitLines(capture.out());
  // The listener moved with the tween and ran once, for the new cell.
  EXPECT_EQ(countLines(lines, "complete x"), 1);
  EXPECT_EQ(countLines(lines, "complete y"), 1);
}

TEST_F(LifetimeTest, MoveAssignmentReplacesTargetsAnimationsWithSources) {
  CaptureOutput capture;
  auto target = newCell();
  auto source = newCell();
  startAnimations(*target, 100, 100);
  startAnimations(*source, 600, 50);
  ofAdvanceElapsedTimeMillis(1);
  Tweenzor::update();
  *target = std::move(*source);
  source.reset();
  // Six tweens were running. The target's own three are cancelled, the source's three now drive
  // the target, and destroying the emptied source removes nothing.
  EXPECT_EQ(Tweenzor::getSize(), 3u);
  runEngineFor(1500);
  EXPECT_EQ(target->getXpos(), 600);
  EXPECT_EQ(target->getYpos(), 50);
  auto lines = splitLines(capture.out());
  EXPECT_EQ(countLines(lines, "complete x"), 1);
  EXPECT_EQ(countLines(lines, "complete y"), 1);
}

TEST_F(LifetimeTest, SwapKeepsEveryAnimationWithItsCell) {
  auto a = newCell();
  auto b = newCell();
  addFrames(*a, 3, 10);
  addFrames(*b, 5, 20);
  a->setColumn(1);
  b->setColumn(2);
  // Two updates put b on frame 2 while a stays on 0, so the playing position can be told apart
  // after the swap.
  b->update();
  b->update();
  a->setPosition(100, 0, true);
  b->setPosition(0, 100, true);
  a->fadeIn();
  ofAdvanceElapsedTimeMillis(1);
  Tweenzor::update();
  // The qualified call is the standard three-step swap: one move construction and two move
  // assignments. The animations therefore pass through a temporary cell that is destroyed at the
  // end.
  std::swap(*a, *b);
  EXPECT_EQ(a->getNumFrames(), 5);
  EXPECT_EQ(b->getNumFrames(), 3);
  EXPECT_EQ(a->getFrame(0)[0], 20);
  EXPECT_EQ(a->getCurrentFrame(), 2);
  EXPECT_EQ(a->getColumn(), 2);
  EXPECT_EQ(b->getColumn(), 1);
  runEngineFor(1500);
  EXPECT_EQ(a->getXpos(), 0);
  EXPECT_EQ(a->getYpos(), 100);
  EXPECT_EQ(b->getXpos(), 100);
  EXPECT_EQ(b->getYpos(), 0);
  EXPECT_GT(b->getAlpha(), 0.99f) << "the fade went with its cell";
  // Only the cell first held by a was fading. The other one's alpha must stay at exactly 1.
  EXPECT_FLOAT_EQ(a->getAlpha(), 1.0f);
}

TEST_F(LifetimeTest, GrowingVectorKeepsAnimationsWithTheirCells) {
  CaptureOutput capture;
  std::vector<PhotoRecorder> cells;
  const int n = 200;
  size_t reallocations = 0;
  for (int k = 0; k < n; ++k) {
    PhotoRecorder c;
    c.init(0, 0, 4, 4);
    // A changed capacity means that push_back moved every cell to new storage while earlier ones
    // were still animating.
    size_t capacity = cells.capacity();
    cells.push_back(c);
    if (cells.capacity() != capacity) ++reallocations;
    // Every cell moves once, to a target of its own, and fades; the clock
    // runs meanwhile, so moves complete while the vector keeps growing.
    cells.back().setPosition(k + 1, 2 * k + 1, true);
    cells.back().fadeIn();
    ofAdvanceElapsedTimeMillis(3);
    cells.front().update();
  }
  // Makes sure that cells really were relocated. If capacity doubles, for example, reaching 200
  // cells takes 9 changes: 1, 2, 4 and so on up to 256.
  EXPECT_GT(reallocations, 3u);
  runEngineFor(1500);
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(cells[static_cast<size_t>(k)].getXpos(), k + 1) << k;
    ASSERT_EQ(cells[static_cast<size_t>(k)].getYpos(), 2 * k + 1) << k;
    ASSERT_GT(cells[static_cast<size_t>(k)].getAlpha(), 0.99f) << k;
  }
  auto lines = splitLines(capture.out());
  // Each cell completes once per axis, so no reallocation may lose a listener or run one twice.
  EXPECT_EQ(countLines(lines, "complete x"), n);
  EXPECT_EQ(countLines(lines, "complete y"), n);
  EXPECT_EQ(Tweenzor::getSize(), 0u);
}

TEST_F(LifetimeTest, ShuffleSwapsMidAnimationKeepTargets) {
  const int n = 48;
  // Built at full size, so the cells change place only through the swaps below.
  std::vector<PhotoRecorder> cells(n);
  for (int k = 0; k < n; ++k) {
    cells[static_cast<size_t>(k)].init(0, 0, 4, 4);
    cells[static_cast<size_t>(k)].setPosition(10 * (k + 1), 0, true);
  }
  ofAdvanceElapsedTimeMillis(1);
  Tweenzor::update();
  for (int i = 1; i < n; ++i) {
    // j runs from 0 to i and may equal i. The cell is then swapped with itself, which includes a
    // move assignment from itself, and must still keep its animation.
    int j = rand() % (i + 1);
    std::swap(cells[static_cast<size_t>(i)], cells[static_cast<size_t>(j)]);
  }
  runEngineFor(500);
  std::vector<int> seen;
  for (auto& c : cells) {
    EXPECT_EQ(c.getXpos(), static_cast<int>(c.getTargetX())) << "each cell ends on its own target";
    seen.push_back(c.getXpos());
  }
  // The shuffled order does not matter. Sorted, the positions must be 10, 20 up to 480, with no
  // target lost or doubled.
  std::sort(seen.begin(), seen.end());
  for (int k = 0; k < n; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)], 10 * (k + 1));
}

TEST_F(LifetimeTest, RebuildWhileAnimatingTouchesNoDestroyedCell) {
  CaptureOutput capture;
  std::vector<PhotoRecorder> cells;
  for (int k = 0; k < 12; ++k) {
    PhotoRecorder c;
    c.init(k * 10, 0, 10, 10);
    cells.push_back(c);
  }
  for (auto& c : cells) startAnimations(c, 700, 300);
  ofAdvanceElapsedTimeMillis(2);
  cells[0].update();
  // clear() keeps the capacity, so the new cells are built in the same storage. A leftover tween
  // would then pull a new cell towards 700 without touching freed memory, which is why positions
  // and alpha are checked below.
  cells.clear();
  for (int k = 0; k < 12; ++k) {
    PhotoRecorder c;
    c.init(k * 10, 0, 10, 10);
    cells.push_back(c);
  }
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  runEngineFor(1500);
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(cells[static_cast<size_t>(k)].getXpos(), k * 10);
    EXPECT_FLOAT_EQ(cells[static_cast<size_t>(k)].getAlpha(), 1.0f);
  }
  EXPECT_EQ(countLines(splitLines(capture.out()), "complete x"), 0);
}

// The shuffle's exchange, found by argument-dependent look-up: the moves
// and their completion listeners go with their cells.
TEST_F(LifetimeTest, TheShufflesSwapTakesMovesAndListenersAlong) {
  CaptureOutput capture;
  auto a = newCell(5, 6);
  auto b = newCell(70, 80);
  a->setPosition(300, 400, true);
  ofAdvanceElapsedTimeMillis(1);
  Tweenzor::update();
  // Unqualified on purpose: std::swap would be the generic exchange tested above, while this call
  // picks the overload that belongs to the cell's namespace.
  swap(*a, *b);
  // b never had a target, so 0 comes across with it, although its position is 70.
  EXPECT_EQ(a->getTargetX(), 0);
  EXPECT_EQ(b->getTargetX(), 300);
  runEngineFor(1500);
  EXPECT_EQ(a->getXpos(), 70);
  EXPECT_EQ(a->getYpos(), 80);
  EXPECT_EQ(b->getXpos(), 300) << "the listener set the cell it moved on its target";
  EXPECT_EQ(b->getYpos(), 400);
  auto lines = splitLines(capture.out());
  EXPECT_EQ(countLines(lines, "complete x"), 1);
  EXPECT_EQ(countLines(lines, "complete y"), 1);
}

// Moving a cell moves its images: nothing is allocated where a move may not
// throw.
TEST_F(LifetimeTest, MovingACellMovesItsImages) {
  // A growing vector moves its elements only if the move cannot throw; otherwise it copies them.
  // Copies start without animations, so losing noexcept would silently stop cells whenever a
  // vector grows.
  static_assert(std::is_nothrow_move_constructible_v<PhotoRecorder> &&
                std::is_nothrow_move_assignable_v<PhotoRecorder>);
  for (bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "assigned" : "constructed");
    auto from = newCell();
    std::vector<unsigned char> grey(48, 9);
    from->imageNow.setFromPixels(grey.data(), 8, 6, OF_IMAGE_GRAYSCALE);
    from->imageFarLag.setFromPixels(grey.data(), 8, 6, OF_IMAGE_GRAYSCALE);
    // Comparing addresses, not contents, shows that the pixel buffers were handed over and not
    // copied into new ones.
    const unsigned char* now = from->imageNow.getPixelsRef().getPixels();
    const unsigned char* farLag = from->imageFarLag.getPixelsRef().getPixels();
    auto to = newCell();
    if (assign)
      *to = std::move(*from);
    else
      to = std::make_unique<PhotoRecorder>(std::move(*from));
    EXPECT_EQ(to->imageNow.getPixelsRef().getPixels(), now);
    EXPECT_EQ(to->imageFarLag.getPixelsRef().getPixels(), farLag);
  }
}

TEST_F(LifetimeTest, SharedFramesFreedByTheLastHolder) {
  FrameBuffer watch;
  {
    auto original = newCell();
    addFrames(*original, 5, 42);
    watch = original->getFrameBuffer(0);
    // One reference is the cell's and one is watch itself, so every count below includes watch.
    EXPECT_EQ(watch.useCount(), 2);
    auto copy = std::make_unique<PhotoRecorder>(*original);
    EXPECT_EQ(watch.useCount(), 3);
    original.reset();
    EXPECT_EQ(watch.useCount(), 2);
    ASSERT_EQ(copy->getNumFrames(), 5);
    // Byte 47 is the last of the 48 in a frame.
    EXPECT_EQ(copy->getFrame(4)[47], 42) << "the copy's frames outlive the original";

    // Assigning over a cell lets go of its own frames.
    PhotoRecorder other;
    other.init(0, 0, 8, 6);
    addFrames(other, 2, 1);
    FrameBuffer otherFrame = other.getFrameBuffer(0);
    other = *copy;
    // Only otherFrame still holds the old frame, while the frame under watch gains other as its
    // third holder.
    EXPECT_EQ(otherFrame.useCount(), 1);
    EXPECT_EQ(watch.useCount(), 3);

    PhotoRecorder moved(std::move(*copy));
    EXPECT_EQ(watch.useCount(), 3) << "a move shares no extra reference";
    // The moved-from cell must be left empty but usable, since it is still queried here and
    // destroyed later.
    EXPECT_EQ(copy->getNumFrames(), 0);
  }
  // All the cells are gone, yet the pixels stay readable through the last handle.
  EXPECT_EQ(watch.useCount(), 1);
  EXPECT_EQ(watch.data()[0], 42);
}

TEST_F(LifetimeTest, ClearReleasesFramesHeldByNoOtherCell) {
  auto a = newCell();
  addFrames(*a, 300, 9);
  PhotoRecorder b(*a);
  FrameBuffer watch = a->getFrameBuffer(299);
  a->clear();
  // Three holders before, a, b and watch. Index 299 is the last of the 300 frames, so the release
  // has to reach the end of the list.
  EXPECT_EQ(watch.useCount(), 2) << "still held by the copy";
  b.clear();
  EXPECT_EQ(watch.useCount(), 1);
}

}  // namespace
