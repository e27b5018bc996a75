#include <gtest/gtest.h>
#include "AppHarness.h"
#include "ofxSimpleGuiToo.h"
using namespace testing_support;
TEST(Probe, Rects) {
  AppHarness h;
  h.frame();
  h.capture().stop();
  for (const char* n : {"title", "Auto Save", "Save Settings", "FPS", "brightness", "contrast"}) {
    float x, y, w, hh;
    bool ok = gui.getControlRect(n, x, y, w, hh);
    std::cerr << n << " " << ok << " " << x << " " << y << " " << w << " " << hh << std::endl;
  }
  std::cerr << "b " << h.app().brightness << " c " << h.app().contrast << std::endl;
  std::cerr << "screen " << std::endl;
}
