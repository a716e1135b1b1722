/*
 * Owning pointers for GObjects: a unique_ptr whose deleter drops one reference and skips null.
 */
#pragma once
// Owning pointers for GObjects.

#include <memory>

#include <glib-object.h>

namespace velkor::shell {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace velkor::shell
