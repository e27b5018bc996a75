// Saves the slider panel's file over and over, switching between two pairs
// of values, until it is killed. Prints "ready" once its sliders are loaded,
// then one "." after every finished save.

#include <unistd.h>

#include <cstdio>

#include "ofUtils.h"
#include "ofxSimpleGuiToo.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ofSetDataPathRoot(argv[1]);
  float brightness = 0, contrast = 0;
  gui.addSlider("brightness", brightness, 0, 1);
  gui.addSlider("contrast", contrast, 0, 1);
  gui.loadFromXML();
  std::printf("ready\n");
  std::fflush(stdout);
  for (unsigned i = 0;; ++i) {
    brightness = i % 2 ? 0.5f : 0.25f;
    contrast = i % 2 ? 0.125f : 0.75f;
    gui.saveToXML();
    if (write(1, ".", 1) != 1) return 1;
  }
}
