#pragma once
// The one way a heap value (a closure, the scheme's state, a byte vector) is handed to GLib:
// together with the destroy-notify that frees it, whether GLib ever calls it back or not.

#include <memory>
#include <utility>

#include <glib.h>

namespace velkor::shell {

struct GlibHandoff {
  gpointer data;
  GDestroyNotify destroy;
};

// The destroy-notify of a handed value of type T.
template <class T>
GDestroyNotify glib_destroy_of() {
  return [](gpointer data) { std::unique_ptr<T>{static_cast<T*>(data)}; };
}

// Moves `value` to the heap and gives up ownership to GLib, which frees it through `destroy`.
template <class T>
GlibHandoff hand_to_glib(T value) {
  auto owned = std::make_unique<T>(std::move(value));
  return {owned.release(), glib_destroy_of<T>()};
}

// The value behind `data` of a handoff, as GLib passes it back to a callback.
template <class T>
T& handed(gpointer data) {
  return *static_cast<T*>(data);
}

}  // namespace velkor::shell
