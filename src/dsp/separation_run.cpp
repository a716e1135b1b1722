/*
 * Drives one separation to its end. The factory builds an engine from the input planes, and
 * run_separation advances it in fixed batches, checking the shared cancel flag before each one. It
 * reports each rise in whole percent and takes the planes once progress reaches 100.
 * native_separator is the factory that wraps separator::Separator behind the SeparationEngine
 * interface.
 */
#include "dsp/separation_run.h"

#include <utility>

#include "velkor/separator/separator.h"

namespace velkor::dsp {

namespace {

class NativeEngine final : public SeparationEngine {
 public:
  explicit NativeEngine(separator::Separator separator) : separator_(std::move(separator)) {}
  float advance(std::uint64_t steps) override { return separator_.advance(steps); }
  std::vector<float> take(std::uint8_t which) override { return separator_.take(which); }

 private:
  separator::Separator separator_;
};

// A relaxed load is enough: the flag only asks the loop to stop, and no data is read through it.
bool cancelled(const CancelFlag& cancel) { return cancel->load(std::memory_order_relaxed); }

// The percentage as a whole number: below 0 counts as 0, above 255 as 255, fractions dropped.
std::uint8_t whole_percent(float p) {
  // The negated test also sends NaN to 0; for example, 41.7 becomes 41.
  if (!(p > 0.0f)) return 0;
  if (p >= 255.0f) return 255;
  return static_cast<std::uint8_t>(p);
}

}  // namespace

SeparatorFactory native_separator() {
  return [](std::vector<float> left, std::vector<float> right, std::uint32_t rate,
            float min_hz) -> EngineResult {
    // The separator shares each batch of steps among a few threads; its bytes do not depend on them.
    auto made = separator::Separator::create(std::move(left), std::move(right), rate, min_hz, false,
                                             separator::default_separation_threads());
    if (!made) return made.error();
    return EngineResult(std::make_unique<NativeEngine>(std::move(made).value()));
  };
}

Result<Planes> run_separation(RunInput input, const CancelFlag& cancel, const SeparatorFactory& factory,
                              const ProgressFn& progress) {
  const Error stopped{ErrorCode::cancelled, separation_cancelled};
  // Checked before the engine is built, so a job cancelled before starting skips construction.
  if (cancelled(cancel)) return stopped;
  auto made = factory(std::move(input.left), std::move(input.right), input.rate, input.min_hz);
  if (!made) return made.error();
  auto engine = std::move(made).value();

  std::uint8_t last = 0;
  for (;;) {
    // Checked before every batch, so a cancel takes effect within one advance of steps_per_advance
    // steps.
    if (cancelled(cancel)) return stopped;
    const float p = engine->advance(steps_per_advance);
    const std::uint8_t q = whole_percent(p);
    // Only a rise is sent: repeated values such as 41, 41 produce one send, and a lower value is
    // ignored.
    if (q > last) {
      progress(q);
      last = q;
    }
    if (p >= 100.0f) break;
  }
  Planes planes;
  // Each plane is moved out of the engine by index, in order.
  for (std::uint8_t k = 0; k < planes.size(); ++k) planes[k] = engine->take(k);
  return planes;
}

}  // namespace velkor::dsp
