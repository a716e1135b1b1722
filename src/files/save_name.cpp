/*
 * Finds a path's extension, and appends the first filter's first extension when the path has none.
 */
#include "files/save_name.h"

namespace velkor {

std::optional<std::string_view> extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // "Take.velkor" gives "velkor", ".velkor" gives none, and "Take." gives an empty but present
  // extension, which counts as having one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string with_default_extension(std::string_view path, const std::vector<DialogFilter>& filters) {
  std::string completed(path);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // With filters [velkor], "/home/Take" becomes "/home/Take.velkor"; a path that ends in a slash
  // is left as it is.
  if (name.empty() || name == "." || name == ".." || extension_of(path)) return completed;
  if (filters.empty() || filters.front().extensions.empty()) return completed;
  completed += '.';
  completed += filters.front().extensions.front();
  return completed;
}

}  // namespace velkor
