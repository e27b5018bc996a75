#pragma once
// Helpers for the settings and panel tests: a counter of completed saves
// (each save renames a finished file into place, which inotify reports as
// one IN_MOVED_TO) and a private scratch file system.

#include <sys/inotify.h>
#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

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
    static bool privateNamespace = unshare(CLONE_NEWNS) == 0 &&
                                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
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

}  // namespace settings_test
