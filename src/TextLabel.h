#pragma once
// One name label: a text drawn in white at its own opacity, which fades in
// and out on the tween engine.

#include <string>

#include "ofTrueTypeFont.h"
#include "ofxTweenzor.h"

struct TextLabelState {
  int x = 0;
  int y = 0;
  float alpha = 0;
  std::string text;
  // Shared with every other label; not owned.
  ofTrueTypeFont* font = nullptr;
};

// The fade goes with the label when it is moved (the list's vector grows)
// and ends with it.
class TextLabel : public Tweened<TextLabel, TextLabelState, &TextLabelState::alpha> {
 public:
  void init(std::string text, ofTrueTypeFont* font);
  void setPosition(int x, int y);
  int getWidth();
  void fade();
  void update();
  void draw();
};
