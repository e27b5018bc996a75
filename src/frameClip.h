#pragma once
// The frames of a cell's clip: copies in a ring of equal slots, or frames
// shown out of the whole-frame memory; and the handles that see or hold one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

// Pixels owned elsewhere (a whole frame of the memory) that clips may show
// part of without a copy of their own.
using SharedPixels = std::shared_ptr<const unsigned char[]>;

namespace frame_store {
struct Ring;
class CopiedFrames;
// Bytes of a w by h grey frame; none for a negative size.
inline size_t pixelCount(int w, int h) {
  return (w > 0 && h > 0) ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
}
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
  friend class frame_store::CopiedFrames;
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

namespace frame_store {

// The frames of a clip copied into one ring of equal slots, so that a frame
// costs no heap block of its own and dropping the oldest moves nothing.
// Copies share the ring; one that appends to a shared ring first takes a
// ring of its own.
class CopiedFrames {
 public:
  CopiedFrames() = default;
  CopiedFrames(const CopiedFrames& other);
  CopiedFrames& operator=(const CopiedFrames& other);
  CopiedFrames(CopiedFrames&& other) noexcept : view_(other.view_), ring_(other.ring_) {
    other.ring_ = nullptr;
    other.view_ = View{};
  }
  CopiedFrames& operator=(CopiedFrames&& other) noexcept;
  ~CopiedFrames() { clear(); }
  friend void swap(CopiedFrames& a, CopiedFrames& b) noexcept {
    std::swap(a.view_, b.view_);
    std::swap(a.ring_, b.ring_);
  }

  int size() const { return view_.count; }
  // Whether there is a ring (frames, or room made for them).
  bool hasRing() const { return ring_ != nullptr; }
  void push(const unsigned char* pixels, size_t size, int capacity, size_t slotSize, int rowLength, int stride);
  bool appendsInPlace(size_t slotSize, int capacity) const {
    return ring_ && !view_.shared && slotSize <= view_.slotSize && capacity <= view_.capacity;
  }
  const unsigned char* data(int i) const {
    int k = view_.head + i;
    if (k >= view_.capacity) k -= view_.capacity;
    return view_.slots + static_cast<size_t>(k) * view_.slotSize;
  }
  FrameRef operator[](int i) const;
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
  void attach(Ring* ring) noexcept;
  void share() const noexcept;
  View view_;
  Ring* ring_ = nullptr;
};

// The frames of a clip that lie in shared pixels, each holding its owner,
// in a ring of capacity entries: the cells cut from the memory cost no
// pixels of their own. A copy appended among them gets pixels of its own.
class ShownFrames {
 public:
  ShownFrames() = default;
  ShownFrames(const ShownFrames& other);
  ShownFrames& operator=(const ShownFrames& other) {
    if (this != &other) *this = ShownFrames(other);
    return *this;
  }
  ShownFrames(ShownFrames&& other) noexcept
      : list_(other.list_), count_(other.count_), head_(other.head_), capacity_(other.capacity_) {
    other.list_ = nullptr;
    other.count_ = other.head_ = other.capacity_ = 0;
  }
  ShownFrames& operator=(ShownFrames&& other) noexcept;
  ~ShownFrames() { clear(); }
  friend void swap(ShownFrames& a, ShownFrames& b) noexcept {
    std::swap(a.list_, b.list_);
    std::swap(a.count_, b.count_);
    std::swap(a.head_, b.head_);
    std::swap(a.capacity_, b.capacity_);
  }

  int size() const { return count_; }
  // Appends shown as the newest frame; beyond capacity the oldest goes.
  void push(Shown shown, int capacity);
  // Appends a copy, as CopiedFrames::push takes it.
  void pushCopy(const unsigned char* pixels, size_t size, int capacity, size_t slotSize, int rowLength, int stride);
  const Shown& at(int i) const { return list_[slot(i)]; }
  void clear() noexcept;

 private:
  int slot(int i) const {
    int k = head_ + i;
    return k >= capacity_ ? k - capacity_ : k;
  }
  Shown* list_ = nullptr;
  int count_ = 0, head_ = 0, capacity_ = 0;
};

}  // namespace frame_store

// The frame clip: oldest first, at most `capacity` frames, in one of two
// forms: copies (frame_store::CopiedFrames), or, when its first frame
// comes out of shared pixels (pushShared), frames shown from there
// (frame_store::ShownFrames). A clip about to change or let go of its
// frames first has whatever drawing is queued done (ofFlushQueuedDrawing),
// since queued drawings read the frames then.
class FrameClip {
 public:
  friend void swap(FrameClip& a, FrameClip& b) noexcept { a.frames_.swap(b.frames_); }
  int size() const { return shown() ? shown()->size() : copiedForm().size(); }
  bool empty() const { return size() == 0; }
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
    return !shown() && copiedForm().appendsInPlace(slotSize, capacity);
  }
  // 0 is the oldest; i must lie in 0 .. size() - 1.
  FrameRef operator[](int i) const;
  const unsigned char* data(int i) const { return shown() ? shown()->at(i).data : copiedForm().data(i); }
  // Bytes from one row of frame i to the next; rowLength for frames of the
  // clip's own.
  int stride(int i, int rowLength) const { return shown() ? shown()->at(i).stride : rowLength; }
  void clear() noexcept;

 private:
  const frame_store::ShownFrames* shown() const { return std::get_if<frame_store::ShownFrames>(&frames_); }
  const frame_store::CopiedFrames* copied() const { return std::get_if<frame_store::CopiedFrames>(&frames_); }
  // The copies, where the clip is not showing frames: a clip is never
  // without a form (both move without throwing), which spares the drawing's
  // reads a second test.
  const frame_store::CopiedFrames& copiedForm() const {
    const frame_store::CopiedFrames* c = copied();
    if (!c) __builtin_unreachable();
    return *c;
  }
  // An empty clip is an empty CopiedFrames.
  std::variant<frame_store::CopiedFrames, frame_store::ShownFrames> frames_;
};
