// Streams a project file through the native save session in 1 MiB chunks, as the page does, and
// reports the rate including the commit's flush and rename, and the process's memory around it.
// Usage: project-save SOURCE DESTINATION

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "files/picked_paths.h"
#include "project/save_session.h"

namespace {

// Reads VmRSS, which is in kB, and divides by 1024 to get MiB. stod stops at the " kB" suffix.
// Returns 0 if the line is missing.
double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// On Linux ru_maxrss is in kilobytes, so this is the peak resident size in MiB.
double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: project-save SOURCE DESTINATION\n");
    return 2;
  }
  const int source = ::open(argv[1], O_RDONLY);
  if (source < 0) return 2;
  velkor::PickedPaths scope;
  scope.admit_for_save(argv[2]);
  velkor::project::ProjectSave save(scope);
  // One read fills at most one chunk of the session's largest accepted size.
  std::vector<std::uint8_t> chunk(velkor::project::max_chunk_bytes);

  const double rss_before = resident_mb();
  using clock = std::chrono::steady_clock;
  clock::duration saving{};
  std::size_t total = 0;
  // Only time spent inside save steps is added up, so reading the source is not counted. Any
  // failure message ends the process with status 1.
  auto timed = [&](auto&& step) {
    const auto start = clock::now();
    auto failure = step();
    saving += clock::now() - start;
    if (failure) {
      std::fprintf(stderr, "save failed: %s\n", failure->c_str());
      std::exit(1);
    }
  };
  timed([&] { return save.begin(argv[2]); });
  for (;;) {
    const ssize_t n = ::read(source, chunk.data(), chunk.size());
    // End of file and a read error both end the loop, and finish still runs on what was read.
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    timed([&] { return save.chunk({chunk.data(), static_cast<std::size_t>(n)}); });
  }
  timed([&] { return save.finish(true); });
  ::close(source);

  const double seconds = std::chrono::duration<double>(saving).count();
  std::printf("save_bytes: %zu\n", total);
  std::printf("save_seconds: %.3f\n", seconds);
  // Throughput counts 1e6 bytes as an MB, while the memory figures divide by 1024.
  std::printf("save_mb_s: %.1f\n", static_cast<double>(total) / 1e6 / seconds);
  std::printf("host_rss_before_mb: %.1f\n", rss_before);
  std::printf("host_rss_after_mb: %.1f\n", resident_mb());
  std::printf("host_peak_rss_mb: %.1f\n", peak_mb());
  return 0;
}
