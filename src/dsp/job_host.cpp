#include "dsp/job_host.h"

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "dsp/pcm_bytes.h"
#include "velkor/separator/huge_pages.h"

namespace velkor::dsp {

namespace {

constexpr std::uint32_t lowest_rate = 8000;
constexpr std::uint32_t highest_rate = 96000;
constexpr float lowest_min_hz = 20.0f;
constexpr float highest_min_hz = 65.0f;

// Twelve minutes plus 50 ms, in whole frames at `rate`.
std::uint64_t longest_track_frames(std::uint32_t rate) {
  return 720 * static_cast<std::uint64_t>(rate) + rate / 20;
}

std::uint32_t u32_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

Dsp::Dsp(SeparatorFactory factory) : factory_(std::move(factory)) {}

Dsp::~Dsp() = default;

std::optional<Dsp::Lock> Dsp::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (poisoned_) return std::nullopt;
  return std::optional<Lock>(std::in_place, *this, std::move(guard));
}

Dsp::Job* Dsp::current(std::uint32_t id) { return slot_ && slot_->id == id ? &*slot_ : nullptr; }

std::optional<Dsp::Job> Dsp::take_job() {
  if (!slot_) return std::nullopt;
  // A running worker keeps its own share of the flag and sees it set.
  slot_->cancel->store(true);
  return std::exchange(slot_, std::nullopt);
}

Result<void> Dsp::begin(std::uint32_t id, std::uint32_t rate, std::uint64_t frames, float min_hz) {
  const bool min_hz_ok = min_hz >= lowest_min_hz && min_hz <= highest_min_hz;  // NaN fails both
  if (rate < lowest_rate || rate > highest_rate || frames < 1 || !min_hz_ok) {
    return Error{ErrorCode::invalid_input, invalid_pcm_configuration};
  }
  if (frames > longest_track_frames(rate)) return Error{ErrorCode::invalid_input, track_too_long};

  // The old job goes first, so its memory is free for the new one; it is released, and the new
  // input reserved, with the lock let go: other calls are not held up by hundreds of megabytes.
  std::optional<Job> replaced;
  {
    auto lock = this->lock();
    if (!lock) return Error{ErrorCode::unavailable, state_unavailable};
    replaced = take_job();
  }
  replaced.reset();

  Uploading input;
  try {
    input.left.reserve(frames);
    input.right.reserve(frames);
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::no_memory, no_memory_for_input};
  } catch (const std::length_error&) {
    return Error{ErrorCode::no_memory, no_memory_for_input};
  }
  // The uploads write every page of the input once; huge pages make that first touch cheaper, and
  // a thread of its own takes it on while the first chunks are still on their way.
  const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
  separator::prefer_huge_pages(input.left.data(), bytes);
  separator::prefer_huge_pages(input.right.data(), bytes);
  input.prefault = BackgroundPrefault({{reinterpret_cast<std::byte*>(input.left.data()), bytes},
                                       {reinterpret_cast<std::byte*>(input.right.data()), bytes}});
  input.frames = frames;
  input.rate = rate;
  input.min_hz = min_hz;

  {
    auto lock = this->lock();
    if (!lock) return Error{ErrorCode::unavailable, state_unavailable};
    // A job opened meanwhile by another call is replaced too, as any job is.
    replaced = take_job();
    slot_.emplace(Job{id, ++last_generation_, std::make_shared<std::atomic<bool>>(false), std::move(input)});
  }
  return {};
}

Result<void> Dsp::upload(std::span<const std::uint8_t> body) {
  const std::size_t size = body.size();
  if (size < 4) return Error{ErrorCode::invalid_input, invalid_pcm_header};

  auto lock = this->lock();
  if (!lock) return Error{ErrorCode::unavailable, state_unavailable};
  Job* job = current(u32_le(body.data()));
  if (!job) return Error{ErrorCode::not_found, job_expired};
  auto* input = std::get_if<Uploading>(&job->phase);
  if (!input) return Error{ErrorCode::conflict, upload_closed};

  const std::size_t data_bytes = size - 4;
  const std::uint64_t n = data_bytes / 8;
  const std::uint64_t uploaded = input->left.size();
  // Compared as a difference: uploaded never passes frames, so nothing can overflow.
  if (data_bytes % 8 != 0 || n == 0 || n > max_chunk_frames || n > input->frames - uploaded) {
    return Error{ErrorCode::invalid_input, invalid_chunk_size};
  }
  const std::size_t half = static_cast<std::size_t>(n) * 4;
  decode_pcm_f32le(input->left, body.subspan(4, half));
  decode_pcm_f32le(input->right, body.subspan(4 + half, half));
  return {};
}

Result<void> Dsp::run(std::uint32_t id, const ProgressFn& progress) {
  RunInput input;
  std::shared_ptr<const std::atomic<bool>> cancel;
  std::uint64_t generation = 0;
  std::uint64_t frames = 0;
  BackgroundPrefault prefault;
  {
    auto lock = this->lock();
    if (!lock) return Error{ErrorCode::unavailable, state_unavailable};
    Job* job = current(id);
    if (!job) return Error{ErrorCode::not_found, job_expired};
    auto* uploading = std::get_if<Uploading>(&job->phase);
    if (!uploading) return Error{ErrorCode::conflict, already_started};
    if (uploading->left.size() != uploading->frames) return Error{ErrorCode::conflict, incomplete_upload};
    prefault = std::move(uploading->prefault);
    input = RunInput{std::move(uploading->left), std::move(uploading->right), uploading->rate, uploading->min_hz};
    frames = uploading->frames;
    job->phase = Running{};
    cancel = job->cancel;
    generation = job->generation;
  }

  // Long done by now (every page has been uploaded), but the separator is about to write there.
  prefault.stop();

  // No lock from here until the planes are stored: the page may cancel or replace the job.
  std::optional<Result<Planes>> outcome;
  try {
    outcome.emplace(run_separation(std::move(input), cancel, factory_, progress));
  } catch (...) {
    // A broken worker fails its own job only; the job stays Running until the page releases it.
    return Error{ErrorCode::internal, worker_failed};
  }
  if (!*outcome) return outcome->error();
  Planes& planes = outcome->value();
  // dsp_read serves every plane over the length of the first; a short plane would be read past.
  for (const auto& plane : planes) {
    if (plane.size() != frames) return Error{ErrorCode::internal, worker_failed};
  }

  auto lock = this->lock();
  if (!lock) return Error{ErrorCode::unavailable, state_unavailable};
  Job* job = current(id);
  if (!job || job->generation != generation) return Error{ErrorCode::not_found, job_expired};
  job->phase = Done{std::move(planes)};
  return {};
}

Result<std::vector<std::uint8_t>> Dsp::read(std::uint32_t id, std::uint64_t offset, std::uint64_t frames) {
  auto lock = this->lock();
  if (!lock) return Error{ErrorCode::unavailable, state_unavailable};
  Job* job = current(id);
  if (!job) return Error{ErrorCode::not_found, job_expired};
  auto* done = std::get_if<Done>(&job->phase);
  if (!done) return Error{ErrorCode::conflict, result_unavailable};
  const std::uint64_t length = done->planes[0].size();
  // Checked without forming offset + frames, which could wrap.
  if (frames == 0 || frames > max_chunk_frames || offset > length || frames > length - offset) {
    return Error{ErrorCode::invalid_input, invalid_result_range};
  }

  std::vector<std::uint8_t> block;
  block.reserve(static_cast<std::size_t>(16 * frames));
  for (const auto& plane : done->planes) {
    append_f32le_bytes(block, std::span<const float>(plane).subspan(offset, frames));
  }
  return block;
}

Result<void> Dsp::cancel(std::uint32_t id) {
  std::optional<Job> released;
  {
    auto lock = this->lock();
    if (!lock) return Error{ErrorCode::unavailable, state_unavailable};
    if (current(id)) released = take_job();
  }
  return {};
}

void Dsp::cancel_all() {
  std::optional<Job> released;
  {
    // Even an unavailable state must let a running worker stop: the mutex itself is sound.
    std::lock_guard<std::mutex> guard(mutex_);
    released = take_job();
  }
}

}  // namespace velkor::dsp
