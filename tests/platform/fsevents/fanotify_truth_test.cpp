// The fanotify source tells what happened, and asks for a rescan only where a change may have been
// missed, when the kernel's queue is read in pieces that split what belongs together: a folder's
// events from the move that explains them, a merged making-and-removal from the events inside it,
// an item's renames from one another.
#include <linux/fanotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "fanotify_events.h"
#include "fanotify_fixture.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;

// The index of the `nth` rename (from 0).
size_t renameNumber(const std::vector<std::string> &events, int nth) {
  return firstWhere(events,
                    [&](const fsevents::FanotifyEvent &event) { return (event.mask & FAN_RENAME) && nth-- == 0; });
}

bool rename(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }

class FanotifyTruthTest : public FanotifyTest {
 protected:
  // Hands the queued events out in pieces split at `cuts`, each piece read alone: the source
  // sees nothing more until it reads again.
  void splitAt(const std::vector<std::string> &queued, std::vector<size_t> cuts) {
    cuts.push_back(queued.size());
    size_t begin = 0;
    for (size_t cut : cuts) {
      kernel_.inject(joined(queued, begin, cut));
      kernel_.pause();
      kernel_.pause();
      begin = cut;
    }
  }
  void drainPieces(size_t pieces) {
    for (size_t i = 0; i <= pieces; ++i) source_.drain();
  }
  bool rescanned() const {
    for (const Told &told : sink_.told())
      if (told.kind == Told::kMustRescan) return true;
    return false;
  }
};

// A folder made and removed so fast that the kernel merged the two into one event, placed before
// the events inside it; the round that reads that event ends before them. Made by another program
// beside the root, it changes nothing in the root; made inside, it is told with its inside. Either
// way no rescan is asked for: nothing was missed.
TEST_F(FanotifyTruthTest, AFolderMadeAndGoneAtOnceIsKnownUntilTheEventsInsideItAreRead) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "inside the root" : "beside the root");
    const std::string top = root_ + (inside ? "/in" : "/beside");
    const std::string root = top + "/root", folder = (inside ? root : top + "/else") + "/t";
    fs::create_directories(root);
    fs::create_directories(top + "/else");
    watchRoot(root);
    ASSERT_TRUE(settle(root));
    kernel_.hold(true);
    fs::create_directory(folder);
    appendTo(folder + "/f");
    fs::remove_all(folder);
    const std::vector<std::string> queued = kernel_.takeQueued();
    const size_t made = creationOf(queued, "f");
    ASSERT_LT(made, queued.size());
    splitAt(queued, {made});
    kernel_.hold(false);
    drainPieces(2);
    ASSERT_TRUE(settle(root));
    EXPECT_FALSE(rescanned()) << sink_.describe();
    if (inside) {
      EXPECT_TRUE(sink_.has(folder, kCreated | kRemoved | kDir)) << sink_.describe();
      EXPECT_TRUE(sink_.has(folder + "/f", kCreated | kRemoved | kFile)) << sink_.describe();
    } else {
      EXPECT_FALSE(sink_.mentionsUnder(top + "/else")) << sink_.describe();
    }
  }
}

// A folder moved out of the root, changed outside, and moved back: its events are read in a round
// of their own and named after the move back, whose event the round has not read. What happened
// outside is not told under the folder's path inside, the move back is, and nothing is to be
// rescanned: the events that follow say where the folder was.
TEST_F(FanotifyTruthTest, WhatHappenedInAFolderWhileOutsideIsNotToldUnderItsPathInside) {
  const std::string root = root_ + "/root", out = root_ + "/out";
  fs::create_directories(root + "/m/sub");
  fs::create_directories(out);
  watchRoot(root);
  ASSERT_TRUE(settle(root));
  kernel_.hold(true);
  ASSERT_TRUE(rename(root + "/m", out + "/m"));
  appendTo(out + "/m/sub/made-outside");
  appendTo(out + "/m/sub/gone-outside");
  fs::remove(out + "/m/sub/gone-outside");
  ASSERT_TRUE(rename(out + "/m", root + "/m"));
  const std::vector<std::string> queued = kernel_.takeQueued();
  const size_t made = creationOf(queued, "made-outside"), back = renameNumber(queued, 1);
  ASSERT_LT(back, queued.size());
  // The move out, read alone; the changes outside, read while it is being handled and handled
  // after it in the same round; the move back, queued by the time the folder they name is named.
  kernel_.inject(joined(queued, 0, made));
  kernel_.pause();
  kernel_.inject(joined(queued, made, back));
  kernel_.pause();
  kernel_.pause();
  kernel_.inject(joined(queued, back, queued.size()));
  kernel_.hold(false);
  drainPieces(3);
  appendTo(root + "/m/sub/after");
  ASSERT_TRUE(waitFor(root + "/m/sub/after", kCreated | kFile));
  EXPECT_FALSE(sink_.has(root + "/m/sub/made-outside")) << sink_.describe();
  EXPECT_FALSE(sink_.has(root + "/m/sub/gone-outside")) << sink_.describe();
  EXPECT_TRUE(sink_.has(root + "/m", kRenamed | kDir)) << sink_.describe();
  EXPECT_FALSE(rescanned()) << sink_.describe();
}

// An item renamed several times, never back to a place it had, whose last renames are still
// queued when a round ends: the kernel merged nothing, the renames are told as they come, and
// nothing is to be rescanned for the moment the item was somewhere the round had not reached.
TEST_F(FanotifyTruthTest, AnItemRenamedOnAcrossRoundsIsNotRescannedForIt) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a file");
    const std::string root = root_ + (folder ? "/folder" : "/file");
    fs::create_directories(root);
    if (folder)
      fs::create_directory(root + "/a");
    else
      appendTo(root + "/a");
    watchRoot(root);
    ASSERT_TRUE(settle(root));
    kernel_.hold(true);
    for (const char *step : {"a b", "b c", "c d", "d e"})
      ASSERT_TRUE(rename(root + "/" + step[0], root + "/" + step[2]));
    const std::vector<std::string> queued = kernel_.takeQueued();
    ASSERT_EQ(queued.size(), 4u);
    splitAt(queued, {2});
    kernel_.hold(false);
    drainPieces(2);
    ASSERT_TRUE(settle(root));
    EXPECT_FALSE(rescanned()) << sink_.describe();
    EXPECT_TRUE(sink_.has(root + "/e", kRenamed)) << sink_.describe();
  }
}

// A folder renamed away, back and away again, every rename queued on its own (the kernel merged
// none), all read at once: coming back within one read is where a merge could hide, and the folder
// found where the renames put it says none did. What is made in it afterwards is told there, with
// no rescan; when the kernel did merge a rename, the folder is rescanned (see the faults tests).
TEST_F(FanotifyTruthTest, AFolderRenamedBackAndForthWithNothingMergedIsToldAsItGoes) {
  const std::string root = root_ + "/root";
  fs::create_directories(root + "/a");
  watchRoot(root);
  ASSERT_TRUE(settle(root));
  kernel_.hold(true);
  std::vector<std::string> queued;
  for (const char *step : {"a b", "b a", "a b", "b a", "a b"}) {
    ASSERT_TRUE(rename(root + "/" + step[0], root + "/" + step[2]));
    for (std::string &event : kernel_.takeQueued()) queued.push_back(std::move(event));
  }
  appendTo(root + "/b/made");
  for (std::string &event : kernel_.takeQueued()) queued.push_back(std::move(event));
  ASSERT_EQ(queued.size(), 6u);
  kernel_.inject(joined(queued, 0, queued.size()));
  kernel_.hold(false);
  ASSERT_TRUE(waitFor(root + "/b/made", kCreated | kFile));
  ASSERT_TRUE(settle(root));
  EXPECT_FALSE(rescanned()) << sink_.describe();
  EXPECT_EQ(sink_.changesOf(root + "/b").size(), 5u) << sink_.describe();
}

}  // namespace
}  // namespace fsevents_tests
