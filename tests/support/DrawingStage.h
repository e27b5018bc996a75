#pragma once
// The smallest application: whatever a test draws, under a scale of its
// choice.

#include <functional>

#include "ofAppRunner.h"
#include "ofGraphics.h"

namespace testing_support {

class DrawingStage : public ofBaseApp {
 public:
  float scale = 1;
  std::function<void()> drawing;
  void draw() override {
    ofScale(scale, scale, scale);
    if (drawing) drawing();
  }
};

}  // namespace testing_support
