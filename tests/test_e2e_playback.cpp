// The real program with the synthetic camera, driven as an operator would:
// hold the mouse to record, let go, and look at the screen; then drag a cell
// in the arrange mode and read what the program printed.
//
// Every camera picture carries its number as a row of black and white
// blocks. In the composite each block shows, per layer, whether that
// layer's frame had the bit set, so the three frames every cell multiplies
// can be read back from a screenshot.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "E2E.h"

using namespace testing_support;

namespace {

const int kTints[3][3] = {{197, 55, 183}, {255, 216, 50}, {39, 167, 223}};
enum { kMagenta = 0, kYellow = 1, kBlue = 2 };

struct Screen {
  std::vector<unsigned char> rgb;
  int width = 0, height = 0;
  const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Which of the three layers' frames were white at a block of the frame code:
// the composite of a block is the product of the tints of the black layers.
// -1 when the colour is none of the eight products.
int layerBits(const unsigned char* p) {
  int best = -1;
  double bestDistance = 1e9;
  for (int bits = 0; bits < 8; ++bits) {
    double d = 0;
    for (int ch = 0; ch < 3; ++ch) {
      double v = 255;
      for (int l = 0; l < 3; ++l)
        if (!(bits >> l & 1)) v *= kTints[l][ch] / 255.0;
      d += (p[ch] - v) * (p[ch] - v);
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = bits;
    }
  }
  return std::sqrt(bestDistance) < 24 ? best : -1;
}

// The picture numbers of the magenta, yellow and blue layers at the code
// whose top left lies at (x, y) of the screen; false when unreadable
// (covered by a label, the panel or the cursor ring).
bool readLayerCodes(const Screen& s, int x, int y, std::array<int, 3>& codes) {
  if (x < 0 || y < 0 || x + 72 > s.width || y + 4 > s.height) return false;
  auto block = [&](int i) { return layerBits(s.at(x + 4 * i + 2, y + 2)); };
  if (block(0) != 7 || block(1) != 0) return false;
  codes = {0, 0, 0};
  for (int bit = 0; bit < 16; ++bit) {
    int b = block(2 + bit);
    if (b < 0) return false;
    for (int l = 0; l < 3; ++l) codes[l] = codes[l] << 1 | (b >> l & 1);
  }
  return true;
}

// The codes most of a cell's readable lattice points agree on.
bool cellCodes(const Screen& s, int ox, int oy, int k, std::array<int, 3>& codes, int& votes) {
  std::map<std::array<int, 3>, int> seen;
  int cx = (k % 4) * 320, cy = (k / 4) * 240;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 6; ++b) {
      std::array<int, 3> c;
      if (readLayerCodes(s, ox + cx + 80 * a, oy + cy + 40 * b, c)) ++seen[c];
    }
  votes = 0;
  for (auto& [c, n] : seen)
    if (n > votes) {
      votes = n;
      codes = c;
    }
  return votes > 0;
}

int stronglyTinted(const Screen& s, int ox, int oy, int k) {
  int n = 0;
  int cx = (k % 4) * 320, cy = (k / 4) * 240;
  for (int y = cy; y < cy + 240; ++y)
    for (int x = cx; x < cx + 320; ++x) {
      if (ox + x < 0 || oy + y < 0 || ox + x >= s.width || oy + y >= s.height) continue;
      const unsigned char* p = s.at(ox + x, oy + y);
      int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      if (hi - lo > 80) ++n;
    }
  return n;
}

void saveShot(const Screen& s, const std::string& name) {
  const char* dir = getenv("MOSAIC_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  std::string ppm = std::string(dir) + "/" + name + ".ppm";
  if (FILE* f = fopen(ppm.c_str(), "wb")) {
    fprintf(f, "P6\n%d %d\n255\n", s.width, s.height);
    fwrite(s.rgb.data(), 1, s.rgb.size(), f);
    fclose(f);
    std::string png = std::string(dir) + "/" + name + ".png";
    if (system(("convert " + ppm + " " + png + " 2>/dev/null").c_str()) == 0) remove(ppm.c_str());
  }
}

// The lines one drag event of cell 3 to (400, 10) prints on the start grid.
std::vector<std::string> dragOfCellThreeLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    if (i == 3) continue;
    int c = i % 4;
    lines.push_back("hMove -2");
    lines.push_back("test 3 " + std::to_string(c) + " 2nd test = 1");
    if (i == 0) lines.push_back("fail 3 0 2nd test = 1");
    if (i == 1 || i == 2) lines.push_back("updating column " + std::to_string(c));
  }
  for (const char* l : {"snapp1", "snapToGrid 1", "snapp2", "snapToGrid 2"}) lines.push_back(l);
  return lines;
}

TEST(EndToEndPlayback, RecordingPlaysStaggeredCompositesAndADragReflowsTheGrid) {
  XvfbServer x;
  ASSERT_TRUE(x.ok());
  AppProcess p(x, std::string(MOSAIC_BIN_DIR) + "/mosaic_testcam");
  ASSERT_TRUE(startedUp(p));
  sleepMs(1000);

  int ox = 0, oy = 0;
  p.windowOrigin(ox, oy);
  // Without a window manager the window may sit a pixel off the screen.
  auto to = [&](int wx, int wy) { return std::to_string(ox + wx) + " " + std::to_string(oy + wy); };

  // The panel out of the way of the cells' pictures.
  ASSERT_EQ(p.xdotool("key --window " + p.windowId() + " z"), 0);
  ASSERT_TRUE(p.waitForLine("key 122")) << p.out();

  // Two seconds of whole-frame capture.
  ASSERT_EQ(p.xdotool("mousemove --sync " + to(640, 400)), 0);
  ASSERT_EQ(p.xdotool("mousedown 1"), 0);
  sleepMs(2000);
  ASSERT_EQ(p.xdotool("mouseup 1"), 0);
  ASSERT_TRUE(p.waitForLine(" ++ startRecordstartRecordstartRecordstartRecord ++ ")) << p.out();
  sleepMs(800);

  Screen s;
  ASSERT_TRUE(p.screenshot(s.rgb, s.width, s.height));
  saveShot(s, "mosaic_e2e_playback");
  ASSERT_GE(s.width, ox + 1280);
  ASSERT_GE(s.height, oy + 720);
  ASSERT_GE(ox, -1);
  ASSERT_GE(oy, -1);

  std::set<int> moments;
  std::array<int, 3> first3[3];
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE("cell " + std::to_string(k));
    EXPECT_GT(stronglyTinted(s, ox, oy, k), 500) << "a tinted composite";
    std::array<int, 3> codes{};
    int votes = 0;
    ASSERT_TRUE(cellCodes(s, ox, oy, k, codes, votes)) << "no frame code readable";
    EXPECT_GE(votes, 3) << "too few lattice points agree";
    // Three different moments of the clip in one cell.
    EXPECT_NE(codes[kBlue], codes[kMagenta]);
    EXPECT_NE(codes[kBlue], codes[kYellow]);
    EXPECT_NE(codes[kMagenta], codes[kYellow]);
    moments.insert(codes[kBlue]);
    if (k < 3) first3[k] = codes;
    std::cout << "cell " << k << ": pictures " << codes[kMagenta] << " / " << codes[kYellow] << " / " << codes[kBlue]
              << " (magenta / yellow / blue), " << votes << " readings\n";
  }
  // Cells 0, 1 and 2 are 20 frames apart in the loop.
  EXPECT_NE(first3[0][kBlue], first3[1][kBlue]);
  EXPECT_NE(first3[1][kBlue], first3[2][kBlue]);
  EXPECT_NE(first3[0][kBlue], first3[2][kBlue]);
  EXPECT_GE(moments.size(), 3u);

  // Arrange mode; cell 3 dragged in one move until its corner is at (400, 10).
  ASSERT_EQ(p.xdotool("key --window " + p.windowId() + " d"), 0);
  ASSERT_TRUE(p.waitForLine("key 100")) << p.out();
  ASSERT_EQ(p.xdotool("mousemove --sync " + to(1120, 120)), 0);
  ASSERT_EQ(p.xdotool("mousedown 1"), 0);
  ASSERT_TRUE(p.waitForLine("currentRecording 3")) << p.out();
  ASSERT_EQ(p.xdotool("mousemove --sync " + to(560, 130)), 0);
  ASSERT_EQ(p.xdotool("mouseup 1"), 0);
  ASSERT_TRUE(p.waitForLine("snapToGrid 3")) << p.out();
  sleepMs(500);

  auto lines = splitLines(p.out());
  int press = findLine(lines, "currentRecording 3");
  ASSERT_GT(press, 0);
  EXPECT_EQ(lines[press - 1], "touch down 1120 120");
  // The labels' ticker prints from the frame update, between any two events.
  std::vector<std::string> after;
  for (size_t j = press + 1; j < lines.size(); ++j)
    if (lines[j] != "changed") after.push_back(lines[j]);
  const auto want = dragOfCellThreeLines();
  ASSERT_EQ(want.size(), 29u);
  ASSERT_GE(after.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<long>(want.size())), want);
  // Between the drag and the release only the glides of cells 1 and 2 end.
  size_t i = want.size();
  while (i < after.size() && (after[i] == "complete x" || after[i] == "complete y")) ++i;
  ASSERT_LT(i, after.size());
  EXPECT_EQ(after[i], "snapToGrid 3") << "the release's first line";

  ASSERT_EQ(p.xdotool("key --window " + p.windowId() + " Escape"), 0);
  EXPECT_EQ(p.waitExit(), 0) << p.err();
}

}  // namespace
