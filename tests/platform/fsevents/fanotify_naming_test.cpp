// The fanotify source naming events in folders whose ancestors move while the events wait in the
// kernel's queue: every event is told under a path that existed when it happened, or its folder's
// nearest surely known ancestor is flagged; never under names taken from different moments.
#include <linux/fanotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fanotify_events.h"
#include "fanotify_fixture.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string> &events) {
  std::string bytes;
  for (const std::string &event : events) bytes += event;
  return bytes;
}

// Changes made in a folder while it was outside every root, read only once it is back: they did
// not happen under the root, and no path below the root names them.
TEST_F(FanotifyTest, ChangesMadeWhileAFolderWasOutsideAreNotToldUnderItsPathBackInside) {
  const std::string outside = root_ + "/outside", root = root_ + "/root";
  fs::create_directories(outside);
  fs::create_directories(root + "/m/sub");
  watchRoot(root);
  // The subfolder is known to the source before its parent moves.
  appendTo(root + "/m/sub/known");
  ASSERT_TRUE(waitFor(root + "/m/sub/known", kCreated));
  kernel_.hold(true);
  ASSERT_EQ(std::rename((root + "/m").c_str(), (outside + "/m").c_str()), 0);
  appendTo(outside + "/m/sub/made-outside");
  appendTo(outside + "/m/sub/gone-outside");
  ASSERT_EQ(unlink((outside + "/m/sub/gone-outside").c_str()), 0);
  ASSERT_EQ(std::rename((outside + "/m").c_str(), (root + "/m").c_str()), 0);
  kernel_.inject(joined(kernel_.takeQueued()));
  kernel_.hold(false);
  source_.drain();
  appendTo(root + "/m/sub/after");
  ASSERT_TRUE(waitFor(root + "/m/sub/after", kCreated | kFile));
  EXPECT_TRUE(sink_.has(root + "/m", kRenamed | kDir)) << sink_.describe();
  EXPECT_FALSE(sink_.mentionsUnder(root + "/m/sub/made-outside")) << sink_.describe();
  EXPECT_FALSE(sink_.mentionsUnder(root + "/m/sub/gone-outside")) << sink_.describe();
}

// A folder renamed away, back and away again while the first rename waits: the kernel merges the
// third into the first, and the events leave the folder where it began. What happened in it after
// its second rename is not told under that name; the folder above it is to be scanned, and once
// the renames are read the folder is named where it is.
TEST_F(FanotifyTest, WhatHappensInAFolderWhoseRenameTheKernelMergedIsNotToldUnderItsOlderName) {
  fs::create_directories(root_ + "/a/b/c");
  watchRoot(root_);
  appendTo(root_ + "/a/b/c/known");
  ASSERT_TRUE(waitFor(root_ + "/a/b/c/known", kCreated));
  kernel_.hold(true);
  ASSERT_EQ(std::rename((root_ + "/a/b").c_str(), (root_ + "/a/bx").c_str()), 0);
  ASSERT_EQ(std::rename((root_ + "/a/bx").c_str(), (root_ + "/a/b").c_str()), 0);
  ASSERT_EQ(std::rename((root_ + "/a/b").c_str(), (root_ + "/a/bx").c_str()), 0);
  appendTo(root_ + "/a/bx/c/made");
  kernel_.inject(joined(kernel_.takeQueued()));
  kernel_.hold(false);
  source_.drain();
  EXPECT_FALSE(sink_.mentionsUnder(root_ + "/a/b/c/made")) << sink_.describe();
  EXPECT_TRUE(sink_.toldOf(Told::kMustRescan, root_ + "/a")) << sink_.describe();
  appendTo(root_ + "/a/bx/c/after");
  ASSERT_TRUE(waitFor(root_ + "/a/bx/c/after", kCreated | kFile));
  EXPECT_FALSE(sink_.mentionsUnder(root_ + "/a/b/c/after")) << sink_.describe();
}

}  // namespace
}  // namespace fsevents_tests
