#pragma once
// Listener lists on the frame loop's events. Listeners run after the
// application's own handler for the same event, in the order they were added;
// none consumes the event.

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

struct ofEventArgs {};
struct ofMouseEventArgs {
  int x = 0, y = 0, button = 0;
};
struct ofKeyEventArgs {
  int key = 0;
};

template <class Args>
class ofEvent {
 public:
  // One listener per owner: adding again under the same owner replaces it.
  void add(const void* owner, std::function<void(Args&)> fn) {
    remove(owner);
    listeners_.emplace_back(owner, std::move(fn));
  }
  void remove(const void* owner) {
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [owner](const auto& l) { return l.first == owner; }),
        listeners_.end());
  }
  bool has(const void* owner) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [owner](const auto& l) { return l.first == owner; });
  }
  // Works on a copy, so a listener may add or remove listeners while it runs.
  void notify(Args& args) {
    auto copy = listeners_;
    for (auto& l : copy) l.second(args);
  }
  size_t size() const { return listeners_.size(); }

 private:
  std::vector<std::pair<const void*, std::function<void(Args&)>>> listeners_;
};

struct ofCoreEvents {
  ofEvent<ofEventArgs> update;
  ofEvent<ofMouseEventArgs> mouseMoved, mousePressed, mouseDragged, mouseReleased;
  ofEvent<ofKeyEventArgs> keyPressed, keyReleased;
};

ofCoreEvents& ofEvents();
