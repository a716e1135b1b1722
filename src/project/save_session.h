#pragma once
// ProjectSave: writes one project file that the page streams in chunks, atomically.
//
// begin() creates a uniquely named temporary file beside the destination, chunk() appends to it,
// finish(true) flushes it to disk and renames it over the destination in one step, finish(false)
// deletes it. The destination is never opened: a failed or abandoned save leaves it untouched.
// begin() also deletes the temporary files that killed saves left in that folder; a running
// save's file is locked before it is named and stays. A commit of a session that received no
// chunk fails. A replaced file keeps its mode, and its owner where that is permitted; a failed
// sync of the folder after the rename is logged, and the save succeeds.
// The bytes are the page's business; nothing here parses them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/picked_paths.h"
#include "velkor/result.h"

namespace velkor::project {

inline constexpr std::size_t max_chunk_bytes = 1'048'576;

// The fixed texts of a failed call; file-system failures reply with the system's own description.
inline constexpr std::string_view choose_project_text = "Choose a VEL-KOR project in the save dialog";
inline constexpr std::string_view invalid_destination_text = "Invalid destination";
inline constexpr std::string_view save_unavailable_text = "Save unavailable";
inline constexpr std::string_view expected_binary_chunk_text = "Expected a binary project chunk";
inline constexpr std::string_view invalid_chunk_size_text = "Invalid project chunk size";
inline constexpr std::string_view no_project_text = "No project is being saved";
inline constexpr std::string_view empty_project_text = "No project data was written";

// Where tests step in to stand for other programs and failing disks; an empty member does the
// ordinary thing.
struct SaveSeams {
  // Runs once a new temporary file has its name in the folder, before begin() returns.
  std::function<void(const std::string& temporary)> temporary_named;
  // Stands for fsync() of the destination's folder after the rename: 0, or -1 with errno set.
  std::function<int(int folder_fd)> sync_folder;
  // Stands for a file system without anonymous files (O_TMPFILE).
  bool without_anonymous_files = false;
};

class ProjectSave {
 public:
  // `scope` decides which destinations may be written: only paths picked in a save dialog.
  explicit ProjectSave(const PickedPaths& scope, SaveSeams seams = {});
  ~ProjectSave();
  // Owns an open temporary file; a copy would delete it twice.
  ProjectSave(const ProjectSave&) = delete;
  ProjectSave& operator=(const ProjectSave&) = delete;

  // Opens a session for `path` (absolute, extension "velkor", picked for saving), dropping any
  // open one first.
  Result<void> begin(std::string_view path);
  // Appends 1 to max_chunk_bytes bytes. A write that fails part-way fails the session: its
  // temporary file is deleted and every later chunk and the commit are refused.
  Result<void> chunk(std::span<const std::uint8_t> body);
  // Ends the session. With `commit` the flush and rename block: call it off the main thread.
  Result<void> finish(bool commit);

  // The open session's temporary file, if one exists on disk.
  std::optional<std::string> temporary_path() const;

 private:
  struct Session;
  class Loan;

  // Runs `body` on the session slot, lent to this call alone; the file work in it runs unlocked.
  // An exception escaping `body` makes the save unavailable for good.
  template <class Body>
  Result<void> guarded(Body&& body);

  const PickedPaths& scope_;
  const SaveSeams seams_;
  mutable std::mutex mutex_;
  // Signalled when a lent session comes back.
  mutable std::condition_variable returned_;
  bool lent_ = false;  // under mutex_
  // Set when an exception escaped while the session was lent: it may be half-changed, so every
  // later call answers save_unavailable_text instead of touching it.
  bool poisoned_ = false;              // under mutex_
  std::unique_ptr<Session> session_;  // under mutex_, while not lent
};

}  // namespace velkor::project
