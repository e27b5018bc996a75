// The cost of one whole frame of the application (update, draw, glFinish) in
// a real GL context, with every cell holding 300 frames, at the layouts the
// keys reach, in playback and during whole-frame capture; the cost of
// rebuilding the finest stage, of a shuffle there and of the frames while
// its fade-ins run; the re-cut of the memory into the 24 cells of preset
// '3'; and the resident memory of full grids. The camera's period, 33 ms,
// is the budget. A table of the frame figures against their goals closes
// the run.
//
// Run under a display, e.g.: xvfb-run -a -s "-screen 0 1920x1080x24" bench_frame

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "AppHarness.h"
#include "SyntheticCamera.h"
#include "ofxTweenzor.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

const double kBudgetMs = 33.0;
std::string g_self;  // this executable, for the memory probes

double millisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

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
    // Emptied here, outside any timing: emptying the file costs the file
    // system some work, and frames timed next would pay for it.
    harness->capture().clear();
  }
  // The next make starts afresh (the layout was changed by hand).
  void forget() {
    harness.reset();
    columns = rows = 0;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

struct Spread {
  double median = 0, p90 = 0;
};

Spread spread(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

Spread report(benchmark::State& state, const std::vector<double>& ms) {
  Spread s = spread(ms);
  state.counters["frames"] = static_cast<double>(ms.size());
  state.counters["median_ms"] = s.median;
  state.counters["p90_ms"] = s.p90;
  state.counters["budget_ratio"] = s.median / kBudgetMs;
  return s;
}

// Frame figures per layout, for the closing table.
struct Row {
  Spread playback, capture;
  bool hasPlayback = false, hasCapture = false;
};
std::map<std::pair<int, int>, Row>& rows() {
  static std::map<std::pair<int, int>, Row> r;
  return r;
}

// Frames until 100 are timed or 20 s have passed, at least 3.
void timeFrames(benchmark::State& state, bool capture) {
  Fixture& f = fixture();
  int c = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
  f.make(c, r);
  f.app().isRecording = capture;
  std::vector<double> ms;
  auto start = Clock::now();
  for (auto _ : state) {
    while (ms.size() < 100 && (ms.size() < 3 || Clock::now() - start < std::chrono::seconds(20))) {
      auto t0 = Clock::now();
      f.harness->frame();
      ms.push_back(millisSince(t0));
      f.harness->capture().takeOut();
    }
  }
  f.app().isRecording = false;
  Spread s = report(state, ms);
  Row& row = rows()[{c, r}];
  (capture ? row.capture : row.playback) = s;
  (capture ? row.hasCapture : row.hasPlayback) = true;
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
    ms.push_back(millisSince(t0));
    f.harness->capture().takeOut();
    f.forget();
  }
  report(state, ms);
}

// Key 'q' five times, 50 frames apart; the frames timed are those while
// the fade-ins that the shuffle started run (they end within 1.25 s).
void BM_Shuffle(benchmark::State& state) {
  Fixture& f = fixture();
  f.make(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<double> shuffles, frames;
  double animations = 0;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) {
      auto t0 = Clock::now();
      f.harness->key('q');
      shuffles.push_back(millisSince(t0));
      animations = std::max(animations, static_cast<double>(Tweenzor::getSize()));
      f.harness->capture().takeOut();
      for (int i = 0; i < 50; ++i) {
        bool fading = Tweenzor::getSize() > 0;
        auto t1 = Clock::now();
        f.harness->frame();
        if (fading) frames.push_back(millisSince(t1));
        f.harness->capture().takeOut();
      }
    }
  }
  Spread s = spread(shuffles);
  state.counters["shuffle_median_ms"] = s.median;
  state.counters["shuffle_max_ms"] = *std::max_element(shuffles.begin(), shuffles.end());
  state.counters["animations"] = animations;
  report(state, frames);
}

// From the 4 by 3 grid and a full memory, key '3' five times: the stage is
// reset and the 300 frames of the memory cut into the 24 new cells, 7,200
// crops and lines on standard output (a file here). Also the re-cut alone.
void BM_RecutPreset3(benchmark::State& state) {
  Fixture& f = fixture();
  f.make(4, 3);
  std::vector<double> keys, recuts;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) {
      auto t0 = Clock::now();
      f.harness->key('3');
      keys.push_back(millisSince(t0));
      f.harness->capture().takeOut();
    }
    for (int k = 0; k < 5; ++k) {
      testApp& a = f.app();
      a.resetStage();
      auto t0 = Clock::now();
      a.populateFromMemory();
      recuts.push_back(millisSince(t0));
      a.updateOffsets();
      f.harness->capture().takeOut();
    }
  }
  f.forget();
  Spread r = spread(recuts);
  state.counters["recut_median_ms"] = r.median;
  state.counters["recut_p90_ms"] = r.p90;
  Spread s = report(state, keys);
  state.counters["key_median_ms"] = s.median;
}

// Resident memory, read by a fresh process of this program so that nothing
// of the other benchmarks is counted: the grid of the given layout filled by
// 300 updates of whole capture (the memory is full too).
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t n = std::char_traits<char>::length(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  return -1;
}

int probeMemory(int columns, int rows, FILE* out) {
  long before = 0;
  {
    AppHarnessOptions o;
    o.installCamera = [] { installSyntheticCamera(); };
    AppHarness h(o);
    testApp& a = h.app();
    a.columns = columns;
    a.rows = rows;
    a.resetStage();
    h.frame(2);
    h.capture().clear();
    before = statusKiB("VmRSS:");
    a.isRecording = true;
    for (int i = 0; i < 300; ++i) {
      a.update();
      if (i % 50 == 0) h.capture().clear();
    }
    a.isRecording = false;
    a.updateOffsets();
    h.frame(2);
    h.capture().clear();
    long cellBytes = 0;
    for (const PhotoRecorder& c : a.recorders)
      cellBytes += static_cast<long>(c.getNumFrames()) * c.getWidth() * c.getHeight();
    long memoryBytes = static_cast<long>(a.memoryRecorder.getNumFrames()) * a.camWidth * a.camHeight;
    fprintf(out, "%ld %ld %ld %ld %ld\n", before, statusKiB("VmRSS:"), statusKiB("VmHWM:"), cellBytes, memoryBytes);
    fflush(out);
  }
  return 0;
}

void BM_ResidentMemory(benchmark::State& state) {
  int c = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
  long before = -1, rss = -1, hwm = -1, cells = 0, memory = 0;
  for (auto _ : state) {
    std::string command = g_self + " --probe-memory=" + std::to_string(c) + "x" + std::to_string(r);
    if (FILE* p = popen(command.c_str(), "r")) {
      if (fscanf(p, "%ld %ld %ld %ld %ld", &before, &rss, &hwm, &cells, &memory) != 5) rss = -1;
      pclose(p);
    }
  }
  if (rss < 0) {
    state.SkipWithError("the memory probe gave no figures");
    return;
  }
  const double MiB = 1024.0 * 1024.0;
  state.counters["rss_MiB"] = rss * 1024.0 / MiB;
  state.counters["hwm_MiB"] = hwm * 1024.0 / MiB;
  state.counters["pixels_MiB"] = (cells + memory) / MiB;
  state.counters["rss_per_pixel"] = rss * 1024.0 / static_cast<double>(cells + memory);
  // What filling the grid and the memory added, against the pixels added.
  state.counters["added_per_pixel"] = (rss - before) * 1024.0 / static_cast<double>(cells + memory);
  state.counters["grid_added_per_pixel"] =
      ((rss - before) * 1024.0 - static_cast<double>(memory)) / static_cast<double>(cells);
}

const std::vector<std::pair<int, int>>& layoutList() {
  static const std::vector<std::pair<int, int>> l{{4, 3},  {3, 4},  {8, 1},   {4, 6},
                                                  {1, 16}, {16, 9}, {80, 45}, {640, 360}};
  return l;
}

void layouts(benchmark::internal::Benchmark* b) {
  for (auto l : layoutList()) b->Args({l.first, l.second});
}

// The goals of the issue: playback and capture medians, in ms.
std::pair<double, double> goal(int c, int r) {
  if (c == 4 && r == 3) return {4, 6};
  if (c == 640 && r == 360) return {33, 33};
  if (c * r >= 16 * 9) return {12, 16};
  return {6, 8};
}

void printTable(std::ostream& out) {
  if (rows().empty()) return;
  char line[256];
  out << "\nFrame (update + draw + finish), median and p90 in ms, ratio of the median to the 33 ms budget\n";
  snprintf(line, sizeof line, "%-9s | %8s %8s %6s %6s | %8s %8s %6s %6s\n", "layout", "playback", "p90", "ratio",
           "goal", "capture", "p90", "ratio", "goal");
  out << line;
  for (auto l : layoutList()) {
    auto it = rows().find(l);
    if (it == rows().end()) continue;
    const Row& row = it->second;
    auto g = goal(l.first, l.second);
    std::string name = std::to_string(l.first) + "x" + std::to_string(l.second);
    char play[64] = "-", cap[64] = "-";
    if (row.hasPlayback)
      snprintf(play, sizeof play, "%8.2f %8.2f %6.3f %6.0f", row.playback.median, row.playback.p90,
               row.playback.median / kBudgetMs, g.first);
    if (row.hasCapture)
      snprintf(cap, sizeof cap, "%8.2f %8.2f %6.3f %6.0f", row.capture.median, row.capture.p90,
               row.capture.median / kBudgetMs, g.second);
    snprintf(line, sizeof line, "%-9s | %s | %s\n", name.c_str(), play, cap);
    out << line;
  }
  out.flush();
}

}  // namespace

BENCHMARK(BM_Playback)->Apply(layouts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCapture)->Apply(layouts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildStage)->Args({640, 360})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shuffle)->Args({640, 360})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecutPreset3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentMemory)->Args({4, 3})->Args({640, 360})->Iterations(1)->Unit(benchmark::kMillisecond);

// The application's own lines are captured by the harness; the figures go
// to the standard output the benchmark was started with.
int main(int argc, char** argv) {
  g_self = argv[0];
  const std::string probe = "--probe-memory=";
  if (argc == 2 && std::string(argv[1]).compare(0, probe.size(), probe) == 0) {
    int c = 0, r = 0;
    if (sscanf(argv[1] + probe.size(), "%dx%d", &c, &r) != 2 || c < 1 || r < 1) return 2;
    FILE* out = fdopen(dup(1), "w");
    return probeMemory(c, r, out);
  }
  int saved = dup(1);
  std::ofstream out("/proc/self/fd/" + std::to_string(saved));
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fixture().harness.reset();
  printTable(out);
  benchmark::Shutdown();
  return 0;
}
