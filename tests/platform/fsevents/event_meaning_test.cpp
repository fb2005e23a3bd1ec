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

#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace event_meaning {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr FSEventStreamEventFlags kToScan = kFSEventStreamEventFlagMustScanSubDirs;
constexpr FSEventStreamEventFlags kRenamedFile = kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile;

std::string seenText(const std::vector<Seen> &events) {
  std::string text = "; seen:";
  for (const Seen &seen : events) {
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
  FSEventStreamFlushSync(recorder.stream());
  return arrived;
}

TEST(Rescans, RemovingWatchedSubfoldersAsksForNone) {
  TempDir dir;
  std::vector<fs::path> folders;
  for (int i = 0; i < 20; ++i) folders.push_back(dir / ("sub" + std::to_string(i)));
  for (const fs::path &folder : folders) fs::create_directories(folder / "inner");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  for (const fs::path &folder : folders) fs::remove_all(folder);
  for (const fs::path &folder : folders)
    ASSERT_TRUE(recorder.waitForEvent(folder, kFSEventStreamEventFlagItemRemoved | kFSEventStreamEventFlagItemIsDir));
  ASSERT_TRUE(settled(recorder, dir));
  EXPECT_FALSE(anyRescan(recorder)) << seenText(recorder.events());
}

}  // namespace
}  // namespace event_meaning
}  // namespace fsevents_tests
