/*
 * Draws numbered pictures, reads the number back out of their pixels, and delivers them at a
 * steady rate as a video source. Installing sets a factory whose sources share one control object,
 * through which a test stalls or ends delivery and reads the counters. The control's mutex also
 * guards each source's own open, interrupt and timing state, and its condition variable wakes a
 * waiting read whenever that state changes. A source must be opened before it delivers anything.
 */
#include "SyntheticCamera.h"

#include <algorithm>
#include <cstring>

namespace {

// Drawing and reading share these values. A code is 18 * 4 = 72 pixels wide, so it fits within one
// 80 pixel step.
constexpr int kBlock = 4;
constexpr int kBlocks = 18;
constexpr int kStepX = 80, kStepY = 40;
constexpr int kBarWidth = 16;

// Clips at the right and bottom edges, so a code there may be cut short; x0 and y0 must not be
// negative.
void fillBlock(unsigned char* rgb, int w, int h, int x0, int y0, unsigned char v) {
  for (int y = y0; y < y0 + kBlock && y < h; ++y)
    for (int x = x0; x < x0 + kBlock && x < w; ++x) std::memset(rgb + (static_cast<size_t>(y) * w + x) * 3, v, 3);
}

}  // namespace

void renderSyntheticPicture(uint32_t k, unsigned char* rgb, int w, int h) {
  // The product is taken in 64 bits, since 8k would wrap in 32 bits from k = 2^29 and make the bar
  // jump. With w = 640, picture 100 has its bar at 800 mod 640 = 160.
  const int barX = static_cast<int>((8ull * k) % static_cast<unsigned>(w));
  for (int y = 0; y < h; ++y) {
    unsigned char* row = rgb + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      unsigned char* p = row + x * 3;
      if (x >= barX && x < barX + kBarWidth) {
        p[0] = p[1] = p[2] = 200;
      } else {
        p[0] = static_cast<unsigned char>(x + 2 * k);
        p[1] = static_cast<unsigned char>(y + k);
        p[2] = 64;
      }
    }
  }
  const unsigned code = k & 0xFFFF;
  for (int y0 = 0; y0 < h; y0 += kStepY)
    for (int x0 = 0; x0 < w; x0 += kStepX) {
      fillBlock(rgb, w, h, x0, y0, 255);
      fillBlock(rgb, w, h, x0 + kBlock, y0, 0);
      // Highest bit first: for k = 5, only blocks 15 and 17 of the sixteen bit blocks are white.
      for (int bit = 0; bit < 16; ++bit) {
        bool on = (code >> (15 - bit)) & 1u;
        fillBlock(rgb, w, h, x0 + (2 + bit) * kBlock, y0, on ? 255 : 0);
      }
    }
}

int readSyntheticFrameCode(const unsigned char* pixels, int width, int height, int bytesPerPixel, int x, int y) {
  if (!pixels || x < 0 || y < 0 || x + kBlocks * kBlock > width || y + kBlock > height) return -1;
  auto at = [&](int block) {
    // Samples near the middle of the block, away from edges that scaling or compression may blur;
    // block 1 of a code at x = 0 is read at pixel 6.
    int px = x + block * kBlock + kBlock / 2, py = y + kBlock / 2;
    return static_cast<int>(pixels[(static_cast<size_t>(py) * width + px) * bytesPerPixel]);
  };
  const int white = at(0), black = at(1);
  if (white <= black) return -1;
  const int threshold = (white + black) / 2;
  int code = 0;
  for (int bit = 0; bit < 16; ++bit) code = (code << 1) | (at(2 + bit) > threshold ? 1 : 0);
  return code;
}

int readSyntheticFrameCodeInCrop(const unsigned char* pixels, int width, int height, int bytesPerPixel, int originX,
                                 int originY) {
  // Rounds the origin up to a lattice point and returns its offset within the crop: origin 100
  // with step 80 gives 160 - 100 = 60, origin 160 gives 0.
  auto nextLattice = [](int origin, int step) { return (origin + step - 1) / step * step - origin; };
  if (originX < 0 || originY < 0) return -1;
  return readSyntheticFrameCode(pixels, width, height, bytesPerPixel, nextLattice(originX, kStepX),
                                nextLattice(originY, kStepY));
}

void SyntheticCameraControl::stopDelivering() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

void SyntheticCameraControl::resumeDelivering() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = false;
  changed_.notify_all();
}

// Nothing here clears this flag, so later opens on the same control fail too.
void SyntheticCameraControl::vanish() {
  std::lock_guard<std::mutex> lock(mutex_);
  vanished_ = true;
  changed_.notify_all();
}

int SyntheticCameraControl::timesOpened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timesOpened_;
}

int SyntheticCameraControl::openSources() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openSources_;
}

long SyntheticCameraControl::framesDelivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesDelivered_;
}

int SyntheticCameraControl::requestedWidth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestedWidth_;
}

int SyntheticCameraControl::requestedHeight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestedHeight_;
}

SyntheticCamera::SyntheticCamera(const SyntheticCameraOptions& options, std::shared_ptr<SyntheticCameraControl> control)
    : options_(options), control_(std::move(control)) {}

SyntheticCamera::~SyntheticCamera() { close(); }

bool SyntheticCamera::open(int w, int h) {
  std::lock_guard<std::mutex> lock(control_->mutex_);
  // Recorded before the checks below, so a refused open still shows the size asked for.
  control_->requestedWidth_ = w;
  control_->requestedHeight_ = h;
  if (options_.failToOpen || control_->vanished_ || open_) return false;
  open_ = true;
  // Clears an interrupt left from earlier use, restarts the numbering at 0 and makes the first
  // picture due at once.
  interrupted_ = false;
  next_ = 0;
  due_ = std::chrono::steady_clock::now();
  ++control_->timesOpened_;
  ++control_->openSources_;
  return true;
}

bool SyntheticCamera::waitForNext(uint32_t& k) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / (options_.fps > 0 ? options_.fps : 30)));
  std::unique_lock<std::mutex> lock(control_->mutex_);
  // Every wake-up checks all conditions again, as a wait can end early or for another change.
  // Waiting releases the mutex, which lets the control methods and interrupt() in.
  for (;;) {
    if (!open_ || interrupted_ || control_->vanished_) return false;
    if (!control_->stopped_ && Clock::now() >= due_) break;
    if (control_->stopped_)
      control_->changed_.wait(lock);
    else
      control_->changed_.wait_until(lock, due_);
  }
  // After a stall the next picture is a whole period away, not due at once.
  const auto now = Clock::now();
  // Counting from the due time keeps small delays from adding up: with a 40 ms period, a picture
  // due at 100 and taken at 103 is followed by one at 140. Taken at 500, the next is due at 540.
  due_ = due_ + period < now ? now + period : due_ + period;
  k = next_++;
  ++control_->framesDelivered_;
  return true;
}

bool SyntheticCamera::read(unsigned char* rgb, int w, int h) {
  uint32_t k;
  // The mutex is free again once this returns, so drawing doesn't hold up the control methods.
  if (!waitForNext(k)) return false;
  renderSyntheticPicture(k, rgb, w, h);
  return true;
}

bool SyntheticCamera::readFrame(ofVideoFrame& frame, int w, int h) {
  frame.width = options_.width > 0 ? options_.width : w;
  frame.height = options_.height > 0 ? options_.height : h;
  frame.rgb.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  return read(frame.rgb.data(), frame.width, frame.height);
}

// The flag stays set until the next successful open(), so reads in between return false at once.
void SyntheticCamera::interrupt() {
  std::lock_guard<std::mutex> lock(control_->mutex_);
  interrupted_ = true;
  control_->changed_.notify_all();
}

void SyntheticCamera::close() {
  std::lock_guard<std::mutex> lock(control_->mutex_);
  // Lets close() run again from the destructor without lowering the count of open sources twice.
  if (!open_) return;
  open_ = false;
  --control_->openSources_;
  control_->changed_.notify_all();
}

std::shared_ptr<SyntheticCameraControl> installSyntheticCamera(const SyntheticCameraOptions& options) {
  auto control = std::make_shared<SyntheticCameraControl>();
  // The factory holds its own copy of the options and a share of the control, so both outlast this
  // call.
  ofVideoGrabber::setSourceFactory([options, control] { return std::make_unique<SyntheticCamera>(options, control); });
  return control;
}

void installSyntheticCamera() { installSyntheticCamera(SyntheticCameraOptions()); }

void uninstallSyntheticCamera() { ofVideoGrabber::setSourceFactory({}); }
