// Linked into mosaic_testcam only: before main runs, every camera the
// program opens becomes the synthetic one, so the real program can be
// driven end to end on a machine without a camera.

#include "SyntheticCamera.h"

namespace {
struct InstallSyntheticCamera {
  InstallSyntheticCamera() { installSyntheticCamera(); }
} installAtStart;
}  // namespace
