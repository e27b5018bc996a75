#pragma once
// The pretend V4L2 camera (FakeV4L2.cpp) as a test sets it up: its list of
// modes, its MJPEG pictures, what it does now, and what it was asked.

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace testing_support {

// The camera layer's lines about the camera.
const std::string kCameraFailed =
    "OF: OF_LOG_ERROR: ofVideoGrabber: the camera stopped delivering pictures; the picture stays black";
const std::string kCameraBack = "OF: OF_LOG_WARNING: ofVideoGrabber: the camera is back; the picture returns";
const std::string kSlowCameraPrefix = "OF: OF_LOG_WARNING: ofVideoGrabber: the camera gives ";

// What a common 720p USB webcam lists (raw before MJPEG).
const char* const kWebcam720p =
    "YUYV:640x480@30/25/20/15/10/5 YUYV:160x120@30/25/20/15/10/5 YUYV:320x240@30/25/20/15/10/5 "
    "YUYV:1280x720@10/7.5/5 MJPG:640x480@30/25/20/15/10/5 MJPG:160x120@30/25/20/15/10/5 "
    "MJPG:320x240@30/25/20/15/10/5 MJPG:1280x720@30/25/20/15/10/5";

class PretendWebcam {
 public:
  // modes as FAKE_V4L2_MODES takes them; MJPEG pictures are made at
  // jpegWidth by jpegHeight (ImageMagick) when jpegWidth > 0.
  explicit PretendWebcam(const std::string& modes, int jpegWidth = 0, int jpegHeight = 0);

  // "present", "unplugged" or "stalled".
  void set(const std::string& state);
  // A failed open of the unplugged camera takes this long.
  void slowFailedOpens(int ms) { failedOpenMs_ = ms; }
  // Everything the program to be started needs in its environment.
  std::vector<std::pair<std::string, std::string>> environment() const;
  // The same as a prefix for a shell command.
  std::string shellPrefix() const;

  // The device's event lines (see FakeV4L2.cpp).
  std::vector<std::string> log() const;
  // The last format and rate the program set ("MJPG 1280x720", "1/30").
  std::string lastFormat() const;
  std::string lastRate() const;
  int picturesTaken() const;

 private:
  TempDir dir_;
  std::string modes_;
  bool jpegs_ = false;
  int failedOpenMs_ = 0;
};

}  // namespace testing_support
