// The registry of managed objects, keyed by type.
//
// Registration is first-wins: a second object of a type already registered is
// dropped and the first stays for the life of the process. Objects are never
// removed or replaced, so a fetched shared_ptr stays valid.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tarnvik::command {

class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  // True when stored; false when an object of type T was already there.
  template <class T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mu_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  // Drops every object. Only for the owner's teardown: managers hold the
  // application handle that holds this registry, a cycle nothing else breaks.
  void clear() {
    std::unordered_map<std::type_index, std::shared_ptr<void>> gone;
    {
      std::lock_guard lock(mu_);
      gone.swap(objects_);
    }
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mu_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

// A managed object behind one outer lock. Commands take the lock only to copy
// what they need (the manager's cheap handle) and work on the copy; the lock
// is never held across a wait or any I/O.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value) : value_(std::move(value)) {}

  T copy() const {
    std::lock_guard lock(mu_);
    return value_;
  }

  template <class F>
  auto with(F&& f) const {
    std::lock_guard lock(mu_);
    return f(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

}  // namespace tarnvik::command
