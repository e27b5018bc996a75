#pragma once
// The whole-frame memory: the newest grey frames of the record-all
// recordings, up to 300, kept so that a new layout can be cut from them.

#include <memory>
#include <vector>

class MemoryRecorder {
 public:
  MemoryRecorder() = default;

  // Stores the frame size for the clearing line; x and y are not used.
  // Keeps the frames already held.
  void init(int x, int y, int w, int h);
  // Appends a copy of a w by h grey frame; beyond maxFrames the oldest goes.
  void setFromPixels(const unsigned char* pixels, int w, int h);
  int getNumFrames() const { return static_cast<int>(frames.size()); }
  // Frame index, 0 the oldest, owned by the memory; null outside the memory.
  unsigned char* getFrame(int index);
  void clear();

  int width = 0;
  int height = 0;
  // Shared, so that cells cut from a frame can show it without a copy.
  std::vector<std::shared_ptr<unsigned char[]>> frames;
  int maxFrames = 300;
};
