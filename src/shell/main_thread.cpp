#include "shell/main_thread.h"

#include <memory>
#include <utility>

#include <glib.h>

namespace velkor::shell {

namespace {

using Work = std::function<void()>;

gboolean run_once(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) { std::unique_ptr<Work>{static_cast<Work*>(data)}; }

}  // namespace

void post_to_main_thread(std::function<void()> work) {
  auto owned = std::make_unique<Work>(std::move(work));
  // An idle source of one priority runs in the order of attachment, so posted work keeps its order.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, owned.release(), destroy_work);
}

}  // namespace velkor::shell
