#pragma once
// The tween engine: one process-wide list of animations of float members,
// sampled on the wall clock (ofGetElapsedTimeMillis).
//
// A tween writes nothing while its delay runs, then the easing curve at
// t - delay until delay + duration, and at the first advance after that calls
// its completion listener once with the float's current value. It never lands
// on the end value by itself. At most one tween drives a float: adding one
// cancels the earlier one, its listener uncalled.

#include <cstddef>
#include <functional>

#include "ofUtils.h"

enum {
  EASE_IN_SINE = 13,
  EASE_OUT_SINE = 14,
};

namespace tweenzor_detail {
// Tweens running (neither cancelled nor complete); kept by the engine.
inline size_t running = 0;
// Whether a tween was added or removed since the last advance, and the clock
// it was made at: an advance at that clock with none would change nothing.
inline bool due = true;
inline int lastMillis = 0;
}  // namespace tweenzor_detail

class Tween {
 public:
  // type 1: completion listener, replacing an earlier one.
  template <class T>
  void addListener(int type, T* object, void (T::*method)(float)) {
    setListener(type, object, [method](void* o, float v) { (static_cast<T*>(o)->*method)(v); });
  }

  float* value = nullptr;  // null once the tween is cancelled or complete
  float begin = 0, end = 0;
  float delayMillis = 0, durationMillis = 0;
  int ease = EASE_OUT_SINE;  // 13 sine-in, 14 sine-out, any other id linear
  int startMillis = 0;
  void* listenerObject = nullptr;
  std::function<void(void*, float)> onComplete;

 private:
  void setListener(int type, void* object, std::function<void(void*, float)> fn);
};

class Tweenzor {
 public:
  static void init();
  // delay and duration in seconds. Writes nothing itself.
  static void add(float* value, float begin, float end, float delay, float duration, int ease,
                  float p1 = 0, float p2 = 0);
  // The tween added last; valid until the next add.
  static Tween* getRecentTween();
  // With no tween running, or none added or removed and the clock where it
  // was, an advance changes nothing, so it is not made: every cell calls
  // this twice a frame.
  static void update() {
    if (tweenzor_detail::running == 0) return;
    int now = ofGetElapsedTimeMillis();
    if (tweenzor_detail::due || now != tweenzor_detail::lastMillis) advance(now);
  }

  // Ownership helpers, so that no animation outlives what it animates:
  // cancel the tween driving value, uncalled;
  static void removeTween(float* value) noexcept;
  // a tween of oldValue now drives newValue, and a listener bound to
  // oldObject is bound to newObject (used when an object is moved).
  static void moveTween(float* oldValue, float* newValue, const void* oldObject, void* newObject) noexcept;
  // the tweens of a and b change places, and listeners bound to objectA are
  // bound to objectB and the other way round (used when two objects are
  // exchanged).
  static void swapTweens(float* a, float* b, void* objectA, void* objectB) noexcept;
  // Tweens still running (neither cancelled nor complete).
  static size_t getSize();
  // Room for this many tweens at once, made now rather than while they are
  // added (a burst of them, all cells fading in, would wait on the growth).
  static void reserve(size_t tweens);
  // Drops every tween (tests only).
  static void reset();

 private:
  static void advance(int now);
};
