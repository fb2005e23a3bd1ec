// What the events say on real folders, on either kernel back end, judged by what the test did:
// no rescan asked for where nothing was missed, a rename onto a file that existed, the type of
// a removed symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "backend_under_test.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace event_meaning {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr FSEventStreamEventFlags kToScan = kFSEventStreamEventFlagMustScanSubDirs;
constexpr FSEventStreamEventFlags kRenamedFile = kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile;

// Lists every event for a failure message, with flags in hexadecimal so that single bits can be
// read off.
std::string seenText(const std::vector<Seen> &events) {
  std::string text = "; seen:";
  for (const Seen &seen : events) {
    // Room enough for "0x", the eight digits of a 32-bit value and the terminator.
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%x", seen.flags);
    text += "\n  '" + seen.path + "' " + flags + " " + std::to_string(seen.id);
  }
  return text;
}

bool anyRescan(const StreamRecorder &recorder) {
  const std::vector<Seen> &events = recorder.events();
  return std::any_of(events.begin(), events.end(), [](const Seen &seen) { return seen.flags & kToScan; });
}

// Waits for a last change, then for everything before it.
testing::AssertionResult settled(StreamRecorder &recorder, const TempDir &dir) {
  const fs::path marker = dir.write("marker");
  testing::AssertionResult arrived = recorder.waitForEvent(marker, kFSEventStreamEventFlagItemCreated);
  // The marker's arrival alone does not end the wait: the flush also has whatever is still pending
  // handed over before the caller reads the events.
  FSEventStreamFlushSync(recorder.stream());
  return arrived;
}

// Takes away twenty watched folders, each with a watched child, while the stream runs. Vanishing
// watches are an expected result of the removals, so they must not be taken for lost events.
TEST(Rescans, RemovingWatchedSubfoldersAsksForNone) {
  TempDir dir;
  std::vector<fs::path> folders;
  for (int i = 0; i < 20; ++i) folders.push_back(dir / ("sub" + std::to_string(i)));
  for (const fs::path &folder : folders) fs::create_directories(folder / "inner");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  // All are removed before the first wait, so the removals come in a burst.
  for (const fs::path &folder : folders) fs::remove_all(folder);
  for (const fs::path &folder : folders)
    ASSERT_TRUE(recorder.waitForEvent(folder, kFSEventStreamEventFlagItemRemoved | kFSEventStreamEventFlagItemIsDir));
  // That something did not happen can be judged only once everything before the marker has been
  // delivered.
  ASSERT_TRUE(settled(recorder, dir));
  EXPECT_FALSE(anyRescan(recorder)) << seenText(recorder.events());
}

// Links that existed before the stream started, removed after: the kernel's removal names no
// type.
TEST(SymbolicLinks, OnesMadeBeforeStartAreRemovedAsLinks) {
  TempDir dir;
  fs::create_directories(dir / "sub/deeper");
  // Links at the root, one level down and two levels down, so that knowing a link's type must hold
  // for subfolders too.
  const fs::path links[] = {dir / "link", dir / "sub/deeper/link", dir / "sub/dangling"};
  fs::create_symlink("sub", links[0]);
  fs::create_symlink("../link", links[1]);
  fs::create_symlink("nowhere", links[2]);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  for (const fs::path &link : links) fs::remove(link);
  for (const fs::path &link : links)
    EXPECT_TRUE(recorder.waitForEvent(link, kFSEventStreamEventFlagItemRemoved | kFSEventStreamEventFlagItemIsSymlink));
  // The waits above would pass even if a link were also reported as a file, so each event is
  // checked. The test makes no regular file, so none may carry that type.
  for (const Seen &seen : recorder.events())
    EXPECT_FALSE(seen.flags & kFSEventStreamEventFlagItemIsFile) << seenText(recorder.events());
}

// Uses lstat, so a link gives its own inode and not its target's; 0 stands for a path that cannot
// be read.
uint64_t inodeOf(const fs::path &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

struct ReplaceCase {
  const char *name;
  // Applies to both items, since a rename replaces a folder only with another folder, and only
  // when the one replaced is empty.
  bool folders;
  // The destination is made before the stream starts; else it is written after, and its event
  // waited for.
  bool destinationBeforeStart;
};

void PrintTo(const ReplaceCase &c, std::ostream *out) { *out << c.name; }

class RenameOnto : public testing::TestWithParam<ReplaceCase> {};

// mv src dst onto an existing dst: the source's half, then the item replaced, then the item
// arriving, each with its own file id, ids rising.
TEST_P(RenameOnto, TellsOfTheItemReplacedBetweenTheTwoHalves) {
  const ReplaceCase &c = GetParam();
  // Of the four cases, the file written since the start runs over both back ends, the file made
  // before it over fanotify only, and the two folder cases over inotify only.
  if (c.destinationBeforeStart && !c.folders)
    SKIP_UNLESS_OVER_FANOTIFY("inotify does not say a rename replaced a file: only files seen since Start are known");
  if (c.folders) SKIP_UNLESS_OVER_INOTIFY("fanotify does not say a rename replaced a folder");
  TempDir dir;
  const fs::path source = dir / "src", destination = dir / "dst";
  auto make = [&](const fs::path &path) {
    if (c.folders)
      fs::create_directory(path);
    else
      dir.write(path.filename().string());
  };
  make(source);
  if (c.destinationBeforeStart) make(destination);
  // Extended data brings the file ids compared below, and it needs the CF types flag beside it.
  StreamRecorder recorder({dir.path()}, {kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents |
                                         kFSEventStreamCreateFlagUseExtendedData});
  ASSERT_TRUE(recorder.start());
  if (!c.destinationBeforeStart) {
    make(destination);
    // Makes sure the stream has seen the destination before the rename replaces it.
    ASSERT_TRUE(recorder.waitForEvent(destination, kFSEventStreamEventFlagItemCreated));
  }
  // Both must be read before the rename: afterwards the source path is gone and the destination
  // path leads to the source's inode.
  const long long sourceId = static_cast<long long>(inodeOf(source)), replacedId = static_cast<long long>(inodeOf(destination));
  ASSERT_EQ(rename(source.c_str(), destination.c_str()), 0);
  ASSERT_TRUE(settled(recorder, dir));
  const FSEventStreamEventFlags type = c.folders ? kFSEventStreamEventFlagItemIsDir : kFSEventStreamEventFlagItemIsFile;
  // Keeps only events with the rename bit, so the destination's creation and the marker do not
  // disturb the count.
  std::vector<Seen> renames;
  for (const Seen &seen : recorder.events())
    if (seen.flags & kFSEventStreamEventFlagItemRenamed) renames.push_back(seen);
  // Stops here on any other count, as the loop below indexes three entries.
  ASSERT_EQ(renames.size(), 3u) << seenText(recorder.events());
  const std::string expected[] = {source, destination, destination};
  // With source inode 11 and replaced inode 12 the order is 11, 12, 11: the item leaving, the one
  // replaced, then the first arriving under its new name.
  const long long ids[] = {sourceId, replacedId, sourceId};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(renames[i].path, expected[i]) << seenText(recorder.events());
    // The mask demands the expected type and no symbolic link bit, and leaves other flags, such as
    // a merged change, out of the comparison.
    EXPECT_EQ(renames[i].flags & (type | kFSEventStreamEventFlagItemIsSymlink), type) << seenText(recorder.events());
    EXPECT_EQ(renames[i].fileId, ids[i]) << i << seenText(recorder.events());
    if (i > 0) {
      EXPECT_GT(renames[i].id, renames[i - 1].id);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Renames, RenameOnto,
                         testing::Values(ReplaceCase{"AFileWrittenSinceStart", false, false},
                                         ReplaceCase{"AFileMadeBeforeStart", false, true},
                                         ReplaceCase{"AnEmptyFolderMadeSinceStart", true, false},
                                         ReplaceCase{"AnEmptyFolderMadeBeforeStart", true, true}),
                         [](const testing::TestParamInfo<ReplaceCase> &info) { return info.param.name; });

}  // namespace
}  // namespace event_meaning
}  // namespace fsevents_tests
