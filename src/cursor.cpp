#include "cursor.h"

#include "ofGraphics.h"
#include "ofxTweenzor.h"

void CursorPoint::init() {
  idleThreshold = 60;
  idleCount = 0;
  alpha = 0;
  visible = false;
  Tweenzor::init();
}

void CursorPoint::setPosition(int x, int y) {
  this->x = x;
  this->y = y;
  if (x == lastX && y == lastY) {
    idleCount = idleCount + 1;
    if (idleCount > idleThreshold && visible) {
      // visible flips as soon as the fade is queued, so the following frames do not queue it
      // again.
      Tweenzor::add(&alpha, alpha, 0, 0, 0.5f, EASE_OUT_SINE, 0, 0);
      visible = false;
    }
  } else if (!visible) {
    idleCount = 0;
    Tweenzor::add(&alpha, alpha, 1, 0, 0.1f, EASE_OUT_SINE, 0, 0);
    visible = true;
  }
  lastX = x;
  lastY = y;
}

void CursorPoint::draw() {
  ofEnableAlphaBlending();
  ofSetColor(23, 193, 225, static_cast<int>(alpha * 255.f));
  ofNoFill();
  ofSetLineWidth(2);
  ofCircle(static_cast<float>(x), static_cast<float>(y), 10);
  // GL refuses a width of 0 and keeps 2 for later lines.
  ofSetLineWidth(0);
  ofFill();
  ofSetColor(23, 193, 225, 255);
}
