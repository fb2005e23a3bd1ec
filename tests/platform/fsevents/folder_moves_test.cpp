// Folders renamed, removed, swapped and moved out while watched: what happens inside them
// afterwards carries their new path, and nothing is ever reported under a path they no longer
// have. Over inotify the watches follow the folders; over fanotify the cache of folder handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct Move {
  const char *name;
  // Folders (ending in '/') and files made before the stream starts.
  std::vector<const char *> before;
  // Files made and reported before the change, so that their folders are known to the watcher.
  std::vector<const char *> met;
  // What is done while it runs; `out` is a folder outside the watched one.
  std::function<void(const TempDir &dir, const TempDir &out)> change;
  // Files made by `change` whose creation must be reported, relative to the watched folder.
  std::vector<const char *> created;
  // Paths that must not be reported, and folders below which nothing may be.
  std::vector<const char *> absent;
  std::vector<const char *> staleUnder;
};

void PrintTo(const Move &move, std::ostream *out) { *out << move.name; }

class FolderMoves : public testing::TestWithParam<Move> {};

bool isStrictlyUnder(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

TEST_P(FolderMoves, LeaveNothingUnderAPathTheFolderNoLongerHas) {
  const Move &move = GetParam();
  TempDir dir, out;
  dir.lay(move.before);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  for (const char *file : move.met) {
    dir.write(file);
    ASSERT_TRUE(recorder.waitForEvent(dir / file, kFSEventStreamEventFlagItemCreated)) << file;
  }
  // Every event of the files met (their writes too) comes before this one's.
  dir.write("ready");
  ASSERT_TRUE(recorder.waitForEvent(dir / "ready", kFSEventStreamEventFlagItemModified));
  const size_t changedFrom = recorder.events().size();
  move.change(dir, out);
  for (const char *file : move.created)
    EXPECT_TRUE(recorder.waitForEvent(dir / file, kFSEventStreamEventFlagItemCreated)) << file;
  // Whatever came before this marker has been handled once it is here.
  dir.write("settled");
  ASSERT_TRUE(recorder.waitForEvent(dir / "settled", kFSEventStreamEventFlagItemCreated));
  FSEventStreamFlushSync(recorder.stream());
  const std::vector<Seen> after(recorder.events().begin() + changedFrom, recorder.events().end());
  for (const char *path : move.absent) EXPECT_FALSE(recorder.has(dir / path)) << path;
  for (const char *folder : move.staleUnder)
    for (const Seen &seen : after) EXPECT_FALSE(isStrictlyUnder(seen.path, dir / folder)) << seen.path;
}

void rename(const TempDir &dir, const char *from, const char *to) { fs::rename(dir / from, dir / to); }

INSTANTIATE_TEST_SUITE_P(
    Delivery, FolderMoves,
    testing::Values(
        Move{"ARenamedFolder",
             {"d/sub/"},
             {"d/sub/met"},
             [](const TempDir &dir, const TempDir &) {
               rename(dir, "d", "e");
               dir.write("e/sub/f");
             },
             {"e/sub/f"},
             {},
             {"d"}},
        Move{"AFolderWhoseParentWasRenamed",
             {"p/a/b/c/"},
             {"p/a/b/c/met"},
             [](const TempDir &dir, const TempDir &) {
               rename(dir, "p", "q");
               dir.write("q/a/b/c/f");
             },
             {"q/a/b/c/f"},
             {},
             {"p"}},
        Move{"ARenamedFolderRenamedAgain",
             {"d/sub/"},
             {"d/sub/met"},
             [](const TempDir &dir, const TempDir &) {
               rename(dir, "d", "e");
               rename(dir, "e", "g");
               dir.write("g/sub/f");
             },
             {"g/sub/f"},
             {},
             {"d", "e"}},
        Move{"AFolderRemovedAndAnotherMovedToItsName",
             {"d/x/", "e/y/"},
             {"d/x/met", "e/y/met"},
             [](const TempDir &dir, const TempDir &) {
               fs::remove_all(dir / "d");
               rename(dir, "e", "d");
               dir.write("d/y/f");
             },
             {"d/y/f"},
             {},
             {"e"}},
        Move{"AFolderRemovedAndMadeAgain",
             {"d/sub/"},
             {"d/sub/met"},
             [](const TempDir &dir, const TempDir &) {
               fs::remove_all(dir / "d");
               dir.write("d/sub/f");
             },
             {"d/sub/f"},
             {},
             {}},
        Move{"TwoFoldersSwapped",
             {"a/x/", "b/y/"},
             {"a/x/met", "b/y/met"},
             [](const TempDir &dir, const TempDir &) {
               rename(dir, "a", "t");
               rename(dir, "b", "a");
               rename(dir, "t", "b");
               dir.write("a/y/f1");
               dir.write("b/x/f2");
             },
             {"a/y/f1", "b/x/f2"},
             {"a/x/f2", "b/y/f1", "t/x/f2"},
             {"t"}},
        Move{"AFolderMovedOut",
             {"d/sub/"},
             {"d/sub/met"},
             [](const TempDir &dir, const TempDir &out) {
               fs::rename(dir / "d", out / "d");
               out.write("d/sub/f");
             },
             {},
             {},
             {"d"}}),
    [](const testing::TestParamInfo<Move> &info) { return info.param.name; });

}  // namespace
}  // namespace fsevents_tests
