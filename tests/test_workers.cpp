// The worker pool shared by the drawing, the crops and the tween engine:
// every piece of a job done exactly once before run or wait returns, and
// work started from inside a job done there, by that thread, without
// waiting on the job it is part of.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ofWorkers.h"

namespace {

// Runs body on a thread of its own; a body that does not return within the
// limit (a deadlock) ends the test binary with a message rather than
// hanging it.
void withinLimit(const std::function<void()>& body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "the pool did not return within 30 s: a job waits on itself\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  done.get();
}

struct Split {
  size_t count, grain;
};

class PoolSplits : public ::testing::TestWithParam<Split> {};

TEST_P(PoolSplits, EveryIndexIsDoneOnceBeforeRunReturns) {
  const Split s = GetParam();
  std::unique_ptr<std::atomic<int>[]> seen(new std::atomic<int>[s.count + 1]);
  for (size_t i = 0; i <= s.count; ++i) seen[i] = 0;
  std::atomic<int> badPiece{0};
  withinLimit([&] {
    ofWorkers::get().run(s.count, s.grain, [&](size_t begin, size_t end) {
      if (begin >= end || end > s.count) badPiece++;
      for (size_t i = begin; i < end; ++i) seen[i]++;
    });
  });
  EXPECT_EQ(badPiece.load(), 0);
  for (size_t i = 0; i < s.count; ++i) ASSERT_EQ(seen[i].load(), 1) << "index " << i;
  EXPECT_EQ(seen[s.count].load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, PoolSplits,
                         ::testing::Values(Split{0, 16}, Split{1, 16}, Split{16, 16}, Split{17, 16}, Split{10007, 16},
                                           Split{230400, 1024}, Split{5, 1}));

TEST(Workers, StartLeavesTheCallerFreeAndWaitReturnsWithAllDone) {
  const size_t count = 4096;
  std::vector<std::atomic<int>> seen(count);
  for (auto& s : seen) s = 0;
  int between = 0;
  withinLimit([&] {
    ofWorkers& w = ofWorkers::get();
    auto job = [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) seen[i]++;
    };
    w.start(count, 16, job);
    between = 1;  // the caller goes on with work of its own meanwhile
    w.wait();
    // A wait with nothing started returns at once.
    w.wait();
  });
  EXPECT_EQ(between, 1);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << "index " << i;
}

// Each piece of an outer job starts a job of its own, with run and with
// start and wait: each is done by the thread of that piece, and all of it
// is done when the outer run returns.
TEST(Workers, WorkStartedInsideAJobIsDoneThereByThatThread) {
  const size_t outer = 64, inner = 200;
  std::vector<std::atomic<int>> seen(outer * inner * 2);
  for (auto& s : seen) s = 0;
  std::atomic<int> elsewhere{0};
  withinLimit([&] {
    ofWorkers::get().run(outer, 1, [&](size_t begin, size_t end) {
      for (size_t o = begin; o < end; ++o) {
        const std::thread::id here = std::this_thread::get_id();
        auto part = [&, o, here](size_t half) {
          return [&, o, here, half](size_t b, size_t e) {
            if (std::this_thread::get_id() != here) elsewhere++;
            for (size_t i = b; i < e; ++i) seen[(o * 2 + half) * inner + i]++;
          };
        };
        ofWorkers::get().run(inner, 10, part(0));
        auto second = part(1);
        ofWorkers::get().start(inner, 10, second);
        ofWorkers::get().wait();
      }
    });
  });
  EXPECT_EQ(elsewhere.load(), 0);
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "index " << i;
}

// The pool serves one job after another: a job after a nested one finds
// the pool as before.
TEST(Workers, JobsAfterANestedOneAreSharedOutAgain) {
  std::atomic<int> total{0};
  withinLimit([&] {
    for (int round = 0; round < 50; ++round) {
      ofWorkers::get().run(256, 8, [&](size_t begin, size_t end) {
        ofWorkers::get().run(4, 1, [&](size_t b, size_t e) { total += static_cast<int>(e - b); });
        total += static_cast<int>(end - begin);
      });
      ofWorkers::get().run(1000, 10, [&](size_t begin, size_t end) { total += static_cast<int>(end - begin); });
    }
  });
  EXPECT_EQ(total.load(), 50 * (256 + 32 * 4 + 1000));
}

}  // namespace
