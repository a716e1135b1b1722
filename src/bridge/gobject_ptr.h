#pragma once
// Owning and weak pointers for GObjects.

#include <memory>

#include <glib-object.h>

namespace velkor {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A weak reference to a GObject, safe to ask from any thread: a strong reference while the object
// lives, null once it is gone.
template <class T>
class GObjectWeak {
 public:
  explicit GObjectWeak(T* object) { g_weak_ref_init(&ref_, object); }
  ~GObjectWeak() { g_weak_ref_clear(&ref_); }
  // GLib keeps the reference's address; it must not move.
  GObjectWeak(const GObjectWeak&) = delete;
  GObjectWeak& operator=(const GObjectWeak&) = delete;

  GObjectPtr<T> lock() const { return GObjectPtr<T>{static_cast<T*>(g_weak_ref_get(&ref_))}; }

 private:
  mutable GWeakRef ref_;
};

}  // namespace velkor
