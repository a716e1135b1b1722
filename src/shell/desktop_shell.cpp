/*
 * Launches the desktop's default handler for a URI and reports only whether it started.
 */
#include "shell/desktop_shell.h"

#include <gio/gio.h>

namespace velkor::shell {

bool DesktopShell::open_uri(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
}

}  // namespace velkor::shell
