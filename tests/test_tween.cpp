/*
 * Drives the Tweenzor engine under a hand-set clock and checks what it writes into floats and
 * which listeners it calls. The fixture resets the engine's shared state around each test, and
 * at() sets the clock and then runs one update pass, so a test decides exactly which moments the
 * engine sees. Single behaviours come first: curve samples, replacing, cancelling, moving, and
 * listeners that change the list during a pass. Then long seeded runs apply the same operations to
 * the engine and to ModelEngine and demand identical floats, calls and sizes. The last tests
 * animate the members of Dot objects and check that tweens and listeners follow an object when it
 * is copied, moved, swapped or destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ofUtils.h"
#include "ofxTweenzor.h"

namespace {

// No tween in these tests produces -1, so a float still equal to it has not been written.
constexpr float kUntouched = -1.0f;

// Listener target that keeps the values it was called with, so the size of values is the number of
// completions. Several recorders can share one log, which then shows the order of calls between
// them.
struct Recorder {
  std::vector<std::string>* log = nullptr;
  std::string name;
  std::vector<float> values;
  void onComplete(float v) {
    values.push_back(v);
    if (log) log->push_back(name);
  }
};

class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the manual clock, time stands still until a test sets it, so samples can be compared
    // with exact figures.
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(kStart);
    // The engine is reached through static calls and outlives a test, so it is emptied here and
    // again in TearDown; a leftover tween would spoil the getSize() checks.
    Tweenzor::init();
    Tweenzor::reset();
  }
  void TearDown() override { Tweenzor::reset(); }
  // Makes one jump and one pass: at(500) after at(20) visits nothing in between, which is how
  // tests skip over a tween's end. Calling it again with the same time runs another pass at an
  // unchanged clock.
  static void at(int millisAfterStart) {
    ofSetElapsedTimeMillis(kStart + millisAfterStart);
    Tweenzor::update();
  }
  // Not zero, so a tween stamped with 0 instead of the clock would show: it would seem 1000 ms old
  // at once.
  static constexpr int kStart = 1000;
  // A tween from 0 to 10 that calls r when it completes.
  static void listened(float* value, float duration, int ease, Recorder& r) {
    Tweenzor::add(value, 0, 10, 0, duration, ease, 0, 0);
    // getRecentTween() refers to the latest add, so the listener has to be attached before another
    // tween is added.
    Tweenzor::getRecentTween()->addListener(1, &r, &Recorder::onComplete);
  }
};

// One tween from 10 to 30, delay 0.1 s, duration 0.2 s, visited at the given
// times after it was added; the expected values are the sine curves worked
// out by hand (kUntouched: nothing written yet).
struct SampleCase {
  const char* name;
  int ease;
  // Milliseconds after the add; expected holds the float's value after the visit with the same
  // index, so both lists need the same length.
  std::vector<int> visits;
  std::vector<float> expected;
  int completesAtVisit;  // index into visits, -1 for never
};

class TweenSampleTest : public TweenTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(TweenSampleTest, FollowsCurveAndCompletesOnceWithCurrentValue) {
  const SampleCase& c = GetParam();
  float value = kUntouched;
  Recorder done;
  Tweenzor::add(&value, 10, 30, 0.1f, 0.2f, c.ease, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &done, &Recorder::onComplete);
  EXPECT_EQ(value, kUntouched) << "add writes nothing";

  for (size_t i = 0; i < c.visits.size(); ++i) {
    at(c.visits[i]);
    EXPECT_NEAR(value, c.expected[i], 1e-4) << "visit at +" << c.visits[i] << " ms";
    // The count is cumulative: 0 before the completing visit and 1 from then on, so a second call
    // at a later visit fails too.
    size_t calls = (c.completesAtVisit >= 0 && static_cast<int>(i) >= c.completesAtVisit) ? 1 : 0;
    ASSERT_EQ(done.values.size(), calls) << "visit at +" << c.visits[i] << " ms";
  }
  if (!done.values.empty()) {
    // The comparison is with the last written sample, not with 30: a run last visited at +250 ms
    // hands over 28.477591, and one skipped entirely hands over -1.
    EXPECT_NEAR(done.values[0], c.expected[static_cast<size_t>(c.completesAtVisit)], 1e-4)
        << "listener gets the float's current value";
    EXPECT_EQ(Tweenzor::getSize(), 0u);
  }
}

// Delay and duration end at +300 ms, and both borders belong to the running part: +99 writes
// nothing, +100 writes the begin value 10, +300 still writes 30, and +301, index 7 in the full
// cases, is the first visit that completes.
INSTANTIATE_TEST_SUITE_P(
    Curves, TweenSampleTest,
    ::testing::Values(
        SampleCase{"SineInFull",
                   EASE_IN_SINE,
                   {0, 99, 100, 150, 200, 250, 300, 301, 900},
                   {kUntouched, kUntouched, 10, 11.522409f, 15.857864f, 22.346331f, 30, 30, 30},
                   7},
        SampleCase{"SineOutFull",
                   EASE_OUT_SINE,
                   {0, 99, 100, 150, 200, 250, 300, 301, 900},
                   {kUntouched, kUntouched, 10, 17.653669f, 24.142136f, 28.477591f, 30, 30, 30},
                   7},
        // The last sample before the end is kept: the end value is never forced.
        SampleCase{"SineOutStopsShortOfEnd", EASE_OUT_SINE, {250, 400, 500}, {28.477591f, 28.477591f, 28.477591f}, 1},
        SampleCase{"SineInStopsShortOfEnd", EASE_IN_SINE, {150, 301}, {11.522409f, 11.522409f}, 1},
        // Delay and duration both pass between two visits: never written.
        SampleCase{"SkippedEntirely", EASE_OUT_SINE, {50, 301, 302}, {kUntouched, kUntouched, kUntouched}, 1},
        // Visits only during the delay: nothing, and no completion.
        SampleCase{"OnlyDelay", EASE_IN_SINE, {1, 50, 99}, {kUntouched, kUntouched, kUntouched}, -1}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

TEST_F(TweenTest, AddReplacesRunningTweenAndDropsItsListenerUncalled) {
  float value = 0;
  Recorder first, second;
  Tweenzor::add(&value, 0, 100, 0, 0.1f, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &first, &Recorder::onComplete);
  at(50);
  // Starts from the value reached so far, so the float does not jump. The new tween runs from +50
  // to +150 ms.
  Tweenzor::add(&value, value, 200, 0, 0.1f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &second, &Recorder::onComplete);
  EXPECT_EQ(Tweenzor::getSize(), 1u);
  // Visiting each millisecond hits +150 exactly, where 200 is written; a larger step could
  // complete the tween short of its end value.
  for (int t = 51; t <= 400; ++t) at(t);
  EXPECT_TRUE(first.values.empty());
  ASSERT_EQ(second.values.size(), 1u);
  EXPECT_FLOAT_EQ(value, 200);
}

TEST_F(TweenTest, AddedTweenIsStampedWithTheClockAtAdd) {
  float value = kUntouched;
  at(0);
  // Moves the clock without an update, so the last pass (+0) and the time of the add (+500)
  // differ. Stamped with the last pass, the tween would be over by +599 and the write of 0 at +600
  // would never come.
  ofSetElapsedTimeMillis(kStart + 500);
  Tweenzor::add(&value, 0, 1, 0.1f, 0.1f, EASE_IN_SINE, 0, 0);
  at(599);
  EXPECT_EQ(value, kUntouched);
  at(600);
  EXPECT_FLOAT_EQ(value, 0);
}

TEST_F(TweenTest, TweenAddedAtAnUnchangedClockIsStillVisited) {
  float a = kUntouched, b = kUntouched;
  Tweenzor::add(&a, 5, 6, 0, 1, EASE_IN_SINE, 0, 0);
  at(0);
  EXPECT_FLOAT_EQ(a, 5);
  Tweenzor::add(&b, 7, 8, 0, 1, EASE_IN_SINE, 0, 0);
  // The clock has not moved since the previous pass, so an engine that skipped updates at an
  // unchanged time would leave b untouched. No time has run for b, hence its begin value.
  at(0);
  EXPECT_FLOAT_EQ(b, 7);
}

TEST_F(TweenTest, RepeatedAdvancesAtOneClockCompleteOnce) {
  float value = 0;
  Recorder done;
  Tweenzor::add(&value, 0, 1, 0, 0.01f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &done, &Recorder::onComplete);
  // The tween lasts 10 ms, so the first pass at +20 completes it and the other four must find
  // nothing left to call.
  for (int i = 0; i < 5; ++i) at(20);
  EXPECT_EQ(done.values.size(), 1u);
}

TEST_F(TweenTest, ListenerOfSameTypeReplacesEarlierOne) {
  float value = 0;
  Recorder first, second;
  Tweenzor::add(&value, 0, 1, 0, 0.01f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &first, &Recorder::onComplete);
  Tweenzor::getRecentTween()->addListener(1, &second, &Recorder::onComplete);
  at(20);
  EXPECT_TRUE(first.values.empty());
  EXPECT_EQ(second.values.size(), 1u);
}

TEST_F(TweenTest, RemoveTweenCancelsUncalled) {
  float value = kUntouched;
  Recorder done;
  Tweenzor::add(&value, 0, 1, 0.05f, 0.1f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &done, &Recorder::onComplete);
  Tweenzor::removeTween(&value);
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  for (int t = 0; t <= 300; t += 10) at(t);
  EXPECT_EQ(value, kUntouched);
  EXPECT_TRUE(done.values.empty());
  float other = 0;
  // Cancelling a float that has no tween is allowed and changes nothing.
  Tweenzor::removeTween(&other);
  EXPECT_EQ(Tweenzor::getSize(), 0u);
}

TEST_F(TweenTest, CompletionListenersRunInListOrderAndReAddGoesLast) {
  std::vector<std::string> log;
  float a = 0, b = 0, c = 0;
  Recorder ra{&log, "a", {}}, rb{&log, "b", {}}, rc{&log, "c", {}};
  Tweenzor::add(&a, 0, 1, 0, 0.1f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &ra, &Recorder::onComplete);
  Tweenzor::add(&b, 0, 1, 0, 0.1f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &rb, &Recorder::onComplete);
  Tweenzor::add(&c, 0, 1, 0, 0.1f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &rc, &Recorder::onComplete);
  // Replaces the first tween of a; the new one joins the end of the list, behind b and c.
  Tweenzor::add(&a, 0, 1, 0, 0.1f, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &ra, &Recorder::onComplete);
  // All three tweens are over by now and complete in this single pass, so the log shows the list
  // order and not their end times.
  at(500);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

// Room made while tweens run, dead ones among them, changes none of them:
// each goes on from where it was, completes once, in list order, and the
// floats are still found by the helpers.
TEST_F(TweenTest, ReserveWhileRunningKeepsEveryTweenItsPlaceAndItsListener) {
  std::vector<std::string> log;
  float a = 0, b = 0, c = 0, moved = 0;
  Recorder ra{&log, "a", {}}, rb{&log, "b", {}}, rc{&log, "c", {}};
  listened(&a, 0.1f, EASE_OUT_SINE, ra);
  listened(&b, 0.2f, EASE_IN_SINE, rb);
  listened(&c, 0.1f, EASE_OUT_SINE, rc);
  // Cancels the middle tween, so the later reserve has a dead entry between two running ones to
  // deal with.
  Tweenzor::removeTween(&b);
  at(50);
  const float halfway = a;
  Tweenzor::reserve(100000);
  EXPECT_EQ(Tweenzor::getSize(), 2u);
  EXPECT_EQ(a, halfway) << "reserving writes nothing";
  // The same object is passed as old and new listener, so only the driven float changes.
  Tweenzor::moveTween(&c, &moved, &rc, &rc);
  const float cAtMove = c;
  at(60);
  EXPECT_GT(a, halfway);
  EXPECT_EQ(c, cAtMove) << "the tween of c drives the float it was moved to";
  EXPECT_GT(moved, cAtMove);
  for (int k = 0; k < 1000; ++k) {
    // Static because the tweens keep these addresses after the loop body has ended and are still
    // visited by at(500).
    static float many[1000];
    Tweenzor::add(&many[k], 0, 1, 0, 0.05f, EASE_OUT_SINE, 0, 0);
  }
  at(500);
  // The tween of c keeps its place in the list although it now drives another float; b and the
  // thousand tweens without a listener leave no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ra.values.size(), 1u);
  EXPECT_EQ(b, 0.0f) << "the cancelled tween stays cancelled";
  EXPECT_EQ(Tweenzor::getSize(), 0u);
}

TEST_F(TweenTest, MoveTweenDrivesNewFloatAndCallsNewObject) {
  float oldValue = kUntouched, newValue = kUntouched;
  Recorder oldObject, newObject;
  Tweenzor::add(&oldValue, 0, 10, 0, 0.1f, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &oldObject, &Recorder::onComplete);
  at(50);
  float reached = oldValue;
  Tweenzor::moveTween(&oldValue, &newValue, &oldObject, &newObject);
  // Exactly the end of the 100 ms, so the end value is written to the new float; the completion
  // follows at +101.
  at(100);
  EXPECT_EQ(oldValue, reached) << "the old float is no longer written";
  EXPECT_FLOAT_EQ(newValue, 10);
  at(101);
  EXPECT_TRUE(oldObject.values.empty());
  EXPECT_EQ(newObject.values.size(), 1u);
  // Nothing was left under the old address.
  Tweenzor::removeTween(&oldValue);
  EXPECT_EQ(Tweenzor::getSize(), 0u);
}

TEST_F(TweenTest, MoveTweenOntoDrivenFloatCancelsItsTween) {
  float a = kUntouched, b = kUntouched;
  Recorder ra, rb;
  Tweenzor::add(&a, 1, 2, 0, 0.1f, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &ra, &Recorder::onComplete);
  Tweenzor::add(&b, 5, 6, 0, 0.1f, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &rb, &Recorder::onComplete);
  Tweenzor::moveTween(&a, &b, &ra, &ra);
  EXPECT_EQ(Tweenzor::getSize(), 1u);
  at(0);
  // 1 is the begin value of the tween moved from a; 5 would mean that b's own tween had survived.
  EXPECT_FLOAT_EQ(b, 1);
  EXPECT_EQ(a, kUntouched);
  at(200);
  EXPECT_EQ(ra.values.size(), 1u);
  EXPECT_TRUE(rb.values.empty());
}

TEST_F(TweenTest, MoveTweenKeepsListenerBoundToAnotherObject) {
  float a = 0, b = 0;
  Recorder bound, unrelated, other;
  Tweenzor::add(&a, 0, 1, 0, 0.01f, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &bound, &Recorder::onComplete);
  // The listener is rebound only if it is bound to the object named as the old one. It is bound to
  // another here, so it stays and other is not called.
  Tweenzor::moveTween(&a, &b, &unrelated, &other);
  at(100);
  EXPECT_EQ(bound.values.size(), 1u);
  EXPECT_TRUE(other.values.empty());
}

// Listeners that change the list while the engine visits it.
struct Meddler {
  // Null switches this step off, and the same goes for start.
  float* cancel = nullptr;
  float* start = nullptr;
  int calls = 0;
  void onComplete(float) {
    ++calls;
    if (cancel) Tweenzor::removeTween(cancel);
    if (start) {
      // Enough adds to make the list grow while it is being visited, and to
      // leave more dead tweens than running ones.
      for (int i = 0; i < 1000; ++i) Tweenzor::add(start, 0, 1, 0, 1, EASE_IN_SINE, 0, 0);
    }
    // An update from inside a pass: the test expects calls to stay at 1, so this must not complete
    // the listener's own tween a second time.
    Tweenzor::update();
  }
};

TEST_F(TweenTest, ListenerMayRemoveAndAddDuringAdvance) {
  float first = 0, second = kUntouched, third = kUntouched;
  std::vector<float> spare(200, 0.0f);
  // Cancels second, which is still in its 50 ms delay when first completes, and starts tweens on
  // third.
  Meddler meddler{&second, &third};
  Recorder secondDone;
  Tweenzor::add(&first, 0, 1, 0, 0.01f, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &meddler, &Meddler::onComplete);
  Tweenzor::add(&second, 0, 1, 0.05f, 0.01f, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &secondDone, &Recorder::onComplete);
  for (float& f : spare) Tweenzor::add(&f, 0, 1, 0, 10, EASE_IN_SINE, 0, 0);
  at(20);
  EXPECT_EQ(meddler.calls, 1);
  // At 20 ms of 10 s the eased value is tiny but above zero, so a zero means the tween was passed
  // over while the list changed.
  for (size_t i = 0; i < spare.size(); ++i) ASSERT_GT(spare[i], 0.0f) << "every tween is visited in that pass: " << i;
  at(500);
  EXPECT_EQ(second, kUntouched);
  EXPECT_TRUE(secondDone.values.empty());
  EXPECT_GT(third, 0.0f) << "the tween added by the listener runs";
  // The thousand adds to third leave one tween, which runs from +20 ms for a second; the others
  // are the 200 spare ones. first has completed and second was cancelled.
  EXPECT_EQ(Tweenzor::getSize(), 1u + spare.size());
}

TEST_F(TweenTest, ZeroDurationEndsAtEndValueNotNaN) {
  float value = kUntouched;
  Recorder done;
  // With no duration, the progress at the start would be 0 / 0; the tween counts as finished
  // instead, writes 9 and completes at the next later visit.
  Tweenzor::add(&value, 3, 9, 0, 0, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, &done, &Recorder::onComplete);
  at(0);
  EXPECT_FLOAT_EQ(value, 9);
  at(1);
  ASSERT_EQ(done.values.size(), 1u);
  EXPECT_FLOAT_EQ(done.values[0], 9);
}

TEST_F(TweenTest, SamplesAcrossTheClockWrap) {
  float value = kUntouched;
  // Set directly because at() would add kStart. From INT_MAX - 49 it takes 50 ms to reach INT_MIN
  // and 50 more to INT_MIN + 50, so 100 of 200 ms have run and the value is sin(45 degrees).
  ofSetElapsedTimeMillis(INT_MAX - 49);
  Tweenzor::add(&value, 0, 1, 0, 0.2f, EASE_OUT_SINE, 0, 0);
  ofSetElapsedTimeMillis(INT_MIN + 50);  // 100 ms later
  Tweenzor::update();
  EXPECT_NEAR(value, std::sin(M_PI / 4), 1e-6);
}

TEST_F(TweenTest, NullFloatIsIgnored) {
  Recorder done;
  Tweenzor::add(nullptr, 0, 1, 0, 0.1f, EASE_IN_SINE, 0, 0);
  // Adding a listener must still work after an ignored add, and must not attach it to anything
  // that later completes.
  Tweenzor::getRecentTween()->addListener(1, &done, &Recorder::onComplete);
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  at(500);
  EXPECT_TRUE(done.values.empty());
}

TEST_F(TweenTest, ManyReAddsKeepOneTweenPerFloat) {
  // A re-cut restarts a fade for every cell and frame without an advance in
  // between: only the last tween of each float may run.
  const int floats = 5000, rounds = 300;
  std::vector<float> values(floats, kUntouched);
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < floats; ++i)
      Tweenzor::add(&values[i], static_cast<float>(r), static_cast<float>(r + 1), 0, 1, EASE_IN_SINE, 0, 0);
  EXPECT_EQ(Tweenzor::getSize(), static_cast<size_t>(floats));
  at(0);
  // No time has passed, so each float gets the begin value of its last tween: round 299 of 300,
  // which is rounds - 1.
  for (int i = 0; i < floats; ++i) ASSERT_FLOAT_EQ(values[i], rounds - 1) << i;
}

// A plain model of the engine's rules: a list searched from the front.
class ModelEngine {
 public:
  // Delay and duration are in milliseconds, start is the clock at the add, and listener is a
  // number that update() reports, with -1 standing for none.
  struct T {
    float* value;
    float begin, end, delay, duration;
    int ease, start;
    int listener;
  };
  void add(float* v, float b, float e, float delay, float duration, int ease, int now, int listener) {
    // Dropping the old entry first keeps one entry per float and puts the new one last, as the
    // engine's list order requires.
    remove(v);
    // Floats are compared exactly with the engine's, so the detour through double and the rounding
    // back to float are part of the rule and not interchangeable with a plain float product.
    list.push_back({v, b, e, static_cast<float>(static_cast<double>(delay) * 1000.0),
                    static_cast<float>(static_cast<double>(duration) * 1000.0), ease, now, listener});
  }
  void remove(float* v) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].value == v) {
        list.erase(list.begin() + static_cast<long>(i));
        // Stopping at the first match is enough because a float has at most one entry; the erase
        // also ends the validity of the loop's positions.
        return;
      }
  }
  // Does nothing when from has no tween; in that case a tween on to keeps running.
  void move(float* from, float* to, int fromListener, int toListener) {
    if (from == to) return;
    for (auto& t : list)
      if (t.value == from) {
        // This erase can shift the entries, so t must not be used afterwards; the entry is
        // searched again before it is changed, and the return leaves the outer loop.
        remove(to);
        for (auto& u : list)
          if (u.value == from) {
            u.value = to;
            if (u.listener == fromListener) u.listener = toListener;
          }
        return;
      }
  }
  void swap(float* a, float* b, int aListener, int bListener) {
    if (a == b) return;
    for (auto& t : list) {
      if (t.value == a) {
        t.value = b;
        if (t.listener == aListener) t.listener = bListener;
      } else if (t.value == b) {
        // The else keeps an entry just turned from a to b from being turned back. Entries stay at
        // their places in the list; only float and listener change.
        t.value = a;
        if (t.listener == bListener) t.listener = aListener;
      }
    }
  }
  // One pass in list order. With delay 20 and duration 50, an elapsed time of 19 is kept
  // unwritten, 20 to 70 are written and kept, and 71 is reported and dropped.
  void update(int now, std::vector<std::pair<int, float>>& calls) {
    std::vector<T> kept;
    for (auto& t : list) {
      double e = now - t.start;
      if (e < t.delay) {
        kept.push_back(t);
      } else if (e <= static_cast<double>(t.delay) + t.duration) {
        // A zero duration gives full progress, so the end value is written without dividing by
        // zero.
        double s = t.duration > 0 ? (e - t.delay) / t.duration : 1.0;
        double f = t.ease == EASE_IN_SINE ? 1.0 - std::cos(s * M_PI / 2.0) : std::sin(s * M_PI / 2.0);
        *t.value = static_cast<float>(t.begin + (static_cast<double>(t.end) - t.begin) * f);
        kept.push_back(t);
      } else {
        // Reports what the float holds now, which is the last sample and not necessarily the end
        // value.
        calls.push_back({t.listener, *t.value});
      }
    }
    list = kept;
  }
  std::vector<T> list;
};

// Listener k records its calls into the shared log.
struct Tagged {
  std::vector<std::pair<int, float>>* log;
  int id;
  void onComplete(float v) { log->push_back({id, v}); }
};

TEST_F(TweenTest, RandomOperationsMatchPlainModel) {
  // Two banks of floats: tweens are added, cancelled and moved between the
  // banks (as cells moved in memory), and the engine must write the same
  // values and call the same listeners, in the same order, as the model.
  const int n = 150;
  std::vector<float> bank[2] = {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  std::vector<float> modelBank[2] = {bank[0], bank[1]};
  std::vector<std::pair<int, float>> engineCalls, modelCalls;
  std::vector<Tagged> listeners;
  listeners.reserve(2 * n);
  // The id equals the index b * n + i, so with n = 150 listener 160 belongs to float 10 of bank 1.
  for (int id = 0; id < 2 * n; ++id) listeners.push_back({&engineCalls, id});
  ModelEngine model;
  // Zero and 5 ms are shorter than many clock steps below, so some tweens have no duration and
  // some are skipped entirely.
  const float lengths[] = {0, 0.005f, 0.02f, 0.05f, 0.1f, 0.15f};
  unsigned state = 12345;
  auto next = [&state](unsigned m) {
    // A fixed seed and wrapping unsigned arithmetic repeat the same run each time. The low bits of
    // such a generator have short periods, so the lowest eight are dropped.
    state = state * 1103515245u + 12345u;
    return (state >> 8) % m;
  };
  int now = kStart;
  for (int step = 0; step < 20000; ++step) {
    // Of ten values, 0 to 4 add, 5 cancels, 6 moves and 7 to 9 advance the clock.
    unsigned op = next(10);
    int b = static_cast<int>(next(2));
    int i = static_cast<int>(next(n));
    if (op < 5) {
      float begin = static_cast<float>(next(100));
      float end = static_cast<float>(next(100));
      float delay = lengths[next(6)], duration = lengths[next(6)];
      int ease = next(2) ? EASE_IN_SINE : EASE_OUT_SINE;
      int id = b * n + i;
      Tweenzor::add(&bank[b][i], begin, end, delay, duration, ease, 0, 0);
      Tweenzor::getRecentTween()->addListener(1, &listeners[static_cast<size_t>(id)], &Tagged::onComplete);
      model.add(&modelBank[b][i], begin, end, delay, duration, ease, now, id);
    } else if (op < 6) {
      Tweenzor::removeTween(&bank[b][i]);
      model.remove(&modelBank[b][i]);
    } else if (op < 7) {
      // As a cell moved over another: the target's own tween is cancelled,
      // then the value and the running tween are taken over.
      int from = b * n + i, to = (1 - b) * n + i;
      // The explicit cancel matters when the source has no tween: the move then does nothing, and
      // the target's old tween would overwrite the value copied below.
      Tweenzor::removeTween(&bank[1 - b][i]);
      model.remove(&modelBank[1 - b][i]);
      bank[1 - b][i] = bank[b][i];
      modelBank[1 - b][i] = modelBank[b][i];
      Tweenzor::moveTween(&bank[b][i], &bank[1 - b][i], &listeners[static_cast<size_t>(from)],
                          &listeners[static_cast<size_t>(to)]);
      model.move(&modelBank[b][i], &modelBank[1 - b][i], from, to);
    } else {
      // May be 0, which runs another pass at the same time.
      now += static_cast<int>(next(25));
      ofSetElapsedTimeMillis(now);
      Tweenzor::update();
      model.update(now, modelCalls);
      // The logs are never emptied, so this compares the calls of the whole run, including their
      // order and values.
      ASSERT_EQ(engineCalls, modelCalls) << "step " << step;
      for (int k = 0; k < 2; ++k)
        for (int j = 0; j < n; ++j) ASSERT_EQ(bank[k][j], modelBank[k][j]) << "step " << step << " float " << j;
      ASSERT_EQ(Tweenzor::getSize(), model.list.size()) << "step " << step;
    }
  }
}

// A pass over as many tweens as a whole grid fades in at once: many without
// a listener and a few with, delays and durations spread so that some
// complete at every pass; between passes tweens are added again, cancelled,
// moved and exchanged, also on floats whose tweens such a pass completed.
// The engine writes the same values and calls the same listeners in the
// same order as the model.
TEST_F(TweenTest, AWholeGridOfTweensMatchesPlainModel) {
  const int n = 40000;
  std::vector<float> values(n, 0.0f), modelValues(n, 0.0f);
  std::vector<std::pair<int, float>> engineCalls, modelCalls;
  std::vector<Tagged> listeners;
  listeners.reserve(n);
  for (int id = 0; id < n; ++id) listeners.push_back({&engineCalls, id});
  ModelEngine model;
  unsigned state = 777;
  auto next = [&state](unsigned m) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % m;
  };
  int now = kStart;
  // Draws the numbers once and gives them to both sides. Delays are 0 to 590 ms, durations 10 to
  // 500 ms, and about one tween in 40 gets a listener.
  auto animate = [&](int i, bool fresh) {
    float begin = static_cast<float>(next(100)), end = static_cast<float>(next(100));
    float delay = static_cast<float>(next(60)) / 100.0f, duration = static_cast<float>(next(50) + 1) / 100.0f;
    int ease = next(2) ? EASE_IN_SINE : EASE_OUT_SINE;
    bool listens = next(40) == 0;
    Tweenzor::add(&values[i], begin, end, delay, duration, ease, 0, 0);
    if (listens) Tweenzor::getRecentTween()->addListener(1, &listeners[static_cast<size_t>(i)], &Tagged::onComplete);
    if (fresh) {
      // Nothing drives the float yet: the model's search can be spared.
      model.list.push_back({&modelValues[i], begin, end, static_cast<float>(static_cast<double>(delay) * 1000.0),
                            static_cast<float>(static_cast<double>(duration) * 1000.0), ease, now, listens ? i : -1});
    } else {
      model.add(&modelValues[i], begin, end, delay, duration, ease, now, listens ? i : -1);
    }
  };
  for (int i = 0; i < n; ++i) animate(i, true);
  for (int pass = 0; pass < 40; ++pass) {
    now += 1 + static_cast<int>(next(40));
    ofSetElapsedTimeMillis(now);
    Tweenzor::update();
    model.update(now, modelCalls);
    // The model reports each completion, the engine only those with a listener, so the entries
    // marked -1 have to go before the logs can be compared.
    modelCalls.erase(std::remove_if(modelCalls.begin(), modelCalls.end(), [](const auto& c) { return c.first < 0; }),
                     modelCalls.end());
    ASSERT_EQ(engineCalls, modelCalls) << "pass " << pass;
    for (int i = 0; i < n; ++i) ASSERT_EQ(values[i], modelValues[i]) << "pass " << pass << " float " << i;
    ASSERT_EQ(Tweenzor::getSize(), model.list.size()) << "pass " << pass;
    for (int k = 0; k < 40; ++k) animate(static_cast<int>(next(n)), false);
    for (int k = 0; k < 20; ++k) {
      // i and j may be equal or have no tween, so moves and swaps onto the same float and on idle
      // floats are covered too.
      int i = static_cast<int>(next(n)), j = static_cast<int>(next(n));
      switch (k % 3) {
        case 0:
          Tweenzor::removeTween(&values[i]);
          model.remove(&modelValues[i]);
          break;
        case 1:
          // Here the tween on j is not cancelled beforehand, so the move itself has to do it, and
          // the values of the floats are not carried over.
          Tweenzor::moveTween(&values[i], &values[j], &listeners[static_cast<size_t>(i)],
                              &listeners[static_cast<size_t>(j)]);
          model.move(&modelValues[i], &modelValues[j], i, j);
          break;
        case 2:
          Tweenzor::swapTweens(&values[i], &values[j], &listeners[static_cast<size_t>(i)],
                               &listeners[static_cast<size_t>(j)]);
          model.swap(&modelValues[i], &modelValues[j], i, j);
          break;
      }
    }
    // Checked before the next pass, so a cancelled or replaced tween that is still counted shows
    // here.
    ASSERT_EQ(Tweenzor::getSize(), model.list.size()) << "after the changes of pass " << pass;
  }
}

// In such a pass a listener's changes reach what comes after it in the list,
// not what came before: a float it cancels or gives a new tween further on
// is not written in that pass, one before it was.
TEST_F(TweenTest, AListenerInAWholeGridsPassChangesOnlyWhatComesAfterIt) {
  const int n = 20000, linear = 0;
  // Static because a member function of a local class cannot use the automatic variables of the
  // function around it.
  static std::vector<float> values;
  values.assign(n, 0.0f);
  struct Meddling {
    void onComplete(float) {
      Tweenzor::removeTween(&values[50]);
      Tweenzor::removeTween(&values[15000]);
      Tweenzor::add(&values[16000], 0, 1, 0, 1, linear, 0, 0);
    }
  } meddling;
  for (int i = 0; i < n; ++i) {
    // Tween 100 ends at +300 ms while the others run for a second, so its listener is called in
    // the pass at +500, after floats 0 to 99 and before the rest.
    Tweenzor::add(&values[i], 0, 100, 0, i == 100 ? 0.3f : 1.0f, linear, 0, 0);
    if (i == 100) Tweenzor::getRecentTween()->addListener(1, &meddling, &Meddling::onComplete);
  }
  at(250);
  ASSERT_EQ(values[15000], 25.0f);
  at(500);
  EXPECT_EQ(values[0], 50.0f);
  EXPECT_EQ(values[50], 50.0f) << "written before the listener ran";
  EXPECT_EQ(values[15000], 25.0f) << "cancelled before the pass reached it";
  EXPECT_EQ(values[16000], 25.0f) << "its new tween is visited from the next pass";
  EXPECT_EQ(values[19999], 50.0f);
  // Gone are tween 100, which completed, and those of 50 and 15000, which were cancelled; 16000
  // was only replaced.
  EXPECT_EQ(Tweenzor::getSize(), static_cast<size_t>(n - 3));
  at(600);
  EXPECT_EQ(values[50], 50.0f);
  EXPECT_EQ(values[16000], 0.1f) << "the new tween, 100 ms on";
}

// ---- objects whose floats are animated ---------------------------------------

// Two animated floats; the listener records which object it reached.
struct DotState {
  float x = 0, y = 0;
  int id = 0;
  std::vector<std::pair<int, const void*>>* calls = nullptr;
};

// The template arguments name the floats that carry tweens. The tests below rely on the base to
// cancel, move or swap those tweens together with the object.
struct Dot : Tweened<Dot, DotState, &DotState::x, &DotState::y> {
  Dot(int id, std::vector<std::pair<int, const void*>>* calls) {
    this->id = id;
    this->calls = calls;
  }
  // Stores the id and the address: the id travels with the state, so only the pair shows whether
  // the call reached the object that now holds it.
  void onDone(float) { calls->push_back({id, this}); }
  // value from 0 to end over 100 ms, its completion heard by listener.
  static void animate(float* value, float end, Dot* listener) {
    Tweenzor::add(value, 0, end, 0, 0.1f, EASE_IN_SINE, 0, 0);
    if (listener) Tweenzor::getRecentTween()->addListener(1, listener, &Dot::onDone);
  }
  // Both floats, x heard by this dot.
  void animate() {
    animate(&x, 10, this);
    animate(&y, 20, nullptr);
  }
};

// A growing vector copies its elements when their move might throw and a copy is possible, and a
// copied dot starts without its animations.
static_assert(std::is_nothrow_move_constructible_v<Dot> && std::is_nothrow_move_assignable_v<Dot>,
              "vectors move dots, and moves may not throw");

class TweenedTest : public TweenTest {
 protected:
  // The last sample at 100 ms, the completions at the advance after.
  static void finish() {
    // Both passes are needed: going straight to +101 would complete the tweens with the floats
    // still at an earlier sample.
    at(100);
    at(101);
  }
  using Calls = std::vector<std::pair<int, const void*>>;
  Calls calls;
};

TEST_F(TweenedTest, DestroyingCancelsUncalled) {
  auto dot = std::make_unique<Dot>(1, &calls);
  dot->animate();
  at(50);
  ASSERT_EQ(Tweenzor::getSize(), 2u);
  dot.reset();
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  // A tween left behind would write into the destroyed dot during these passes.
  finish();
  EXPECT_TRUE(calls.empty());
}

TEST_F(TweenedTest, ACopyStartsStillAndCopyingOverCancels) {
  Dot a(1, &calls), target(2, &calls);
  a.animate();
  target.animate();
  at(50);
  const float reached = a.x;
  Dot copy(a);
  target = a;
  EXPECT_EQ(target.id, 1);
  // The copy brought no tweens and target's own two were cancelled, which leaves the two of a.
  EXPECT_EQ(Tweenzor::getSize(), 2u) << "only a animates";
  finish();
  EXPECT_EQ(a.x, 10);
  EXPECT_EQ(copy.x, reached);
  EXPECT_EQ(target.x, reached);
  EXPECT_EQ(target.y, copy.y);
  EXPECT_EQ(calls, (Calls{{1, &a}}));
}

TEST_F(TweenedTest, MovingTakesTheAnimationsAndTheListenerAlong) {
  auto from = std::make_unique<Dot>(1, &calls);
  auto source = std::make_unique<Dot>(2, &calls);
  Dot target(3, &calls);
  from->animate();
  source->animate();
  target.animate();
  at(50);
  Dot moved(std::move(*from));
  target = std::move(*source);
  // The moved-from dots die while the animations run; their destructors must not cancel tweens
  // that now belong to moved and target.
  from.reset();
  source.reset();
  EXPECT_EQ(Tweenzor::getSize(), 4u) << "the target's own are cancelled";
  finish();
  EXPECT_EQ(moved.x, 10);
  EXPECT_EQ(moved.y, 20);
  EXPECT_EQ(target.x, 10);
  EXPECT_EQ(target.y, 20);
  EXPECT_EQ(calls, (Calls{{1, &moved}, {2, &target}}));
}

// A listener bound to another object stays bound there.
TEST_F(TweenedTest, SwapExchangesTheAnimationsAndTheListenersBoundToEither) {
  Dot a(1, &calls), b(2, &calls), other(3, &calls);
  Dot::animate(&a.x, 10, &a);
  Dot::animate(&b.y, 20, &other);
  at(50);
  const float ax = a.x, by = b.y;
  // State, tweens and listeners change sides together: a.x's tween now drives b.x and calls b,
  // which now carries id 1. The tween from b.y drives a.y and still calls other.
  swap(a, b);
  EXPECT_EQ(a.id, 2);
  EXPECT_EQ(b.id, 1);
  EXPECT_EQ(b.x, ax);
  EXPECT_EQ(a.y, by);
  // Swapping a dot with itself must leave both tweens running.
  swap(a, a);
  EXPECT_EQ(Tweenzor::getSize(), 2u);
  finish();
  EXPECT_EQ(b.x, 10);
  EXPECT_EQ(a.y, 20);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(calls, (Calls{{1, &b}, {3, &other}}));
}

TEST_F(TweenedTest, AGrowingVectorKeepsEachAnimationWithItsObject) {
  std::vector<Dot> dots;
  for (int k = 0; k < 100; ++k) {
    dots.emplace_back(k, &calls);
    // Later growth moves this dot while its tweens run, so their floats and listener have to
    // follow it to the new address.
    dots.back().animate();
  }
  finish();
  ASSERT_EQ(calls.size(), 100u);
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(dots[static_cast<size_t>(k)].x, 10) << k;
    // The addresses are compared once the vector has stopped growing. The order is that of the
    // adds, so the moves have not changed the tweens' places in the list.
    EXPECT_EQ(calls[static_cast<size_t>(k)], (std::pair<int, const void*>{k, &dots[static_cast<size_t>(k)]}));
  }
}

}  // namespace
