#include "velkor/separator/real_fft.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

#include <kiss_fftr.h>

namespace velkor::separator {
namespace {

// std::complex<float> is specified to be layout-compatible with float[2], as is kiss_fft_cpx.
static_assert(sizeof(kiss_fft_cpx) == sizeof(Complex));
static_assert(sizeof(kiss_fft_scalar) == sizeof(float));

kiss_fftr_cfg as_cfg(void* plan) { return static_cast<kiss_fftr_cfg>(plan); }

}  // namespace

void RealFft::PlanDeleter::operator()(void* plan) const { kiss_fftr_free(plan); }

RealFft::RealFft(std::size_t length, Direction direction) : length_(length), direction_(direction) {
  if (length < 2 || length % 2 != 0 || length > (1u << 30)) {
    throw std::invalid_argument("RealFft length must be even and at least 2");
  }
  void* plan = kiss_fftr_alloc(static_cast<int>(length), direction == Direction::inverse ? 1 : 0, nullptr, nullptr);
  if (plan == nullptr) throw std::bad_alloc();
  plan_.reset(plan);
}

bool RealFft::forward(std::span<float> time, std::span<Complex> spectrum, std::span<Complex> scratch) {
  if (direction_ != Direction::forward || time.size() != length_ || spectrum.size() != length_ / 2 + 1 ||
      scratch.size() < scratch_length()) {
    return false;
  }
  kiss_fftr(as_cfg(plan_.get()), time.data(), reinterpret_cast<kiss_fft_cpx*>(spectrum.data()));
  return true;
}

bool RealFft::inverse(std::span<Complex> spectrum, std::span<float> time, std::span<Complex> scratch) {
  if (direction_ != Direction::inverse || time.size() != length_ || spectrum.size() != length_ / 2 + 1 ||
      scratch.size() < scratch_length()) {
    return false;
  }
  // KissFFT would silently ignore these parts; a real signal cannot have them, so a caller that
  // passes one has lost track of its spectrum.
  if (spectrum.front().imag() != 0.0f || spectrum.back().imag() != 0.0f) return false;
  kiss_fftri(as_cfg(plan_.get()), reinterpret_cast<const kiss_fft_cpx*>(spectrum.data()), time.data());
  return true;
}

}  // namespace velkor::separator
