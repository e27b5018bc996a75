/*
 * Builds a whole testApp around one test and checks its cells from outside. The constructor fills
 * the data folder, creates the app and hands both to the runner, which drives it from then on; the
 * destructor takes them down in reverse. The slider panel, the tween engine and the event object
 * are process-wide, so they are reset at both ends and one test's leftovers stay out of the next.
 */
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <unistd.h>
#include <utility>

#include "ofVideo.h"
#include "ofxSimpleGuiToo.h"
#include "ofxTweenzor.h"

namespace testing_support {

namespace {
class ClosedSource : public ofVideoSource {
 public:
  bool open(int, int) override { return false; }
  bool read(unsigned char*, int, int) override { return false; }
  void close() override {}
};

void resetGlobals() {
  gui.reset();
  Tweenzor::reset();
  ofEvents() = ofCoreEvents{};
}
}  // namespace

void installNoCamera() {
  ofVideoGrabber::setSourceFactory([] { return std::unique_ptr<ofVideoSource>(new ClosedSource); });
}

AppHarness::AppHarness(const AppHarnessOptions& options) : data_(options.withBuiltFiles) {
  // Never reach a user's own JACK server, nor start one.
  setenv("JACK_DEFAULT_SERVER", ("mosaic-test-none-" + std::to_string(getpid())).c_str(), 0);
  setenv("JACK_NO_START_SERVER", "1", 1);
  resetGlobals();
  if (options.installCamera) {
    options.installCamera();
  } else {
    installNoCamera();
  }
  // The settings file goes in before prepareData runs, so a test can damage or remove it there;
  // both come before the runner, which is given the folder's path.
  if (options.writeSettings) writeFile(data_.file("_settings.xml"), options.settingsXml);
  if (options.prepareData) options.prepareData(data_);
  app_ = std::make_unique<testApp>();
  ofTestRunnerOptions runnerOptions;
  runnerOptions.dataFolder = data_.path();
  runnerOptions.seed = options.seed;
  runnerOptions.width = options.width;
  runnerOptions.height = options.height;
  runnerOptions.frameMillis = options.frameMillis;
  runner_ = std::make_unique<ofAppTestRunner>(app_.get(), runnerOptions);
  expectOverriddenGlVersion();
}

AppHarness::~AppHarness() {
  // The runner holds a bare pointer to the app, so it has to go first.
  runner_.reset();
  app_.reset();
  resetGlobals();
}

void AppHarness::record(int x, int y, int framesHeld) {
  runner_->mousePress(x, y);
  runner_->frame(framesHeld);
  runner_->mouseRelease(x, y);
}

::testing::AssertionResult AppHarness::invariantsHold() {
  testApp& a = *app_;
  if (a.columns < 1 || a.rows < 1 || a.columns > a.camWidth || a.rows > a.camHeight)
    return ::testing::AssertionFailure() << "counts out of range: " << a.columns << "x" << a.rows;
  if (a.numCells != a.columns * a.rows || static_cast<int>(a.recorders.size()) != a.numCells)
    return ::testing::AssertionFailure() << "cell count " << a.recorders.size() << " vs " << a.numCells;
  if (a.memoryRecorder.getNumFrames() > 300)
    return ::testing::AssertionFailure() << "memory holds " << a.memoryRecorder.getNumFrames();
  // With as many cells as slots, each inside the grid and none sharing, the grid is full: 4 by 3
  // needs 12 cells in 12 different slots.
  std::set<std::pair<int, int>> slots;
  for (size_t i = 0; i < a.recorders.size(); ++i) {
    PhotoRecorder& c = a.recorders[i];
    if (c.getNumFrames() > 300) return ::testing::AssertionFailure() << "cell " << i << " holds " << c.getNumFrames();
    int f = c.getCurrentFrame();
    // An empty cell keeps its play head at 0; one with 20 frames may stand at 0 to 19.
    if (c.getNumFrames() == 0 ? f != 0 : (f < 0 || f >= c.getNumFrames()))
      return ::testing::AssertionFailure() << "cell " << i << " play head " << f << " of " << c.getNumFrames();
    if (c.getColumn() < 0 || c.getColumn() >= a.columns || c.getRow() < 0 || c.getRow() >= a.rows)
      return ::testing::AssertionFailure() << "cell " << i << " slot outside the grid";
    if (!slots.insert({c.getColumn(), c.getRow()}).second)
      return ::testing::AssertionFailure() << "slot held twice: " << c.getColumn() << "," << c.getRow();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
