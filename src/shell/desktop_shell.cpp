#include "shell/desktop_shell.h"

#include <gio/gio.h>

namespace velkor::shell {

bool DesktopShell::open_uri(const std::string& uri) {
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return opened;
}

}  // namespace velkor::shell
