// The per-update camera pipeline at 1280 by 720: the camera picture copied
// into the colour image, turned grey, passed through the brightness and
// contrast table; each step alone and all of them as one update does them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ofxOpenCv.h"

namespace {

constexpr int kW = 1280, kH = 720;

std::vector<unsigned char> cameraPicture() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kW) * kH * 3);
  std::mt19937 rng(1);
  for (auto& v : rgb) v = static_cast<unsigned char>(rng());
  return rgb;
}

// The colour and grey images of the update, allocated at the camera's size.
struct PipelineImages {
  ofxCvColorImage color;
  ofxCvGrayscaleImage grey;
  PipelineImages() {
    color.allocate(kW, kH);
    grey.allocate(kW, kH);
  }
};

void BM_CopyIntoColourImage(benchmark::State& state) {
  auto rgb = cameraPicture();
  ofxCvColorImage color;
  color.allocate(kW, kH);
  for (auto _ : state) {
    color.setFromPixels(rgb.data(), kW, kH);
    benchmark::DoNotOptimize(color.getPixels());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_CopyIntoColourImage)->Unit(benchmark::kMicrosecond);

void BM_GreyConversion(benchmark::State& state) {
  auto rgb = cameraPicture();
  PipelineImages im;
  im.color.setFromPixels(rgb.data(), kW, kH);
  for (auto _ : state) {
    im.grey = im.color;
    benchmark::DoNotOptimize(im.grey.getPixels());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GreyConversion)->Unit(benchmark::kMicrosecond);

void BM_BrightnessContrast(benchmark::State& state) {
  auto rgb = cameraPicture();
  PipelineImages im;
  im.color.setFromPixels(rgb.data(), kW, kH);
  im.grey = im.color;
  for (auto _ : state) {
    im.grey.brightnessContrast(0.5f, 0.3f);
    benchmark::DoNotOptimize(im.grey.getPixels());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BrightnessContrast)->Unit(benchmark::kMicrosecond);

void BM_PipelineStep(benchmark::State& state) {
  auto rgb = cameraPicture();
  PipelineImages im;
  for (auto _ : state) {
    im.color.setFromPixels(rgb.data(), kW, kH);
    im.grey = im.color;
    im.grey.brightnessContrast(0.5f, 0.3f);
    benchmark::DoNotOptimize(im.grey.getPixels());
  }
  state.counters["updates_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelineStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
