#pragma once
// Frames for a cell under test, as its owner would give them.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "photoRecorder.h"

namespace testing_support {

// Appends frame (the cell's width by height, rows packed) to the cell: a
// copy of its own, or, when shown, its rectangle at (5, 3) of a picture 37
// wider and 9 higher whose rest (grey f * 7) differs from it, shown as
// cells cut from the whole-frame memory show theirs. Returns where the
// frame lies in that picture (null for a copy).
inline const unsigned char* addCellFrame(PhotoRecorder& c, const std::vector<unsigned char>& frame, int f, bool shown) {
  const int w = c.getWidth(), h = c.getHeight();
  if (!shown) {
    c.setFromPixels(frame.data(), w, h);
    return nullptr;
  }
  const int stride = w + 37;
  const size_t size = static_cast<size_t>(stride) * (h + 9);
  std::shared_ptr<unsigned char[]> whole(new unsigned char[size]);
  std::fill(whole.get(), whole.get() + size, static_cast<unsigned char>(f * 7));
  unsigned char* at = whole.get() + 3 * stride + 5;
  for (int k = 0; k < h; ++k)
    std::copy(frame.begin() + static_cast<std::ptrdiff_t>(k) * w,
              frame.begin() + static_cast<std::ptrdiff_t>(k + 1) * w, at + static_cast<size_t>(k) * stride);
  c.setFromSharedPixels(whole, at, stride);
  return at;
}

// A cell of a scene; frames of random grey, so that neighbouring pixels and
// neighbouring cells differ and a pixel given to the wrong cell or a row out
// of place shows.
struct CellPlan {
  float x, y;
  int w, h;
  int frames;  // 0 empty, 1..20 plain, more composite
  float alpha = 1;
  bool recording = false;
  int head = 3;  // play head
  // Frames shown out of a larger picture (rows apart by more than the
  // cell's width), as cells cut from the whole-frame memory show them.
  bool shown = false;
};

// The cells of plans in cells, their frames drawn from random; shownFrame,
// if set, is called after each frame shown out of a larger picture with
// where it lies there.
inline void buildCells(std::vector<PhotoRecorder>& cells, const std::vector<CellPlan>& plans, std::mt19937& random,
                       const std::function<void(const PhotoRecorder&, const unsigned char*)>& shownFrame = {}) {
  cells.clear();
  cells.reserve(plans.size());
  for (const CellPlan& plan : plans) {
    cells.emplace_back();
    PhotoRecorder& c = cells.back();
    c.init(0, 0, plan.w, plan.h);
    c.xpos = plan.x;
    c.ypos = plan.y;
    std::vector<unsigned char> frame(static_cast<size_t>(plan.w) * plan.h);
    for (int f = 0; f < plan.frames; ++f) {
      for (auto& p : frame) p = static_cast<unsigned char>(random() & 0xff);
      const unsigned char* at = addCellFrame(c, frame, f, plan.shown);
      if (plan.shown && shownFrame) shownFrame(c, at);
    }
    c.currentFrame = plan.frames ? plan.head % plan.frames : 0;
    c.alpha = plan.alpha;
    if (plan.recording) c.record();
  }
}

}  // namespace testing_support
