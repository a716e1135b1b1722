#pragma once
// Splits a stereo signal into a mono bass plane, the left and right channels without the bass,
// and a mono kick plane, working on a short-time spectrum kept from 0 Hz to 600 Hz.
//
// The mask is median-filtering harmonic/percussive separation: the median of a bin over
// neighbouring frames (T) follows sustained tones, the median of a frame over neighbouring bins
// (F) follows broadband hits, and T^2 / (T^2 + F^2) is the harmonic share. The bass takes that
// share, smoothed over three frames, compressed and shaped by band weights; the kick takes the
// percussive share inside 40-130 Hz.
//
// The work runs in 2 * frames() resumable steps (one short-time frame each: an analysis pass,
// then a synthesis pass), so a caller can report progress and stop between calls to advance().
// All working memory is allocated by create(); stepping allocates nothing. Numbers are single
// precision except three double-precision energy sums, and every expression keeps the order of
// operations written here, so the same input gives the same bytes on every build.
//
// The transforms and medians of a batch of frames are independent of each other and may run on
// several threads; sums and overlap-adds stay in frame order on the calling thread, so the bytes
// do not depend on the number of threads or on how the steps are split into calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkor/result.h"

#include "velkor/separator/wola.h"
#include "velkor/separator/worker_pool.h"

namespace velkor::separator {

inline constexpr std::string_view invalid_stereo_pcm = "Invalid stereo PCM";
inline constexpr std::string_view invalid_minimum_frequency = "Invalid minimum frequency";

// Order of the result planes handed out by Separator::take.
enum class StemKind : std::uint8_t { bass_mono = 0, no_bass_left = 1, no_bass_right = 2, kick_mono = 3 };

// Which signal the masks are computed from and is filtered into the bass and kick planes.
enum class ChannelMode : std::uint8_t {
  Mid = 0,  // the centre-weighted mid signal
  Left = 1,
  Right = 2,
};

// One spectrogram cell: the complex bins of both channels and the magnitude of the cell's
// source value (0 until the analysis pass ends).
struct StereoBin {
  Complex left;
  Complex right;
  float magnitude;
};

// Weight of bins 0 ... bins - 1 (bin k at k * bin_hz): a raised-cosine high-pass from
// 0.75 min_hz to min_hz, a tilt falling by 8 dB from 180 Hz to 400 Hz, and a raised-cosine
// low-pass from 400 Hz to 520 Hz.
std::vector<float> band_weights(float bin_hz, float min_hz, std::size_t bins);

// The median the masks use: the value at index floor(n / 2) of `values` in ascending IEEE 754
// total order (-NaN < -inf < -0 < +0 < +inf < +NaN), so the upper middle for an even count.
// Gives 0 for none.
float total_order_median(std::span<const float> values);

// Threads a separation uses by default: up to four of this machine's cores, at least one.
unsigned default_separation_threads();

class Separator {
 public:
  // Takes over both channels (cleaned in place, never copied). Refuses with invalid_stereo_pcm
  // unless both hold the same non-zero number of samples, 8,000 <= sample_rate <= 96,000 and the
  // length is at most twelve minutes plus 50 ms; then with invalid_minimum_frequency unless
  // 20 <= min_hz <= 65. On refusal both channels are released. With kick_only no bass is made
  // and the channels come back as they went in (cleaned). Throws std::bad_alloc when the working
  // buffers (two planes and the spectrogram, about 1.1 times the input) cannot be made.
  // `threads` (the caller's included) share each batch of steps; 1 runs them all on the caller.
  static Result<Separator> create(std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate,
                                  float min_hz, bool kick_only, unsigned threads = 1);

  // A separator holds hundreds of megabytes; copying one by accident must not compile.
  Separator(const Separator&) = delete;
  Separator& operator=(const Separator&) = delete;
  Separator(Separator&&) noexcept = default;
  Separator& operator=(Separator&&) noexcept = default;
  ~Separator() = default;

  // Runs up to `steps` more steps (saturating) and returns the percentage done: exactly 50 after
  // the analysis pass, exactly 100 at completion and below 100 before it. The call that runs the
  // last step frees the spectrogram and subtracts the bass from the source channel(s).
  float advance(std::uint64_t steps);

  // Moves plane `which` (a StemKind) out of a completed separator; any other value, or a plane
  // already taken, gives an empty vector. Throws std::logic_error("Separation is still running")
  // before completion, a broken contract.
  std::vector<float> take(std::uint8_t which);

  // The signal the masks were computed from, decided by the analysis pass (Mid until then).
  ChannelMode mode() const { return mode_; }

 private:
  // Reads the separator's inner state for tests and benchmarks.
  friend class SeparatorProbe;

  Separator() = default;

  std::uint64_t total_steps() const { return 2 * frames_; }
  unsigned threads() const { return pool_ ? pool_->size() : 1; }
  void analysis_batch(std::uint64_t first, std::uint64_t end);
  void synthesis_batch(std::uint64_t first, std::uint64_t end);
  void decide_mode();
  void magnitude_pass();
  void finish();
  Complex source_value(const StereoBin& cell) const;
  // The harmonic mask of `frame` into `mask` (bins() values), with `scratch` for the medians.
  void compute_mask(std::uint64_t frame, std::int32_t* scratch, float* mask) const;
  // Runs task(index, worker) for index in [0, count) on the pool; throws std::logic_error if one failed.
  template <typename Task>
  void run_batch(std::size_t count, Task&& task);

  std::vector<float> left_;
  std::vector<float> right_;
  std::vector<float> bass_;
  std::vector<float> kick_;
  // One transform and one median scratch per thread; the pool is kept behind a pointer so that
  // moving the separator leaves its threads' state where they expect it.
  std::unique_ptr<WorkerPool> pool_;
  std::vector<Wola> wolas_;
  std::vector<std::int32_t> worker_median_keys_;
  // A batch's masks (frames first - 1 ... end) and its windowed output frames, bass and kick.
  std::vector<float> batch_masks_;
  std::vector<float> batch_frames_;
  std::vector<float> weights_;
  std::vector<StereoBin> spectrogram_;
  // Working space for the medians: magnitudes as total-order keys, so selection compares integers.
  std::vector<std::int32_t> median_keys_;
  std::size_t bins_ = 0;
  std::uint64_t frames_ = 0;
  std::size_t time_half_ = 0;
  std::size_t freq_half_ = 0;
  std::size_t energy_first_ = 0;
  std::size_t energy_end_ = 0;
  std::size_t kick_first_ = 0;
  std::size_t kick_end_ = 0;
  double energy_left_ = 0.0;
  double energy_right_ = 0.0;
  double cross_ = 0.0;
  std::uint64_t step_ = 0;
  float bin_hz_ = 0.0f;
  bool kick_only_ = false;
  ChannelMode mode_ = ChannelMode::Mid;
};

}  // namespace velkor::separator
