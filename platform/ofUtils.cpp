/*
 * Keeps the process-wide clock, data folder root and log output in plain globals without locks.
 * The clock has two sources, and g_manual picks which one ofGetElapsedTimeMillis reads.
 */
#include "ofUtils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point g_start = Clock::now();
bool g_manual = false;
int g_manualMillis = 0;
std::string g_dataRoot = "data/";
}  // namespace

int ofGetElapsedTimeMillis() {
  if (g_manual) return g_manualMillis;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
  // A 32-bit count of milliseconds wraps after 24.8 days; it wraps the
  // defined way, and everything that measures spans with it copes.
  return static_cast<int>(static_cast<uint32_t>(ms));
}

void ofResetElapsedTimeCounter() {
  // Both sources restart, but the choice between them stays.
  g_start = Clock::now();
  g_manualMillis = 0;
}

void ofSetManualClock(bool manual) { g_manual = manual; }
void ofSetElapsedTimeMillis(int millis) { g_manualMillis = millis; }
// Shows in the reported time only while the manual clock is on.
void ofAdvanceElapsedTimeMillis(int millis) { g_manualMillis += millis; }

void ofSeedRandom(unsigned seed) { srand(seed); }

float ofRandom(float x, float y) {
  // The bounds may come in either order. A draw halfway through rand()'s range gives 5 for both
  // (0, 10) and (10, 0).
  float high = x > y ? x : y;
  float low = x > y ? y : x;
  // Formed in double, then narrowed: the largest draws can round up to high.
  return static_cast<float>(low + ((high - low) * rand() / (RAND_MAX + 1.0)));
}

float ofRandom(float max) { return ofRandom(0, max); }

std::string ofToDataPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return g_dataRoot + path;
}

void ofSetDataPathRoot(const std::string& root) {
  g_dataRoot = root;
  // Lets ofToDataPath join by plain concatenation: "assets" is stored as "assets/".
  if (!g_dataRoot.empty() && g_dataRoot.back() != '/') g_dataRoot += '/';
}

std::string ofGetDataPathRoot() { return g_dataRoot; }

std::string ofGetExecutableFolder() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

void ofLogNotice(const std::string&) {}

void ofLogWarning(const std::string& text) { std::cout << "OF: OF_LOG_WARNING: " << text << std::endl; }

void ofLogError(const std::string& text) {
  // Pushes out buffered standard output first, so earlier lines come before the error when both
  // streams share a terminal.
  std::cout.flush();
  std::cerr << "OF: OF_LOG_ERROR: " << text << std::endl;
}
