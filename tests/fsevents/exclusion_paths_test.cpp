// The exclusion list: what the service accepts is kept and read back, a refusal keeps the previous
// list, and nothing under an excluded folder reaches the program.
#include <gmock/gmock.h>
#include <standin/cf_live_objects.h>

#include <optional>
#include <string>
#include <vector>

#include "fsevents_fixture.h"
#include "host/exception.h"
#include "host/values.h"
#include "temp_dir.h"

namespace fsevents_test {
namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;

using ExclusionPaths = FSEventsTQWTest;

std::vector<std::optional<std::string>> Read(const host::Object &watcher) {
  return Strings(watcher.call<host::Object>("ExclusionPaths as String()"));
}

TEST_F(ExclusionPaths, TheListTheServiceLastAcceptedIsReadBack) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  EXPECT_THAT(Read(watcher), IsEmpty());

  const host::String nil;
  const struct {
    const char *name;
    host::Object paths;
    bool accepted;
    std::vector<std::optional<std::string>> kept;
  } steps[] = {
      {"two paths", StringArray({"/x/a", "/x/b"}), true, {"/x/a", "/x/b"}},
      {"nine paths, over the limit",
       StringArray({"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"}),
       false,
       {"/x/a", "/x/b"}},
      {"a nil element left out", host::newStringArray({nil, host::String::fromUtf8("/x/c")}), true, {"/x/c"}},
      {"nil array", host::Object(), false, {"/x/c"}},
      {"empty array", StringArray({}), true, {}},
  };
  for (const auto &step : steps) {
    EXPECT_EQ(watcher.call<bool>("SetExclusionPaths(paths() as String) as boolean", step.paths), step.accepted)
        << step.name;
    EXPECT_THAT(Read(watcher), ElementsAreArray(step.kept)) << step.name;
  }
}

// Counted before anything reads the list back: a list the object does not hold is gone already,
// and reading it would only crash inside CoreFoundation.
TEST_F(ExclusionPaths, TheObjectHoldsTheAcceptedListItself) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  const CFIndex before = CFStandInLiveObjectCount();
  ASSERT_TRUE(watcher.call<bool>("SetExclusionPaths(paths() as String) as boolean", StringArray({"/x/a", "/x/b"})));
  ASSERT_EQ(CFStandInLiveObjectCount() - before, 3)
      << "the object keeps no reference of its own to the list (an array and its two strings)";
  EXPECT_THAT(Read(watcher), ElementsAreArray({"/x/a", "/x/b"}));
}

TEST_F(ExclusionPaths, NothingUnderAnExcludedFolderIsReported) {
  testing_support::TempDir folder;
  folder.write("skipped/old");
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher);
  ASSERT_TRUE(watcher.call<bool>("SetExclusionPaths(paths() as String) as boolean",
                                 StringArray({(folder / "skipped").string()})));

  // Events come in the order of the changes: once the later one is seen, the earlier one would be.
  folder.write("skipped/new");
  folder.write("skipped/deeper/new");
  folder.write("kept");
  ASSERT_TRUE(RunLoopUntil([&] { return log.contains((folder / "kept").string()); }));
  EXPECT_FALSE(log.contains((folder / "skipped/new").string()));
  EXPECT_FALSE(log.contains((folder / "skipped/deeper/new").string()));
}

}  // namespace
}  // namespace fsevents_test
