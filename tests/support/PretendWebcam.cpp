/*
 * Feeds a pretend camera to a program under test through files in a temporary folder and the
 * environment variables that name them. The constructor writes the control file and, if asked,
 * draws a set of pictures with ImageMagick; environment() or shellPrefix() then passes the paths
 * on. Later calls to set() rewrite the control file, while the log readers read the log file
 * afresh each time, so their answers can change between calls.
 */
#include "PretendWebcam.h"

#include <cstdlib>

#include "E2E.h"

namespace testing_support {

namespace {

// One picture for each light and dark pattern of four stripes, 2 to the power 4; a different
// number of stripes needs a different count.
constexpr int kPictures = 16;

// Searches from the end, so the latest matching line wins; empty when no line starts with prefix.
std::string lastWith(const std::vector<std::string>& lines, const std::string& prefix) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return it->substr(prefix.size());
  return "";
}

}  // namespace

PretendWebcam::PretendWebcam(const std::string& modes, int jpegWidth, int jpegHeight) : modes_(modes) {
  set("present");
  if (jpegWidth <= 0) return;
  // Picture k: four upright stripes, stripe i light when bit i of k is set.
  for (int k = 0; k < kPictures; ++k) {
    std::string draw;
    // Rectangle corners are inclusive, hence the - 1. At width 1280 the stripes cover 0-319,
    // 320-639, 640-959 and 960-1279; picture 5 (binary 0101) lights stripes 0 and 2.
    for (int i = 0; i < 4; ++i)
      draw += " -fill " + std::string((k >> i) & 1 ? "gray90" : "gray16") + " -draw 'rectangle " +
              std::to_string(i * jpegWidth / 4) + ",0 " + std::to_string((i + 1) * jpegWidth / 4 - 1) + "," +
              std::to_string(jpegHeight - 1) + "'";
    commandOutput("convert -size " + std::to_string(jpegWidth) + "x" + std::to_string(jpegHeight) + " xc:black" + draw +
                  " -quality 90 " + dir_.file("picture" + std::to_string(k) + ".jpg"));
  }
  jpegs_ = true;
}

void PretendWebcam::set(const std::string& state) { writeFile(dir_.file("control"), state + "\n"); }

std::vector<std::pair<std::string, std::string>> PretendWebcam::environment() const {
  // The sanitizers' runtime would refuse to come after the preloaded device.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept in front: detect_leaks=0 becomes
  // detect_leaks=0:verify_asan_link_order=0.
  std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  std::vector<std::pair<std::string, std::string>> env = {
      {"LD_PRELOAD", FAKE_V4L2_LIB},       {"ASAN_OPTIONS", asanOptions},
      {"FAKE_V4L2_MODES", modes_},         {"FAKE_V4L2_CONTROL", dir_.file("control")},
      {"FAKE_V4L2_LOG", dir_.file("log")}, {"FAKE_V4L2_FAILED_OPEN_MS", std::to_string(failedOpenMs_)},
  };
  if (jpegs_) {
    // Only the common start of the names the constructor gave the files, picture0.jpg to
    // picture15.jpg.
    env.push_back({"FAKE_V4L2_JPEG", dir_.file("picture")});
    env.push_back({"FAKE_V4L2_JPEG_COUNT", std::to_string(kPictures)});
  }
  return env;
}

std::string PretendWebcam::shellPrefix() const {
  std::string prefix = "env";
  // The quotes keep a mode list with spaces in one piece when the shell splits the command.
  for (const auto& e : environment()) prefix += " " + e.first + "='" + e.second + "'";
  return prefix + " ";
}

std::vector<std::string> PretendWebcam::log() const { return splitLines(readFile(dir_.file("log"))); }

std::string PretendWebcam::lastFormat() const { return lastWith(log(), "fmt "); }
std::string PretendWebcam::lastRate() const { return lastWith(log(), "parm "); }

int PretendWebcam::picturesTaken() const {
  int n = 0;
  for (const auto& l : log())
    if (l.rfind("frame ", 0) == 0) ++n;
  return n;
}

}  // namespace testing_support
