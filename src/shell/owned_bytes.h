#pragma once
// Hands a byte vector to GLib without copying it: GLib frees it when the last reference goes.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glib.h>

namespace velkor::shell {

inline GBytes* bytes_taking(std::vector<std::uint8_t> bytes) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  const void* data = owned->data();
  const gsize size = owned->size();
  return g_bytes_new_with_free_func(
      data, size, [](gpointer p) { std::unique_ptr<std::vector<std::uint8_t>>{static_cast<std::vector<std::uint8_t>*>(p)}; },
      owned.release());
}

// A floating "ay" variant over the bytes.
inline GVariant* byte_array_variant_taking(std::vector<std::uint8_t> bytes) {
  GBytes* wrapped = bytes_taking(std::move(bytes));
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, wrapped, TRUE);
  g_bytes_unref(wrapped);
  return variant;
}

}  // namespace velkor::shell
