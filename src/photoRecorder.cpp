/*
 * Feeds grey frames into a cell's clip, moves its play head round them and starts the animations
 * of its position and opacity. Frames are copied in or, for cells of 4096 pixels and more, offered
 * as views into a shared whole frame. update steps the head once per call and wraps it at the
 * clip's end; setCurrentFrame and setOffset store a head that the next update steps on from. init
 * comes first, since its width and height set the slot size of a push.
 */
#include "photoRecorder.h"

#include <iostream>

#include "ofUtils.h"
#include "ofxTweenzor.h"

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
  // A slot holds at least a frame of the cell's size, so that drawing never
  // reads past a smaller frame.
  frames.push(pixels, frame_store::pixelCount(w, h), maxFrames, frame_store::pixelCount(width, height), width);
}

namespace {
// Small cells are cheaper copied into their ring than listed one by one.
bool copiedIn(size_t pixels) { return pixels < 4096; }
}  // namespace

void PhotoRecorder::setFromSharedPixels(const SharedPixels& owner, const unsigned char* pixels, int stride) {
  const size_t size = frame_store::pixelCount(width, height);
  if (copiedIn(size)) {
    frames.push(pixels, size, maxFrames, size, width, stride);
    return;
  }
  frames.pushShared(owner, pixels, width, height, stride, maxFrames);
}

bool PhotoRecorder::takesSharedFrameInPlace() const {
  const size_t size = frame_store::pixelCount(width, height);
  return size > 0 && copiedIn(size) && frames.appendsInPlace(size, maxFrames);
}

void PhotoRecorder::update() {
  Tweenzor::update();
  currentFrame++;
  if (currentFrame >= frames.size()) currentFrame = 0;
  Tweenzor::update();
}

// Leaves the head one before frame f modulo the clip's length, so that the next update lands on
// it: with 10 frames, f = 12 stores 1 and f = 0 stores -1.
void PhotoRecorder::setCurrentFrame(int f) {
  int n = frames.size();
  if (n == 0) return;
  int m = f % n;
  if (m < 0) m += n;
  currentFrame = m - 1;
}

void PhotoRecorder::setOffset(int n) {
  std::cout << "OFFSET N = " << n << '\n';
  int length = frames.size();
  if (length == 0) {
    currentFrame = 0;
    return;
  }
  // Summed in long long, since head plus n may pass the int range. With 300 frames and a head of
  // -1, n = 40 gives 39, and n = 0 gives -1, lifted to 299, which the next update wraps to 0.
  long long moved = (static_cast<long long>(currentFrame) + n) % length;
  if (moved < 0) moved += length;
  currentFrame = static_cast<int>(moved);
}

void PhotoRecorder::clear() {
  std::cout << "CLEAR" << width << " " << height << '\n';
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
  std::cout << "complete x" << '\n';
}

void PhotoRecorder::onCompleteY(float) {
  ypos = targetY;
  std::cout << "complete y" << '\n';
}

const unsigned char* PhotoRecorder::getFrame(int i) const {
  if (i < 0 || i >= frames.size()) return nullptr;
  return frames.data(i);
}
