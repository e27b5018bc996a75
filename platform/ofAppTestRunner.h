#pragma once
// Drives one application frame by frame in a real GL context (a hidden-ish
// GLUT window on the current X display, e.g. Xvfb), through the same frame
// step and input dispatch as the real run, with the clock set by hand.
// Used by tests and benchmarks only.

#include <cstdint>
#include <string>
#include <vector>

#include "ofAppRunner.h"

struct ofTestRunnerOptions {
  std::string dataFolder;  // the data folder for relative names (required)
  unsigned seed = 1;       // seeds rand() before setup
  int width = 1280, height = 720;
  int frameMillis = 33;  // the manual clock moves this much before every frame
  bool manualClock = true;
};

class ofAppTestRunner {
 public:
  // Creates (or reuses) the GL window, resets the platform's state, seeds
  // rand, resets the clock, then calls setup() and update() once. The runner
  // does not own app.
  ofAppTestRunner(ofBaseApp* app, const ofTestRunnerOptions& options);
  ~ofAppTestRunner();
  ofAppTestRunner(const ofAppTestRunner&) = delete;
  ofAppTestRunner& operator=(const ofAppTestRunner&) = delete;

  // One frame each: clock step, update, update listeners, clear, draw, finish.
  void frame(int count = 1);
  // A frame without the clock step (the clock is moved by the test).
  void frameAt(int millis);

  // Input, as the window would deliver it (window pixels). Pointer events
  // are dropped until the first frame has been drawn, as in the real run.
  void keyPress(int key);
  void keyRelease(int key);
  void mousePress(int x, int y, int button = 0);
  void mouseDrag(int x, int y, int button = 0);
  void mouseRelease(int x, int y, int button = 0);
  void mouseMove(int x, int y);
  // A new window size, delivered now (windowResized is called).
  void resize(int w, int h);

  // The window's pixels, RGB, row 0 at the top, 3 * width bytes a row.
  std::vector<uint8_t> readPixels() const;
  // One pixel of the window (x, y from the top left).
  void pixel(int x, int y, int rgb[3]) const;
  // True once Esc (or ofExit) asked the program to end; the runner then
  // runs the exit handler instead of ending the test process.
  bool exitRequested() const;

  ofBaseApp* app() const { return app_; }

 private:
  void step();
  ofBaseApp* app_;
  int frameMillis_ = 33;
};

// True when a GL context can be made here (an X display is reachable).
bool ofTestDisplayAvailable();
