// Cost of the tween engine at small and huge numbers of running tweens, and
// the resident memory of full clips.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <unistd.h>

#include "memoryRecorder.h"
#include "ofUtils.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

namespace {

// Resident set size in bytes, from /proc/self/statm.
double residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The memory figures run first, before the tween benchmarks leave freed
// memory behind for the allocator to reuse.
// Resident memory of a full 1280x720 whole-frame memory.
void BM_FullMemoryRecorder(benchmark::State& state) {
  std::vector<unsigned char> frame(1280 * 720);
  for (auto _ : state) {
    double before = residentBytes();
    {
      auto memory = std::make_unique<MemoryRecorder>();
      memory->init(0, 0, 1280, 720);
      // Its line per append is not wanted among the figures.
      std::streambuf* out = std::cout.rdbuf(nullptr);
      for (int f = 0; f < 300; ++f) {
        std::memset(frame.data(), f, frame.size());
        memory->setFromPixels(frame.data(), 1280, 720);
      }
      std::cout.rdbuf(out);
      std::cout.clear();
      double grown = residentBytes() - before;
      state.counters["RSS_MiB"] = grown / (1024.0 * 1024.0);
      std::printf("full 1280x720 memory: resident %.1f MiB (pixels %.1f MiB)\n", grown / (1024.0 * 1024.0),
                  300.0 * 1280 * 720 / (1024.0 * 1024.0));
    }
  }
}
BENCHMARK(BM_FullMemoryRecorder)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of the twelve full 320x240 cells of the start layout.
void BM_TwelveFullCells(benchmark::State& state) {
  std::vector<unsigned char> pixels(320 * 240);
  for (auto _ : state) {
    double before = residentBytes();
    {
      std::vector<PhotoRecorder> cells(12);
      for (auto& c : cells) c.init(0, 0, 320, 240);
      for (int f = 0; f < 300; ++f) {
        std::memset(pixels.data(), f, pixels.size());
        for (auto& c : cells) c.setFromPixels(pixels.data(), 320, 240);
      }
      double grown = residentBytes() - before;
      state.counters["RSS_MiB"] = grown / (1024.0 * 1024.0);
      std::printf("12 full 320x240 cells: resident %.1f MiB (pixels %.1f MiB)\n", grown / (1024.0 * 1024.0),
                  12.0 * 300 * 320 * 240 / (1024.0 * 1024.0));
    }
  }
}
BENCHMARK(BM_TwelveFullCells)->Iterations(1)->Unit(benchmark::kMillisecond);

// n floats, each driven by a long tween, so that none completes meanwhile.
std::vector<float>& startTweens(size_t n) {
  static std::vector<float> values;
  Tweenzor::init();
  Tweenzor::reset();
  values.assign(n, 0.0f);
  ofSetManualClock(true);
  ofSetElapsedTimeMillis(0);
  for (auto& v : values) Tweenzor::add(&v, 0, 1, 0, 1e6f, EASE_OUT_SINE, 0, 0);
  return values;
}

// add() replacing the running tween of one of n floats in turn, as a re-cut
// restarts every cell's fade.
void BM_TweenAdd(benchmark::State& state) {
  auto& values = startTweens(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    Tweenzor::add(&values[i], 0, 1, 0.1f, 0.5f, EASE_OUT_SINE, 0, 0);
    if (++i == values.size()) i = 0;
  }
  state.counters["running"] = static_cast<double>(Tweenzor::getSize());
  Tweenzor::reset();
}
BENCHMARK(BM_TweenAdd)->Arg(10)->Arg(10000)->Arg(500000);

// One advance with the clock moved, so that every tween is sampled.
void BM_TweenUpdate(benchmark::State& state) {
  startTweens(static_cast<size_t>(state.range(0)));
  int now = 0;
  for (auto _ : state) {
    ofSetElapsedTimeMillis(++now);
    Tweenzor::update();
  }
  state.counters["running"] = static_cast<double>(Tweenzor::getSize());
  Tweenzor::reset();
}
BENCHMARK(BM_TweenUpdate)->Arg(10)->Arg(10000)->Arg(500000)->Unit(benchmark::kMicrosecond);

// An advance at an unchanged clock, as every further cell's update in a frame.
void BM_TweenUpdateSameClock(benchmark::State& state) {
  startTweens(static_cast<size_t>(state.range(0)));
  ofSetElapsedTimeMillis(1);
  Tweenzor::update();
  for (auto _ : state) Tweenzor::update();
  Tweenzor::reset();
}
BENCHMARK(BM_TweenUpdateSameClock)->Arg(500000);

}  // namespace

BENCHMARK_MAIN();
