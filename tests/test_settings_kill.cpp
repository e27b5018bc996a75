// A save cut short by SIGKILL at a random moment never leaves a torn
// settings file: after every kill the file and its backup each load and hold
// one of the two pairs of values the saver writes, whole.

#include <gtest/gtest.h>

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

// Enough to land in every step of a save many times over; a longer soak
// raises it.
constexpr int kKills = 200;
constexpr int kMaxDelayMicros = 8000;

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

// Starts the saver and waits for its "ready" line; -1 on failure.
pid_t startSaver(const std::string& folder) {
  int out[2];
  if (pipe(out) != 0) return -1;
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
    return -1;
  }
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[64];
    ssize_t n = read(out[0], buf, sizeof(buf));
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (line != "ready\n") {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(SettingsKill, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  TempDir dir;
  ofSetDataPathRoot(dir.path());
  writeFile(dir.file("_settings.xml"),
            "<controls><SliderFloat_brightness><value>0.250000</value></SliderFloat_brightness>"
            "<SliderFloat_contrast><value>0.750000</value></SliderFloat_contrast></controls>");
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicros);
  std::string previous = readFile(dir.file("_settings.xml"));
  int changed = 0;
  for (int k = 0; k < kKills; ++k) {
    pid_t pid = startSaver(dir.path());
    ASSERT_GT(pid, 0) << "the saver did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended by itself";

    std::string why;
    ASSERT_TRUE(holdsAWholePair(dir.file("_settings.xml"), why)) << "after kill " << k << ": the file " << why;
    if (fileExists(dir.file("_settings.xml.bak"))) {
      ASSERT_TRUE(holdsAWholePair(dir.file("_settings.xml.bak"), why)) << "after kill " << k << ": the backup " << why;
    }
    std::string now = readFile(dir.file("_settings.xml"));
    if (now != previous) changed++;
    previous = now;
  }
  std::cout << kKills << " kills, the file changed between " << changed << " of them" << std::endl;
  EXPECT_GT(changed, kKills / 10) << "the kills must land while saves are running";
}

}  // namespace
