#pragma once
// Helpers for the settings and panel tests: a counter of completed saves
// (each save renames a finished file into place, which inotify reports as
// one IN_MOVED_TO), a private scratch file system, and work done in a child
// process (to outlive a hang, or as a user who is not root).

#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace settings_test {

class SaveWatcher {
 public:
  explicit SaveWatcher(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~SaveWatcher() {
    if (fd_ >= 0) close(fd_);
  }
  SaveWatcher(const SaveWatcher&) = delete;
  SaveWatcher& operator=(const SaveWatcher&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Files renamed into place under this name since the watcher started.
  int count(const std::string& name) {
    drain();
    return counts_[name];
  }

 private:
  void drain() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof(buf));
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->len) counts_[ev->name]++;
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }
  int fd_ = -1;
  std::map<std::string, int> counts_;
};

// A tmpfs of its own, in a mount namespace private to this test process, so
// that it can be made read-only or full for real (permissions alone do not
// stop root) and vanishes with the process whatever happens.
class ScratchMount {
 public:
  ScratchMount(const std::string& folder, const std::string& size) : folder_(folder), size_(size) {
    static bool privateNamespace =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ = privateNamespace && mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~ScratchMount() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  bool setReadOnly(bool readOnly) {
    unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return mount(nullptr, folder_.c_str(), nullptr, flags, ("size=" + size_).c_str()) == 0;
  }

 private:
  std::string folder_, size_;
  bool mounted_ = false;
};

// What runInChild answers besides the child's own exit code.
constexpr int kChildKilled = -1;     // ended by a signal, or killed after the timeout
constexpr int kCannotDropRoot = 77;  // asked to run as nobody, could not

// Runs work in a forked child and returns its result (0 to 255), or
// kChildKilled. With asNobody the child first becomes user and group 65534
// when it is root (a user who is not root already stays who it is).
// Whatever the child writes to standard output and error goes where the
// parent's goes (a CaptureOutput around the call sees it).
inline int runInChild(const std::function<int()>& work, bool asNobody = false, int timeoutSeconds = 60) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return kChildKilled;
  if (pid == 0) {
    if (asNobody && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0))
      _exit(kCannotDropRoot);
    int code = work();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(code & 0xFF);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return kChildKilled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildKilled;
}

}  // namespace settings_test
