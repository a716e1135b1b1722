/*
 * Keeps a table of numbered open files over paths the picked-path scope allows. open checks that
 * the path is a regular file both before and after opening, then files it under the next number.
 * read and close find the handle under the table lock, then work on the shared OpenFile outside
 * that lock, so a read in progress keeps its descriptor after close drops the table's entry.
 */
#include "files/file_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "bridge/unique_fd.h"

namespace velkor {

namespace {

Error system_error(std::string_view what, int error) {
  return Error{ErrorCode::io, std::string(what) + ": " + std::generic_category().message(error)};
}

}  // namespace

struct FileHandles::OpenFile {
  explicit OpenFile(UniqueFd descriptor) : fd(std::move(descriptor)) {}

  // Reads of one handle follow each other: each continues where the previous one ended.
  std::mutex mutex;
  const UniqueFd fd;
};

FileHandles::FileHandles(const PickedPaths& scope) : scope_(scope) {}

FileHandles::~FileHandles() = default;

Result<std::uint32_t> FileHandles::open(std::string_view path) {
  if (!scope_.may_read(path)) return Error{ErrorCode::not_allowed, path_not_picked_text};
  const std::string name(path);
  // Look before opening: opening a device can act on it, and a pipe blocks until a writer comes.
  struct stat info {};
  // stat follows symbolic links, so a picked link that points to a regular file passes.
  if (::stat(name.c_str(), &info) != 0) return system_error("Could not open the file", errno);
  if (!S_ISREG(info.st_mode)) return Error{ErrorCode::not_allowed, not_regular_file_text};
  // O_NONBLOCK still keeps a pipe swapped in after the look from blocking the open.
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return system_error("Could not open the file", errno);
  auto file = std::make_shared<OpenFile>(std::move(fd));
  // Checking the opened descriptor itself catches a path that was swapped for something else
  // between the stat and the open.
  if (::fstat(file->fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Error{ErrorCode::not_allowed, not_regular_file_text};
  }

  std::lock_guard lock(mutex_);
  if (files_.size() >= max_open_files) return Error{ErrorCode::conflict, too_many_files_text};
  // Handles count up from 1; once the counter wraps to 0, every later open is refused, so no
  // number is issued twice.
  if (next_handle_ == 0) return Error{ErrorCode::conflict, too_many_files_text};  // 2^32 opens in one run
  const std::uint32_t handle = next_handle_++;
  files_.emplace(handle, std::move(file));
  return handle;
}

Result<std::vector<std::uint8_t>> FileHandles::read(std::uint32_t handle, std::size_t length) {
  if (length == 0 || length > max_read_bytes) return Error{ErrorCode::invalid_input, read_length_text};
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(handle);
    if (found == files_.end()) return Error{ErrorCode::not_found, unknown_handle_text};
    file = found->second;
  }
  // Only this file's lock is held during the read, so reads of other handles and new opens go on
  // meanwhile.
  std::lock_guard lock(file->mutex);
  std::vector<std::uint8_t> bytes(length);
  std::size_t total = 0;
  // read may return fewer bytes than asked: asking 1048576 with 300000 left takes 300000, then a 0
  // ends the loop and the result is resized to 300000.
  while (total < length) {
    const ssize_t n = ::read(file->fd.get(), bytes.data() + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error("Could not read the file", errno);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  bytes.resize(total);
  return bytes;
}

Result<void> FileHandles::close(std::uint32_t handle) {
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(handle);
    if (found == files_.end()) return Error{ErrorCode::not_found, unknown_handle_text};
    file = std::move(found->second);
    files_.erase(found);
  }
  return {};  // the descriptor closes with `file`, outside the table's lock
}

void FileHandles::close_all() {
  std::map<std::uint32_t, std::shared_ptr<OpenFile>> closing;
  {
    std::lock_guard lock(mutex_);
    // The swapped-out map is destroyed when this function ends, after the lock is released, so the
    // descriptors close outside it.
    closing.swap(files_);
  }
}

std::size_t FileHandles::open_count() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

}  // namespace velkor
