#include "project/save_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

namespace velkor::project {

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

// The part of the last path component after its last dot; none when the component has no dot
// or its only dot is its first character (".velkor", "..").
std::optional<std::string_view> extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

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

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string suffix(12, ' ');
  for (char& c : suffix) c = alphabet[pick(generator)];
  return suffix;
}

}  // namespace

struct ProjectSave::Session {
  std::string destination;
  std::string temporary;  // empty once the file is gone (renamed or deleted)
  int fd = -1;
  std::string failure;  // a failed write's text; the session then only refuses

  Session() = default;
  // Owns the descriptor and the file on disk.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { discard(); }

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void discard() {
    close_file();
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
  }
};

namespace {

// Creates a new, uniquely named file in `folder`. Mode 0666 lets the umask decide the final
// permissions, exactly as for a file the user's programs create normally.
SaveFailure create_temporary(const std::string& folder, std::string& path, int& fd) {
  const std::string prefix = (folder == "/" ? std::string() : folder) + "/.velkor-save-";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string candidate = prefix + random_suffix() + ".tmp";
    const int opened = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (opened >= 0) {
      path = std::move(candidate);
      fd = opened;
      return std::nullopt;
    }
    if (errno != EEXIST) return system_text(errno);
  }
  return system_text(EEXIST);
}

SaveFailure write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_text(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

SaveFailure sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_text(errno);
  SaveFailure failure;
  if (::fsync(fd) != 0 && errno != EINVAL) failure = system_text(errno);
  ::close(fd);
  return failure;
}

template <class Body>
SaveFailure run_locked(std::mutex& mutex, bool& poisoned, Body&& body) {
  std::lock_guard lock(mutex);
  if (poisoned) return std::string(save_unavailable_text);
  try {
    return body();
  } catch (...) {
    poisoned = true;
    return std::string(save_unavailable_text);
  }
}

}  // namespace

ProjectSave::ProjectSave(const PickedPaths& scope) : scope_(scope) {}

ProjectSave::~ProjectSave() = default;

SaveFailure ProjectSave::begin(std::string_view path) {
  const auto extension = extension_of(path);
  if (!extension || !is_project_extension(*extension)) return std::string(choose_project_text);
  if (!scope_.may_write(path)) return std::string(choose_project_text);
  const auto folder = parent_folder(path);
  if (!folder) return std::string(invalid_destination_text);

  return run_locked(mutex_, poisoned_, [&]() -> SaveFailure {
    session_.reset();
    auto session = std::make_unique<Session>();
    session->destination = std::string(path);
    if (auto failure = create_temporary(*folder, session->temporary, session->fd)) return failure;
    session_ = std::move(session);
    return std::nullopt;
  });
}

SaveFailure ProjectSave::chunk(std::span<const std::uint8_t> body) {
  if (body.empty() || body.size() > max_chunk_bytes) return std::string(invalid_chunk_size_text);
  return run_locked(mutex_, poisoned_, [&]() -> SaveFailure {
    if (!session_) return std::string(no_project_text);
    if (!session_->failure.empty()) return session_->failure;
    if (auto failure = write_all(session_->fd, body)) {
      // Part of the body may be on disk: the file can never become a complete project, so it
      // goes now and the session refuses everything after.
      session_->failure = *failure;
      session_->discard();
      return failure;
    }
    return std::nullopt;
  });
}

SaveFailure ProjectSave::finish(bool commit) {
  std::unique_ptr<Session> session;
  if (auto failure = run_locked(mutex_, poisoned_, [&]() -> SaveFailure {
        session = std::move(session_);
        return std::nullopt;
      })) {
    return failure;
  }
  if (!commit) return std::nullopt;  // dropping the session deletes its file
  if (!session) return std::string(no_project_text);
  if (!session->failure.empty()) return session->failure;

  // Flush, then replace the destination by rename so it is either the old file or the whole new
  // one; then make the rename itself durable. On failure the session's destructor deletes the file.
  const auto persist_project_file = [](Session& open) -> SaveFailure {
    if (::fsync(open.fd) != 0) return system_text(errno);
    if (::close(std::exchange(open.fd, -1)) != 0) return system_text(errno);
    if (::rename(open.temporary.c_str(), open.destination.c_str()) != 0) return system_text(errno);
    open.temporary.clear();
    return sync_folder(*parent_folder(open.destination));
  };
  return persist_project_file(*session);
}

std::optional<std::string> ProjectSave::temporary_path() const {
  std::lock_guard lock(mutex_);
  if (!session_ || session_->temporary.empty()) return std::nullopt;
  return session_->temporary;
}

}  // namespace velkor::project
