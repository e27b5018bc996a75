/*
 * Counts from a first to a last value in steps of one, paced by elapsed milliseconds. The owner
 * polls update(), which measures the time since lastStepMillis, steps through nextCount() and
 * calls endCount() on the last value; hasChanged() then reports the step once.
 */
#include "TimedCounter.h"

#include <iostream>

#include "ofUtils.h"

namespace {
// Milliseconds from then to now, also across a wrap of the 32-bit clock.
int millisSince(int then, int now) {
  // Subtracting as unsigned keeps the wrap defined: from 2147483647 to -2147483648 gives 1.
  return static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(then));
}
}  // namespace

TimedCounter::TimedCounter(int firstCount, int lastCount, int stepMillis)
    : counting(false),
      finished(false),
      changed(true),
      firstCount(firstCount),
      lastCount(lastCount),
      stepMillis(stepMillis),
      direction(lastCount < firstCount ? -1 : 1),
      currentCount(firstCount),
      lastStepMillis(ofGetElapsedTimeMillis()),
      progress(0) {}

void TimedCounter::resetCurrentCount() {
  counting = false;
  currentCount = firstCount;
  lastStepMillis = ofGetElapsedTimeMillis();
  finished = false;
  changed = true;
  progress = 0;
}

void TimedCounter::startCount() {
  resetCurrentCount();
  counting = true;
}

void TimedCounter::nextCount() {
  currentCount += direction;
  progress = 0;
  changed = true;
}

void TimedCounter::endCount() {
  finished = true;
  counting = false;
}

void TimedCounter::pause() {
  std::cout << "pause " << std::endl;
  lastStepMillis = ofGetElapsedTimeMillis();
  counting = false;
}

void TimedCounter::play() {
  std::cout << "play " << std::endl;
  // The step starts over: neither the pause nor the part of the step before it counts.
  lastStepMillis = ofGetElapsedTimeMillis();
  counting = true;
}

bool TimedCounter::hasChanged() {
  bool was = changed;
  changed = false;
  return was;
}

void TimedCounter::update() {
  if (!counting) return;
  int now = ofGetElapsedTimeMillis();
  progress = static_cast<float>(millisSince(lastStepMillis, now)) / static_cast<float>(stepMillis);
  // Also false for a NaN (a zero step length with no time passed).
  if (!(progress >= 1)) return;
  nextCount();
  // Taken from now, so lateness is not made up: with 1000 ms steps, a step made at 1300 puts the
  // next at 2300.
  lastStepMillis = now;
  if (currentCount == lastCount) endCount();
}
