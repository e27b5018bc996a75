#pragma once
// Helpers shared by the whole-application tests of the grid, the frame
// update, the re-cut, the pointer and the keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppHarness.h"
#include "SyntheticCamera.h"
#include "ofVideo.h"

namespace grid_and_keys {

using Lines = std::vector<std::string>;

inline Lines repeatLine(const std::string& line, int n) { return Lines(static_cast<size_t>(std::max(n, 0)), line); }

inline Lines offsetLines(int count, int shift) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back("OFFSET N = " + std::to_string(i * shift));
  return lines;
}

inline std::string cellClearLine(int w, int h) { return "CLEAR" + std::to_string(w) + " " + std::to_string(h); }

inline Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Lines linesStartingWith(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// A float as the diagnostic lines print it (the stream's default format).
inline std::string printed(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// What the reset of the stage prints for the cells it discards.
inline Lines resetLines(const testApp& a) {
  return concat({{"lock"}, repeatLine(cellClearLine(a.cellWidth, a.cellHeight), a.numCells)});
}

// A cell's identity: the buffer of its first frame, which after a capture or
// a re-cut no other cell holds. Null for an empty cell.
inline const void* cellId(const PhotoRecorder& c) { return c.getFrame(0); }

inline std::vector<const void*> cellIds(const testApp& a) {
  std::vector<const void*> ids;
  for (const auto& c : a.recorders) ids.push_back(cellId(c));
  return ids;
}

// The w by h rectangle at (x, y) of a whole frame of fw by fh, pixels outside
// the frame 0: what a cell standing at (x, y) should record.
inline std::vector<unsigned char> cropOf(const unsigned char* frame, int fw, int fh, int x, int y, int w, int h) {
  std::vector<unsigned char> out(static_cast<size_t>(w) * h, 0);
  for (int k = 0; k < h; ++k)
    for (int j = 0; j < w; ++j)
      if (x + j < fw && y + k < fh)
        out[static_cast<size_t>(k) * w + j] = frame[static_cast<size_t>(y + k) * fw + x + j];
  return out;
}

inline ::testing::AssertionResult sameBytes(const unsigned char* got, const std::vector<unsigned char>& want) {
  if (!got) return ::testing::AssertionFailure() << "no frame";
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << "byte " << i << " is " << int(got[i]) << ", expected " << int(want[i]);
  return ::testing::AssertionSuccess();
}

inline std::vector<unsigned char> copyOf(const unsigned char* p, size_t n) {
  return std::vector<unsigned char>(p, p + n);
}

// The grey frame of the last update, as the capture saw it.
inline std::vector<unsigned char> greyFrame(testApp& a) {
  return copyOf(a.grayImage.getPixels(), static_cast<size_t>(a.camWidth) * a.camHeight);
}

// Past the first ten updates, so that a press no longer resets the stage.
inline void pastStartup(testing_support::AppHarness& h) {
  h.frame(11);
  h.takeLines();
}

// Lines printed by one key press.
inline Lines keyLines(testing_support::AppHarness& h, int key) {
  h.takeLines();
  h.key(key);
  return h.takeLines();
}

// Waits until the synthetic camera has delivered a few pictures.
inline bool waitForPictures(const SyntheticCameraControl& control, long count = 2) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (control.framesDelivered() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A camera that never opens and counts how often the grabber asks for one.
class CountingClosedSource : public ofVideoSource {
 public:
  bool open(int, int) override { return false; }
  bool read(unsigned char*, int, int) override { return false; }
  void close() override {}
};

inline std::shared_ptr<std::atomic<int>> installCountingNoCamera() {
  auto count = std::make_shared<std::atomic<int>>(0);
  ofVideoGrabber::setSourceFactory([count] {
    ++*count;
    return std::unique_ptr<ofVideoSource>(new CountingClosedSource);
  });
  return count;
}

// The brightness and contrast table of the grey pipeline, from its formula.
inline std::vector<unsigned char> levelsTable(float brightness, float contrast) {
  double a, o;
  if (contrast > 0) {
    double d = 127.0 * contrast;
    a = 255.0 / (255.0 - 2 * d);
    o = a * (static_cast<double>(100.f * brightness) - d);
  } else {
    double d = -128.0 * contrast;
    a = (256.0 - 2 * d) / 255.0;
    o = a * brightness * 100.0 + d;
  }
  std::vector<unsigned char> t(256);
  for (int i = 0; i < 256; ++i) {
    double v = std::nearbyint(a * i + o);
    t[i] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
  }
  return t;
}

}  // namespace grid_and_keys
