// The camera layer (with a synthetic camera, and with none at all) and the
// movie player (with the built movie and with broken files).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "SyntheticCamera.h"
#include "TestSupport.h"
#include "ofAppInternal.h"
#include "ofUtils.h"
#include "ofVideo.h"

using namespace testing_support;

namespace {

// The tests compare these strings with whole lines of captured stderr, prefix included, so a
// change of wording in the camera layer has to be made here too.
const std::string kNoCamera = "OF: OF_LOG_ERROR: ofVideoGrabber: no camera could be opened; the picture stays black";
const std::string kCameraFailed =
    "OF: OF_LOG_ERROR: ofVideoGrabber: the camera stopped delivering pictures; the picture stays black";
const std::string kSeqGrabber = "OF: OF_LOG_ERROR: error: unable to initialize the seq grabber";

bool allZero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The cast comes first so that the whole product is computed in size_t. With a row number as h it
// is also the byte offset of that row, as in the crop copy of the last test.
size_t rgbSize(int w, int h) { return static_cast<size_t>(w) * h * 3; }

// Grabs until a new picture comes (or about two seconds pass).
bool grabNew(ofVideoGrabber& g) {
  // A grab may come back without a picture, hence the polling. On true the new picture is still
  // the one in g's pixels, as no further grab follows it.
  for (int i = 0; i < 400; ++i) {
    g.grabFrame();
    if (g.isFrameNew()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits until cond holds (or about two seconds pass).
bool waitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 400; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more look after the last sleep, so that a condition met during those final milliseconds
  // still counts.
  return cond();
}

// Stops the source and lets a picture already being made arrive.
void settle(SyntheticCameraControl& control) {
  // Once this returns, framesDelivered() should stand still, so a test can name the newest picture
  // as that count minus one.
  control.stopDelivering();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

// Reads the frame number drawn at the top left corner. Numbers start at 0 and keep their low 16
// bits; the tests take a negative result as no readable number.
int code(ofVideoGrabber& g) { return readSyntheticFrameCode(g.getPixels(), g.getWidth(), g.getHeight(), 3, 0, 0); }

class Grabber : public ::testing::Test {
 protected:
  // GoogleTest runs this even after a failed ASSERT has left the test early, so no test inherits
  // the camera of the one before.
  void TearDown() override { uninstallSyntheticCamera(); }
};

TEST_F(Grabber, NoCameraGivesABlackPictureAndOneReport) {
  // With a real device present initGrabber could succeed, and the expectations below would say
  // nothing about the missing camera.
  if (fileExists("/dev/video0")) GTEST_SKIP() << "a camera is attached here";
  uninstallSyntheticCamera();
  ofVideoGrabber g;
  // The picture buffer exists only from initGrabber on. Even a failed initGrabber creates it in
  // the requested size, as checked further down.
  EXPECT_EQ(g.getPixels(), nullptr);
  g.grabFrame();  // before initGrabber: nothing to do, nothing to crash

  // Capturing starts before initGrabber and spans the five grabs, so a report repeated per grab
  // would show up as extra lines.
  CaptureOutput cap;
  EXPECT_FALSE(g.initGrabber(1280, 720, true));
  for (int i = 0; i < 5; ++i) g.grabFrame();
  ASSERT_NE(g.getPixels(), nullptr);
  EXPECT_TRUE(allZero(g.getPixels(), rgbSize(1280, 720)));
  EXPECT_FALSE(g.isFrameNew());
  EXPECT_EQ(g.getWidth(), 1280);
  EXPECT_EQ(g.getHeight(), 720);
  // OpenCV says nothing of its own.
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(splitLines(cap.err()), std::vector<std::string>{kNoCamera});
}

TEST_F(Grabber, ASecondAttemptAfterAFailedOneOpensTheCamera) {
  SyntheticCameraOptions failing;
  failing.failToOpen = true;
  installSyntheticCamera(failing);
  ofVideoGrabber g;
  {
    CaptureOutput cap;
    EXPECT_FALSE(g.initGrabber(64, 48));
    g.grabFrame();
    EXPECT_TRUE(allZero(g.getPixels(), rgbSize(64, 48)));
    EXPECT_EQ(splitLines(cap.err()), std::vector<std::string>{kNoCamera});
  }
  // The same grabber is used again without close(): a failed attempt must not count as an open
  // camera, which would make the next initGrabber refuse. The new size also checks that the 64 by
  // 48 buffer is replaced.
  auto control = installSyntheticCamera(SyntheticCameraOptions());
  CaptureOutput cap;
  EXPECT_TRUE(g.initGrabber(160, 120));
  ASSERT_TRUE(grabNew(g));
  EXPECT_EQ(control->requestedWidth(), 160);
  EXPECT_EQ(control->requestedHeight(), 120);
  EXPECT_GE(code(g), 0);
  EXPECT_EQ(cap.err(), "");
}

TEST_F(Grabber, HandsOverTheLatestPictureAndRepeatsItWhenNoneCame) {
  auto control = installSyntheticCamera(SyntheticCameraOptions());
  ofVideoGrabber g;
  ASSERT_TRUE(g.initGrabber(320, 240));
  // Until a grab takes a picture there is none: black.
  EXPECT_TRUE(allZero(g.getPixels(), rgbSize(320, 240)));

  ASSERT_TRUE(grabNew(g));
  // The wait below lets at least five newer pictures go by ungrabbed. If first is 2, it ends at 8
  // delivered pictures, the newest being number 7, whereas a queue would hand out number 3 next.
  const int first = code(g);
  EXPECT_GE(first, 0);

  // Pictures made while nobody grabs are not queued: the grab takes the newest.
  ASSERT_TRUE(waitFor([&] { return control->framesDelivered() >= first + 6; }));
  settle(*control);
  // Read after settle(), since a picture arriving between this count and the grab would make the
  // expected number one too low.
  const long delivered = control->framesDelivered();
  g.grabFrame();
  EXPECT_TRUE(g.isFrameNew());
  EXPECT_EQ(code(g), delivered - 1);

  // A copy is needed because getPixels() points into the grabber's own buffer. The loop checks
  // both that the address stays and that the bytes do.
  std::vector<unsigned char> before(g.getPixels(), g.getPixels() + rgbSize(320, 240));
  const unsigned char* buffer = g.getPixels();
  for (int i = 0; i < 3; ++i) {
    g.grabFrame();
    EXPECT_FALSE(g.isFrameNew());
    EXPECT_EQ(g.getPixels(), buffer);
    EXPECT_EQ(0, std::memcmp(g.getPixels(), before.data(), before.size()));
  }

  control->resumeDelivering();
  ASSERT_TRUE(grabNew(g));
  EXPECT_GT(code(g), delivered - 1);
}

TEST_F(Grabber, ASourceThatNeverDeliversDoesNotHoldUpTheFrameLoop) {
  auto control = installSyntheticCamera(SyntheticCameraOptions());
  // Stopped before initGrabber, so not even a first picture can slip through; the count of 0 after
  // the loop confirms it. A grab that waited for a picture would get stuck in the loop.
  control->stopDelivering();
  ofVideoGrabber g;
  ASSERT_TRUE(g.initGrabber(320, 240));
  for (int i = 0; i < 100; ++i) {
    g.grabFrame();
    ASSERT_FALSE(g.isFrameNew());
    ASSERT_TRUE(allZero(g.getPixels(), rgbSize(320, 240)));
  }
  EXPECT_EQ(control->framesDelivered(), 0);
  control->resumeDelivering();
  ASSERT_TRUE(grabNew(g));
  EXPECT_GE(code(g), 0);
  // Only an upper bound, because the source is running again and may have delivered more pictures
  // since the grab.
  EXPECT_LT(code(g), control->framesDelivered());
}

TEST_F(Grabber, ScalesPicturesOfAnotherSize) {
  // The camera delivers 640 by 360 whatever is asked of it, so the grabber has to scale to the 320
  // by 180 requested below.
  SyntheticCameraOptions big;
  big.width = 640;
  big.height = 360;
  auto control = installSyntheticCamera(big);
  ofVideoGrabber g;
  ASSERT_TRUE(g.initGrabber(320, 180));
  EXPECT_EQ(control->requestedWidth(), 320);
  ASSERT_TRUE(grabNew(g));
  settle(*control);
  g.grabFrame();
  // The number of the picture the grabber now holds. It lets the test render the same picture at
  // full size and work out the expected result itself.
  const uint32_t k = static_cast<uint32_t>(control->framesDelivered() - 1);

  // Half the size: each pixel is the mean of its 2 by 2 pixels at full size.
  std::vector<unsigned char> full(rgbSize(640, 360));
  renderSyntheticPicture(k, full.data(), 640, 360);
  const unsigned char* px = g.getPixels();
  int worst = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        // Pixel x = 2, y = 1 of the small picture covers columns 4 and 5 of rows 2 and 3 of the
        // large one.
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += full[((2 * y + dy) * 640 + 2 * x + dx) * 3 + ch];
        // The integer division cuts off the fraction: a sum of 7 gives 1, where a scaler that
        // rounds gives 2. That is why a difference of 1 is allowed at the end.
        int diff = std::abs(px[(y * 320 + x) * 3 + ch] - sum / 4);
        worst = std::max(worst, diff);
      }
  EXPECT_LE(worst, 1);
}

TEST_F(Grabber, ASecondInitialisationIsRefusedAndTheCameraRunsOn) {
  auto control = installSyntheticCamera(SyntheticCameraOptions());
  ofVideoGrabber g;
  ASSERT_TRUE(g.initGrabber(320, 240));
  ASSERT_TRUE(grabNew(g));
  const int before = code(g);
  {
    CaptureOutput cap;
    // A running camera refuses a second initGrabber even for the same size, unlike a failed or
    // closed one, which may be opened again.
    EXPECT_FALSE(g.initGrabber(320, 240, true));
    EXPECT_EQ(splitLines(cap.err()), std::vector<std::string>{kSeqGrabber});
    EXPECT_EQ(cap.out(), "");
  }
  // One opening in total shows that the refusal comes before a second source is opened, and one
  // open source that the first was not dropped.
  EXPECT_EQ(control->timesOpened(), 1);
  EXPECT_EQ(control->openSources(), 1);
  ASSERT_TRUE(grabNew(g));
  EXPECT_GT(code(g), before);
}

TEST_F(Grabber, ACameraThatStallsKeepsItsLastPictureAndOneThatFailsGoesBlack) {
  auto control = installSyntheticCamera(SyntheticCameraOptions());
  ofVideoGrabber g;
  ASSERT_TRUE(g.initGrabber(320, 240));
  ASSERT_TRUE(grabNew(g));
  // Without settling, a late picture could replace the saved one during the ten grabs below and
  // fail the comparison.
  settle(*control);
  g.grabFrame();
  std::vector<unsigned char> last(g.getPixels(), g.getPixels() + rgbSize(320, 240));
  ASSERT_FALSE(allZero(last.data(), last.size()));

  // Capturing covers the stall as well as the failure, so the single line expected at the end also
  // proves that a mere stall is silent.
  CaptureOutput cap;
  for (int i = 0; i < 10; ++i) g.grabFrame();
  EXPECT_EQ(0, std::memcmp(g.getPixels(), last.data(), last.size()));

  control->vanish();
  // The condition grabs as it polls, as the frame loop would, because the loss may take a few
  // grabs to reach the picture.
  ASSERT_TRUE(waitFor([&] {
    g.grabFrame();
    return allZero(g.getPixels(), rgbSize(320, 240));
  }));
  for (int i = 0; i < 20; ++i) {
    g.grabFrame();
    EXPECT_FALSE(g.isFrameNew());
  }
  EXPECT_TRUE(allZero(g.getPixels(), rgbSize(320, 240)));
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(splitLines(cap.err()), std::vector<std::string>{kCameraFailed});
}

TEST_F(Grabber, CloseAndDestructionStopTheThreadEvenWhileAReadWaits) {
  auto control = installSyntheticCamera(SyntheticCameraOptions());
  {
    ofVideoGrabber g;
    ASSERT_TRUE(g.initGrabber(160, 120));
    ASSERT_TRUE(grabNew(g));
    g.close();
    // Checked with no waiting: close() has to have released the source by the time it returns.
    EXPECT_EQ(control->openSources(), 0);
    ASSERT_NE(g.getPixels(), nullptr);
    EXPECT_TRUE(allZero(g.getPixels(), rgbSize(160, 120)));

    // Closed, the grabber may open again.
    ASSERT_TRUE(g.initGrabber(160, 120));
    EXPECT_EQ(control->timesOpened(), 2);
    ASSERT_TRUE(grabNew(g));
    // Leaves the source silent while g goes out of scope, so the destructor has to end a read that
    // no picture will complete. The control lives outside the block to count open sources
    // afterwards.
    control->stopDelivering();
  }
  EXPECT_EQ(control->openSources(), 0);
}

// Playback is tested on a manual clock that moves only when a test sets it, so frame numbers are
// exact however slow the machine. The clock starts at 1000, the value dueAt() counts from.
class Movie : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data root is shared by the whole process, so it is saved here and put back in TearDown.
    savedRoot_ = ofGetDataPathRoot();
    ofSetDataPathRoot(data_.path());
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(1000);
  }
  void TearDown() override {
    ofSetManualClock(false);
    ofSetDataPathRoot(savedRoot_);
  }
  // The clock at which frame k of playback started at 1000 is due.
  static int dueAt(int k) { return 1000 + (k * 1000 + 29) / 30; }
  // Returns a copy, which stays valid when the player decodes on, or an empty vector when there is
  // no picture.
  std::vector<unsigned char> pixels(const ofVideoPlayer& m) {
    const unsigned char* p = m.getPixels();
    if (!p) return {};
    return std::vector<unsigned char>(p, p + rgbSize(m.getWidth(), m.getHeight()));
  }
  DataFolder data_;
  std::string savedRoot_;
};

TEST_F(Movie, LoadsTheBuiltMovieQuietly) {
  ofVideoPlayer m;
  CaptureOutput cap;
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  m.play();
  m.setVolume(0);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(cap.err(), "");
  EXPECT_TRUE(m.isLoaded());
  EXPECT_TRUE(m.isPlaying());
  EXPECT_EQ(m.getVolume(), 0.0f);
  EXPECT_EQ(m.getWidth(), 160);
  EXPECT_EQ(m.getHeight(), 90);
  EXPECT_EQ(m.getTotalNumFrames(), 60);
  // Loading already decodes the first frame: a picture of full size is there before any
  // idleMovie().
  EXPECT_EQ(m.getCurrentFrame(), 0);
  EXPECT_EQ(pixels(m).size(), rgbSize(160, 90));
}

TEST_F(Movie, AdvancesByTheClockAtItsFrameRateAndLoops) {
  ofVideoPlayer m;
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  const auto frame0 = pixels(m);
  m.play();
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 0);
  // Due times are rounded up to whole milliseconds. Frame 1 is due at 1000 + (1000 + 29) / 30 =
  // 1034, so at 1033 frame 0 must still stand.
  ofSetElapsedTimeMillis(dueAt(1) - 1);
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 0);

  // 130 frames pass the end of the 60-frame movie twice: playback frame 59 is movie frame 59, 60
  // is 0 again, and so is 120.
  for (int k = 1; k <= 130; ++k) {
    ofSetElapsedTimeMillis(dueAt(k));
    m.idleMovie();
    m.idleMovie();  // a second call at the same moment decodes nothing more
    ASSERT_EQ(m.getCurrentFrame(), k % 60) << "playback frame " << k;
    if (k == 1) {
      EXPECT_NE(pixels(m), frame0);
    }
    // Comparing pixels shows that looping really goes back to the first picture and not just to
    // frame number 0.
    if (k == 60 || k == 120) {
      EXPECT_EQ(pixels(m), frame0) << "back at the start after " << k;
    }
  }
  EXPECT_TRUE(m.isPlaying());
}

TEST_F(Movie, DecodesAtMostACoupleOfFramesPerCallAndDropsTheDelay) {
  ofVideoPlayer m;
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  m.play();
  // The clock goes to 2000, thirty frames on, yet one call moves only to frame 2. The other 28 are
  // given up, not caught up later: the second call at the same moment stays at 2.
  ofSetElapsedTimeMillis(dueAt(30));  // a second passes with no call
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 2);
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 2);
  // One frame lasts 33.3 ms, so 34 ms make exactly one more due, counted from the late call.
  ofAdvanceElapsedTimeMillis(34);
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 3);
}

// The 32-bit clock of whole milliseconds turns negative after 24.8 days of
// uptime and wraps back to 0 after 49.7: the movie is paced the same across
// each of its first four turns (near days 25, 50, 75 and 99).
struct ClockWrap {
  const char* name;
  long long wrapMillis;
};

// GoogleTest finds this by its name and shows the case's name in messages instead of the raw bytes
// of the struct.
void PrintTo(const ClockWrap& w, std::ostream* os) { *os << w.name; }

class MovieAcrossTheClockWrap : public Movie, public ::testing::WithParamInterface<ClockWrap> {
 protected:
  // The 32-bit clock reading at a time in milliseconds since the start.
  static int clockAt(long long millis) { return static_cast<int>(static_cast<uint32_t>(millis)); }
};

TEST_P(MovieAcrossTheClockWrap, AdvancesFrameByFrame) {
  // For the first case the wrap is at 2147483648, one more than an int holds, so the reading jumps
  // there to -2147483648. The 180 frames below cover three seconds on either side.
  const long long start = GetParam().wrapMillis - 3000;  // 90 frames before the wrap
  ofVideoPlayer m;
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  ofSetElapsedTimeMillis(clockAt(start));
  m.play();
  for (int k = 1; k <= 180; ++k) {
    // The due time is kept in 64 bits and narrowed only when the clock is set; dueAt() does not
    // serve here, as it counts from 1000.
    const long long due = start + (k * 1000 + 29) / 30;
    ofSetElapsedTimeMillis(clockAt(due - 1));
    m.idleMovie();
    ASSERT_EQ(m.getCurrentFrame(), (k - 1) % 60) << "a millisecond before playback frame " << k;
    ofSetElapsedTimeMillis(clockAt(due));
    m.idleMovie();
    ASSERT_EQ(m.getCurrentFrame(), k % 60) << "playback frame " << k;
  }
  EXPECT_TRUE(m.isPlaying());
}

TEST_P(MovieAcrossTheClockWrap, ASecondWithNoCallDecodesACoupleOfFramesAndDropsTheDelay) {
  ofVideoPlayer m;
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  // Half a second before the wrap to half a second after. At the wrap to zero the readings are
  // -500 and 500, so the difference is still 1000 ms.
  ofSetElapsedTimeMillis(clockAt(GetParam().wrapMillis - 500));
  m.play();
  ofSetElapsedTimeMillis(clockAt(GetParam().wrapMillis + 500));
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 2);
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 2);
  ofSetElapsedTimeMillis(clockAt(GetParam().wrapMillis + 534));
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 3);
}

// The LL suffix matters, as these shifts do not fit an int. 3LL << 31 has the same low 32 bits as
// 1LL << 31, so the clock turns negative there a second time.
INSTANTIATE_TEST_SUITE_P(Wraps, MovieAcrossTheClockWrap,
                         ::testing::Values(ClockWrap{"Negative_Day24_9", 1LL << 31},
                                           ClockWrap{"Zero_Day49_7", 1LL << 32},
                                           ClockWrap{"Negative_Day74_6", 3LL << 31},
                                           ClockWrap{"Zero_Day99_4", 1LL << 33}),
                         [](const ::testing::TestParamInfo<ClockWrap>& i) { return std::string(i.param.name); });

TEST_F(Movie, StoppedOrNeverStartedItStands) {
  ofVideoPlayer m;
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  // The movie is loaded but play() was not called, so the passing of ten frame times must not move
  // it.
  ofSetElapsedTimeMillis(dueAt(10));
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 0);
  // Playback counts from play(), not from the load.
  ofSetElapsedTimeMillis(1000);
  m.play();
  ofSetElapsedTimeMillis(dueAt(2));
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 2);
  // stop() keeps the movie and its current frame; later calls to idleMovie() leave both alone.
  m.stop();
  EXPECT_FALSE(m.isPlaying());
  ofSetElapsedTimeMillis(dueAt(20));
  m.idleMovie();
  EXPECT_EQ(m.getCurrentFrame(), 2);
}

// make prepares the file at the given path before the load; the missing case writes nothing there.
struct BadMovie {
  const char* name;
  std::function<void(const std::string& path)> make;
};

class BrokenMovieFile : public Movie, public ::testing::WithParamInterface<BadMovie> {};

TEST_P(BrokenMovieFile, IsReportedOnceAndNothingElseHappens) {
  const std::string path = data_.file("broken.mp4");
  GetParam().make(path);
  ofVideoPlayer m;
  CaptureOutput cap;
  EXPECT_FALSE(m.loadMovie("broken.mp4"));
  // These calls follow a failed load, as in a program that ignores its result. They must neither
  // start anything nor add a second report.
  m.play();
  m.setVolume(0);
  ofSetElapsedTimeMillis(dueAt(5));
  m.idleMovie();
  EXPECT_FALSE(m.isLoaded());
  EXPECT_FALSE(m.isPlaying());
  EXPECT_EQ(m.getPixels(), nullptr);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(splitLines(cap.err()), std::vector<std::string>{"OF: OF_LOG_ERROR: ofVideoPlayer: could not load movie \"" +
                                                            ofToDataPath("broken.mp4") + "\""});
}

INSTANTIATE_TEST_SUITE_P(
    Movie, BrokenMovieFile,
    ::testing::Values(BadMovie{"missing", [](const std::string&) {}},
                      BadMovie{"empty", [](const std::string& p) { writeFile(p, ""); }},
                      BadMovie{"garbage",
                               [](const std::string& p) {
                                 std::string junk;
                                 // The bytes follow from i alone, so each run gets the same junk.
                                 // The largest product, 199999 * 7919, still fits a 32-bit int.
                                 for (int i = 0; i < 200000; ++i) junk += static_cast<char>((i * 7919) >> 3);
                                 writeFile(p, junk);
                               }},
                      BadMovie{"text", [](const std::string& p) { writeFile(p, "not a movie at all\n"); }},
                      BadMovie{"first_kilobyte",
                               [](const std::string& p) {
                                 // The beginning of a real movie, cut off after 1024 bytes, so the
                                 // file starts out plausibly but cannot be played.
                                 writeFile(p,
                                           readFile(std::string(MOSAIC_DATA_DIR) + "/vancouver.mp4").substr(0, 1024));
                               }}),
    [](const ::testing::TestParamInfo<BadMovie>& info) { return std::string(info.param.name); });

TEST_F(Movie, AFailedLoadLeavesNoEarlierMovieBehind) {
  ofVideoPlayer m;
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  CaptureOutput cap;
  // The failure must also unload the first movie; otherwise the player would go on showing it
  // under a load that returned false.
  EXPECT_FALSE(m.loadMovie("nowhere.mp4"));
  EXPECT_FALSE(m.isLoaded());
  EXPECT_EQ(m.getPixels(), nullptr);
  EXPECT_EQ(splitLines(cap.err()).size(), 1u);
}

TEST_F(Movie, AFileThatStopsDecodingIsReportedOnceAndPlaybackStops) {
  // Noise, so that the file is far larger than what the decoder reads ahead.
  const std::string path = data_.file("noise.mp4");
  {
    // The writer sits in its own block because its destructor finishes the file, which has to be
    // complete before it is measured and loaded.
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 30, cv::Size(320, 240));
    ASSERT_TRUE(writer.isOpened());
    cv::Mat frame(240, 320, CV_8UC3);
    cv::RNG rng(5);
    for (int k = 0; k < 40; ++k) {
      // The upper bound is exclusive, so bytes run from 0 to 255. With the fixed seed above the
      // noise is the same on each run.
      rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
      writer.write(frame);
    }
  }
  // Makes sure that cutting the file to 60000 bytes below really takes away most of its pictures.
  ASSERT_GT(readFile(path).size(), 1000000u);
  ofVideoPlayer m;
  ASSERT_TRUE(m.loadMovie("noise.mp4"));
  m.play();
  // The file is cut down under the open movie.
  writeFile(path, readFile(path).substr(0, 60000));
  CaptureOutput cap;
  // Far more steps than the movie's 40 frames, so playback must run into the missing part, and
  // many calls follow in which a second report would show.
  for (int k = 1; k <= 200; ++k) {
    ofSetElapsedTimeMillis(dueAt(k));
    m.idleMovie();
  }
  EXPECT_FALSE(m.isPlaying());
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(splitLines(cap.err()),
            std::vector<std::string>{"OF: OF_LOG_ERROR: ofVideoPlayer: movie \"" + ofToDataPath("noise.mp4") +
                                     "\" stopped decoding; playback stopped"});
}

TEST(ExitHandler, ClosesCameraAndMovie) {
  DataFolder data;
  const std::string savedRoot = ofGetDataPathRoot();
  ofSetDataPathRoot(data.path());
  auto control = installSyntheticCamera(SyntheticCameraOptions());
  ofVideoGrabber g;
  ofVideoPlayer m;
  ASSERT_TRUE(g.initGrabber(160, 120));
  ASSERT_TRUE(m.loadMovie("vancouver.mp4"));
  ASSERT_TRUE(grabNew(g));

  // The flag is cleared before the call so that an earlier run cannot affect this one, and again
  // after it so that later tests find it false.
  ofInternal::core().exitHandlerRan = false;
  ofInternal::runExitHandler();
  ofInternal::core().exitHandlerRan = false;

  EXPECT_EQ(control->openSources(), 0);
  EXPECT_FALSE(m.isLoaded());
  // An update after the exit handler still finds a picture to read.
  g.grabFrame();
  ASSERT_NE(g.getPixels(), nullptr);
  EXPECT_TRUE(allZero(g.getPixels(), rgbSize(160, 120)));
  uninstallSyntheticCamera();
  ofSetDataPathRoot(savedRoot);
}

TEST(SyntheticCamera, FrameCodesReadBackFromEveryLatticePoint) {
  const int w = 1280, h = 720;
  std::vector<unsigned char> rgb(rgbSize(w, h));
  // The last number goes beyond 16 bits: 65536 + 9 must read back as 9.
  for (uint32_t k : {0u, 1u, 255u, 4660u, 65535u, 65536u + 9}) {
    renderSyntheticPicture(k, rgb.data(), w, h);
    // The loop bounds keep 72 by 4 pixels inside the picture at each point, so the last point read
    // is at x = 1200, y = 680.
    for (int y = 0; y + 4 <= h; y += 40)
      for (int x = 0; x + 72 <= w; x += 80)
        ASSERT_EQ(readSyntheticFrameCode(rgb.data(), w, h, 3, x, y), int(k & 0xFFFF));
    // A crop of the 3 by 4 preset's middle cell (426, 180, 426 by 180).
    std::vector<unsigned char> crop(rgbSize(426, 180));
    // Row y of the crop is row 180 + y of the picture from column 426 on, 426 * 3 = 1278 bytes at
    // a time.
    for (int y = 0; y < 180; ++y) std::memcpy(&crop[rgbSize(426, y)], &rgb[((180 + y) * w + 426) * 3], 426 * 3);
    // The crop's origin is passed along because it does not lie on the lattice: 426 falls between
    // the columns at 400 and 480.
    EXPECT_EQ(readSyntheticFrameCodeInCrop(crop.data(), 426, 180, 3, 426, 180), int(k & 0xFFFF));
  }
  std::vector<unsigned char> a(rgbSize(w, h)), b(rgbSize(w, h));
  // Neighbouring pictures must differ, or a test comparing pixels could not tell a new picture
  // from a repeated one.
  renderSyntheticPicture(10, a.data(), w, h);
  renderSyntheticPicture(11, b.data(), w, h);
  EXPECT_NE(a, b);
}

}  // namespace
