#include "photoRecorder.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

#include "ofUtils.h"
#include "ofxTweenzor.h"

FrameBuffer::FrameBuffer(const unsigned char* pixels, size_t size) {
  void* memory = ::operator new(sizeof(Block) + size);
  block_ = new (memory) Block{1};
  if (pixels && size) std::memcpy(block_ + 1, pixels, size);
}

void FrameBuffer::release() noexcept {
  if (block_ && --block_->refs == 0) ::operator delete(block_);
  block_ = nullptr;
}

FrameClip::FrameClip(FrameClip&& other) noexcept : slots_(std::move(other.slots_)), head_(other.head_) {
  other.slots_.clear();
  other.head_ = 0;
}

FrameClip& FrameClip::operator=(FrameClip&& other) noexcept {
  if (this != &other) {
    slots_ = std::move(other.slots_);
    head_ = other.head_;
    other.slots_.clear();
    other.head_ = 0;
  }
  return *this;
}

void FrameClip::push(FrameBuffer frame, int capacity) {
  int n = size();
  if (n > 0 && n == capacity) {
    // Full: the new frame takes the oldest one's slot.
    slots_[head_] = std::move(frame);
    head_ = (head_ + 1) % n;
    return;
  }
  linearize();
  if (slots_.size() == slots_.capacity()) {
    // Grow towards the capacity exactly, not past it.
    size_t want = std::max<size_t>(slots_.capacity() * 2, 4);
    if (capacity > 0) want = std::min<size_t>(want, static_cast<size_t>(capacity));
    slots_.reserve(std::max(want, slots_.size() + 1));
  }
  slots_.push_back(std::move(frame));
  if (size() > capacity) slots_.erase(slots_.begin());
}

const FrameBuffer& FrameClip::operator[](int i) const {
  size_t k = static_cast<size_t>(head_) + static_cast<size_t>(i);
  if (k >= slots_.size()) k -= slots_.size();
  return slots_[k];
}

void FrameClip::clear() {
  std::vector<FrameBuffer>().swap(slots_);
  head_ = 0;
}

void FrameClip::linearize() {
  if (head_ == 0) return;
  std::rotate(slots_.begin(), slots_.begin() + head_, slots_.end());
  head_ = 0;
}

PhotoRecorder::~PhotoRecorder() { cancelAnimations(); }

PhotoRecorder& PhotoRecorder::operator=(const PhotoRecorder& other) {
  if (this != &other) {
    PhotoRecorder copy(other);
    *this = std::move(copy);
  }
  return *this;
}

PhotoRecorder::PhotoRecorder(PhotoRecorder&& other) noexcept { takeFrom(other); }

PhotoRecorder& PhotoRecorder::operator=(PhotoRecorder&& other) noexcept {
  if (this != &other) {
    cancelAnimations();
    takeFrom(other);
  }
  return *this;
}

void PhotoRecorder::cancelAnimations() noexcept {
  Tweenzor::removeTween(&xpos);
  Tweenzor::removeTween(&ypos);
  Tweenzor::removeTween(&alpha);
}

void PhotoRecorder::takeFrom(PhotoRecorder& other) noexcept {
  column = other.column;
  row = other.row;
  width = other.width;
  height = other.height;
  xpos = other.xpos;
  ypos = other.ypos;
  targetX = other.targetX;
  targetY = other.targetY;
  recording = other.recording;
  currentFrame = other.currentFrame;
  minEffectFrames = other.minEffectFrames;
  frames = std::move(other.frames);
  imageNow = other.imageNow;
  imageLag = other.imageLag;
  imageFarLag = other.imageFarLag;
  maxFrames = other.maxFrames;
  alpha = other.alpha;
  lagFrames = other.lagFrames;
  borderWidth = other.borderWidth;
  fboLag = other.fboLag;
  fboFarLag = other.fboFarLag;
  fboNow = other.fboNow;
  Tweenzor::moveTween(&other.xpos, &xpos, &other, this);
  Tweenzor::moveTween(&other.ypos, &ypos, &other, this);
  Tweenzor::moveTween(&other.alpha, &alpha, &other, this);
}

void PhotoRecorder::init(int x, int y, int w, int h) {
  Tweenzor::init();
  xpos = static_cast<float>(x);
  ypos = static_cast<float>(y);
  width = w;
  height = h;
  recording = false;
  currentFrame = 0;
  minEffectFrames = 20;
  borderWidth = 10;
  maxFrames = 300;
  alpha = 1.0f;
  lagFrames = 6;
  fboLag.allocate(width, height, GL_RGB, 0);
  fboFarLag.allocate(width, height, GL_RGB, 0);
  fboNow.allocate(width, height, GL_RGB, 0);
}

void PhotoRecorder::setFromPixels(const unsigned char* pixels, int w, int h) {
  size_t size = (w > 0 && h > 0) ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
  frames.push(FrameBuffer(pixels, size), maxFrames);
}

void PhotoRecorder::update() {
  Tweenzor::update();
  currentFrame++;
  if (currentFrame >= frames.size()) currentFrame = 0;
  Tweenzor::update();
}

void PhotoRecorder::setCurrentFrame(int f) {
  int n = frames.size();
  if (n == 0) return;
  int m = f % n;
  if (m < 0) m += n;
  currentFrame = m - 1;
}

void PhotoRecorder::setOffset(int n) {
  std::cout << "OFFSET N = " << n << std::endl;
  int length = frames.size();
  if (length == 0) {
    currentFrame = 0;
    return;
  }
  long long moved = (static_cast<long long>(currentFrame) + n) % length;
  if (moved < 0) moved += length;
  currentFrame = static_cast<int>(moved);
}

void PhotoRecorder::clear() {
  std::cout << "CLEAR" << width << " " << height << std::endl;
  frames.clear();
}

void PhotoRecorder::setPosition(int x, int y, bool animate) {
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (!animate) {
    xpos = static_cast<float>(x);
    ypos = static_cast<float>(y);
    fadeIn();
    return;
  }
  targetX = static_cast<float>(x);
  targetY = static_cast<float>(y);

  float duration = ofRandom(0, 0.15f);
  float delay = ofRandom(0, 0);
  Tweenzor::add(&xpos, xpos, targetX, delay, duration, EASE_IN_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, this, &PhotoRecorder::onCompleteX);

  duration = ofRandom(0, 0.15f);
  delay = ofRandom(0, 0);
  Tweenzor::add(&ypos, ypos, targetY, delay, duration, EASE_OUT_SINE, 0, 0);
  Tweenzor::getRecentTween()->addListener(1, this, &PhotoRecorder::onCompleteY);
}

void PhotoRecorder::fadeIn() {
  alpha = 0;
  float delay = ofRandom(0.05f, 0.75f);
  Tweenzor::add(&alpha, 0, 1, delay, 0.5f, EASE_OUT_SINE, 0, 0);
}

void PhotoRecorder::onCompleteX(float) {
  xpos = targetX;
  std::cout << "complete x" << std::endl;
}

void PhotoRecorder::onCompleteY(float) {
  ypos = targetY;
  std::cout << "complete y" << std::endl;
}

const unsigned char* PhotoRecorder::getFrame(int i) const {
  if (i < 0 || i >= frames.size()) return nullptr;
  return frames[i].data();
}
