#pragma once
// Start-up of the VEL-KOR host: builds the web context, the window "main" and the command bridge,
// then runs the GTK main loop until the window closes.

namespace velkor::shell {

// Returns the process exit status: 0 after the window closed, 101 when start-up failed.
int run(int argc, char** argv);

}  // namespace velkor::shell
