/*
 * Admits and checks exact absolute path strings in two mutex-guarded sets; a path admitted for
 * saving also passes may_read.
 */
#include "files/picked_paths.h"

namespace velkor {

namespace {

// An empty or relative path is rejected before any lock is taken.
bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

bool PickedPaths::admit_for_read(std::string_view path) {
  if (!is_absolute(path)) return false;
  std::lock_guard lock(mutex_);
  // Admitting a path twice leaves one entry, and strings are compared exactly, so "/a//b" does not
  // match "/a/b".
  readable_.emplace(path);
  return true;
}

bool PickedPaths::admit_for_save(std::string_view path) {
  if (!is_absolute(path)) return false;
  std::lock_guard lock(mutex_);
  writable_.emplace(path);
  return true;
}

bool PickedPaths::may_read(std::string_view path) const {
  if (!is_absolute(path)) return false;
  std::lock_guard lock(mutex_);
  return readable_.contains(path) || writable_.contains(path);
}

bool PickedPaths::may_write(std::string_view path) const {
  if (!is_absolute(path)) return false;
  std::lock_guard lock(mutex_);
  return writable_.contains(path);
}

}  // namespace velkor
