#include "project/save_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "bridge/unique_fd.h"
#include "files/save_name.h"

namespace velkor::project {

namespace {

Error system_error(int error) { return Error{ErrorCode::io, std::generic_category().message(error)}; }

bool is_project_extension(std::string_view extension) {
  constexpr std::string_view wanted = "velkor";
  if (extension.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

std::optional<std::string> parent_folder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return std::nullopt;
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// Our temporary files are named temporary_prefix, then random_length characters of
// random_alphabet, then temporary_suffix; nothing else in a folder is ever taken for one.
constexpr std::string_view temporary_prefix = ".velkor-save-";
constexpr std::string_view temporary_suffix = ".tmp";
constexpr std::string_view random_alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_length = 12;

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, random_alphabet.size() - 1);
  std::string suffix(random_length, ' ');
  for (char& c : suffix) c = random_alphabet[pick(generator)];
  return suffix;
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != temporary_prefix.size() + random_length + temporary_suffix.size()) return false;
  if (!name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix)) return false;
  const std::string_view middle = name.substr(temporary_prefix.size(), random_length);
  return middle.find_first_not_of(random_alphabet) == std::string_view::npos;
}

struct CloseDir {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

// Deletes the temporary files that saves killed part-way left in `folder`. A save that is still
// writing (in this process or another) holds an exclusive lock on its file; a killed one lost it
// with its process. Anything that cannot be checked is left alone.
void remove_stale_temporaries(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  const int dir_fd = dir.get();
  // The listing takes the descriptor over and closes it with itself.
  const std::unique_ptr<DIR, CloseDir> listing{::fdopendir(dir_fd)};
  if (!listing) return;
  dir.release();
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_temporary_name(entry->d_name)) continue;
    const UniqueFd fd(::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    struct stat opened {};
    struct stat named {};
    // The name must still be the file that was locked, not one put in its place meanwhile.
    if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
  }
}

}  // namespace

struct ProjectSave::Session {
  std::string destination;
  std::string temporary;  // empty once the file is gone (renamed or deleted)
  UniqueFd fd;
  std::optional<Error> failure;  // a failed write; the session then only refuses
  bool written = false;          // a chunk reached the file

  Session() = default;
  // Owns the file on disk.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { discard(); }

  void discard() {
    fd.reset();
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
  }
};

namespace {

// The mode a new temporary file starts with: that of the regular file it will replace, so a
// private project stays private while its new content is written; else 0666, which lets the
// umask decide, exactly as for a file the user's programs create normally.
mode_t creation_mode(const std::string& destination) {
  struct stat replaced {};
  if (::lstat(destination.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) return replaced.st_mode & 0777;
  return 0666;
}

// Gives the anonymous, locked file `opened` a temporary file's name in `dir`.
Result<void> name_anonymous(int dir, const std::string& prefix, UniqueFd& opened, std::string& path, UniqueFd& fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(opened.get());
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = std::string(temporary_prefix) + random_suffix() + std::string(temporary_suffix);
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      path = prefix + name;
      fd = std::move(opened);
      return {};
    }
    if (errno != EEXIST) return system_error(errno);
  }
  return system_error(EEXIST);
}

// For file systems without anonymous files: the file is created under a name that no clean-up
// takes, locked, and only then renamed to a temporary file's name.
Result<void> create_then_rename(int dir, const std::string& prefix, mode_t mode, std::string& path, UniqueFd& fd) {
  constexpr std::string_view hidden_prefix = ".velkor-new-";
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string hidden = std::string(hidden_prefix) + random_suffix() + std::string(temporary_suffix);
    UniqueFd opened(::openat(dir, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!opened && errno == EEXIST) continue;
    if (!opened) return system_error(errno);
    ::flock(opened.get(), LOCK_EX | LOCK_NB);
    for (int again = 0; again < 64; ++again) {
      std::string name = std::string(temporary_prefix) + random_suffix() + std::string(temporary_suffix);
      int renamed = ::renameat2(dir, hidden.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
      // Without the no-replace flag a random name of this length stands in for it.
      if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) renamed = ::renameat(dir, hidden.c_str(), dir, name.c_str());
      if (renamed == 0) {
        path = prefix + name;
        fd = std::move(opened);
        return {};
      }
      if (errno != EEXIST) break;
    }
    const Error failed = system_error(errno);
    ::unlinkat(dir, hidden.c_str(), 0);
    return failed;
  }
  return system_error(EEXIST);
}

// Creates a new, uniquely named file in `folder`, locked before any other save can see it under a
// temporary file's name: the lock is held until the file has its final name, so no other save's
// clean-up ever takes it for a killed save's file. A file system without locks still saves; its
// files are then never taken for stale ones either.
Result<void> create_temporary(const std::string& folder, mode_t mode, std::string& path, UniqueFd& fd,
                              const SaveSeams& seams) {
  const UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return system_error(errno);
  const std::string prefix = (folder == "/" ? std::string() : folder) + "/";
  Result<void> created = system_error(EOPNOTSUPP);
  if (!seams.without_anonymous_files) {
    UniqueFd opened(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (opened) {
      ::flock(opened.get(), LOCK_EX | LOCK_NB);
      created = name_anonymous(dir.get(), prefix, opened, path, fd);
    }
  }
  if (!created) created = create_then_rename(dir.get(), prefix, mode, path, fd);
  if (created && seams.temporary_named) seams.temporary_named(path);
  return created;
}

// A replaced file keeps its owner and mode. The owner can be kept only where that is permitted
// (by root, or a group the saver belongs to); otherwise the new file is the saver's, as any new
// file is. Set-id bits are not carried over to what the page wrote.
void keep_owner_and_mode(int fd, const std::string& destination) {
  struct stat replaced {};
  struct stat written {};
  if (::lstat(destination.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode) || ::fstat(fd, &written) != 0) return;
  if ((written.st_uid != replaced.st_uid || written.st_gid != replaced.st_gid) &&
      ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    [[maybe_unused]] const int group_only = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  [[maybe_unused]] const int mode = ::fchmod(fd, replaced.st_mode & 0777);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> sync_folder(const std::string& folder, const SaveSeams& seams) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return system_error(errno);
  if ((seams.sync_folder ? seams.sync_folder(fd.get()) : ::fsync(fd.get())) != 0 && errno != EINVAL) return system_error(errno);
  return {};
}

}  // namespace

// Lends the session to one call at a time: the call takes it out under the lock and works on its
// file with the lock released, while later calls wait for it to come back.
class ProjectSave::Loan {
 public:
  explicit Loan(ProjectSave& save) : save_(save) {
    std::unique_lock lock(save_.mutex_);
    save_.returned_.wait(lock, [this] { return !save_.lent_; });
    if (save_.poisoned_) return;
    save_.lent_ = true;
    lent_ = true;
    session_ = std::move(save_.session_);
  }
  ~Loan() {
    if (!lent_) return;
    {
      std::lock_guard lock(save_.mutex_);
      if (broken_) save_.poisoned_ = true;
      if (!broken_) save_.session_ = std::move(session_);
      save_.lent_ = false;
    }
    save_.returned_.notify_all();
    // A session that goes (replaced, finished or dropped) deletes its file here, unlocked.
  }
  // Tied to the save it borrowed from.
  Loan(const Loan&) = delete;
  Loan& operator=(const Loan&) = delete;

  // False when the save is unavailable for good.
  bool granted() const { return lent_; }
  std::unique_ptr<Session>& session() { return session_; }
  // The call broke off half-way: the session may be half-changed, so it is dropped and the save
  // stays unavailable.
  void break_off() { broken_ = true; }

 private:
  ProjectSave& save_;
  bool lent_ = false;
  bool broken_ = false;
  std::unique_ptr<Session> session_;
};

ProjectSave::ProjectSave(const PickedPaths& scope, SaveSeams seams) : scope_(scope), seams_(std::move(seams)) {}

ProjectSave::~ProjectSave() = default;

Result<void> ProjectSave::begin(std::string_view path) {
  const auto extension = extension_of(path);
  if (!extension || !is_project_extension(*extension)) return Error{ErrorCode::not_allowed, choose_project_text};
  if (!scope_.may_write(path)) return Error{ErrorCode::not_allowed, choose_project_text};
  const auto folder = parent_folder(path);
  if (!folder) return Error{ErrorCode::invalid_input, invalid_destination_text};

  return guarded([&](std::unique_ptr<Session>& current) -> Result<void> {
    current.reset();
    remove_stale_temporaries(*folder);
    auto session = std::make_unique<Session>();
    session->destination = std::string(path);
    if (auto created = create_temporary(*folder, creation_mode(session->destination), session->temporary, session->fd, seams_);
        !created) {
      return created;
    }
    current = std::move(session);
    return {};
  });
}

Result<void> ProjectSave::chunk(std::span<const std::uint8_t> body) {
  if (body.empty() || body.size() > max_chunk_bytes) return Error{ErrorCode::invalid_input, invalid_chunk_size_text};
  return guarded([&](std::unique_ptr<Session>& session) -> Result<void> {
    if (!session) return Error{ErrorCode::not_found, no_project_text};
    if (session->failure) return *session->failure;
    auto written = write_all(session->fd.get(), body);
    if (!written) {
      // Part of the body may be on disk: the file can never become a complete project, so it
      // goes now and the session refuses everything after.
      session->failure = written.error();
      session->discard();
      return written;
    }
    session->written = true;
    return {};
  });
}

Result<void> ProjectSave::finish(bool commit) {
  std::unique_ptr<Session> session;
  if (auto taken = guarded([&](std::unique_ptr<Session>& current) -> Result<void> {
        session = std::move(current);
        return {};
      });
      !taken) {
    return taken;
  }
  if (!commit) return {};  // dropping the session deletes its file
  if (!session) return Error{ErrorCode::not_found, no_project_text};
  if (session->failure) return *session->failure;
  // An empty file is no project: the user's file must not be replaced by one.
  if (!session->written) return Error{ErrorCode::invalid_input, empty_project_text};

  // Flush, then replace the destination by rename so it is either the old file or the whole new
  // one; then make the rename itself durable. On failure the session's destructor deletes the file.
  // The handle, and with it the lock, is closed only after the rename (the data is on disk by then).
  keep_owner_and_mode(session->fd.get(), session->destination);
  if (::fsync(session->fd.get()) != 0) return system_error(errno);
  if (::rename(session->temporary.c_str(), session->destination.c_str()) != 0) return system_error(errno);
  session->temporary.clear();
  session->fd.reset();
  // The destination is the new file now, so the project is saved even when its folder's entry
  // cannot be made durable: that goes to the log (shown with G_MESSAGES_DEBUG=vel-kor), not to the
  // page, which would tell the user the save failed.
  if (auto synced = sync_folder(*parent_folder(session->destination), seams_); !synced) {
    g_log("vel-kor", G_LOG_LEVEL_INFO, "Saved %s, but its folder could not be synced: %s",
          session->destination.c_str(), synced.error().text.c_str());
  }
  return {};
}

template <class Body>
Result<void> ProjectSave::guarded(Body&& body) {
  const Error unavailable{ErrorCode::unavailable, save_unavailable_text};
  Loan loan(*this);
  if (!loan.granted()) return unavailable;
  try {
    return body(loan.session());
  } catch (...) {
    loan.break_off();
    return unavailable;
  }
}

std::optional<std::string> ProjectSave::temporary_path() const {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return !lent_; });
  if (!session_ || session_->temporary.empty()) return std::nullopt;
  return session_->temporary;
}

}  // namespace velkor::project
