/*
 * Tests playback_fade, a 33-point raised-cosine table that rises from 0 to 1. It also tests
 * fade_table_to_bytes, which encodes that table as little-endian floats, and the dsp_fade command,
 * which returns those bytes through CommandDispatcher without spawning work or posting to the main
 * thread.
 */
#include "dsp/playback_fade.h"

#include "commands/command_dispatcher.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace velkor {
namespace {

float float_at(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  std::uint32_t bits = 0;
  // Builds the word from byte 3 down to byte 0, making byte 3 the most significant, so the bytes
  // are read as little-endian on any host.
  for (int b = 3; b >= 0; --b) bits = (bits << 8) | bytes[index * 4 + static_cast<std::size_t>(b)];
  return std::bit_cast<float>(bits);
}

TEST(PlaybackFade, HasThirtyThreePointsExactlyFromZeroToOne) {
  const auto table = playback_fade();
  ASSERT_EQ(table.size(), 33u);
  // A capacity of exactly 33 shows the table is allocated at its final size.
  EXPECT_EQ(table.capacity(), 33u);
  EXPECT_EQ(table[0], 0.0f);
  // Entry 16 is the midpoint: (1 - cos(16 pi / 32)) / 2 = (1 - 0) / 2 = 0.5.
  EXPECT_EQ(table[16], 0.5f);
  EXPECT_EQ(table[32], 1.0f);
}

TEST(PlaybackFade, FollowsTheRaisedCosineAndRisesMonotonically) {
  const auto table = playback_fade();
  struct Row { std::size_t index; float expected; };
  // Reference values of (1 - cos(i pi / 32)) / 2; single precision leaves a few ulps.
  for (const Row row : {Row{1, 0.0024076f}, Row{8, 0.1464466f}, Row{24, 0.8535534f}}) {
    SCOPED_TRACE(row.index);
    EXPECT_NEAR(table[row.index], row.expected, 1e-6f);
  }
  // Strictly increasing, so no two neighbouring points are equal anywhere along the fade.
  for (std::size_t i = 1; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(table[i - 1], table[i]);
  }
}

TEST(PlaybackFade, ReplyIsTheTableAsLittleEndianFloats) {
  const auto table = playback_fade();
  const auto bytes = fade_table_to_bytes(table);
  // 33 floats of 4 bytes each make 132 bytes.
  ASSERT_EQ(bytes.size(), 132u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(float_at(bytes, i)), std::bit_cast<std::uint32_t>(table[i]));
  }
  // 1.0f is 0x3f800000: the last four bytes must read 00 00 80 3f, whatever the host order.
  const std::uint8_t one[] = {0x00, 0x00, 0x80, 0x3f};
  // Offset 128 is entry 32, and offset 64 below is entry 16, the 0.5 point.
  EXPECT_EQ(std::memcmp(bytes.data() + 128, one, 4), 0);
  const std::uint8_t half[] = {0x00, 0x00, 0x00, 0x3f};
  EXPECT_EQ(std::memcmp(bytes.data() + 64, half, 4), 0);
}

// The fade command needs neither threads nor the desktop: both fail loudly if touched.
class NoRuntime : public TaskRuntime {
 public:
  // Any attempt to defer work fails the test, so a reply that arrives at all must have been sent
  // inline from dispatch.
  void spawn(std::function<void()>) override { ADD_FAILURE() << "dsp_fade must run inline"; }
  void post_to_main(std::function<void()>) override { ADD_FAILURE() << "dsp_fade must answer inline"; }
};

class NoShell : public SystemShell {
 public:
  bool open_uri(const std::string&) override { return false; }
};

TEST(PlaybackFade, DspFadeRepliesTheTableInlineWhateverThePayload) {
  AppState state;
  NoRuntime runtime;
  NoShell shell;
  // The empty braces are the dispatcher's callback argument, which the fade command does not need.
  CommandDispatcher dispatcher{state, runtime, {}, shell};
  const auto expected = fade_table_to_bytes(playback_fade());
  // An empty object, an object with an id, and a binary payload must all produce the same table.
  const CommandPayload payloads[] = {
      nlohmann::json::object(),
      nlohmann::json{{"id", 3}},
      std::vector<std::uint8_t>{1, 2, 3},
  };
  for (const auto& payload : payloads) {
    std::vector<CommandReply> replies;
    dispatcher.dispatch("dsp_fade", payload, [&](CommandReply r) { replies.push_back(std::move(r)); });
    // Exactly one reply per dispatch, and it must carry bytes; on failure the error text is
    // printed.
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].kind, CommandReply::Kind::bytes) << replies[0].error;
    EXPECT_EQ(replies[0].bytes.size(), 132u);
    EXPECT_EQ(replies[0].bytes, expected);
  }
}

}  // namespace
}  // namespace velkor
