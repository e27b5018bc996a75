// A save cut short by SIGKILL at a random moment never leaves a torn
// settings file: after every kill the file and its backup each load and hold
// one of the two pairs of values the saver writes, whole.

#include <gtest/gtest.h>

#include <cstdlib>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ofUtils.h"
#include "ofxXmlSettings.h"

extern char** environ;

using namespace testing_support;

namespace {

// Enough to land in every step of a save many times over; the soak run
// raises it through MOSAIC_SETTINGS_KILLS.
const int kKills = [] {
  const char* v = getenv("MOSAIC_SETTINGS_KILLS");
  return v && atoi(v) > 0 ? atoi(v) : 200;
}();

struct Pair {
  std::string brightness, contrast;
};

const Pair kFirst{"0.250000", "0.750000"};
const Pair kSecond{"0.500000", "0.125000"};

bool holdsAWholePair(const std::string& path, std::string& why) {
  ofxXmlSettings xml;
  if (!xml.loadFile(path)) {
    why = "does not load: [" + readFile(path) + "]";
    return false;
  }
  Pair p{xml.getValue("controls:SliderFloat_brightness:value", "", 0),
         xml.getValue("controls:SliderFloat_contrast:value", "", 0)};
  bool ok = (p.brightness == kFirst.brightness && p.contrast == kFirst.contrast) ||
            (p.brightness == kSecond.brightness && p.contrast == kSecond.contrast);
  if (!ok) why = "holds " + p.brightness + " / " + p.contrast;
  return ok;
}

// The saver, once it has printed "ready"; its output stays open for the dots.
struct Saver {
  pid_t pid = -1;
  int out = -1;
};

Saver startSaver(const std::string& folder) {
  Saver saver;
  int out[2];
  if (pipe(out) != 0) return saver;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = SETTINGS_SAVE_CHILD;
  char* argv[] = {exe.data(), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return saver;
  }
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (line.size() < 6 && poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1) line += c;
  if (line != "ready\n") {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    return saver;
  }
  saver.pid = pid;
  saver.out = out[0];
  return saver;
}

// Waits for the saver's next finished save; false when none came.
bool nextSave(const Saver& saver) {
  char c;
  pollfd p{saver.out, POLLIN, 0};
  return poll(&p, 1, 10000) > 0 && read(saver.out, &c, 1) == 1 && c == '.';
}

// Each kill comes after 0, 1 or 2 finished saves and then a random part of
// one save's time (as measured so far), so kills fall all through a save
// however fast or slow this machine writes.
TEST(SettingsKill, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  TempDir dir;
  ofSetDataPathRoot(dir.path());
  writeFile(dir.file("_settings.xml"),
            "<controls><SliderFloat_brightness><value>0.250000</value></SliderFloat_brightness>"
            "<SliderFloat_contrast><value>0.750000</value></SliderFloat_contrast></controls>");
  std::mt19937 rng(20240601);
  using Clock = std::chrono::steady_clock;
  double saveMicros = 2000;  // running estimate of one save's time
  int finishedSaves = 0;
  for (int k = 0; k < kKills; ++k) {
    Saver saver = startSaver(dir.path());
    ASSERT_GT(saver.pid, 0) << "the saver did not start";
    int wait = static_cast<int>(rng() % 3);
    auto last = Clock::now();
    for (int i = 0; i < wait; ++i) {
      ASSERT_TRUE(nextSave(saver)) << "the saver stopped saving";
      auto now = Clock::now();
      if (i > 0) saveMicros = 0.8 * saveMicros + 0.2 * std::chrono::duration<double, std::micro>(now - last).count();
      last = now;
      finishedSaves++;
    }
    std::uniform_real_distribution<double> part(0, saveMicros);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(part(rng))));
    kill(saver.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(saver.pid, &status, 0), saver.pid);
    close(saver.out);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended by itself";

    std::string why;
    ASSERT_TRUE(holdsAWholePair(dir.file("_settings.xml"), why)) << "after kill " << k << ": the file " << why;
    if (fileExists(dir.file("_settings.xml.bak"))) {
      ASSERT_TRUE(holdsAWholePair(dir.file("_settings.xml.bak"), why)) << "after kill " << k << ": the backup " << why;
    }
  }
  std::cout << kKills << " kills after " << finishedSaves << " finished saves; one save takes about "
            << static_cast<int>(saveMicros) << " us" << std::endl;
}

}  // namespace
