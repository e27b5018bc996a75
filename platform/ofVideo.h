#pragma once
// Camera capture and movie playback.

#include <functional>
#include <memory>
#include <string>

// Where camera pictures come from: the real V4L2 camera, or a test source.
class ofVideoSource {
 public:
  virtual ~ofVideoSource() = default;
  // Opens the device for pictures of w by h; false when none opens.
  virtual bool open(int w, int h) = 0;
  // Blocks until the next picture, RGB, w by h; false when the source has
  // failed or ended.
  virtual bool read(unsigned char* rgb, int w, int h) = 0;
  virtual void close() = 0;
};

class ofVideoGrabber {
 public:
  ofVideoGrabber();
  ~ofVideoGrabber();
  ofVideoGrabber(const ofVideoGrabber&) = delete;
  ofVideoGrabber& operator=(const ofVideoGrabber&) = delete;

  bool initGrabber(int w, int h, bool useTexture = true);
  void grabFrame();
  bool isFrameNew() const;
  // The latest picture, RGB, w * h * 3 bytes; all zero while there is none.
  unsigned char* getPixels();
  int getWidth() const;
  int getHeight() const;
  void close();

  // Tests and the synthetic-camera build install their own source.
  static void setSourceFactory(std::function<std::unique_ptr<ofVideoSource>()> factory);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ofVideoPlayer {
 public:
  ofVideoPlayer();
  ~ofVideoPlayer();
  ofVideoPlayer(const ofVideoPlayer&) = delete;
  ofVideoPlayer& operator=(const ofVideoPlayer&) = delete;

  bool loadMovie(const std::string& name);
  void play();
  void stop();
  void setVolume(float volume);
  void idleMovie();
  bool isLoaded() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
