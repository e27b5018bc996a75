#include "ofxTweenzor.h"

#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ofUtils.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// Below this many dead slots compaction is not worth a pass.
constexpr size_t kMinDeadToCompact = 64;

// The list keeps list order in a vector. A cancelled or completed tween stays
// as a dead slot (value null) until a compaction, which runs only when dead
// slots outnumber running ones, so add and remove stay O(1) amortised and a
// pass of update visits at most twice the running tweens.
struct Engine {
  std::vector<Tween> tweens;
  std::unordered_map<float*, size_t> byValue;  // running tweens by driven float
  size_t& running = tweenzor_detail::running;
  size_t dead = 0;
  size_t recent = kNone;
  bool updating = false;
  // An advance at an unchanged clock with no tween added or removed since the
  // last one would write the same values and complete nothing: it is skipped.
  bool changed = true;
  bool advanced = false;
  int lastMillis = 0;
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
    if (i != j) {
      e.tweens[j] = std::move(e.tweens[i]);
      e.byValue[e.tweens[j].value] = j;
    }
    if (i == e.recent) recent = j;
    ++j;
  }
  e.tweens.resize(j);
  e.recent = recent;
  e.dead = 0;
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
    case EASE_IN_SINE:
      f = 1.0 - std::cos(s * M_PI / 2.0);
      break;
    case EASE_OUT_SINE:
      f = std::sin(s * M_PI / 2.0);
      break;
    default:
      f = s;
      break;
  }
  return static_cast<float>(tw.begin + (static_cast<double>(tw.end) - tw.begin) * f);
}

}  // namespace

void Tween::setListener(int type, void* object, std::function<void(void*, float)> fn) {
  if (type != 1 || !value) return;
  listenerObject = object;
  onComplete = std::move(fn);
}

void Tweenzor::init() { engine(); }

void Tweenzor::add(float* value, float begin, float end, float delay, float duration, int ease, float,
                   float) {
  Engine& e = engine();
  if (!value) {
    e.recent = kNone;
    return;
  }
  maybeCompact(e);
  size_t slot = e.tweens.size();
  auto found = e.byValue.find(value);
  if (found != e.byValue.end()) {
    kill(e, e.tweens[found->second]);
    found->second = slot;
  } else {
    e.byValue.emplace(value, slot);
  }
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
  e.changed = true;
}

Tween* Tweenzor::getRecentTween() {
  Engine& e = engine();
  if (e.recent == kNone || e.recent >= e.tweens.size()) return &dummyTween();
  return &e.tweens[e.recent];
}

void Tweenzor::advance() {
  Engine& e = engine();
  // A listener that advances the engine from inside an advance gets nothing.
  if (e.updating) return;
  int now = ofGetElapsedTimeMillis();
  if (e.advanced && now == e.lastMillis && !e.changed) return;
  e.advanced = true;
  e.lastMillis = now;
  e.changed = false;
  maybeCompact(e);

  e.updating = true;
  // Tweens added by listeners during this pass are visited from the next one.
  const size_t count = e.tweens.size();
  for (size_t i = 0; i < count && i < e.tweens.size(); ++i) {
    // Re-read every time: a listener may add tweens and move the vector.
    Tween& tw = e.tweens[i];
    if (!tw.value) continue;
    double t = elapsedSince(tw.startMillis, now);
    if (t < tw.delayMillis) continue;
    if (t <= static_cast<double>(tw.delayMillis) + tw.durationMillis) {
      *tw.value = sample(tw, t);
      continue;
    }
    float current = *tw.value;
    void* object = tw.listenerObject;
    std::function<void(void*, float)> listener = std::move(tw.onComplete);
    e.byValue.erase(tw.value);
    tw.complete = true;
    kill(e, tw);
    if (listener) listener(object, current);
  }
  e.updating = false;
}

void Tweenzor::removeTween(float* value) noexcept {
  Engine& e = engine();
  auto found = e.byValue.find(value);
  if (found == e.byValue.end()) return;
  kill(e, e.tweens[found->second]);
  e.byValue.erase(found);
  e.changed = true;
  maybeCompact(e);
}

void Tweenzor::moveTween(float* oldValue, float* newValue, const void* oldObject, void* newObject) noexcept {
  Engine& e = engine();
  if (oldValue == newValue) return;
  auto found = e.byValue.find(oldValue);
  if (found == e.byValue.end()) return;
  // One tween per float: whatever drove the destination is cancelled.
  auto target = e.byValue.find(newValue);
  if (target != e.byValue.end()) {
    kill(e, e.tweens[target->second]);
    e.byValue.erase(target);
    e.changed = true;
    found = e.byValue.find(oldValue);
  }
  Tween& tw = e.tweens[found->second];
  tw.value = newValue;
  if (tw.listenerObject == oldObject) tw.listenerObject = newObject;
  auto node = e.byValue.extract(found);
  node.key() = newValue;
  e.byValue.insert(std::move(node));
}

size_t Tweenzor::getSize() { return engine().running; }


void Tweenzor::reset() {
  Engine& e = engine();
  e.tweens.clear();
  e.byValue.clear();
  e.running = 0;
  e.dead = 0;
  e.recent = kNone;
  e.changed = true;
}
