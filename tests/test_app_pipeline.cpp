// The frame update of the running application: the grey pipeline, whole-frame
// and single-cell capture, crops at moving and edge positions, the delayed
// resync and camera start, and the re-cut of the memory by the preset keys.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>

#include "AppHarness.h"
#include "GridAndKeys.h"

using namespace testing_support;
using namespace grid_and_keys;
using namespace std::chrono_literals;

namespace {

constexpr int W = 1280, H = 720;

// Couples an application with a synthetic camera that the test controls. The harness is declared
// after the camera handle and is therefore destroyed first, so the handle outlives the
// application.
struct CameraHarness {
  std::shared_ptr<SyntheticCameraControl> camera;
  std::unique_ptr<AppHarness> h;
  explicit CameraHarness(AppHarnessOptions o = {}) {
    // The installer runs while the harness below is constructed, so the option has to be set
    // before that, and the camera handle is filled when the constructor returns. The lambda keeps
    // the address of this object.
    o.installCamera = [this] { camera = installSyntheticCamera(SyntheticCameraOptions()); };
    h = std::make_unique<AppHarness>(o);
  }
  // Waits for the camera's first pictures, then runs the app past start-up.
  ::testing::AssertionResult pastStartup() {
    if (!waitForPictures(*camera, 3)) return ::testing::AssertionFailure() << "the camera delivered no pictures";
    // The qualification is needed: inside the struct the plain name finds this member, which takes
    // no argument, and hides the free function.
    grid_and_keys::pastStartup(*h);
    return ::testing::AssertionSuccess();
  }
};

// Pixels of a grey frame that are not synthetic picture `code` through the
// grey pipeline: luma with the BT.601 weights, then the brightness and
// contrast table. OpenCV forms the luma in fixed point, so a luma within a
// hair of a half may round either way: both neighbours count as right.
size_t greyMismatches(const unsigned char* got, int code, float brightness, float contrast) {
  std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
  // The picture is drawn afresh from its code, so the reference does not depend on anything the
  // application has kept.
  renderSyntheticPicture(static_cast<uint32_t>(code), rgb.data(), W, H);
  std::vector<unsigned char> table = levelsTable(brightness, contrast);
  size_t wrong = 0;
  for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
    double luma = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    // A luma of 76.4 accepts the table's entries for 76 and 77. For white the three products may
    // add up to a hair above 255, where ceil gives 256; the min below keeps the index inside the
    // table's 256 entries.
    int low = static_cast<int>(std::floor(luma)), high = static_cast<int>(std::ceil(luma));
    if (got[i] != table[low] && got[i] != table[std::min(high, 255)]) ++wrong;
  }
  return wrong;
}

// ---- capture -----------------------------------------------------------

std::vector<std::vector<unsigned char>> memoryFrames(testApp& a) {
  // The frames are copied out, so the result can still be compared after a key or a further
  // capture has changed the recorder.
  std::vector<std::vector<unsigned char>> frames;
  for (int f = 0; f < a.memoryRecorder.getNumFrames(); ++f)
    frames.push_back(copyOf(a.memoryRecorder.getFrame(f), size_t(a.camWidth) * a.camHeight));
  return frames;
}

TEST(AppCapture, WholeCaptureAppendsTheGreyFrameToTheMemoryAndEachCellsCrop) {
  CameraHarness ch;
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  h.runner().mousePress(700, 400);
  EXPECT_EQ(h.takeLines(), (Lines{"touch down 700 400", " ++ startRecordstartRecordstartRecordstartRecord ++ "}));
  std::vector<int> codes;
  for (int k = 0; k < 8; ++k) {
    // The pause gives the camera time to deliver a new picture between two updates, so that the
    // codes can advance.
    std::this_thread::sleep_for(35ms);
    h.frame();
    std::vector<unsigned char> grey = greyFrame(a);
    ASSERT_EQ(a.memoryRecorder.getNumFrames(), k + 1);
    ASSERT_TRUE(sameBytes(a.memoryRecorder.getFrame(k), grey)) << "memory frame " << k;
    for (int i = 0; i < 12; ++i) {
      const PhotoRecorder& c = a.recorders[i];
      ASSERT_EQ(c.getNumFrames(), k + 1) << "cell " << i;
      // The memory and the cells are checked against the same grey frame, read right after the
      // update, so both must have been fed from one update.
      ASSERT_TRUE(sameBytes(framePixels(c, k).data(), cropOf(grey.data(), W, H, c.getXpos(), c.getYpos(), 320, 240)))
          << "cell " << i << " frame " << k;
    }
    // The code is read back from the grey frame itself, which tells which camera picture the
    // update took. A negative result means that no code could be read.
    int code = readSyntheticFrameCode(grey.data(), W, H, 1, 0, 0);
    ASSERT_GE(code, 0);
    codes.push_back(code);
    EXPECT_EQ(greyMismatches(grey.data(), code, a.brightness, a.contrast), 0u) << "frame " << k;
  }
  h.runner().mouseRelease(700, 400);
  EXPECT_FALSE(a.isRecording);
  // Equal neighbours are allowed, since an update may meet the same picture twice; a smaller code
  // would mean that an older picture came back.
  for (size_t k = 1; k < codes.size(); ++k) EXPECT_GE(codes[k], codes[k - 1]);
  // Eight frames have seven pauses of 35 ms between them, about 245 ms in all. An update that
  // worked through old pictures too slowly would advance the code by less.
  EXPECT_GE(codes.back() - codes.front(), 4) << "the update takes the camera's current picture";
  h.frame(2);
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 8) << "capture ends with the release";
}

// At the finest grids the crops are made on several threads: every cell
// still holds its own rectangle of each frame, whether its clip is its own,
// shared with a copy, emptied on the way, or its place partly past the
// frame's edge or off the grid's lattice.
TEST(AppCapture, EveryCellOfAFineGridHoldsItsRectangleWhateverItsClip) {
  CameraHarness ch;
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  // The grid is set directly, as stepping there by keys would take many rebuilds. Only resetStage
  // makes the cells follow the two numbers: 160 * 90 = 14400 cells of 8 by 8 pixels.
  a.columns = 160;
  a.rows = 90;
  a.resetStage();
  ASSERT_EQ(a.numCells, 14400);
  ASSERT_EQ(a.cellWidth, 8);
  // Capture is switched on by its flag, without a press, so that no pointer handling takes part in
  // this test.
  a.isRecording = true;
  h.frame(3);
  // At x = 1276 only 4 of the cell's 8 columns lie inside the frame. The next cell, at y = 717,
  // keeps 3 of its rows, and the last one, at (1279, 719), a single pixel.
  a.recorders[5].setPosition(1276, 300, false);
  a.recorders[9].setPosition(3, 717, false);
  a.recorders[14399].setPosition(1279, 719, false);
  // The copy is taken in the middle of the capture, so cell 20 goes on recording while another
  // recorder holds the same three frames. The checks after the loop show that the copy neither
  // grew nor changed.
  PhotoRecorder held = a.recorders[20];
  const std::vector<unsigned char> heldFirst = framePixels(held, 0);
  a.recorders[33].clear();
  h.takeLines();
  for (int k = 0; k < 4; ++k) {
    h.frame();
    const std::vector<unsigned char> grey = greyFrame(a);
    for (int i = 0; i < a.numCells; ++i) {
      const PhotoRecorder& c = a.recorders[i];
      // Three frames were recorded before the loop, so after pass k a cell holds 3 + k + 1 of
      // them. Cell 33 was emptied in between and holds only the k + 1 new ones.
      ASSERT_EQ(c.getNumFrames(), i == 33 ? k + 1 : k + 4) << "cell " << i;
      ASSERT_TRUE(sameBytes(framePixels(c, c.getNumFrames() - 1).data(),
                            cropOf(grey.data(), W, H, c.getXpos(), c.getYpos(), 8, 8)))
          << "cell " << i << " at (" << c.getXpos() << ", " << c.getYpos() << "), frame " << k;
    }
  }
  a.isRecording = false;
  EXPECT_EQ(held.getNumFrames(), 3) << "the copy keeps the frames it had";
  EXPECT_TRUE(sameBytes(framePixels(held, 0).data(), heldFirst));
  EXPECT_TRUE(h.invariantsHold());
}

// Without a new picture the update makes its grey frame from the last one
// again, and a running capture records it again.
TEST(AppCapture, AStalledCameraRepeatsItsLastPicture) {
  CameraHarness ch;
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  ch.camera->stopDelivering();
  // A picture already on its way may still arrive after the stop. The pause and the frame after it
  // take that one in before the capture begins, so that the four stalled frames can be equal.
  std::this_thread::sleep_for(80ms);
  h.frame();
  h.runner().mousePress(700, 400);
  h.frame(4);
  ch.camera->resumeDelivering();
  std::this_thread::sleep_for(80ms);
  h.frame();
  h.runner().mouseRelease(700, 400);
  ASSERT_EQ(a.memoryRecorder.getNumFrames(), 5);
  std::vector<std::vector<unsigned char>> frames = memoryFrames(a);
  // Frames 0 to 3 were taken while the camera stood still; frame 4 is the one after it resumed and
  // is checked by its code below.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(frames[k], frames[0]) << "frame " << k;
  int stalled = readSyntheticFrameCode(frames[0].data(), W, H, 1, 0, 0);
  int resumed = readSyntheticFrameCode(frames[4].data(), W, H, 1, 0, 0);
  ASSERT_GE(stalled, 0);
  EXPECT_GT(resumed, stalled);
  // Cell 5 is column 1, row 1 of the start layout, with its corner at (320, 240). Its frame 3 can
  // be compared with memory frame 0 because the stalled frames are equal.
  EXPECT_TRUE(sameBytes(framePixels(a.recorders[5], 3).data(), cropOf(frames[0].data(), W, H, 320, 240, 320, 240)));
}

// Brightness and contrast reach the frames recorded after the change only.
TEST(AppCapture, ALevelsChangeReachesOnlyTheFramesRecordedAfterIt) {
  CameraHarness ch;
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  h.runner().mousePress(700, 400);
  h.frame(3);
  std::vector<std::vector<unsigned char>> before;
  // Copies, not pointers: the check after the capture has to notice if the later levels were
  // applied to frames already stored.
  for (int k = 0; k < 3; ++k) before.push_back(copyOf(a.memoryRecorder.getFrame(k), size_t(W) * H));
  for (int i = 0; i < 8; ++i) h.key('=');
  for (int i = 0; i < 4; ++i) h.key('0');
  // Eight steps of 0.05 from 0 give 0.4 and four give 0.2. The values are rounded to float at each
  // step, hence the tolerance.
  EXPECT_NEAR(a.brightness, 0.4f, 1e-5);
  EXPECT_NEAR(a.contrast, 0.2f, 1e-5);
  h.frame(3);
  h.runner().mouseRelease(700, 400);
  ASSERT_EQ(a.memoryRecorder.getNumFrames(), 6);
  std::vector<unsigned char> table = levelsTable(a.brightness, a.contrast);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(sameBytes(a.memoryRecorder.getFrame(k), before[k])) << k;
  for (int k = 3; k < 6; ++k) {
    const unsigned char* f = a.memoryRecorder.getFrame(k);
    int code = readSyntheticFrameCode(f, W, H, 1, 0, 0);
    ASSERT_GE(code, 0) << "the code stays readable under the table";
    // Pixel (1, 1) lies in a white block of the code and (5, 1) in a black one, so these two show
    // the table's ends, entry 255 and entry 0.
    EXPECT_EQ(f[1 * W + 1], table[255]) << "white block, frame " << k;
    EXPECT_EQ(f[1 * W + 5], table[0]) << "black block, frame " << k;
    EXPECT_EQ(greyMismatches(f, code, a.brightness, a.contrast), 0u) << "frame " << k;
  }
}

TEST(AppCapture, SingleCellCaptureEmptiesThePressedCellAndFeedsItAlone) {
  CameraHarness ch;
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  // Three frames in the memory and in the cells beforehand, so that both the emptying of the
  // pressed cell and the standstill of the others can be seen.
  h.record(700, 400, 3);
  h.key('s');
  h.takeLines();
  // 700 / 320 is column 2 and 400 / 240 is row 1, so the press hits cell 1 * 4 + 2 = 6.
  h.runner().mousePress(700, 400);
  EXPECT_EQ(h.takeLines(), (Lines{"touch down 700 400", "currentRecording 6", "CLEAR320 240"}));
  EXPECT_EQ(a.recorders[6].getNumFrames(), 0);
  EXPECT_TRUE(a.recorders[6].isRecording());
  for (int k = 0; k < 5; ++k) {
    std::this_thread::sleep_for(35ms);
    h.frame();
    // The lines are taken on each pass; otherwise those of earlier frames would pile up and the
    // comparison would fail from the second pass on.
    EXPECT_EQ(h.takeLines(), (Lines{"5", "6"})) << "the single-cell branch of the drawing";
    std::vector<unsigned char> grey = greyFrame(a);
    ASSERT_EQ(a.recorders[6].getNumFrames(), k + 1);
    ASSERT_TRUE(sameBytes(framePixels(a.recorders[6], k).data(), cropOf(grey.data(), W, H, 640, 240, 320, 240))) << k;
    EXPECT_EQ(a.recorders[6].getCurrentFrame(), k) << "the play head stays on the newest frame";
    for (int i = 0; i < 12; ++i)
      if (i != 6) {
        ASSERT_EQ(a.recorders[i].getNumFrames(), 3) << i;
      }
    // In this mode the whole frame is not stored, so the memory keeps its three frames.
    ASSERT_EQ(a.memoryRecorder.getNumFrames(), 3);
  }
  h.runner().mouseRelease(700, 400);
  EXPECT_EQ(h.takeLines(), offsetLines(12, 20));
  for (const auto& c : a.recorders) EXPECT_FALSE(c.isRecording());
  h.frame(2);
  EXPECT_EQ(a.recorders[6].getNumFrames(), 5);
}

// A cell in the middle of a glide records what lies under it at that moment.
// The clock stands still within a frame, so the position after a frame is
// the one its crop was taken at.
TEST(AppCapture, GlidingCellsRecordWhatLiesUnderTheirPresentPosition) {
  AppHarnessOptions o;
  // Short steps of the clock spread a glide over several frames. The 20 frames below advance it by
  // 160 ms, which must be enough for the cells to arrive.
  o.frameMillis = 8;
  CameraHarness ch(o);
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  h.key('d');
  h.frame();
  h.runner().mousePress(1000, 100);  // cell 3, 40 and 100 from its corner
  h.runner().mouseDrag(440, 110);    // its corner at (400, 10): cells 1 and 2 glide right
  h.key('a');                        // the release no longer snaps cell 3
  h.runner().mouseRelease(440, 110);
  h.runner().mousePress(700, 400);
  // Counts the frames in which cell 1 or 2 stood strictly between two slots. With a count of 0 the
  // crops would have been compared at resting places only, and the test would have shown nothing
  // about gliding.
  int between = 0;
  for (int k = 0; k < 20; ++k) {
    h.frame();
    std::vector<unsigned char> grey = greyFrame(a);
    for (int i = 0; i < 12; ++i) {
      const PhotoRecorder& c = a.recorders[i];
      ASSERT_TRUE(sameBytes(framePixels(c, k).data(), cropOf(grey.data(), W, H, c.getXpos(), c.getYpos(), 320, 240)))
          << "cell " << i << " at (" << c.getXpos() << ", " << c.getYpos() << "), frame " << k;
    }
    if (a.recorders[1].getXpos() > 320 && a.recorders[1].getXpos() < 640) ++between;
    if (a.recorders[2].getXpos() > 640 && a.recorders[2].getXpos() < 960) ++between;
  }
  h.runner().mouseRelease(700, 400);
  EXPECT_GT(between, 0) << "some frames were taken mid-glide";
  EXPECT_EQ(a.recorders[1].getXpos(), 640);
  EXPECT_EQ(a.recorders[2].getXpos(), 960);
  // The cell stands off the lattice, where the drag left it: 440 - 40 = 400 across and 110 - 100 =
  // 10 down.
  EXPECT_EQ(a.recorders[3].getXpos(), 400);
  EXPECT_EQ(a.recorders[3].getYpos(), 10);
}

// In the arrange mode cell 0 is dragged so that its corner lands at (x, y);
// the mode is left before the release, so the cell stays there.
void dropCell0At(AppHarness& h, int x, int y) {
  h.key('d');
  h.frame();
  h.runner().mousePress(300, 220);  // cell 0, 300 and 220 from its corner
  // The pointer keeps its distance from the corner, so the drop point may lie outside the window:
  // for a corner at (1279, 719) it is (1579, 939).
  h.runner().mouseDrag(x + 300, y + 220);
  h.key('a');
  h.runner().mouseRelease(x + 300, y + 220);
}

struct EdgeCase {
  const char* name;
  int x, y;  // where cell 0's corner is dropped
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class AppCaptureEdge : public ::testing::TestWithParam<EdgeCase> {};

// A cell dropped past the frame's edge receives the part inside the frame;
// the rest of its frames is 0, whatever the table makes of black.
TEST_P(AppCaptureEdge, ACellPastTheEdgeReceivesOnlyItsInsidePart) {
  const EdgeCase& ec = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  dropCell0At(h, ec.x, ec.y);
  // The position is checked first, because a cell that was snapped or held back at the edge would
  // make the inside part below meaningless.
  ASSERT_EQ(a.recorders[0].getXpos(), ec.x);
  ASSERT_EQ(a.recorders[0].getYpos(), ec.y);
  // Twenty steps of 0.05 lift the brightness from 0 to 1, and the clamp makes the end value exact.
  for (int i = 0; i < 20; ++i) h.key('=');
  ASSERT_EQ(a.brightness, 1.f);
  const unsigned char inside = levelsTable(1.f, a.contrast)[0];
  ASSERT_GT(inside, 0) << "black comes out grey, so the outside part stands apart";
  h.record(700, 400, 3);
  const PhotoRecorder& c = a.recorders[0];
  ASSERT_EQ(c.getNumFrames(), 3);
  for (int f = 0; f < 3; ++f) {
    const std::vector<unsigned char> pixels = framePixels(c, f);
    const unsigned char* p = pixels.data();
    size_t wrong = 0;
    for (int k = 0; k < 240; ++k)
      for (int j = 0; j < 320; ++j) {
        // For a corner at (1000, 500) this leaves 280 by 220 pixels inside the frame, and for
        // (1279, 719) only the cell's first pixel.
        bool in = ec.x + j < W && ec.y + k < H;
        if (p[k * 320 + j] != (in ? inside : 0)) ++wrong;
      }
    EXPECT_EQ(wrong, 0u) << "frame " << f;
  }
  EXPECT_TRUE(h.invariantsHold());
}

// The last row lies exactly against both edges, as 960 + 320 = 1280 and 480 + 240 = 720, and so
// must lose no pixel.
INSTANTIATE_TEST_SUITE_P(Drops, AppCaptureEdge,
                         ::testing::Values(EdgeCase{"right_and_bottom", 1000, 500}, EdgeCase{"right", 1100, 0},
                                           EdgeCase{"bottom", 0, 600}, EdgeCase{"last_pixel", 1279, 719},
                                           EdgeCase{"wholly_inside", 960, 480}),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

TEST(AppCaptureEdgeCamera, TheInsidePartIsTheFramesOwnPixels) {
  CameraHarness ch;
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  dropCell0At(h, 1150, 600);
  h.record(700, 400, 4);
  const PhotoRecorder& c = a.recorders[0];
  ASSERT_EQ(c.getNumFrames(), 4);
  for (int f = 0; f < 4; ++f) {
    // The memory and the cell recorded the same updates, so frame f of one is the source of frame
    // f of the other. Unlike the uniform black of the cases above, camera pictures also reveal a
    // crop taken from the wrong place.
    const unsigned char* whole = a.memoryRecorder.getFrame(f);
    EXPECT_TRUE(sameBytes(framePixels(c, f).data(), cropOf(whole, W, H, 1150, 600, 320, 240))) << f;
  }
}

// ---- the delayed re-offset ---------------------------------------------

struct ResyncCase {
  const char* name;
  int first, second;  // keys 10 updates apart; 0 for none
  int at;             // the update after the second key that resyncs; 0 for none
};

void PrintTo(const ResyncCase& c, std::ostream* os) { *os << c.name; }

class AppResync : public ::testing::TestWithParam<ResyncCase> {};

TEST_P(AppResync, OneRewindAndReoffsetAtThe31stUpdateAfterTheLastKey) {
  const ResyncCase& rc = GetParam();
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 15);
  h.frame();
  if (rc.first) h.key(rc.first);
  h.frame(10);
  if (rc.second) h.key(rc.second);
  // The keys print offset lines of their own; they are dropped here so that the loop sees only the
  // delayed ones.
  h.takeLines();
  // 45 updates go well past the 31st, so a second re-offset soon after the first would be noticed.
  for (int u = 1; u <= 45; ++u) {
    h.frame();
    Lines offsets = linesStartingWith(h.takeLines(), "OFFSET N = ");
    if (u == rc.at) {
      // Expected with the present cell count and shift, as the keys may have changed both: two
      // periods leave a shift of 22.
      ASSERT_EQ(offsets, offsetLines(a.numCells, a.offsetAmount)) << "update " << u;
      for (int i = 0; i < a.numCells; ++i) {
        const PhotoRecorder& c = a.recorders[i];
        int n = c.getNumFrames();
        // With 15 frames and a shift of 22, cell 2 stands at 44 % 15 = 14. Cells emptied by an
        // arrow key have no frames and stand at 0; the test of n also avoids a remainder by zero.
        EXPECT_EQ(c.getCurrentFrame(), n ? (i * a.offsetAmount) % n : 0) << "cell " << i;
      }
    } else {
      ASSERT_TRUE(offsets.empty()) << "update " << u << " printed " << offsets.size() << " offset lines";
    }
  }
  EXPECT_EQ(a.resyncCounter, 31);
}

// The last number counts from the second key. Where that key does not restart the counter, the
// first one still rules: 31 - 10 = 21. A 0 never equals the update number, which starts at 1, so
// those rows expect no re-offset at all.
INSTANTIATE_TEST_SUITE_P(
    Keys, AppResync,
    ::testing::Values(ResyncCase{"two_periods", '.', '.', 31}, ResyncCase{"two_commas", ',', ',', 31},
                      ResyncCase{"period_then_up", '.', OF_KEY_UP, 31},
                      ResyncCase{"left_then_comma", OF_KEY_LEFT, ',', 31}, ResyncCase{"one_right", 0, OF_KEY_RIGHT, 31},
                      ResyncCase{"down_ten_updates_earlier", OF_KEY_DOWN, 0, 21},
                      ResyncCase{"period_then_preset", '.', '1', 21}, ResyncCase{"preset", 0, '1', 0},
                      ResyncCase{"space", 0, ' ', 0}, ResyncCase{"no_key", 0, 0, 0}),
    [](const ::testing::TestParamInfo<ResyncCase>& i) { return std::string(i.param.name); });

// ---- the delayed camera start ------------------------------------------

const char* kRefused = "OF: OF_LOG_ERROR: error: unable to initialize the seq grabber";
const char* kNoCamera = "OF: OF_LOG_ERROR: ofVideoGrabber: no camera could be opened; the picture stays black";

enum class Early { none, press, space };

struct StartCase {
  const char* name;
  bool camera;
  Early early;  // after the fifth update
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class AppCameraStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(AppCameraStart, SecondStartAtThe11thUpdateUnlessAPressOrSpaceCameFirst) {
  const StartCase& sc = GetParam();
  AppHarnessOptions o;
  // Only one of the two handles is filled, depending on the case. Both are declared before the
  // harness, as the installers write to them by reference while it starts.
  std::shared_ptr<SyntheticCameraControl> camera;
  std::shared_ptr<std::atomic<int>> attempts;
  if (sc.camera)
    o.installCamera = [&] { camera = installSyntheticCamera(SyntheticCameraOptions()); };
  else
    o.installCamera = [&] { attempts = installCountingNoCamera(); };
  AppHarness h(o);
  testApp& a = h.app();
  auto opened = [&] { return sc.camera ? camera->timesOpened() : attempts->load(); };
  // The line that gives away a second start: with a camera the repeated start is refused, without
  // one the failed attempt is reported again.
  const char* second = sc.camera ? kRefused : kNoCamera;
  EXPECT_EQ(opened(), 1);
  // Taking the error output also empties it, so each later count covers only the updates since the
  // previous one.
  EXPECT_EQ(countLines(splitLines(h.capture().takeErr()), second), sc.camera ? 0 : 1) << "start-up";

  // The harness has already run one update while starting, so four frames make five.
  h.frame(4);  // five updates
  if (sc.early == Early::press) {
    h.runner().mousePress(700, 400);
    h.runner().mouseRelease(700, 400);
  }
  if (sc.early == Early::space) h.key(' ');
  EXPECT_EQ(a.videoStarted, sc.early == Early::none ? 0 : 1);
  h.frame(5);  // ten updates
  EXPECT_EQ(countLines(splitLines(h.capture().takeErr()), second), 0);
  EXPECT_EQ(a.videoStarted, sc.early == Early::none ? 0 : 1);
  h.frame();  // the 11th
  const bool starts = sc.early == Early::none;
  EXPECT_EQ(countLines(splitLines(h.capture().takeErr()), second), starts ? 1 : 0) << "11th update";
  EXPECT_EQ(a.videoStarted, 1);
  // The refused second start does not open the camera again, so its count stays at 1. Without a
  // camera the second start is a real attempt and raises the count to 2.
  EXPECT_EQ(opened(), sc.camera ? 1 : (starts ? 2 : 1));
  h.frame(30);
  EXPECT_EQ(countLines(splitLines(h.capture().takeErr()), second), 0) << "at most once";
  EXPECT_EQ(opened(), sc.camera ? 1 : (starts ? 2 : 1));
  // The counter stops at 10 instead of running on, also when a press or the space key made the
  // delayed start unnecessary.
  EXPECT_EQ(a.startupFrames, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppCameraStart,
                         ::testing::Values(StartCase{"camera", true, Early::none},
                                           StartCase{"camera_press", true, Early::press},
                                           StartCase{"camera_space", true, Early::space},
                                           StartCase{"no_camera", false, Early::none},
                                           StartCase{"no_camera_press", false, Early::press},
                                           StartCase{"no_camera_space", false, Early::space}),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// ---- the re-cut ----------------------------------------------------------

struct PresetCase {
  int key, columns, rows, cellWidth, cellHeight;
};

void PrintTo(const PresetCase& c, std::ostream* os) { *os << "key " << char(c.key); }

class AppRecut : public ::testing::TestWithParam<PresetCase> {};

TEST_P(AppRecut, EveryNewCellHoldsItsRectangleOfEveryMemoryFrameInOrder) {
  const PresetCase& pc = GetParam();
  CameraHarness ch;
  AppHarness& h = *ch.h;
  ASSERT_TRUE(ch.pastStartup());
  testApp& a = h.app();
  // Frames told apart by their levels as well as by the camera's picture.
  const int n = 15;
  h.runner().mousePress(700, 400);
  for (int k = 0; k < n; ++k) {
    // The brightness is set directly, which prints nothing and runs from 0 to 0.7 over the 15
    // frames. Frames mixed up in the re-cut then differ even if the camera showed one picture
    // twice.
    a.brightness = 0.05f * static_cast<float>(k);
    h.frame();
  }
  h.runner().mouseRelease(700, 400);
  h.frame();
  std::vector<std::vector<unsigned char>> memory = memoryFrames(a);
  ASSERT_EQ(memory.size(), size_t(n));

  // Indexed by cell, then frame, then pixel.
  std::vector<std::vector<std::vector<unsigned char>>> firstCut;
  for (int press = 0; press < 2; ++press) {
    // Has to be taken before the key, as the reset reports the cells that it is about to throw
    // away: the start layout on the first press, the preset's own cells on the second.
    const Lines reset = resetLines(a);
    Lines lines = keyLines(h, pc.key);
    ASSERT_EQ(a.columns, pc.columns);
    ASSERT_EQ(a.rows, pc.rows);
    ASSERT_EQ(a.cellWidth, pc.cellWidth);
    ASSERT_EQ(a.cellHeight, pc.cellHeight);
    const int cells = pc.columns * pc.rows;
    ASSERT_EQ(a.numCells, cells);
    Lines want = concat({{"key " + std::to_string(pc.key)}, reset, {"numMemFrames ----- " + std::to_string(n)}});
    // The cutting goes frame by frame and through the cells within a frame, so the lines repeat a
    // frame's number once per cell. Key 3 prints 15 * 24 = 360 of them.
    for (int f = 0; f < n; ++f)
      for (int i = 0; i < cells; ++i) want.push_back(" returning this frame " + std::to_string(f));
    want = concat({want, offsetLines(cells, 20)});
    EXPECT_EQ(lines, want);

    std::vector<std::vector<std::vector<unsigned char>>> cut;
    for (int i = 0; i < cells; ++i) {
      const PhotoRecorder& c = a.recorders[i];
      ASSERT_EQ(c.getNumFrames(), n) << "cell " << i;
      // Cells are numbered along the rows: under key 1, cell 4 is column 1, row 1, with its corner
      // at (426, 180).
      ASSERT_EQ(c.getXpos(), (i % pc.columns) * pc.cellWidth);
      ASSERT_EQ(c.getYpos(), (i / pc.columns) * pc.cellHeight);
      EXPECT_EQ(c.getAlpha(), 0.f) << "the fade-in restarted";
      cut.emplace_back();
      for (int k = 0; k < n; ++k) {
        std::vector<unsigned char> want =
            cropOf(memory[k].data(), W, H, c.getXpos(), c.getYpos(), pc.cellWidth, pc.cellHeight);
        ASSERT_TRUE(sameBytes(framePixels(c, k).data(), want)) << "cell " << i << " frame " << k;
        cut.back().push_back(want);
      }
    }
    if (press == 0)
      firstCut = cut;
    else
      EXPECT_EQ(cut, firstCut) << "a second press cuts the same clips";

    std::vector<std::vector<unsigned char>> after = memoryFrames(a);
    EXPECT_EQ(after, memory) << "the memory is left as it was";
    h.takeLines();
    h.frame();
    // With 15 frames and the shift of 20, cells 0 to 3 stand at 0, 5, 10 and 0. The frame drawn
    // just before has not yet moved the play heads on.
    for (int i = 0; i < cells; ++i) EXPECT_EQ(a.recorders[i].getCurrentFrame(), (20 * i) % n) << "cell " << i;
  }
  EXPECT_TRUE(h.invariantsHold());
}

INSTANTIATE_TEST_SUITE_P(Presets, AppRecut,
                         ::testing::Values(PresetCase{'1', 3, 4, 426, 180}, PresetCase{'2', 8, 1, 160, 720},
                                           PresetCase{'3', 4, 6, 320, 120}, PresetCase{'4', 1, 16, 1280, 45}),
                         [](const ::testing::TestParamInfo<PresetCase>& i) {
                           return "key_" + std::string(1, static_cast<char>(i.param.key));
                         });

TEST(AppRecutMemory, AfterTheSpaceKeyAPresetCutsNothing) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  h.record(700, 400, 5);
  h.frame();
  const Lines reset = resetLines(a);
  EXPECT_EQ(keyLines(h, ' '), concat({{"key 32", "CLEAR  MEMORY RECORDER 1280 720"}, reset}));
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 0);
  // Computed anew, because the space key has rebuilt the cells since the first list was made.
  const Lines reset2 = resetLines(a);
  EXPECT_EQ(keyLines(h, '2'), concat({{"key 50"}, reset2, {"numMemFrames ----- 0"}, offsetLines(8, 20)}));
  ASSERT_EQ(a.recorders.size(), 8u);
  for (const auto& c : a.recorders) {
    EXPECT_EQ(c.getNumFrames(), 0);
    EXPECT_EQ(c.getAlpha(), 1.f) << "an empty re-cut starts no fade";
  }
  // No capture is running, so further frames must not put anything into the empty cells.
  h.frame(3);
  for (const auto& c : a.recorders) EXPECT_EQ(c.getNumFrames(), 0);
}

// A full memory fills the twelve cells of preset '1' to the brim, evicting
// nothing. The memory is filled directly: 300 captured frames would spend
// minutes drawing composites that this test does not look at.
TEST(AppRecutMemory, AFullMemoryFillsEveryCellWithoutEviction) {
  AppHarness h;
  pastStartup(h);
  testApp& a = h.app();
  std::vector<unsigned char> frame(size_t(W) * H);
  // Ten frames more than the memory holds, so its oldest ones have been evicted before the re-cut
  // and its frame 0 is no longer the first one written.
  for (int f = 0; f < 310; ++f) {
    // The cast keeps the sum modulo 256. Going one pixel, row or frame further changes a byte by
    // 3, 7 or 11, so a crop that is off by one cannot match.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) frame[size_t(y) * W + x] = static_cast<unsigned char>(x * 3 + y * 7 + f * 11);
    a.memoryRecorder.setFromPixels(frame.data(), W, H);
  }
  ASSERT_EQ(a.memoryRecorder.getNumFrames(), 300);
  h.takeLines();
  h.key('1');
  Lines lines = h.takeLines();
  // The index counts from 0: the key's line, the lock line and twelve CLEAR lines come first.
  EXPECT_EQ(findLine(lines, "numMemFrames ----- 300"), 14);
  // 300 frames for 12 cells.
  EXPECT_EQ(linesStartingWith(lines, " returning this frame ").size(), 3600u);
  ASSERT_EQ(a.numCells, 12);
  for (int i = 0; i < 12; ++i) {
    const PhotoRecorder& c = a.recorders[i];
    ASSERT_EQ(c.getNumFrames(), 300) << "cell " << i;
    for (int k = 0; k < 300; k += 1) {
      const unsigned char* whole = a.memoryRecorder.getFrame(k);
      // Equal indices on both sides prove the order as well: a single eviction during the cut
      // would shift the cell's frames against the memory's.
      ASSERT_TRUE(sameBytes(framePixels(c, k).data(), cropOf(whole, W, H, c.getXpos(), c.getYpos(), 426, 180)))
          << "cell " << i << " frame " << k;
    }
  }
  EXPECT_EQ(a.memoryRecorder.getNumFrames(), 300);
}

}  // namespace
