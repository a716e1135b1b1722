#pragma once
// The open files of the page's file-system operations: numbered handles over picked files.
//
// Only paths the scope lets the page read are opened, and only regular files: a device or a pipe
// named by a picked path could block the reader or act on being opened. Reads return at most
// `max_read_bytes` per call. Handles are never reused within a run, so a stale id held by a page
// that reloaded finds nothing rather than someone else's file.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "files/picked_paths.h"
#include "velkor/result.h"

namespace velkor {

inline constexpr std::size_t max_read_bytes = 1'048'576;
// Far more than one page ever holds at once (it reads one file at a time); the limit stops a
// misbehaving page from using up the process's descriptors.
inline constexpr std::size_t max_open_files = 64;

inline constexpr std::string_view path_not_picked_text =
    "Path not allowed: only files picked in a dialog of this run can be opened";
inline constexpr std::string_view not_regular_file_text = "Only regular files can be opened";
inline constexpr std::string_view too_many_files_text = "Too many open files";
inline constexpr std::string_view unknown_handle_text = "No open file has this handle";
inline constexpr std::string_view read_length_text = "A read asks for 1 to 1048576 bytes";

class FileHandles {
 public:
  explicit FileHandles(const PickedPaths& scope);
  ~FileHandles();
  FileHandles(const FileHandles&) = delete;
  FileHandles& operator=(const FileHandles&) = delete;

  // Opens `path` for reading. May block on a slow disk: call off the main thread.
  Result<std::uint32_t> open(std::string_view path);
  // Up to `length` bytes from where the last read ended; none at the end of the file. Reads as
  // much as the file has up to `length`, so a short result means the end was reached.
  Result<std::vector<std::uint8_t>> read(std::uint32_t handle, std::size_t length);
  Result<void> close(std::uint32_t handle);
  // Closes every handle (the page that held them is gone). A read still running keeps its file
  // until it returns.
  void close_all();

  std::size_t open_count() const;

 private:
  struct OpenFile;

  const PickedPaths& scope_;
  mutable std::mutex mutex_;
  std::uint32_t next_handle_ = 1;
  std::map<std::uint32_t, std::shared_ptr<OpenFile>> files_;
};

}  // namespace velkor
