#pragma once
// The window as read back in a test, and the check that there is a display
// to read it from.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ofAppTestRunner.h"

namespace testing_support {

// Window pixels, channels bytes each: RGB rows from the top as the runner
// reads them back, or whatever a test reads itself (all four channels, rows
// from the bottom as GL keeps them, where alpha matters).
struct Picture {
  int width = 0, height = 0, channels = 3;
  std::vector<uint8_t> px;
  Picture() = default;
  Picture(int w, int h, int c, std::vector<uint8_t> pixels) : width(w), height(h), channels(c), px(std::move(pixels)) {}
  Picture(const ofAppTestRunner& runner, int w, int h) : width(w), height(h), px(runner.readPixels()) {}
  const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * channels]; }
  int maxChannel(int channel) const {
    int m = 0;
    for (size_t i = static_cast<size_t>(channel); i < px.size(); i += channels) m = px[i] > m ? px[i] : m;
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

inline void requireDisplay() { ASSERT_TRUE(ofTestDisplayAvailable()) << "needs an X display: run under xvfb-run -a"; }

}  // namespace testing_support
