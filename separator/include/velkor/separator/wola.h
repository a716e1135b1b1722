#pragma once
// Weighted overlap-add short-time Fourier transform: frames of 4,096 samples at a hop of 1,024,
// a periodic square-root Hann window on both analysis and synthesis.
//
// Frame t covers signal positions 1,024 t - 3,072 ... 1,024 t + 1,023, so sample p lies in the
// four frames floor(p / 1,024) ... floor(p / 1,024) + 3 and the squared window over them sums to 2.
// Analysing frames 0 ... ceil(len / 1,024) + 2 and synthesising the unchanged spectra into a
// zeroed channel reproduces the channel to within single-precision rounding, ends included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velkor/separator/real_fft.h"

namespace velkor::separator {

class Wola {
 public:
  static constexpr std::size_t frame_length = 4096;
  static constexpr std::size_t hop = 1024;
  static constexpr std::size_t spectrum_bins = frame_length / 2 + 1;

  // The part of frame t that lies inside a channel of `len` samples (t must leave count > 0).
  struct FrameRange {
    std::size_t start;   // first sample of the channel in the frame
    std::size_t offset;  // frame position of that sample
    std::size_t count;   // number of samples in the frame
  };
  static FrameRange frame_range(std::uint64_t t, std::size_t len);

  // Makes the plans and every buffer; nothing is allocated afterwards.
  Wola();

  // Fills spectrum() with the transform of frame t of x.
  void analysis(std::span<const float> x, std::uint64_t t);
  // Transforms spectrum() back and adds the windowed, scaled frame t into out.
  void synthesis(std::span<float> out, std::uint64_t t);
  // synthesis() in two halves, for transforming several frames at once and adding them in order:
  // the windowed, scaled frame into `frame` (frame_length values), then its in-range part added
  // into out. Together they give the same bytes as synthesis().
  void synthesis_frame(std::span<float> frame);
  static void overlap_add(std::span<float> out, std::uint64_t t, std::span<const float> frame);

  std::span<Complex> spectrum() { return spectrum_; }
  std::span<const Complex> spectrum() const { return spectrum_; }
  std::span<const float> window() const { return window_; }
  // The windowed frame of the last analysis, or the raw output of the last inverse transform.
  std::span<const float> time_buffer() const { return time_buffer_; }

 private:
  std::vector<float> window_;
  std::vector<float> time_buffer_;
  std::vector<Complex> spectrum_;
  RealFft forward_plan_;
  RealFft inverse_plan_;
  std::vector<Complex> forward_scratch_;
  std::vector<Complex> inverse_scratch_;
};

}  // namespace velkor::separator
