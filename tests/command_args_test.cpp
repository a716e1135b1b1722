/*
 * Tests read_arguments, which reads a command's payload against its ArgSpec list into a
 * CommandArgs. It reads one key per spec in list order and names the first failing key in an error
 * shaped "invalid args `key` for command `name`: reason". Unsigned integers must be plain integer
 * literals in range, and f32 takes any number that has a finite float. Booleans and strings take
 * only their own JSON type. Channels need their prefixed string form, and a raw body takes a bytes
 * payload.
 */
#include "commands/command_args.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velkor {
namespace {

using nlohmann::json;

// Parses the text first, so every payload given here must be valid JSON. The sink defaults to
// empty for kinds that send nothing.
Result<CommandArgs> read(std::string_view command, std::span<const ArgSpec> specs, std::string_view payload,
                         const ChannelSink& sink = {}) {
  return read_arguments(command, specs, json::parse(payload), sink);
}

// Success maps to "<accepted>", so a comparison against an expected error text fails with a
// readable value.
std::string error_of(const Result<CommandArgs>& r) { return r ? std::string("<accepted>") : r.error().text; }

struct WholeCase {
  std::string_view payload;
  bool accepted;
  // Checked only when accepted is true.
  std::uint64_t value;
};

TEST(CommandArgs, U32AcceptsOnlyWholeNumbersInRange) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::u32, "rate"}}};
  // The parser keeps integer literals apart from literals written with a fraction or exponent, so
  // 44100.0 and 1e3 are refused though their values are whole. 4294967296 is one past the u32
  // maximum.
  const WholeCase cases[] = {
      {R"({"rate": 0})", true, 0},
      {R"({"rate": 44100})", true, 44100},
      {R"({"rate": 4294967295})", true, 4294967295u},
      {R"({"rate": 4294967296})", false, 0},
      {R"({"rate": 44100.5})", false, 0},
      {R"({"rate": 44100.0})", false, 0},  // whole value, but written with a fraction
      {R"({"rate": 1e3})", false, 0},      // whole value, but written with an exponent
      {R"({"rate": -1})", false, 0},
      {R"({"rate": "10"})", false, 0},
      {R"({"rate": true})", false, 0},
      {R"({"rate": null})", false, 0},
      {R"({"rate": [1]})", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.payload));
    auto r = read("dsp_begin", spec, c.payload);
    ASSERT_EQ(r.ok(), c.accepted) << error_of(r);
    if (c.accepted) {
      EXPECT_EQ(r.value().u32("rate"), c.value);
    } else {
      EXPECT_TRUE(error_of(r).starts_with("invalid args `rate` for command `dsp_begin`: ")) << error_of(r);
    }
  }
}

TEST(CommandArgs, U64AcceptsTheWholeUnsignedRange) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::u64, "frames"}}};
  // A literal one past the 64-bit maximum does not fit an unsigned integer, so the parser stores
  // it as a floating-point number, which is refused like any fraction.
  const WholeCase cases[] = {
      {R"({"frames": 0})", true, 0},
      {R"({"frames": 4294967296})", true, 4294967296ull},
      {R"({"frames": 18446744073709551615})", true, 18446744073709551615ull},
      {R"({"frames": 18446744073709551616})", false, 0},  // past the maximum
      {R"({"frames": -1})", false, 0},
      {R"({"frames": 10.5})", false, 0},
      {R"({"frames": 1E3})", false, 0},
      {R"({"frames": "10"})", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.payload));
    auto r = read("dsp_read", spec, c.payload);
    ASSERT_EQ(r.ok(), c.accepted) << error_of(r);
    if (c.accepted) {
      EXPECT_EQ(r.value().u64("frames"), c.value);
    }
  }
}

TEST(CommandArgs, MismatchReasonsNameTheValueAndTheExpectedKind) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::u32, "id"}}};
  // A wrong JSON type reports "invalid type" with the value. A negative integer is the right type
  // with an out-of-range value, so it reports "invalid value" instead.
  EXPECT_EQ(error_of(read("dsp_cancel", spec, R"({"id": "10"})")),
            "invalid args `id` for command `dsp_cancel`: invalid type: string \"10\", expected u32");
  EXPECT_EQ(error_of(read("dsp_cancel", spec, R"({"id": -1})")),
            "invalid args `id` for command `dsp_cancel`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(error_of(read("dsp_cancel", spec, R"({"id": 44100.5})")),
            "invalid args `id` for command `dsp_cancel`: invalid type: floating point `44100.5`, expected u32");
}

TEST(CommandArgs, F32TakesAnyFiniteNumber) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::f32, "minHz"}}};
  struct Case {
    std::string_view payload;
    bool accepted;
    float value;
  };
  // Numbers convert to the nearest float, so 18446744073709551615 becomes 2^64 as a float. 1e39
  // lies beyond the largest finite float, about 3.4e38, and is refused.
  const Case cases[] = {
      {R"({"minHz": 35})", true, 35.0f},
      {R"({"minHz": 35.5})", true, 35.5f},
      {R"({"minHz": -2})", true, -2.0f},
      {R"({"minHz": 0.1})", true, 0.1f},  // nearest float, not the double
      {R"({"minHz": 18446744073709551615})", true, 18446744073709551615.0f},
      {R"({"minHz": 1e39})", false, 0},  // no finite float near it
      {R"({"minHz": "35"})", false, 0},
      {R"({"minHz": false})", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.payload));
    auto r = read("dsp_begin", spec, c.payload);
    ASSERT_EQ(r.ok(), c.accepted) << error_of(r);
    if (c.accepted) {
      EXPECT_EQ(r.value().f32("minHz"), c.value);
    }
  }
}

TEST(CommandArgs, BoolAcceptsOnlyTrueAndFalse) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::boolean, "commit"}}};
  auto yes = read("project_finish", spec, R"({"commit": true})");
  auto no = read("project_finish", spec, R"({"commit": false})");
  ASSERT_TRUE(yes && no);
  EXPECT_TRUE(yes.value().boolean("commit"));
  EXPECT_FALSE(no.value().boolean("commit"));
  // There is no coercion from numbers, strings or null.
  for (std::string_view bad : {R"({"commit": 1})", R"({"commit": 0})", R"({"commit": "true"})", R"({"commit": null})"}) {
    SCOPED_TRACE(std::string(bad));
    auto r = read("project_finish", spec, bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(error_of(r).starts_with("invalid args `commit` for command `project_finish`: invalid type: "));
  }
}

TEST(CommandArgs, StringIsTakenUnchanged) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::string, "path"}}};
  auto r = read("project_begin", spec, R"({"path": " /tmp/ä b\\c.velkor\u0000x "})");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r.value().string("path"), std::string(" /tmp/ä b\\c.velkor\0x ", 22));
  EXPECT_EQ(error_of(read("project_begin", spec, R"({"path": 5})")),
            "invalid args `path` for command `project_begin`: invalid type: integer `5`, expected a string");
}

TEST(CommandArgs, ChannelMustBeInItsWrittenForm) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::channel, "progress"}}};
  std::vector<std::pair<std::uint32_t, json>> sent;
  ChannelSink sink = [&](std::uint32_t id, json message) { sent.emplace_back(id, std::move(message)); };

  auto r = read("dsp_run", spec, R"({"progress": "__CHANNEL__:4294967295"})", sink);
  ASSERT_TRUE(r) << error_of(r);
  // The channel keeps the parsed id and forwards each sent value, paired with that id, to the sink
  // given to read.
  r.value().channel("progress").send(17);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 4294967295u);
  EXPECT_EQ(sent[0].second, json(17));

  // The id must be plain decimal digits that fit in 32 bits, after an exact, case-sensitive
  // prefix. Empty, signed, padded, non-numeric and too-large ids, and a bare number string, all
  // get one message. dump builds each payload so the string is quoted properly.
  for (std::string_view bad : {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:-1", "__CHANNEL__:+1", "__CHANNEL__: 1",
                               "__CHANNEL__:1 ", "__channel__:1", "__CHANNEL__:4294967296", "7"}) {
    SCOPED_TRACE(std::string(bad));
    auto bad_read = read("dsp_run", spec, json{{"progress", bad}}.dump(), sink);
    EXPECT_EQ(error_of(bad_read), "invalid args `progress` for command `dsp_run`: invalid channel value `" +
                                      std::string(bad) + "`, expected a string in the `__CHANNEL__:ID` format");
  }
  // A non-string value gets the same message, quoting the value itself.
  EXPECT_EQ(error_of(read("dsp_run", spec, R"({"progress": 3})", sink)),
            "invalid args `progress` for command `dsp_run`: invalid channel value `3`, expected a string in the "
            "`__CHANNEL__:ID` format");
}

TEST(CommandArgs, MissingKeyAndBytesPayloadReasons) {
  constexpr std::array<ArgSpec, 3> spec{{{ArgKind::u32, "id"}, {ArgKind::u64, "offset"}, {ArgKind::u64, "frames"}}};
  // Keys are read in spec order and the first missing one is reported. With id present, offset is
  // named; with nothing present, id is.
  EXPECT_EQ(error_of(read("dsp_read", spec, R"({"id": 1, "frames": 5})")),
            "invalid args `offset` for command `dsp_read`: command dsp_read missing required key offset");
  EXPECT_EQ(error_of(read("dsp_read", spec, "{}")),
            "invalid args `id` for command `dsp_read`: command dsp_read missing required key id");

  // A bytes payload has no keys, so the first keyed argument fails with a reason of its own.
  auto raw = read_arguments("dsp_read", spec, std::vector<std::uint8_t>{1, 2, 3}, {});
  EXPECT_EQ(error_of(raw),
            "invalid args `id` for command `dsp_read`: command dsp_read expected a value for key id but the IPC call "
            "used a bytes payload");
}

TEST(CommandArgs, FirstUnreadableKeyWinsAndLaterKeysAreNotRead) {
  constexpr std::array<ArgSpec, 3> spec{{{ArgKind::u32, "id"}, {ArgKind::u32, "rate"}, {ArgKind::u64, "frames"}}};
  // Both rate and frames are wrong; only rate, read first, is named.
  auto r = read("dsp_begin", spec, R"({"frames": "10", "rate": 44100.5, "id": 1})");
  EXPECT_TRUE(error_of(r).starts_with("invalid args `rate` for command `dsp_begin`")) << error_of(r);
}

TEST(CommandArgs, UnnamedMembersAreIgnored) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::u32, "id"}}};
  // Members outside the spec are not read at all, so even an invalid "rate" is accepted.
  auto r = read("dsp_cancel", spec, R"({"id": 3, "extra": "whatever", "rate": -1})");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r.value().u32("id"), 3u);
}

TEST(CommandArgs, RawBodyReachesTheBodyUntouchedAndJsonIsLeftForItToRefuse) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::raw_body, "body"}}};
  std::vector<std::uint8_t> bytes{0, 255, 7};
  auto raw = read_arguments("dsp_upload", spec, bytes, {});
  ASSERT_TRUE(raw) << error_of(raw);
  ASSERT_NE(raw.value().raw_body(), nullptr);
  EXPECT_EQ(*raw.value().raw_body(), bytes);

  // A JSON payload is accepted for a raw-body spec but gives a null raw_body, leaving the command
  // itself to refuse it.
  auto keyed = read("dsp_upload", spec, R"({"id": 1})");
  ASSERT_TRUE(keyed) << error_of(keyed);
  EXPECT_EQ(keyed.value().raw_body(), nullptr);
}

TEST(CommandArgs, AskingForAKeyTheTableDoesNotReadIsAFault) {
  constexpr std::array<ArgSpec, 1> spec{{{ArgKind::u32, "id"}}};
  auto r = read("dsp_cancel", spec, R"({"id": 3, "offset": 4})");
  ASSERT_TRUE(r);
  // Reading a key absent from the spec, or reading a key as a different kind than the spec
  // declares, both throw std::logic_error.
  EXPECT_THROW(r.value().u64("offset"), std::logic_error);
  EXPECT_THROW(r.value().u64("id"), std::logic_error);
}

}  // namespace
}  // namespace velkor
