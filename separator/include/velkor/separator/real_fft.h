#pragma once
// Real-input FFT of a fixed length over caller-held buffers (KissFFT underneath).
//
// Forward: X[k] = sum x[n] e^(-2 pi i k n / N), k = 0 ... N/2, unnormalised.
// Inverse: x[n] = sum X[k] e^(+2 pi i k n / N) over all N bins, the unstored ones being the
// conjugates of the stored ones; unnormalised, so inverse(forward(x)) = N x.
// A run allocates nothing and fails only on a wrong buffer length, a short scratch, or (inverse)
// a non-zero imaginary part in bin 0 or bin N/2, which no real signal can have.

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace velkor::separator {

using Complex = std::complex<float>;

class RealFft {
 public:
  enum class Direction { forward, inverse };

  // Makes the plan once; `length` must be even and at least 2.
  RealFft(std::size_t length, Direction direction);

  std::size_t length() const { return length_; }
  Direction direction() const { return direction_; }
  // Scratch a run needs. KissFFT keeps its working buffer inside the plan, so this is 0.
  std::size_t scratch_length() const { return 0; }

  // Forward plan only: `time` has length() values, `spectrum` length()/2 + 1.
  bool forward(std::span<float> time, std::span<Complex> spectrum, std::span<Complex> scratch);
  // Inverse plan only: `spectrum` has length()/2 + 1 bins, `time` length() values.
  bool inverse(std::span<Complex> spectrum, std::span<float> time, std::span<Complex> scratch);

 private:
  struct PlanDeleter {
    void operator()(void* plan) const;
  };

  std::size_t length_;
  Direction direction_;
  std::unique_ptr<void, PlanDeleter> plan_;
};

}  // namespace velkor::separator
