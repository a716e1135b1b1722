/*
 * Turns a signal into spectra of windowed 4,096-sample frames, then adds modified spectra back
 * into an output signal. Frame t starts at t*hop - 3,072, so early frames hang off the front;
 * frame_range clips them the same way in both directions. analysis fills spectrum_ and the caller
 * may alter it. synthesis, or synthesis_frame followed by overlap_add, turns spectrum_ back into
 * samples, so each call must follow the analysis it belongs to on the same object. The same
 * root-Hann window shapes both directions.
 */
#include "velkor/separator/wola.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velkor::separator {
namespace {

constexpr float two_pi = 6.2831855f;
constexpr float inverse_frame_length = 1.0f / 4096.0f;  // 2^-12, exact
// The inverse transform is unnormalised by 4,096 and the squared window sums to 2 over the four
// frames that hold a sample: 1 / (4,096 * 2), exact.
constexpr float synthesis_scale = 1.0f / 8192.0f;

}  // namespace

// Maps frame t onto the signal: start is the first signal sample covered, offset the matching
// frame position, and count how many positions fall inside it. With first = 1,024 and len = 10,000
// this gives start 0, offset 2,048 and count 2,048. With first = 5,000 it gives start 1,928,
// offset 0 and count 4,096.
Wola::FrameRange Wola::frame_range(std::uint64_t t, std::size_t len) {
  const std::uint64_t first = t * hop;  // position of frame position 3,072
  const std::size_t start = first >= 3072 ? static_cast<std::size_t>(first - 3072) : 0;
  const std::size_t offset = first >= 3072 ? 0 : static_cast<std::size_t>(3072 - first);
  // A frame wholly past the end holds nothing; the separator never asks for one.
  const std::size_t count = start < len ? std::min(len - start, frame_length - offset) : 0;
  return {start, offset, count};
}

Wola::Wola()
    : window_(frame_length),
      time_buffer_(frame_length, 0.0f),
      spectrum_(spectrum_bins, Complex(0.0f, 0.0f)),
      forward_plan_(frame_length, RealFft::Direction::forward),
      inverse_plan_(frame_length, RealFft::Direction::inverse),
      forward_scratch_(forward_plan_.scratch_length(), Complex(0.0f, 0.0f)),
      inverse_scratch_(inverse_plan_.scratch_length(), Complex(0.0f, 0.0f)) {
  for (std::size_t k = 0; k < frame_length; ++k) {
    const float angle = (static_cast<float>(k) * two_pi) * inverse_frame_length;
    // The square root of a periodic Hann window, with k running over one full period so that
    // consecutive frames overlap evenly. It is applied at analysis and again at synthesis, so the
    // product is a Hann window.
    window_[k] = std::sqrt(0.5f - std::cos(angle) * 0.5f);
  }
}

void Wola::analysis(std::span<const float> x, std::uint64_t t) {
  const FrameRange r = frame_range(t, x.size());
  // Positions outside the signal are 0; the in-range part is overwritten below.
  std::fill(time_buffer_.begin(), time_buffer_.begin() + static_cast<std::ptrdiff_t>(r.offset), 0.0f);
  std::fill(time_buffer_.begin() + static_cast<std::ptrdiff_t>(r.offset + r.count), time_buffer_.end(), 0.0f);
  const float* in = x.data() + r.start;
  const float* w = window_.data() + r.offset;
  float* frame = time_buffer_.data() + r.offset;
  for (std::size_t j = 0; j < r.count; ++j) frame[j] = in[j] * w[j];
  // The spectrum stays in spectrum_ for the caller to read or change before synthesis.
  if (!forward_plan_.forward(time_buffer_, spectrum_, forward_scratch_)) {
    throw std::logic_error("Forward transform refused its buffers");
  }
}

void Wola::synthesis(std::span<float> out, std::uint64_t t) {
  // Overwrites time_buffer_, so the analysed frame is gone after this; only spectrum_ carries
  // over.
  if (!inverse_plan_.inverse(spectrum_, time_buffer_, inverse_scratch_)) {
    throw std::logic_error("Inverse transform refused its spectrum");
  }
  const FrameRange r = frame_range(t, out.size());
  float* dst = out.data() + r.start;
  const float* w = window_.data() + r.offset;
  const float* frame = time_buffer_.data() + r.offset;
  // Accumulates, so out must start zeroed, and every frame touching a sample must be added for the
  // scale to hold.
  for (std::size_t j = 0; j < r.count; ++j) dst[j] += (frame[j] * w[j]) * synthesis_scale;
}

// Produces the whole scaled frame without placing it, for overlap_add to add at position t later.
// Unlike synthesis, it throws for a span of the wrong length.
void Wola::synthesis_frame(std::span<float> frame) {
  if (frame.size() != frame_length || !inverse_plan_.inverse(spectrum_, time_buffer_, inverse_scratch_)) {
    throw std::logic_error("Inverse transform refused its spectrum");
  }
  for (std::size_t j = 0; j < frame_length; ++j) frame[j] = (time_buffer_[j] * window_[j]) * synthesis_scale;
}

void Wola::overlap_add(std::span<float> out, std::uint64_t t, std::span<const float> frame) {
  const FrameRange r = frame_range(t, out.size());
  float* dst = out.data() + r.start;
  const float* src = frame.data() + r.offset;
  // Uses the same clipping as synthesis, so for early frames the frame positions before offset are
  // dropped.
  for (std::size_t j = 0; j < r.count; ++j) dst[j] += src[j];
}

}  // namespace velkor::separator
