#include "TextManager.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "ofAppRunner.h"
#include "ofUtils.h"

const std::vector<std::string>& TextManager::labelTexts() {
  static const std::vector<std::string> texts = {
      "MIRA HOLLANDT",  "OSKAR VENTELL", "LENA STRAUBIG", "TOMAS FERRELO", "KAI FOLMER",    "IDA KRANSVOLD",
      "JONAS PELLIKAN", "NORA ALBESTEN", "EMIL DORVANCE", "ADA WINTERSEN", "LENA STRAUBIG", "TOMAS FERRELO",
  };
  return texts;
}

TextManager::~TextManager() {
  // The ticker is a plain TimedCounter, made by init; the class has no
  // virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete ticker;
#pragma GCC diagnostic pop
}

void TextManager::init() {
  font.loadFont("akkurat-light-webfont.ttf", 55, true, true, true, 0.3f, 0);
  font.setLineHeight(170);
  ticker = new TimedCounter(0, 0, 2000);
  ticker->play();
}

void TextManager::addNewItem(std::string text) {
  TextLabel label;
  label.init(text, &font);
  labels.push_back(std::move(label));
  updateLayout();
}

void TextManager::updateLayout() {
  int x = 20, y = 92;
  for (TextLabel& label : labels) {
    label.setPosition(x, y);
    x = x + label.getWidth() + 40;
    // In a window 1280 wide, a 900 wide label at 20 puts the next at 960; if that one is 400 wide,
    // x reaches 1400 and the following label starts at 20, one line down.
    if (x > ofGetWidth()) {
      x = 20;
      y = y + 120;
    }
  }
}

void TextManager::update() {
  for (TextLabel& label : labels) label.update();
  if (!ticker || !ticker->isCounting()) return;
  ticker->update();
  if (!ticker->hasChanged()) return;
  std::cout << "changed" << std::endl;
  if (labels.empty()) return;
  // The draws are independent, so one label can be picked more than once.
  for (int i = 0; i < 3; i++) {
    int n = static_cast<int>(labels.size());
    int index = static_cast<int>(floorf(ofRandom(0, static_cast<float>(n))));
    // ofRandom(0, n) can round up to n itself.
    if (index > n - 1) index = n - 1;
    labels[index].fade();
  }
}

void TextManager::draw() {
  for (TextLabel& label : labels) label.draw();
}
