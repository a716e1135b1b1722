/*
 * Tests the embedded-asset server. An in-memory table of brotli-compressed entries stands in for
 * the real asset list, and a fixture fills it with five files. The tests check how a request path
 * resolves to an entry, and that the served body is the decompressed original with a content type.
 * They also check that a multi-megabyte entry round-trips, that damaged or missized entries fail
 * instead of giving partial bodies, and how the type is chosen by extension and then by sniffing
 * the content.
 */
#include "assets/asset_server.h"

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velkor {
namespace {

using namespace std::literals;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Compresses at quality 5 with the default window. The buffer starts at the encoder's worst-case
// bound plus some slack. size goes in as that capacity and comes back as the number of bytes
// written, which the resize then keeps.
std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  bool ok = BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                  data.data(), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// A hand-made asset table; the compressed bytes live as long as the table.
class AssetTable {
 public:
  // Paths and compressed bytes go into deques because pushing onto a deque keeps references to
  // earlier elements valid. The path view and data pointer stored in assets_ therefore stay good
  // as more files are added. The last field is the uncompressed length, which decompression is
  // held to.
  void add(std::string_view path, std::vector<std::uint8_t> content) {
    const auto& stored = compressed_.emplace_back(brotli(content));
    paths_.emplace_back(path);
    assets_.push_back({paths_.back(), stored.data(), stored.size(), content.size()});
  }
  void add(std::string_view path, std::string_view content) { add(path, bytes_of(content)); }
  std::span<const EmbeddedAsset> span() const { return assets_; }
  std::vector<EmbeddedAsset>& assets() { return assets_; }

 private:
  std::deque<std::vector<std::uint8_t>> compressed_;
  std::deque<std::string> paths_;
  std::vector<EmbeddedAsset> assets_;
};

class AssetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.add("/index.html", "<!doctype html><title>VEL-KOR</title>");
    table.add("/assets/index-Bv0Yju-A.js", "export const x = 1;\n");
    table.add("/about.html", "<p>about</p>");
    table.add("/guide/index.html", "<p>guide</p>");
    table.add("/empty.txt", "");
  }
  std::string served_path(std::string_view request) {
    const EmbeddedAsset* a = find_asset(table.span(), request);
    return a ? std::string(a->path) : "<none>";
  }
  AssetTable table;
};

TEST_F(AssetServerTest, ResolvesPathThenHtmlThenFolderIndexThenThePage) {
  struct Case {
    std::string_view request;
    std::string_view served;
  };
  // Query strings and fragments are dropped, and a missing leading slash is tolerated. A bare name
  // tries ".html" and then "/index.html" under it. Anything unmatched, including the
  // parent-directory request, ends at the root "/index.html".
  const Case cases[] = {
      {"/assets/index-Bv0Yju-A.js", "/assets/index-Bv0Yju-A.js"},
      {"/assets/index-Bv0Yju-A.js?v=2#top", "/assets/index-Bv0Yju-A.js"},
      {"assets/index-Bv0Yju-A.js", "/assets/index-Bv0Yju-A.js"},
      {"/about", "/about.html"},
      {"/about?lang=en", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/no/such/file.js", "/index.html"},
      {"/ASSETS/index-Bv0Yju-A.js", "/index.html"},  // paths are case-sensitive
      {"/../index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    EXPECT_EQ(served_path(c.request), c.served);
  }
}

TEST_F(AssetServerTest, ServesDecompressedContentWithItsType) {
  // An unmatched path is served as the root page, and the reported path is the entry actually
  // served, not the request.
  auto page = serve_asset(table.span(), "/nowhere");
  ASSERT_TRUE(page) << page.error().text;
  EXPECT_EQ(page.value().path, "/index.html");
  EXPECT_EQ(page.value().content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.value().body, bytes_of("<!doctype html><title>VEL-KOR</title>"));

  auto script = serve_asset(table.span(), "/assets/index-Bv0Yju-A.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script.value().content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.value().body, bytes_of("export const x = 1;\n"));

  // A zero-length original must come back as an empty body, not as a failure.
  auto empty = serve_asset(table.span(), "/empty.txt");
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(empty.value().body.empty());
}

TEST_F(AssetServerTest, LargeAssetsRoundTrip) {
  // Fills 3 MiB plus 7 bytes from a linear congruential generator and keeps only the top byte of
  // each state, since its low bits cycle quickly. The result barely compresses.
  std::vector<std::uint8_t> big(3 * 1024 * 1024 + 7);
  std::uint32_t x = 12345;
  for (auto& b : big) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  table.add("/big.wasm", big);
  auto served = serve_asset(table.span(), "/big.wasm");
  ASSERT_TRUE(served);
  EXPECT_EQ(served.value().content_type, "application/wasm");
  EXPECT_EQ(served.value().body, big);
}

TEST_F(AssetServerTest, DamagedOrMissizedAssetsAreErrorsNotTruncatedPages) {
  auto& assets = table.assets();
  // Copies of a real entry are altered so that only the recorded lengths disagree with an intact
  // stream. A decompressed length off by one either way is refused.
  EmbeddedAsset wrong_size = assets[1];
  wrong_size.size -= 1;  // the stream holds one byte more than recorded
  EXPECT_FALSE(decompress_asset(wrong_size));
  wrong_size.size += 2;  // one byte fewer than recorded
  EXPECT_FALSE(decompress_asset(wrong_size));

  EmbeddedAsset cut = assets[1];
  // Halving brotli_size cuts the stream midway. The error names the entry's path instead of
  // returning the bytes decoded so far.
  cut.brotli_size /= 2;
  auto r = decompress_asset(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Embedded asset /assets/index-Bv0Yju-A.js is damaged");

  // With no entries there is no root page to fall back on, so even "/index.html" fails.
  std::span<const EmbeddedAsset> none;
  EXPECT_FALSE(serve_asset(none, "/index.html"));
}

TEST(AssetContentType, ByExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-Bv0Yju-A.js", "text/javascript; charset=utf-8"},
      {"/assets/x.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index-Bg87_o2X.css", "text/css; charset=utf-8"},
      {"/data.json", "application/json"},
      {"/app.webmanifest", "application/manifest+json"},
      {"/assets/velkor_dsp_bg-DNrz2KAO.wasm", "application/wasm"},
      {"/fonts/oxanium-latin.woff2", "font/woff2"},
      {"/fonts/old.woff", "font/woff"},
      {"/vel-kor-emblem-180.png", "image/png"},
      {"/emblem.svg", "image/svg+xml"},
      {"/fonts/OFL-Oxanium.txt", "text/plain; charset=utf-8"},
      {"/favicon.ico", "image/x-icon"},
      {"/demo.wav", "audio/wav"},
      {"/demo.mid", "audio/midi"},
      {"/UPPER.PNG", "image/png"},
  };
  // The content says otherwise: the extension decides.
  auto content = bytes_of("\x89PNG\r\n\x1a\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    // PNG-named paths get one fixed byte string and every other path a single "x", so the content
    // cannot be what decides these results. "/UPPER.PNG" shows that extensions match regardless of
    // letter case, unlike request paths.
    EXPECT_EQ(asset_content_type(c.path, c.path.ends_with("png") || c.path.ends_with("PNG") ? content : bytes_of("x")),
              c.type);
  }
}

TEST(AssetContentType, SniffedWhenTheExtensionIsUnknown) {
  struct Case {
    std::string_view path;
    std::vector<std::uint8_t> content;
    std::string_view type;
  };
  // These extensions are unknown or absent, so the leading bytes decide. Valid UTF-8 with
  // non-ASCII letters is still plain text, and leading spaces before markup are skipped. A
  // truncated multi-byte sequence or unmatched binary falls to application/octet-stream. A
  // trailing dot leaves an empty extension that is sniffed too.
  const Case cases[] = {
      {"/LICENSE", bytes_of("MIT License\n\nCopyright (c) zażółć\n"), "text/plain; charset=utf-8"},
      {"/page", bytes_of("  <!DOCTYPE html><html></html>"), "text/html; charset=utf-8"},
      {"/icon", bytes_of("\x89PNG\r\n\x1a\n\0\0"sv), "image/png"},
      {"/mod", {0, 'a', 's', 'm', 1, 0, 0, 0}, "application/wasm"},
      {"/font.bin", bytes_of("wOF2\0\1"sv), "font/woff2"},
      {"/sound.dat", bytes_of("RIFF\x24\0\0\0WAVEfmt "sv), "audio/wav"},
      {"/song.midi", bytes_of("MThd\0\0\0\6"sv), "audio/midi"},
      {"/pic.svgz", bytes_of("<?xml version=\"1.0\"?><svg/>"), "image/svg+xml"},
      {"/blob", {0xff, 0xfe, 0x00, 0x01}, "application/octet-stream"},
      {"/bad-utf8", {'a', 0xc3}, "application/octet-stream"},
      {"/no.ext.at.end.", bytes_of("plain"), "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(asset_content_type(c.path, c.content), c.type);
  }
}

}  // namespace
}  // namespace velkor
