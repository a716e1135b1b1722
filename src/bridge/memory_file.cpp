/*
 * Moves bridge payloads through anonymous memory files passed as descriptor lists. fill writes
 * bytes into a file taken from the pool, or a newly made one, and wraps a duplicate descriptor in
 * a GUnixFDList. keep takes back a file the other side has finished with, up to a few small ones.
 * read_memory_file and first_file_of read, or take over, the first descriptor of a received list.
 */
#include "bridge/memory_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velkor::bridge {

namespace {

// A few files cover the calls in flight at once; larger ones are not worth keeping.
constexpr std::size_t max_kept_files = 4;
// A returned file larger than this is closed rather than kept.
constexpr off_t max_kept_bytes = 8 * 1024 * 1024;

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    // pwrite from offset 0 leaves the descriptor's own offset where it was, so a reused file needs
    // no seek.
    const ssize_t n = pwrite(fd, bytes + written, size - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

namespace {

// The list's first descriptor as a duplicate of our own, or an empty one.
UniqueFd first_descriptor(GUnixFDList* fds) {
  if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return {};
  // g_unix_fd_list_get returns a new duplicate, so the list keeps its own descriptor and this one
  // closes with the UniqueFd.
  return UniqueFd(g_unix_fd_list_get(fds, 0, nullptr));
}

}  // namespace

GObjectPtr<GUnixFDList> MemoryFilePool::fill(const void* data, std::size_t size) {
  UniqueFd fd;
  // A pooled file is reused before a new one is made.
  if (!free_.empty()) {
    fd = std::move(free_.back());
    free_.pop_back();
  } else {
    // MFD_CLOEXEC keeps the file out of programs this process starts.
    fd.reset(memfd_create("velkor-bridge", MFD_CLOEXEC));
    if (!fd) return nullptr;
  }
  if (!write_all(fd.get(), data, size)) return nullptr;
  GObjectPtr<GUnixFDList> list{g_unix_fd_list_new()};
  // The list holds its own duplicate, so fd closes when this function returns while the list's
  // copy travels on. On any failure the pooled file is closed, not returned to free_.
  if (g_unix_fd_list_append(list.get(), fd.get(), nullptr) < 0) return nullptr;  // appends a duplicate
  return list;
}

void MemoryFilePool::keep(GUnixFDList* fds) {
  UniqueFd fd = first_descriptor(fds);
  if (!fd) return;
  struct stat info {};
  // Files over the count or size limit, and files whose size cannot be read, are closed when fd
  // leaves scope.
  if (free_.size() < max_kept_files && fstat(fd.get(), &info) == 0 && info.st_size <= max_kept_bytes) {
    free_.push_back(std::move(fd));
  }
}

bool read_memory_file(GUnixFDList* fds, std::span<const ByteDestination> destinations, std::size_t size,
                      std::vector<std::byte>& staging) {
  // The fit is checked before the descriptor is duplicated, so a mismatch costs no system call.
  if (!fits_exactly(destinations, size)) return false;
  const UniqueFd fd = first_descriptor(fds);
  return fd && scatter_file(fd.get(), size, destinations, staging);
}

GObjectPtr<GUnixFDList> first_file_of(GUnixFDList* fds) {
  UniqueFd fd = first_descriptor(fds);
  if (!fd) return nullptr;
  // release hands the duplicate over, since g_unix_fd_list_new_from_array takes ownership of the
  // descriptors it is given and UniqueFd must not close it too.
  const int taken = fd.release();
  return GObjectPtr<GUnixFDList>{g_unix_fd_list_new_from_array(&taken, 1)};  // takes this duplicate
}

}  // namespace velkor::bridge
