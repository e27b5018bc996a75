// What recording costs in memory: with the whole-frame memory and every cell
// of the start layout full, the process grows by little more than the
// memory's pixels, which the cells cut from it show without copies.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "AppHarness.h"
#include "SyntheticCamera.h"

using namespace testing_support;

namespace {
long statusKiB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}
}  // namespace

TEST(AppMemory, FullClipsAtTheStartLayoutStayWithinBounds) {
  AppHarnessOptions o;
  o.installCamera = [] { installSyntheticCamera(); };
  AppHarness h(o);
  h.frame();
  long start = statusKiB("VmRSS:");
  // Longer than every clip holds: the oldest frames are evicted on the way.
  h.runner().mousePress(640, 360);
  for (int i = 0; i < 400; ++i) {
    h.app().update();
    if (i % 50 == 0) h.capture().clear();
  }
  h.runner().mouseRelease(640, 360);
  h.frame(30);
  h.capture().clear();
  ASSERT_EQ(h.app().memoryRecorder.getNumFrames(), 300);
  for (auto& c : h.app().recorders) ASSERT_EQ(c.getNumFrames(), 300);
  long rss = statusKiB("VmRSS:"), peak = statusKiB("VmHWM:");
  h.capture().stop();
  printf("resident at start %ld MiB; full: %ld MiB, peak %ld MiB (pixel data 527 MiB)\n", start / 1024, rss / 1024,
         peak / 1024);
  // What the program adds beyond the pixels it holds: the GL driver's and
  // the libraries' share is already in the start figure. Cells with copies
  // of their own would add as much again.
  const double memoryPixels = 300.0 * 1280 * 720;
  EXPECT_LE((peak - start) * 1024.0, 1.1 * memoryPixels);
  EXPECT_LE(peak, 700L * 1024) << "KiB at the peak";
}
