#pragma once
// Copies one block of bytes into several caller-given destinations in turn, the first bytes into
// the first destination and so on: how a raw reply of the bridge lands straight in the page's own
// arrays instead of a fresh one. Only an exact fit is filled: a block that is larger or smaller
// than the destinations together touches none of them, so the caller can fall back to a fresh
// array and nothing is half-filled by a size mistake.

#include <cstddef>
#include <span>

namespace velkor {

struct ByteDestination {
  std::byte* data;
  std::size_t size;
};

// True when the destinations' sizes add up to exactly `size` bytes (without overflowing).
bool fits_exactly(std::span<const ByteDestination> destinations, std::size_t size);

// Copies `source` into the destinations when it fits them exactly; false (nothing written) otherwise.
bool scatter_bytes(std::span<const std::byte> source, std::span<const ByteDestination> destinations);

// Reads the first `size` bytes of the file `fd` (from offset 0, with pread, so the file's own
// offset is untouched) into the destinations when they fit exactly. False when they do not fit
// (nothing written) or the file held fewer bytes (the destinations may then be partly written).
bool scatter_file(int fd, std::size_t size, std::span<const ByteDestination> destinations);

}  // namespace velkor
