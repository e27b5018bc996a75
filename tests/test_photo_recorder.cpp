/*
 * Checks a PhotoRecorder cell's clip, play head, fade and movement without drawing anything.
 * Frames carry their own number in their bytes, so a test can tell which frame sits at which index
 * after appends, evictions and copies. Time comes from a manual clock: a test sets the
 * milliseconds and calls update(), which moves the play head and also advances the tween engine
 * that writes alpha and position. Random delays and durations are predicted by seeding, drawing
 * the values, then seeding again before the cell draws the same ones. Printed lines are captured
 * and compared as part of the behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ofUtils.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

using testing_support::CaptureOutput;
using testing_support::countLines;
using testing_support::splitLines;

namespace {

constexpr int kW = 32, kH = 24;

// Frame k: every byte k mod 256, the first two bytes k in little endian, so
// that frames stay told apart past 255.
std::vector<unsigned char> framePixels(int k, int w = kW, int h = kH) {
  std::vector<unsigned char> p(static_cast<size_t>(w * h), static_cast<unsigned char>(k & 255));
  p[0] = static_cast<unsigned char>(k & 255);
  // Overwrites the fill value, so a frame needs at least two pixels. Frame 300 is filled with 44
  // and starts with the bytes 44 and 1, which frameId reads back as 44 + 256 = 300.
  p[1] = static_cast<unsigned char>((k >> 8) & 255);
  return p;
}

int frameId(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Appends frames numbered first to first + count - 1 at the cell's own size. The pixel buffer dies
// at the end of each pass, so later checks rely on the cell having copied it.
void appendFrames(PhotoRecorder& cell, int first, int count) {
  for (int k = first; k < first + count; ++k) {
    auto p = framePixels(k, cell.getWidth(), cell.getHeight());
    cell.setFromPixels(p.data(), cell.getWidth(), cell.getHeight());
  }
}

class CellTest : public ::testing::Test {
 protected:
  // The engine is shared by all tests, so reset() drops tweens that an earlier test may have left,
  // and the clock is set before anything can start a tween.
  void SetUp() override {
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(kStart);
    Tweenzor::init();
    Tweenzor::reset();
    cell.init(0, 0, kW, kH);
  }
  // Tweens point at floats inside the cell. TearDown runs before the fixture's members are
  // destroyed, so they are dropped while those floats still exist.
  void TearDown() override { Tweenzor::reset(); }
  static constexpr int kStart = 10000;
  PhotoRecorder cell;
};

// Column and row are set before init() to show that they survive it.
TEST_F(CellTest, InitGivesDefaultsAndLeavesClipAndSlot) {
  PhotoRecorder c;
  c.setColumn(3);
  c.setRow(2);
  c.init(40, 50, 320, 240);
  EXPECT_EQ(c.getXpos(), 40);
  EXPECT_EQ(c.getYpos(), 50);
  EXPECT_EQ(c.getWidth(), 320);
  EXPECT_EQ(c.getHeight(), 240);
  EXPECT_FALSE(c.isRecording());
  EXPECT_EQ(c.getCurrentFrame(), 0);
  EXPECT_EQ(c.minEffectFrames, 20);
  EXPECT_EQ(c.borderWidth, 10);
  EXPECT_EQ(c.maxFrames, 300);
  EXPECT_EQ(c.lagFrames, 6);
  EXPECT_FLOAT_EQ(c.getAlpha(), 1.0f);
  EXPECT_EQ(c.getColumn(), 3);
  EXPECT_EQ(c.getRow(), 2);
  for (const ofFbo* f : {&c.fboLag, &c.fboFarLag, &c.fboNow}) {
    EXPECT_EQ(f->getWidth(), 320);
    EXPECT_EQ(f->getHeight(), 240);
    EXPECT_FALSE(f->hasGLObjects()) << "no GL object before first use";
  }
  EXPECT_EQ(Tweenzor::getSize(), 0u) << "init starts no animation";

  // Two updates on five frames bring the head to 2, so the 0 expected after the second init() is a
  // real reset.
  appendFrames(c, 0, 5);
  c.update();
  c.update();
  c.init(0, 0, 320, 240);
  EXPECT_EQ(c.getNumFrames(), 5) << "init keeps the clip";
  EXPECT_EQ(c.getCurrentFrame(), 0);
}

TEST_F(CellTest, AppendCopiesThePixels) {
  auto p = framePixels(7);
  cell.setFromPixels(p.data(), kW, kH);
  // Wipes the source buffer: a cell that had kept the pointer would now read 0 instead of 7.
  p.assign(p.size(), 0);
  ASSERT_EQ(cell.getNumFrames(), 1);
  EXPECT_EQ(frameId(cell.getFrame(0)), 7);
  EXPECT_EQ(cell.getFrame(0)[kW * kH - 1], 7);
  EXPECT_EQ(cell.getFrame(1), nullptr);
  EXPECT_EQ(cell.getFrame(-1), nullptr);
}

TEST_F(CellTest, The301stFrameEvictsTheOldest) {
  appendFrames(cell, 0, 300);
  cell.setCurrentFrame(0);
  // The rewind to 0 leaves the head at -1, one before the frame asked for, so an offset of 151
  // lands on 150.
  cell.setOffset(151);
  ASSERT_EQ(cell.getCurrentFrame(), 150);
  FrameBuffer oldest = cell.getFrameBuffer(0);
  // One reference is the clip's and one is this handle; eviction must bring the count down to 1
  // without touching the pixels.
  EXPECT_EQ(oldest.useCount(), 2);
  const unsigned char* formerFrame1 = cell.getFrame(1);

  appendFrames(cell, 300, 1);
  EXPECT_EQ(cell.getNumFrames(), 300);
  EXPECT_EQ(frameId(cell.getFrame(0)), 1);
  EXPECT_EQ(cell.getFrame(0), formerFrame1) << "eviction moves no pixel data";
  EXPECT_EQ(frameId(cell.getFrame(299)), 300);
  EXPECT_EQ(oldest.useCount(), 1) << "the cell let go of the former frame 0";
  // The index stays while the frames shift down by one, so the head at 150 now stands on frame 151
  // instead of frame 150.
  EXPECT_EQ(cell.getCurrentFrame(), 150) << "the play head is not adjusted";

  // Many laps of the ring keep the order.
  appendFrames(cell, 301, 1000);
  // Frames 301 to 1300 went in, more than three times the capacity. The last 300 remain, so index
  // 0 holds 1001 and index 299 holds 1300.
  EXPECT_EQ(cell.getNumFrames(), 300);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(frameId(cell.getFrame(i)), 1001 + i) << i;
}

TEST_F(CellTest, FramesOfAnotherSizeAreStoredAsGiven) {
  auto p = framePixels(3, 4, 2);
  cell.setFromPixels(p.data(), 4, 2);
  ASSERT_EQ(cell.getNumFrames(), 1);
  EXPECT_EQ(frameId(cell.getFrame(0)), 3);
}

// Play-head advance: clip length, rewinds before the updates (-1: none),
// then the play head after each update.
struct AdvanceCase {
  const char* name;
  int frames;
  int startAt;  // setCurrentFrame(startAt) first; -1 for none
  std::vector<int> heads;
};

// CellTest already brings the ::testing::Test base, so the parameter comes through
// WithParamInterface; TestWithParam would add a second one.
class AdvanceTest : public CellTest, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(AdvanceTest, MovesOnAndWraps) {
  const AdvanceCase& c = GetParam();
  appendFrames(cell, 0, c.frames);
  // A rewind makes the next update show the frame asked for. With 300 frames, 299 gives 299 and
  // then wraps to 0, while 305 is taken round the clip and gives 5.
  if (c.startAt >= 0) cell.setCurrentFrame(c.startAt);
  for (size_t i = 0; i < c.heads.size(); ++i) {
    cell.update();
    EXPECT_EQ(cell.getCurrentFrame(), c.heads[i]) << "update " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, AdvanceTest,
                         ::testing::Values(AdvanceCase{"Empty", 0, -1, {0, 0, 0}},
                                           AdvanceCase{"OneFrame", 1, -1, {0, 0, 0}},
                                           AdvanceCase{"ThreeFrames", 3, -1, {1, 2, 0, 1}},
                                           AdvanceCase{"FullFromLastFrame", 300, 299, {299, 0, 1}},
                                           AdvanceCase{"FullFromFrame0", 300, 0, {0, 1, 2}},
                                           AdvanceCase{"RewindBeyondLength", 300, 305, {5, 6}}),
                         [](const ::testing::TestParamInfo<AdvanceCase>& info) {
                           return std::string(info.param.name);
                         });

// Rewind to 0, then offset: the head right after, and the frame the next
// update shows.
struct OffsetCase {
  int frames, offset, headAfterOffset, shown;
};

class OffsetTest : public CellTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(OffsetTest, RewindThenOffsetShowsShiftedFrame) {
  const OffsetCase& c = GetParam();
  appendFrames(cell, 0, c.frames);
  // Two updates move the head off its starting place, so the rewind has something to undo.
  cell.update();
  cell.update();
  cell.setCurrentFrame(0);
  EXPECT_EQ(cell.getCurrentFrame(), -1);
  CaptureOutput capture;
  cell.setOffset(c.offset);
  // The capture starts after the setup, and the whole output is compared: the offset is printed as
  // given, not reduced to the clip's length.
  auto lines = splitLines(capture.out());
  EXPECT_EQ(lines, (std::vector<std::string>{"OFFSET N = " + std::to_string(c.offset)}));
  EXPECT_EQ(cell.getCurrentFrame(), c.headAfterOffset);
  cell.update();
  EXPECT_EQ(cell.getCurrentFrame(), c.shown);
}

// The head after the offset is (offset - 1) modulo the clip length. For 650 in 300 frames that is
// 649 mod 300 = 49, and the next update shows 50. Offset 0 wraps from -1 to 299, and the update
// then returns to 0.
INSTANTIATE_TEST_SUITE_P(Offsets, OffsetTest,
                         ::testing::Values(OffsetCase{300, 0, 299, 0}, OffsetCase{300, 40, 39, 40},
                                           OffsetCase{300, 650, 49, 50}, OffsetCase{30, 40, 9, 10},
                                           OffsetCase{25, 220, 19, 20}));

TEST_F(CellTest, RewindOnEmptyClipChangesNothing) {
  appendFrames(cell, 0, 10);
  for (int i = 0; i < 4; ++i) cell.update();
  cell.clear();
  cell.setCurrentFrame(0);
  // The head stays at 4 although the clip is empty, so until the next update it can point past the
  // end. Code reading a frame at the head has to allow for that.
  EXPECT_EQ(cell.getCurrentFrame(), 4);
  cell.update();
  EXPECT_EQ(cell.getCurrentFrame(), 0);
}

// Unlike a rewind, an offset on an empty clip moves the head to 0 at once; there is no length to
// wrap by.
TEST_F(CellTest, OffsetOnEmptyClipPrintsAndPutsHeadAt0) {
  appendFrames(cell, 0, 10);
  for (int i = 0; i < 4; ++i) cell.update();
  cell.clear();
  CaptureOutput capture;
  cell.setOffset(40);
  EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{"OFFSET N = 40"}));
  EXPECT_EQ(cell.getCurrentFrame(), 0);
}

TEST_F(CellTest, RewindWithNegativeFrameStaysInsideClip) {
  appendFrames(cell, 0, 30);
  cell.setCurrentFrame(-1);
  cell.update();
  // Frame -1 counts back from the end: in 30 frames it is frame 29.
  EXPECT_EQ(cell.getCurrentFrame(), 29);
}

TEST_F(CellTest, ClearPrintsSizeEvenWhenEmptyAndReleasesFrames) {
  PhotoRecorder c;
  c.init(0, 0, 320, 240);
  {
    CaptureOutput capture;
    c.clear();
    EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{"CLEAR320 240"}));
  }
  appendFrames(c, 0, 3);
  c.record();
  c.update();
  // Taken before the clear, this handle becomes the sole owner of frame 2 and must keep its pixels
  // readable.
  FrameBuffer held = c.getFrameBuffer(2);
  {
    CaptureOutput capture;
    c.clear();
    EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{"CLEAR320 240"}));
  }
  EXPECT_EQ(c.getNumFrames(), 0);
  EXPECT_EQ(held.useCount(), 1);
  EXPECT_EQ(frameId(held.data()), 2);
  EXPECT_TRUE(c.isRecording()) << "clear keeps the recording flag";
  c.update();
  EXPECT_EQ(c.getCurrentFrame(), 0);
}

TEST_F(CellTest, RecordAndPlaySetOnlyTheFlag) {
  appendFrames(cell, 0, 5);
  cell.record();
  EXPECT_TRUE(cell.isRecording());
  cell.update();
  EXPECT_EQ(cell.getCurrentFrame(), 1) << "the head moves while recording";
  EXPECT_EQ(cell.getNumFrames(), 5);
  cell.play();
  EXPECT_FALSE(cell.isRecording());
  EXPECT_EQ(cell.getCurrentFrame(), 1);
}

TEST_F(CellTest, PositionsTruncateTowardZero) {
  cell.xpos = 99.9f;
  cell.ypos = 0.99f;
  EXPECT_EQ(cell.getXpos(), 99);
  EXPECT_EQ(cell.getYpos(), 0);
}

TEST_F(CellTest, ImmediateMoveClampsAndStartsFadeIn) {
  ofSeedRandom(99);
  // Draws the delay the cell will draw after the same seed. This holds as long as setPosition
  // takes the fade delay as its first random value.
  float delay = ofRandom(0.05f, 0.75f);
  ofSeedRandom(99);
  cell.setPosition(-5, 700, false);
  EXPECT_EQ(cell.getXpos(), 0);
  EXPECT_EQ(cell.getYpos(), 700);
  EXPECT_FLOAT_EQ(cell.getAlpha(), 0.0f);
  Tween* fade = Tweenzor::getRecentTween();
  EXPECT_EQ(fade->value, &cell.alpha);
  EXPECT_FLOAT_EQ(fade->delayMillis, delay * 1000.0f);
  EXPECT_FLOAT_EQ(fade->durationMillis, 500.0f);
  EXPECT_EQ(fade->ease, EASE_OUT_SINE);
  EXPECT_EQ(Tweenzor::getSize(), 1u) << "only the fade; positions are not animated";
}

TEST_F(CellTest, FadeInDelaysComeFromTheSeededGenerator) {
  const int n = 6;
  ofSeedRandom(2024);
  std::vector<float> delays;
  for (int i = 0; i < n; ++i) delays.push_back(ofRandom(0.05f, 0.75f));
  ofSeedRandom(2024);
  std::vector<PhotoRecorder> cells(n);
  // Construction and init() come after the seeding, so they must draw no random values; each
  // fadeIn() must draw exactly one, in cell order.
  for (auto& c : cells) c.init(0, 0, 4, 4);
  for (auto& c : cells) c.fadeIn();

  // Each cell stays at 0 for its own delay, then rises on the sine-out curve.
  for (int t = 0; t <= 1300; ++t) {
    ofSetElapsedTimeMillis(kStart + t);
    // Updating one cell is enough, because that advances the shared engine and with it the fades
    // of all six.
    cells[0].update();
    for (int i = 0; i < n; ++i) {
      double d = delays[static_cast<size_t>(i)] * 1000.0;
      float a = cells[static_cast<size_t>(i)].getAlpha();
      if (t < d) {
        ASSERT_EQ(a, 0.0f) << "cell " << i << " at " << t;
      } else if (t <= d + 500) {
        // Halfway through, 250 ms after its delay, a cell is at sin(pi/4), about 0.707.
        ASSERT_NEAR(a, std::sin((t - d) / 500.0 * M_PI / 2), 2e-3) << "cell " << i << " at " << t;
      } else {
        ASSERT_GT(a, 0.99f) << "cell " << i;
        ASSERT_LE(a, 1.0f);
      }
    }
  }
  EXPECT_EQ(Tweenzor::getSize(), 0u);
}

TEST_F(CellTest, NewFadeInReplacesRunningOneWithFreshDelay) {
  ofSeedRandom(5);
  cell.fadeIn();
  // Copied out now, because after the second fadeIn() getRecentTween() gives the new tween.
  float first = Tweenzor::getRecentTween()->delayMillis;
  ofSetElapsedTimeMillis(kStart + 700);
  cell.update();
  cell.fadeIn();
  EXPECT_FLOAT_EQ(cell.getAlpha(), 0.0f);
  EXPECT_EQ(Tweenzor::getSize(), 1u);
  EXPECT_NE(Tweenzor::getRecentTween()->delayMillis, first);
  // The start time is the moment the fade was requested; the delay is kept apart from it.
  EXPECT_EQ(Tweenzor::getRecentTween()->startMillis, kStart + 700);
}

// An animated move sampled every millisecond: x on sine-in, y on sine-out,
// each for its own random duration, ending exactly on the target when its
// listener runs. The durations are drawn again here from the same seed.
class AnimatedMoveTest : public CellTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(AnimatedMoveTest, AxesTravelIndependentlyAndLandOnTarget) {
  cell.setPosition(100, 40, false);
  // The immediate move started a fade. Dropping it leaves the two axis tweens as the only ones
  // counted below.
  Tweenzor::reset();
  ofSeedRandom(GetParam());
  double dx = ofRandom(0, 0.15f) * 1000.0;
  // A draw over an empty range gives 0 but still takes a value from the generator, so it must be
  // repeated here for dy to match.
  EXPECT_EQ(ofRandom(0, 0), 0.0f);
  double dy = ofRandom(0, 0.15f) * 1000.0;
  ofRandom(0, 0);
  // Marks the generator's position: if the move drew more or fewer values, the rand() after it
  // would differ.
  int next = rand();

  ofSeedRandom(GetParam());
  CaptureOutput capture;
  float alphaBefore = cell.getAlpha();
  cell.setPosition(400, 10, true);
  EXPECT_EQ(rand(), next) << "a move draws four values";
  EXPECT_FLOAT_EQ(cell.getTargetX(), 400);
  EXPECT_FLOAT_EQ(cell.getTargetY(), 10);
  EXPECT_EQ(cell.getAlpha(), alphaBefore) << "alpha untouched";
  EXPECT_EQ(Tweenzor::getSize(), 2u);

  bool xDone = false, yDone = false;
  // Durations are below 150 ms, so 200 ms covers both axes and some time at rest.
  for (int t = 0; t <= 200; ++t) {
    ofSetElapsedTimeMillis(kStart + t);
    cell.update();
    auto lines = splitLines(capture.out());
    if (t <= dx) {
      // Sine-in starts slowly: halfway through its duration x is at about 187.9 of the way from
      // 100 to 400. On sine-out, y has by its own halfway point already fallen from 40 to about
      // 18.8.
      ASSERT_NEAR(cell.xpos, 100 + 300 * (1 - std::cos(t / dx * M_PI / 2)), 1e-3) << t;
    } else {
      ASSERT_EQ(cell.xpos, 400.0f) << t;
      // Checked at the first sample past the duration, so the listener must have run in the same
      // update that put x on its target.
      if (!xDone) {
        EXPECT_EQ(countLines(lines, "complete x"), 1) << t;
      }
      xDone = true;
    }
    if (t <= dy) {
      ASSERT_NEAR(cell.ypos, 40 - 30 * std::sin(t / dy * M_PI / 2), 1e-3) << t;
    } else {
      ASSERT_EQ(cell.ypos, 10.0f) << t;
      yDone = true;
    }
  }
  auto lines = splitLines(capture.out());
  EXPECT_EQ(countLines(lines, "complete x"), 1);
  EXPECT_EQ(countLines(lines, "complete y"), 1);
  EXPECT_TRUE(xDone && yDone);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnimatedMoveTest, ::testing::Values(1u, 7u, 42u, 1234u, 99999u));

TEST_F(CellTest, NegativeTargetIsClampedForAnimatedMove) {
  cell.setPosition(-30, -1, true);
  EXPECT_FLOAT_EQ(cell.getTargetX(), 0);
  EXPECT_FLOAT_EQ(cell.getTargetY(), 0);
}

TEST_F(CellTest, SecondMoveBeforeCompletionReplacesTheFirst) {
  CaptureOutput capture;
  ofSeedRandom(3);
  cell.setPosition(100, 50, true);
  cell.update();
  cell.setPosition(200, 80, true);
  // Two tweens, not four: the second move takes over both axes, and the replaced tweens must not
  // report completion.
  EXPECT_EQ(Tweenzor::getSize(), 2u);
  for (int t = 1; t <= 400; t += 7) {
    ofSetElapsedTimeMillis(kStart + t);
    cell.update();
  }
  auto lines = splitLines(capture.out());
  EXPECT_EQ(countLines(lines, "complete x"), 1);
  EXPECT_EQ(countLines(lines, "complete y"), 1);
  EXPECT_EQ(cell.xpos, 200.0f);
  EXPECT_EQ(cell.ypos, 80.0f);
}

TEST_F(CellTest, MoveShorterThanNextAdvanceJumpsToTarget) {
  cell.setPosition(10, 20, false);
  CaptureOutput capture;
  cell.setPosition(300, 200, true);
  EXPECT_EQ(cell.xpos, 10.0f) << "a move writes nothing until the engine advances";
  // 200 ms is longer than any move, so a single advance has to write the exact target and run both
  // listeners, x before y.
  ofSetElapsedTimeMillis(kStart + 200);
  cell.update();
  EXPECT_EQ(cell.xpos, 300.0f);
  EXPECT_EQ(cell.ypos, 200.0f);
  EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{"complete x", "complete y"}));
}

TEST_F(CellTest, ImmediateMoveLetsRunningAnimatedMoveFinish) {
  ofSeedRandom(11);
  cell.setPosition(300, 300, true);
  // An immediate move writes the position but does not cancel the axis tweens. The cell reads 10
  // until the next advance, which takes it to the animated target of 300.
  cell.setPosition(10, 10, false);
  EXPECT_EQ(cell.getXpos(), 10);
  CaptureOutput capture;
  ofSetElapsedTimeMillis(kStart + 200);
  cell.update();
  EXPECT_EQ(cell.xpos, 300.0f);
  EXPECT_EQ(cell.ypos, 300.0f);
}

TEST_F(CellTest, CopySharesFramesWithoutCopyingPixels) {
  appendFrames(cell, 0, 4);
  PhotoRecorder copy(cell);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(copy.getFrame(i), cell.getFrame(i)) << i;
  // The count follows the number of clips sharing the frame: 2 with the copy, 3 once another cell
  // is assigned.
  EXPECT_EQ(cell.getFrameBuffer(0).useCount(), 2);
  PhotoRecorder assigned;
  assigned = cell;
  EXPECT_EQ(assigned.getFrame(3), cell.getFrame(3));
  EXPECT_EQ(cell.getFrameBuffer(0).useCount(), 3);
  // Each clip goes on independently.
  appendFrames(copy, 4, 1);
  EXPECT_EQ(copy.getNumFrames(), 5);
  EXPECT_EQ(cell.getNumFrames(), 4);
}

}  // namespace
