/*
 * Lowers the priority of this process's threads that carry a given name, found by walking
 * /proc/self/task and reading each thread's comm file. lower_threads_named does the walk and
 * raises each matching thread's nice value to a target derived from the page's value.
 * lower_web_workers_soon reads the caller's nice value and hands it to a one-thread GLib pool, so
 * the walk runs off the caller.
 */
#include "bridge/worker_priority.h"

#include <dirent.h>
#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velkor {

namespace {

// The thread's name as the system keeps it: its first 15 bytes.
std::string thread_name(const char* tid) {
  const std::string path = std::string("/proc/self/task/") + tid + "/comm";
  std::FILE* file = std::fopen(path.c_str(), "re");
  // A thread that ended between readdir and this open has no file and yields an empty name.
  if (file == nullptr) return {};
  char buffer[64] = {};
  const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  std::string name(buffer, read);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

int lower_threads_named(std::string_view name, int page_nice) {
  constexpr std::size_t kept_name_bytes = 15;
  const std::string_view wanted = name.substr(0, kept_name_bytes);
  // Clamped to 19, the highest nice value: page_nice 0 gives 10, and page_nice 12 gives 19.
  const int target = std::min(page_nice + worker_nice_increment, 19);
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  int lowered = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (thread_name(entry->d_name) != wanted) continue;
    // On Linux a thread id names that one thread for the priority calls.
    const auto tid = static_cast<id_t>(std::strtoul(entry->d_name, nullptr, 10));
    // getpriority may return -1 as a real value, so only errno tells a failure apart.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno != 0 || now >= target) continue;
    if (setpriority(PRIO_PROCESS, tid, target) == 0) ++lowered;
  }
  closedir(tasks);
  return lowered;
}

void lower_web_workers_soon() {
  // Nice values run from -20 to 19; the offset keeps the pool's job pointer non-null.
  constexpr int nice_offset = 100;
  static GThreadPool* const looker = g_thread_pool_new(
      [](gpointer job, gpointer) {
        lower_threads_named(web_worker_thread_name, GPOINTER_TO_INT(job) - nice_offset);
      },
      nullptr, 1, FALSE, nullptr);
  errno = 0;
  const int page_nice = getpriority(PRIO_PROCESS, 0);
  // A job still queued will read the thread list itself when it runs, so a second job would add
  // nothing.
  if (errno != 0 || g_thread_pool_unprocessed(looker) > 0) return;
  g_thread_pool_push(looker, GINT_TO_POINTER(page_nice + nice_offset), nullptr);
}

}  // namespace velkor
