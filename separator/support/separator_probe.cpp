/*
 * Gives tools any frame's harmonic mask by running the separator's own mask step with its median
 * scratch.
 */
#include "velkor/separator/separator_probe.h"

#include <stdexcept>

namespace velkor::separator {

void SeparatorProbe::mask_into(std::uint64_t frame, std::span<float> mask) {
  if (mask.size() != s_.bins_) throw std::invalid_argument("a mask holds bins() values");
  // This overwrites the separator's median scratch.
  s_.compute_mask(frame, s_.median_keys_.data(), mask.data());
}

std::vector<float> SeparatorProbe::mask(std::uint64_t frame) {
  std::vector<float> values(s_.bins_);
  mask_into(frame, values);
  return values;
}

}  // namespace velkor::separator
