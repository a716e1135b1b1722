#pragma once
// Hands work to the GLib main loop, through the one helper that gives GLib a closure with its
// destroy-notify (glib_closure.h).

#include <functional>

namespace velkor::shell {

// Queues `work` on the default main context; queued work runs in the order it was posted.
void post_to_main_thread(std::function<void()> work);

}  // namespace velkor::shell
