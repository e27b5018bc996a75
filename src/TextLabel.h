#pragma once
// One name label: a text drawn in white at its own opacity, which fades in
// and out on the tween engine.

#include <string>

#include "ofTrueTypeFont.h"

class TextLabel {
 public:
  void init(std::string text, ofTrueTypeFont* font);
  void setPosition(int x, int y);
  int getWidth();
  void fade();
  void update();
  void draw();

  int x = 0;
  int y = 0;
  float alpha = 0;
  std::string text;
  // Shared with every other label; not owned.
  ofTrueTypeFont* font = nullptr;
};
