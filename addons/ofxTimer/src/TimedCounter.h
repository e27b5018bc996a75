#pragma once
// A counter stepped by wall-clock time (ofGetElapsedTimeMillis), polled by its
// owner: each poll makes at most one step towards the end value once a step
// length has passed since the last step.

class TimedCounter {
 public:
  TimedCounter(int firstCount, int lastCount, int stepMillis);

  virtual void resetCurrentCount();
  virtual void startCount();
  virtual void nextCount();
  virtual void endCount();
  virtual void pause();
  virtual void play();

  bool isCounting() const { return counting; }
  // Returns the change flag and clears it.
  bool hasChanged();
  void update();

  int getCurrentCount() const { return currentCount; }
  bool isFinished() const { return finished; }
  float getProgress() const { return progress; }

 protected:
  bool counting;
  bool finished;
  bool changed;
  int firstCount;
  int lastCount;
  int stepMillis;
  int direction;
  int currentCount;
  int lastStepMillis;
  float progress;
};
