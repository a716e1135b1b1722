/*
 * Tests scatter_bytes, fits_exactly and scatter_file. These spread one source across consecutive
 * destinations only when the destination sizes add up to exactly the source length; otherwise
 * every destination is left unwritten. File reads use anonymous in-memory files whose offset has
 * already moved. A caller-owned staging buffer grows to the largest read within max_staging_bytes
 * and is bypassed above that limit.
 */
#include "bridge/byte_scatter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace velkor {
namespace {

// Byte i is (i * 7 + 1) mod 256, so i = 0, 1, 37 give 1, 8, 4. Because 7 is odd, any 256
// consecutive bytes are all different, so a copy shifted by less than 256 or reordered shows up.
std::vector<std::byte> counting_bytes(std::size_t n) {
  std::vector<std::byte> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::byte>(i * 7 + 1);
  return bytes;
}

// Three destinations of the given sizes, pre-filled with a marker byte so untouched ones show.
struct Targets {
  // Each buffer starts filled with 0xee and each destination points into its buffer, so the
  // buffers must not be resized while the destinations are in use.
  explicit Targets(std::initializer_list<std::size_t> sizes) {
    for (std::size_t size : sizes) buffers.emplace_back(size, std::byte{0xee});
    for (auto& b : buffers) destinations.push_back({b.data(), b.size()});
  }
  std::vector<std::byte> joined() const {
    std::vector<std::byte> all;
    for (const auto& b : buffers) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
  bool untouched() const {
    for (const auto& b : buffers)
      for (std::byte x : b)
        if (x != std::byte{0xee}) return false;
    return true;
  }
  std::vector<std::vector<std::byte>> buffers;
  std::vector<ByteDestination> destinations;
};

TEST(ByteScatter, FillsDestinationsInOrderOnlyOnAnExactFit) {
  struct Case {
    const char* name;
    std::size_t source_bytes;
    std::initializer_list<std::size_t> sizes;
    bool filled;
  };
  // The sum of sizes, zero-sized pieces included, must equal the source exactly. Zero bytes into
  // no destinations counts as a fit; eight bytes into none does not.
  const Case cases[] = {
      {"three pieces, one empty", 40, {16, 0, 24}, true},
      {"one piece", 12, {12}, true},
      {"source one byte short", 39, {16, 24}, false},
      {"source one byte long", 41, {16, 24}, false},
      {"no destinations for bytes", 8, {}, false},
      {"nothing into nothing", 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = counting_bytes(c.source_bytes);
    Targets targets(c.sizes);
    EXPECT_EQ(scatter_bytes(source, targets.destinations), c.filled);
    if (c.filled) {
      EXPECT_EQ(targets.joined(), source);
    } else {
      EXPECT_TRUE(targets.untouched());
    }
  }
}

TEST(ByteScatter, SizesThatWouldOverflowTheSumNeverFit) {
  std::array<std::byte, 4> small{};
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  // huge + 5 wraps around to 4: a naive sum would take this for an exact fit of 4 bytes.
  const ByteDestination wrapping[] = {{small.data(), huge}, {small.data(), 5}};
  EXPECT_FALSE(fits_exactly(wrapping, 4));
  // A destination with no storage but a nonzero size is refused, even though its size alone
  // matches.
  const ByteDestination missing_storage[] = {{nullptr, 4}};
  EXPECT_FALSE(fits_exactly(missing_storage, 4));
}

class MemoryFile {
 public:
  // memfd_create makes an anonymous in-memory file. written_ stays 0 when creation failed or the
  // content is empty. Copying is deleted so the descriptor is closed exactly once.
  explicit MemoryFile(std::span<const std::byte> content) : fd_(memfd_create("byte-scatter-test", MFD_CLOEXEC)) {
    if (fd_ >= 0 && !content.empty()) written_ = write(fd_, content.data(), content.size());
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }
  ssize_t written() const { return written_; }

 private:
  int fd_;
  ssize_t written_ = 0;
};

TEST(ByteScatter, ReadsAFileFromItsStartWhateverItsOffset) {
  // Larger than one page and not a multiple of it, split unevenly.
  const auto content = counting_bytes(3 * 4096 + 100);
  MemoryFile file(content);
  ASSERT_GE(file.fd(), 0);
  ASSERT_EQ(file.written(), static_cast<ssize_t>(content.size()));  // the file offset is now at its end
  // The 12388 bytes are split as 5000, 1 and 7387. The scatter must read from offset zero, because
  // the write left the offset at the end.
  Targets targets({5000, 1, content.size() - 5001});
  ASSERT_TRUE(scatter_file(file.fd(), content.size(), targets.destinations));
  EXPECT_EQ(targets.joined(), content);
}

TEST(ByteScatter, ReadsThroughAKeptStagingBufferAndDirectlyPastItsLimit) {
  std::vector<std::byte> staging;
  // Two reads of different sizes share the buffer; one past the limit bypasses it.
  for (std::size_t size : {std::size_t{20000}, std::size_t{70000}, std::size_t{300}, max_staging_bytes + 1}) {
    SCOPED_TRACE(size);
    const auto content = counting_bytes(size);
    MemoryFile file(content);
    ASSERT_EQ(file.written(), static_cast<ssize_t>(size));
    // This is the buffer size before the read. A read within the limit grows the buffer to
    // max(kept, size), so a smaller later read never shrinks it. A read past the limit leaves it
    // at kept.
    const std::size_t kept = staging.size();
    Targets targets({size / 3, 0, size - size / 3});
    ASSERT_TRUE(scatter_file(file.fd(), size, targets.destinations, staging));
    EXPECT_EQ(targets.joined(), content);
    EXPECT_EQ(staging.size(), size > max_staging_bytes ? kept : std::max(kept, size));
  }
  Targets misfit({10});
  const auto content = counting_bytes(11);
  MemoryFile file(content);
  // The exact-fit rule also holds on the staging path: eleven bytes against a ten-byte destination
  // is refused.
  EXPECT_FALSE(scatter_file(file.fd(), 11, misfit.destinations, staging));
  EXPECT_TRUE(misfit.untouched());
}

TEST(ByteScatter, RefusesAFileThatDoesNotFitOrIsShort) {
  const auto content = counting_bytes(64);
  MemoryFile file(content);
  ASSERT_GE(file.fd(), 0);
  {
    SCOPED_TRACE("declared size differs from the destinations");
    Targets targets({32, 31});
    EXPECT_FALSE(scatter_file(file.fd(), 64, targets.destinations));
    EXPECT_TRUE(targets.untouched());
  }
  {
    SCOPED_TRACE("the file holds fewer bytes than declared");
    // The declared 80 bytes match the destinations, but the file holds only 64, so the short read
    // fails. Only the result is checked here.
    Targets targets({64, 16});
    EXPECT_FALSE(scatter_file(file.fd(), 80, targets.destinations));
  }
  {
    SCOPED_TRACE("no file");
    Targets targets({64});
    EXPECT_FALSE(scatter_file(-1, 64, targets.destinations));
  }
}

}  // namespace
}  // namespace velkor
