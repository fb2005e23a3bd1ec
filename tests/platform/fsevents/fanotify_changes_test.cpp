// The fanotify source on real folders: each kind of change with its flags, type, file id and
// process, renames as pairs, and the roots themselves appearing, going and moving.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "fanotify_fixture.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;

constexpr FSEventStreamEventFlags kCreated = kFSEventStreamEventFlagItemCreated;
constexpr FSEventStreamEventFlags kRemoved = kFSEventStreamEventFlagItemRemoved;
constexpr FSEventStreamEventFlags kModified = kFSEventStreamEventFlagItemModified;
constexpr FSEventStreamEventFlags kMeta = kFSEventStreamEventFlagItemInodeMetaMod;
constexpr FSEventStreamEventFlags kRenamed = kFSEventStreamEventFlagItemRenamed;
constexpr FSEventStreamEventFlags kFile = kFSEventStreamEventFlagItemIsFile;
constexpr FSEventStreamEventFlags kDir = kFSEventStreamEventFlagItemIsDir;
constexpr FSEventStreamEventFlags kSymlink = kFSEventStreamEventFlagItemIsSymlink;
constexpr FSEventStreamEventFlags kHardlink = kFSEventStreamEventFlagItemIsHardlink;
constexpr FSEventStreamEventFlags kTypes = kFile | kDir | kSymlink;

uint64_t inodeOf(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

dev_t deviceOf(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

void write(const std::string &path, const std::string &text = "x") { std::ofstream(path, std::ios::app) << text; }

struct ChangeCase {
  const char *name;
  std::function<void(const std::string &)> before;  // run before the root is watched
  std::function<void(const std::string &)> act;
  const char *item;  // relative to the root; "" for the root itself
  FSEventStreamEventFlags flags;
  FSEventStreamEventFlags never;
  bool inodeBefore;  // the item is gone afterwards: its inode is taken before the change
};

const ChangeCase kChangeCases[] = {
    {"file created", nullptr, [](const std::string &d) { write(d + "/f"); }, "f", kCreated | kFile, kDir | kRemoved,
     false},
    {"file modified", [](const std::string &d) { write(d + "/f"); }, [](const std::string &d) { write(d + "/f", "more"); },
     "f", kModified | kFile, kCreated | kDir, false},
    {"file attributes", [](const std::string &d) { write(d + "/f"); },
     [](const std::string &d) { chmod((d + "/f").c_str(), 0600); }, "f", kMeta | kFile, kCreated | kModified, false},
    {"file removed", [](const std::string &d) { write(d + "/f"); }, [](const std::string &d) { unlink((d + "/f").c_str()); },
     "f", kRemoved | kFile, kCreated | kDir, true},
    {"folder created", nullptr, [](const std::string &d) { mkdir((d + "/d").c_str(), 0755); }, "d", kCreated | kDir,
     kFile | kRemoved, false},
    {"folder removed", [](const std::string &d) { mkdir((d + "/d").c_str(), 0755); },
     [](const std::string &d) { rmdir((d + "/d").c_str()); }, "d", kRemoved | kDir, kFile | kCreated, true},
    {"folder attributes", [](const std::string &d) { mkdir((d + "/d").c_str(), 0755); },
     [](const std::string &d) { chmod((d + "/d").c_str(), 0700); }, "d", kMeta | kDir, kFile | kCreated, false},
    {"symbolic link created", nullptr, [](const std::string &d) { symlink("nowhere", (d + "/l").c_str()); }, "l",
     kCreated | kSymlink, kFile | kDir, false},
    {"hard link created", [](const std::string &d) { write(d + "/f"); },
     [](const std::string &d) { link((d + "/f").c_str(), (d + "/g").c_str()); }, "g", kCreated | kFile | kHardlink,
     kDir | kSymlink, false},
    {"the root's own attributes", nullptr, [](const std::string &d) { chmod(d.c_str(), 0700); }, "", kMeta | kDir,
     kFile | kCreated, false},
};

TEST_F(FanotifyTest, EachKindOfChangeHasItsFlagsTypeFileIdAndProcess) {
  int n = 0;
  for (const ChangeCase &c : kChangeCases) {
    SCOPED_TRACE(c.name);
    const std::string root = root_ + "/case" + std::to_string(n++);
    fs::create_directory(root);
    if (c.before) c.before(root);
    const std::string item = *c.item ? root + "/" + c.item : root;
    const uint64_t before = inodeOf(item);
    watchRoot(root);
    c.act(root);
    ASSERT_TRUE(waitFor(item, c.flags));
    ASSERT_TRUE(settle(root));
    for (const fsevents::Change &change : sink_.changesOf(item)) {
      EXPECT_EQ(change.flags & c.never, 0u) << sink_.describe();
      EXPECT_EQ(change.inode, c.inodeBefore ? before : inodeOf(item));
      EXPECT_NE(change.inode, 0u);
      EXPECT_EQ(change.device, deviceOf(root));
      EXPECT_EQ(change.pid, getpid());
    }
  }
}

}  // namespace
}  // namespace fsevents_tests
