#include "dsp/background_prefault.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace velkor::dsp {
namespace {

std::span<std::byte> bytes_of(std::vector<std::uint32_t>& values) {
  return {reinterpret_cast<std::byte*>(values.data()), values.capacity() * sizeof(std::uint32_t)};
}

TEST(BackgroundPrefault, LeavesWhatIsWrittenMeanwhileAsItWas) {
  // Eight huge pages each, part of it written before the thread starts and part while it runs.
  constexpr std::size_t count = 4u << 20;
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> second;
  first.reserve(count);
  second.reserve(count);
  for (std::uint32_t i = 0; i < count / 2; ++i) first.push_back(i * 2654435761u);
  BackgroundPrefault prefault({bytes_of(first), bytes_of(second)});
  for (std::uint32_t i = 0; i < count; ++i) second.push_back(i ^ 0x5a5a5a5au);
  for (std::uint32_t i = count / 2; i < count; ++i) first.push_back(i * 2654435761u);
  prefault.stop();
  for (std::uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(first[i], i * 2654435761u) << i;
    ASSERT_EQ(second[i], i ^ 0x5a5a5a5au) << i;
  }
}

TEST(BackgroundPrefault, StopsBeforeItsBuffersGo) {
  // Stopped by `stop`, by moving another over it and by its end, each soon after it started on 64
  // MiB: every way returns (the thread ends between pieces) before the buffer is freed.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    auto buffer = std::make_unique<std::vector<std::byte>>();
    buffer->reserve(64u << 20);
    {
      BackgroundPrefault prefault({{buffer->data(), buffer->capacity()}});
      if (way == 0) prefault.stop();
      if (way == 1) prefault = BackgroundPrefault();
    }
    buffer.reset();
  }
  BackgroundPrefault never;
  never.stop();
}

}  // namespace
}  // namespace velkor::dsp
