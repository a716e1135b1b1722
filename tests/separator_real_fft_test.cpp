/*
 * Tests the real-to-complex FFT plan: a forward transform of n real samples into n/2+1 complex
 * bins, an unnormalised inverse, and refusals. A plan is built for one length and one direction,
 * and a call in the other direction returns false. Buffers of the wrong size, and spectra whose DC
 * or Nyquist bin has any imaginary part, are refused by returning false, while odd and zero
 * lengths throw from the constructor.
 */
#include "velkor/separator/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace sep = velkor::separator;

namespace {

// An even length, so spectra hold n/2+1 = 2049 bins, with bin 0 at DC and bin 2048 at Nyquist.
constexpr std::size_t n = 4096;

TEST(RealFft, ForwardIsUnnormalisedWithNegativeExponent) {
  sep::RealFft plan(n, sep::RealFft::Direction::forward);
  std::vector<float> x(n, 0.0f);
  x[1] = 1.0f;  // a delayed impulse: X[k] = e^(-2 pi i k / n)
  std::vector<sep::Complex> spectrum(n / 2 + 1);
  ASSERT_TRUE(plan.forward(x, spectrum, {}));
  // The bins run from DC to Nyquist; bin 1024 has angle -pi/2, so it must read (0, -1).
  for (std::size_t k : {0u, 1u, 100u, 1024u, 2048u}) {
    SCOPED_TRACE(k);
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / n;
    EXPECT_NEAR(spectrum[k].real(), std::cos(angle), 1e-6);
    EXPECT_NEAR(spectrum[k].imag(), std::sin(angle), 1e-6);
  }
  // A real input gives exactly real DC and Nyquist bins, so these use EXPECT_EQ with no tolerance.
  EXPECT_EQ(spectrum[0].imag(), 0.0f);
  EXPECT_EQ(spectrum[2048].imag(), 0.0f);
}

TEST(RealFft, InverseAfterForwardGivesLengthTimesInput) {
  sep::RealFft forward(n, sep::RealFft::Direction::forward);
  sep::RealFft inverse(n, sep::RealFft::Direction::inverse);
  std::vector<float> x(n), back(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.37f * static_cast<float>(i)) + 0.25f;
  std::vector<float> input = x;
  std::vector<sep::Complex> spectrum(n / 2 + 1);
  ASSERT_TRUE(forward.forward(x, spectrum, {}));
  ASSERT_TRUE(inverse.inverse(spectrum, back, {}));
  // Forward then inverse scales by n, so dividing by 4096 must give back each input sample to
  // within 2e-6.
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i] / n, input[i], 2e-6) << i;
}

TEST(RealFft, RefusesWrongBuffersAndImpossibleSpectra) {
  sep::RealFft forward(n, sep::RealFft::Direction::forward);
  sep::RealFft inverse(n, sep::RealFft::Direction::inverse);
  std::vector<float> time(n), short_time(n - 1);
  std::vector<sep::Complex> spectrum(n / 2 + 1), short_spectrum(n / 2);
  EXPECT_FALSE(forward.forward(short_time, spectrum, {}));
  EXPECT_FALSE(forward.forward(time, short_spectrum, {}));
  EXPECT_FALSE(inverse.inverse(short_spectrum, time, {}));
  EXPECT_FALSE(inverse.inverse(spectrum, short_time, {}));
  EXPECT_FALSE(forward.inverse(spectrum, time, {}));  // a plan runs in its own direction only
  EXPECT_FALSE(inverse.forward(time, spectrum, {}));

  struct Case {
    const char* name;
    std::size_t bin;
    float imag;
  };
  // A real signal can't have an imaginary part at DC or Nyquist, so any nonzero one is refused,
  // even 1e-30 or NaN, rather than being dropped.
  const Case cases[] = {
      {"tiny imaginary part at DC", 0, 1e-30f},
      {"imaginary part at Nyquist", n / 2, -1.0f},
      {"NaN imaginary part at DC", 0, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sep::Complex> bad(n / 2 + 1);
    bad[c.bin] = {1.0f, c.imag};
    EXPECT_FALSE(inverse.inverse(bad, time, {}));
  }
  // -0.0 compares equal to zero, so this spectrum passes the same check.
  spectrum[0] = {3.0f, -0.0f};  // -0 is zero
  EXPECT_TRUE(inverse.inverse(spectrum, time, {}));
  EXPECT_EQ(forward.scratch_length(), 0u);
}

TEST(RealFft, RefusesOddLengths) {
  // Zero is even, but it is refused along with odd lengths.
  EXPECT_THROW(sep::RealFft(4095, sep::RealFft::Direction::forward), std::invalid_argument);
  EXPECT_THROW(sep::RealFft(0, sep::RealFft::Direction::inverse), std::invalid_argument);
}

}  // namespace
