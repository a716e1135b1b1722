#include "velkor/separator/separator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "velkor/separator/huge_pages.h"

namespace velkor::separator {
namespace {

constexpr float pi = 3.1415927f;
constexpr float kept_hz = 600.0f;
// Keeps 0/0 out of the ratios of silent cells; far below any audible energy.
constexpr float ratio_floor = 1e-12f;
constexpr double mid_energy_floor = 1e-12;
// 120 dB above full scale, far beyond any real recording; at this level a frame's squared
// magnitudes (at most about (2048 * 1e6)^2) stay far inside the float range.
constexpr float loudest_sample = 1e6f;
// Channels correlated at least this much in the low band are treated as one centred bass.
constexpr double mid_correlation = 0.65;
// Frames whose transforms are shared out at once; a call of advance() runs one or more batches.
// Bounds the batch buffers (two output frames per step) whatever step count a caller asks for.
constexpr std::uint64_t batch_frames = 32;
constexpr unsigned max_default_threads = 4;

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

// Runs fn(lo, hi) over [0, n) in pieces shared among the pool's threads.
template <typename Fn>
bool for_pieces(WorkerPool& pool, std::size_t n, std::size_t piece, Fn&& fn) {
  const std::size_t count = (n + piece - 1) / piece;
  return pool.run(count, [&](std::size_t index, unsigned) {
    fn(index * piece, std::min(n, (index + 1) * piece));
    return true;
  });
}

// Makes each buffer hold its count of value-initialised elements, on huge pages where the kernel
// allows. The first touch of fresh memory is what costs here, so the pages are faulted in by all
// of the pool's threads before the (then cheap) fill.
template <typename A, typename B, typename C>
void assign_zeroed(WorkerPool& pool, std::vector<A>& a, std::size_t na, std::vector<B>& b, std::size_t nb,
                   std::vector<C>& c, std::size_t nc) {
  a.reserve(na);
  b.reserve(nb);
  c.reserve(nc);
  const std::pair<void*, std::size_t> ranges[] = {
      {a.data(), na * sizeof(A)}, {b.data(), nb * sizeof(B)}, {c.data(), nc * sizeof(C)}};
  constexpr std::size_t piece = 4u << 20;  // whole huge pages
  for (const auto& [data, bytes] : ranges) {
    prefer_huge_pages(data, bytes);
    if (pool.size() > 1) {
      for_pieces(pool, bytes, piece, [data](std::size_t lo, std::size_t hi) {
        populate_pages(static_cast<char*>(data) + lo, hi - lo);
      });
    }
  }
  a.assign(na, A{});
  b.assign(nb, B{});
  c.assign(nc, C{});
}

}  // namespace

unsigned default_separation_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, max_default_threads);
}

template <typename Task>
void Separator::run_batch(std::size_t count, Task&& task) {
  if (!pool_->run(count, task)) throw std::logic_error("A separation task failed");
}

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

Result<Separator> Separator::create(std::vector<float> left, std::vector<float> right,
                                                        std::uint32_t sample_rate, float min_hz, bool kick_only,
                                                        unsigned threads) {
  const std::size_t n = left.size();
  // Twelve minutes plus 50 ms; cannot overflow 32 bits for an accepted rate.
  const bool pcm_ok = n != 0 && sample_rate >= 8000 && sample_rate <= 96000 && right.size() == n &&
                      n <= std::size_t{720u * sample_rate + sample_rate / 20u};
  if (!pcm_ok) return Error{ErrorCode::invalid_input, invalid_stereo_pcm};
  if (!(std::isfinite(min_hz) && min_hz >= 20.0f && min_hz <= 65.0f)) {
    return Error{ErrorCode::invalid_input, invalid_minimum_frequency};
  }

  Separator s;
  s.pool_ = std::make_unique<WorkerPool>(threads);
  // A NaN or infinity from a decoder would poison every spectrum it touches, and so would a
  // finite sample loud enough to overflow a squared magnitude.
  for (std::vector<float>* channel : {&left, &right}) {
    for_pieces(*s.pool_, n, 1u << 20, [data = channel->data()](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        if (!std::isfinite(data[i])) data[i] = 0.0f;
        data[i] = std::clamp(data[i], -loudest_sample, loudest_sample);
      }
    });
  }
  s.left_ = std::move(left);
  s.right_ = std::move(right);
  s.bin_hz_ = static_cast<float>(sample_rate) * (1.0f / 4096.0f);
  s.bins_ = saturating_index(kept_hz / s.bin_hz_) + 1;
  // About 140 ms of hops and about 100 Hz of bins.
  s.time_half_ = saturating_index(std::round((static_cast<float>(sample_rate) * 0.14f) * (1.0f / 1024.0f)));
  s.freq_half_ = saturating_index(std::round(100.0f / s.bin_hz_));
  s.weights_ = band_weights(s.bin_hz_, min_hz, s.bins_);
  s.frames_ = (std::uint64_t{n} + 1023) / 1024 + 3;
  assign_zeroed(*s.pool_, s.bass_, kick_only ? 0 : n, s.kick_, n, s.spectrogram_, s.bins_ * s.frames_);
  s.median_keys_.assign(2 * std::max(s.time_half_, s.freq_half_) + 1, 0.0f);
  const unsigned workers = s.pool_->size();
  s.wolas_.resize(workers);
  s.worker_median_keys_.assign(workers * s.median_keys_.size(), 0);
  s.batch_masks_.assign((batch_frames + 2) * s.bins_, 0.0f);
  s.batch_frames_.assign(2 * batch_frames * Wola::frame_length, 0.0f);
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
      const std::uint64_t batch_end = std::min({end, frames_, step_ + batch_frames});
      analysis_batch(step_, batch_end);
      step_ = batch_end;
      if (step_ == frames_) {
        decide_mode();
        magnitude_pass();
      }
    } else {
      const std::uint64_t batch_end = std::min(end, step_ + batch_frames);
      synthesis_batch(step_ - frames_, batch_end - frames_);
      step_ = batch_end;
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

void Separator::analysis_batch(std::uint64_t first, std::uint64_t end) {
  // Two transforms per frame, left and right, each writing its own half of the frame's cells.
  run_batch(2 * (end - first), [this, first](std::size_t index, unsigned worker) {
    const std::uint64_t t = first + index / 2;
    const bool left = index % 2 == 0;
    Wola& wola = wolas_[worker];
    wola.analysis(left ? left_ : right_, t);
    const Complex* spectrum = wola.spectrum().data();
    StereoBin* cells = spectrogram_.data() + t * bins_;
    for (std::size_t k = 0; k < bins_; ++k) (left ? cells[k].left : cells[k].right) = spectrum[k];
    return true;
  });
  // Summed in frame order, then bin order, each term formed in single precision.
  for (std::uint64_t t = first; t < end; ++t) {
    const StereoBin* cells = spectrogram_.data() + t * bins_;
    for (std::size_t k = energy_first_; k < energy_end_; ++k) {
      const Complex l = cells[k].left;
      const Complex r = cells[k].right;
      energy_left_ += static_cast<double>(squared_norm(l));
      energy_right_ += static_cast<double>(squared_norm(r));
      cross_ += static_cast<double>(l.real() * r.real() + l.imag() * r.imag());
    }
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
  // Each cell on its own, so frames are shared out like a batch.
  const std::size_t parts = std::min<std::uint64_t>(frames_, 4 * threads());
  run_batch(parts, [this, parts](std::size_t part, unsigned) {
    const std::uint64_t lo = frames_ * part / parts;
    const std::uint64_t hi = frames_ * (part + 1) / parts;
    for (StereoBin* cell = spectrogram_.data() + lo * bins_; cell != spectrogram_.data() + hi * bins_; ++cell) {
      const Complex z = source_value(*cell);
      cell->magnitude = std::hypot(z.real(), z.imag());
    }
    return true;
  });
}


void Separator::compute_mask(std::uint64_t frame, std::int32_t* scratch, float* mask) const {
  const StereoBin* cells = spectrogram_.data();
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
    mask[i] = (harmonic * harmonic) / ((percussive * percussive + harmonic * harmonic) + ratio_floor);
  }
}

void Separator::synthesis_batch(std::uint64_t first, std::uint64_t end) {
  // Step s smooths the masks of frames s - 1, s and s + 1, clamped to the frames there are.
  const std::uint64_t mask_first = first > 0 ? first - 1 : 0;
  const std::uint64_t mask_end = std::min(frames_, end + 1);
  run_batch(mask_end - mask_first, [this, mask_first](std::size_t index, unsigned worker) {
    const std::size_t scratch = median_keys_.size();
    compute_mask(mask_first + index, worker_median_keys_.data() + worker * scratch,
                 batch_masks_.data() + index * bins_);
    return true;
  });
  auto mask = [&](std::uint64_t frame) { return batch_masks_.data() + (frame - mask_first) * bins_; };

  // Per step: the bass frame (unless kick_only), then the kick frame.
  const std::size_t per_step = kick_only_ ? 1 : 2;
  run_batch(per_step * (end - first), [&](std::size_t index, unsigned worker) {
    const std::uint64_t s = first + index / per_step;
    const bool bass = !kick_only_ && index % per_step == 0;
    const float* cur = mask(s);
    const float* prev = mask(s > 0 ? s - 1 : 0);
    const float* next = mask(std::min(frames_ - 1, s + 1));
    const StereoBin* cells = spectrogram_.data() + s * bins_;
    Wola& wola = wolas_[worker];
    std::span<Complex> spectrum = wola.spectrum();
    std::fill(spectrum.begin(), spectrum.end(), Complex(0.0f, 0.0f));
    if (bass) {
      for (std::size_t k = 0; k < bins_; ++k) {
        const float m = cur[k] * 0.76f + (next[k] + prev[k]) * 0.12f;
        // Maps 1 to 1 and 0.5 to about 0.44, pressing down bins the mask is unsure of.
        const float gain = (m / ((1.0f - m) * 0.28f + 1.0f)) * weights_[k];
        const Complex z = source_value(cells[k]);
        spectrum[k] = Complex(z.real() * gain, z.imag() * gain);
      }
    } else {
      for (std::size_t k = kick_first_; k < kick_end_; ++k) {
        const float percussive = 1.0f - cur[k];
        const Complex z = source_value(cells[k]);
        spectrum[k] = Complex(z.real() * percussive, z.imag() * percussive);
      }
    }
    wola.synthesis_frame({batch_frames_.data() + index * Wola::frame_length, Wola::frame_length});
    return true;
  });
  // Added in frame order, as one frame after another would have been.
  for (std::size_t index = 0; index < per_step * (end - first); ++index) {
    const std::uint64_t s = first + index / per_step;
    const bool bass = !kick_only_ && index % per_step == 0;
    const std::span<const float> frame(batch_frames_.data() + index * Wola::frame_length, Wola::frame_length);
    Wola::overlap_add(bass ? bass_ : kick_, s, frame);
  }
}

void Separator::finish() {
  std::vector<StereoBin>().swap(spectrogram_);
  // The bass was taken from the source signal, so it comes out of the channel(s) that carried
  // it: both for the mid signal, only the one channel otherwise. Taking a one-sided bass out of
  // the other channel as well would write an inverted bass into a plane that never held it.
  const std::size_t n = std::min({left_.size(), right_.size(), bass_.size()});
  const bool from_left = mode_ != ChannelMode::Right;
  const bool from_right = mode_ != ChannelMode::Left;
  for_pieces(*pool_, n, 1u << 20, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      if (from_left) left_[i] = left_[i] - bass_[i];
      if (from_right) right_[i] = right_[i] - bass_[i];
    }
  });
}

}  // namespace velkor::separator
