/*
 * Runs an application frame by frame into an off-screen framebuffer instead of the real window.
 * Constructing a runner resets the shared core state, points it at that framebuffer and runs
 * setup() and update(); each later frame sets the clock and goes through frameStep(). Input goes
 * straight to the platform's dispatch functions, and the pixel readers flush deferred drawing
 * before they read. The core and the framebuffer belong to the process, not to a runner, so
 * constructing a second runner takes both over from the first.
 */
#include "ofAppTestRunner.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <stdexcept>

#include "ofAppInternal.h"
#include "ofGraphics.h"
#include "ofUtils.h"

using namespace ofInternal;

namespace {

// One GL context for the whole test process; the "window" the application
// draws into is an off-screen buffer of the runner's window size, so the
// pixels read back never depend on the window being mapped or uncovered.
struct TestWindow {
  bool ready = false;
  GLuint fbo = 0, color = 0;
  int width = 0, height = 0;

  void ensureContext() {
    if (ready) return;
    int argc = 1;
    char name[] = "mosaic-test";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
    glutInitWindowSize(64, 64);
    glutCreateWindow("mosaic-test");
    // By default freeglut ends the process when its window is closed.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    if (glewInit() != GLEW_OK) throw std::runtime_error("glewInit failed");
    setGLContextAlive(true);
    ready = true;
  }

  void resize(int w, int h) {
    // A zero-sized window still needs a valid target.
    int bw = w > 0 ? w : 1, bh = h > 0 ? h : 1;
    // width and height hold the clamped size, so a repeated 0 by 720 request matches the stored 1
    // by 720 and stops here. Nothing is bound on this path, so callers bind fbo themselves.
    if (fbo && bw == width && bh == height) return;
    if (!fbo) {
      glGenFramebuffers(1, &fbo);
      glGenRenderbuffers(1, &color);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, bw, bh);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    width = bw;
    height = bh;
  }
};

TestWindow& testWindow() {
  static TestWindow w;
  return w;
}

}  // namespace

bool ofTestDisplayAvailable() {
  const char* name = getenv("DISPLAY");
  if (!name || !*name) return false;
  // A set variable does not prove a server is listening, so a connection is tried.
  Display* d = XOpenDisplay(name);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

ofAppTestRunner::ofAppTestRunner(ofBaseApp* app, const ofTestRunnerOptions& options) : app_(app) {
  TestWindow& win = testWindow();
  win.ensureContext();

  Core& c = core();
  c = Core{};
  c.app = app;
  c.realWindow = false;
  c.width = options.width;
  c.height = options.height;
  c.windowedWidth = options.width;
  c.windowedHeight = options.height;
  // Captures nothing and looks the window up on each call, so it stays valid after this runner is
  // gone.
  c.resizeTarget = [](int w, int h) {
    testWindow().resize(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, testWindow().fbo);
  };
  win.resize(options.width, options.height);
  glBindFramebuffer(GL_FRAMEBUFFER, win.fbo);
  resetGraphicsState();
  frameMillis_ = options.frameMillis;

  // Data root, clock and seed must be in place before setup(), which may already load files or
  // draw random numbers.
  ofSetDataPathRoot(options.dataFolder);
  ofSetManualClock(options.manualClock);
  ofSeedRandom(options.seed);
  ofResetElapsedTimeCounter();
  app->setup();
  app->update();
  flushOutput();
}

ofAppTestRunner::~ofAppTestRunner() {
  Core& c = core();
  // A runner constructed later may have installed its own app, which must stay.
  if (c.app == app_) c.app = nullptr;
  ofSetManualClock(false);
}

void ofAppTestRunner::frame(int count) {
  for (int i = 0; i < count; ++i) {
    ofAdvanceElapsedTimeMillis(frameMillis_);
    step();
  }
}

void ofAppTestRunner::frameAt(int millis) {
  // An absolute time, not a step: frameMillis_ is not added.
  ofSetElapsedTimeMillis(millis);
  step();
}

void ofAppTestRunner::step() {
  TestWindow& win = testWindow();
  win.resize(core().width, core().height);
  // Bound again for each frame, since resize() may return early and other code may have bound
  // another target.
  glBindFramebuffer(GL_FRAMEBUFFER, win.fbo);
  frameStep();
  glFinish();
}

void ofAppTestRunner::keyPress(int key) {
  dispatchKeyPressed(key);
  if (core().exitRequested) runExitHandler();
}

void ofAppTestRunner::keyRelease(int key) { dispatchKeyReleased(key); }
void ofAppTestRunner::mousePress(int x, int y, int button) { dispatchMousePressed(x, y, button); }
void ofAppTestRunner::mouseDrag(int x, int y, int button) { dispatchMouseDragged(x, y, button); }
void ofAppTestRunner::mouseRelease(int x, int y, int button) { dispatchMouseReleased(x, y, button); }
void ofAppTestRunner::mouseMove(int x, int y) { dispatchMouseMoved(x, y); }

void ofAppTestRunner::resize(int w, int h) { dispatchResized(w, h); }

std::vector<uint8_t> ofAppTestRunner::readPixels() const {
  flushDeferred();
  TestWindow& win = testWindow();
  int w = core().width, h = core().height;
  std::vector<uint8_t> flipped(static_cast<size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0) * 3);
  if (flipped.empty()) return flipped;
  std::vector<uint8_t> raw(flipped.size());
  glBindFramebuffer(GL_FRAMEBUFFER, win.fbo);
  // With the default alignment of 4, a 5 pixel row would take 16 bytes instead of 15 and overrun
  // raw.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
  size_t row = static_cast<size_t>(w) * 3;
  // GL returns the bottom row first: at height 720, output row 0 comes from raw row 719.
  for (int y = 0; y < h; ++y)
    std::copy(raw.begin() + static_cast<long>(row * (h - 1 - y)), raw.begin() + static_cast<long>(row * (h - y)),
              flipped.begin() + static_cast<long>(row * y));
  return flipped;
}

void ofAppTestRunner::pixel(int x, int y, int rgb[3]) const {
  flushDeferred();
  TestWindow& win = testWindow();
  unsigned char p[3] = {0, 0, 0};
  glBindFramebuffer(GL_FRAMEBUFFER, win.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, core().height - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  for (int i = 0; i < 3; ++i) rgb[i] = p[i];
}

bool ofAppTestRunner::exitRequested() const { return core().exitRequested; }
