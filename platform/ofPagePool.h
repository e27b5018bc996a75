#pragma once
// Whole pages for large blocks (the rings of the cells' clips), kept when a
// block goes and handed out again: a first touch of fresh memory costs
// several times a copy into it, and a layout change frees and refills a
// whole frame's worth. Not thread-safe: one thread takes and gives.

#include <cstddef>
#include <cstdint>
#include <map>

class ofPagePool {
 public:
  // The process's pool, never destroyed: blocks may outlive static clean-up.
  static ofPagePool& get();

  // At least bytes, whole pages; throws std::bad_alloc when there are none.
  unsigned char* take(size_t bytes);
  // Gives back what take returned for the same bytes.
  void give(unsigned char* p, size_t bytes);

 private:
  // More than the frames of a whole grid (300 frames of the frame size).
  static constexpr size_t kKeepLimit = size_t(320) << 20;
  static size_t roundUp(size_t bytes);
  std::map<uintptr_t, size_t> free_;
  size_t kept_ = 0;
};
