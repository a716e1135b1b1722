#pragma once
// The worker of a separation job: runs the separator in small steps, reports each new whole
// percent and stops between steps once the job's cancel flag is set.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "velkor/result.h"

namespace velkor::dsp {

inline constexpr std::string_view separation_cancelled = "Separation cancelled";

// Steps per advance: small enough that a cancel is noticed quickly, large enough that the loop's
// own work is negligible.
inline constexpr std::uint64_t steps_per_advance = 24;

// The four result planes in StemKind order: bass, left without bass, right without bass, kick.
using Planes = std::array<std::vector<float>, 4>;

// What the worker needs of a separator; tests put their own behind it.
class SeparationEngine {
 public:
  virtual ~SeparationEngine() = default;
  // Runs up to `steps` more steps; the percentage done, exactly 100 at the end.
  virtual float advance(std::uint64_t steps) = 0;
  // Moves plane `which` out of a finished engine.
  virtual std::vector<float> take(std::uint8_t which) = 0;
};

using EngineResult = Result<std::unique_ptr<SeparationEngine>>;
// Builds an engine over the two channels (taken over, never copied) or gives its refusal.
using SeparatorFactory =
    std::function<EngineResult(std::vector<float> left, std::vector<float> right, std::uint32_t rate, float min_hz)>;

// The separation core's bass/kick separator.
SeparatorFactory native_separator();

struct RunInput {
  std::vector<float> left;
  std::vector<float> right;
  std::uint32_t rate = 0;
  float min_hz = 0.0f;
};

using CancelFlag = std::shared_ptr<const std::atomic<bool>>;
// Receives each new whole percent; must not throw (a failed send is the receiver's to ignore).
using ProgressFn = std::function<void(std::uint8_t percent)>;

// Runs the whole separation on the calling thread: the planes, or an error (a refusal of the
// factory, or separation_cancelled). Exceptions of the engine pass through to the caller.
Result<Planes> run_separation(RunInput input, const CancelFlag& cancel,
                                                 const SeparatorFactory& factory, const ProgressFn& progress);

}  // namespace velkor::dsp
