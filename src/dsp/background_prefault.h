#pragma once
// Faults in the pages of freshly reserved buffers on a thread of its own, ahead of whatever fills
// them. A separation job's input is written chunk by chunk on the thread that receives the page's
// calls; there the first touch of each fresh page cost about as much as the rest of the upload.

#include <cstddef>
#include <span>
#include <thread>
#include <vector>

namespace velkor::dsp {

class BackgroundPrefault {
 public:
  BackgroundPrefault() = default;
  // Starts at once on the ranges in order; they must stay allocated until this object stops.
  explicit BackgroundPrefault(std::vector<std::span<std::byte>> ranges);

  // Stops between two pieces and waits for the thread: the ranges may be freed right after.
  void stop();

 private:
  std::jthread thread_;  // its destructor stops and joins as `stop` does
};

}  // namespace velkor::dsp
