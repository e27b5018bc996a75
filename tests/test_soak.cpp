// A seeded random storm of every operator key, presses, drags and releases
// anywhere (inside, outside, on the panel, negative), full-screen switches
// and window sizes down to nothing, against the real application, frame by
// frame, with the structural invariants checked after every frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "AppHarness.h"
#include "SyntheticCamera.h"

using namespace testing_support;

namespace {

long residentPeakKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

const int kOperatorKeys[] = {' ', ',', '-', '.', '0', '1', '2', '3', '4', '5', '9', '=', '`', 'a', 'c',
                             'd', 'f', 'q', 's', 'z', 356, 357, 358, 359, 'A', 'Q', 'x', 13,  200};

int envInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

}  // namespace

TEST(Soak, RandomStormKeepsEveryInvariant) {
  // MOSAIC_SOAK_FRAMES and MOSAIC_SOAK_SECONDS let a person run it longer by
  // hand; the defaults keep the test command within a few minutes.
  const int frames = envInt("MOSAIC_SOAK_FRAMES", 20000);
  const int seconds = envInt("MOSAIC_SOAK_SECONDS", 600);
  AppHarnessOptions o;
  o.installCamera = [] { installSyntheticCamera(); };
  AppHarness h(o);
  std::mt19937 rng(20261221);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  bool held = false;
  int done = 0;
  auto start = std::chrono::steady_clock::now();
  for (; done < frames; ++done) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
    int events = pick(0, 3);
    for (int e = 0; e < events; ++e) {
      int what = pick(0, 99);
      int w = ofGetWidth() > 0 ? ofGetWidth() : 1, hgt = ofGetHeight() > 0 ? ofGetHeight() : 1;
      int x = pick(-50, w + 50), y = pick(-50, hgt + 50);
      if (pick(0, 4) == 0) {  // the panel's corner
        x = pick(0, 300);
        y = pick(0, 200);
      }
      if (what < 30) {
        int key = kOperatorKeys[pick(0, static_cast<int>(sizeof kOperatorKeys / sizeof kOperatorKeys[0]) - 1)];
        // Fine grids are slow to rebuild under the sanitizers: keep most of
        // the run at the coarser ones, but let the fine ones come.
        if ((key == 357 || key == 358) && h.app().numCells > 4000 && pick(0, 3) != 0) key = key == 357 ? 359 : 356;
        h.key(key);
      } else if (what < 45) {
        h.runner().mousePress(x, y, pick(0, 2));
        held = true;
      } else if (what < 75) {
        if (held)
          h.runner().mouseDrag(x, y);
        else
          h.runner().mouseMove(x, y);
      } else if (what < 88) {
        h.runner().mouseRelease(x, y);
        held = false;
      } else if (what < 96) {
        static const int sizes[][2] = {{1280, 720}, {1440, 900}, {640, 480}, {1, 1}, {0, 0}, {3000, 1000}, {721, 1283}};
        auto& s = sizes[pick(0, 6)];
        h.runner().resize(s[0], s[1]);
      } else {
        h.runner().mouseRelease(x, y);
        held = false;
      }
    }
    h.frame();
    ASSERT_TRUE(h.invariantsHold()) << "after frame " << done;
    h.capture().clear();
  }
  h.capture().stop();
  printf("soak: %d frames, resident peak %ld MiB\n", done, residentPeakKiB() / 1024);
  EXPECT_GE(done, std::min(frames, 1000)) << "the storm must cover a real run within its time";
}
