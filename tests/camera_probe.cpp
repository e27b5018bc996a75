// Runs the camera layer on the V4L2 camera for a while, as the frame loop
// does, and tells what it saw. Started by the tests with the pretend camera
// preloaded; argument: how many seconds to run.
//
// Standard output, after the camera layer's own lines:
//   "black T" / "picture T"  the picture turned black or came back, T ms in
//   "pictures N"             new pictures that differed from the one before
//   "slowest grab MS"        the longest grabFrame call
//   "close MS"               how long close() took

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ofVideo.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The four stripes of the pretend camera's pictures, as a number; -1 when
// the picture is black.
int stripes(const unsigned char* rgb, int w, int h) {
  int code = 0;
  bool lit = false;
  for (int i = 0; i < 4; ++i) {
    const unsigned char* p = rgb + (static_cast<size_t>(h / 2) * w + (2 * i + 1) * w / 8) * 3;
    if (p[0] > 0) lit = true;
    if (p[0] > 135) code |= 1 << i;
  }
  return lit ? code : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2;
  const int w = 1280, h = 720;
  ofVideoGrabber grabber;
  grabber.initGrabber(w, h);
  std::fflush(stdout);
  const auto start = Clock::now();
  long pictures = 0;
  int last = -2;
  bool black = true;
  double slowest = 0;
  while (msSince(start) < seconds * 1000) {
    const auto t = Clock::now();
    grabber.grabFrame();
    slowest = std::max(slowest, msSince(t));
    const unsigned char* px = grabber.getPixels();
    const int code = px ? stripes(px, w, h) : -1;
    if (grabber.isFrameNew() && code >= 0 && code != last) ++pictures;
    if ((code < 0) != black) {
      black = code < 0;
      std::printf("%s %.0f\n", black ? "black" : "picture", msSince(start));
      std::fflush(stdout);
    }
    last = code;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  const auto t = Clock::now();
  grabber.close();
  const double closeMs = msSince(t);
  std::printf("pictures %ld\nslowest grab %.1f\nclose %.0f\n", pictures, slowest, closeMs);
  std::fflush(stdout);
  return 0;
}
