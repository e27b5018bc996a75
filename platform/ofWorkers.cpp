#include "ofWorkers.h"

#include <algorithm>
#include <thread>

ofWorkers& ofWorkers::get() {
  static ofWorkers* w = new ofWorkers;  // never destroyed: its threads live as long as the process
  return *w;
}

ofWorkers::ofWorkers() {
  unsigned n = std::thread::hardware_concurrency();
  threads_ = std::clamp(n, 1u, 8u) - 1;
  for (unsigned i = 0; i < threads_; ++i) std::thread([this] { loop(); }).detach();
}

bool& ofWorkers::insideJob() {
  static thread_local bool inside = false;
  return inside;
}

void ofWorkers::hand(size_t count, size_t grain) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &held_;
    count_ = count;
    grain_ = grain;
    next_.store(0);
    finished_.store(0);
    ++round_;
  }
  wake_.notify_all();
}

void ofWorkers::wait() {
  // Inside a job, start did the work itself; the job running is not this
  // caller's to wait for (its own piece would never count as finished).
  if (!job_ || insideJob()) return;
  work(held_);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return finished_.load() == count_ && active_ == 0; });
  job_ = nullptr;
}

void ofWorkers::work(const std::function<void(size_t, size_t)>& f) {
  for (;;) {
    size_t b = next_.fetch_add(grain_);
    if (b >= count_) return;
    size_t e = std::min(count_, b + grain_);
    insideJob() = true;
    f(b, e);
    insideJob() = false;
    finished_.fetch_add(e - b);
  }
}

void ofWorkers::loop() {
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return round_ != seen; });
    seen = round_;
    const std::function<void(size_t, size_t)>* f = job_;
    if (!f) continue;
    ++active_;
    lock.unlock();
    work(*f);
    lock.lock();
    --active_;
    done_.notify_one();
  }
}
