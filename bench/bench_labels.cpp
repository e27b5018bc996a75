/*
 * Times font loading at two sizes, the width measurement of one string, and a whole frame that
 * updates and draws the labels and the cursor. The first two use a font directly, while the frame
 * runs through hooks that a test runner drives.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "DrawingStage.h"
#include "TextManager.h"
#include "cursor.h"
#include "ofAppTestRunner.h"
#include "ofGraphics.h"
#include "ofTrueTypeFont.h"
#include "ofUtils.h"

namespace {

void BM_LoadFont(benchmark::State& state) {
  ofSetDataPathRoot(MOSAIC_DATA_DIR);
  for (auto _ : state) {
    // The font is built and destroyed inside the loop, so each iteration pays for both as well as
    // the load.
    ofTrueTypeFont font;
    benchmark::DoNotOptimize(
        font.loadFont("akkurat-light-webfont.ttf", static_cast<int>(state.range(0)), true, true, true, 0.3f, 0));
  }
}
BENCHMARK(BM_LoadFont)->Arg(55)->Arg(180)->Unit(benchmark::kMillisecond);

void BM_StringWidth(benchmark::State& state) {
  ofSetDataPathRoot(MOSAIC_DATA_DIR);
  ofTrueTypeFont font;
  font.loadFont("akkurat-light-webfont.ttf", 55, true, true, true, 0.3f, 0);
  for (auto _ : state) benchmark::DoNotOptimize(font.stringWidth("JONAS PELLIKAN"));
}
BENCHMARK(BM_StringWidth);

// One frame of the labels' update and drawing plus the ring, in a real GL
// context, glFinish included.
void BM_LabelsFrame(benchmark::State& state) {
  if (!ofTestDisplayAvailable()) {
    state.SkipWithError("needs an X display");
    return;
  }
  // The hooks capture these objects by reference, so they are declared before the runner and
  // outlive it.
  TextManager labels;
  CursorPoint cursor;
  int frame = 0;
  testing_support::DrawingStage app;
  app.onSetup = [&] {
    labels.init();
    for (const std::string& text : TextManager::labelTexts()) labels.addNewItem(text);
    cursor.init();
  };
  app.onUpdate = [&] { labels.update(); };
  app.onDraw = [&] {
    ofSetColor(255, 255, 255);
    labels.draw();
    // The x position alternates between 300 and 301, so the cursor has moved at every draw.
    cursor.setPosition(300 + (frame++ % 2), 300);
    cursor.draw();
  };
  ofTestRunnerOptions o;
  o.dataFolder = MOSAIC_DATA_DIR;
  ofAppTestRunner runner(&app, o);
  for (auto _ : state) runner.frame();
}
BENCHMARK(BM_LabelsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
