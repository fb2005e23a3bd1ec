// An excluded folder hides what is below it, never its own entry: making, removing or renaming
// the folder itself is still told.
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

// One row of the table below: how to lay out the temporary folder, what to do to `skip` once the
// stream runs, and the flag its own entry must then carry.
struct OwnEntry {
  const char *name;
  // Made before the stream starts: files, or folders ending in '/'.
  std::vector<const char *> before;
  // Runs only after the stream has started, so what it does is live change, unlike the layout in
  // `before`.
  std::function<void(const TempDir &dir)> change;
  // What must be told of the excluded folder `skip` itself.
  FSEventStreamEventFlags told;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing row by its name;
// otherwise it would dump the struct's bytes.
void PrintTo(const OwnEntry &entry, std::ostream *out) { *out << entry.name; }

class ExcludedFolder : public testing::TestWithParam<OwnEntry> {};

TEST_P(ExcludedFolder, IsItselfToldWhileNothingBelowItIs) {
  const OwnEntry &entry = GetParam();
  TempDir dir;
  dir.lay(entry.before);
  StreamRecorder recorder({dir.path()});
  CFArrayRef skip = createStringArray({dir / "skip"});
  // Set before the start, so the exclusion already holds when the change is made. In the "Made"
  // and "RenamedInto" rows `skip` does not exist yet at this point.
  ASSERT_TRUE(FSEventStreamSetExclusionPaths(recorder.stream(), skip));
  CFRelease(skip);
  ASSERT_TRUE(recorder.start());
  entry.change(dir);
  EXPECT_TRUE(recorder.waitForEvent(dir / "skip", entry.told | kFSEventStreamEventFlagItemIsDir));
  // Whatever the change did below the folder was handled before this arrives.
  dir.write("settled");
  // The marker lies beside `skip`, not below it, so it is told. Without this wait the loop below
  // could pass merely because unwanted events had not arrived yet.
  ASSERT_TRUE(recorder.waitForEvent(dir / "settled", kFSEventStreamEventFlagItemCreated));
  // The closing slash spares the folder's own entry: ".../skip/inside" begins with this prefix,
  // ".../skip" does not.
  const std::string below = (dir / "skip").string() + "/";
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // path lies below `skip`.
  for (const Seen &seen : recorder.events()) EXPECT_NE(seen.path.rfind(below, 0), 0u) << seen.path;
}

INSTANTIATE_TEST_SUITE_P(Exclusions, ExcludedFolder,
                         testing::Values(OwnEntry{"Made",
                                                  {},
                                                  [](const TempDir &dir) {
                                                    fs::create_directories(dir / "skip");
                                                    dir.write("skip/inside");
                                                  },
                                                  kFSEventStreamEventFlagItemCreated},
                                         OwnEntry{"Removed",
                                                  {"skip/inner/file"},
                                                  [](const TempDir &dir) { fs::remove_all(dir / "skip"); },
                                                  kFSEventStreamEventFlagItemRemoved},
                                         OwnEntry{"RenamedAway",
                                                  {"skip/file"},
                                                  [](const TempDir &dir) { fs::rename(dir / "skip", dir / "away"); },
                                                  kFSEventStreamEventFlagItemRenamed},
                                         OwnEntry{"RenamedInto",
                                                  {"other/file"},
                                                  [](const TempDir &dir) {
                                                    fs::rename(dir / "other", dir / "skip");
                                                    // Written after the rename, so a folder made under a
                                                    // name that was not excluded must be hidden by its
                                                    // new path.
                                                    dir.write("skip/later");
                                                  },
                                                  kFSEventStreamEventFlagItemRenamed}),
                         [](const testing::TestParamInfo<OwnEntry> &info) { return info.param.name; });

}  // namespace
}  // namespace fsevents_tests
