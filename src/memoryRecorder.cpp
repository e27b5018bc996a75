#include "memoryRecorder.h"

#include <cstring>
#include <iostream>

void MemoryRecorder::init(int, int, int w, int h) {
  width = w;
  height = h;
  maxFrames = 300;
}

void MemoryRecorder::setFromPixels(const unsigned char* pixels, int w, int h) {
  std::cout << "adding the mem recorder" << std::endl;
  size_t size = (w > 0 && h > 0) ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
  std::shared_ptr<unsigned char[]> frame(new unsigned char[size]);
  // Without pixels the frame is black, as a cell's is.
  if (pixels && size)
    std::memcpy(frame.get(), pixels, size);
  else
    std::memset(frame.get(), 0, size);
  frames.push_back(std::move(frame));
  // Every frame is a buffer of its own: eviction moves pointers only.
  if (static_cast<int>(frames.size()) > maxFrames) frames.erase(frames.begin());
}

unsigned char* MemoryRecorder::getFrame(int index) {
  std::cout << " returning this frame " << index << std::endl;
  if (index < 0 || index >= getNumFrames()) return nullptr;
  return frames[static_cast<size_t>(index)].get();
}

void MemoryRecorder::clear() {
  std::cout << "CLEAR  MEMORY RECORDER " << width << " " << height << std::endl;
  // Drops only this memory's share; other holders keep their buffers.
  for (auto& frame : frames) frame.reset();
  frames.clear();
}
