// The slider panel as an operator uses it: drag the brightness slider in the
// running program, and the grey camera picture comes out brighter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2E.h"

using namespace testing_support;

namespace {

// Mean grey inside cell 5's recording view (its border left out): while a
// single cell records, it shows its newest frame opaque.
double liveCellMean(AppProcess& p) {
  p.xdotool("mousemove 480 360 mousedown 1");
  sleepMs(1200);
  std::vector<unsigned char> rgb;
  int w = 0, h = 0;
  bool shot = p.screenshot(rgb, w, h);
  p.xdotool("mouseup 1");
  sleepMs(300);
  if (!shot) return -1;
  double sum = 0;
  int n = 0;
  for (int y = 260; y < 460; y += 3)
    for (int x = 340; x < 620; x += 3) {
      const unsigned char* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      sum += (px[0] + px[1] + px[2]) / 3.0;
      ++n;
    }
  return sum / n;
}

}  // namespace

TEST(EndToEndPanel, DraggingTheBrightnessSliderBrightensThePicture) {
  XvfbServer x;
  ASSERT_TRUE(x.ok());
  AppProcess p(x, std::string(MOSAIC_BIN_DIR) + "/mosaic_testcam");
  ASSERT_TRUE(startedUp(p));
  sleepMs(1000);
  p.xdotool("key --window " + p.windowId() + " s");
  ASSERT_TRUE(p.waitForLine("key 115"));

  double before = liveCellMean(p);
  ASSERT_GT(before, 0) << "no screenshot";

  // The brightness bar lies under the header at the top left; drag it from
  // its left end to past its right end.
  p.xdotool("mousemove 12 117 mousedown 1");
  sleepMs(200);
  for (int x = 40; x <= 320; x += 40) {
    p.xdotool("mousemove " + std::to_string(x) + " 117");
    sleepMs(50);
  }
  p.xdotool("mouseup 1");
  sleepMs(500);

  double after = liveCellMean(p);
  EXPECT_GT(after, before + 40) << "before " << before << ", after " << after;

  p.xdotool("key --window " + p.windowId() + " Escape");
  EXPECT_EQ(p.waitExit(), 0) << p.err();
  // The release after the drag saved the new value.
  std::string saved = readFile(p.dataFolder() + "/_settings.xml");
  EXPECT_NE(saved.find("<value>1.000000</value>"), std::string::npos) << saved;
}
