#pragma once
// A camera that makes moving pictures, for tests and the synthetic-camera
// build of the application.
//
// Picture k (k = 0, 1, 2 ... counted from the source's open), RGB:
//  - background: R = (x + 2k) mod 256, G = (y + k) mod 256, B = 64;
//  - a bar of grey 200, 16 pixels wide and full height, its left edge at
//    x = 8k mod width;
//  - over both, the frame code, repeated on a lattice with steps of 80
//    pixels across and 40 down from (0, 0), so that any crop of at least
//    151 by 43 pixels holds a whole one (cells of a 4 by 3 grid of 1280 by
//    720 at their top left): 18 blocks of 4 by 4 pixels in a row, block 0
//    white, block 1 black, blocks 2 to 17 the bits 15 down to 0 of
//    k mod 65536, white for 1, black for 0.
// Pictures come at the set rate, read() sleeping until each is due.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ofVideo.h"

struct SyntheticCameraOptions {
  int width = 0, height = 0;  // the source's own picture size; 0: as asked
  double fps = 30;
  bool failToOpen = false;  // behaves as a camera that does not open
};

// Shared by the test and every source it installs; safe from any thread.
class SyntheticCameraControl {
 public:
  // read() waits and delivers nothing until resumed.
  void stopDelivering();
  void resumeDelivering();
  // read() returns false from now on, as an unplugged camera.
  void vanish();

  int timesOpened() const;
  int openSources() const;
  long framesDelivered() const;
  int requestedWidth() const;
  int requestedHeight() const;

 private:
  friend class SyntheticCamera;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  bool vanished_ = false;
  int timesOpened_ = 0;
  int openSources_ = 0;
  long framesDelivered_ = 0;
  int requestedWidth_ = 0, requestedHeight_ = 0;
};

class SyntheticCamera : public ofVideoSource {
 public:
  SyntheticCamera(const SyntheticCameraOptions& options, std::shared_ptr<SyntheticCameraControl> control);
  ~SyntheticCamera() override;

  bool open(int w, int h) override;
  bool read(unsigned char* rgb, int w, int h) override;
  bool readFrame(ofVideoFrame& frame, int w, int h) override;
  void interrupt() override;
  void close() override;

 private:
  // Waits until the next picture is due; false when there will be none.
  bool waitForNext(uint32_t& k);
  SyntheticCameraOptions options_;
  std::shared_ptr<SyntheticCameraControl> control_;
  bool open_ = false;
  bool interrupted_ = false;
  uint32_t next_ = 0;
  std::chrono::steady_clock::time_point due_;
};

// Draws picture k as described above, w by h, RGB.
void renderSyntheticPicture(uint32_t k, unsigned char* rgb, int w, int h);

// Reads the frame code whose top left is (x, y) in a picture of rows of
// width pixels with the given number of bytes per pixel (3 for RGB, 1 for
// grey; the first byte of a pixel is read). The threshold sits halfway
// between the two reference blocks, so brightness and contrast tables leave
// the code readable while they keep white above black. -1 when unreadable
// or out of the picture.
int readSyntheticFrameCode(const unsigned char* pixels, int width, int height, int bytesPerPixel, int x, int y);

// The same for a crop (a cell's frame) whose top left lies at (originX,
// originY) of the camera picture: reads the first whole code inside it.
int readSyntheticFrameCodeInCrop(const unsigned char* pixels, int width, int height, int bytesPerPixel, int originX,
                                 int originY);

// Makes every grabber opened from now on use a synthetic camera.
void installSyntheticCamera();
std::shared_ptr<SyntheticCameraControl> installSyntheticCamera(const SyntheticCameraOptions& options);
// Back to the V4L2 camera.
void uninstallSyntheticCamera();
