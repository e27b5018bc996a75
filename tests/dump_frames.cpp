// Writes the window of every frame of a fixed set of drawing scenarios to
// files, so that two builds can be compared byte for byte (cmp, diff -r):
// cells drawn on a bare stage (empty, still, composite, recording views, at
// rest and moving, coarse and fine, shown out of larger pictures, at three
// scales, over coloured and translucent clears, mirrored) and the whole
// application (layouts of the keys, fine grids, a shuffle while the cells
// move, a dragged cell, whole-frame and cell capture, resized windows).
// Everything is fixed: the clock is the test runner's, rand is seeded, the
// frames are made from seeded generators and no camera opens. The same
// scenarios are drawn again, in a child process, with the GL version held
// below 3.0, where the cells are drawn one by one without shaders.
//
// Usage (under a display): dump_frames OUT_DIR
// writes one PAM file (RGBA) per frame into OUT_DIR/shaders/ and
// OUT_DIR/no-shaders/, and beside them what each application scenario
// printed on standard output and standard error.

#include <GL/glew.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AppHarness.h"
#include "CellFrames.h"
#include "DrawingStage.h"
#include "TestSupport.h"
#include "ofAppTestRunner.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofxTweenzor.h"
#include "photoRecorder.h"

using namespace testing_support;

namespace {

std::string g_out;
int g_written = 0;

// The window in all four channels (a cell's alpha lands in the window's
// alpha), as a PAM file with its rows from the top.
void writeWindow(const std::string& name, ofAppTestRunner& runner, int w, int h) {
  runner.readPixels();  // draws what is queued and binds the window
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> rgba(row * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const std::string path = g_out + "/" + name + ".pam";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "dump_frames: cannot write %s\n", path.c_str());
    std::exit(2);
  }
  std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
  for (int y = h - 1; y >= 0; --y) std::fwrite(rgba.data() + static_cast<size_t>(y) * row, 1, row, f);
  std::fclose(f);
  ++g_written;
}

struct StageScene {
  std::string name;
  int width = 1280, height = 720;
  std::vector<CellPlan> cells;
  ofColor ground{255, 255, 255, 255};
  int colourAlpha = 255;
  int turn = 0;  // 0 none, 1 mirrored across, 2 flipped up and down
  // Cells moving: each frame moves cell i by (i % 5 - 2) * 0.37 and 0.21 * (i % 3).
  int moving = 0;
  // Drawing between the cells, before cell index.
  std::vector<std::pair<size_t, std::function<void()>>> between;
};

StageScene named(const char* name) {
  StageScene s;
  s.name = name;
  return s;
}

void grid(StageScene& s, int columns, int rows, int w, int h, std::vector<int> frames, std::vector<float> alphas,
          float ox = 0, float oy = 0) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const size_t i = s.cells.size();
      CellPlan p{ox + float(c * w), oy + float(r * h), w, h, frames[i % frames.size()]};
      p.alpha = alphas[i % alphas.size()];
      p.head = (c * 7 + r * 3) % 25;
      s.cells.push_back(p);
    }
}

std::vector<StageScene> stageScenes() {
  std::vector<StageScene> all;
  auto add = [&](StageScene s) { all.push_back(std::move(s)); };
  {
    StageScene s = named("every-view-4x3");
    grid(s, 4, 3, 320, 240, {30, 30, 30, 30, 30, 7, 0, 30, 30, 30, 0, 21}, {1, 0.5f, 0, 0.999f});
    s.cells[9].recording = s.cells[10].recording = true;
    add(s);
  }
  {
    StageScene s = named("three-columns-moving");
    s.ground = {90, 200, 160, 255};
    grid(s, 3, 4, 426, 180, {40}, {1});
    s.cells.push_back({200.5f, 100.25f, 426, 180, 40, 0.75f, false, 11});
    s.cells.push_back({700.75f, 400.5f, 426, 180, 9, 1, false, 0});
    s.cells.push_back({1000, 600, 426, 180, 300, 1, false, 299});
    s.moving = 3;
    add(s);
  }
  {
    StageScene s = named("fine-2x2");
    grid(s, 24, 12, 2, 2, {25}, {1});
    grid(s, 6, 4, 2, 2, {25}, {1}, 600, 300);
    s.cells.push_back({3.5f, 2.25f, 2, 2, 25, 1, false, 4});
    s.cells.push_back({10, 10, 2, 2, 25, 0.5f, false, 9});
    add(s);
  }
  {
    StageScene s = named("fine-640x360");
    grid(s, 640, 360, 2, 2, {21, 3, 0}, {1});
    add(s);
  }
  {
    StageScene s = named("fine-8x8-moving");
    s.ground = {20, 20, 20, 255};
    grid(s, 20, 10, 8, 8, {25}, {1}, 48, 16);
    s.moving = 3;
    add(s);
  }
  {
    StageScene s = named("cells-16x16");
    grid(s, 80, 45, 16, 16, {25, 30, 0, 5}, {1, 0.5f});
    add(s);
  }
  {
    StageScene s = named("faint-stills-capturing");
    s.colourAlpha = 50;
    grid(s, 24, 12, 2, 2, {5, 5, 5, 5, 5, 5, 0}, {1});
    grid(s, 4, 2, 160, 120, {12}, {1}, 320, 240);
    s.cells.push_back({350.5f, 260.25f, 160, 120, 3, 1, false, 0});
    s.cells.push_back({400, 300, 160, 120, 0, 1, false, 0});
    s.cells.push_back({800, 480, 160, 120, 30, 0.4f, false, 5});
    add(s);
  }
  {
    StageScene s = named("shown-out-of-whole-frames");
    grid(s, 4, 3, 320, 240, {30, 30, 12, 30}, {1, 1, 1, 1, 0.5f});
    for (size_t i = 0; i < s.cells.size(); i += 2) s.cells[i].shown = true;
    s.cells[6].recording = true;
    s.cells.push_back({150.5f, 90.25f, 320, 240, 40, 1, false, 17, true});
    s.cells.push_back({700.75f, 400.5f, 320, 240, 8, 1, false, 0, true});
    add(s);
  }
  {
    StageScene s = named("drawing-between-cells");
    s.ground = {200, 120, 60, 255};
    grid(s, 4, 3, 320, 240, {25}, {1});
    s.cells.push_back({160, 120, 320, 240, 25, 1, false, 12});
    s.between.push_back({2, [] {
                           ofSetColor(30, 60, 255, 255);
                           ofRect(500, 100, 400, 300);
                         }});
    s.between.push_back({5, [] { drawOffScreen(64, 255, 0, 0); }});
    s.between.push_back({8, [] {
                           ofEnableAlphaBlending();
                           ofSetColor(255, 255, 255, 128);
                           ofRect(100, 100, 900, 500);
                         }});
    add(s);
  }
  {
    StageScene s = named("translucent-clear");
    s.ground = {200, 60, 30, 128};
    grid(s, 4, 3, 320, 240, {30, 3, 0}, {1, 0.5f, 0, 0.999f, 0.25f});
    add(s);
  }
  {
    StageScene s = named("part-of-window-holes");
    s.ground = {40, 40, 220, 255};
    grid(s, 3, 2, 160, 120, {25}, {1, 0.6f}, 320, 240);
    s.cells.erase(s.cells.begin() + 4);
    s.cells.erase(s.cells.begin() + 1);
    add(s);
  }
  {
    StageScene s = named("window-1281x721");
    s.width = 1281;
    s.height = 721;
    s.ground = {10, 120, 10, 255};
    grid(s, 4, 3, 320, 240, {30}, {1});
    add(s);
  }
  {
    StageScene s = named("mirrored");
    s.ground = {120, 30, 200, 255};
    s.turn = 1;
    grid(s, 4, 3, 320, 240, {30, 7}, {1, 0.5f});
    add(s);
  }
  {
    StageScene s = named("flipped");
    s.ground = {120, 30, 200, 255};
    s.turn = 2;
    grid(s, 3, 4, 426, 180, {30, 0}, {1});
    add(s);
  }
  return all;
}

void dumpStageScene(const StageScene& scene, float scale) {
  DrawingStage stage;
  TempDir data;
  Tweenzor::reset();
  ofTestRunnerOptions o;
  o.dataFolder = data.path();
  o.width = scene.width;
  o.height = scene.height;
  auto runner = std::make_unique<ofAppTestRunner>(&stage, o);
  std::vector<PhotoRecorder> cells;
  std::mt19937 random(12345);
  buildCells(cells, scene.cells, random);
  char tag[32];
  std::snprintf(tag, sizeof tag, "-scale%.3f", scale);
  const int frames = 1 + scene.moving;
  for (int f = 0; f < frames; ++f) {
    ofBackground(scene.ground.r, scene.ground.g, scene.ground.b, scene.ground.a);
    stage.scale = scale;
    stage.onDraw = [&] {
      if (scene.turn == 1) {
        ofTranslate(float(scene.width), 0, 0);
        ofScale(-1, 1, 1);
      } else if (scene.turn == 2) {
        ofTranslate(0, float(scene.height), 0);
        ofScale(1, -1, 1);
      }
      ofSetColor(255, 255, 255, scene.colourAlpha);
      size_t next = 0;
      for (size_t i = 0; i < cells.size(); ++i) {
        for (; next < scene.between.size() && scene.between[next].first == i; ++next) scene.between[next].second();
        cells[i].draw();
      }
    };
    runner->frame();
    stage.onDraw = nullptr;
    writeWindow(scene.name + tag + "-frame" + std::to_string(f), *runner, scene.width, scene.height);
    for (size_t i = 0; i < cells.size() && scene.moving; ++i) {
      cells[i].xpos += float(int(i % 5) - 2) * 0.37f;
      cells[i].ypos += 0.21f * float(i % 3);
    }
  }
  runner.reset();
  Tweenzor::reset();
}

// Clips of seeded random frames in every cell, of lengths cycling through
// counts, and whole frames in the memory.
void fillApp(testApp& a, std::vector<int> counts, int memoryFrames) {
  std::mt19937 random(4242);
  for (size_t i = 0; i < a.recorders.size(); ++i) {
    PhotoRecorder& c = a.recorders[i];
    std::vector<unsigned char> frame(static_cast<size_t>(c.width) * c.height);
    const int n = counts[i % counts.size()];
    for (int f = 0; f < n; ++f) {
      for (auto& p : frame) p = static_cast<unsigned char>(random() & 0xff);
      c.setFromPixels(frame.data(), c.width, c.height);
    }
  }
  std::vector<unsigned char> whole(static_cast<size_t>(a.camWidth) * a.camHeight);
  for (int f = 0; f < memoryFrames; ++f) {
    for (auto& p : whole) p = static_cast<unsigned char>(random() & 0xff);
    a.memoryRecorder.setFromPixels(whole.data(), a.camWidth, a.camHeight);
  }
}

struct AppScene {
  std::string name;
  int width = 1280, height = 720;
  std::function<void(AppHarness&, const std::function<void(int)>&)> run;
};

std::vector<AppScene> appScenes() {
  std::vector<AppScene> all;
  // Labels blanked and the panel hidden, past the delayed start.
  auto prepare = [](AppHarness& h) {
    for (TextLabel& l : h.app().textManager.labels) l.text.clear();
    h.key('z');
    h.frame(11);
  };
  all.push_back({"app-start-4x3", 1280, 720, [=](AppHarness& h, const std::function<void(int)>& dump) {
                   prepare(h);
                   fillApp(h.app(), {30, 7, 0, 25, 21, 300}, 0);
                   for (int f = 0; f < 4; ++f) dump(1);
                 }});
  all.push_back({"app-with-labels", 1280, 720, [](AppHarness& h, const std::function<void(int)>& dump) {
                   h.frame(11);
                   fillApp(h.app(), {30, 3}, 0);
                   dump(1);
                   dump(5);
                 }});
  all.push_back({"app-shuffle", 1280, 720, [=](AppHarness& h, const std::function<void(int)>& dump) {
                   prepare(h);
                   fillApp(h.app(), {30, 5, 0}, 0);
                   h.key('q');
                   for (int f = 0; f < 8; ++f) dump(3);
                 }});
  for (int key : {'1', '2', '3', '4'})
    all.push_back(
        {std::string("app-preset-") + char(key), 1280, 720, [=](AppHarness& h, const std::function<void(int)>& dump) {
           prepare(h);
           fillApp(h.app(), {0}, 40);
           h.key(key);
           for (int f = 0; f < 3; ++f) dump(4);
         }});
  for (auto [c, r] : {std::pair<int, int>{80, 45}, {160, 90}, {640, 360}})
    all.push_back({"app-fine-" + std::to_string(c) + "x" + std::to_string(r), 1280, 720,
                   [=](AppHarness& h, const std::function<void(int)>& dump) {
                     prepare(h);
                     h.app().columns = c;
                     h.app().rows = r;
                     h.app().resetStage();
                     fillApp(h.app(), {25, 3, 0, 30}, 0);
                     dump(1);
                     // The finest grid's shuffle takes minutes of frames here.
                     if (c > 160) return dump(1);
                     h.key('q');
                     for (int f = 0; f < 3; ++f) dump(5);
                   }});
  all.push_back({"app-drag", 1280, 720, [=](AppHarness& h, const std::function<void(int)>& dump) {
                   prepare(h);
                   h.key('d');
                   fillApp(h.app(), {30, 21}, 0);
                   h.runner().mousePress(500, 300);
                   dump(1);
                   for (int k = 1; k <= 4; ++k) {
                     h.runner().mouseDrag(500 + 37 * k, 300 + 23 * k);
                     dump(1);
                   }
                   h.runner().mouseRelease(648, 392);
                   for (int f = 0; f < 3; ++f) dump(4);
                 }});
  all.push_back({"app-whole-capture", 1280, 720, [=](AppHarness& h, const std::function<void(int)>& dump) {
                   prepare(h);
                   fillApp(h.app(), {0, 5, 30}, 0);
                   h.key('a');
                   h.runner().mousePress(400, 300);
                   for (int f = 0; f < 3; ++f) dump(2);
                   h.runner().mouseRelease(400, 300);
                   dump(1);
                 }});
  all.push_back({"app-cell-capture", 1280, 720, [=](AppHarness& h, const std::function<void(int)>& dump) {
                   prepare(h);
                   fillApp(h.app(), {30, 4}, 0);
                   h.key('s');
                   h.runner().mousePress(700, 500);
                   for (int f = 0; f < 3; ++f) dump(2);
                   h.runner().mouseRelease(700, 500);
                   dump(1);
                 }});
  for (auto [w, hh] : {std::pair<int, int>{1440, 900}, {640, 480}, {1600, 900}})
    all.push_back({"app-window-" + std::to_string(w) + "x" + std::to_string(hh), w, hh,
                   [=](AppHarness& h, const std::function<void(int)>& dump) {
                     prepare(h);
                     fillApp(h.app(), {30, 3, 0}, 0);
                     h.runner().resize(w, hh);
                     dump(1);
                     h.key('q');
                     dump(4);
                   }});
  return all;
}

void dumpAppScene(const AppScene& scene) {
  AppHarnessOptions o;
  auto h = std::make_unique<AppHarness>(o);
  int n = 0;
  scene.run(*h, [&](int frames) {
    h->frame(frames);
    writeWindow(scene.name + "-frame" + std::to_string(n++), h->runner(), scene.width, scene.height);
  });
  // What the application printed, so that a change of its lines shows too.
  for (auto [ending, text] : {std::pair{".stdout", h->capture().out()}, std::pair{".stderr", h->capture().err()}}) {
    FILE* f = std::fopen((g_out + "/" + scene.name + ending).c_str(), "wb");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  h.reset();
}

void makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "dump_frames: cannot make %s\n", path.c_str());
    std::exit(2);
  }
}

int dumpAll(const std::string& out) {
  g_out = out;
  makeFolder(out);
  if (!ofTestDisplayAvailable()) {
    std::fprintf(stderr, "dump_frames: needs an X display (run under xvfb-run)\n");
    return 2;
  }
  for (const StageScene& s : stageScenes())
    for (float scale : {1.0f, 1.25f, 2.0f / 3.0f}) dumpStageScene(s, scale);
  for (const AppScene& s : appScenes()) dumpAppScene(s);
  std::fprintf(stderr, "dump_frames: %d frames into %s (GL %s)\n", g_written, out.c_str(),
               reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return dumpAll(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dump_frames OUT_DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  makeFolder(out);
  // Each set in a process of its own: the GL version is fixed when the
  // first context is made.
  for (bool shaders : {true, false}) {
    pid_t pid = fork();
    if (pid == 0) {
      if (!shaders) {
        setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
      }
      const std::string dir = out + (shaders ? "/shaders" : "/no-shaders");
      execl("/proc/self/exe", argv[0], "--one", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "dump_frames: the %s set failed\n", shaders ? "shader" : "no-shader");
      return 1;
    }
  }
  return 0;
}
