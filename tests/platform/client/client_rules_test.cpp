// What clients' own suites, run on macOS, expect of the service: folder-level events that carry
// the flags of the changes inside, a file id on both halves of a rename, and a resume from the id
// of a merged event that gives none of it again, and the paths being watched as they were given.
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client_stream.h"
#include "temp_dir.h"

namespace {

using client::ClientStream;
using client::kCreatedFile;
using testing_support::TempDir;

TEST(ClientRules, AFolderLevelEventCarriesTheItemFlagsOfTheChangeInside) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  ClientStream client({dir.path().string()}, kFSEventStreamCreateFlagUseCFTypes);
  ASSERT_TRUE(client.start());
  dir.write("sub/made");
  EXPECT_TRUE(client.waitForEvent(dir.path().string() + "/sub/", kCreatedFile));
}

TEST(ClientRules, BothHalvesOfARenameCarryTheFileId) {
  TempDir dir;
  const std::string from = dir.write("before").string();
  struct stat status;
  ASSERT_EQ(stat(from.c_str(), &status), 0);
  ClientStream client({dir.path().string()}, client::kClientFlags | kFSEventStreamCreateFlagUseExtendedData);
  ASSERT_TRUE(client.start());
  const std::string to = (dir / "after").string();
  std::filesystem::rename(from, to);
  ASSERT_TRUE(client.waitForEvent(to, kFSEventStreamEventFlagItemRenamed));
  const client::Event *old = client.find(from, kFSEventStreamEventFlagItemRenamed);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->fileId, static_cast<long long>(status.st_ino)) << "the old half";
  EXPECT_EQ(client.find(to, kFSEventStreamEventFlagItemRenamed)->fileId, static_cast<long long>(status.st_ino))
      << "the new half";
}

TEST(ClientRules, AResumeFromTheIdOfAMergedEventGivesNoneOfItAgain) {
  TempDir dir;
  // Watching all along, so the history holds everything; a long latency merges the file's changes.
  ClientStream live({dir.path().string()}, client::kClientFlags, kFSEventStreamEventIdSinceNow, 3600.0);
  ASSERT_TRUE(live.start());
  const std::string file = dir.write("merged").string();
  std::ofstream(file, std::ios::app) << "more";
  FSEventStreamFlushSync(live.stream());
  const client::Event *merged = live.find(file, kCreatedFile | kFSEventStreamEventFlagItemModified);
  ASSERT_NE(merged, nullptr);

  ClientStream resumed({dir.path().string()}, client::kClientFlags, merged->id);
  ASSERT_TRUE(resumed.start());
  ASSERT_TRUE(resumed.waitForFlags(kFSEventStreamEventFlagHistoryDone));
  EXPECT_EQ(resumed.find(file), nullptr) << "a part of the merged event came again";
}

TEST(ClientRules, ThePathsBeingWatchedAreTheStringsGivenEvenWithALeadingByteOrderMark) {
  const UniChar text[] = {0xFEFF, '/', 't', 'm', 'p'};
  CFStringRef given = CFStringCreateWithCharacters(nullptr, text, 5);
  CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(paths, given);
  FSEventStreamContext context{0, nullptr, nullptr, nullptr, nullptr};
  FSEventStreamRef stream =
      FSEventStreamCreate(nullptr, [](ConstFSEventStreamRef, void *, size_t, void *, const FSEventStreamEventFlags[],
                                      const FSEventStreamEventId[]) {},
                          &context, paths, kFSEventStreamEventIdSinceNow, 0.0, kFSEventStreamCreateFlagUseCFTypes);
  ASSERT_NE(stream, nullptr);
  CFArrayRef watched = FSEventStreamCopyPathsBeingWatched(stream);
  ASSERT_EQ(CFArrayGetCount(watched), 1);
  EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(watched, 0), given));
  CFRelease(watched);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  CFRelease(paths);
  CFRelease(given);
}

}  // namespace
