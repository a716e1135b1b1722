#include "dsp/background_prefault.h"

#include <algorithm>
#include <stop_token>
#include <system_error>
#include <utility>

#include "velkor/separator/huge_pages.h"

namespace velkor::dsp {

namespace {

// Two huge pages: a stop waits for at most one piece.
constexpr std::size_t piece_bytes = 4u << 20;

}  // namespace

BackgroundPrefault::BackgroundPrefault(std::vector<std::span<std::byte>> ranges) {
  try {
    thread_ = std::jthread([ranges = std::move(ranges)](const std::stop_token& stop) {
      for (const auto range : ranges) {
        for (std::size_t at = 0; at < range.size(); at += piece_bytes) {
          if (stop.stop_requested()) return;
          separator::populate_pages(range.data() + at, std::min(piece_bytes, range.size() - at));
        }
      }
    });
  } catch (const std::system_error&) {
    // Only a head start: without a thread the pages are faulted in by the writes, as ever.
  }
}

void BackgroundPrefault::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace velkor::dsp
