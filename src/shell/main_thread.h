#pragma once
// Hands work to the GLib main loop: the one place a heap closure is given to GLib, paired with
// the destroy-notify that frees it.

#include <functional>

namespace velkor::shell {

// Queues `work` on the default main context; queued work runs in the order it was posted.
void post_to_main_thread(std::function<void()> work);

}  // namespace velkor::shell
