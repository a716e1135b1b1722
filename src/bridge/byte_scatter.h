#pragma once
// Copies one block of bytes into several caller-given destinations in turn, the first bytes into
// the first destination and so on: how a raw reply of the bridge lands straight in the page's own
// arrays instead of a fresh one. Only an exact fit is filled: a block that is larger or smaller
// than the destinations together touches none of them, so the caller can fall back to a fresh
// array and nothing is half-filled by a size mistake.

#include <cstddef>
#include <span>
#include <vector>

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

// The same through `staging`, a buffer the caller keeps from one read to the next: the file is read
// into it whole, then copied into place. On these machines the kernel's first write into a page
// (as pread does) runs at about 0.5 GB/s even when our own code has written the page before,
// while later kernel writes into the same page and user-space copies run at 10 GB/s and more; so
// reads land in pages that have taken one before. Sizes above `max_staging_bytes` are read
// directly.
inline constexpr std::size_t max_staging_bytes = 4u << 20;
bool scatter_file(int fd, std::size_t size, std::span<const ByteDestination> destinations,
                  std::vector<std::byte>& staging);

}  // namespace velkor
