/*
 * Checks is_valid_utf8 against a table of byte strings. Embedded NULs and control characters count
 * as well formed. Code points past U+10FFFF, overlong forms, surrogates, stray continuation bytes,
 * a sequence cut off at the end, and Latin-1 bytes are rejected.
 */
#include "files/utf8.h"

#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    const char* name;
    std::string_view text;
    bool valid;
  };
  // The sv literal keeps the NUL in "a\tb\0c"; building the view from a plain char pointer would
  // stop at that byte.
  const Case cases[] = {
      {"empty", "", true},
      {"ascii with controls", "a\tb\0c"sv, true},
      {"polish", "zażółć gęślą jaźń", true},
      {"four-byte emoji", "\xF0\x9F\x8E\xB8", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"stray continuation", "\x80", false},
      {"cut off at the end", "ok\xE2\x82", false},
      {"latin-1 byte", "bad\xff.wav", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(velkor::is_valid_utf8(c.text), c.valid);
  }
}

}  // namespace
