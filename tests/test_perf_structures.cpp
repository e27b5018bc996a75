// The structures behind the fast paths, at the sizes the finest grid gives
// them: the tween engine's table of animated floats under many adds,
// cancels, moves and exchanges, and the cells' frame rings (shared,
// outlived by held frames, grown, handed back and handed out again).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ofUtils.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

namespace {

class EngineAtScale : public ::testing::Test {
 protected:
  void SetUp() override {
    ofSetManualClock(true);
    ofSetElapsedTimeMillis(1000);
    Tweenzor::init();
    Tweenzor::reset();
  }
  void TearDown() override { Tweenzor::reset(); }
};

struct Owner {
  int completions = 0;
  void onComplete(float) { ++completions; }
};

// Thousands of floats, with a model of which ones animate: after random
// adds, cancels, moves onto other floats and exchanges, every float still
// animated is driven by exactly its own tween (it reaches its end value's
// neighbourhood and completes once, calling the owner bound to it), and no
// other float is written.
TEST_F(EngineAtScale, ManyFloatsKeepTheirOwnTweensThroughCancelsMovesAndExchanges) {
  const int n = 20000;
  std::vector<float> values(n, -1.0f);
  std::vector<Owner> owners(n);
  std::vector<int> target(n, -1);  // the end value of float i's tween, -1 for none
  std::vector<int> owner(n, -1);   // whose listener float i's tween calls
  std::mt19937 random(7);
  auto animate = [&](int i) {
    values[i] = 0;
    target[i] = 1 + i % 1000;
    owner[i] = i;
    Tweenzor::add(&values[i], 0, float(target[i]), 0, 0.2f, EASE_OUT_SINE, 0, 0);
    Tweenzor::getRecentTween()->addListener(1, &owners[i], &Owner::onComplete);
  };
  for (int i = 0; i < n; i += 2) animate(i);
  for (int step = 0; step < 60000; ++step) {
    int i = static_cast<int>(random() % n), j = static_cast<int>(random() % n);
    switch (random() % 4) {
      case 0: animate(i); break;
      case 1:
        Tweenzor::removeTween(&values[i]);
        target[i] = owner[i] = -1;
        break;
      case 2:
        // The tween of i now drives j; what drove j is cancelled.
        if (i == j || target[i] < 0) break;
        Tweenzor::moveTween(&values[i], &values[j], &owners[i], &owners[j]);
        target[j] = target[i];
        owner[j] = owner[i] == i ? j : owner[i];
        target[i] = owner[i] = -1;
        std::swap(values[i], values[j]);
        break;
      case 3:
        if (i == j) break;
        Tweenzor::swapTweens(&values[i], &values[j], &owners[i], &owners[j]);
        std::swap(target[i], target[j]);
        std::swap(owner[i], owner[j]);
        if (owner[i] == j) owner[i] = i;
        if (owner[j] == i) owner[j] = j;
        std::swap(values[i], values[j]);
        break;
    }
  }
  size_t running = static_cast<size_t>(std::count_if(target.begin(), target.end(), [](int t) { return t >= 0; }));
  ASSERT_EQ(Tweenzor::getSize(), running);

  std::vector<float> before = values;
  ofSetElapsedTimeMillis(1000 + 150);
  Tweenzor::update();
  for (int i = 0; i < n; ++i) {
    if (target[i] < 0) {
      ASSERT_EQ(values[i], before[i]) << "float " << i << " has no tween but was written";
    } else {
      ASSERT_GT(values[i], 0.9f * target[i]) << "float " << i << " is not driven towards " << target[i];
      ASSERT_LE(values[i], float(target[i])) << i;
    }
  }
  ofSetElapsedTimeMillis(1000 + 400);
  Tweenzor::update();
  EXPECT_EQ(Tweenzor::getSize(), 0u);
  for (int i = 0; i < n; ++i) {
    int expected = static_cast<int>(std::count(owner.begin(), owner.end(), i));
    ASSERT_EQ(owners[i].completions, expected) << "listener of owner " << i;
  }
}

std::vector<unsigned char> framePixels(int k, size_t size) {
  std::vector<unsigned char> p(size, static_cast<unsigned char>(k * 7 + 3));
  p[0] = static_cast<unsigned char>(k & 255);
  p[1] = static_cast<unsigned char>((k >> 8) & 255);
  return p;
}
int frameId(const unsigned char* p) { return p[0] | (p[1] << 8); }

class Rings : public ::testing::TestWithParam<std::pair<int, int>> {};

// Small rings live with their header in one block, large ones in pooled
// pages that go back to the pool and come out again for the next cells:
// at both sizes, frames held, shared and handed out again stay intact.
TEST_P(Rings, FramesStayIntactThroughEvictionSharingAndReuse) {
  const int w = GetParam().first, h = GetParam().second;
  const size_t size = static_cast<size_t>(w) * h;
  Tweenzor::init();
  std::vector<FrameBuffer> held;
  {
    std::vector<PhotoRecorder> cells(6);
    for (auto& c : cells) c.init(0, 0, w, h);
    for (int k = 0; k < 320; ++k)
      for (size_t i = 0; i < cells.size(); ++i) {
        auto p = framePixels(k + 1000 * static_cast<int>(i), size);
        cells[i].setFromPixels(p.data(), w, h);
        if (k == 5) held.push_back(cells[i].getFrameBuffer(5));
      }
    PhotoRecorder copy(cells[0]);
    // The copy goes on on its own; the cell keeps what it had.
    for (int k = 320; k < 330; ++k) {
      auto p = framePixels(k, size);
      copy.setFromPixels(p.data(), w, h);
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      ASSERT_EQ(cells[i].getNumFrames(), 300);
      for (int f = 0; f < 300; ++f) ASSERT_EQ(frameId(cells[i].getFrame(f)), 20 + f + 1000 * static_cast<int>(i));
    }
    for (int f = 0; f < 290; ++f) ASSERT_EQ(frameId(copy.getFrame(f)), 30 + f);
    for (int f = 290; f < 300; ++f) ASSERT_EQ(frameId(copy.getFrame(f)), 320 + f - 290);
    for (auto& c : cells) c.clear();
  }
  // New cells take the storage back; the held frames are untouched.
  std::vector<PhotoRecorder> next(6);
  for (auto& c : next) c.init(0, 0, w, h);
  for (int k = 0; k < 300; ++k)
    for (size_t i = 0; i < next.size(); ++i) {
      auto p = framePixels(5000 + k, size);
      next[i].setFromPixels(p.data(), w, h);
    }
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(held[i].useCount(), 1);
    auto want = framePixels(5 + 1000 * static_cast<int>(i), size);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), held[i].data())) << "held frame " << i;
  }
  for (auto& c : next)
    for (int f = 0; f < 300; ++f) ASSERT_EQ(frameId(c.getFrame(f)), 5000 + f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Rings,
                         ::testing::Values(std::make_pair(2, 2), std::make_pair(64, 36), std::make_pair(320, 240)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// A frame larger than the cell's size moves the clip into larger slots; the
// frames already held keep their bytes, and every slot has the cell's size
// at least, so that drawing never reads past a smaller frame.
TEST(RingSlots, GrowForALargerFrameAndHoldTheCellSizeAtLeast) {
  Tweenzor::init();
  PhotoRecorder c;
  c.init(0, 0, 8, 4);
  std::vector<unsigned char> small(6, 9), big(80, 7);
  c.setFromPixels(small.data(), 3, 2);
  ASSERT_EQ(c.getNumFrames(), 1);
  EXPECT_EQ(c.getFrame(0)[5], 9);
  EXPECT_EQ(c.getFrame(0)[31], 0) << "the rest of the cell's size is defined";
  c.setFromPixels(big.data(), 10, 8);
  ASSERT_EQ(c.getNumFrames(), 2);
  EXPECT_EQ(c.getFrame(0)[5], 9);
  EXPECT_EQ(c.getFrame(1)[79], 7);
}

// Cells cut from the whole-frame memory show their rectangles of its frames
// without copies: each frame holds its owner, as long as the clip or a held
// frame needs it, and no longer.
class ShownFrames : public ::testing::Test {
 protected:
  static constexpr int kW = 80, kH = 60, kStride = 200, kRows = 100;
  void SetUp() override { Tweenzor::init(); }

  // A whole picture numbered k, every byte k's, with the cell's rectangle
  // at (x, y).
  static std::shared_ptr<unsigned char[]> picture(int k) {
    std::shared_ptr<unsigned char[]> p(new unsigned char[static_cast<size_t>(kStride) * kRows]);
    std::fill(p.get(), p.get() + static_cast<size_t>(kStride) * kRows, static_cast<unsigned char>(k));
    return p;
  }
  static const unsigned char* at(const std::shared_ptr<unsigned char[]>& p, int x, int y) {
    return p.get() + static_cast<size_t>(y) * kStride + x;
  }
};

TEST_F(ShownFrames, AreShownWithoutACopyEvictedInOrderAndOutliveTheirOwnersRelease) {
  PhotoRecorder c;
  c.init(0, 0, kW, kH);
  std::vector<std::shared_ptr<unsigned char[]>> memory;
  std::vector<std::weak_ptr<unsigned char[]>> watch;
  for (int k = 0; k < 310; ++k) {
    memory.push_back(picture(k));
    watch.push_back(memory.back());
    c.setFromSharedPixels(memory.back(), at(memory.back(), k % 7, k % 5), kStride);
  }
  ASSERT_EQ(c.getNumFrames(), 300);
  for (int f = 0; f < 300; ++f) {
    int k = f + 10;
    ASSERT_EQ(c.getFrame(f), at(memory[static_cast<size_t>(k)], k % 7, k % 5)) << f;
    ASSERT_EQ(c.getFrameStride(f), kStride);
  }
  for (int k = 0; k < 10; ++k) EXPECT_EQ(memory[static_cast<size_t>(k)].use_count(), 1) << "evicted " << k;
  EXPECT_EQ(memory[10].use_count(), 2);
  memory.clear();
  // The memory let go; the cell's frames stay readable and intact.
  for (int f = 0; f < 300; ++f) {
    const unsigned char* p = c.getFrame(f);
    ASSERT_EQ(p[0], static_cast<unsigned char>(f + 10));
    ASSERT_EQ(p[static_cast<size_t>(kH - 1) * kStride + kW - 1], static_cast<unsigned char>(f + 10));
  }
  EXPECT_TRUE(watch[0].expired());
  EXPECT_FALSE(watch[309].expired());
  c.clear();
  EXPECT_EQ(c.getNumFrames(), 0);
  for (auto& w : watch) ASSERT_TRUE(w.expired()) << "a cleared clip holds nothing";
}

TEST_F(ShownFrames, CopiesAmongThemAreFramesOfTheirOwnInOrder) {
  PhotoRecorder c;
  c.init(0, 0, kW, kH);
  c.maxFrames = 4;
  auto a = picture(1), b = picture(2);
  std::vector<unsigned char> own(static_cast<size_t>(kW) * kH, 9);
  c.setFromSharedPixels(a, at(a, 0, 0), kStride);
  c.setFromPixels(own.data(), kW, kH);
  c.setFromSharedPixels(b, at(b, 3, 4), kStride);
  c.setFromPixels(own.data(), kW, kH);
  c.setFromPixels(own.data(), kW, kH);
  ASSERT_EQ(c.getNumFrames(), 4);
  EXPECT_EQ(a.use_count(), 1) << "the oldest went";
  EXPECT_EQ(c.getFrameStride(0), kW);
  EXPECT_NE(c.getFrame(0), own.data());
  EXPECT_TRUE(std::equal(own.begin(), own.end(), c.getFrame(0)));
  EXPECT_EQ(c.getFrame(1), at(b, 3, 4));
  EXPECT_EQ(c.getFrameStride(1), kStride);
  EXPECT_EQ(c.getFrameStride(3), kW);
}

TEST_F(ShownFrames, AreCopiedIntoAClipOfFramesOfItsOwnAndForSmallCells) {
  struct Case {
    int w, h;
    bool ownFirst;
  };
  for (Case k : {Case{kW, kH, true}, Case{2, 2, false}, Case{40, 20, false}}) {
    PhotoRecorder c;
    c.init(0, 0, k.w, k.h);
    std::vector<unsigned char> own(static_cast<size_t>(k.w) * k.h, 5);
    if (k.ownFirst) c.setFromPixels(own.data(), k.w, k.h);
    auto p = picture(77);
    p[static_cast<size_t>(1) * kStride + 2] = 200;  // the rectangle's first byte
    c.setFromSharedPixels(p, at(p, 2, 1), kStride);
    const int last = c.getNumFrames() - 1;
    ASSERT_EQ(last, k.ownFirst ? 1 : 0);
    EXPECT_EQ(p.use_count(), 1) << k.w << "x" << k.h << " holds no owner";
    EXPECT_EQ(c.getFrameStride(last), k.w);
    const unsigned char* f = c.getFrame(last);
    EXPECT_EQ(f[0], 200);
    for (int y = 0; y < k.h; ++y)
      for (int x = y == 0 ? 1 : 0; x < k.w; ++x) ASSERT_EQ(f[static_cast<size_t>(y) * k.w + x], 77) << x << "," << y;
  }
}

TEST_F(ShownFrames, CellCopiesAndHeldFramesShareTheOwners) {
  auto p = picture(3);
  std::weak_ptr<unsigned char[]> watch = p;
  FrameBuffer held;
  {
    PhotoRecorder c;
    c.init(0, 0, kW, kH);
    c.setFromSharedPixels(p, at(p, 1, 1), kStride);
    c.setFromSharedPixels(p, at(p, 2, 2), kStride);
    PhotoRecorder copy(c);
    EXPECT_EQ(p.use_count(), 5);
    EXPECT_EQ(copy.getFrame(1), at(p, 2, 2));
    PhotoRecorder assigned;
    assigned.init(0, 0, kW, kH);
    std::vector<unsigned char> own(static_cast<size_t>(kW) * kH, 1);
    assigned.setFromPixels(own.data(), kW, kH);
    assigned = copy;
    EXPECT_EQ(assigned.getNumFrames(), 2);
    EXPECT_EQ(assigned.getFrame(0), at(p, 1, 1));
    PhotoRecorder moved(std::move(assigned));
    EXPECT_EQ(moved.getFrame(0), at(p, 1, 1));
    std::swap(moved, c);
    held = FrameBuffer(c.getFrameBuffer(1));
    c.clear();
    copy.clear();
    moved.clear();
  }
  p.reset();
  EXPECT_FALSE(watch.expired()) << "the held frame keeps its picture";
  EXPECT_EQ(held.data()[0], 3);
  held = FrameBuffer();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
