#pragma once
// The name a save dialog's answer stands for: a name typed without an extension gets the one of
// the dialog's file type, as the user meant ("Take" in a project dialog saves "Take.velkor").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_dialogs.h"

namespace velkor {

// The part of the last path component after its last dot; none when the component has no dot
// or its only dot is its first character (".velkor", "..").
std::optional<std::string_view> extension_of(std::string_view path);

// `path` with the first extension of the first filter appended when its name has no extension;
// `path` unchanged when it has one or the filters name none.
std::string with_default_extension(std::string_view path, const std::vector<DialogFilter>& filters);

}  // namespace velkor
