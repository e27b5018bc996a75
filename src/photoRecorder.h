#pragma once
// One cell of the grid: a clip of up to 300 grey frames of its own rectangle,
// looped by a play head, with a position that moves at once or animated and
// an opacity that fades in.

#include <cstddef>
#include <utility>
#include <vector>

#include "ofImage.h"

// One grey frame, immutable once made, shared by every cell that holds it and
// freed by the last one to let go. Counted without atomics: cells live on the
// main thread only.
class FrameBuffer {
 public:
  FrameBuffer() = default;
  // Allocates size bytes and copies them from pixels.
  FrameBuffer(const unsigned char* pixels, size_t size);
  FrameBuffer(const FrameBuffer& other) noexcept : block_(other.block_) {
    if (block_) ++block_->refs;
  }
  FrameBuffer(FrameBuffer&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  FrameBuffer& operator=(FrameBuffer other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~FrameBuffer() { release(); }

  const unsigned char* data() const { return block_ ? reinterpret_cast<const unsigned char*>(block_ + 1) : nullptr; }
  // Number of holders of this frame; 0 for no frame.
  long useCount() const { return block_ ? block_->refs : 0; }

 private:
  // The count and the pixels in one allocation, pixels right after the count.
  struct alignas(8) Block {
    long refs;
  };
  void release() noexcept;
  Block* block_ = nullptr;
};

// The frame clip: oldest first, at most `capacity` frames. A ring, so that
// dropping the oldest frame moves nothing.
class FrameClip {
 public:
  FrameClip() = default;
  FrameClip(const FrameClip&) = default;
  FrameClip& operator=(const FrameClip&) = default;
  FrameClip(FrameClip&& other) noexcept;
  FrameClip& operator=(FrameClip&& other) noexcept;

  int size() const { return static_cast<int>(slots_.size()); }
  bool empty() const { return slots_.empty(); }
  // Appends as the newest frame; beyond capacity the oldest one is dropped.
  void push(FrameBuffer frame, int capacity);
  // 0 is the oldest; i must lie in 0 .. size() - 1.
  const FrameBuffer& operator[](int i) const;
  void clear();

 private:
  void linearize();
  std::vector<FrameBuffer> slots_;
  int head_ = 0;  // slot of the oldest frame
};

class PhotoRecorder {
 public:
  PhotoRecorder() = default;
  // Cancels this cell's animations; their listeners are not called.
  ~PhotoRecorder();
  // A copy shares the frames and starts with no animations of its own.
  PhotoRecorder(const PhotoRecorder& other) = default;
  // Cancels the target's animations, then copies as above.
  PhotoRecorder& operator=(const PhotoRecorder& other);
  // Moving carries the running animations and their listeners along, so
  // vector growth and swaps keep every animation with its cell.
  PhotoRecorder(PhotoRecorder&& other) noexcept;
  PhotoRecorder& operator=(PhotoRecorder&& other) noexcept;

  void init(int x, int y, int w, int h);
  void setFromPixels(const unsigned char* pixels, int w, int h);
  void update();
  void draw();

  int getNumFrames() const { return frames.size(); }
  int getCurrentFrame() const { return currentFrame; }
  void setCurrentFrame(int f);
  void setOffset(int n);
  void clear();
  void record() { recording = true; }
  void play() { recording = false; }

  int getColumn() const { return column; }
  int getRow() const { return row; }
  void setColumn(int c) { column = c; }
  void setRow(int r) { row = r; }
  int getXpos() const { return static_cast<int>(xpos); }
  int getYpos() const { return static_cast<int>(ypos); }

  void setPosition(int x, int y, bool animate);
  void fadeIn();
  void onCompleteX(float value);
  void onCompleteY(float value);

  // Read access for the drawing and the tests.
  // Pixels of frame i (0 the oldest), or null outside the clip.
  const unsigned char* getFrame(int i) const;
  const FrameBuffer& getFrameBuffer(int i) const { return frames[i]; }
  float getAlpha() const { return alpha; }
  bool isRecording() const { return recording; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  float getTargetX() const { return targetX; }
  float getTargetY() const { return targetY; }

  // Every scalar has a start value, so that copying a cell never reads an
  // unset one.
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  float xpos = 0;
  float ypos = 0;
  float targetX = 0;
  float targetY = 0;
  bool recording = false;
  int currentFrame = 0;
  int minEffectFrames = 20;
  FrameClip frames;
  ofImage imageNow, imageLag, imageFarLag;
  int maxFrames = 300;
  float alpha = 1.0f;
  int lagFrames = 6;
  int borderWidth = 10;
  ofFbo fboLag, fboFarLag, fboNow;

 private:
  void cancelAnimations() noexcept;
  // Takes every field of other and its running animations.
  void takeFrom(PhotoRecorder& other) noexcept;
};
