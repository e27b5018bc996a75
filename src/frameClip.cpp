#include "frameClip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ofGraphics.h"
#include "ofPagePool.h"

namespace frame_store {

// A frame that a FrameBuffer holds; copied out of the ring before its slot
// is written again.
struct Pin {
  uint32_t seq;
  long count;
  unsigned char* copy;
};

// The clips that share a ring all show the same window of it: a clip that
// appends to a shared ring takes a ring of its own first.
struct Ring {
  int clips;
  long handles;
  uint32_t first;  // sequence number of the oldest frame
  int head;        // its slot
  int count;
  int capacity;  // slots
  size_t slotSize;
  unsigned char* slots;
  std::vector<Pin>* pins;
  bool pooled;

  unsigned char* slotOf(uint32_t seq) const {
    size_t k = (static_cast<size_t>(head) + (seq - first)) % static_cast<size_t>(capacity);
    return slots + k * slotSize;
  }
  Pin* pinOf(uint32_t seq) const {
    if (!pins) return nullptr;
    for (Pin& p : *pins)
      if (p.seq == seq) return &p;
    return nullptr;
  }
};

namespace {

// Rings below this size live in one heap block with their header.
constexpr size_t kPooledRingBytes = size_t(256) << 10;

Ring* makeRing(size_t slotSize, int capacity) {
  size_t bytes = slotSize * static_cast<size_t>(capacity);
  Ring header{1, 0, 0, 0, 0, capacity, slotSize, nullptr, nullptr, false};
  if (bytes >= kPooledRingBytes) {
    Ring* r = new Ring(header);
    try {
      r->slots = ofPagePool::get().take(bytes);
    } catch (...) {
      delete r;
      throw;
    }
    r->pooled = true;
    return r;
  }
  void* memory = ::operator new(sizeof(Ring) + bytes);
  Ring* r = new (memory) Ring(header);
  r->slots = reinterpret_cast<unsigned char*>(r + 1);
  return r;
}

void destroyRing(Ring* r) noexcept {
  if (r->pins) {
    for (Pin& p : *r->pins) delete[] p.copy;
    delete r->pins;
  }
  if (r->pooled) {
    ofPagePool::get().give(r->slots, r->slotSize * static_cast<size_t>(r->capacity));
    delete r;
  } else {
    r->~Ring();
    ::operator delete(r);
  }
}

void dropIfUnused(Ring* r) noexcept {
  if (r->clips == 0 && r->handles == 0) destroyRing(r);
}

void evictOldest(Ring* r) {
  if (Pin* p = r->pinOf(r->first)) {
    if (!p->copy) {
      p->copy = new unsigned char[r->slotSize > 0 ? r->slotSize : 1];
      std::memcpy(p->copy, r->slotOf(r->first), r->slotSize);
    }
  }
  r->first++;
  if (++r->head == r->capacity) r->head = 0;
  r->count--;
}

// Frames are written once and read much later: large ones bypass the cache
// on the way in, which spares reading every line of the slot first.
void copyFrame(unsigned char* to, const unsigned char* from, size_t n) {
#ifdef __SSE2__
  if (n >= 4096) {
    while (reinterpret_cast<uintptr_t>(to) & 15) {
      *to++ = *from++;
      --n;
    }
    for (; n >= 64; n -= 64, to += 64, from += 64) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
    _mm_sfence();
  }
#endif
  std::memcpy(to, from, n);
}

// size bytes of rows rowLength long, read stride bytes apart (packed when
// stride is 0 or rowLength).
void copyRows(unsigned char* to, const unsigned char* from, size_t size, int rowLength, int stride) {
  if (stride == 0 || stride == rowLength || rowLength <= 0) {
    copyFrame(to, from, size);
    return;
  }
  const size_t row = static_cast<size_t>(rowLength), rows = size / row, step = static_cast<size_t>(stride);
  // The rows of the finest cells are a few bytes: copies of a known size
  // are single moves where a call per row would cost more than its bytes.
  auto each = [&](auto copy) {
    for (size_t k = 0; k < rows; ++k) copy(to + k * row, from + k * step);
  };
  switch (row) {
    case 2: each([](unsigned char* t, const unsigned char* f) { std::memcpy(t, f, 2); }); break;
    case 4: each([](unsigned char* t, const unsigned char* f) { std::memcpy(t, f, 4); }); break;
    case 8: each([](unsigned char* t, const unsigned char* f) { std::memcpy(t, f, 8); }); break;
    case 16: each([](unsigned char* t, const unsigned char* f) { std::memcpy(t, f, 16); }); break;
    default: each([row](unsigned char* t, const unsigned char* f) { std::memcpy(t, f, row); }); break;
  }
}

// A ring of its own for a clip, with the frames it shows.
Ring* copyRing(const Ring* from, size_t slotSize, int capacity) {
  Ring* r = makeRing(slotSize, capacity);
  for (int i = 0; i < from->count; ++i) {
    unsigned char* slot = r->slots + static_cast<size_t>(i) * slotSize;
    std::memcpy(slot, from->slotOf(from->first + static_cast<uint32_t>(i)), from->slotSize);
    if (slotSize > from->slotSize) std::memset(slot + from->slotSize, 0, slotSize - from->slotSize);
  }
  r->count = from->count;
  return r;
}

}  // namespace
}  // namespace frame_store

using frame_store::Pin;
using frame_store::Ring;

const unsigned char* FrameRef::data() const {
  if (shown_) return shown_->data;
  if (!ring_) return nullptr;
  if (Pin* p = ring_->pinOf(seq_))
    if (p->copy) return p->copy;
  return ring_->slotOf(seq_);
}

long FrameRef::useCount() const {
  if (shown_) return shown_->owner.use_count();
  if (!ring_) return 0;
  long n = 0;
  bool copied = false;
  if (Pin* p = ring_->pinOf(seq_)) {
    n += p->count;
    copied = p->copy != nullptr;
  }
  uint32_t k = seq_ - ring_->first;
  if (!copied && k < static_cast<uint32_t>(ring_->count)) n += ring_->clips;
  return n;
}

FrameBuffer::FrameBuffer(const FrameRef& frame) : ring_(frame.ring_), seq_(frame.seq_) {
  if (frame.shown_) shown_ = *frame.shown_;
  if (!ring_) return;
  if (Pin* p = ring_->pinOf(seq_)) {
    p->count++;
  } else {
    if (!ring_->pins) ring_->pins = new std::vector<Pin>;
    ring_->pins->push_back(Pin{seq_, 1, nullptr});
  }
  ring_->handles++;
}

void FrameBuffer::release() noexcept {
  Ring* r = ring_;
  if (!r) return;
  ring_ = nullptr;
  Pin* p = r->pinOf(seq_);
  if (p && --p->count == 0) {
    delete[] p->copy;
    *p = r->pins->back();
    r->pins->pop_back();
    if (r->pins->empty()) {
      delete r->pins;
      r->pins = nullptr;
    }
  }
  r->handles--;
  frame_store::dropIfUnused(r);
}

namespace frame_store {

void CopiedFrames::attach(Ring* ring) noexcept {
  ring_ = ring;
  if (!ring) {
    view_ = View{};
    return;
  }
  view_.count = ring->count;
  view_.head = ring->head;
  view_.slots = ring->slots;
  view_.slotSize = static_cast<uint32_t>(ring->slotSize);
  view_.capacity = ring->capacity;
  view_.first = ring->first;
  view_.shared = ring->clips > 1 || ring->handles > 0;
}

void CopiedFrames::share() const noexcept {
  if (!ring_) return;
  ring_->count = view_.count;
  ring_->head = view_.head;
  ring_->first = view_.first;
  view_.shared = true;
}

CopiedFrames::CopiedFrames(const CopiedFrames& other) : ring_(other.ring_) {
  other.share();
  view_ = other.view_;
  if (ring_) ring_->clips++;
}

CopiedFrames& CopiedFrames::operator=(const CopiedFrames& other) {
  // Clips of one ring show the same frames already.
  if (this != &other && ring_ != other.ring_) {
    CopiedFrames copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CopiedFrames& CopiedFrames::operator=(CopiedFrames&& other) noexcept {
  if (this != &other) {
    clear();
    swap(*this, other);
  }
  return *this;
}

void CopiedFrames::push(const unsigned char* pixels, size_t size, int capacity, size_t slotSize, int rowLength,
                        int stride) {
  slotSize = std::max(size, slotSize);
  int n = view_.count;
  if (n >= capacity && n == 0) return;  // beyond capacity the new frame goes as soon as it comes
  View& v = view_;
  if (appendsInPlace(slotSize, capacity)) {
    // A ring of its own, seen by nothing else: its window lives here alone.
    if (n >= capacity) {
      v.first++;
      if (++v.head == v.capacity) v.head = 0;
      v.count--;
    }
  } else {
    Ring* r = ring_;
    if (!r) {
      r = makeRing(slotSize, capacity);
    } else {
      share();
      if (r->clips > 1 || slotSize > r->slotSize || capacity > r->capacity) {
        Ring* own = copyRing(r, std::max(slotSize, r->slotSize), std::max(capacity, r->capacity));
        r->clips--;
        dropIfUnused(r);
        r = own;
      }
    }
    if (n >= capacity) evictOldest(r);
    attach(r);
  }
  int k = v.head + v.count;
  if (k >= v.capacity) k -= v.capacity;
  unsigned char* slot = v.slots + static_cast<size_t>(k) * v.slotSize;
  if (pixels) {
    copyRows(slot, pixels, size, rowLength, stride);
    if (size < v.slotSize) std::memset(slot + size, 0, v.slotSize - size);
  } else {
    std::memset(slot, 0, v.slotSize);
  }
  v.count++;
  if (v.shared) ring_->count = v.count;
}

FrameRef CopiedFrames::operator[](int i) const {
  share();
  return FrameRef(ring_, view_.first + static_cast<uint32_t>(i));
}

void CopiedFrames::clear() noexcept {
  Ring* r = ring_;
  if (!r) return;
  ofFlushQueuedDrawing();
  share();
  attach(nullptr);
  r->clips--;
  dropIfUnused(r);
}

ShownFrames::ShownFrames(const ShownFrames& other)
    : count_(other.count_), head_(other.head_), capacity_(other.capacity_) {
  if (!other.list_) return;
  list_ = new Shown[static_cast<size_t>(capacity_)];
  std::copy(other.list_, other.list_ + capacity_, list_);
}

ShownFrames& ShownFrames::operator=(ShownFrames&& other) noexcept {
  if (this != &other) {
    clear();
    swap(*this, other);
  }
  return *this;
}

void ShownFrames::push(Shown shown, int capacity) {
  if (capacity <= 0) return;
  if (!list_ || capacity != capacity_) {
    // Laid out afresh for this capacity, with the newest frames that fit.
    int keep = list_ ? std::min(count_, capacity) : 0;
    auto* list = new Shown[static_cast<size_t>(capacity)];
    for (int i = 0; i < keep; ++i) list[i] = std::move(list_[slot(count_ - keep + i)]);
    delete[] list_;
    list_ = list;
    capacity_ = capacity;
    head_ = 0;
    count_ = keep;
  }
  if (count_ >= capacity) {
    list_[head_] = Shown{nullptr, nullptr, 0};
    if (++head_ == capacity_) head_ = 0;
    count_--;
  }
  list_[slot(count_)] = std::move(shown);
  count_++;
}

void ShownFrames::pushCopy(const unsigned char* pixels, size_t size, int capacity, size_t slotSize, int rowLength,
                           int stride) {
  if (capacity <= 0) return;  // as a ring would: the frame goes at once
  slotSize = std::max(size, slotSize);
  std::shared_ptr<unsigned char[]> own(new unsigned char[slotSize > 0 ? slotSize : 1]());
  if (pixels) copyRows(own.get(), pixels, size, rowLength, stride);
  const unsigned char* data = own.get();
  push(Shown{std::move(own), data, rowLength}, capacity);
}

void ShownFrames::clear() noexcept {
  if (!list_) return;
  ofFlushQueuedDrawing();
  delete[] list_;
  list_ = nullptr;
  count_ = head_ = capacity_ = 0;
}

}  // namespace frame_store

using frame_store::CopiedFrames;
using frame_store::ShownFrames;

void FrameClip::push(const unsigned char* pixels, size_t size, int capacity, size_t slotSize, int rowLength,
                     int stride) {
  ofFlushQueuedDrawing();
  // Among frames out of shared pixels, a copy is a frame of its own.
  if (auto* shown = std::get_if<ShownFrames>(&frames_))
    shown->pushCopy(pixels, size, capacity, slotSize, rowLength, stride);
  else
    std::get_if<CopiedFrames>(&frames_)->push(pixels, size, capacity, slotSize, rowLength, stride);
}

void FrameClip::pushShared(const SharedPixels& owner, const unsigned char* pixels, int w, int h, int stride,
                           int capacity) {
  size_t size = frame_store::pixelCount(w, h);
  const CopiedFrames* own = copied();
  if ((own && own->hasRing()) || !owner || !pixels) {
    // Frames of its own already: this one is copied in too.
    push(pixels, size, capacity, size, w, stride);
    return;
  }
  ofFlushQueuedDrawing();
  if (capacity <= 0) return;
  if (own) frames_.emplace<ShownFrames>();
  std::get_if<ShownFrames>(&frames_)->push(frame_store::Shown{owner, pixels, stride}, capacity);
}

FrameRef FrameClip::operator[](int i) const {
  if (const ShownFrames* s = shown()) return FrameRef(&s->at(i));
  return (*copied())[i];
}

void FrameClip::clear() noexcept {
  if (shown())
    frames_.emplace<CopiedFrames>();
  else
    std::get_if<CopiedFrames>(&frames_)->clear();
}
