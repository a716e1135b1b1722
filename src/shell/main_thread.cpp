#include "shell/main_thread.h"

#include <utility>

#include <glib.h>

#include "shell/glib_closure.h"

namespace velkor::shell {

namespace {

using Work = std::function<void()>;

gboolean run_once(gpointer data) {
  handed<Work>(data)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main_thread(std::function<void()> work) {
  const GlibHandoff handoff = hand_to_glib(std::move(work));
  // An idle source of one priority runs in the order of attachment, so posted work keeps its order.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, handoff.data, handoff.destroy);
}

}  // namespace velkor::shell
