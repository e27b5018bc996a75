#include "ofVideo.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "ofAppRunner.h"
#include "ofUtils.h"

namespace {

// OpenCV would otherwise print its own warnings (no camera, probing
// backends), and FFmpeg its own lines about a broken movie, which this layer
// reports itself. FFmpeg's level is read once, at OpenCV's first use of it;
// an operator who sets it in the environment still gets FFmpeg's lines.
void silenceOpenCv() {
  static std::once_flag once;
  std::call_once(once, [] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);  // AV_LOG_QUIET
  });
}

size_t rgbBytes(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h) * 3; }

// Puts a source's picture into w by h RGB, scaling when its size differs.
bool fitPicture(const ofVideoFrame& frame, unsigned char* dst, int w, int h) {
  if (frame.width <= 0 || frame.height <= 0 || frame.rgb.size() < rgbBytes(frame.width, frame.height))
    return false;
  if (frame.width == w && frame.height == h) {
    std::memcpy(dst, frame.rgb.data(), rgbBytes(w, h));
    return true;
  }
  cv::Mat src(frame.height, frame.width, CV_8UC3, const_cast<unsigned char*>(frame.rgb.data()));
  cv::Mat out(h, w, CV_8UC3, dst);
  const bool shrinking = frame.width > w && frame.height > h;
  cv::resize(src, out, cv::Size(w, h), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
  return true;
}

// Any 8-bit picture OpenCV decodes (BGR, grey, BGRA) as RGB.
bool toRgb(const cv::Mat& in, std::vector<unsigned char>& rgb) {
  if (in.empty() || in.depth() != CV_8U) return false;
  int code;
  switch (in.channels()) {
    case 1: code = cv::COLOR_GRAY2RGB; break;
    case 3: code = cv::COLOR_BGR2RGB; break;
    case 4: code = cv::COLOR_BGRA2RGB; break;
    default: return false;
  }
  rgb.resize(rgbBytes(in.cols, in.rows));
  cv::Mat out(in.rows, in.cols, CV_8UC3, rgb.data());
  cv::cvtColor(in, out, code);
  return true;
}

class V4L2Source : public ofVideoSource {
 public:
  bool open(int w, int h) override {
    silenceOpenCv();
    for (int index = 0; index < kIndexes; ++index) {
      try {
        if (cap_.open(index, cv::CAP_V4L2) && cap_.isOpened()) {
          cap_.set(cv::CAP_PROP_FRAME_WIDTH, w);
          cap_.set(cv::CAP_PROP_FRAME_HEIGHT, h);
          return true;
        }
      } catch (const cv::Exception&) {
      }
      cap_.release();
    }
    return false;
  }

  bool readFrame(ofVideoFrame& frame, int, int) override {
    try {
      if (!cap_.read(mat_) || !toRgb(mat_, frame.rgb)) return false;
      frame.width = mat_.cols;
      frame.height = mat_.rows;
      return true;
    } catch (const cv::Exception&) {
      return false;
    }
  }

  bool read(unsigned char* rgb, int w, int h) override {
    ofVideoFrame frame;
    return readFrame(frame, w, h) && fitPicture(frame, rgb, w, h);
  }

  void close() override { cap_.release(); }

 private:
  static constexpr int kIndexes = 8;
  cv::VideoCapture cap_;
  cv::Mat mat_;
};

using SourceFactory = std::function<std::unique_ptr<ofVideoSource>()>;

std::mutex& factoryMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Leaked on purpose: grabbers may still ask for it during static clean-up.
SourceFactory& sourceFactory() {
  static SourceFactory* f = new SourceFactory;
  return *f;
}

std::unique_ptr<ofVideoSource> makeSource() {
  SourceFactory factory;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    factory = sourceFactory();
  }
  if (factory) return factory();
  return std::make_unique<V4L2Source>();
}

}  // namespace

bool ofVideoSource::readFrame(ofVideoFrame& frame, int w, int h) {
  frame.width = w;
  frame.height = h;
  frame.rgb.resize(rgbBytes(w, h));
  return read(frame.rgb.data(), w, h);
}

struct ofVideoGrabber::Impl {
  int w = 0, h = 0;
  std::unique_ptr<ofVideoSource> source;
  std::thread thread;
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::vector<unsigned char> latest;  // the capture thread's newest picture
  bool latestNew = false;
  bool failed = false;

  // Main thread only.
  std::vector<unsigned char> pixels;
  bool frameNew = false;
  bool cameraOpen = false;
  bool failureReported = false;

  void run();
  void close();
};

void ofVideoGrabber::Impl::run() {
  ofVideoFrame frame;
  std::vector<unsigned char> back(rgbBytes(w, h));
  while (!stopping) {
    bool ok = false;
    try {
      ok = source->readFrame(frame, w, h) && fitPicture(frame, back.data(), w, h);
    } catch (...) {
      ok = false;
    }
    if (stopping) break;
    std::lock_guard<std::mutex> lock(mutex);
    if (!ok) {
      failed = true;
      break;
    }
    latest.swap(back);
    latestNew = true;
  }
}

void ofVideoGrabber::Impl::close() {
  if (thread.joinable()) {
    stopping = true;
    source->interrupt();
    thread.join();
  }
  if (source) {
    try {
      source->close();
    } catch (...) {
    }
    source.reset();
  }
  cameraOpen = false;
  frameNew = false;
  std::fill(pixels.begin(), pixels.end(), 0);
}

struct ofVideoPlayer::Impl {
  cv::VideoCapture cap;
  cv::Mat decoded;
  mutable std::vector<unsigned char> rgb;
  mutable bool rgbStale = true;
  std::string path;
  bool loaded = false;
  bool playing = false;
  float volume = 1;
  double fps = 30;
  int total = 0;
  int current = 0;
  // Pacing: the clock at play() or at the last idle, and the milliseconds
  // of playback counted since play() from the spans between them, so that a
  // run of months never meets the wrap of the 32-bit clock.
  int lastIdle = 0;
  long long playedMillis = 0;
  long long framesPlayed = 0;

  bool openAndDecodeFirst();
  bool nextFrame();
  void close();
};

namespace {

// Everything the exit handler must close, by owner.
struct LiveVideo {
  std::mutex mutex;
  std::map<const void*, std::function<void()>> closers;
};

// Leaked on purpose: the exit handler runs during static clean-up.
LiveVideo& live() {
  static LiveVideo* l = new LiveVideo;
  return *l;
}

void closeVideoSupport() {
  std::map<const void*, std::function<void()>> closers;
  {
    std::lock_guard<std::mutex> lock(live().mutex);
    closers = live().closers;
  }
  for (auto& c : closers) c.second();
}

void addLive(const void* owner, std::function<void()> closer) {
  // Early, while no other thread of the application runs yet (setenv).
  silenceOpenCv();
  static std::once_flag once;
  std::call_once(once, [] { ofAddExitHook(closeVideoSupport); });
  std::lock_guard<std::mutex> lock(live().mutex);
  live().closers[owner] = std::move(closer);
}

void removeLive(const void* owner) {
  std::lock_guard<std::mutex> lock(live().mutex);
  live().closers.erase(owner);
}

}  // namespace

ofVideoGrabber::ofVideoGrabber() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  addLive(impl, [impl] { impl->close(); });
}

ofVideoGrabber::~ofVideoGrabber() {
  removeLive(impl_.get());
  impl_->close();
}

bool ofVideoGrabber::initGrabber(int w, int h, bool) {
  Impl& g = *impl_;
  if (g.cameraOpen) {
    ofLogError("error: unable to initialize the seq grabber");
    return false;
  }
  if (w <= 0 || h <= 0) {
    ofLogError("ofVideoGrabber: cannot capture pictures of " + std::to_string(w) + "x" + std::to_string(h));
    return false;
  }
  g.close();
  g.w = w;
  g.h = h;
  g.pixels.assign(rgbBytes(w, h), 0);
  g.latest.assign(rgbBytes(w, h), 0);
  g.latestNew = false;
  g.failed = false;
  g.failureReported = false;
  g.stopping = false;

  std::unique_ptr<ofVideoSource> source;
  bool opened = false;
  try {
    source = makeSource();
    opened = source && source->open(w, h);
  } catch (...) {
    opened = false;
  }
  if (opened) {
    g.source = std::move(source);
    try {
      g.thread = std::thread(&Impl::run, &g);
      g.cameraOpen = true;
      return true;
    } catch (const std::system_error&) {
      source = std::move(g.source);
    }
  }
  if (source) {
    try {
      source->close();
    } catch (...) {
    }
  }
  ofLogError("ofVideoGrabber: no camera could be opened; the picture stays black");
  return false;
}

void ofVideoGrabber::grabFrame() {
  Impl& g = *impl_;
  g.frameNew = false;
  if (!g.cameraOpen) return;
  bool failedNow = false;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.latestNew) {
      std::memcpy(g.pixels.data(), g.latest.data(), g.pixels.size());
      g.latestNew = false;
      g.frameNew = true;
    }
    failedNow = g.failed && !g.failureReported;
  }
  if (failedNow) {
    g.failureReported = true;
    g.frameNew = false;
    std::fill(g.pixels.begin(), g.pixels.end(), 0);
    ofLogError("ofVideoGrabber: the camera stopped delivering pictures; the picture stays black");
  }
}

bool ofVideoGrabber::isFrameNew() const { return impl_->frameNew; }

unsigned char* ofVideoGrabber::getPixels() { return impl_->pixels.empty() ? nullptr : impl_->pixels.data(); }

int ofVideoGrabber::getWidth() const { return impl_->w; }
int ofVideoGrabber::getHeight() const { return impl_->h; }

void ofVideoGrabber::close() { impl_->close(); }

void ofVideoGrabber::setSourceFactory(std::function<std::unique_ptr<ofVideoSource>()> factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  sourceFactory() = std::move(factory);
}

bool ofVideoPlayer::Impl::openAndDecodeFirst() {
  silenceOpenCv();
  try {
    if (!cap.open(path, cv::CAP_FFMPEG) || !cap.read(decoded) || decoded.empty()) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  current = 0;
  rgbStale = true;
  return true;
}

bool ofVideoPlayer::Impl::nextFrame() {
  try {
    if (cap.read(decoded) && !decoded.empty()) {
      ++current;
      if (current >= total) total = current + 1;
      rgbStale = true;
      return true;
    }
    // A movie of several frames that cannot get past its first one has
    // stopped decoding (a seek may still hand back a frame: it would loop
    // on that one for ever).
    if (current == 0 && total > 1) return false;
    // The end: back to the first frame, by seeking or else by opening anew.
    if (cap.set(cv::CAP_PROP_POS_FRAMES, 0) && cap.read(decoded) && !decoded.empty()) {
      current = 0;
      rgbStale = true;
      return true;
    }
  } catch (const cv::Exception&) {
  }
  cap.release();
  return openAndDecodeFirst();
}

void ofVideoPlayer::Impl::close() {
  cap.release();
  decoded.release();
  rgb.clear();
  loaded = false;
  playing = false;
  total = 0;
  current = 0;
}

ofVideoPlayer::ofVideoPlayer() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  addLive(impl, [impl] { impl->close(); });
}

ofVideoPlayer::~ofVideoPlayer() {
  removeLive(impl_.get());
  impl_->close();
}

bool ofVideoPlayer::loadMovie(const std::string& name) {
  Impl& p = *impl_;
  p.close();
  p.path = ofToDataPath(name);
  if (!p.openAndDecodeFirst()) {
    p.close();
    ofLogError("ofVideoPlayer: could not load movie \"" + p.path + "\"");
    return false;
  }
  double fps = p.cap.get(cv::CAP_PROP_FPS);
  // A stream that states no usable rate still needs one for the clock.
  p.fps = (fps > 0 && fps <= 1000) ? fps : 30;
  double count = p.cap.get(cv::CAP_PROP_FRAME_COUNT);
  p.total = (count >= 1 && count < 1e9) ? static_cast<int>(count) : 1;
  p.loaded = true;
  return true;
}

void ofVideoPlayer::play() {
  Impl& p = *impl_;
  if (!p.loaded || p.playing) return;
  p.playing = true;
  p.lastIdle = ofGetElapsedTimeMillis();
  p.playedMillis = 0;
  p.framesPlayed = 0;
}

void ofVideoPlayer::stop() { impl_->playing = false; }

void ofVideoPlayer::setVolume(float volume) { impl_->volume = volume; }
float ofVideoPlayer::getVolume() const { return impl_->volume; }

void ofVideoPlayer::idleMovie() {
  Impl& p = *impl_;
  if (!p.loaded || !p.playing) return;
  constexpr int kMaxDecodes = 2;
  const int now = ofGetElapsedTimeMillis();
  // The span since the last call, also across a wrap of the clock.
  p.playedMillis += static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(p.lastIdle));
  p.lastIdle = now;
  if (p.playedMillis < 0) {  // the clock was reset: time from here
    p.playedMillis = 0;
    p.framesPlayed = 0;
    return;
  }
  const long long due = static_cast<long long>(static_cast<double>(p.playedMillis) * p.fps / 1000.0);
  int decodes = 0;
  while (p.framesPlayed < due && decodes < kMaxDecodes) {
    if (!p.nextFrame()) {
      p.playing = false;
      ofLogError("ofVideoPlayer: movie \"" + p.path + "\" stopped decoding; playback stopped");
      return;
    }
    ++p.framesPlayed;
    ++decodes;
  }
  if (p.framesPlayed < due) {
    // Too far behind to catch up cheaply: drop the delay instead.
    p.playedMillis = static_cast<long long>(std::ceil(static_cast<double>(p.framesPlayed) * 1000.0 / p.fps));
  }
}

bool ofVideoPlayer::isLoaded() const { return impl_->loaded; }
bool ofVideoPlayer::isPlaying() const { return impl_->playing; }
int ofVideoPlayer::getCurrentFrame() const { return impl_->current; }
int ofVideoPlayer::getTotalNumFrames() const { return impl_->total; }
int ofVideoPlayer::getWidth() const { return impl_->loaded ? impl_->decoded.cols : 0; }
int ofVideoPlayer::getHeight() const { return impl_->loaded ? impl_->decoded.rows : 0; }

const unsigned char* ofVideoPlayer::getPixels() const {
  const Impl& p = *impl_;
  if (!p.loaded) return nullptr;
  if (p.rgbStale) {
    try {
      if (!toRgb(p.decoded, p.rgb)) return nullptr;
    } catch (const cv::Exception&) {
      return nullptr;
    }
    p.rgbStale = false;
  }
  return p.rgb.data();
}

void ofVideoPlayer::close() { impl_->close(); }
