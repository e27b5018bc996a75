#pragma once
// State and steps shared by the real frame loop and the test runner.

#include "ofAppRunner.h"
#include "ofGraphics.h"

namespace ofInternal {

struct Core {
  ofBaseApp* app = nullptr;
  int width = 0, height = 0;  // current window size
  int targetRate = 60;
  bool verticalSync = false;
  bool firstFrameDrawn = false;
  int frameNum = 0;
  float fps = 0;
  int lastFrameMillis = 0;
  bool fullscreen = false;
  bool fullscreenTogglePending = false;
  bool exitRequested = false;
  bool exitHandlerRan = false;
  bool realWindow = false;  // false under the test runner
  int windowedWidth = 0, windowedHeight = 0;
  // The test runner's off-screen window follows size changes through this.
  void (*resizeTarget)(int w, int h) = nullptr;
};

Core& core();

// Standard output is flushed at the end of every frame step, input
// dispatch and start-up step, and at exit: lines printed in between reach
// the reader by then, in their order.
void flushOutput();

// One frame: pending full-screen switch, update, update listeners, clear,
// pixel coordinates, draw. The caller swaps or finishes.
void frameStep();
void setupPixelCoordinates(int w, int h);

void dispatchKeyPressed(int key);
void dispatchKeyReleased(int key);
void dispatchMousePressed(int x, int y, int button);
void dispatchMouseDragged(int x, int y, int button);
void dispatchMouseReleased(int x, int y, int button);
void dispatchMouseMoved(int x, int y);
void dispatchResized(int w, int h);

// Closes movie and camera support (exit hooks) and calls the app's exit(),
// once.
void runExitHandler();

// Window-system side of the full-screen switch (GLUT in the real run).
void applyFullscreen(bool on);

void resetGraphicsState();
// The one function that draws what is queued; a flush calls it once and
// forgets it, so a module sets it again with each queued item.
void setDeferredFlush(void (*flush)());
// Draws what is queued before a change of transform or target or a
// read-back; unlike ofFlushDeferredDrawing it announces no drawing.
void flushDeferred();
// The same before a change of transform alone: the target is not needed.
void flushDeferredForTransform();
// The frame's clear of the current target: until anything is drawn, it holds
// that colour alone (targetHoldsOnly, while that target is current).
void noteTargetCleared(const ofColor& colour);
// The frame's clear of the current target, w by h pixels (0 by 0 when its
// size is not known for certain), as noted above; GL clears it when
// something first needs it (settleClear), which every drawing, read-back and
// change of target does through flushDeferred.
void clearTarget(const ofColor& colour, int w, int h);
void settleClear();
// Before writing window pixels [x0, x1) by [y0, y1) outright: a clear still
// to come that they cover whole is left out, any other is made now.
void coverClear(int x0, int y0, int x1, int y1);
// Whether a clear is still to come that writing every pixel of the current
// target, w by h, would leave out.
bool clearCoverable(int& w, int& h);
void noteTargetDrawn();
bool targetHoldsOnly(ofColor& colour);

// The blending GL draws with now.
struct Blending {
  bool enabled = false;
  unsigned srcRGB = 0, dstRGB = 0, srcAlpha = 0, dstAlpha = 0, equationRGB = 0, equationAlpha = 0;
  bool operator==(const Blending& o) const {
    return enabled == o.enabled && srcRGB == o.srcRGB && dstRGB == o.dstRGB && srcAlpha == o.srcAlpha &&
           dstAlpha == o.dstAlpha && equationRGB == o.equationRGB && equationAlpha == o.equationAlpha;
  }
};
void currentBlending(Blending& blending);
// The same asked of GL itself, for saving it around drawing of one's own.
void readBlending(Blending& blending);
// Sets GL's blending to blending.
void applyBlending(const Blending& blending);
// A quad at (x, y), w by h, showing the bound texture whole, upright.
void texturedQuad(float x, float y, float w, float h);
void setGLContextAlive(bool alive);

}  // namespace ofInternal
