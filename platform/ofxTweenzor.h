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
#include <type_traits>
#include <utility>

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
  static void add(float* value, float begin, float end, float delay, float duration, int ease, float p1 = 0,
                  float p2 = 0);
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

// An object whose float members the engine animates, with the animations
// kept with it, so that none outlives what it animates. Owner derives from
// this and keeps its data in State (copied, moved and exchanged as State
// is); Members are State's animated floats.
//   struct DotState { float x = 0; };
//   class Dot : public Tweened<Dot, DotState, &DotState::x> {...};
// Destroying the object, or assigning over it, cancels its animations,
// their listeners uncalled; a copy starts with none of its own; moving it,
// or swapping two (swap, found by argument-dependent look-up), takes them
// along, and a listener bound to the object follows it.
template <class Owner, class State, auto... Members>
class Tweened : public State {
  static_assert((std::is_same_v<decltype(Members), float State::*> && ...), "animated members are floats of State");
  static_assert(std::is_nothrow_move_constructible_v<State> && std::is_nothrow_move_assignable_v<State>,
                "moving State may not throw");

 public:
  Tweened() = default;
  ~Tweened() { cancelTweens(); }
  Tweened(const Tweened& other) : State(other) {}
  Tweened& operator=(const Tweened& other) {
    if (this != &other) {
      State copy(other);  // may throw: then nothing has changed
      cancelTweens();
      State::operator=(std::move(copy));
    }
    return *this;
  }
  Tweened(Tweened&& other) noexcept : State(std::move(other)) { takeTweens(other); }
  Tweened& operator=(Tweened&& other) noexcept {
    if (this != &other) {
      cancelTweens();
      State::operator=(std::move(other));
      takeTweens(other);
    }
    return *this;
  }
  // One exchange of the data and one of the animations, instead of the
  // three moves of std::swap, each of which would look up every float.
  friend void swap(Owner& a, Owner& b) noexcept {
    static_assert(sizeof(Owner) == sizeof(State), "Owner's data belongs in State, which is what swap exchanges");
    if (&a == &b) return;
    using std::swap;
    swap(static_cast<State&>(a), static_cast<State&>(b));
    (Tweenzor::swapTweens(&(a.*Members), &(b.*Members), &a, &b), ...);
  }

 private:
  Owner* owner() noexcept { return static_cast<Owner*>(this); }
  void cancelTweens() noexcept { (Tweenzor::removeTween(&(this->*Members)), ...); }
  void takeTweens(Tweened& from) noexcept {
    (Tweenzor::moveTween(&(from.*Members), &(this->*Members), from.owner(), owner()), ...);
  }
};
