/*
 * Drives a label's opacity through the shared tween engine: fade() queues a tween that writes to
 * alpha by address, and draw() turns alpha into a colour value. init() must supply the font before
 * getWidth() or draw() go through its pointer.
 */
#include "TextLabel.h"

#include <iostream>

#include "ofGraphics.h"
#include "ofUtils.h"
#include "ofxTweenzor.h"

void TextLabel::init(std::string text, ofTrueTypeFont* font) {
  std::cout << "add font ++++ " << text << std::endl;
  Tweenzor::init();
  this->text = text;
  x = 100;
  y = 300;
  this->font = font;
  alpha = ofRandom(0, 1);
}

void TextLabel::setPosition(int x, int y) {
  this->x = x;
  this->y = y;
}

int TextLabel::getWidth() { return static_cast<int>(font->stringWidth(text)); }

void TextLabel::fade() {
  // Compared in double: a float 0.1 lies just above 0.1 and fades out.
  float target = static_cast<double>(alpha) < 0.1 ? 1 : 0;
  // The tween keeps this address, so moving a label needs Tweenzor::moveTween.
  Tweenzor::add(&alpha, alpha, target, 0, 1, EASE_OUT_SINE, 0, 0);
}

void TextLabel::update() { Tweenzor::update(); }

void TextLabel::draw() {
  ofSetColor(255, 255, 255, static_cast<int>(alpha * 255.f));
  font->drawString(text, static_cast<float>(x), static_cast<float>(y));
}
