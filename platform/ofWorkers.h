#pragma once
// A few threads for work that splits into independent pieces (the pixels of
// a flush, the crops of a fine grid, the tweens of a whole grid); the
// caller works along. One job at a time: work started from inside a job is
// done there, by that thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

class ofWorkers {
 public:
  // The process's workers, started at the first call and never stopped.
  static ofWorkers& get();

  // job(begin, end) over 0 .. count, in pieces of grain; returns when all
  // is done. A worker that wakes late finds the work taken and leaves it.
  template <class Job>
  void run(size_t count, size_t grain, const Job& job) {
    start(count, grain, job);
    wait();
  }

  // The same in two steps: start hands the work to the threads alone and
  // returns (the job must live until wait); wait works along until all is
  // done.
  template <class Job>
  void start(size_t count, size_t grain, const Job& job) {
    if (threads_ == 0 || count <= grain || insideJob()) {
      if (count) job(size_t(0), count);
      return;
    }
    held_ = [&job](size_t b, size_t e) { job(b, e); };
    hand(count, grain);
  }

  void wait();

 private:
  ofWorkers();
  static bool& insideJob();
  void hand(size_t count, size_t grain);
  void work(const std::function<void(size_t, size_t)>& f);
  void loop();
  unsigned threads_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void(size_t, size_t)> held_;
  const std::function<void(size_t, size_t)>* job_ = nullptr;
  size_t count_ = 0, grain_ = 1;
  std::atomic<size_t> next_{0}, finished_{0};
  unsigned active_ = 0;
  unsigned long round_ = 0;
};
