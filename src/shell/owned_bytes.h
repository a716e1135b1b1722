#pragma once
// Hands a byte vector to GLib without copying it: GLib frees it when the last reference goes.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glib.h>

#include "shell/glib_closure.h"

namespace velkor::shell {

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

inline GBytesPtr bytes_taking(std::vector<std::uint8_t> bytes) {
  using Bytes = std::vector<std::uint8_t>;
  const GlibHandoff handoff = hand_to_glib(std::move(bytes));
  const Bytes& owned = handed<Bytes>(handoff.data);
  return GBytesPtr{g_bytes_new_with_free_func(owned.data(), owned.size(), handoff.destroy, handoff.data)};
}

// A floating "ay" variant over the bytes.
inline GVariant* byte_array_variant_taking(std::vector<std::uint8_t> bytes) {
  const GBytesPtr wrapped = bytes_taking(std::move(bytes));
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, wrapped.get(), TRUE);
}

}  // namespace velkor::shell
