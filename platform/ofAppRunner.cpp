/*
 * Runs the application from window creation to exit, on GLUT. GLUT's callbacks turn window-system
 * events into dispatch calls, which hand each one to the app first and then, except for resizes,
 * to the event listeners. The idle callback paces the loop and asks for a redisplay, whose
 * callback runs one frame step and swaps the buffers. All of this works on the single Core record,
 * which ofSetupOpenGL fills with the window's size and ofRunApp with the app, so they are called
 * in that order.
 */
#include "ofAppRunner.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glxew.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ofAppInternal.h"
#include "ofGraphics.h"
#include "ofUtils.h"

namespace ofInternal {

Core& core() {
  static Core c;
  return c;
}

namespace {
std::vector<void (*)()>& exitHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}
}  // namespace

void flushOutput() { std::cout.flush(); }

// Passing h as the bottom and 0 as the top puts (0, 0) in the upper left corner with y growing
// downwards. The modelview matrix is left as the current one.
void setupPixelCoordinates(int w, int h) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Needs core().app to be set, since it is called without a check.
void frameStep() {
  flushDeferred();
  Core& c = core();
  if (c.fullscreenTogglePending) {
    // Cleared before the switch, because under the test runner applyFullscreen calls the app's
    // windowResized at once, and a toggle asked for there must last until the next frame.
    c.fullscreenTogglePending = false;
    c.fullscreen = !c.fullscreen;
    applyFullscreen(c.fullscreen);
  }
  c.app->update();
  ofEventArgs args;
  ofEvents().update.notify(args);

  setupPixelCoordinates(c.width, c.height);
  if (ofGetBackgroundAuto()) {
    // A window's own buffer can differ for a frame from the size last
    // reported while the system resizes it; the test runner's has that size.
    clearTarget(ofGetBackground(), c.realWindow ? 0 : c.width, c.realWindow ? 0 : c.height);
  } else {
    // With no clear, the target keeps the earlier picture and can't be taken to hold one colour.
    noteTargetDrawn();
  }
  c.app->draw();
  flushDeferred();

  int now = ofGetElapsedTimeMillis();
  // Subtracting as unsigned keeps the span right when the millisecond clock wraps: from 2147483647
  // to -2147483648 gives 1.
  int spent = static_cast<int>(static_cast<uint32_t>(now) - static_cast<uint32_t>(c.lastFrameMillis));
  // The first frame has no predecessor to measure from, and a span of 0 ms would divide by zero;
  // in both cases the old rate stays.
  if (c.frameNum > 0 && spent > 0) {
    float instant = 1000.f / static_cast<float>(spent);
    // A running average that starts at the first measured value: at 60 fps, a frame of 20 ms
    // counts as 50 and moves the figure to 59.
    c.fps = c.fps == 0 ? instant : 0.9f * c.fps + 0.1f * instant;
  }
  c.lastFrameMillis = now;
  c.frameNum++;
  c.firstFrameDrawn = true;
  flushOutput();
}

void dispatchKeyPressed(int key) {
  Core& c = core();
  c.app->keyPressed(key);
  ofKeyEventArgs args{key};
  ofEvents().keyPressed.notify(args);
  // Only a request, so the app and the listeners have seen the key by the time onKey or onIdle
  // acts on it.
  if (key == OF_KEY_ESC) c.exitRequested = true;
  flushOutput();
}

void dispatchKeyReleased(int key) {
  core().app->keyReleased(key);
  ofKeyEventArgs args{key};
  ofEvents().keyReleased.notify(args);
  flushOutput();
}

namespace {
// The app's own handler first, then the listeners; none before the first
// frame has been drawn.
void dispatchPointer(int x, int y, int button, void (ofBaseApp::*handler)(int, int, int),
                     ofEvent<ofMouseEventArgs>& event) {
  Core& c = core();
  if (!c.firstFrameDrawn || !c.app) return;
  c.app->mouseX = x;
  c.app->mouseY = y;
  (c.app->*handler)(x, y, button);
  ofMouseEventArgs args{x, y, button};
  event.notify(args);
  flushOutput();
}

}  // namespace

void dispatchMousePressed(int x, int y, int button) {
  dispatchPointer(x, y, button, &ofBaseApp::mousePressed, ofEvents().mousePressed);
}

void dispatchMouseDragged(int x, int y, int button) {
  dispatchPointer(x, y, button, &ofBaseApp::mouseDragged, ofEvents().mouseDragged);
}

void dispatchMouseReleased(int x, int y, int button) {
  void (ofBaseApp::*released)(int, int, int) = &ofBaseApp::mouseReleased;
  dispatchPointer(x, y, button, released, ofEvents().mouseReleased);
}

void dispatchMouseMoved(int x, int y) {
  Core& c = core();
  if (!c.firstFrameDrawn || !c.app) return;
  c.app->mouseX = x;
  c.app->mouseY = y;
  c.app->mouseMoved(x, y);
  ofMouseEventArgs args{x, y, 0};
  ofEvents().mouseMoved.notify(args);
  flushOutput();
}

// The size is stored first so that ofGetWidth and ofGetHeight already give the new one inside
// windowResized. The app may still be null here.
void dispatchResized(int w, int h) {
  Core& c = core();
  c.width = w;
  c.height = h;
  if (c.resizeTarget) c.resizeTarget(w, h);
  if (c.app) c.app->windowResized(w, h);
  flushOutput();
}

void runExitHandler() {
  Core& c = core();
  if (c.exitHandlerRan) return;
  // Set before the hooks run, so that an ofExit called from a hook or from the app's exit()
  // doesn't start them again.
  c.exitHandlerRan = true;
  for (auto hook : exitHooks()) hook();
  if (c.app) c.app->exit();
  flushOutput();
}

void addExitHook(void (*hook)()) {
  // A hook registered twice still runs once, at its first place in the order.
  for (auto h : exitHooks())
    if (h == hook) return;
  exitHooks().push_back(hook);
}

void applyFullscreen(bool on) {
  Core& c = core();
  if (!c.realWindow) {
    // The test runner has no window manager to ask: full screen is the
    // screen's size, as the display reports it.
    if (on) {
      // Saved before dispatchResized overwrites the current size; leaving full screen returns to
      // these values.
      c.windowedWidth = c.width;
      c.windowedHeight = c.height;
      int sw = glutGet(GLUT_SCREEN_WIDTH), sh = glutGet(GLUT_SCREEN_HEIGHT);
      dispatchResized(sw > 0 ? sw : c.width, sh > 0 ? sh : c.height);
    } else {
      dispatchResized(c.windowedWidth, c.windowedHeight);
    }
    return;
  }
  if (on) {
    c.windowedWidth = c.width;
    c.windowedHeight = c.height;
    // This only asks the window system; core's width and height change later, when onReshape
    // reports the new size.
    glutFullScreen();
  } else {
    glutReshapeWindow(c.windowedWidth, c.windowedHeight);
  }
}

}  // namespace ofInternal

using namespace ofInternal;

ofCoreEvents& ofEvents() {
  static ofCoreEvents events;
  return events;
}

void ofAddExitHook(void (*hook)()) { addExitHook(hook); }

namespace {

ofAppGlutWindow* g_window = nullptr;
std::unique_ptr<ofBaseApp> g_ownedApp;  // destroyed at static clean-up

void onDisplay() {
  frameStep();
  glutSwapBuffers();
}

// Pacing runs on its own monotonic clock, so it never meets the wrap of the
// application's 32-bit millisecond clock.
std::chrono::steady_clock::time_point g_lastFrameStart;

// At a rate of 60 the period is 16666 microseconds. Sleeps last at most 2 ms so that GLUT gets
// back to its input events: with 5 ms left it waits about 2, 2 and 1. A late frame is not caught
// up, since the next period counts from its actual start.
void onIdle() {
  Core& c = core();
  if (c.exitRequested) ofExit(0);
  int rate = c.targetRate > 0 ? c.targetRate : 60;
  auto period = std::chrono::microseconds(1000000 / rate);
  auto now = std::chrono::steady_clock::now();
  auto due = g_lastFrameStart + period;
  if (c.frameNum > 0 && now < due) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(2)));
    return;
  }
  g_lastFrameStart = now;
  glutPostRedisplay();
}

void onReshape(int w, int h) { dispatchResized(w, h); }

void onKey(unsigned char key, int, int) {
  dispatchKeyPressed(key);
  if (core().exitRequested) ofExit(0);
}
void onKeyUp(unsigned char key, int, int) { dispatchKeyReleased(key); }
// Special keys have codes that overlap the characters, so they are moved above 255: the left
// arrow, 100 in GLUT, becomes 356, while 100 stays the letter d.
void onSpecial(int key, int, int) { dispatchKeyPressed(key + 256); }
void onSpecialUp(int key, int, int) { dispatchKeyReleased(key + 256); }

int g_buttonsHeld = 0;
// GLUT's motion callback names no button, so drags report this one.
int g_lastButton = 0;

void onMouse(int button, int state, int x, int y) {
  // Wheel steps arrive as buttons 3 to 6: they are not presses.
  if (button > 2) return;
  g_lastButton = button;
  if (state == GLUT_DOWN) {
    g_buttonsHeld++;
    dispatchMousePressed(x, y, button);
  } else {
    if (g_buttonsHeld > 0) g_buttonsHeld--;
    dispatchMouseReleased(x, y, button);
  }
}

void onMotion(int x, int y) { dispatchMouseDragged(x, y, g_lastButton); }
void onPassiveMotion(int x, int y) { dispatchMouseMoved(x, y); }

void onClose() { ofExit(0); }

}  // namespace

void ofSetupOpenGL(ofAppGlutWindow* window, int w, int h, int screenMode) {
  g_window = window;
  int argc = 1;
  char name[] = "mosaic";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(w, h);
  // Without a window manager the server would put it partly off screen.
  glutInitWindowPosition(0, 0);
  glutCreateWindow("mosaic");
  // GLEW loads its entry points from the current context, so the window has to exist by now.
  glewInit();
  setGLContextAlive(true);
  Core& c = core();
  c.realWindow = true;
  c.width = w;
  c.height = h;
  c.windowedWidth = w;
  c.windowedHeight = h;
  if (screenMode == OF_FULLSCREEN) {
    c.fullscreen = true;
    glutFullScreen();
  }
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
}

// Takes ownership of app, which must come from new.
void ofRunApp(ofBaseApp* app) {
  g_ownedApp.reset(app);
  Core& c = core();
  c.app = app;
  if (chdir(ofGetExecutableFolder().c_str()) != 0) {
    ofLogWarning("could not change into the executable's folder");
  }
  ofSetDataPathRoot("../../../data/");
  // Covers a plain std::exit elsewhere. Registered after g_ownedApp was set up, it runs before the
  // app is destroyed.
  std::atexit([] {
    runExitHandler();
    setGLContextAlive(false);
  });

  glutDisplayFunc(onDisplay);
  glutIdleFunc(onIdle);
  glutReshapeFunc(onReshape);
  glutKeyboardFunc(onKey);
  glutKeyboardUpFunc(onKeyUp);
  glutSpecialFunc(onSpecial);
  glutSpecialUpFunc(onSpecialUp);
  glutMouseFunc(onMouse);
  glutMotionFunc(onMotion);
  glutPassiveMotionFunc(onPassiveMotion);
  glutCloseFunc(onClose);

  ofSeedRandom(static_cast<unsigned>(time(nullptr)));
  ofResetElapsedTimeCounter();
  app->setup();
  // One update ahead of the first frame, without telling the update listeners.
  app->update();
  flushOutput();
  glutMainLoop();
  ofExit(0);
}

// The exit handler runs while the context still counts as alive, so hooks and the app can use GL;
// std::exit then runs the atexit handler, which finds that work done.
void ofExit(int status) {
  runExitHandler();
  setGLContextAlive(false);
  std::exit(status);
}

void ofSetFrameRate(int targetRate) { core().targetRate = targetRate; }
int ofGetTargetFrameRate() { return core().targetRate; }
float ofGetFrameRate() { return core().fps; }
int ofGetFrameNum() { return core().frameNum; }

void ofSetVerticalSync(bool sync) {
  core().verticalSync = sync;
  if (!core().realWindow) return;
  if (GLXEW_EXT_swap_control) {
    glXSwapIntervalEXT(glXGetCurrentDisplay(), glXGetCurrentDrawable(), sync ? 1 : 0);
  } else if (GLXEW_MESA_swap_control) {
    glXSwapIntervalMESA(sync ? 1 : 0);
  } else if (GLXEW_SGI_swap_control && sync) {
    // The SGI call rejects an interval of 0, so with this extension alone sync can't be turned
    // off.
    glXSwapIntervalSGI(1);
  }
}

int ofGetWidth() { return core().width; }
int ofGetHeight() { return core().height; }
// Takes effect at the start of the next frame step; two calls before it make one switch, not two.
void ofToggleFullscreen() { core().fullscreenTogglePending = true; }

void ofHideCursor() {
  if (core().realWindow) glutSetCursor(GLUT_CURSOR_NONE);
}

void ofShowCursor() {
  if (core().realWindow) glutSetCursor(GLUT_CURSOR_INHERIT);
}
