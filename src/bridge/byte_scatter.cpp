/*
 * Copies a byte block, or the start of a file, into a list of destinations, but only after
 * fits_exactly confirms that their sizes sum to the block's size.
 */
#include "bridge/byte_scatter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkor {

namespace {

bool pread_all(int fd, std::byte* target, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, target + done, size - done, offset + static_cast<off_t>(done));
    // A read cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // A read of zero bytes means the file ended early; destinations already filled keep their
    // bytes.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool fits_exactly(std::span<const ByteDestination> destinations, std::size_t size) {
  std::size_t total = 0;
  for (const ByteDestination& d : destinations) {
    // total never exceeds size, so size - total cannot wrap. For size 10 with sizes 6 and 5, the
    // check 5 > 4 stops the loop, and a size near SIZE_MAX fails at once instead of wrapping the
    // sum.
    if (d.size > size - total) return false;  // also keeps the sum from overflowing
    // A null pointer is allowed only with size 0, which the memcpy guard and pread_all's loop then
    // skip.
    if (d.size > 0 && d.data == nullptr) return false;
    total += d.size;
  }
  return total == size;
}

bool scatter_bytes(std::span<const std::byte> source, std::span<const ByteDestination> destinations) {
  if (!fits_exactly(destinations, source.size())) return false;
  std::size_t at = 0;
  for (const ByteDestination& d : destinations) {
    if (d.size > 0) std::memcpy(d.data, source.data() + at, d.size);
    at += d.size;
  }
  return true;
}

bool scatter_file(int fd, std::size_t size, std::span<const ByteDestination> destinations) {
  if (fd < 0 || !fits_exactly(destinations, size)) return false;
  off_t at = 0;
  for (const ByteDestination& d : destinations) {
    if (!pread_all(fd, d.data, d.size, at)) return false;
    at += static_cast<off_t>(d.size);
  }
  return true;
}

bool scatter_file(int fd, std::size_t size, std::span<const ByteDestination> destinations,
                  std::vector<std::byte>& staging) {
  // Large blocks bypass staging, so the kept buffer never grows past max_staging_bytes.
  if (size > max_staging_bytes) return scatter_file(fd, size, destinations);
  if (fd < 0 || !fits_exactly(destinations, size)) return false;
  // staging only grows, so later reads reuse pages that have already taken a write.
  if (staging.size() < size) staging.resize(size);
  if (!pread_all(fd, staging.data(), size, 0)) return false;
  // scatter_bytes checks the fit again, which passes because the same destinations and size were
  // checked above.
  return scatter_bytes({staging.data(), size}, destinations);
}

}  // namespace velkor
