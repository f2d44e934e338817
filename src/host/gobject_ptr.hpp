// RAII owners for GLib/GObject references.
#pragma once

#include <utility>

#include <glib-object.h>

namespace tarnvik::host {

// Owns one reference of a GObject (or a type with its own unref function).
template <class T, void (*Unref)(T*)>
class GRef {
 public:
  GRef() = default;
  // Takes ownership of a reference the caller holds.
  explicit GRef(T* owned) : p_(owned) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~GRef() { reset(); }

  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(T* owned = nullptr) {
    if (p_ != nullptr) Unref(p_);
    p_ = owned;
  }

 private:
  T* p_ = nullptr;
};

template <class T>
inline void gobject_unref(T* p) {
  g_object_unref(p);
}

template <class T>
using GObjectPtr = GRef<T, gobject_unref<T>>;

// A new reference to an object held elsewhere.
template <class T>
GObjectPtr<T> add_ref(T* p) {
  if (p != nullptr) g_object_ref(p);
  return GObjectPtr<T>(p);
}

inline void gfree_char(char* p) { g_free(p); }
using GCharPtr = GRef<char, gfree_char>;

inline void gerror_free(GError* e) { g_error_free(e); }
using GErrorPtr = GRef<GError, gerror_free>;

}  // namespace tarnvik::host
