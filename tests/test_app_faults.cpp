// Faults from outside the program, met by the whole application: each is
// reported once, in the log format, and the installation runs on.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AppHarness.h"
#include "SyntheticCamera.h"

using namespace testing_support;

namespace {

int countContaining(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// The installation still works: a whole recording lands in memory and cells,
// and the cells play it back.
void expectStillRecords(AppHarness& h) {
  int before = h.app().memoryRecorder.getNumFrames();
  h.record(640, 360, 25);
  h.frame(3);
  EXPECT_EQ(h.app().memoryRecorder.getNumFrames(), std::min(before + 25, 300));
  for (auto& c : h.app().recorders) EXPECT_GE(c.getNumFrames(), 25);
  EXPECT_TRUE(h.invariantsHold());
}

}  // namespace

TEST(AppFaults, CameraThatStopsAndThenVanishesIsReportedOnce) {
  std::shared_ptr<SyntheticCameraControl> control;
  AppHarnessOptions o;
  o.installCamera = [&] { control = installSyntheticCamera(SyntheticCameraOptions{}); };
  AppHarness h(o);
  h.frame(12);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  h.frame();
  // Pictures arrive: the grey frame is not black.
  const unsigned char* grey = h.app().grayImage.getPixels();
  long sum = 0;
  for (int i = 0; i < 1280 * 720; i += 101) sum += grey[i];
  EXPECT_GT(sum, 0);

  control->stopDelivering();
  h.frame(30);
  control->vanish();
  control->resumeDelivering();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.frame();
  }
  auto err = splitLines(h.capture().err());
  EXPECT_EQ(countContaining(err, "camera stopped delivering"), 1) << h.capture().err();
  for (const auto& l : err)
    if (l.find("camera") != std::string::npos) {
      EXPECT_EQ(l.rfind("OF: OF_LOG_", 0), 0u) << l;
    }
  h.frame(5);
  grey = h.app().grayImage.getPixels();
  sum = 0;
  for (int i = 0; i < 1280 * 720; i += 101) sum += grey[i];
  EXPECT_EQ(sum, 0) << "an unplugged camera leaves a black picture";
  expectStillRecords(h);
  EXPECT_EQ(countContaining(splitLines(h.capture().err()), "camera stopped delivering"), 1);
}

struct DataFault {
  const char* name;
  const char* file;
  const char* content;  // nullptr: the file is removed
  const char* report;   // part of the report line expected on stderr
  // The font's absence is reported at every measure and draw, as its users
  // ask; the movie's once.
  bool once;
};

void PrintTo(const DataFault& f, std::ostream* os) { *os << f.name; }

class AppDataFaults : public ::testing::TestWithParam<DataFault> {};

TEST_P(AppDataFaults, AreReportedAndTheInstallationRunsOn) {
  const DataFault& f = GetParam();
  AppHarnessOptions o;
  o.prepareData = [&f](DataFolder& folder) {
    std::string path = folder.file(f.file);
    if (f.content)
      writeFile(path, f.content);
    else
      std::remove(path.c_str());
  };
  AppHarness h(o);
  h.frame(40);
  auto err = splitLines(h.capture().err());
  if (f.once) {
    EXPECT_EQ(countContaining(err, f.report), 1) << h.capture().err();
  } else {
    EXPECT_GE(countContaining(err, f.report), 1) << h.capture().err();
  }
  for (const auto& l : err) EXPECT_EQ(l.rfind("OF: OF_LOG_", 0), 0u) << l;
  expectStillRecords(h);
}

INSTANTIATE_TEST_SUITE_P(Files, AppDataFaults,
                         ::testing::Values(DataFault{"movie_missing", "vancouver.mp4", nullptr, "vancouver.mp4", true},
                                           DataFault{"movie_corrupt", "vancouver.mp4", "this is not a movie",
                                                     "vancouver.mp4", true},
                                           DataFault{"font_missing", "akkurat-light-webfont.ttf", nullptr,
                                                     "akkurat-light-webfont.ttf", false},
                                           DataFault{"font_corrupt", "akkurat-light-webfont.ttf",
                                                     "\x01\x01\x01\x01garbage", "akkurat-light-webfont.ttf", false}),
                         [](const ::testing::TestParamInfo<DataFault>& i) { return std::string(i.param.name); });
