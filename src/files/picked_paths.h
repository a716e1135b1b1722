#pragma once
// The file-system scope of one run: the exact paths the user picked in this run's dialogs.
//
// It starts empty. The open dialog admits its path for reading only; the save dialog admits its
// path for writing (and reading). Only absolute paths are ever admitted or allowed, and paths are
// compared exactly as given, so nothing outside what the user picked is reachable.

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace velkor {

class PickedPaths {
 public:
  // Each returns false, and admits nothing, when `path` is not absolute.
  bool admit_for_read(std::string_view path);
  bool admit_for_save(std::string_view path);

  bool may_read(std::string_view path) const;
  bool may_write(std::string_view path) const;

 private:
  // Dialogs admit on the main thread while command tasks ask on worker threads.
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> readable_;
  std::set<std::string, std::less<>> writable_;
};

}  // namespace velkor
