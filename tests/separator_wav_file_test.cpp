/*
 * Exercises read_wav and write_float_wav on files in a fresh directory for each test. pcm_wav
 * builds little-endian PCM WAV bytes by hand, with an odd-sized LIST chunk before the data. The
 * tests cover a float round trip, scaling of 8-, 16-, 24- and 32-bit PCM, copying mono into both
 * planes, exact refusal texts and a data size cut to the bytes present. On a failed write, the old
 * file must be left unchanged.
 */
#include "velkor/separator/wav_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sep = velkor::separator;
namespace fs = std::filesystem;

namespace {

class WavFile : public testing::Test {
 protected:
  // The directory name joins gtest's random seed with the test name, so different tests get
  // separate folders. Any leftover folder from an earlier run is removed first.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velkor-wav-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the bytes as a binary file, replacing any file of that name. Several cases reuse one
  // name in turn.
  fs::path write_bytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

// Appends the lowest `bytes` bytes of v, least significant first. For example, put(out, 0x1234, 2)
// appends 0x34 then 0x12. A negative sample cast to uint32 keeps its two's-complement low bytes,
// so -1 at 16 bits becomes FF FF.
void put(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
// Copies exactly four characters, with no terminator.
void put_tag(std::vector<unsigned char>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

// A PCM WAV with an extra chunk before the data, as many editors write.
std::vector<unsigned char> pcm_wav(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate,
                                   const std::vector<std::int32_t>& samples, std::uint16_t format = 1) {
  std::vector<unsigned char> data;
  for (std::int32_t s : samples) put(data, static_cast<std::uint32_t>(s), bits / 8);
  std::vector<unsigned char> out;
  put_tag(out, "RIFF");
  // The RIFF size is 4 for "WAVE", 24 for the fmt chunk (8 header + 16 body), 14 for the LIST
  // chunk (8 + 5 + 1 pad), 8 for the data header, and the data bytes.
  put(out, static_cast<std::uint32_t>(4 + 24 + 14 + 8 + data.size()), 4);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put(out, 16, 4);
  put(out, format, 2);
  put(out, channels, 2);
  put(out, rate, 4);
  // Byte rate is rate * channels * bytes per sample. Block align on the next line is the size of
  // one frame of all channels.
  put(out, rate * channels * bits / 8, 4);
  put(out, channels * bits / 8, 2);
  put(out, bits, 2);
  put_tag(out, "LIST");
  put(out, 5, 4);  // an odd size: the chunk is padded to an even length
  for (char c : std::string("abcde")) out.push_back(static_cast<unsigned char>(c));
  out.push_back(0);
  put_tag(out, "data");
  put(out, static_cast<std::uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST_F(WavFile, FloatRoundTripKeepsEveryBit) {
  const std::vector<float> left = {0.0f, -1.5f, 1e-40f, 0.25f, -0.0f};
  const std::vector<float> right = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  const std::span<const float> planes[] = {left, right};
  ASSERT_TRUE(sep::write_float_wav(dir_ / "x.wav", 22050, planes).ok());
  // The writer goes through a ".part" file, and none remains after a successful write.
  EXPECT_FALSE(fs::exists(dir_ / "x.wav.part"));
  // The second argument is the frame limit. The "too long" case shows that 3 frames against a
  // limit of 2 are refused.
  auto read = sep::read_wav(dir_ / "x.wav", 100);
  auto& audio = read.value();
  EXPECT_EQ(audio.sample_rate, 22050u);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.left, left);
  EXPECT_EQ(audio.right, right);
}

TEST_F(WavFile, ReadsPcmDepthsAndCopiesMonoToBothPlanes) {
  struct Case {
    const char* name;
    std::uint16_t channels, bits;
    std::vector<std::int32_t> samples;
    std::vector<float> left, right;
  };
  // PCM is scaled by 2^(bits-1): at 16 bits, -32768 gives -1 and 16384 gives 0.5. 8-bit samples
  // are unsigned around 128, so 0 gives -1 and 192 gives 64/128 = 0.5. Stereo samples alternate
  // left and right.
  const Case cases[] = {
      {"16-bit stereo", 2, 16, {-32768, 16384, 32767, -1}, {-1.0f, 32767.0f / 32768.0f}, {0.5f, -1.0f / 32768.0f}},
      {"16-bit mono", 1, 16, {8192, -8192}, {0.25f, -0.25f}, {0.25f, -0.25f}},
      {"24-bit mono", 1, 24, {-8388608, 4194304}, {-1.0f, 0.5f}, {-1.0f, 0.5f}},
      {"8-bit mono", 1, 8, {0, 192}, {-1.0f, 0.5f}, {-1.0f, 0.5f}},
      {"32-bit stereo", 2, 32, {-2147483647 - 1, 1073741824}, {-1.0f}, {0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write_bytes("pcm.wav", pcm_wav(c.channels, c.bits, 8000, c.samples));
    auto read = sep::read_wav(path, 100);
    ASSERT_TRUE(read.ok()) << read.error().text;
    const auto& audio = read.value();
    EXPECT_EQ(audio.sample_rate, 8000u);
    EXPECT_EQ(audio.left, c.left);
    EXPECT_EQ(audio.right, c.right);
  }
}

TEST_F(WavFile, RefusesWhatItCannotRead) {
  std::vector<unsigned char> truncated = pcm_wav(2, 16, 8000, {1, 2, 3, 4});
  // Byte 54 is the low byte of the data size: 4+4+4 for the RIFF header, 24 for fmt, 14 for LIST,
  // and 4 for the "data" tag. Setting it to 100 claims more than the 8 bytes present, and the
  // reader keeps the two stereo frames that exist.
  truncated[4 + 4 + 4 + 24 + 14 + 4] = 100;  // a data size past the end is cut to what is there
  std::vector<unsigned char> no_data = pcm_wav(1, 16, 8000, {});
  // Dropping the last 8 bytes removes the empty data chunk's header, leaving a file with no data
  // chunk at all.
  no_data.resize(no_data.size() - 8);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint64_t max_frames;
    std::string expected;
  };
  // An empty expected text marks a case that must be read successfully. Format code 3 with 32 bits
  // is accepted, while code 6 is refused.
  const Case cases[] = {
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 100, "Not a WAV file"},
      {"three channels", pcm_wav(3, 16, 8000, {1, 2, 3}), 100, "Only mono or stereo WAV files are supported"},
      {"32-bit float", pcm_wav(1, 32, 8000, {0x3F800000}, 3), 100, ""},
      {"A-law", pcm_wav(1, 8, 8000, {1}, 6), 100, "Unsupported WAV sample format"},
      {"too long", pcm_wav(1, 16, 8000, {1, 2, 3}), 2, "WAV file is too long"},
      {"no data chunk", no_data, 100, "WAV file has no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = sep::read_wav(write_bytes("bad.wav", c.bytes), c.max_frames);
    if (c.expected.empty()) {
      EXPECT_TRUE(read.ok());
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().text, c.expected);
    }
  }
  auto read = sep::read_wav(write_bytes("short.wav", truncated), 100);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().left.size(), 2u);
  // A path that does not exist reports an error instead of throwing.
  EXPECT_FALSE(sep::read_wav(dir_ / "missing.wav", 100).ok());
}

TEST_F(WavFile, ReadsTheSongFixtures) {
  // VELKOR_FIXTURES_DIR comes from the build. The test skips when the fixture is absent. 264600
  // frames at 22050 Hz is 12 seconds.
  const fs::path mix = fs::path(VELKOR_FIXTURES_DIR) / "songs" / "modern_motion" / "mix.wav";
  if (!fs::exists(mix)) GTEST_SKIP() << "no fixtures at " << mix;
  auto read = sep::read_wav(mix, 1u << 30);
  const auto& audio = read.value();
  EXPECT_EQ(audio.sample_rate, 22050u);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.left.size(), 264600u);
}

// Two writes fail here: channels of unequal length and a folder that does not exist. Neither may
// change the earlier file's size.
TEST_F(WavFile, FailedWriteLeavesTheOldFileInPlace) {
  const std::vector<float> one = {1.0f};
  const std::span<const float> planes[] = {one};
  const fs::path target = dir_ / "keep.wav";
  ASSERT_TRUE(sep::write_float_wav(target, 8000, planes).ok());
  const auto size_before = fs::file_size(target);
  const std::vector<float> shorter = {};
  const std::span<const float> uneven[] = {one, shorter};
  EXPECT_EQ(sep::write_float_wav(target, 8000, uneven).error().text, "WAV channels differ in length");
  EXPECT_FALSE(sep::write_float_wav(dir_ / "no-such-dir" / "x.wav", 8000, planes).ok());
  EXPECT_EQ(fs::file_size(target), size_before);
}

}  // namespace
