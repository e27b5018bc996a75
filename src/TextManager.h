#pragma once
// The name labels: a list laid out like flowing text from the top left, one
// shared font, and a 2000 ms ticker at which three labels picked at random
// fade in or out.

#include <string>
#include <vector>

#include "TextLabel.h"
#include "TimedCounter.h"
#include "ofTrueTypeFont.h"

class TextManager {
 public:
  TextManager() = default;
  ~TextManager();
  TextManager(const TextManager&) = delete;
  TextManager& operator=(const TextManager&) = delete;

  void init();
  void addNewItem(std::string text);
  void updateLayout();
  void update();
  void draw();

  // The twelve built-in texts, in the order they are added: ten names, then
  // the third and the fourth again.
  static const std::vector<std::string>& labelTexts();

  TimedCounter* ticker = nullptr;
  // Each label takes its fade along when the vector grows, and cancels it
  // when the list goes.
  std::vector<TextLabel> labels;
  ofTrueTypeFont font;
};
