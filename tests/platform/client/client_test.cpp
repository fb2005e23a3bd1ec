// The events service used as common client bindings use it.
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client_stream.h"
#include "temp_dir.h"

namespace {

using client::ClientStream;
using client::kCreatedFile;
using testing_support::TempDir;

// Checks the list at both ends: the stream must report all three roots in the order given, and a
// change under the last one must arrive.
TEST(Client, APathsArrayMadeWithCapacityOneCarriesEveryPath) {
  TempDir dir;
  std::vector<std::string> roots;
  for (const char *name : {"first", "second", "third"}) {
    std::filesystem::create_directory(dir / name);
    roots.push_back((dir / name).string());
  }
  ClientStream client(roots);
  ASSERT_NE(client.stream(), nullptr);
  CFArrayRef watched = FSEventStreamCopyPathsBeingWatched(client.stream());
  ASSERT_EQ(CFArrayGetCount(watched), 3);
  for (CFIndex i = 0; i < 3; ++i)
    EXPECT_EQ(client::textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(watched, i))), roots[i]);
  CFRelease(watched);

  ASSERT_TRUE(client.start());
  // The third root is the one that would be lost if the array stopped at its capacity.
  const std::string last = dir.write("third/file").string();
  EXPECT_TRUE(client.waitForEvent(last, kCreatedFile));
}

// Each change waits until the event of the one before has arrived. Made back to back, the changes
// could be merged into one event, or the file could be gone before its creation was seen.
TEST(Client, AStartedStreamOnTheRunLoopSeesAFileMadeChangedAndRemoved) {
  TempDir dir;
  ClientStream client({dir.path().string()});
  ASSERT_TRUE(client.start());
  const std::filesystem::path file = dir.write("notes.txt", "one");
  ASSERT_TRUE(client.waitForEvent(file.string(), kCreatedFile));
  dir.write("notes.txt", "two");
  EXPECT_TRUE(client.waitForEvent(file.string(), kFSEventStreamEventFlagItemModified));
  std::filesystem::remove(file);
  EXPECT_TRUE(client.waitForEvent(file.string(), kFSEventStreamEventFlagItemRemoved));
}

struct PathCase {
  const char *name;
  const char *file;
  bool fromPointer;
};

// Lets GoogleTest print the case by name instead of dumping its bytes.
std::ostream &operator<<(std::ostream &out, const PathCase &c) { return out << c.name; }

class EventPaths : public testing::TestWithParam<PathCase> {};

// Whichever road the path takes, the client gets it whole.
TEST_P(EventPaths, ComeThroughCStringPtrOrItsFallback) {
  TempDir dir;
  ClientStream client({dir.path().string()});
  ASSERT_TRUE(client.start());
  const std::string file = dir.write(GetParam().file).string();
  ASSERT_TRUE(client.waitForEvent(file, kCreatedFile));
  // The wait above has already found this event, so the result is not null here.
  EXPECT_EQ(client.find(file, kCreatedFile)->pathFromPointer, GetParam().fromPointer);
}

// The two cases take different roads: the ASCII name is read through the direct pointer, while the
// name with accented and currency characters has none and must be copied out.
INSTANTIATE_TEST_SUITE_P(Client, EventPaths,
                         testing::Values(PathCase{"Ascii", "plain name.txt", true},
                                         PathCase{"NonAscii", "caf\xC3\xA9 \xE2\x82\xAC.txt", false}),
                         [](const testing::TestParamInfo<PathCase> &info) { return info.param.name; });

}  // namespace
