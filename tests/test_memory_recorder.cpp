/*
 * Checks how MemoryRecorder stores, evicts and frees its frames, by replacing the global array new
 * and delete with versions that log addresses and sizes. The fixture empties the log and switches
 * it on before each test and off afterwards. Tests note raw frame addresses, act on the recorder,
 * then count how often those addresses were freed. Vectors using the default allocator go through
 * plain operator new, so the test's own pixel buffers stay out of the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "memoryRecorder.h"

using testing_support::CaptureOutput;
using testing_support::splitLines;

// Array allocations of this binary are watched, so that a test can tell
// which frame buffers were freed, and how often. The log is a fixed array:
// the hooks must not allocate.
namespace {
struct AllocationLog {
  bool on = false;
  // 16384 entries per log. Once one is full, further events are dropped silently, so counts would
  // come out too low.
  static constexpr int kMax = 1 << 14;
  const void* freed[kMax];
  int freedCount = 0;
  const void* allocated[kMax];
  size_t allocatedSize[kMax];
  int allocatedCount = 0;
};
AllocationLog g_log;

// Compares addresses, not buffers: if an address is freed and then handed out again, the earlier
// free still counts against the new buffer.
int timesFreed(const void* p) {
  int n = 0;
  for (int i = 0; i < g_log.freedCount; ++i) n += (g_log.freed[i] == p);
  return n;
}

size_t sizeAllocated(const void* p) {
  // Searches from the newest entry back, since malloc may hand out the same address repeatedly and
  // the latest size is the one that applies. An address not in the log gives 0.
  for (int i = g_log.allocatedCount - 1; i >= 0; --i)
    if (g_log.allocated[i] == p) return g_log.allocatedSize[i];
  return 0;
}
}  // namespace

void* operator new[](size_t size) {
  // malloc(0) may return null, which the next line would take for exhaustion. One byte is
  // requested instead, while the log keeps the size 0 that was asked for.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (g_log.on && g_log.allocatedCount < AllocationLog::kMax) {
    g_log.allocated[g_log.allocatedCount] = p;
    g_log.allocatedSize[g_log.allocatedCount++] = size;
  }
  return p;
}

void operator delete[](void* p) noexcept {
  // Deleting null is legal and frees nothing, so it isn't logged.
  if (p && g_log.on && g_log.freedCount < AllocationLog::kMax) g_log.freed[g_log.freedCount++] = p;
  std::free(p);
}

// The compiler may pick the sized form; forwarding it logs each free once whichever form is used.
void operator delete[](void* p, size_t) noexcept { operator delete[](p); }

namespace {

constexpr int kW = 16, kH = 9;

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.freedCount = 0;
    g_log.allocatedCount = 0;
    g_log.on = true;
  }
  // Locals of a test body are destroyed before this runs, so their frees are still logged.
  void TearDown() override { g_log.on = false; }

  // Frame k: first byte k mod 256, second byte k / 256, the rest k mod 256.
  static void append(MemoryRecorder& m, int k, int w = kW, int h = kH) {
    std::vector<unsigned char> p(static_cast<size_t>(w * h), static_cast<unsigned char>(k & 255));
    p[1] = static_cast<unsigned char>(k >> 8);
    m.setFromPixels(p.data(), w, h);
  }
  // Reverses append: frame 300 is stored as 44 and 1, and 44 + 1 * 256 gives 300. This holds for k
  // up to 65535 and needs frames of at least two bytes.
  static int id(const unsigned char* p) { return p[0] | (p[1] << 8); }
};

TEST_F(MemoryTest, The301stFrameEvictsAndFreesTheOldest) {
  MemoryRecorder memory;
  memory.init(0, 0, kW, kH);
  CaptureOutput capture;
  for (int k = 0; k < 300; ++k) append(memory, k);
  // Taken before the 301st append, because afterwards slot 0 holds a different frame.
  const unsigned char* oldest = memory.frames[0].get();
  const unsigned char* second = memory.frames[1].get();

  append(memory, 300);
  EXPECT_EQ(memory.getNumFrames(), 300);
  EXPECT_EQ(memory.frames[0].get(), second) << "frames move down as pointers";
  EXPECT_EQ(id(memory.frames[0].get()), 1);
  EXPECT_EQ(id(memory.frames[299].get()), 300);
  EXPECT_EQ(timesFreed(oldest), 1);
  int framesFreed = 0;
  for (auto& f : memory.frames) framesFreed += timesFreed(f.get());
  EXPECT_EQ(framesFreed, 0) << "no frame still held was freed";

  auto lines = splitLines(capture.out());
  // One line per append: 300 to fill the recorder and one for the append that evicts.
  ASSERT_EQ(lines.size(), 301u);
  for (const auto& l : lines) ASSERT_EQ(l, "adding the mem recorder");
}

TEST_F(MemoryTest, GetFramePrintsIndexAndReturnsOwnedBuffer) {
  MemoryRecorder memory;
  memory.init(0, 0, kW, kH);
  for (int k = 0; k < 8; ++k) append(memory, k);
  CaptureOutput capture;
  for (int i : {0, 5, 7}) {
    unsigned char* p = memory.getFrame(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(id(p), i);
  }
  // An index outside the held frames gives null, yet its line is still printed, as the list below
  // expects.
  EXPECT_EQ(memory.getFrame(8), nullptr);
  EXPECT_EQ(memory.getFrame(-1), nullptr);
  EXPECT_EQ(splitLines(capture.out()),
            (std::vector<std::string>{" returning this frame 0", " returning this frame 5", " returning this frame 7",
                                      " returning this frame 8", " returning this frame -1"}));
  EXPECT_EQ(memory.getNumFrames(), 8);
}

// Clear: frames before, size given to init, the line printed.
struct ClearCase {
  int frames;
  int w, h;
  const char* line;
};

class MemoryClearTest : public MemoryTest, public ::testing::WithParamInterface<ClearCase> {};

// Frames are appended at 16 x 9 even where init was given 1280 x 720, so the printed size must
// come from init and not from the frames.
TEST_P(MemoryClearTest, PrintsInitSizeAndFreesEveryFrameOnce) {
  const ClearCase& c = GetParam();
  MemoryRecorder memory;
  memory.init(3, 4, c.w, c.h);
  for (int k = 0; k < c.frames; ++k) append(memory, k);
  std::vector<const void*> held;
  // The addresses must be collected first, as clear empties the list they are read from.
  for (auto& f : memory.frames) held.push_back(f.get());
  CaptureOutput capture;
  memory.clear();
  EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{c.line}));
  EXPECT_EQ(memory.getNumFrames(), 0);
  for (const void* p : held) EXPECT_EQ(timesFreed(p), 1);
}

INSTANTIATE_TEST_SUITE_P(Clears, MemoryClearTest,
                         ::testing::Values(ClearCase{0, 1280, 720, "CLEAR  MEMORY RECORDER 1280 720"},
                                           ClearCase{3, 1280, 720, "CLEAR  MEMORY RECORDER 1280 720"},
                                           ClearCase{300, 16, 9, "CLEAR  MEMORY RECORDER 16 9"}));

TEST_F(MemoryTest, InitKeepsFramesAlreadyHeld) {
  MemoryRecorder memory;
  memory.init(0, 0, kW, kH);
  for (int k = 0; k < 4; ++k) append(memory, k);
  // A second init changes the size but neither drops the four frames nor alters the limit of 300.
  memory.init(0, 0, 640, 480);
  EXPECT_EQ(memory.getNumFrames(), 4);
  EXPECT_EQ(memory.width, 640);
  EXPECT_EQ(memory.maxFrames, 300);
}

TEST_F(MemoryTest, FrameOfOtherSizeIsStoredAtItsOwnSize) {
  MemoryRecorder memory;
  memory.init(0, 0, 1280, 720);
  append(memory, 5, 4, 2);
  ASSERT_EQ(memory.getNumFrames(), 1);
  // 4 x 2 pixels at one byte each make 8 bytes, so index 7 below is the last one.
  EXPECT_EQ(sizeAllocated(memory.frames[0].get()), 8u);
  EXPECT_EQ(id(memory.frames[0].get()), 5);
  EXPECT_EQ(memory.frames[0][7], 5);
  CaptureOutput capture;
  memory.clear();
  EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{"CLEAR  MEMORY RECORDER 1280 720"}));
}

TEST_F(MemoryTest, AppendCopiesThePixels) {
  MemoryRecorder memory;
  memory.init(0, 0, kW, kH);
  std::vector<unsigned char> p(kW * kH, 77);
  memory.setFromPixels(p.data(), kW, kH);
  // Overwrites the source after the append; a frame sharing its memory would now read 0 instead of
  // 77.
  p.assign(p.size(), 0);
  EXPECT_EQ(memory.frames[0][kW * kH - 1], 77);
  EXPECT_NE(static_cast<const void*>(memory.frames[0].get()), static_cast<const void*>(p.data()));
}

// Without pixels the new frame is black, also where its buffer held
// something before.
TEST_F(MemoryTest, AppendWithoutPixelsGivesABlackFrame) {
  MemoryRecorder memory;
  memory.init(0, 0, kW, kH);
  for (int round = 0; round < 3; ++round) {
    // A freed buffer of the frame's size, full of something else, for the
    // allocator to hand out next.
    { std::vector<unsigned char> dirty(kW * kH, 0xAB); }
    CaptureOutput capture;
    memory.setFromPixels(nullptr, kW, kH);
    capture.stop();
    EXPECT_EQ(capture.out(), "adding the mem recorder\n");
    ASSERT_EQ(memory.getNumFrames(), round + 1);
    const unsigned char* frame = memory.frames.back().get();
    EXPECT_EQ(sizeAllocated(frame), static_cast<size_t>(kW * kH));
    EXPECT_EQ(std::vector<unsigned char>(frame, frame + kW * kH), std::vector<unsigned char>(kW * kH, 0))
        << "frame " << round;
  }
}

TEST_F(MemoryTest, DestructionFreesEveryFrame) {
  std::vector<const void*> held;
  {
    MemoryRecorder memory;
    memory.init(0, 0, kW, kH);
    for (int k = 0; k < 10; ++k) append(memory, k);
    // The list sits outside the inner scope, so the addresses outlast the recorder whose
    // destructor is being tested.
    for (auto& f : memory.frames) held.push_back(f.get());
  }
  for (const void* p : held) EXPECT_EQ(timesFreed(p), 1);
}

TEST_F(MemoryTest, RecordingIsAdditiveUntilClear) {
  MemoryRecorder memory;
  memory.init(0, 0, kW, kH);
  for (int k = 0; k < 200; ++k) append(memory, k);
  for (int k = 200; k < 450; ++k) append(memory, k);
  EXPECT_EQ(memory.getNumFrames(), 300);
  // 450 appends into 300 slots evict frames 0 to 149, so slot 0 holds frame 150 and slot 299 holds
  // frame 449.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(id(memory.frames[static_cast<size_t>(i)].get()), 150 + i);
  memory.clear();
  append(memory, 999);
  EXPECT_EQ(memory.getNumFrames(), 1);
}

}  // namespace
