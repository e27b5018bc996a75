// The cost of one whole frame of the application (update, draw, glFinish) in
// a real GL context, with every cell holding 300 frames, at the layouts the
// keys reach, in playback and during whole-frame capture; and the cost of
// rebuilding the finest stage. The camera's period, 33 ms, is the budget.
//
// Run under a display, e.g.: xvfb-run -a -s "-screen 0 1920x1080x24" bench_frame

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <memory>
#include <vector>

#include "AppHarness.h"
#include "SyntheticCamera.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

const double kBudgetMs = 33.0;

struct Fixture {
  std::unique_ptr<AppHarness> harness;
  int columns = 0, rows = 0;

  testApp& app() { return harness->app(); }

  void make(int c, int r) {
    if (harness && columns == c && rows == r) return;
    harness.reset();
    AppHarnessOptions o;
    o.installCamera = [] { installSyntheticCamera(); };
    harness = std::make_unique<AppHarness>(o);
    columns = c;
    rows = r;
    testApp& a = app();
    a.columns = c;
    a.rows = r;
    a.resetStage();
    // Fill the memory and every cell: 300 updates of whole capture.
    a.isRecording = true;
    for (int i = 0; i < 300; ++i) a.update();
    a.isRecording = false;
    a.updateOffsets();
    harness->frame(2);
    harness->capture().takeOut();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  double p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  state.counters["frames"] = static_cast<double>(ms.size());
  state.counters["median_ms"] = median;
  state.counters["p90_ms"] = p90;
  state.counters["budget_ratio"] = median / kBudgetMs;
}

// Frames until 100 are timed or 20 s have passed, at least 3.
void timeFrames(benchmark::State& state, bool capture) {
  Fixture& f = fixture();
  f.make(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  f.app().isRecording = capture;
  std::vector<double> ms;
  auto start = Clock::now();
  for (auto _ : state) {
    while (ms.size() < 100 && (ms.size() < 3 || Clock::now() - start < std::chrono::seconds(20))) {
      auto t0 = Clock::now();
      f.harness->frame();
      auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      f.harness->capture().takeOut();
    }
  }
  f.app().isRecording = false;
  report(state, ms);
}

void BM_Playback(benchmark::State& state) { timeFrames(state, false); }
void BM_WholeCapture(benchmark::State& state) { timeFrames(state, true); }

void BM_RebuildStage(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> ms;
  for (auto _ : state) {
    f.make(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto t0 = Clock::now();
    f.app().resetStage();
    auto t1 = Clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    f.harness->capture().takeOut();
    f.harness.reset();
  }
  report(state, ms);
}

void layouts(benchmark::internal::Benchmark* b) {
  for (auto l : std::vector<std::pair<int, int>>{{4, 3}, {3, 4}, {8, 1}, {4, 6}, {1, 16}, {16, 9}, {80, 45}, {640, 360}})
    b->Args({l.first, l.second});
}

}  // namespace

BENCHMARK(BM_Playback)->Apply(layouts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCapture)->Apply(layouts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildStage)->Args({640, 360})->Iterations(1)->Unit(benchmark::kMillisecond);

// The application's own lines are captured by the harness; the figures go
// to the standard output the benchmark was started with.
int main(int argc, char** argv) {
  int saved = dup(1);
  std::ofstream out("/proc/self/fd/" + std::to_string(saved));
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fixture().harness.reset();
  benchmark::Shutdown();
  return 0;
}
