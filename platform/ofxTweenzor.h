#pragma once
// The tween engine: one process-wide list of animations of float members,
// sampled on the wall clock (ofGetElapsedTimeMillis).

#include <cstddef>
#include <functional>

enum {
  EASE_IN_SINE = 13,
  EASE_OUT_SINE = 14,
};

class Tween {
 public:
  // type 1: completion listener, replacing an earlier one.
  template <class T>
  void addListener(int type, T* object, void (T::*method)(float)) {
    setListener(type, object, [method](void* o, float v) { (static_cast<T*>(o)->*method)(v); });
  }

  float* value = nullptr;
  float begin = 0, end = 0;
  int delayMillis = 0, durationMillis = 0;
  int ease = EASE_OUT_SINE;
  int startMillis = 0;
  bool complete = false;
  void* listenerObject = nullptr;
  std::function<void(void*, float)> onComplete;

 private:
  void setListener(int type, void* object, std::function<void(void*, float)> fn);
};

class Tweenzor {
 public:
  static void init();
  static void add(float* value, float begin, float end, float delay, float duration, int ease,
                  float p1 = 0, float p2 = 0);
  static Tween* getRecentTween();
  static void update();

  // Ownership helpers, so that no animation outlives what it animates:
  // cancel the tween driving value, uncalled;
  static void removeTween(float* value);
  // a tween of oldValue now drives newValue, and a listener bound to
  // oldObject is bound to newObject (used when an object is moved).
  static void moveTween(float* oldValue, float* newValue, const void* oldObject, void* newObject);
  static size_t getSize();
  // Drops every tween (tests only).
  static void reset();
};
