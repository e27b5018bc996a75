#pragma once
// The cursor ring: a thin cyan ring in place of the hidden system pointer,
// fading in when the pointer moves and out once it has rested a while.

#include "ofxTweenzor.h"

struct CursorPointState {
  int x = 0;
  int y = 0;
  // Far from any pointer position, so the first call always counts as a move.
  int lastX = -2147483647 - 1;
  int lastY = -2147483647 - 1;
  int idleCount = 0;
  bool visible = false;
  int idleThreshold = 60;
  float alpha = 0;
};

// A running fade goes with the ring when it is moved and ends with it.
class CursorPoint : public Tweened<CursorPoint, CursorPointState, &CursorPointState::alpha> {
 public:
  void init();
  // Called once per drawn frame with the pointer in frame pixels.
  void setPosition(int x, int y);
  void draw();
};
