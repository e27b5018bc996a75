// The real program on a pretend USB webcam (a preloaded library playing
// /dev/video0 under OpenCV's own V4L2 code): the mode it asks for and the
// pictures it takes while recording, the camera pulled out and plugged
// back, and Esc while the camera has stopped answering.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "E2E.h"
#include "PretendWebcam.h"

using namespace testing_support;

namespace {

// Waits until cond holds, checking every 50 ms; false after timeoutMs.
template <typename F>
bool waitUntil(F cond, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (cond()) return true;
    sleepMs(50);
  }
  return cond();
}

int linesStartingWith(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const auto& l : splitLines(text))
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

// No report from AddressSanitizer or UndefinedBehaviorSanitizer (sanitizer
// build).
bool sanitizersQuiet(const std::string& err) {
  return err.find("AddressSanitizer") == std::string::npos && err.find("runtime error") == std::string::npos &&
         err.find("LeakSanitizer") == std::string::npos;
}

// Starts the program on the pretend camera and gives it a second.
::testing::AssertionResult startedOn(AppProcess& p, const PretendWebcam& cam) {
  p.addEnvironment(cam.environment());
  ::testing::AssertionResult started = startedUp(p);
  if (started) sleepMs(1000);
  return started;
}

// Esc ends it as always.
void quit(AppProcess& p) {
  p.xdotool("key --window " + p.windowId() + " Escape");
  EXPECT_EQ(p.waitExit(), 0) << p.err();
  EXPECT_TRUE(sanitizersQuiet(p.err())) << p.err();
}

struct Webcam {
  const char* name;
  const char* modes;
  int jpegWidth, jpegHeight;
  const char* format;
  const char* rate;
  int slowWarnings;
  bool thirty;
};

void PrintTo(const Webcam& c, std::ostream* os) { *os << c.name; }

class EndToEndWebcam : public ::testing::TestWithParam<Webcam> {};

// Two seconds and a half of whole-frame capture, counting the pictures the
// program takes from the camera meanwhile.
TEST_P(EndToEndWebcam, TakesPicturesAtTheCamerasBestRateWhileRecording) {
  const Webcam& c = GetParam();
  PretendWebcam cam(c.modes, c.jpegWidth, c.jpegHeight);
  XvfbServer x;
  ASSERT_TRUE(x.ok());
  AppProcess p(x, std::string(MOSAIC_BIN_DIR) + "/mosaic");
  ASSERT_TRUE(startedOn(p, cam));
  int ox = 0, oy = 0;
  p.windowOrigin(ox, oy);
  ASSERT_EQ(p.xdotool("key --window " + p.windowId() + " z"), 0);
  ASSERT_TRUE(p.waitForLine("key 122")) << p.out();
  ASSERT_EQ(p.xdotool("mousemove --sync " + std::to_string(ox + 640) + " " + std::to_string(oy + 400)), 0);
  const int before = cam.picturesTaken();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(p.xdotool("mousedown 1"), 0);
  sleepMs(2500);
  const int taken = cam.picturesTaken() - before;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(p.xdotool("mouseup 1"), 0);
  ASSERT_TRUE(p.waitForLine(" ++ startRecordstartRecordstartRecordstartRecord ++ ")) << p.out();
  const double perSecond = taken / seconds;
  std::cout << "device took " << cam.lastFormat() << " at " << cam.lastRate() << "; " << perSecond
            << " pictures a second taken while recording\n";

  EXPECT_EQ(cam.lastFormat(), c.format);
  EXPECT_EQ(cam.lastRate(), c.rate);
  EXPECT_EQ(linesStartingWith(p.out(), kSlowCameraPrefix), c.slowWarnings) << p.out();
  if (c.thirty) {
    EXPECT_GT(perSecond, 18);
  } else {
    EXPECT_GT(perSecond, 5);
    EXPECT_LT(perSecond, 13);
  }
  quit(p);
}

INSTANTIATE_TEST_SUITE_P(V4L2, EndToEndWebcam,
                         ::testing::Values(Webcam{"Webcam720p", kWebcam720p, 1280, 720, "MJPG 1280x720", "1/30", 0,
                                                  true},
                                           Webcam{"RawOnlyAtTen", "YUYV:640x480@30 YUYV:1280x720@10/5", 0, 0,
                                                  "YUYV 1280x720", "1/10", 1, false}),
                         [](const ::testing::TestParamInfo<Webcam>& info) { return std::string(info.param.name); });

// The program on the 720p webcam, started and a second in.
class EndToEndOn720pWebcam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(startedOn(p, cam));
  }
  PretendWebcam cam{kWebcam720p, 1280, 720};
  XvfbServer x;
  AppProcess p{x, std::string(MOSAIC_BIN_DIR) + "/mosaic"};
};

TEST_F(EndToEndOn720pWebcam, ThePictureComesBackWhenTheCameraDoes) {
  ASSERT_GT(cam.picturesTaken(), 10);

  cam.set("unplugged");
  ASSERT_TRUE(waitUntil([&] { return p.err().find(kCameraFailed) != std::string::npos; }, 5000)) << p.err();
  sleepMs(4500);  // some attempts to open it again meanwhile
  const int whileGone = cam.picturesTaken();
  cam.set("present");
  ASSERT_TRUE(waitUntil([&] { return p.out().find(kCameraBack) != std::string::npos; }, 10000)) << p.out();
  sleepMs(1000);
  EXPECT_GT(cam.picturesTaken(), whileGone + 15) << "pictures again";
  EXPECT_EQ(cam.lastFormat(), "MJPG 1280x720");
  EXPECT_EQ(cam.lastRate(), "1/30");
  EXPECT_EQ(countLines(splitLines(p.err()), kCameraFailed), 1) << p.err();
  EXPECT_EQ(countLines(splitLines(p.out()), kCameraBack), 1) << p.out();
  EXPECT_TRUE(p.running());

  quit(p);
}

TEST_F(EndToEndOn720pWebcam, EscEndsTheProgramAtOnce) {
  cam.set("stalled");
  sleepMs(500);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(p.xdotool("key --window " + p.windowId() + " Escape"), 0);
  const int status = p.waitExit(20000);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::cout << "Esc to exit with the camera stalled: " << ms << " ms\n";
  EXPECT_EQ(status, 0) << p.err();
  // A liveness bound: OpenCV's own wait for a stalled camera is ten seconds.
  EXPECT_LT(ms, 3000);
  auto lines = splitLines(p.out());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "key 27");
  EXPECT_TRUE(sanitizersQuiet(p.err())) << p.err();
}

}  // namespace
