// Folders whose names begin with a renamed folder's name ("a-b" and "ab" beside "a") are not
// below it: after the rename they keep their own paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(SiblingPaths, FoldersNamedAfterARenamedFolderKeepTheirTruePaths) {
  TempDir dir;
  const char *folders[] = {"a", "a-b", "ab"};
  for (const char *folder : folders) dir.write(std::string(folder) + "/sub/old");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  // Met first, so that the watcher knows each folder by the path it had before the rename.
  for (const char *folder : folders) {
    const std::string met = std::string(folder) + "/sub/met";
    dir.write(met);
    ASSERT_TRUE(recorder.waitForEvent(dir / met, kFSEventStreamEventFlagItemCreated)) << met;
  }
  fs::rename(dir / "a", dir / "z");
  ASSERT_TRUE(recorder.waitForEvent(dir / "z", kFSEventStreamEventFlagItemRenamed));
  for (const char *made : {"a-b/sub/new", "ab/sub/new", "a-b/new", "ab/new", "z/sub/new"}) {
    dir.write(made);
    EXPECT_TRUE(recorder.waitForEvent(dir / made, kFSEventStreamEventFlagItemCreated)) << made;
  }
  FSEventStreamFlushSync(recorder.stream());
  const std::string renamed = (dir / "z").string();
  for (const Seen &seen : recorder.events()) {
    if (seen.path.rfind(renamed, 0) != 0) continue;
    EXPECT_TRUE(seen.path == renamed || seen.path == renamed + "/sub/new") << "never existed: " << seen.path;
  }
}

}  // namespace
}  // namespace fsevents_tests
