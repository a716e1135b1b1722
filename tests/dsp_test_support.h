#pragma once
// Helpers shared by the separation job tests: upload chunks, a scripted engine and a gate that
// holds a worker inside advance() until the test lets it go.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/job_host.h"

namespace velkor::dsp {

// Reaches the lock from a test, to leave the state the way a body that throws under it would.
class DspTestAccess {
 public:
  static void throw_while_locked(Dsp& dsp) {
    auto lock = dsp.lock();
    throw std::runtime_error("broken invariant under the lock");
  }
};

namespace testing_support {

inline std::vector<std::uint8_t> chunk(std::uint32_t id, const float* left, const float* right, std::size_t n) {
  std::vector<std::uint8_t> body(4 + 8 * n);
  for (int b = 0; b < 4; ++b) body[b] = static_cast<std::uint8_t>(id >> (8 * b));
  std::memcpy(body.data() + 4, left, 4 * n);
  std::memcpy(body.data() + 4 + 4 * n, right, 4 * n);
  return body;
}

inline std::vector<std::uint8_t> chunk(std::uint32_t id, const std::vector<float>& left,
                                       const std::vector<float>& right) {
  return chunk(id, left.data(), right.data(), left.size());
}

// A body of `frames` frames of silence, or of any byte length for the size checks.
inline std::vector<std::uint8_t> body_of_bytes(std::uint32_t id, std::size_t bytes) {
  std::vector<std::uint8_t> body(bytes, 0);
  for (std::size_t b = 0; b < 4 && b < bytes; ++b) body[b] = static_cast<std::uint8_t>(id >> (8 * b));
  return body;
}

inline std::vector<float> ramp(std::size_t n, float scale) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(i % 977) / 977.0f - 0.5f * scale;
  return v;
}

// Uploads both channels in chunks of at most 32,768 frames; false at the first refusal.
inline bool upload_all(Dsp& dsp, std::uint32_t id, const std::vector<float>& left, const std::vector<float>& right) {
  for (std::size_t start = 0; start < left.size(); start += max_chunk_frames) {
    const std::size_t n = std::min<std::size_t>(max_chunk_frames, left.size() - start);
    if (!dsp.upload(chunk(id, left.data() + start, right.data() + start, n))) return false;
  }
  return true;
}

// Holds one thread inside a call until the test releases it.
class Gate {
 public:
  void enter_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void wait_until_entered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

struct EngineScript {
  std::uint64_t total_steps = 10;
  std::uint64_t hold_in_call = 0;   // 1-based advance() call that waits at the gate (before its work)
  std::uint64_t throw_in_call = 0;  // 1-based advance() call that throws
  bool short_plane = false;         // plane 3 comes back one sample short
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

// Planes that are easy to predict: left + right, left, right, left - right.
class ScriptedEngine final : public SeparationEngine {
 public:
  ScriptedEngine(std::vector<float> left, std::vector<float> right, EngineScript script)
      : left_(std::move(left)), right_(std::move(right)), script_(std::move(script)) {}

  float advance(std::uint64_t steps) override {
    ++calls_;
    if (calls_ == script_.throw_in_call) throw std::runtime_error("engine fault");
    if (calls_ == script_.hold_in_call) script_.gate->enter_and_wait();
    done_ = std::min(script_.total_steps, done_ + steps);
    return static_cast<float>(100.0 * static_cast<double>(done_) / static_cast<double>(script_.total_steps));
  }

  std::vector<float> take(std::uint8_t which) override {
    std::vector<float> plane(left_.size());
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = expected_sample(which, left_[i], right_[i]);
    if (which == 3 && script_.short_plane) plane.pop_back();
    return plane;
  }

  static float expected_sample(std::uint8_t which, float left, float right) {
    switch (which) {
      case 0: return left + right;
      case 1: return left;
      case 2: return right;
      default: return left - right;
    }
  }

 private:
  std::vector<float> left_;
  std::vector<float> right_;
  EngineScript script_;
  std::uint64_t calls_ = 0;
  std::uint64_t done_ = 0;
};

inline SeparatorFactory scripted(EngineScript script) {
  return [script](std::vector<float> left, std::vector<float> right, std::uint32_t, float) -> EngineResult {
    return EngineResult(std::make_unique<ScriptedEngine>(std::move(left), std::move(right), script));
  };
}

}  // namespace testing_support
}  // namespace velkor::dsp
