/*
 * Tests with_default_extension, which adds the project filter's extension to a typed save path
 * whose last component has no extension. A path that already has any extension, in any case, is
 * left as typed. Names that end in a dot or a slash, and "..", are also left alone. A leading dot
 * alone, as in ".hidden", does not count as an extension.
 */
#include "files/save_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velkor::DialogFilter;
using velkor::with_default_extension;

TEST(SaveNameTest, ANameWithoutExtensionGetsTheFiltersOne) {
  const std::vector<DialogFilter> project = {{"VEL-KOR project", {"velkor"}}, {"Audio", {"wav"}}};
  struct Row {
    std::string typed;
    std::string saved;
  };
  const std::vector<Row> rows = {
      {"/home/ann/Take", "/home/ann/Take.velkor"},
      {"/home/ann/My take", "/home/ann/My take.velkor"},
      {"/home/ann/.hidden", "/home/ann/.hidden.velkor"},
      {"/home/ann.d/Take", "/home/ann.d/Take.velkor"},  // a dot in the folder is no extension
      {"/home/ann/Take.velkor", "/home/ann/Take.velkor"},
      {"/home/ann/Take.VELKOR", "/home/ann/Take.VELKOR"},
      {"/home/ann/Take.txt", "/home/ann/Take.txt"},  // typed on purpose: the host refuses it
      {"/home/ann/Take.", "/home/ann/Take."},
      {"/home/ann/", "/home/ann/"},
      {"/home/ann/..", "/home/ann/.."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(with_default_extension(row.typed, project), row.saved);
  }
  // With no filters, or with a filter that lists no extensions, there is nothing to add and the
  // path is unchanged.
  EXPECT_EQ(with_default_extension("/home/ann/Take", {}), "/home/ann/Take");
  EXPECT_EQ(with_default_extension("/home/ann/Take", {{"Anything", {}}}), "/home/ann/Take");
}

}  // namespace
