#include "bridge/memory_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::bridge {

namespace {

// A few files cover the calls in flight at once; larger ones are not worth keeping.
constexpr std::size_t max_kept_files = 4;
constexpr off_t max_kept_bytes = 8 * 1024 * 1024;

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd, bytes + written, size - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

MemoryFilePool::~MemoryFilePool() {
  for (int fd : free_) close(fd);
}

GUnixFDList* MemoryFilePool::fill(const void* data, std::size_t size) {
  int fd = -1;
  if (!free_.empty()) {
    fd = free_.back();
    free_.pop_back();
  } else {
    fd = memfd_create("velkor-bridge", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
  }
  GUnixFDList* list = nullptr;
  if (write_all(fd, data, size)) {
    list = g_unix_fd_list_new();
    if (g_unix_fd_list_append(list, fd, nullptr) < 0) {  // appends a duplicate
      g_object_unref(list);
      list = nullptr;
    }
  }
  close(fd);
  return list;
}

void MemoryFilePool::keep(GUnixFDList* fds) {
  if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return;
  struct stat info {};
  if (free_.size() < max_kept_files && fstat(fd, &info) == 0 && info.st_size <= max_kept_bytes) {
    free_.push_back(fd);
  } else {
    close(fd);
  }
}

bool read_memory_file(GUnixFDList* fds, std::span<const ByteDestination> destinations, std::size_t size,
                      std::vector<std::byte>& staging) {
  if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1 || !fits_exactly(destinations, size)) return false;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of ours to close
  if (fd < 0) return false;
  const bool complete = scatter_file(fd, size, destinations, staging);
  close(fd);
  return complete;
}

GUnixFDList* first_file_of(GUnixFDList* fds) {
  if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return nullptr;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return nullptr;
  GUnixFDList* list = g_unix_fd_list_new_from_array(&fd, 1);  // takes this duplicate
  return list;
}

}  // namespace velkor::bridge
