// The command-line separator, run as a user runs it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "velkor/separator/wav_file.h"

namespace sep = velkor::separator;
namespace fs = std::filesystem;

namespace {

// Outcome of one run of the tool: its exit code, and the directory it was told to write its stems
// into.
struct ToolRun {
  int status = -1;  // the exit status, or -1 when the tool ended by a signal (an abort)
  fs::path out;
};

// Writes the two channels as an 8,000 Hz float WAV in a temp directory named after the case, then
// runs the tool through the shell with stderr discarded.
ToolRun separate(const std::vector<float>& left, const std::vector<float>& right, const std::string& name) {
  const fs::path work = fs::path(::testing::TempDir()) / ("velkor-separate-" + name);
  // Removed first so that stems left by an earlier run can't satisfy the checks.
  fs::remove_all(work);
  fs::create_directories(work);
  const std::span<const float> planes[] = {left, right};
  EXPECT_TRUE(sep::write_float_wav(work / "in.wav", 8000, planes).ok());
  const std::string command = std::string("'") + VELKOR_SEPARATE_TOOL + "' '" + (work / "in.wav").string() + "' '" +
                              (work / "out").string() + "' 2>/dev/null";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status; WIFEXITED is false when a signal ended the tool.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, work / "out"};
}

}  // namespace

TEST(SeparateTool, VeryLoudFiniteInputGivesFiniteStems) {
  std::vector<float> spike(8000, 0.0f);
  // 1e30 is finite but far beyond full scale, and the right channel is a constant -1e20.
  spike[4000] = 1e30f;
  const ToolRun run = separate(spike, std::vector<float>(8000, -1e20f), "loud");
  ASSERT_EQ(run.status, 0);
  for (const char* stem : {"bass.wav", "no_bass.wav", "kick.wav"}) {
    SCOPED_TRACE(stem);
    auto read = sep::read_wav(run.out / stem, 8000);
    ASSERT_TRUE(read.ok());
    const auto& audio = read.value();
    EXPECT_EQ(audio.left.size(), 8000u);
    for (const auto* plane : {&audio.left, &audio.right}) {
      for (float x : *plane) ASSERT_TRUE(std::isfinite(x));
    }
  }
}
