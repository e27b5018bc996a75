/*
 * Checks a counter that is polled rather than driven by a timer: a test sets the manual clock,
 * calls update(), and reads the count. A step happens when a full period has passed since play(),
 * startCount() or the previous step. hasChanged() clears the flag it reports, so tests often call
 * it once just to discard an earlier change. Counting goes from first towards last and stops
 * there, unless the two are equal.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TimedCounter.h"
#include "ofUtils.h"

using testing_support::CaptureOutput;
using testing_support::splitLines;

namespace {

class CounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(0);
  }
  // The clock is set first because update() takes the time from it.
  static void pollAt(TimedCounter& c, int millis) {
    ofSetElapsedTimeMillis(millis);
    c.update();
  }
};

TEST_F(CounterTest, NewCounterHasChangedOnceBeforeAnyStep) {
  TimedCounter c(0, 0, 2000);
  EXPECT_FALSE(c.isCounting());
  EXPECT_TRUE(c.hasChanged());
  EXPECT_FALSE(c.hasChanged());
  EXPECT_EQ(c.getCurrentCount(), 0);
}

TEST_F(CounterTest, TickerPolledEvery33msStepsAtFirstPollAfterEachPeriod) {
  ofSetElapsedTimeMillis(5000);
  TimedCounter c(0, 0, 2000);
  CaptureOutput capture;
  c.play();
  EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{"play "}));
  // Discards the change left from construction, so that the loop records real steps alone.
  c.hasChanged();
  std::vector<int> stepsAt;
  for (int now = 5033; now <= 11000; now += 33) {
    if (!c.isCounting()) break;
    pollAt(c, now);
    if (c.hasChanged()) stepsAt.push_back(now);
  }
  // 7013 is the first poll at or after 7000; the next step is due 2000 ms
  // after that poll, at 9013, polled at 9026.
  EXPECT_EQ(stepsAt, (std::vector<int>{7013, 9026}));
  // A third step would be due at 9026 + 2000 = 11026, after the last poll.
  EXPECT_EQ(c.getCurrentCount(), 2);
  EXPECT_TRUE(c.isCounting()) << "equal first and last never end";
}

TEST_F(CounterTest, StallMakesOneStepAndRestartsThePeriod) {
  TimedCounter c(0, 0, 2000);
  c.play();
  c.hasChanged();
  // Three periods have passed by 7000, yet one poll makes one step. The next is due at 9000,
  // counted from this poll, not at 8000.
  pollAt(c, 7000);
  EXPECT_TRUE(c.hasChanged());
  EXPECT_EQ(c.getCurrentCount(), 1) << "missed steps are dropped";
  pollAt(c, 7001);
  pollAt(c, 8999);
  EXPECT_FALSE(c.hasChanged());
  EXPECT_NEAR(c.getProgress(), 1999.0f / 2000.0f, 1e-6);
  pollAt(c, 9000);
  EXPECT_TRUE(c.hasChanged());
  EXPECT_EQ(c.getCurrentCount(), 2);
  EXPECT_EQ(c.getProgress(), 0.0f);
}

TEST_F(CounterTest, PauseLosesElapsedPartAndPlayStartsFullStep) {
  TimedCounter c(0, 0, 2000);
  CaptureOutput capture;
  c.play();
  c.hasChanged();
  pollAt(c, 1500);
  EXPECT_FLOAT_EQ(c.getProgress(), 0.75f);
  ofSetElapsedTimeMillis(1500);
  c.pause();
  EXPECT_FALSE(c.isCounting());
  pollAt(c, 3000);
  EXPECT_FLOAT_EQ(c.getProgress(), 0.75f) << "a poll while paused changes nothing";
  ofSetElapsedTimeMillis(4000);
  // The 1500 ms gathered before the pause are not credited: the step comes at 4000 + 2000 = 6000,
  // not at 4500.
  c.play();
  pollAt(c, 5999);
  EXPECT_FALSE(c.hasChanged());
  pollAt(c, 6000);
  EXPECT_TRUE(c.hasChanged());
  EXPECT_EQ(c.getCurrentCount(), 1);
  EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{"play ", "pause ", "play "}));
}

// A poll while stopped must not clear the pending flag, or a reader that polls first would miss
// the initial value.
TEST_F(CounterTest, PollWhileStoppedKeepsLeftoverChange) {
  TimedCounter c(0, 5, 100);
  pollAt(c, 10000);
  EXPECT_EQ(c.getCurrentCount(), 0);
  EXPECT_TRUE(c.hasChanged()) << "left from construction";
  pollAt(c, 20000);
  EXPECT_FALSE(c.hasChanged());
}

// startCount at 0, then one poll every step length: the counts after each
// step, and whether the counter finishes on the last one.
struct CountCase {
  const char* name;
  int first, last, step;
  std::vector<int> counts;
  bool finishes;
};

class CountTest : public CounterTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountTest, StepsByOneTowardsLast) {
  const CountCase& c = GetParam();
  TimedCounter counter(c.first, c.last, c.step);
  counter.startCount();
  EXPECT_TRUE(counter.isCounting());
  EXPECT_TRUE(counter.hasChanged());
  int now = 0;
  for (size_t i = 0; i < c.counts.size(); ++i) {
    // Each poll lands exactly on the due time, so a period counts as over once it has fully
    // elapsed.
    now += c.step;
    pollAt(counter, now);
    EXPECT_EQ(counter.getCurrentCount(), c.counts[i]) << "step " << i + 1;
    EXPECT_TRUE(counter.hasChanged()) << "step " << i + 1;
  }
  EXPECT_EQ(counter.isFinished(), c.finishes);
  EXPECT_EQ(counter.isCounting(), !c.finishes);
  // Later polls change nothing once finished.
  if (c.finishes) {
    for (int k = 1; k <= 3; ++k) pollAt(counter, now + k * c.step);
    EXPECT_EQ(counter.getCurrentCount(), c.last);
    EXPECT_FALSE(counter.hasChanged());
  }
}

// Last is tested after a step, not before. Starting from 7 with last 7, the first step already
// goes to 8, and the count climbs on without end.
INSTANTIATE_TEST_SUITE_P(Counts, CountTest,
                         ::testing::Values(CountCase{"UpToThree", 0, 3, 100, {1, 2, 3}, true},
                                           CountCase{"DownToTwo", 5, 2, 100, {4, 3, 2}, true},
                                           CountCase{"EqualNeverEnds", 7, 7, 100, {8, 9, 10, 11, 12}, false},
                                           CountCase{"TickerNeverEnds", 0, 0, 2000, {1, 2, 3}, false}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// The count goes on from 3 to 4 and 5. Since the finished flag stays set, isFinished() and
// isCounting() can both be true.
TEST_F(CounterTest, PlayOnFinishedCounterCountsOnPastLast) {
  TimedCounter c(0, 3, 100);
  c.startCount();
  for (int t = 100; t <= 300; t += 100) pollAt(c, t);
  ASSERT_TRUE(c.isFinished());
  ofSetElapsedTimeMillis(300);
  c.play();
  pollAt(c, 400);
  pollAt(c, 500);
  EXPECT_EQ(c.getCurrentCount(), 5);
  EXPECT_TRUE(c.isFinished()) << "play does not clear finished";
  EXPECT_TRUE(c.isCounting());
}

TEST_F(CounterTest, StartCountRestartsFromFirst) {
  TimedCounter c(10, 20, 100);
  c.startCount();
  pollAt(c, 100);
  pollAt(c, 200);
  ASSERT_EQ(c.getCurrentCount(), 12);
  // This falls halfway through a period. The new one runs from 250 to 350, so the old due time of
  // 300 passes without a step.
  ofSetElapsedTimeMillis(250);
  c.startCount();
  EXPECT_EQ(c.getCurrentCount(), 10);
  pollAt(c, 349);
  EXPECT_EQ(c.getCurrentCount(), 10) << "the step starts again from startCount";
  pollAt(c, 350);
  EXPECT_EQ(c.getCurrentCount(), 11);
}

// INT_MAX - 999 plus 1000 ms wraps to INT_MIN, so INT_MIN + 1000 is 2000 ms after the start.
// Elapsed time has to be a wrapping difference; comparing the readings directly would see time run
// backwards.
TEST_F(CounterTest, StepsAcrossTheClockWrap) {
  ofSetElapsedTimeMillis(INT_MAX - 999);
  TimedCounter c(0, 0, 2000);
  c.play();
  pollAt(c, INT_MIN + 999);  // 1999 ms later
  EXPECT_EQ(c.getCurrentCount(), 0);
  pollAt(c, INT_MIN + 1000);
  EXPECT_EQ(c.getCurrentCount(), 1);
}

// Records which operations ran, to show that the counter reaches them
// through virtual dispatch.
class TracingCounter : public TimedCounter {
 public:
  using TimedCounter::TimedCounter;
  // Each override logs its name and then calls the base, so the counter still behaves as usual.
  void resetCurrentCount() override {
    calls.push_back("reset");
    TimedCounter::resetCurrentCount();
  }
  void nextCount() override {
    calls.push_back("next");
    TimedCounter::nextCount();
  }
  void endCount() override {
    calls.push_back("end");
    TimedCounter::endCount();
  }
  std::vector<std::string> calls;
};

TEST_F(CounterTest, OperationsReachedThroughVirtualDispatch) {
  TracingCounter c(0, 2, 100);
  c.startCount();
  pollAt(c, 50);
  pollAt(c, 100);
  pollAt(c, 200);
  // The poll at 50 leaves no entry. The one at 200 leaves two, because reaching last ends the
  // count within the same update.
  EXPECT_EQ(c.calls, (std::vector<std::string>{"reset", "next", "next", "end"}));
}

}  // namespace
