#pragma once
// The desktop's services behind the system commands.

#include "commands/command_runtime.h"

namespace velkor::shell {

class DesktopShell final : public SystemShell {
 public:
  // Hands the URI to the desktop's default handler (browser or mail program); no shell is involved.
  bool open_uri(const std::string& uri) override;
};

}  // namespace velkor::shell
