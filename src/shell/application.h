#pragma once
// Start-up of the VEL-KOR host: builds the web context and opens a studio window (the page, its
// command bridge and native state) for each launch, then runs the GTK main loop until the last
// window closes. Launches of one user share the first launch's process, so that their windows
// share one store of the page's settings and practice log.

namespace velkor::shell {

// Returns the process exit status: 0 after the last window closed (or once a later launch has
// handed its window to the first), 101 when start-up failed.
int run(int argc, char** argv);

}  // namespace velkor::shell
