#include "velkor/separator/separator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "velkor/separator/huge_pages.h"

namespace velkor::separator {
namespace {

constexpr float pi = 3.1415927f;
constexpr float kept_hz = 600.0f;
// Keeps 0/0 out of the ratios of silent cells; far below any audible energy.
constexpr float ratio_floor = 1e-12f;
constexpr double mid_energy_floor = 1e-12;
// Channels correlated at least this much in the low band are treated as one centred bass.
constexpr double mid_correlation = 0.65;

// Float to unsigned truncating toward zero: NaN and negatives give 0, too large the largest value.
std::size_t saturating_index(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 18446744073709551616.0f) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(x);
}

float clamp01(float x) { return std::fmin(1.0f, std::fmax(0.0f, x)); }

float squared_norm(Complex z) { return z.real() * z.real() + z.imag() * z.imag(); }

// Maps a float to an integer whose order is the IEEE 754 total order of the floats
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN). The map is its own inverse.
std::int32_t total_order_key(std::int32_t bits) {
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}
std::int32_t total_order_key(float x) { return total_order_key(std::bit_cast<std::int32_t>(x)); }
float from_total_order_key(std::int32_t key) { return std::bit_cast<float>(total_order_key(key)); }

// The median of keys[0 ... n - 1] (n >= 1): the value at index floor(n / 2) in ascending order,
// the upper middle for even n; found by selection, reordering the keys in place.
float key_median(std::int32_t* keys, std::size_t n) {
  std::int32_t* middle = keys + n / 2;
  std::nth_element(keys, middle, keys + n);
  return from_total_order_key(*middle);
}

// First and one-past-last bin whose frequency k * bin_hz lies in [lo_hz, hi_hz].
std::pair<std::size_t, std::size_t> band_bins(float bin_hz, std::size_t bins, float lo_hz, float hi_hz) {
  std::size_t first = bins;
  std::size_t end = 0;
  for (std::size_t k = 0; k < bins; ++k) {
    const float f = static_cast<float>(k) * bin_hz;
    if (f >= lo_hz && f <= hi_hz) {
      first = std::min(first, k);
      end = k + 1;
    }
  }
  if (first > end) first = end;
  return {first, end};
}

// Makes `buffer` hold n value-initialised elements, on huge pages where the kernel allows.
template <typename T>
void assign_zeroed(std::vector<T>& buffer, std::size_t n) {
  buffer.reserve(n);
  prefer_huge_pages(buffer.data(), n * sizeof(T));
  buffer.assign(n, T{});
}

}  // namespace

float total_order_median(std::span<const float> values) {
  if (values.empty()) return 0.0f;
  std::vector<std::int32_t> keys(values.size());
  std::transform(values.begin(), values.end(), keys.begin(), [](float v) { return total_order_key(v); });
  return key_median(keys.data(), keys.size());
}

std::vector<float> band_weights(float bin_hz, float min_hz, std::size_t bins) {
  std::vector<float> weights(bins);
  const float corner = 0.75f * min_hz;
  for (std::size_t k = 0; k < bins; ++k) {
    const float f = static_cast<float>(k) * bin_hz;
    const float x = (f - corner) / (min_hz - corner);
    const float hp = (1.0f - std::cos(pi * clamp01(x))) * 0.5f;
    const float y = clamp01((f - 180.0f) / 220.0f);
    const float e = ((1.0f - std::cos(pi * y)) * 0.5f * -8.0f) / 20.0f;
    const float tilt = std::pow(10.0f, e);
    const float z = clamp01((f - 400.0f) / 120.0f);
    const float lp = 1.0f - (1.0f - std::cos(pi * z)) * 0.5f;
    weights[k] = lp * (hp * tilt);
  }
  return weights;
}

std::variant<Separator, std::string> Separator::create(std::vector<float> left, std::vector<float> right,
                                                        std::uint32_t sample_rate, float min_hz, bool kick_only) {
  const std::size_t n = left.size();
  // Twelve minutes plus 50 ms; cannot overflow 32 bits for an accepted rate.
  const bool pcm_ok = n != 0 && sample_rate >= 8000 && sample_rate <= 96000 && right.size() == n &&
                      n <= std::size_t{720u * sample_rate + sample_rate / 20u};
  if (!pcm_ok) return std::string(invalid_stereo_pcm);
  if (!(std::isfinite(min_hz) && min_hz >= 20.0f && min_hz <= 65.0f)) {
    return std::string(invalid_minimum_frequency);
  }

  // A NaN or infinity from a decoder would poison every spectrum it touches.
  for (float& v : left) {
    if (!std::isfinite(v)) v = 0.0f;
  }
  for (float& v : right) {
    if (!std::isfinite(v)) v = 0.0f;
  }

  Separator s;
  s.left_ = std::move(left);
  s.right_ = std::move(right);
  s.bin_hz_ = static_cast<float>(sample_rate) * (1.0f / 4096.0f);
  s.bins_ = saturating_index(kept_hz / s.bin_hz_) + 1;
  // About 140 ms of hops and about 100 Hz of bins.
  s.time_half_ = saturating_index(std::round((static_cast<float>(sample_rate) * 0.14f) * (1.0f / 1024.0f)));
  s.freq_half_ = saturating_index(std::round(100.0f / s.bin_hz_));
  if (!kick_only) assign_zeroed(s.bass_, n);
  assign_zeroed(s.kick_, n);
  s.weights_ = band_weights(s.bin_hz_, min_hz, s.bins_);
  s.frames_ = (std::uint64_t{n} + 1023) / 1024 + 3;
  assign_zeroed(s.spectrogram_, s.bins_ * s.frames_);
  s.median_keys_.assign(2 * std::max(s.time_half_, s.freq_half_) + 1, 0.0f);
  s.mask_cur_.assign(s.bins_, 0.0f);
  s.mask_prev_.assign(s.bins_, 0.0f);
  s.mask_next_.assign(s.bins_, 0.0f);
  std::tie(s.energy_first_, s.energy_end_) = band_bins(s.bin_hz_, s.bins_, 40.0f, 150.0f);
  std::tie(s.kick_first_, s.kick_end_) = band_bins(s.bin_hz_, s.bins_, 40.0f, 130.0f);
  s.kick_only_ = kick_only;
  return s;
}

float Separator::advance(std::uint64_t steps) {
  const std::uint64_t total = total_steps();
  const std::uint64_t end = steps > total - step_ ? total : step_ + steps;
  while (step_ < end) {
    if (step_ < frames_) {
      analysis_step(step_);
    } else {
      synthesis_step(step_ - frames_);
    }
    ++step_;
    if (step_ == frames_) {
      decide_mode();
      magnitude_pass();
    }
  }
  if (step_ == total && !spectrogram_.empty()) finish();
  return (static_cast<float>(step_) * 100.0f) / static_cast<float>(total);
}

std::vector<float> Separator::take(std::uint8_t which) {
  if (step_ != total_steps()) throw std::logic_error("Separation is still running");
  switch (which) {
    case static_cast<std::uint8_t>(StemKind::bass_mono):
      return std::exchange(bass_, {});
    case static_cast<std::uint8_t>(StemKind::no_bass_left):
      return std::exchange(left_, {});
    case static_cast<std::uint8_t>(StemKind::no_bass_right):
      return std::exchange(right_, {});
    case static_cast<std::uint8_t>(StemKind::kick_mono):
      return std::exchange(kick_, {});
    default:
      return {};
  }
}

void Separator::analysis_step(std::uint64_t t) {
  StereoBin* cells = spectrogram_.data() + t * bins_;
  wola_.analysis(left_, t);
  const Complex* spectrum = wola_.spectrum().data();
  for (std::size_t k = 0; k < bins_; ++k) cells[k].left = spectrum[k];
  wola_.analysis(right_, t);
  for (std::size_t k = 0; k < bins_; ++k) cells[k].right = spectrum[k];
  // Summed in frame order, then bin order, each term formed in single precision.
  for (std::size_t k = energy_first_; k < energy_end_; ++k) {
    const Complex l = cells[k].left;
    const Complex r = cells[k].right;
    energy_left_ += static_cast<double>(squared_norm(l));
    energy_right_ += static_cast<double>(squared_norm(r));
    cross_ += static_cast<double>(l.real() * r.real() + l.imag() * r.imag());
  }
}

void Separator::decide_mode() {
  // fmin ignores a NaN operand; a NaN comparison is false, which falls through to a channel.
  if (std::fmin(energy_left_, energy_right_) > mid_energy_floor &&
      cross_ >= std::sqrt(energy_left_ * energy_right_) * mid_correlation) {
    mode_ = ChannelMode::Mid;
  } else if (energy_left_ >= energy_right_) {
    mode_ = ChannelMode::Left;
  } else {
    mode_ = ChannelMode::Right;
  }
}

Complex Separator::source_value(const StereoBin& cell) const {
  switch (mode_) {
    case ChannelMode::Left:
      return cell.left;
    case ChannelMode::Right:
      return cell.right;
    case ChannelMode::Mid:
      break;
  }
  const Complex l = cell.left;
  const Complex r = cell.right;
  const Complex m((l.real() + r.real()) * 0.5f, (l.imag() + r.imag()) * 0.5f);
  const Complex side((l.real() - r.real()) * 0.5f, (l.imag() - r.imag()) * 0.5f);
  const float mid_power = squared_norm(m);
  // Shrinks the mid signal where the side signal is strong.
  const float v = mid_power / ((3.0f * squared_norm(side) + mid_power) + ratio_floor);
  return {m.real() * v, m.imag() * v};
}

void Separator::magnitude_pass() {
  for (StereoBin& cell : spectrogram_) {
    const Complex z = source_value(cell);
    cell.magnitude = std::hypot(z.real(), z.imag());
  }
}

void Separator::read_next_mask(std::uint64_t frame) {
  const StereoBin* cells = spectrogram_.data();
  std::int32_t* scratch = median_keys_.data();
  const std::uint64_t lo = frame >= time_half_ ? frame - time_half_ : 0;
  const std::uint64_t hi = std::min<std::uint64_t>(frames_, frame + time_half_ + 1);
  const StereoBin* row = cells + frame * bins_;
  for (std::size_t i = 0; i < bins_; ++i) {
    std::size_t n = 0;
    for (std::uint64_t t = lo; t < hi; ++t) scratch[n++] = total_order_key(cells[t * bins_ + i].magnitude);
    const float harmonic = key_median(scratch, n);
    const std::size_t flo = i >= freq_half_ ? i - freq_half_ : 0;
    const std::size_t fhi = std::min(bins_, i + freq_half_ + 1);
    n = 0;
    for (std::size_t k = flo; k < fhi; ++k) scratch[n++] = total_order_key(row[k].magnitude);
    const float percussive = key_median(scratch, n);
    mask_next_[i] = (harmonic * harmonic) / ((percussive * percussive + harmonic * harmonic) + ratio_floor);
  }
}

void Separator::synthesis_step(std::uint64_t s) {
  if (s == 0) {
    read_next_mask(0);
    std::copy(mask_next_.begin(), mask_next_.end(), mask_cur_.begin());
    std::copy(mask_next_.begin(), mask_next_.end(), mask_prev_.begin());
  }
  read_next_mask(std::min(frames_ - 1, s + 1));
  const StereoBin* cells = spectrogram_.data() + s * bins_;
  std::span<Complex> spectrum = wola_.spectrum();

  if (!kick_only_) {
    std::fill(spectrum.begin(), spectrum.end(), Complex(0.0f, 0.0f));
    for (std::size_t k = 0; k < bins_; ++k) {
      const float m = mask_cur_[k] * 0.76f + (mask_next_[k] + mask_prev_[k]) * 0.12f;
      // Maps 1 to 1 and 0.5 to about 0.44, pressing down bins the mask is unsure of.
      const float gain = (m / ((1.0f - m) * 0.28f + 1.0f)) * weights_[k];
      const Complex z = source_value(cells[k]);
      spectrum[k] = Complex(z.real() * gain, z.imag() * gain);
    }
    wola_.synthesis(bass_, s);
  }

  std::fill(spectrum.begin(), spectrum.end(), Complex(0.0f, 0.0f));
  for (std::size_t k = kick_first_; k < kick_end_; ++k) {
    const float percussive = 1.0f - mask_cur_[k];
    const Complex z = source_value(cells[k]);
    spectrum[k] = Complex(z.real() * percussive, z.imag() * percussive);
  }
  wola_.synthesis(kick_, s);

  // Rotate without copying: next becomes current, current becomes previous, and the old
  // previous buffer is overwritten as the next mask by the following step.
  std::swap(mask_prev_, mask_cur_);
  std::swap(mask_cur_, mask_next_);
}

void Separator::finish() {
  std::vector<StereoBin>().swap(spectrogram_);
  // The bass was taken from the source signal, so it comes out of the channel(s) that carried
  // it: both for the mid signal, only the one channel otherwise. Taking a one-sided bass out of
  // the other channel as well would write an inverted bass into a plane that never held it.
  const std::size_t n = std::min({left_.size(), right_.size(), bass_.size()});
  const bool from_left = mode_ != ChannelMode::Right;
  const bool from_right = mode_ != ChannelMode::Left;
  for (std::size_t i = 0; i < n; ++i) {
    if (from_left) left_[i] = left_[i] - bass_[i];
    if (from_right) right_[i] = right_[i] - bass_[i];
  }
}

}  // namespace velkor::separator
