#include "ofVideo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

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

// Widened before multiplying, so large sizes do not overflow int. 640 by 480 gives 921600.
size_t rgbBytes(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h) * 3; }

// Puts a source's picture into w by h RGB, scaling when its size differs.
bool fitPicture(const ofVideoFrame& frame, unsigned char* dst, int w, int h) {
  if (frame.width <= 0 || frame.height <= 0 || frame.rgb.size() < rgbBytes(frame.width, frame.height)) return false;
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
  // Sized first, so that cvtColor finds a matching output and writes into rgb directly.
  rgb.resize(rgbBytes(in.cols, in.rows));
  cv::Mat out(in.rows, in.cols, CV_8UC3, rgb.data());
  cv::cvtColor(in, out, code);
  return true;
}

// A camera mode: a pixel format at a size and a rate (0: the camera states none).
struct CameraMode {
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  double fps = 0;
};

constexpr double kWantedFps = 30;
constexpr double kFpsSlack = 0.5;      // 29.97 a second is thirty
constexpr unsigned kMaxEntries = 256;  // a driver whose lists never end

bool compressedFormat(uint32_t f) { return f == V4L2_PIX_FMT_MJPEG || f == V4L2_PIX_FMT_JPEG; }

// The formats OpenCV's V4L2 back end turns into pictures.
bool decodable(uint32_t f) {
  static const uint32_t known[] = {V4L2_PIX_FMT_BGR24,   V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_YUV420,
                                   V4L2_PIX_FMT_YUV411P, V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,
                                   V4L2_PIX_FMT_NV21,    V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_XBGR32,
                                   V4L2_PIX_FMT_ABGR32,  V4L2_PIX_FMT_MJPEG,  V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_GREY,
                                   V4L2_PIX_FMT_Y16,     V4L2_PIX_FMT_Y10,    V4L2_PIX_FMT_Y12};
  return std::find(std::begin(known), std::end(known), f) != std::end(known);
}

int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ioctl(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

double fpsOf(const v4l2_fract& interval) {
  return interval.numerator ? static_cast<double>(interval.denominator) / interval.numerator : 0;
}

// Every rate the camera lists for one format at one size.
void addRates(int fd, uint32_t fourcc, int w, int h, std::vector<CameraMode>& out) {
  bool any = false;
  for (unsigned i = 0; i < kMaxEntries; ++i) {
    v4l2_frmivalenum iv{};
    iv.index = i;
    iv.pixel_format = fourcc;
    iv.width = static_cast<uint32_t>(w);
    iv.height = static_cast<uint32_t>(h);
    if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) != 0) break;
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (fpsOf(iv.discrete) > 0) out.push_back({fourcc, w, h, fpsOf(iv.discrete)});
      any = true;
      continue;
    }
    // A range: its fastest, its slowest, and thirty when within.
    const double fast = fpsOf(iv.stepwise.min), slow = fpsOf(iv.stepwise.max);
    for (double f : {fast, slow})
      if (f > 0) out.push_back({fourcc, w, h, f});
    if (slow <= kWantedFps && kWantedFps <= fast) out.push_back({fourcc, w, h, kWantedFps});
    any = true;
    break;
  }
  if (!any) out.push_back({fourcc, w, h, 0});
}

// The nearest value to want in min, min + step, ... max.
int snap(int want, uint32_t min, uint32_t max, uint32_t step) {
  const long long lo = min, hi = std::max(min, max), st = std::max<uint32_t>(step, 1);
  long long v = std::clamp<long long>(want, lo, hi);
  v = lo + (v - lo + st / 2) / st * st;
  return static_cast<int>(std::min(v, hi));
}

// What the camera at path lists in formats OpenCV decodes; empty when it
// lists nothing.
std::vector<CameraMode> listModes(const std::string& path, int w, int h) {
  std::vector<CameraMode> modes;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return modes;
  for (unsigned f = 0; f < kMaxEntries; ++f) {
    v4l2_fmtdesc fmt{};
    fmt.index = f;
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_ENUM_FMT, &fmt) != 0) break;
    if (!decodable(fmt.pixelformat)) continue;
    for (unsigned i = 0; i < kMaxEntries; ++i) {
      v4l2_frmsizeenum size{};
      size.index = i;
      size.pixel_format = fmt.pixelformat;
      if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        if (size.discrete.width > 0 && size.discrete.height > 0)
          addRates(fd, fmt.pixelformat, static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height),
                   modes);
        continue;
      }
      // A range of sizes: the one nearest to the wanted size.
      const v4l2_frmsize_stepwise& r = size.stepwise;
      addRates(fd, fmt.pixelformat, snap(w, r.min_width, r.max_width, r.step_width),
               snap(h, r.min_height, r.max_height, r.step_height), modes);
      break;
    }
  }
  ::close(fd);
  return modes;
}

// At one size, a better mode than b: thirty a second or more before less,
// and then uncompressed before MJPEG and the slowest such; below thirty the
// fastest.
bool betterMode(const CameraMode& a, const CameraMode& b) {
  const bool fastA = a.fps >= kWantedFps - kFpsSlack, fastB = b.fps >= kWantedFps - kFpsSlack;
  if (fastA != fastB) return fastA;
  if (fastA) {
    if (compressedFormat(a.fourcc) != compressedFormat(b.fourcc)) return !compressedFormat(a.fourcc);
    return a.fps < b.fps;
  }
  if (a.fps != b.fps) return a.fps > b.fps;
  return !compressedFormat(a.fourcc) && compressedFormat(b.fourcc);
}

// The mode to ask for pictures of w by h: at that size when listed, else at
// the nearest (the least area the two sizes do not share), the first listed
// of equally near ones.
bool chooseMode(const std::vector<CameraMode>& modes, int w, int h, CameraMode& chosen) {
  auto distance = [w, h](const CameraMode& m) {
    const long long mw = m.width, mh = m.height;
    return mw * mh + 1LL * w * h - 2 * std::min<long long>(mw, w) * std::min<long long>(mh, h);
  };
  const CameraMode* sized = nullptr;
  for (const CameraMode& m : modes)
    if (!sized || distance(m) < distance(*sized)) sized = &m;
  if (!sized) return false;
  const CameraMode* best = nullptr;
  for (const CameraMode& m : modes)
    if (m.width == sized->width && m.height == sized->height && (!best || betterMode(m, *best))) best = &m;
  chosen = *best;
  return true;
}

std::string rateText(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", fps);
  return text;
}

class V4L2Source : public ofVideoSource {
 public:
  bool open(int w, int h) override {
    silenceOpenCv();
    for (int index = 0; index < kIndexes; ++index) {
      try {
        if (cap_.open(index, cv::CAP_V4L2) && cap_.isOpened()) {
          setMode("/dev/video" + std::to_string(index), w, h);
          return true;
        }
      } catch (const cv::Exception&) {
      }
      cap_.release();
    }
    return false;
  }

  // Ignores the asked size and reports the decoded one. OpenCV exceptions count as a failed read.
  bool readFrame(ofVideoFrame& frame, int, int) override {
    try {
      // An MJPEG picture is decoded here, on the grabber's thread.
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

  std::string shortfall() const override { return shortfall_; }

  void close() override { cap_.release(); }

 private:
  // OpenCV alone would take uncompressed pictures first, which USB cameras
  // give at far fewer than thirty a second at 1280x720.
  void setMode(const std::string& path, int w, int h) {
    CameraMode mode;
    if (chooseMode(listModes(path, w, h), w, h, mode)) {
      cap_.set(cv::CAP_PROP_FOURCC, static_cast<double>(mode.fourcc));
      cap_.set(cv::CAP_PROP_FRAME_WIDTH, mode.width);
      cap_.set(cv::CAP_PROP_FRAME_HEIGHT, mode.height);
      cap_.set(cv::CAP_PROP_FPS, mode.fps > 0 ? mode.fps : kWantedFps);
    } else {
      cap_.set(cv::CAP_PROP_FRAME_WIDTH, w);
      cap_.set(cv::CAP_PROP_FRAME_HEIGHT, h);
      cap_.set(cv::CAP_PROP_FPS, kWantedFps);
    }
    // What the camera took.
    const int gotW = static_cast<int>(cap_.get(cv::CAP_PROP_FRAME_WIDTH));
    const int gotH = static_cast<int>(cap_.get(cv::CAP_PROP_FRAME_HEIGHT));
    const double fps = cap_.get(cv::CAP_PROP_FPS);
    shortfall_.clear();
    if (fps > 0 && fps < kWantedFps - kFpsSlack)
      shortfall_ = "ofVideoGrabber: the camera gives " + std::to_string(gotW) + "x" + std::to_string(gotH) +
                   " at only " + rateText(fps) + " frames a second";
  }

  static constexpr int kIndexes = 8;
  cv::VideoCapture cap_;
  cv::Mat mat_;
  std::string shortfall_;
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

// The factory is copied under the lock and called outside it, so a slow factory, or one that calls
// setSourceFactory, does not block on the mutex.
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

// Default for sources that only implement read: the frame gets exactly the asked size, so
// fitPicture has a plain copy to do.
bool ofVideoSource::readFrame(ofVideoFrame& frame, int w, int h) {
  frame.width = w;
  frame.height = h;
  frame.rgb.resize(rgbBytes(w, h));
  return read(frame.rgb.data(), w, h);
}

namespace {

// A camera that went away is looked for again this often.
constexpr auto kRetryEvery = std::chrono::seconds(2);
// Closing waits this long for a read in progress, then lets it go.
constexpr auto kCloseWait = std::chrono::milliseconds(400);

void closeQuietly(std::unique_ptr<ofVideoSource>& source) {
  if (!source) return;
  try {
    source->close();
  } catch (...) {
  }
  source.reset();
}

// What a grabber shares with its capture thread. The thread holds it too, so
// a thread left inside a read that does not return still has all it uses.
struct Capture {
  int w = 0, h = 0;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable changed;
  // The thread's own; swapped under mutex, so that close can interrupt it.
  std::unique_ptr<ofVideoSource> source;
  std::vector<unsigned char> latest;  // the newest picture
  bool latestNew = false;
  int losses = 0, returns = 0;  // counted by the thread, reported by grabFrame
  std::string shortfall;        // of the camera as last opened
  bool finished = false;
};

// Reads pictures; when the camera fails, closes it and opens one again
// every few seconds until one delivers or the grabber closes. The loss
// counts once, and the return with the first picture: a camera that opens
// and fails again before it (one stalled for good) counts no more.
void capture(std::shared_ptr<Capture> c) {
  ofVideoFrame frame;
  std::vector<unsigned char> back(rgbBytes(c->w, c->h));
  auto nextTry = std::chrono::steady_clock::now();
  bool gone = false;
  while (!c->stopping) {
    if (c->source) {
      bool ok = false;
      try {
        ok = c->source->readFrame(frame, c->w, c->h) && fitPicture(frame, back.data(), c->w, c->h);
      } catch (...) {
        ok = false;
      }
      if (c->stopping) break;
      std::unique_ptr<ofVideoSource> failed;
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (ok) {
          c->latest.swap(back);
          c->latestNew = true;
          if (gone) ++c->returns;
          gone = false;
          continue;
        }
        failed = std::move(c->source);
        c->latestNew = false;
        if (!gone) ++c->losses;
        gone = true;
      }
      closeQuietly(failed);
      nextTry = std::chrono::steady_clock::now() + kRetryEvery;
      continue;
    }
    {
      std::unique_lock<std::mutex> lock(c->mutex);
      c->changed.wait_until(lock, nextTry, [&] { return c->stopping.load(); });
    }
    if (c->stopping) break;
    std::unique_ptr<ofVideoSource> fresh;
    bool opened = false;
    try {
      fresh = makeSource();
      opened = fresh && fresh->open(c->w, c->h);
    } catch (...) {
      opened = false;
    }
    if (opened && !c->stopping) {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->shortfall = fresh->shortfall();
      c->source = std::move(fresh);
      continue;
    }
    closeQuietly(fresh);
    nextTry = std::chrono::steady_clock::now() + kRetryEvery;
  }
  std::unique_ptr<ofVideoSource> last;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    last = std::move(c->source);
  }
  closeQuietly(last);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->finished = true;
  c->changed.notify_all();
}

}  // namespace

struct ofVideoGrabber::Impl {
  int w = 0, h = 0;
  std::shared_ptr<Capture> capture;
  std::thread thread;

  // Main thread only.
  std::vector<unsigned char> pixels;
  bool frameNew = false;
  bool cameraOpen = false;
  int lossesReported = 0, returnsReported = 0;
  std::string shortfallReported;

  void warnShortfall(const std::string& shortfall);
  void close();
};

void ofVideoGrabber::Impl::warnShortfall(const std::string& shortfall) {
  if (shortfall.empty() || shortfall == shortfallReported) return;
  shortfallReported = shortfall;
  ofLogWarning(shortfall);
}

void ofVideoGrabber::Impl::close() {
  if (thread.joinable()) {
    Capture& c = *capture;
    bool finished;
    {
      std::unique_lock<std::mutex> lock(c.mutex);
      c.stopping = true;
      if (c.source) c.source->interrupt();
      c.changed.notify_all();
      // A read that does not return (a stalled camera) is not waited for:
      // the thread ends by itself once it does.
      finished = c.changed.wait_for(lock, kCloseWait, [&] { return c.finished; });
    }
    if (finished)
      thread.join();
    else
      thread.detach();
  } else if (capture) {
    closeQuietly(capture->source);
  }
  capture.reset();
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

// Runs at exit. The closers are copied first, so the table is not locked while they run and
// perhaps wait for a capture thread.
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
  // Taken out of the table first, so that the exit hook is not left with a closer pointing at a
  // destroyed Impl.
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
  g.lossesReported = g.returnsReported = 0;

  std::unique_ptr<ofVideoSource> source;
  bool opened = false;
  try {
    source = makeSource();
    opened = source && source->open(w, h);
  } catch (...) {
    opened = false;
  }
  if (opened) {
    g.warnShortfall(source->shortfall());
    auto c = std::make_shared<Capture>();
    c->w = w;
    c->h = h;
    c->latest.assign(rgbBytes(w, h), 0);
    c->source = std::move(source);
    try {
      g.thread = std::thread(capture, c);
      g.capture = std::move(c);
      g.cameraOpen = true;
      return true;
    } catch (const std::system_error&) {
      source = std::move(c->source);
    }
  }
  closeQuietly(source);
  ofLogError("ofVideoGrabber: no camera could be opened; the picture stays black");
  return false;
}

void ofVideoGrabber::grabFrame() {
  Impl& g = *impl_;
  g.frameNew = false;
  if (!g.cameraOpen) return;
  Capture& c = *g.capture;
  int losses, returns;
  std::string shortfall;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.latestNew) {
      std::memcpy(g.pixels.data(), c.latest.data(), g.pixels.size());
      c.latestNew = false;
      g.frameNew = true;
    }
    losses = c.losses;
    returns = c.returns;
    shortfall = c.shortfall;
  }
  if (losses > g.lossesReported) {
    g.lossesReported = losses;
    g.frameNew = false;
    std::fill(g.pixels.begin(), g.pixels.end(), 0);
    ofLogError("ofVideoGrabber: the camera stopped delivering pictures; the picture stays black");
  }
  if (returns > g.returnsReported) {
    g.returnsReported = returns;
    ofLogWarning("ofVideoGrabber: the camera is back; the picture returns");
    g.warnShortfall(shortfall);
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

// Decoding one frame shows that the movie is readable and gives getWidth and getHeight their
// values.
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

// Moves to the next frame, looping at the end. False means that neither seeking nor reopening
// produced a picture.
bool ofVideoPlayer::Impl::nextFrame() {
  try {
    if (cap.read(decoded) && !decoded.empty()) {
      ++current;
      // The stated frame count can be too low: with a total of 100, reaching frame 100 raises it
      // to 101.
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
  // Reached when seeking fails or OpenCV throws; the path is still known, so the movie is opened
  // afresh.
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
  // A count that is missing or absurd becomes 1, and nextFrame raises it as frames turn up.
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

// Converts at most once per decoded frame. Null when nothing is loaded or the picture cannot be
// converted. The data belongs to the player and is overwritten after the movie moves on.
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
