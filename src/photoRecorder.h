#pragma once
// One cell of the grid: a clip of up to 300 grey frames of its own rectangle,
// looped by a play head, with a position that moves at once or animated and
// an opacity that fades in.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "ofImage.h"

// Pixels owned elsewhere (a whole frame of the memory) that clips may show
// part of without a copy of their own.
using SharedPixels = std::shared_ptr<const unsigned char[]>;

namespace frame_store {
struct Ring;
// A frame a clip shows out of shared pixels, its rows stride bytes apart.
struct Shown {
  SharedPixels owner;
  const unsigned char* data;
  int stride;
};
}  // namespace frame_store

// One frame of a clip, seen without holding it: valid until the clip changes.
class FrameRef {
 public:
  const unsigned char* data() const;
  // Number of holders of this frame (clips and FrameBuffers; for shared
  // pixels, every holder of the whole frame); 0 for none.
  long useCount() const;

 private:
  friend class FrameClip;
  friend class FrameBuffer;
  FrameRef(frame_store::Ring* ring, uint32_t seq) : ring_(ring), seq_(seq) {}
  explicit FrameRef(const frame_store::Shown* shown) : shown_(shown) {}
  frame_store::Ring* ring_ = nullptr;
  uint32_t seq_ = 0;
  const frame_store::Shown* shown_ = nullptr;
};

// Holds one grey frame, immutable once made, for as long as it lives: the
// frame stays valid after the clip has dropped it or been destroyed.
class FrameBuffer {
 public:
  FrameBuffer() = default;
  FrameBuffer(const FrameRef& frame);
  FrameBuffer(const FrameBuffer& other) : FrameBuffer(FrameRef(other.ring_, other.seq_)) { shown_ = other.shown_; }
  FrameBuffer(FrameBuffer&& other) noexcept : ring_(other.ring_), seq_(other.seq_), shown_(std::move(other.shown_)) {
    other.ring_ = nullptr;
  }
  FrameBuffer& operator=(FrameBuffer other) noexcept {
    std::swap(ring_, other.ring_);
    std::swap(seq_, other.seq_);
    std::swap(shown_, other.shown_);
    return *this;
  }
  ~FrameBuffer() { release(); }

  const unsigned char* data() const { return shown_.owner ? shown_.data : FrameRef(ring_, seq_).data(); }
  long useCount() const { return shown_.owner ? shown_.owner.use_count() : FrameRef(ring_, seq_).useCount(); }

 private:
  void release() noexcept;
  frame_store::Ring* ring_ = nullptr;
  uint32_t seq_ = 0;
  frame_store::Shown shown_{nullptr, nullptr, 0};
};

// The frame clip: oldest first, at most `capacity` frames, all of them in one
// ring of equal slots, so a frame costs no heap block of its own and
// dropping the oldest moves nothing. Copies share the ring; a clip that
// appends to a shared ring first takes a ring of its own. A clip about to
// change or let go of its frames first has whatever drawing is queued done
// (ofFlushQueuedDrawing), since queued drawings read the frames then.
// A clip whose first frame comes out of shared pixels (pushShared) keeps a
// list of such frames instead, each holding its owner, so that the cells
// cut from the memory cost no pixels of their own; copies appended to it
// then get pixels of their own one by one.
class FrameClip {
 public:
  FrameClip() = default;
  FrameClip(const FrameClip& other);
  FrameClip& operator=(const FrameClip& other);
  FrameClip(FrameClip&& other) noexcept : view_(other.view_), ring_(other.ring_), shown_(other.shown_) {
    other.ring_ = nullptr;
    other.view_ = View{};
    other.shown_ = nullptr;
  }
  FrameClip& operator=(FrameClip&& other) noexcept;
  ~FrameClip() { clear(); }
  void swap(FrameClip& other) noexcept {
    std::swap(view_, other.view_);
    std::swap(ring_, other.ring_);
    std::swap(shown_, other.shown_);
  }

  int size() const { return view_.count; }
  bool empty() const { return view_.count == 0; }
  // Appends a copy of size bytes as the newest frame, in a slot of at least
  // slotSize bytes (the rest zero), rows rowLength bytes apart (read stride
  // bytes apart in pixels, if given); beyond capacity the oldest one is
  // dropped.
  void push(const unsigned char* pixels, size_t size, int capacity, size_t slotSize, int rowLength, int stride = 0);
  // Appends a w by h frame that lies in owner's pixels, its rows stride
  // bytes apart, without copying it (copied when this clip's frames are
  // its own already).
  void pushShared(const SharedPixels& owner, const unsigned char* pixels, int w, int h, int stride, int capacity);
  // Whether push of a frame in slots of slotSize bytes would write it into
  // this clip's own ring and change nothing but this clip: no ring to make
  // or take over, no one else seeing it.
  bool appendsInPlace(size_t slotSize, int capacity) const {
    return ring_ && !shown_ && !view_.shared && slotSize <= view_.slotSize && capacity <= view_.capacity;
  }
  // 0 is the oldest; i must lie in 0 .. size() - 1.
  FrameRef operator[](int i) const;
  const unsigned char* data(int i) const {
    if (shown_) return shownAt(i).data;
    int k = view_.head + i;
    if (k >= view_.capacity) k -= view_.capacity;
    return view_.slots + static_cast<size_t>(k) * view_.slotSize;
  }
  // Bytes from one row of frame i to the next; rowLength for frames of the
  // clip's own.
  int stride(int i, int rowLength) const { return shown_ ? shownAt(i).stride : rowLength; }
  void clear() noexcept;

 private:
  // The ring's layout and window, kept here, so that finding or appending a
  // frame touches the frame alone. While the ring is this clip's own and no
  // FrameBuffer or FrameRef can see it, the window is kept here only; the
  // ring has it again (share) before anything else may look at it.
  struct View {
    int count = 0, head = 0;
    unsigned char* slots = nullptr;
    uint32_t slotSize = 0;
    int capacity = 0;
    uint32_t first = 0;
    mutable bool shared = false;
  };
  void attach(frame_store::Ring* ring) noexcept;
  void share() const noexcept;
  // The frames out of shared pixels: a ring of view_.capacity entries from
  // view_.head.
  const frame_store::Shown& shownAt(int i) const {
    int k = view_.head + i;
    if (k >= view_.capacity) k -= view_.capacity;
    return shown_[k];
  }
  void appendShown(frame_store::Shown shown, int capacity);
  View view_;
  frame_store::Ring* ring_ = nullptr;
  frame_store::Shown* shown_ = nullptr;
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
  // Exchanges everything, running animations and their listeners included.
  void swap(PhotoRecorder& other) noexcept;

  void init(int x, int y, int w, int h);
  void setFromPixels(const unsigned char* pixels, int w, int h);
  // The newest frame is the cell's rectangle in owner's pixels, rows stride
  // bytes apart, shown from there without a copy.
  void setFromSharedPixels(const SharedPixels& owner, const unsigned char* pixels, int stride);
  // Whether setFromSharedPixels would copy the frame into the cell's own
  // clip and touch nothing else, so that cells may take their frames at the
  // same time on several threads (with no drawing queued).
  bool takesSharedFrameInPlace() const;
  void update();
  void draw();
  // Tests only: the views drawn by their literal steps (an image or a
  // rectangle each, the composite through three off-screen buffers read
  // back), to compare the one-pass drawing with.
  static void setReferenceDrawingForTesting(bool on);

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
  // Bytes from one row of frame i to the next.
  int getFrameStride(int i) const { return frames.stride(i, width); }
  FrameRef getFrameBuffer(int i) const { return frames[i]; }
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

namespace std {
// The shuffle exchanges cells with std::swap: one exchange instead of three
// moves, each of which would look up every animated float.
template <>
inline void swap<PhotoRecorder>(PhotoRecorder& a, PhotoRecorder& b) noexcept {
  a.swap(b);
}
}  // namespace std
