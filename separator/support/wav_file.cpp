/*
 * Moves audio between WAV files and float planes. Reading walks the RIFF chunks in order and keeps
 * the fields of the last format chunk met. On reaching the data chunk it validates them, sizes
 * both planes and decodes blocks of interleaved frames into them, copying mono into both. Writing
 * builds the whole 32-bit float header in memory, streams interleaved blocks to a side file and
 * renames it over the target, removing the side file when a step fails.
 */
#include "velkor/separator/wav_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <system_error>

#include "velkor/separator/huge_pages.h"

namespace velkor::separator {
namespace {

// Integers are assembled byte by byte, but float samples are copied straight from the file bytes,
// which needs a little-endian host.
static_assert(std::endian::native == std::endian::little, "WAV samples are read in place as little-endian");

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
// An extensible format chunk carries the real format code in the first two bytes of its subformat,
// at offset 24 of the chunk body.
constexpr std::uint16_t format_extensible = 0xFFFE;
// Frames per read or write block; stereo 24-bit gives a 393216-byte read buffer.
constexpr std::size_t chunk_frames = 65536;

std::uint16_t u16_at(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32_at(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_u16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
void put_tag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Reached only after read_wav has checked format and bits, so the default case is 32-bit integer
// PCM; 8-bit samples are unsigned with 128 as zero, so 255 gives 0.9921875.
float sample_at(const unsigned char* p, std::uint16_t format, std::uint16_t bits) {
  if (format == format_float) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  switch (bits) {
    case 8:
      return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    case 16:
      return static_cast<float>(static_cast<std::int16_t>(u16_at(p))) * (1.0f / 32768.0f);
    case 24: {
      // Sign-extend by placing the three bytes at the top of a 32-bit value.
      const std::int32_t top = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                          (static_cast<std::uint32_t>(p[1]) << 16) |
                                                          (static_cast<std::uint32_t>(p[2]) << 24));
      // The arithmetic shift restores the sign: bytes FF FF FF give -256 >> 8 = -1, that is
      // -1/8388608.
      return static_cast<float>(top >> 8) * (1.0f / 8388608.0f);
    }
    default:
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32_at(p))) * (1.0 / 2147483648.0));
  }
}

}  // namespace

Result<WavAudio> read_wav(const std::filesystem::path& path, std::uint64_t max_frames) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{ErrorCode::io, std::string("Cannot open ") + path.string()};
  std::error_code ec;
  // The file size later bounds the data size for files whose data size field overstates what they
  // hold.
  const std::uint64_t file_size = std::filesystem::file_size(path, ec);
  if (ec) return Error{ErrorCode::io, std::string("Cannot read ") + path.string()};

  std::array<unsigned char, 12> riff{};
  if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
      std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    return Error{ErrorCode::invalid_input, "Not a WAV file"};
  }

  std::uint16_t format = 0, channels = 0, bits = 0, block_align = 0;
  std::uint32_t rate = 0;
  bool have_format = false;
  std::uint64_t position = 12;
  // Chunks are read in order until the data chunk; running out of chunks first is an error.
  while (true) {
    std::array<unsigned char, 8> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) {
      return Error{ErrorCode::invalid_input, "WAV file has no data"};
    }
    position += 8;
    const std::uint32_t size = u32_at(header.data() + 4);
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      // 16 bytes hold the fields read below; the upper bound limits what a corrupt size can
      // allocate.
      if (size < 16 || size > 1024) return Error{ErrorCode::invalid_input, "Malformed WAV format chunk"};
      // Chunks are padded to an even length, so an odd size is followed by one pad byte, read here
      // with the body.
      std::vector<unsigned char> body(size + (size & 1u));
      if (!in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()))) {
        return Error{ErrorCode::invalid_input, "Malformed WAV format chunk"};
      }
      position += body.size();
      format = u16_at(body.data());
      channels = u16_at(body.data() + 2);
      rate = u32_at(body.data() + 4);
      block_align = u16_at(body.data() + 12);
      bits = u16_at(body.data() + 14);
      // An extensible chunk shorter than 26 bytes keeps 0xFFFE and is refused below as
      // unsupported.
      if (format == format_extensible && size >= 26) format = u16_at(body.data() + 24);
      have_format = true;
      continue;
    }
    if (std::memcmp(header.data(), "data", 4) != 0) {
      // Unknown chunks, with their pad byte, are seeked over unread.
      const std::uint64_t skip = std::uint64_t{size} + (size & 1u);
      in.seekg(static_cast<std::streamoff>(skip), std::ios::cur);
      position += skip;
      continue;
    }
    if (!have_format) return Error{ErrorCode::invalid_input, "WAV data comes before its format"};
    const bool pcm_ok = format == format_pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool float_ok = format == format_float && bits == 32;
    if (!pcm_ok && !float_ok) return Error{ErrorCode::invalid_input, "Unsupported WAV sample format"};
    if (channels != 1 && channels != 2) {
      return Error{ErrorCode::invalid_input, "Only mono or stereo WAV files are supported"};
    }
    // The frame stride must match the per-sample stride the decoder uses, e.g. 4 for stereo
    // 16-bit; this also makes block_align nonzero for the division below.
    if (block_align != channels * (bits / 8)) return Error{ErrorCode::invalid_input, "Malformed WAV format chunk"};
    if (rate == 0) return Error{ErrorCode::invalid_input, "WAV sample rate is 0"};

    // Writers that stream sometimes leave the size unset; take what the file holds.
    const std::uint64_t available = file_size > position ? file_size - position : 0;
    // Example: a size field of 0xFFFFFFFF in a 1,000,044-byte file with samples from byte 44 and
    // block_align 4 gives 1,000,000 / 4 = 250,000 frames; a trailing partial frame is dropped.
    const std::uint64_t frames = std::min<std::uint64_t>(size, available) / block_align;
    if (frames > max_frames) return Error{ErrorCode::invalid_input, "WAV file is too long"};

    WavAudio audio;
    audio.sample_rate = rate;
    audio.channels = channels;
    // Storage is reserved and passed to prefer_huge_pages before resize first writes to it.
    for (auto* plane : {&audio.left, &audio.right}) {
      plane->reserve(frames);
      prefer_huge_pages(plane->data(), frames * sizeof(float));
      plane->resize(frames);
    }
    std::vector<unsigned char> buffer(chunk_frames * block_align);
    const std::size_t bytes_per_sample = bits / 8;
    for (std::uint64_t done = 0; done < frames;) {
      const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_frames, frames - done));
      // A short read returns an error and discards the planes.
      if (!in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(now * block_align))) {
        return Error{ErrorCode::invalid_input, "WAV file ends early"};
      }
      for (std::size_t i = 0; i < now; ++i) {
        const unsigned char* frame = buffer.data() + i * block_align;
        const float l = sample_at(frame, format, bits);
        audio.left[done + i] = l;
        // The second channel's sample starts bytes_per_sample into the frame; mono copies the left
        // value.
        audio.right[done + i] = channels == 2 ? sample_at(frame + bytes_per_sample, format, bits) : l;
      }
      done += now;
    }
    return audio;
  }
}

Result<void> write_float_wav(const std::filesystem::path& path, std::uint32_t sample_rate,
                                           std::span<const std::span<const float>> planes) {
  if (planes.empty() || planes.size() > 8) return Error{ErrorCode::invalid_input, "A WAV file needs 1 to 8 channels"};
  const std::size_t frames = planes.front().size();
  for (const auto& plane : planes) {
    if (plane.size() != frames) return Error{ErrorCode::invalid_input, "WAV channels differ in length"};
  }
  const auto channels = static_cast<std::uint16_t>(planes.size());
  // Computed in 64 bits so the limit check below sees the true size; stereo 10 s at 48 kHz gives
  // 960000 * 2 * 4 = 7,680,000 bytes.
  const std::uint64_t data_bytes = std::uint64_t{frames} * channels * 4;
  // RIFF sizes are 32-bit: header (4) + fmt chunk (8 + 18) + fact chunk (8 + 4) + data chunk (8 + n).
  if (data_bytes > 0xFFFFFFFFull - 50) return Error{ErrorCode::invalid_input, "Audio too long for a WAV file"};

  std::vector<unsigned char> header;
  put_tag(header, "RIFF");
  put_u32(header, static_cast<std::uint32_t>(50 + data_bytes));
  put_tag(header, "WAVE");
  put_tag(header, "fmt ");
  put_u32(header, 18);
  put_u16(header, format_float);
  put_u16(header, channels);
  put_u32(header, sample_rate);
  put_u32(header, sample_rate * channels * 4u);
  put_u16(header, static_cast<std::uint16_t>(channels * 4u));
  put_u16(header, 32);
  // A zero extension size completes the 18-byte format chunk body declared above.
  put_u16(header, 0);
  // Non-PCM formats carry the frame count in a fact chunk.
  put_tag(header, "fact");
  put_u32(header, 4);
  // The size check above keeps frames within 32 bits, since data_bytes is at least 4 * frames.
  put_u32(header, static_cast<std::uint32_t>(frames));
  put_tag(header, "data");
  put_u32(header, static_cast<std::uint32_t>(data_bytes));

  std::filesystem::path part = path;
  // The side file is the target name plus .part in the same directory, e.g. bass.wav.part.
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return Error{ErrorCode::io, std::string("Cannot create ") + part.string()};
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<float> interleaved(chunk_frames * channels);
    for (std::size_t done = 0; done < frames && out;) {
      const std::size_t now = std::min(chunk_frames, frames - done);
      for (std::size_t i = 0; i < now; ++i) {
        for (std::size_t c = 0; c < channels; ++c) interleaved[i * channels + c] = planes[c][done + i];
      }
      out.write(reinterpret_cast<const char*>(interleaved.data()),
                static_cast<std::streamsize>(now * channels * sizeof(float)));
      done += now;
    }
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      return Error{ErrorCode::io, std::string("Cannot write ") + part.string()};
    }
  }
  std::error_code ec;
  // rename replaces an existing file at path, so the target is never left half written.
  std::filesystem::rename(part, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return Error{ErrorCode::io, std::string("Cannot rename ") + part.string() + " to " + path.string()};
  }
  return {};
}

}  // namespace velkor::separator
