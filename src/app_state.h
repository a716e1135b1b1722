#pragma once
// The native state shared by the commands: created empty at start-up, lives until exit.

namespace velkor {

struct AppState {
  // Each shared state is a member guarded by its own mutex inside its type.
};

}  // namespace velkor
