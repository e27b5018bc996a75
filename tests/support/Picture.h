#pragma once
// Helpers for the font, label and cursor tests: an application whose
// set-up, update and drawing are given by the test, and pixel measures.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ofAppRunner.h"
#include "ofAppTestRunner.h"

namespace labels_test {

struct FnApp : ofBaseApp {
  std::function<void()> onSetup, onUpdate, onDraw;
  void setup() override {
    if (onSetup) onSetup();
  }
  void update() override {
    if (onUpdate) onUpdate();
  }
  void draw() override {
    if (onDraw) onDraw();
  }
};

// Window pixels as read back: RGB rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Picture(const ofAppTestRunner& runner, int w, int h) : width(w), height(h), rgb(runner.readPixels()) {}
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  int maxChannel(int channel) const {
    int m = 0;
    for (size_t i = static_cast<size_t>(channel); i < rgb.size(); i += 3) m = rgb[i] > m ? rgb[i] : m;
    return m;
  }
  // Bounding box of the pixels that differ from black; empty when none.
  struct Box {
    bool any = false;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int width() const { return any ? maxX - minX + 1 : 0; }
    int height() const { return any ? maxY - minY + 1 : 0; }
  };
  Box ink(int fromY = 0, int toY = -1) const {
    Box b;
    if (toY < 0) toY = height;
    for (int y = fromY; y < toY; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = at(x, y);
        if (!p[0] && !p[1] && !p[2]) continue;
        if (!b.any) b = {true, x, y, x, y};
        b.minX = x < b.minX ? x : b.minX;
        b.maxX = x > b.maxX ? x : b.maxX;
        b.minY = y < b.minY ? y : b.minY;
        b.maxY = y > b.maxY ? y : b.maxY;
      }
    return b;
  }
};

inline void requireDisplay() {
  ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display: run under xvfb-run -a";
}

}  // namespace labels_test
