#include "ofxTweenzor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "ofUtils.h"
#include "ofWorkers.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// Below this many dead slots compaction is not worth a pass.
constexpr size_t kMinDeadToCompact = 64;

// Running tweens by the float they drive: open addressing with linear
// probing in one array, so that a look-up mostly reads one cache line, and a
// bit per key hash in front of it (four bits a slot, small enough to stay in
// the cache) that answers most look-ups of floats without a tween (a shuffle
// of the finest grid looks up every cell's floats).
class IndexByValue {
 public:
  size_t* find(float* key) {
    if (slots_.empty() || !maybe(key)) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == key) return &s.index;
      if (!s.key) return nullptr;
    }
  }
  // Adds key or gives it a new index. Grows only when the key is new.
  void set(float* key, size_t index) {
    if (size_t* found = find(key)) {
      *found = index;
      return;
    }
    if ((size_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 64 : slots_.size() * 2);
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (!slots_[i].key) {
        slots_[i] = {key, index};
        ++size_;
        mark(key);
        return;
      }
    }
  }
  // Every key gone, the room kept.
  void clearKeys() {
    std::fill(slots_.begin(), slots_.end(), Slot{nullptr, 0});
    std::fill(bits_.begin(), bits_.end(), 0);
    size_ = 0;
  }
  void erase(float* key) noexcept {
    if (slots_.empty()) return;
    size_t i = home(key);
    while (slots_[i].key != key) {
      if (!slots_[i].key) return;
      i = (i + 1) & mask_;
    }
    // Moves back the entries after the gap that would no longer be found.
    for (size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
      size_t h = home(slots_[j].key);
      bool reachable = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (reachable) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = {nullptr, 0};
    --size_;
  }
  // Room for n keys without growing.
  void reserve(size_t n) {
    size_t want = slots_.empty() ? 64 : slots_.size();
    while (n * 2 > want) want *= 2;
    if (want > slots_.size()) grow(want);
  }
  void clear() {
    slots_.clear();
    bits_.clear();
    size_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    float* key;
    size_t index;
  };
  static uint64_t hash(float* key) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  }
  size_t home(float* key) const { return static_cast<size_t>(hash(key) >> 32) & mask_; }
  size_t bit(float* key) const { return static_cast<size_t>(hash(key) >> 10) & (bits_.size() * 64 - 1); }
  bool maybe(float* key) const {
    size_t b = bit(key);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }
  void mark(float* key) {
    size_t b = bit(key);
    bits_[b >> 6] |= uint64_t(1) << (b & 63);
  }
  void grow(size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{nullptr, 0});
    bits_.assign(slots_.size() * 4 / 64, 0);
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.key) set(s.key, s.index);
  }
  std::vector<Slot> slots_;
  std::vector<uint64_t> bits_;
  size_t size_ = 0, mask_ = 0;
};

// The list keeps list order in a vector. A cancelled or completed tween stays
// as a dead slot (value null) until a compaction, which runs only when dead
// slots outnumber running ones, so add and remove stay O(1) amortised and a
// pass of update visits at most twice the running tweens.
struct Engine {
  std::vector<Tween> tweens;
  IndexByValue byValue;
  size_t& running = tweenzor_detail::running;
  size_t dead = 0;
  size_t recent = kNone;
  bool updating = false;
};

// Never destroyed: objects torn down at static clean-up may still cancel.
Engine& engine() {
  static Engine* e = new Engine;
  return *e;
}

Tween& dummyTween() {
  static Tween* t = new Tween;
  return *t;
}

void kill(Engine& e, Tween& tw) {
  tw.value = nullptr;
  tw.listenerObject = nullptr;
  tw.onComplete = nullptr;
  --e.running;
  ++e.dead;
}

void compact(Engine& e) {
  size_t j = 0;
  size_t recent = kNone;
  for (size_t i = 0; i < e.tweens.size(); ++i) {
    if (!e.tweens[i].value) continue;
    if (i != j) e.tweens[j] = std::move(e.tweens[i]);
    if (i == e.recent) recent = j;
    ++j;
  }
  e.tweens.resize(j);
  e.recent = recent;
  e.dead = 0;
  // Made afresh: also drops the entries left by shared passes.
  e.byValue.clearKeys();
  for (size_t k = 0; k < j; ++k) e.byValue.set(e.tweens[k].value, k);
}

// The index of the tween that drives value, if one runs. A shared pass
// leaves the entries of the tweens it completes in the table; one found is
// dropped here.
size_t* live(Engine& e, float* value) {
  size_t* found = e.byValue.find(value);
  if (found && (*found >= e.tweens.size() || e.tweens[*found].value != value)) {
    e.byValue.erase(value);
    return nullptr;
  }
  return found;
}

void maybeCompact(Engine& e) {
  if (!e.updating && e.dead >= kMinDeadToCompact && e.dead > e.running) compact(e);
}

// Milliseconds from start to now, also across a wrap of the 32-bit clock.
int elapsedSince(int start, int now) {
  return static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(start));
}

float sample(const Tween& tw, double t) {
  // A zero duration is already at its end when its delay is over.
  double s = tw.durationMillis > 0 ? (t - tw.delayMillis) / tw.durationMillis : 1.0;
  double f;
  switch (tw.ease) {
    case EASE_IN_SINE: f = 1.0 - std::cos(s * M_PI / 2.0); break;
    case EASE_OUT_SINE: f = std::sin(s * M_PI / 2.0); break;
    default: f = s; break;
  }
  return static_cast<float>(tw.begin + (static_cast<double>(tw.end) - tw.begin) * f);
}

// Still within its delay and its duration, t after its start.
bool within(const Tween& tw, double t) { return t <= static_cast<double>(tw.delayMillis) + tw.durationMillis; }

// Writes tw's value at now once its delay is over; true instead when it
// has run its course and completes.
bool sampleAt(Tween& tw, int now) {
  double t = elapsedSince(tw.startMillis, now);
  if (t < tw.delayMillis) return false;
  if (!within(tw, t)) return true;
  *tw.value = sample(tw, t);
  return false;
}

// A pass over many tweens shares out the part before the first completion
// that calls a listener: up to there the serial pass would run no code but
// its own, so each tween's write depends on nothing but the tween. The
// completions in that part (none with a listener) are then made in list
// order, their entries left in the table for live() and compaction to drop.
// Returns where the serial pass goes on.
constexpr size_t kSharedPassFrom = 16384;
constexpr size_t kSharedGrain = 4096;

size_t sharedPass(Engine& e, int now, size_t count) {
  Tween* tweens = e.tweens.data();
  const size_t pieces = (count + kSharedGrain - 1) / kSharedGrain;
  std::vector<size_t> firstListener(pieces, count);
  ofWorkers::get().run(count, kSharedGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const Tween& tw = tweens[i];
      if (!tw.value || !tw.onComplete) continue;
      if (!within(tw, elapsedSince(tw.startMillis, now))) {
        firstListener[begin / kSharedGrain] = i;
        return;
      }
    }
  });
  const size_t stop = *std::min_element(firstListener.begin(), firstListener.end());
  std::vector<std::vector<size_t>> completed(pieces);
  ofWorkers::get().run(stop, kSharedGrain, [&](size_t begin, size_t end) {
    std::vector<size_t>& done = completed[begin / kSharedGrain];
    for (size_t i = begin; i < end; ++i) {
      Tween& tw = tweens[i];
      if (tw.value && sampleAt(tw, now)) done.push_back(i);
    }
  });
  for (const std::vector<size_t>& done : completed)
    for (size_t i : done) {
      kill(e, e.tweens[i]);
    }
  return stop;
}

}  // namespace

void Tween::setListener(int type, void* object, std::function<void(void*, float)> fn) {
  if (type != 1 || !value) return;
  listenerObject = object;
  onComplete = std::move(fn);
}

void Tweenzor::init() { engine(); }

void Tweenzor::add(float* value, float begin, float end, float delay, float duration, int ease, float, float) {
  Engine& e = engine();
  if (!value) {
    e.recent = kNone;
    return;
  }
  maybeCompact(e);
  size_t slot = e.tweens.size();
  if (size_t* found = live(e, value)) kill(e, e.tweens[*found]);
  e.byValue.set(value, slot);
  Tween tw;
  tw.value = value;
  tw.begin = begin;
  tw.end = end;
  tw.delayMillis = static_cast<float>(static_cast<double>(delay) * 1000.0);
  tw.durationMillis = static_cast<float>(static_cast<double>(duration) * 1000.0);
  tw.ease = ease;
  tw.startMillis = ofGetElapsedTimeMillis();
  e.tweens.push_back(std::move(tw));
  ++e.running;
  e.recent = slot;
  tweenzor_detail::due = true;
}

Tween* Tweenzor::getRecentTween() {
  Engine& e = engine();
  if (e.recent == kNone || e.recent >= e.tweens.size()) return &dummyTween();
  return &e.tweens[e.recent];
}

void Tweenzor::advance(int now) {
  Engine& e = engine();
  // A listener that advances the engine from inside an advance gets nothing.
  if (e.updating) return;
  tweenzor_detail::lastMillis = now;
  tweenzor_detail::due = false;
  maybeCompact(e);

  e.updating = true;
  // Tweens added by listeners during this pass are visited from the next one.
  const size_t count = e.tweens.size();
  const size_t from = count >= kSharedPassFrom ? sharedPass(e, now, count) : 0;
  for (size_t i = from; i < count && i < e.tweens.size(); ++i) {
    // Re-read every time: a listener may add tweens and move the vector.
    Tween& tw = e.tweens[i];
    if (!tw.value || !sampleAt(tw, now)) continue;
    float current = *tw.value;
    void* object = tw.listenerObject;
    std::function<void(void*, float)> listener = std::move(tw.onComplete);
    e.byValue.erase(tw.value);
    kill(e, tw);
    if (listener) listener(object, current);
  }
  e.updating = false;
}

void Tweenzor::removeTween(float* value) noexcept {
  if (tweenzor_detail::running == 0) return;
  Engine& e = engine();
  size_t* found = live(e, value);
  if (!found) return;
  kill(e, e.tweens[*found]);
  e.byValue.erase(value);
  tweenzor_detail::due = true;
  maybeCompact(e);
}

void Tweenzor::moveTween(float* oldValue, float* newValue, const void* oldObject, void* newObject) noexcept {
  if (tweenzor_detail::running == 0) return;
  Engine& e = engine();
  if (oldValue == newValue) return;
  live(e, newValue);
  size_t* found = live(e, oldValue);
  if (!found) return;
  size_t index = *found;
  // One tween per float: whatever drove the destination is cancelled.
  if (size_t* target = e.byValue.find(newValue)) {
    kill(e, e.tweens[*target]);
    tweenzor_detail::due = true;
  }
  Tween& tw = e.tweens[index];
  tw.value = newValue;
  if (tw.listenerObject == oldObject) tw.listenerObject = newObject;
  // The table keeps its size: erasing one key and setting one never grows it.
  e.byValue.erase(oldValue);
  e.byValue.set(newValue, index);
}

void Tweenzor::swapTweens(float* a, float* b, void* objectA, void* objectB) noexcept {
  if (tweenzor_detail::running == 0) return;
  Engine& e = engine();
  if (a == b) return;
  // Entries left by shared passes are dropped first: dropping one may move
  // the other's.
  live(e, a);
  live(e, b);
  size_t* foundA = e.byValue.find(a);
  size_t* foundB = e.byValue.find(b);
  if (!foundA && !foundB) return;
  auto rebind = [&](size_t index, float* value, const void* from, void* to) {
    Tween& tw = e.tweens[index];
    tw.value = value;
    if (tw.listenerObject == from) tw.listenerObject = to;
  };
  if (foundA && foundB) {
    std::swap(*foundA, *foundB);
    rebind(*foundA, a, objectB, objectA);
    rebind(*foundB, b, objectA, objectB);
    return;
  }
  float* from = foundA ? a : b;
  float* to = foundA ? b : a;
  size_t index = foundA ? *foundA : *foundB;
  rebind(index, to, foundA ? objectA : objectB, foundA ? objectB : objectA);
  e.byValue.erase(from);
  e.byValue.set(to, index);
}

size_t Tweenzor::getSize() { return engine().running; }

void Tweenzor::reserve(size_t tweens) {
  Engine& e = engine();
  if (e.updating) return;
  // Besides those there now, and a few more that others start meanwhile.
  const size_t size = e.tweens.size(), room = size + tweens + kMinDeadToCompact;
  if (e.tweens.capacity() < room) {
    // Touched now as well: fresh pages would cost their first write later.
    e.tweens.reserve(room);
    e.tweens.resize(room);
    e.tweens.resize(size);
  }
  e.byValue.reserve(room);
}

void Tweenzor::reset() {
  Engine& e = engine();
  e.tweens.clear();
  e.byValue.clear();
  e.running = 0;
  e.dead = 0;
  e.recent = kNone;
  tweenzor_detail::due = true;
}
