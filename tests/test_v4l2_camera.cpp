// The camera layer on OpenCV's own V4L2 code in front of a pretend USB
// camera (a preloaded library playing /dev/video0), run in a child process
// that grabs as the frame loop does (camera_probe.cpp).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "E2E.h"
#include "PretendWebcam.h"

using namespace testing_support;

namespace {

struct ProbeRun {
  std::vector<std::string> out, err;
  double seconds = 0;
  // The number after "name " on the probe's line, or -1.
  double value(const std::string& name) const {
    for (const auto& l : out)
      if (l.rfind(name + " ", 0) == 0) return std::atof(l.c_str() + name.size() + 1);
    return -1;
  }
  int count(const std::string& line) const { return countLines(out, line) + countLines(err, line); }
  std::vector<std::string> transitions() const {
    std::vector<std::string> t;
    for (const auto& l : out)
      if (l.rfind("black ", 0) == 0 || l.rfind("picture ", 0) == 0) t.push_back(l.substr(0, l.find(' ')));
    return t;
  }
  std::vector<std::string> startingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& l : out)
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }
};

// Runs the probe for seconds; during(), if given, runs meanwhile on this
// thread (to unplug the camera, for instance).
ProbeRun probe(const PretendWebcam& cam, double seconds, const std::function<void()>& during = {}) {
  TempDir dir;
  ProbeRun run;
  run.seconds = seconds;
  const std::string command = cam.shellPrefix() + CAMERA_PROBE + " " + std::to_string(seconds) + " >" +
                              dir.file("out") + " 2>" + dir.file("err");
  std::thread child([&] { commandOutput(command); });
  if (during) during();
  child.join();
  run.out = splitLines(readFile(dir.file("out")));
  run.err = splitLines(readFile(dir.file("err")));
  return run;
}

void print(const ProbeRun& run) {
  for (const auto& l : run.out) std::cout << "  out: " << l << "\n";
  for (const auto& l : run.err) std::cout << "  err: " << l << "\n";
}

// Mode lists of real cameras, and what the camera should end up giving.
struct ModeCase {
  const char* name;
  const char* modes;
  int jpegWidth, jpegHeight;  // the MJPEG pictures' size, 0 for none
  const char* format;         // as the device last took it
  const char* rate;           // seconds a picture
  const char* warning;        // the slow-camera line, "" for none
  bool thirty;                // some thirty pictures a second, else some ten
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class CameraModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CameraModes, TheCameraGivesTheFrameSizeAsFastAsItCan) {
  const ModeCase& c = GetParam();
  PretendWebcam cam(c.modes, c.jpegWidth, c.jpegHeight);
  const ProbeRun run = probe(cam, 3);
  print(run);
  std::cout << "  device took " << cam.lastFormat() << " at " << cam.lastRate() << "; "
            << run.value("pictures") / run.seconds << " pictures a second\n";
  EXPECT_EQ(cam.lastFormat(), c.format);
  EXPECT_EQ(cam.lastRate(), c.rate);
  const auto slow = run.startingWith(kSlowCameraPrefix);
  if (*c.warning) {
    EXPECT_EQ(slow, std::vector<std::string>{std::string("OF: OF_LOG_WARNING: ") + c.warning});
  } else {
    EXPECT_TRUE(slow.empty());
  }
  EXPECT_TRUE(run.err.empty());
  const double perSecond = run.value("pictures") / run.seconds;
  if (c.thirty) {
    EXPECT_GT(perSecond, 18) << "fewer pictures than a camera at thirty gives";
  } else {
    EXPECT_GT(perSecond, 5);
    EXPECT_LT(perSecond, 13) << "more pictures than a camera at ten gives";
  }
}

INSTANTIATE_TEST_SUITE_P(
    V4L2, CameraModes,
    ::testing::Values(ModeCase{"Webcam720p", kWebcam720p, 1280, 720, "MJPG 1280x720", "1/30", "", true},
                      ModeCase{"MjpegOnly", "MJPG:640x480@30/15 MJPG:1280x720@30/15", 1280, 720, "MJPG 1280x720",
                               "1/30", "", true},
                      ModeCase{"RawAtThirtyBeforeMjpeg", "MJPG:1280x720@60/30 YUYV:1280x720@60/30/15", 0, 0,
                               "YUYV 1280x720", "1/30", "", true},
                      ModeCase{"RawOnlyAtTen", "YUYV:640x480@30 YUYV:1280x720@10/5", 0, 0, "YUYV 1280x720", "1/10",
                               "ofVideoGrabber: the camera gives 1280x720 at only 10 frames a second", false},
                      ModeCase{"No720p", "YUYV:640x480@30 MJPG:960x540@30/15 MJPG:1920x1080@30", 960, 540,
                               "MJPG 960x540", "1/30", "", true},
                      ModeCase{"EmptyList", "", 0, 0, "YUYV 640x480", "1/30", "", true},
                      ModeCase{"UndecodableFormatAndNoRates", "H264:1280x720@30 YUYV:1280x720@", 0, 0, "YUYV 1280x720",
                               "1/30", "", true}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Pulled out for a few seconds and plugged back: black meanwhile, one report
// each way, the picture back in the same mode. Opening the missing camera is
// made slow, and the frame loop never waits for it.
TEST(V4L2Camera, UnpluggedAndPluggedBackThePictureReturns) {
  PretendWebcam cam(kWebcam720p, 1280, 720);
  cam.slowFailedOpens(1500);
  const ProbeRun run = probe(cam, 11, [&] {
    sleepMs(2000);
    cam.set("unplugged");
    sleepMs(4000);
    cam.set("present");
  });
  print(run);
  std::cout << "  slowest grabFrame " << run.value("slowest grab") << " ms\n";
  EXPECT_EQ(run.transitions(), (std::vector<std::string>{"picture", "black", "picture"}));
  EXPECT_EQ(run.count(kCameraFailed), 1);
  EXPECT_EQ(countLines(run.err, kCameraFailed), 1);
  EXPECT_EQ(countLines(run.out, kCameraBack), 1);
  EXPECT_EQ(run.err.size(), 1u);
  EXPECT_EQ(run.out.size(), 7u) << "transitions, the return and the probe's three lines only";
  EXPECT_EQ(cam.lastFormat(), "MJPG 1280x720");
  EXPECT_EQ(cam.lastRate(), "1/30");
  // Far below an attempt to open the missing camera (1.5 s); a liveness
  // bound, not a speed figure.
  EXPECT_LT(run.value("slowest grab"), 500);
  EXPECT_GT(run.value("pictures"), 30);
}

// The probe for seconds, the camera stalling a second in.
ProbeRun probeStallingAfterASecond(PretendWebcam& cam, double seconds) {
  const ProbeRun run = probe(cam, seconds, [&] {
    sleepMs(1000);
    cam.set("stalled");
  });
  print(run);
  return run;
}

// A camera that stops answering inside a read: closing gives it up at once
// instead of waiting out OpenCV's timeout of several seconds.
TEST(V4L2Camera, ClosingDoesNotWaitForAStalledCamera) {
  PretendWebcam cam(kWebcam720p, 1280, 720);
  const ProbeRun run = probeStallingAfterASecond(cam, 2.5);
  std::cout << "  close took " << run.value("close") << " ms\n";
  EXPECT_EQ(run.transitions(), std::vector<std::string>{"picture"}) << "a stalled camera keeps its last picture";
  EXPECT_TRUE(run.err.empty());
  ASSERT_GE(run.value("close"), 0);
  EXPECT_LT(run.value("close"), 3000);
}

// Stalled for good: OpenCV gives up on its read after ten seconds, the
// camera counts as lost, and opening it again succeeds but brings no
// picture. One report, no return, no line per attempt.
TEST(V4L2Camera, ACameraStalledForGoodIsReportedLostOnce) {
  PretendWebcam cam(kWebcam720p, 1280, 720);
  const ProbeRun run = probeStallingAfterASecond(cam, 26);
  EXPECT_EQ(run.transitions(), (std::vector<std::string>{"picture", "black"}));
  EXPECT_EQ(run.err, std::vector<std::string>{kCameraFailed});
  EXPECT_EQ(countLines(run.out, kCameraBack), 0);
  EXPECT_GE(countLines(cam.log(), "open"), 3) << "opened again meanwhile";
}

}  // namespace
