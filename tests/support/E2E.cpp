/*
 * Runs the real program, its X server and the shell tools as child processes that meet on one
 * display. An XvfbServer has to be up before an AppProcess starts on it and must outlive it, since
 * only a reference is kept. After start, waitForWindow finds the window that windowOrigin asks
 * about, and the other waits poll output files or the child's state. Once running has collected
 * the exit status, it is remembered in status_ and the process is not asked for again.
 */
#include "E2E.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testing_support {

// A failed popen leaves *status untouched, which is why the callers here that read it preset it to
// -1; a command ended by a signal also gives -1.
std::string commandOutput(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

XvfbServer::XvfbServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    // _exit leaves out the parent's exit handlers and buffered output, which the fork copied.
    _exit(127);
  }
  // Without this the read below would not see the end of the pipe if Xvfb failed to start: it
  // stops at a newline or when the last write end closes.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
  }
}

AppProcess::AppProcess(const XvfbServer& x, const std::string& executable, bool withBuiltFiles) : x_(x) {
  fs::path bin = fs::path(tree_.path()) / "apps" / "mosaic" / "bin";
  fs::create_directories(bin);
  exe_ = (bin / fs::path(executable).filename()).string();
  fs::copy_file(executable, exe_);
  data_ = tree_.path() + "/data";
  fs::create_directories(data_);
  if (withBuiltFiles) {
    for (const char* name : {"akkurat-light-webfont.ttf", "vancouver.mp4"}) {
      // With an error code given, a missing file does not throw; the program then starts without
      // it.
      std::error_code ec;
      fs::copy_file(std::string(MOSAIC_DATA_DIR) + "/" + name, data_ + "/" + name, ec);
    }
  }
}

// running comes first because it collects a finished child; killing a pid already collected could
// hit an unrelated process.
AppProcess::~AppProcess() {
  if (pid_ > 0 && running()) {
    kill(pid_, SIGKILL);
    waitExit(5000);
  }
}

void AppProcess::start() {
  pid_ = fork();
  if (pid_ == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open((tree_.path() + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((tree_.path() + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("DISPLAY", x_.display().c_str(), 1);
    // A test must never reach a user's own JACK server.
    setenv("JACK_DEFAULT_SERVER", ("mosaic-e2e-none-" + std::to_string(getpid())).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    // Set last, so a test's value wins over the ones above; after the fork this changes the
    // child's environment alone.
    for (const auto& e : env_) setenv(e.first.c_str(), e.second.c_str(), 1);
    execl(exe_.c_str(), exe_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

bool AppProcess::running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // A signal shows as 128 plus its number, as in a shell: SIGKILL gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

int AppProcess::waitExit(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (!running()) return status_;
    sleepMs(20);
  }
  // One last look, for an exit during the final sleep.
  return running() ? -1 : status_;
}

int AppProcess::xdotool(const std::string& args) {
  int status = -1;
  commandOutput("DISPLAY=" + x_.display() + " xdotool " + args + " 2>/dev/null", &status);
  return status;
}

void AppProcess::windowOrigin(int& x, int& y) {
  std::istringstream geometry(
      commandOutput("DISPLAY=" + x_.display() + " xdotool getwindowgeometry --shell " + window_ + " 2>/dev/null"));
  // Stays 0, 0 when xdotool prints no position.
  x = y = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
  }
}

bool AppProcess::waitForWindow(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 100) {
    std::string id =
        commandOutput("DISPLAY=" + x_.display() + " xdotool search --onlyvisible --name '^mosaic$' 2>/dev/null");
    if (!id.empty()) {
      // Several matches come one to a line; the first is taken.
      window_ = id.substr(0, id.find('\n'));
      return true;
    }
    if (!running()) return false;
    sleepMs(100);
  }
  return false;
}

bool AppProcess::waitForLine(const std::string& line, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    for (const auto& l : splitLines(out()))
      if (l == line) return true;
    sleepMs(50);
  }
  return false;
}

::testing::AssertionResult startedUp(AppProcess& p) {
  p.start();
  if (!p.waitForWindow()) return ::testing::AssertionFailure() << "no window\n" << p.err();
  if (!p.waitForLine(" SETUP ")) return ::testing::AssertionFailure() << "no \" SETUP \" line\n" << p.out();
  return ::testing::AssertionSuccess();
}

bool AppProcess::screenshot(std::vector<unsigned char>& rgb, int& width, int& height) {
  std::string file = tree_.path() + "/shot.ppm";
  int status = -1;
  commandOutput("DISPLAY=" + x_.display() + " import -window root -depth 8 " + file + " 2>/dev/null", &status);
  if (status != 0) return false;
  std::string data = readFile(file);
  // Binary PPM: "P6\n<w> <h>\n255\n" then the pixels.
  int maxval = 0, consumed = 0;
  // %n is not counted in sscanf's result, hence 3. For "P6\n1280 720\n255\n" consumed is 15, and
  // the single line end after 255 puts the first pixel at 16.
  if (sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3) return false;
  size_t start = static_cast<size_t>(consumed) + 1;
  size_t size = static_cast<size_t>(width) * height * 3;
  if (data.size() < start + size) return false;
  rgb.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + size));
  return true;
}

std::string AppProcess::out() const { return readFile(tree_.path() + "/stdout.txt"); }
std::string AppProcess::err() const { return readFile(tree_.path() + "/stderr.txt"); }

}  // namespace testing_support
