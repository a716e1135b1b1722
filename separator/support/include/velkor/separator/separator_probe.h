#pragma once
// A look inside a Separator for the tests, the repeatability check and the benchmark: its derived
// sizes, how far its steps have come, its intermediate sums and the mask of any frame. Kept out
// of the product library; the product reads a separator only through advance(), take() and mode().

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velkor/separator/separator.h"

namespace velkor::separator {

class SeparatorProbe {
 public:
  explicit SeparatorProbe(Separator& separator) : s_(separator) {}

  std::uint64_t step() const { return s_.step_; }
  std::uint64_t total_steps() const { return s_.total_steps(); }
  std::uint64_t frames() const { return s_.frames_; }
  std::size_t bins() const { return s_.bins_; }
  std::size_t time_half() const { return s_.time_half_; }
  std::size_t freq_half() const { return s_.freq_half_; }
  std::size_t median_scratch_length() const { return s_.median_keys_.size(); }
  unsigned threads() const { return s_.threads(); }
  float bin_hz() const { return s_.bin_hz_; }
  bool kick_only() const { return s_.kick_only_; }
  double energy_left() const { return s_.energy_left_; }
  double energy_right() const { return s_.energy_right_; }
  double cross() const { return s_.cross_; }
  std::span<const float> weights() const { return s_.weights_; }
  // Bins [first, end) whose frequency k * bin_hz() lies in 40-150 Hz (the energies that choose
  // the channel mode) and in 40-130 Hz (the kick band), both bounds included.
  std::pair<std::size_t, std::size_t> energy_band() const { return {s_.energy_first_, s_.energy_end_}; }
  std::pair<std::size_t, std::size_t> kick_band() const { return {s_.kick_first_, s_.kick_end_}; }
  // Frame-major: cell (t, k) is at t * bins() + k. Empty once the separation is complete.
  std::span<const StereoBin> spectrogram() const { return s_.spectrogram_; }

  // Writes the harmonic mask of `frame`, as the steps compute it, into `mask` (bins() values).
  void mask_into(std::uint64_t frame, std::span<float> mask);
  // The same into a new vector.
  std::vector<float> mask(std::uint64_t frame);

 private:
  Separator& s_;
};

}  // namespace velkor::separator
