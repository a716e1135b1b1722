/*
 * Tests PickedPaths, the record of absolute paths chosen in a dialog. admit_for_read grants
 * reading only, and admit_for_save grants both reading and writing. may_read and may_write match
 * the stored string exactly.
 */
#include "files/picked_paths.h"

#include <gtest/gtest.h>

namespace {

using velkor::PickedPaths;

TEST(PickedPaths, StartsEmpty) {
  const PickedPaths scope;
  EXPECT_FALSE(scope.may_read("/home/user/song.wav"));
  EXPECT_FALSE(scope.may_write("/home/user/song.velkor"));
}

TEST(PickedPaths, OpenedPathIsReadOnlyAndSavedPathIsBoth) {
  PickedPaths scope;
  ASSERT_TRUE(scope.admit_for_read("/home/user/opened.velkor"));
  ASSERT_TRUE(scope.admit_for_save("/home/user/saved.velkor"));

  EXPECT_TRUE(scope.may_read("/home/user/opened.velkor"));
  EXPECT_FALSE(scope.may_write("/home/user/opened.velkor"));
  EXPECT_TRUE(scope.may_read("/home/user/saved.velkor"));
  EXPECT_TRUE(scope.may_write("/home/user/saved.velkor"));
}

TEST(PickedPaths, RelativePathsAreNeverAdmitted) {
  PickedPaths scope;
  // Relative and empty paths are refused both when admitting and when checking, so nothing can be
  // granted relative to a working folder.
  for (const char* path : {"song.velkor", "./song.velkor", "../song.velkor", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(scope.admit_for_read(path));
    EXPECT_FALSE(scope.admit_for_save(path));
    EXPECT_FALSE(scope.may_read(path));
    EXPECT_FALSE(scope.may_write(path));
  }
}

TEST(PickedPaths, OnlyTheExactPickedPathPasses) {
  PickedPaths scope;
  ASSERT_TRUE(scope.admit_for_save("/home/user/songs/take.velkor"));
  // No normalisation happens: a trailing slash, dot segments, doubled slashes, a change of case,
  // the parent folder or a longer name all differ from the admitted string.
  for (const char* other : {
           "/home/user/songs/take.velkor/",
           "/home/user/songs/./take.velkor",
           "/home/user/songs//take.velkor",
           "/home/user/other/../songs/take.velkor",
           "/home/user/songs/TAKE.velkor",
           "/home/user/songs",
           "/home/user/songs/take.velkor2",
       }) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(scope.may_read(other));
    EXPECT_FALSE(scope.may_write(other));
  }
}

}  // namespace
