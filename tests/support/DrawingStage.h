#pragma once
// The smallest application: set-up, update and drawing given by the test,
// the drawing under a scale of its choice.

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "ofAppRunner.h"
#include "ofAppTestRunner.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofxTweenzor.h"

namespace testing_support {

class DrawingStage : public ofBaseApp {
 public:
  float scale = 1;
  std::function<void()> onSetup, onUpdate, onDraw;
  void setup() override {
    if (onSetup) onSetup();
  }
  void update() override {
    if (onUpdate) onUpdate();
  }
  void draw() override {
    ofScale(scale, scale, scale);
    if (onDraw) onDraw();
  }
};

// The test runner drawing stage, with data as its data folder and the tween
// engine reset; stopStage ends both.
inline std::unique_ptr<ofAppTestRunner> startStage(DrawingStage& stage, const TempDir& data) {
  Tweenzor::reset();
  ofTestRunnerOptions o;
  o.dataFolder = data.path();
  auto runner = std::make_unique<ofAppTestRunner>(&stage, o);
  expectOverriddenGlVersion();
  return runner;
}

inline void stopStage(std::unique_ptr<ofAppTestRunner>& runner) {
  runner.reset();
  Tweenzor::reset();
}

// A square of size in the colour, drawn into an off-screen buffer of its own
// and read back: drawing that goes to another target in the middle of a
// frame.
inline ofPixels drawOffScreen(int size, int r, int g, int b) {
  ofFbo fbo;
  fbo.allocate(size, size, GL_RGB, 0);
  fbo.begin();
  ofSetColor(r, g, b, 255);
  ofRect(0, 0, static_cast<float>(size), static_cast<float>(size));
  fbo.end();
  ofPixels p;
  fbo.readToPixels(p);
  return p;
}

}  // namespace testing_support
