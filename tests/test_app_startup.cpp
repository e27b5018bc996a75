// Start-up of the application object, the frame loop around it and the
// window's effect on the picture.

#include <gtest/gtest.h>

#include "AppHarness.h"
#include "ofGraphics.h"

using namespace testing_support;

namespace {

// Line i carries i * shift, so offsetLines(12, 20) runs from "OFFSET N = 0" to "OFFSET N = 220".
std::vector<std::string> offsetLines(int count, int shift) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("OFFSET N = " + std::to_string(i * shift));
  return lines;
}

// rfind with position 0 can match nowhere but at the start of the line, so text that merely
// contains the prefix further on is left out. The order of the lines is kept.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

}  // namespace

TEST(AppStartup, WithoutSettingsFileReportsAndBuildsTheStartLayout) {
  AppHarness h;
  auto lines = splitLines(h.capture().out());
  int cantLoad = findLine(lines, "can't load ");
  int setupLine = findLine(lines, " SETUP ");
  // Once cantLoad is known to be 0 or more, the next check also rules out a missing SETUP line,
  // because findLine gives -1 for no match.
  ASSERT_GE(cantLoad, 0);
  ASSERT_GT(setupLine, cantLoad);
  EXPECT_EQ(findLine(lines, "loaded"), -1);
  EXPECT_EQ(cantLoad, 0) << "the settings file is the first thing start-up reads";

  // One line per cell, 20 apart. Comparing the whole vector checks their count and order as well
  // as their numbers.
  EXPECT_EQ(linesStartingWith(lines, "OFFSET N = "), offsetLines(12, 20));

  testApp& a = h.app();
  EXPECT_EQ(a.camWidth, 1280);
  EXPECT_EQ(a.camHeight, 720);
  EXPECT_EQ(a.columns, 4);
  EXPECT_EQ(a.rows, 3);
  EXPECT_EQ(a.cellWidth, 320);
  EXPECT_EQ(a.cellHeight, 240);
  EXPECT_EQ(a.numCells, 12);
  // Fatal on purpose, because the loop below indexes twelve recorders.
  ASSERT_EQ(a.recorders.size(), 12u);
  // Cells are numbered along the rows: k = 6 is column 2, row 1, with its corner at (640, 240).
  for (int k = 0; k < 12; ++k) {
    PhotoRecorder& c = a.recorders[k];
    EXPECT_EQ(c.getColumn(), k % 4) << k;
    EXPECT_EQ(c.getRow(), k / 4) << k;
    EXPECT_EQ(c.getXpos(), (k % 4) * 320) << k;
    EXPECT_EQ(c.getYpos(), (k / 4) * 240) << k;
    EXPECT_EQ(c.getNumFrames(), 0) << k;
    EXPECT_EQ(c.getCurrentFrame(), 0) << k;
  }
  EXPECT_EQ(a.currentRecording, -1);
  EXPECT_EQ(a.offsetAmount, 20);
  EXPECT_TRUE(a.recordEnabled);
  EXPECT_TRUE(a.recordWholeFrame);
  EXPECT_FALSE(a.isRecording);
  EXPECT_FALSE(a.mouseIsDown);
  EXPECT_TRUE(a.guiVisible);
  EXPECT_FALSE(a.showCursor);
  EXPECT_FALSE(a.showGrid);
  EXPECT_EQ(a.colorMode, 1);
  EXPECT_EQ(a.frameRate, 30);
  EXPECT_EQ(ofGetTargetFrameRate(), 30);
  EXPECT_EQ(a.videoStarted, 0);
  EXPECT_EQ(a.resyncCounter, 31) << "no resync before the first shift or arrow key";
  EXPECT_EQ(a.startupFrames, 1) << "setup is followed by one update";
  EXPECT_EQ(a.movieFolder, "");
}

// loads picks which of the two start-up messages must appear. movieFolder is the value expected
// afterwards: the file's own, "data" when the file parses without that key, and empty when it does
// not parse.
struct SettingsCase {
  const char* name;
  std::string xml;
  bool loads;
  const char* movieFolder;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class AppStartupSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(AppStartupSettings, ReadsItsKeysButAlwaysStartsAtFourByThree) {
  const SettingsCase& c = GetParam();
  AppHarnessOptions o;
  o.writeSettings = true;
  o.settingsXml = c.xml;
  AppHarness h(o);
  auto lines = splitLines(h.capture().out());
  // The message that fits the case must be the first line, and the check after it makes sure that
  // the other message is absent.
  int first = findLine(lines, c.loads ? "loaded" : "can't load ");
  ASSERT_EQ(first, 0);
  EXPECT_EQ(findLine(lines, c.loads ? "can't load " : "loaded"), -1);
  EXPECT_GT(findLine(lines, " SETUP "), first);
  EXPECT_EQ(h.app().movieFolder, c.movieFolder);
  EXPECT_EQ(h.app().columns, 4);
  EXPECT_EQ(h.app().rows, 3);
  EXPECT_EQ(h.app().cellWidth, 320);
  EXPECT_EQ(h.app().cellHeight, 240);
  EXPECT_EQ(h.app().recorders.size(), 12u);
}

// The binary case gives its length, 11, because a string built from the bare literal would end at
// the embedded zero byte. The grid sizes in the files differ from 4 by 3, so a start-up that
// applied them would fail the test.
INSTANTIATE_TEST_SUITE_P(
    Files, AppStartupSettings,
    ::testing::Values(
        SettingsCase{"other_grid",
                     "<settings><movieFolder>movies</movieFolder><columns>8</columns><rows>1</rows></settings>", true,
                     "movies"},
        SettingsCase{"keys_missing", "<settings></settings>", true, "data"},
        SettingsCase{"malformed", "<settings><columns>8</columns", false, ""}, SettingsCase{"empty", "", false, ""},
        SettingsCase{"binary", std::string("\x01\xff\xfe\x00garbage", 11), false, ""},
        SettingsCase{"huge_numbers", "<settings><columns>99999999999999999999</columns><rows>-7</rows></settings>",
                     true, "data"},
        SettingsCase{"stray_line_after_it", "<settings><movieFolder>movies</movieFolder></settings>\n~\n", true,
                     "movies"},
        SettingsCase{"padded_with_zeros",
                     "<settings><movieFolder>movies</movieFolder></settings>" + std::string(512, '\0'), true,
                     "movies"}),
    [](const ::testing::TestParamInfo<SettingsCase>& i) { return std::string(i.param.name); });

TEST(AppStartup, FirstFrameIsClearedBlackAndEveryLaterOneWhite) {
  AppHarness h;
  // Three columns leave a two-pixel strip at the right that no cell covers,
  // so the clear colour shows there.
  h.key('1');
  EXPECT_EQ(ofGetBackground().r, 0);
  h.frame();
  int rgb[3];
  // Three columns of 426 pixels end at 1278, which leaves pixel columns 1278 and 1279 uncovered;
  // this reads the outer one.
  h.runner().pixel(1279, 360, rgb);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
  // The first frame is already drawn, so i = 0 is frame 2 and the loop ends with frame 4.
  for (int i = 0; i < 3; ++i) {
    h.frame();
    h.runner().pixel(1279, 360, rgb);
    EXPECT_EQ(rgb[0], 255) << "frame " << i + 2;
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
  }
}

TEST(AppStartup, WindowSizeChangesOnlyTheDrawScale) {
  AppHarness h;
  h.frame();
  EXPECT_FLOAT_EQ(h.app().drawScale, 1.f);
  struct Size {
    int w, h;
    float scale;
  };
  // The scale follows the height alone: 640x480 expects 480 / 720 = 0.667, although its width
  // would give 0.5, and 1440x900 expects 900 / 720 = 1.25.
  for (Size s : {Size{1440, 900, 1.25f}, Size{640, 480, 480.f / 720.f}, Size{1280, 720, 1.f}, Size{2560, 1440, 2.f}}) {
    h.runner().resize(s.w, s.h);
    h.frame();
    testApp& a = h.app();
    EXPECT_FLOAT_EQ(a.drawScale, s.scale) << s.w << "x" << s.h;
    EXPECT_EQ(a.camWidth, 1280);
    EXPECT_EQ(a.camHeight, 720);
    EXPECT_EQ(a.cellWidth, 320);
    EXPECT_EQ(a.cellHeight, 240);
    ASSERT_EQ(a.recorders.size(), 12u);
    // Cell 5 is column 1, row 1, so its corner stays at (320, 240) in unscaled pixels whatever the
    // window size.
    EXPECT_EQ(a.recorders[5].getXpos(), 320);
    EXPECT_EQ(a.recorders[5].getYpos(), 240);
  }
}

TEST(AppStartup, EveryKeyPrintsItsCodeAndEscEndsTheRun) {
  AppHarness h;
  h.frame();
  // Takes away what start-up and the first frame printed, so that the exact comparisons below see
  // the key's line alone.
  h.takeLines();
  h.key('A');
  EXPECT_EQ(h.takeLines(), std::vector<std::string>{"key 65"});
  EXPECT_FALSE(h.runner().exitRequested());
  h.key(27);
  EXPECT_EQ(h.takeLines(), std::vector<std::string>{"key 27"});
  EXPECT_TRUE(h.runner().exitRequested());
}

TEST(AppStartup, PointerEventsBeforeTheFirstFrameAreNotDelivered) {
  AppHarness h;
  h.takeLines();
  h.runner().mousePress(100, 100);
  h.runner().mouseMove(100, 100);
  EXPECT_TRUE(h.takeLines().empty());
  EXPECT_FALSE(h.app().mouseIsDown);
  EXPECT_FALSE(h.app().showCursor);
  // The same move gets through after one frame, which shows that the silence above came from the
  // missing frame and not from the event.
  h.frame();
  h.runner().mouseMove(100, 100);
  EXPECT_TRUE(h.app().showCursor);
}

TEST(AppStartup, WithoutACameraAHundredFramesRecordBlack) {
  AppHarness h;
  h.frame();
  h.runner().mousePress(640, 360);
  // The button stays down for all of these frames, and each of them must add one frame to the
  // memory and to every cell.
  h.frame(100);
  h.runner().mouseRelease(640, 360);
  h.frame();
  testApp& a = h.app();
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 100);
  for (auto& c : a.recorders) {
    ASSERT_EQ(c.getNumFrames(), 100);
    const std::vector<unsigned char> f = framePixels(c, 99);
    // 997 is 3 * 320 + 37, so in a cell 320 wide each sample lands 37 columns further on, and the
    // samples spread over the picture instead of staying in one column.
    for (int i = 0; i < c.getWidth() * c.getHeight(); i += 997) ASSERT_EQ(f[i], 0);
  }
  EXPECT_TRUE(h.invariantsHold());
}
