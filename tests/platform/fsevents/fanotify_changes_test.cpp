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


// touch -d: an attribute change whose kind the item's times tell whenever it comes.
void setTimes(const std::string &path) {
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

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
    {"file created", nullptr, [](const std::string &d) { appendTo(d + "/f"); }, "f", kCreated | kFile, kDir | kRemoved,
     false},
    {"file modified", [](const std::string &d) { appendTo(d + "/f"); }, [](const std::string &d) { appendTo(d + "/f", "more"); },
     "f", kModified | kFile, kCreated | kDir, false},
    {"file attributes", [](const std::string &d) { appendTo(d + "/f"); }, [](const std::string &d) { setTimes(d + "/f"); },
     "f", kMeta | kFile, kCreated | kModified, false},
    {"file removed", [](const std::string &d) { appendTo(d + "/f"); }, [](const std::string &d) { unlink((d + "/f").c_str()); },
     "f", kRemoved | kFile, kCreated | kDir, true},
    {"folder created", nullptr, [](const std::string &d) { mkdir((d + "/d").c_str(), 0755); }, "d", kCreated | kDir,
     kFile | kRemoved, false},
    {"folder removed", [](const std::string &d) { mkdir((d + "/d").c_str(), 0755); },
     [](const std::string &d) { rmdir((d + "/d").c_str()); }, "d", kRemoved | kDir, kFile | kCreated, true},
    {"folder attributes", [](const std::string &d) { mkdir((d + "/d").c_str(), 0755); },
     [](const std::string &d) { setTimes(d + "/d"); }, "d", kMeta | kDir, kFile | kCreated, false},
    {"symbolic link created", nullptr, [](const std::string &d) { symlink("nowhere", (d + "/l").c_str()); }, "l",
     kCreated | kSymlink, kFile | kDir, false},
    {"hard link created", [](const std::string &d) { appendTo(d + "/f"); },
     [](const std::string &d) { link((d + "/f").c_str(), (d + "/g").c_str()); }, "g", kCreated | kFile | kHardlink,
     kDir | kSymlink, false},
    {"the root's own attributes", nullptr, [](const std::string &d) { setTimes(d); }, "", kMeta | kDir, kFile | kCreated,
     false},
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

// The two halves of one rename: the old path's change, then at once the new path's.
testing::AssertionResult renamePair(const RecordingSink &sink, const std::string &from, const std::string &to) {
  const std::vector<Told> &told = sink.told();
  for (size_t i = 0; i + 1 < told.size(); ++i) {
    if (told[i].kind != Told::kChange || told[i].change.path != from || !(told[i].change.flags & kRenamed)) continue;
    const Told &next = told[i + 1];
    if (next.kind == Told::kChange && next.change.path == to && (next.change.flags & kRenamed))
      return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no rename pair " << from << " -> " << to << "; told:" << sink.describe();
}

struct RenameCase {
  const char *name;
  bool folder;
  const char *from;  // relative to the case's folder, whose "in" is the root and "out" is not
  const char *to;
};

const RenameCase kRenameCases[] = {
    {"a file inside", false, "in/a", "in/b"},   {"a folder inside", true, "in/a", "in/b"},
    {"a file moved in", false, "out/a", "in/a"}, {"a folder moved in", true, "out/a", "in/a"},
    {"a file moved out", false, "in/a", "out/a"}, {"a folder moved out", true, "in/a", "out/a"},
};

TEST_F(FanotifyTest, RenamesArePairsInsideAndOneHalfAcrossTheBoundary) {
  int n = 0;
  for (const RenameCase &c : kRenameCases) {
    SCOPED_TRACE(c.name);
    const std::string base = root_ + "/case" + std::to_string(n++);
    fs::create_directories(base + "/in");
    fs::create_directories(base + "/out");
    const std::string from = base + "/" + c.from, to = base + "/" + c.to;
    if (c.folder)
      fs::create_directory(from);
    else
      appendTo(from);
    watchRoot(base + "/in");
    ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
    ASSERT_TRUE(settle(base + "/in"));
    const bool fromInside = std::string(c.from).rfind("in/", 0) == 0;
    const bool toInside = std::string(c.to).rfind("in/", 0) == 0;
    if (fromInside && toInside) {
      EXPECT_TRUE(renamePair(sink_, from, to));
    }
    EXPECT_EQ(sink_.has(from, kRenamed), fromInside) << sink_.describe();
    EXPECT_EQ(sink_.has(to, kRenamed), toInside) << sink_.describe();
    for (const std::string &half : {from, to})
      for (const fsevents::Change &change : sink_.changesOf(half)) {
        EXPECT_EQ(change.flags & kTypes, c.folder ? kDir : kFile) << half;
        EXPECT_EQ(change.inode, inodeOf(to)) << half;
      }
  }
}

// mv src dst onto an existing dst, inside a root and moved in from outside: the kernel tells of
// the file replaced right after the rename; it comes between the two halves, with its own inode.
TEST_F(FanotifyTest, ARenameOntoAFileTellsOfTheFileReplacedBeforeTheOneArriving) {
  for (const char *from : {"in/src", "out/src"}) {
    SCOPED_TRACE(from);
    const std::string base = root_ + "/case-" + std::string(from).substr(0, 2);
    fs::create_directories(base + "/in");
    fs::create_directories(base + "/out");
    const std::string source = base + "/" + from, destination = base + "/in/dst";
    appendTo(source);
    watchRoot(base + "/in");
    appendTo(destination);
    ASSERT_TRUE(waitFor(destination, kCreated));
    const uint64_t moved = inodeOf(source), replaced = inodeOf(destination);
    ASSERT_EQ(rename(source.c_str(), destination.c_str()), 0);
    ASSERT_TRUE(settle(base + "/in"));
    std::vector<fsevents::Change> halves = sink_.changesOf(destination);
    ASSERT_EQ(halves.size(), 3u) << sink_.describe();
    halves.erase(halves.begin());
    EXPECT_EQ(halves[0].flags, kRenamed | kFile);
    EXPECT_EQ(halves[0].inode, replaced);
    EXPECT_EQ(halves[1].flags, kRenamed | kFile);
    EXPECT_EQ(halves[1].inode, moved);
  }
}

TEST_F(FanotifyTest, ARenamedSymbolicLinkAndARemovedOneSeenBeforeKeepTheirType) {
  watchRoot(root_);
  ASSERT_EQ(symlink("nowhere", (root_ + "/l").c_str()), 0);
  ASSERT_TRUE(waitFor(root_ + "/l", kCreated | kSymlink));
  ASSERT_EQ(rename((root_ + "/l").c_str(), (root_ + "/m").c_str()), 0);
  ASSERT_EQ(unlink((root_ + "/m").c_str()), 0);
  ASSERT_TRUE(settle(root_));
  EXPECT_TRUE(renamePair(sink_, root_ + "/l", root_ + "/m"));
  EXPECT_TRUE(sink_.has(root_ + "/l", kRenamed | kSymlink)) << sink_.describe();
  EXPECT_TRUE(sink_.has(root_ + "/m", kRenamed | kSymlink)) << sink_.describe();
  EXPECT_TRUE(sink_.has(root_ + "/m", kRemoved | kSymlink)) << sink_.describe();
}

// A folder's path follows it: what happens in it after it moved has its new path, never the old.
TEST_F(FanotifyTest, AFolderRenamedThenChangedInsideHasOnlyItsNewPath) {
  const std::string seen = root_ + "/seen", unseen = root_ + "/unseen";
  fs::create_directories(seen + "/sub");
  fs::create_directories(unseen + "/sub");
  watchRoot(root_);
  // One folder is known (something happened in it), the other is met first after its move.
  appendTo(seen + "/sub/before");
  ASSERT_TRUE(waitFor(seen + "/sub/before", kCreated));
  ASSERT_EQ(rename(seen.c_str(), (root_ + "/seen2").c_str()), 0);
  ASSERT_EQ(rename(unseen.c_str(), (root_ + "/unseen2").c_str()), 0);
  appendTo(root_ + "/seen2/sub/after");
  appendTo(root_ + "/unseen2/sub/after");
  ASSERT_TRUE(waitFor(root_ + "/seen2/sub/after", kCreated | kFile));
  ASSERT_TRUE(waitFor(root_ + "/unseen2/sub/after", kCreated | kFile));
  EXPECT_FALSE(sink_.has(seen + "/sub/after")) << sink_.describe();
  EXPECT_FALSE(sink_.has(unseen + "/sub/after")) << sink_.describe();
}

// Read in one drain: an item removed from a folder that is then renamed has the folder's name of
// the moment, not its later one; a tree removed whole has each item's own path.
TEST_F(FanotifyTest, ChangesReadAfterTheirFolderMovedOrWentHaveThePathOfTheirMoment) {
  fs::create_directories(root_ + "/D");
  appendTo(root_ + "/D/gone");
  appendTo(root_ + "/D/kept");
  fs::create_directories(root_ + "/tree/a/b");
  appendTo(root_ + "/tree/a/b/f");
  watchRoot(root_);
  kernel_.hold(true);
  ASSERT_EQ(unlink((root_ + "/D/gone").c_str()), 0);
  ASSERT_EQ(rename((root_ + "/D").c_str(), (root_ + "/Dm").c_str()), 0);
  fs::remove_all(root_ + "/tree");
  kernel_.hold(false);
  ASSERT_TRUE(settle(root_));
  EXPECT_TRUE(sink_.has(root_ + "/D/gone", kRemoved | kFile)) << sink_.describe();
  EXPECT_FALSE(sink_.has(root_ + "/Dm/gone")) << sink_.describe();
  EXPECT_FALSE(sink_.has(root_ + "/Dm/kept")) << sink_.describe();
  EXPECT_TRUE(renamePair(sink_, root_ + "/D", root_ + "/Dm"));
  for (const char *item : {"/tree/a/b/f", "/tree/a/b", "/tree/a", "/tree"})
    EXPECT_TRUE(sink_.has(root_ + item, kRemoved)) << item << sink_.describe();
  for (const Told &told : sink_.told()) EXPECT_NE(told.kind, Told::kMustRescan) << sink_.describe();
}

// What is known of a folder's inside goes with it: out of the root it is not reported under its
// old path; in from outside its inside is reported at once.
TEST_F(FanotifyTest, AFolderMovedOutIsForgottenAndOneMovedInIsWatchedWhole) {
  const std::string in = root_ + "/in", out = root_ + "/out";
  fs::create_directories(in + "/leaving/sub");
  fs::create_directories(out + "/coming/sub");
  watchRoot(in);
  appendTo(in + "/leaving/sub/before");
  appendTo(out + "/coming/sub/before");
  ASSERT_TRUE(waitFor(in + "/leaving/sub/before", kCreated));
  ASSERT_TRUE(settle(in));
  ASSERT_EQ(rename((in + "/leaving").c_str(), (out + "/leaving").c_str()), 0);
  ASSERT_EQ(rename((out + "/coming").c_str(), (in + "/coming").c_str()), 0);
  appendTo(out + "/leaving/sub/after");
  appendTo(in + "/coming/sub/after");
  ASSERT_TRUE(waitFor(in + "/coming/sub/after", kCreated | kFile));
  ASSERT_TRUE(settle(in));
  EXPECT_FALSE(sink_.mentionsUnder(out)) << sink_.describe();
  EXPECT_FALSE(sink_.has(in + "/leaving/sub/after")) << sink_.describe();
}

struct RootCase {
  const char *name;
  const char *root;  // relative to the case's folder
  std::function<void(const std::string &)> before;
  std::function<void(const std::string &)> act;
  const char *changed;  // relative: the path rootChanged must name
};

const RootCase kRootCases[] = {
    {"the root appears", "later", nullptr, [](const std::string &d) { mkdir((d + "/later").c_str(), 0755); }, "later"},
    {"the root is removed", "r", [](const std::string &d) { mkdir((d + "/r").c_str(), 0755); },
     [](const std::string &d) { rmdir((d + "/r").c_str()); }, "r"},
    {"the root is renamed", "r", [](const std::string &d) { mkdir((d + "/r").c_str(), 0755); },
     [](const std::string &d) { rename((d + "/r").c_str(), (d + "/s").c_str()); }, "r"},
    {"a folder above it is renamed", "a/r", [](const std::string &d) { fs::create_directories(d + "/a/r"); },
     [](const std::string &d) { rename((d + "/a").c_str(), (d + "/b").c_str()); }, "a"},
};

TEST_F(FanotifyTest, ARootOrAFolderAboveItAppearingGoingOrMovingIsARootChange) {
  int n = 0;
  for (const RootCase &c : kRootCases) {
    SCOPED_TRACE(c.name);
    const std::string base = root_ + "/case" + std::to_string(n++);
    // A second root that stays, to know when everything before has been handled.
    const std::string steady = base + "/steady";
    fs::create_directories(steady);
    if (c.before) c.before(base);
    watch({{base + "/" + c.root, {}, std::nullopt}, {steady, {}, std::nullopt}});
    c.act(base);
    ASSERT_TRUE(settle(steady));
    EXPECT_TRUE(sink_.toldOf(Told::kRootChanged, base + "/" + c.changed)) << sink_.describe();
  }
}

TEST_F(FanotifyTest, ARootThatAppearsLaterIsWatchedFromThen) {
  const std::string later = root_ + "/later";
  watchRoot(later);
  fs::create_directory(later);
  appendTo(later + "/f");
  ASSERT_TRUE(waitFor(later + "/f", kCreated | kFile));
  EXPECT_TRUE(sink_.has(later, kCreated | kDir)) << sink_.describe();
}

// The process of a change is its thread group: this process for any of its threads, the child
// for a change the child made.
TEST_F(FanotifyTest, EachChangeNamesTheProcessThatMadeIt) {
  watchRoot(root_);
  appendTo(root_ + "/own");
  std::thread([&] { appendTo(root_ + "/thread"); }).join();
  const std::string byChild = root_ + "/child";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec touch " + byChild).c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(waitFor(byChild, kCreated));
  ASSERT_TRUE(waitFor(root_ + "/thread", kCreated));
  for (const fsevents::Change &change : sink_.changesOf(root_ + "/own")) EXPECT_EQ(change.pid, getpid());
  for (const fsevents::Change &change : sink_.changesOf(root_ + "/thread")) EXPECT_EQ(change.pid, getpid());
  for (const fsevents::Change &change : sink_.changesOf(byChild)) EXPECT_EQ(change.pid, child);
}

}  // namespace
}  // namespace fsevents_tests
