#pragma once
// One testApp in a fresh temporary data folder, driven frame by frame by the
// platform's test runner in a real GL context, with its standard output and
// standard error captured.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ofAppTestRunner.h"
#include "testApp.h"

namespace testing_support {

struct AppHarnessOptions {
  // Installs the camera source the app will open; the default opens none.
  std::function<void()> installCamera;
  // Written as "_settings.xml" before start-up when set.
  bool writeSettings = false;
  std::string settingsXml;
  bool withBuiltFiles = true;  // font and movie in the data folder
  // Changes the data folder before start-up (faults laid into it).
  std::function<void(DataFolder&)> prepareData;
  unsigned seed = 1;
  int width = 1280, height = 720;
  int frameMillis = 33;
};

// A camera source that never opens, as on a machine without a camera.
void installNoCamera();

class AppHarness {
 public:
  explicit AppHarness(const AppHarnessOptions& options = {});
  ~AppHarness();

  testApp& app() { return *app_; }
  ofAppTestRunner& runner() { return *runner_; }
  DataFolder& data() { return data_; }
  CaptureOutput& capture() { return capture_; }

  void frame(int n = 1) { runner_->frame(n); }
  void key(int k) { runner_->keyPress(k); }
  // New standard-output lines since the last call.
  std::vector<std::string> takeLines() { return splitLines(capture_.takeOut()); }
  // Press, n frames held, release, at window position (x, y).
  void record(int x, int y, int framesHeld);

  // Structural checks that hold after every frame.
  ::testing::AssertionResult invariantsHold();

 private:
  DataFolder data_;
  CaptureOutput capture_;
  std::unique_ptr<testApp> app_;
  std::unique_ptr<ofAppTestRunner> runner_;
};

// Frame i of a cell with its rows packed (a cell may show its rectangle of a
// larger picture); empty outside the clip.
inline std::vector<unsigned char> framePixels(const PhotoRecorder& c, int i) {
  const unsigned char* p = c.getFrame(i);
  if (!p) return {};
  const int w = c.getWidth(), h = c.getHeight(), stride = c.getFrameStride(i);
  std::vector<unsigned char> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int k = 0; k < h; ++k)
    std::copy(p + static_cast<size_t>(k) * stride, p + static_cast<size_t>(k) * stride + w,
              out.begin() + static_cast<std::ptrdiff_t>(k) * w);
  return out;
}

}  // namespace testing_support
