#pragma once
// End-to-end helpers: a private Xvfb server, and the real executable run in a
// throw-away install tree (its own copy under apps/mosaic/bin, its own data
// folder three levels up), driven with xdotool and photographed with
// ImageMagick's import.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

#include "TestSupport.h"

namespace testing_support {

// Standard output of a shell command; its exit code in *status if given.
std::string commandOutput(const std::string& command, int* status = nullptr);
void sleepMs(int ms);

class XvfbServer {
 public:
  XvfbServer(int width = 1280, int height = 720);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::string& display() const { return display_; }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class AppProcess {
 public:
  // executable: path of the built program; it is copied into a fresh tree.
  AppProcess(const XvfbServer& x, const std::string& executable, bool withBuiltFiles = true);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  const std::string& dataFolder() const { return data_; }
  // Set in the program's environment when it starts (the pretend camera's
  // preloading; the program itself reads no environment settings).
  void addEnvironment(const std::vector<std::pair<std::string, std::string>>& vars) {
    env_.insert(env_.end(), vars.begin(), vars.end());
  }
  void start();
  // Waits until the window is mapped; false after timeoutMs.
  bool waitForWindow(int timeoutMs = 20000);
  // Waits until standard output holds line (a whole line); false on timeout.
  bool waitForLine(const std::string& line, int timeoutMs = 20000);
  // xdotool with the given arguments, on this display. Returns its exit code.
  int xdotool(const std::string& args);
  // Screenshot of the whole screen as RGB rows (width * 3 bytes each).
  bool screenshot(std::vector<unsigned char>& rgb, int& width, int& height);
  // Waits for the process to end; its exit status, or -1 on timeout.
  int waitExit(int timeoutMs = 20000);
  bool running();
  std::string out() const;
  std::string err() const;
  std::string windowId() const { return window_; }
  // The window's top left on the screen.
  void windowOrigin(int& x, int& y);

 private:
  const XvfbServer& x_;
  TempDir tree_;
  std::string exe_, data_, window_;
  std::vector<std::pair<std::string, std::string>> env_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// Starts the program and waits for its window and its " SETUP " line.
::testing::AssertionResult startedUp(AppProcess& p);

}  // namespace testing_support
