#pragma once
// The native host of separation jobs (`Dsp`): one job slot behind one mutex. The page opens a job,
// uploads its samples in chunks, runs the separation, reads the four planes back in ranges and
// releases the job; opening a job replaces whatever job exists.
//
// Every method is safe to call from any thread at any time. `run` blocks for the whole
// separation but holds the lock only to start the job and to store its planes, so cancels,
// uploads and reads are never held up by a running separation.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dsp/background_prefault.h"
#include "dsp/separation_run.h"
#include "velkor/result.h"

namespace velkor::dsp {

inline constexpr std::string_view state_unavailable = "DSP state unavailable";
inline constexpr std::string_view invalid_pcm_configuration = "Invalid PCM configuration";
inline constexpr std::string_view track_too_long = "Track exceeds 12 minute limit";
inline constexpr std::string_view no_memory_for_input = "Not enough memory for input";
inline constexpr std::string_view expected_binary_pcm = "Expected binary PCM";
inline constexpr std::string_view invalid_pcm_header = "Invalid PCM header";
inline constexpr std::string_view job_expired = "DSP job expired";
inline constexpr std::string_view upload_closed = "DSP upload already closed";
inline constexpr std::string_view invalid_chunk_size = "Invalid PCM chunk size";
inline constexpr std::string_view result_unavailable = "DSP result unavailable";
inline constexpr std::string_view invalid_result_range = "Invalid result range";
inline constexpr std::string_view already_started = "DSP has already started";
inline constexpr std::string_view incomplete_upload = "Incomplete PCM upload";
inline constexpr std::string_view worker_failed = "DSP worker failed";

// Frames per upload chunk and per read.
inline constexpr std::uint64_t max_chunk_frames = 32768;
// The largest `dsp_upload` body: the id and 32,768 frames of two channels.
inline constexpr std::size_t max_upload_bytes = 4 + 8 * max_chunk_frames;

class Dsp {
 public:
  explicit Dsp(SeparatorFactory factory = native_separator());
  // Owns the mutex the commands share.
  Dsp(const Dsp&) = delete;
  Dsp& operator=(const Dsp&) = delete;
  ~Dsp();

  // Opens job `id` for `frames` stereo frames at `rate` Hz, replacing (and cancelling) any job.
  Result<void> begin(std::uint32_t id, std::uint32_t rate, std::uint64_t frames, float min_hz);
  // Appends one PcmUploadChunk: a little-endian u32 job id, n left then n right samples.
  Result<void> upload(std::span<const std::uint8_t> body);
  // Separates the fully uploaded job `id` on the calling thread, sending each new whole percent to
  // `progress` before returning; the planes stay in the job for `read`.
  Result<void> run(std::uint32_t id, const ProgressFn& progress);
  // A DspReadBlock: frames [offset, offset + frames) of the four planes, one plane after another.
  Result<std::vector<std::uint8_t>> read(std::uint32_t id, std::uint64_t offset, std::uint64_t frames);
  // Releases job `id` and stops its run; any other id leaves the slot alone. Never fails but for
  // the state being unavailable.
  Result<void> cancel(std::uint32_t id);
  // Releases whatever job there is and stops its run: the window is closing.
  void cancel_all();

 private:
  friend class DspTestAccess;

  // Holds the mutex; a body that throws while holding it leaves the state unavailable for good,
  // since it may have stopped halfway through changing the slot.
  class Lock {
   public:
    Lock(Dsp& dsp, std::unique_lock<std::mutex> guard)
        : dsp_(dsp), guard_(std::move(guard)), exceptions_(std::uncaught_exceptions()) {}
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_) dsp_.poisoned_ = true;
    }
    // Ties the mutex to this scope.
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    Dsp& dsp_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_;
  };

  struct Uploading {
    std::vector<float> left;
    std::vector<float> right;
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
    float min_hz = 0.0f;
    // Last, so that it stops before the buffers it touches are freed.
    BackgroundPrefault prefault;
  };
  struct Running {};
  struct Done {
    Planes planes;
  };
  struct Job {
    std::uint32_t id = 0;
    // Ids come from the page and restart when it reloads; the generation tells a job from an
    // older one with the same id, so a late run never stores into a job it did not start.
    std::uint64_t generation = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::variant<Uploading, Running, Done> phase;
  };

  // The lock, or nullopt (already released) when a body once threw while holding it.
  std::optional<Lock> lock();
  Job* current(std::uint32_t id);
  // Takes the job out of the slot and stops its run; the caller frees it after unlocking.
  std::optional<Job> take_job();

  std::mutex mutex_;
  bool poisoned_ = false;                 // under mutex_
  std::optional<Job> slot_;               // under mutex_
  std::uint64_t last_generation_ = 0;     // under mutex_
  const SeparatorFactory factory_;
};

}  // namespace velkor::dsp
