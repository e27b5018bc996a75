/*
 * Serves blocks from a map of free page runs keyed by start address, and turns to mmap when no run
 * is long enough. take and give round the same byte count to the same length, since a block
 * carries no record of its size. kept_ equals the summed length of the runs in the map.
 */
#include "ofPagePool.h"

#include <iterator>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

ofPagePool& ofPagePool::get() {
  static ofPagePool* pool = new ofPagePool;  // never destroyed: blocks may outlive static clean-up
  return *pool;
}

unsigned char* ofPagePool::take(size_t bytes) {
  size_t need = roundUp(bytes);
  auto best = free_.end();
  // Best fit: the smallest run that is long enough, whose unused tail stays free under a new
  // start.
  for (auto it = free_.begin(); it != free_.end(); ++it)
    if (it->second >= need && (best == free_.end() || it->second < best->second)) best = it;
  if (best != free_.end()) {
    uintptr_t start = best->first;
    size_t rest = best->second - need;
    free_.erase(best);
    if (rest) free_.emplace(start + need, rest);
    kept_ -= need;
    return reinterpret_cast<unsigned char*>(start);
  }
  void* p = mmap(nullptr, need, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<unsigned char*>(p);
}

void ofPagePool::give(unsigned char* p, size_t bytes) {
  size_t length = roundUp(bytes);
  if (kept_ + length > kKeepLimit) {
    munmap(p, length);
    return;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  kept_ += length;
  // Touching runs are merged, so two freed neighbours of 4096 bytes can later serve one take of
  // 8192.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && start + length == next->first) {
    length += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += length;
      return;
    }
  }
  free_.emplace(start, length);
}

size_t ofPagePool::roundUp(size_t bytes) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // With pages of 4096 bytes, 5000 becomes 8192 and 4096 stays.
  return (bytes + page - 1) / page * page;
}
