#pragma once
// Camera capture and movie playback.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A picture at the size a source delivers it: RGB, rows packed.
struct ofVideoFrame {
  std::vector<unsigned char> rgb;
  int width = 0, height = 0;
};

// Where camera pictures come from: the real V4L2 camera, or a test source.
// read and readFrame run on the grabber's own thread; open and close on the
// caller's at first, and on the grabber's thread when it opens a camera that
// went away again. A source the grabber gave up waiting for is closed by that
// thread once its read returns.
class ofVideoSource {
 public:
  virtual ~ofVideoSource() = default;
  // Opens the device for pictures of w by h; false when none opens.
  virtual bool open(int w, int h) = 0;
  // Blocks until the next picture, RGB, w by h; false when the source has
  // failed or ended.
  virtual bool read(unsigned char* rgb, int w, int h) = 0;
  // Blocks until the next picture at the source's own size, which may differ
  // from w by h (the grabber scales it). By default read() at w by h.
  virtual bool readFrame(ofVideoFrame& frame, int w, int h);
  // From another thread, while closing: a read waiting for a picture should
  // return false soon.
  virtual void interrupt() {}
  // After open: a warning about the mode the camera took (fewer pictures a
  // second than the frame loop shows), empty when there is none.
  virtual std::string shortfall() const { return {}; }
  virtual void close() = 0;
};

class ofVideoGrabber {
 public:
  ofVideoGrabber();
  ~ofVideoGrabber();
  ofVideoGrabber(const ofVideoGrabber&) = delete;
  ofVideoGrabber& operator=(const ofVideoGrabber&) = delete;

  // Opens the first camera that opens, for pictures of w by h (others are
  // scaled); a failure is reported once per attempt. Refused, with an error
  // line, while a camera is open, also one that has failed since (close()
  // first). A camera that fails once open is reported, looked for again
  // every few seconds on the capture thread, and its return reported.
  // Nothing draws the camera, so no texture is kept whatever useTexture
  // says.
  bool initGrabber(int w, int h, bool useTexture = true);
  // Takes the latest picture the capture thread has; never waits for one.
  void grabFrame();
  // True when the last grabFrame took a picture the camera had not given yet.
  bool isFrameNew() const;
  // The latest picture, RGB, w * h * 3 bytes, the same buffer on every call;
  // all zero until the camera delivers and while it is gone. nullptr before
  // initGrabber.
  unsigned char* getPixels();
  int getWidth() const;
  int getHeight() const;
  // Never waits long for the camera: a read that does not end soon is left
  // to end by itself.
  void close();

  // Tests and the synthetic-camera build install their own source; an empty
  // factory brings back the V4L2 camera.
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

  // Name relative to the data folder. A file that does not open or decode is
  // reported and leaves the player without a movie.
  bool loadMovie(const std::string& name);
  // Plays in a loop, timed by ofGetElapsedTimeMillis at the movie's frame rate.
  void play();
  void stop();
  // There is no sound: the volume is only kept.
  void setVolume(float volume);
  float getVolume() const;
  // Decodes the frames due by now (at most a couple; a player that falls
  // further behind drops the delay rather than catch up).
  void idleMovie();
  bool isLoaded() const;
  bool isPlaying() const;
  // Index in the movie of the frame shown, 0 after loading.
  int getCurrentFrame() const;
  int getTotalNumFrames() const;
  int getWidth() const;
  int getHeight() const;
  // The frame shown, RGB, width * height * 3 bytes; nullptr without a movie.
  const unsigned char* getPixels() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
