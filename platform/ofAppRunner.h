#pragma once
// The application base, the window and the frame loop.

#include <string>

#include "ofEvents.h"

// Key codes beyond the byte range: special keys arrive as 256 + GLUT's code.
enum {
  OF_KEY_ESC = 27,
  OF_KEY_RETURN = 13,
  OF_KEY_LEFT = 356,
  OF_KEY_UP = 357,
  OF_KEY_RIGHT = 358,
  OF_KEY_DOWN = 359,
};

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1 };

struct ofDragInfo {};
struct ofMessage {
  std::string message;
};

class ofBaseSoundInput {
 public:
  virtual ~ofBaseSoundInput() = default;
  virtual void audioIn(float*, int, int, int, unsigned long long) {}
  virtual void audioIn(float*, int, int) {}
  virtual void audioReceived(float*, int, int) {}
};

class ofBaseSoundOutput {
 public:
  virtual ~ofBaseSoundOutput() = default;
  virtual void audioOut(float*, int, int, int, unsigned long long) {}
  virtual void audioOut(float*, int, int) {}
  virtual void audioRequested(float*, int, int) {}
};

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
 public:
  ~ofBaseApp() override = default;
  virtual void setup() {}
  virtual void update() {}
  virtual void draw() {}
  virtual void exit() {}
  virtual void windowResized(int, int) {}
  virtual void keyPressed(int) {}
  virtual void keyReleased(int) {}
  virtual void mouseMoved(int, int) {}
  virtual void mouseDragged(int, int, int) {}
  virtual void mousePressed(int, int, int) {}
  virtual void mouseReleased() {}
  virtual void mouseReleased(int, int, int) {}
  virtual void dragEvent(ofDragInfo) {}
  virtual void gotMessage(ofMessage) {}

  int mouseX = 0;
  int mouseY = 0;
};

// The GLUT window. The frame loop lives here so that the real run and the
// test runner step frames through the same code.
class ofAppGlutWindow {
 public:
  ofAppGlutWindow() = default;
  ofAppGlutWindow(const ofAppGlutWindow&) = delete;
  ofAppGlutWindow& operator=(const ofAppGlutWindow&) = delete;
};

void ofSetupOpenGL(ofAppGlutWindow* window, int w, int h, int screenMode);
// Takes ownership of app and never returns.
[[noreturn]] void ofRunApp(ofBaseApp* app);

void ofSetFrameRate(int targetRate);
int ofGetTargetFrameRate();
float ofGetFrameRate();  // measured frames per second
int ofGetFrameNum();
void ofSetVerticalSync(bool sync);
int ofGetWidth();
int ofGetHeight();
void ofToggleFullscreen();  // takes effect at the next frame
void ofHideCursor();
void ofShowCursor();
[[noreturn]] void ofExit(int status = 0);

// Exit hooks run by the exit handler before the application's exit():
// the video module closes movie and camera support through this.
void ofAddExitHook(void (*hook)());
