/*
 * Tests the table of open file handles, which opens only paths that a PickedPaths scope admitted.
 * Each test gets a fresh temporary folder. FileHandles is built over the fixture's scope, so a
 * path must pass admit_for_read or admit_for_save before open accepts it. The tests cover open,
 * bounded reads, close and close_all. They check the error texts exported as constants, the
 * per-read length limit, handle numbers that keep growing after close_all, and the cap on files
 * open at once.
 */
#include "files/file_handles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velkor::FileHandles;
using velkor::PickedPaths;

// Each byte depends on its position, and the i / 251 term shifts the pattern so it does not repeat
// every 256 bytes. A read that skips, repeats or reorders bytes then fails the comparison.
std::vector<std::uint8_t> pattern_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
  return bytes;
}

class FileHandlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so pattern ends up holding the name of the folder it
    // created; the ASSERT stops SetUp if no folder could be made.
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-handles-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // Removes the folder together with everything the test wrote into it.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = folder_ + "/" + name;
    // The ofstream is a temporary that closes at the end of this statement, so the file is
    // complete before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string folder_;
  PickedPaths scope_;
  // Members are built in declaration order, so handles_ gets a scope_ that already exists.
  FileHandles handles_{scope_};
};

TEST_F(FileHandlesTest, ReadsAPickedFileInOrderUpToItsEnd) {
  // 1000 bytes beyond one full read: the reads below return max_read_bytes, then 600, then 400,
  // then nothing, which together give back the whole file.
  const auto content = pattern_bytes(velkor::max_read_bytes + 1000);
  const std::string path = write_file("song.wav", content);
  ASSERT_TRUE(scope_.admit_for_read(path));

  auto handle = handles_.open(path);
  ASSERT_TRUE(handle) << handle.error().text;
  std::vector<std::uint8_t> back;
  for (std::size_t asked : {velkor::max_read_bytes, std::size_t{600}, std::size_t{600}, std::size_t{600}}) {
    auto bytes = handles_.read(*handle, asked);
    ASSERT_TRUE(bytes) << bytes.error().text;
    back.insert(back.end(), bytes->begin(), bytes->end());
  }
  EXPECT_EQ(back, content);  // the last read found the end: no bytes
  EXPECT_TRUE(handles_.close(*handle));
  EXPECT_EQ(handles_.open_count(), 0u);
}

TEST_F(FileHandlesTest, SavedPathsAreReadableToo) {
  // A path admitted only through the save dialog must open for reading as well.
  const std::string path = write_file("take.velkor", pattern_bytes(10));
  ASSERT_TRUE(scope_.admit_for_save(path));
  EXPECT_TRUE(handles_.open(path));
}

TEST_F(FileHandlesTest, RefusesWhatWasNotPickedOrIsNoRegularFile) {
  const std::string picked = write_file("picked.wav", pattern_bytes(10));
  const std::string neighbour = write_file("neighbour.wav", pattern_bytes(10));
  const std::string folder = folder_ + "/sub";
  const std::string pipe = folder_ + "/pipe";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Every path except the neighbour is admitted, so these refusals come from the exact-path match
  // or from the file itself and not from a missing admission.
  for (const auto& path : {picked, folder, pipe, folder_ + "/gone.wav", std::string("/dev/zero")})
    scope_.admit_for_read(path);

  const std::string not_picked(velkor::path_not_picked_text);
  const std::string not_regular(velkor::not_regular_file_text);
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {neighbour, not_picked},
           {folder_ + "/./picked.wav", not_picked},
           {"picked.wav", not_picked},
           {folder, not_regular},
           {pipe, not_regular},  // and without blocking for a writer
           {"/dev/zero", not_regular},
           {folder_ + "/gone.wav", "Could not open the file: No such file or directory"},
       }) {
    SCOPED_TRACE(c.path);
    auto handle = handles_.open(c.path);
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error().text, c.error);
  }
  EXPECT_EQ(handles_.open_count(), 0u);
}

TEST_F(FileHandlesTest, ReadLengthsAndHandlesAreChecked) {
  const std::string path = write_file("song.wav", pattern_bytes(10));
  scope_.admit_for_read(path);
  auto handle = handles_.open(path);
  ASSERT_TRUE(handle);

  // Zero and max_read_bytes + 1 are both refused with the same text, so a valid length runs from 1
  // to max_read_bytes.
  for (std::size_t length : {std::size_t{0}, velkor::max_read_bytes + 1}) {
    auto bytes = handles_.read(*handle, length);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().text, velkor::read_length_text);
  }
  // One past the only issued handle was never handed out, so it counts as unknown, just like a
  // closed handle below.
  EXPECT_EQ(handles_.read(*handle + 1, 4).error().text, velkor::unknown_handle_text);
  ASSERT_TRUE(handles_.close(*handle));
  EXPECT_EQ(handles_.read(*handle, 4).error().text, velkor::unknown_handle_text);
  EXPECT_EQ(handles_.close(*handle).error().text, velkor::unknown_handle_text);
}

TEST_F(FileHandlesTest, HandlesAreNeverReusedAndCloseAllEndsEveryOne) {
  const std::string path = write_file("song.wav", pattern_bytes(10));
  scope_.admit_for_read(path);
  auto first = handles_.open(path);
  auto second = handles_.open(path);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);

  // close_all must end every handle at once, and a handle it ended reads as unknown.
  handles_.close_all();
  EXPECT_EQ(handles_.open_count(), 0u);
  EXPECT_FALSE(handles_.read(*first, 4));
  auto third = handles_.open(path);
  ASSERT_TRUE(third);
  // Numbering carries on after close_all instead of starting again, so a stale handle can never
  // reach a newer file.
  EXPECT_GT(*third, *second);
}

TEST_F(FileHandlesTest, LimitsHowManyFilesStayOpen) {
  const std::string path = write_file("song.wav", pattern_bytes(10));
  scope_.admit_for_read(path);
  // Each open counts toward the cap even when it is the same path, so max_open_files opens fill
  // the table.
  for (std::size_t i = 0; i < velkor::max_open_files; ++i) ASSERT_TRUE(handles_.open(path));
  auto one_more = handles_.open(path);
  ASSERT_FALSE(one_more);
  EXPECT_EQ(one_more.error().text, velkor::too_many_files_text);
}

}  // namespace
