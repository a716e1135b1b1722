/*
 * Moves a block of bytes into a close-on-exec anonymous memory file wrapped in a GUnixFDList, and
 * reads such a file back. Both loops retry on EINTR and stop on zero or an error, and each reports
 * success only when every byte was moved.
 */
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::bridge {

GUnixFDList* memory_file_list(const void* data, std::size_t size) {
  const int fd = memfd_create("velkor-bridge", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  GUnixFDList* list = nullptr;
  if (written == size) {
    list = g_unix_fd_list_new();
    if (g_unix_fd_list_append(list, fd, nullptr) < 0) {  // appends a duplicate
      g_object_unref(list);
      list = nullptr;
    }
  }
  // The list holds its own duplicate, so this descriptor is closed on every path.
  close(fd);
  return list;
}

bool read_memory_file(GUnixFDList* fds, void* target, std::size_t size) {
  if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return false;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of ours to close
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    // pread at offset done reads from the start of the file whatever the descriptor's current
    // position.
    const ssize_t n = pread(fd, static_cast<char*>(target) + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return done == size;
}

}  // namespace velkor::bridge
