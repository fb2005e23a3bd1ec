// A device-relative stream names places on the device as they are: a root that is a symbolic link
// is the link, and only the link's own changes are reported, never those of what it points to.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "stream_recorder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fsevents_tests::Seen;
using fsevents_tests::StreamOptions;
using fsevents_tests::StreamRecorder;
using testing_support::TempDir;

struct LinkRootCase {
  const char *name;
  FSEventStreamCreateFlags flags;
  // What the stream reports for the link's removal.
  const char *linkPath;
};

void PrintTo(const LinkRootCase &c, std::ostream *out) { *out << c.name; }

class DeviceLinkRoot : public testing::TestWithParam<LinkRootCase> {};

// On a tmpfs of the test's own, so that the device's root is a folder the test owns.
TEST_P(DeviceLinkRoot, ReportsTheLinksOwnChangesAndNothingOfItsTarget) {
  TempDir dir;
  const std::string point = dir / "mnt";
  fs::create_directories(point);
  if (mount("none", point.c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  std::unique_ptr<const std::string, void (*)(const std::string *)> mounted(
      &point, [](const std::string *p) { umount2(p->c_str(), MNT_DETACH); });
  fs::create_directories(point + "/target");
  fs::create_directory_symlink("target", point + "/link");
  struct stat status;
  ASSERT_EQ(stat(point.c_str(), &status), 0);
  StreamOptions options{GetParam().flags};
  options.device = status.st_dev;
  StreamRecorder recorder({"link"}, options);
  ASSERT_TRUE(recorder.start());

  dir.write("mnt/target/through the link");
  fs::create_directories(point + "/target/folder");
  // The link's own changes come last: everything before them is delivered by then.
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, (point + "/link").c_str(), now, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_TRUE(recorder.waitForEvent(GetParam().linkPath, kFSEventStreamEventFlagItemInodeMetaMod));
  fs::remove(point + "/link");
  // Its type is not asked for: a link made before the start is not always known as one.
  ASSERT_TRUE(recorder.waitForEvent(GetParam().linkPath, kFSEventStreamEventFlagItemRemoved));
  FSEventStreamFlushSync(recorder.stream());
  for (const Seen &seen : recorder.events())
    EXPECT_EQ(seen.path, GetParam().linkPath) << "a change of the link's target was reported";
}

INSTANTIATE_TEST_SUITE_P(
    DeviceStreams, DeviceLinkRoot,
    testing::Values(LinkRootCase{"ItemLevel",
                                 kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents, "link"},
                    LinkRootCase{"FolderLevel", kFSEventStreamCreateFlagUseCFTypes, "link/"}),
    [](const testing::TestParamInfo<LinkRootCase> &info) { return info.param.name; });

// A path stream's roots stay resolved: the same link as a path root watches its target.
TEST(PathLinkRoot, WatchesTheTargetUnderItsResolvedPath) {
  TempDir dir;
  fs::create_directories(dir / "target");
  fs::create_directory_symlink(dir / "target", dir / "link");
  StreamRecorder recorder({(dir / "link").string()});
  ASSERT_TRUE(recorder.start());
  const std::string file = dir.write("target/inside").string();
  EXPECT_TRUE(recorder.waitForEvent(file, kFSEventStreamEventFlagItemCreated));
}

}  // namespace
