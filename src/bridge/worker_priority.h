#pragma once
// The page's web workers below the page's own thread. The transcription and its pitch helpers keep
// every core busy for seconds; at the same priority as the page's thread they take its turns, and
// the progress bar and Cancel stop answering on a busy machine. WebKit offers no priority for a
// worker, so the web process finds their threads by the name the engine gives them.

#include <string_view>

namespace velkor {

// The name WebKit gives the thread of each dedicated web worker.
inline constexpr std::string_view web_worker_thread_name = "WebCore: Worker";

// How many nice steps below the calling thread the workers run (19 is the lowest).
inline constexpr int worker_nice_increment = 10;

// Every thread of this process named `name` that runs above `page_nice` plus
// `worker_nice_increment` is lowered to it; threads already there are left alone, so calling it
// again costs only the look at the thread list. Returns how many threads it lowered. A thread
// that cannot be lowered, or a system without the thread list, is left as it is.
int lower_threads_named(std::string_view name, int page_nice);

// The same for the web workers, below the calling thread, done on a thread of its own: the look
// reads a file per thread of the process, and the page's thread must not wait for it. A call made
// while an earlier one is still waiting to run adds nothing.
void lower_web_workers_soon();

}  // namespace velkor
