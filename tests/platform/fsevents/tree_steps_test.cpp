// The inotify back end's tree driven one kernel record at a time, with no threads: real folders,
// a kernel that only hands out watch descriptors, and records written by the test in the order a
// kernel could have written them. Each case is a sequence of changes on disk and the records they
// gave, and the events the tree must report for them.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backend_under_test.h"
#include "inotify_tree.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using fsevents::Change;
using fsevents::InotifyTree;
using fsevents::Record;
using testing_support::TempDir;

// One descriptor per inode, as the kernel gives them; reads nothing, the test hands over records.
class DescriptorKernel final : public fsevents::InotifyKernel {
 public:
  int open() override { return 0; }
  int addWatch(const std::string &path, int fd, uint32_t) override {
    struct stat status;
    if (fstat(fd, &status) != 0) return -errno;
    auto known = byInode_.find(status.st_ino);
    const int wd = known != byInode_.end() ? known->second : ++last_;
    byInode_[status.st_ino] = wd;
    byPath_[path] = wd;
    return wd;
  }
  void removeWatch(int wd) override {
    for (auto it = byInode_.begin(); it != byInode_.end();) it = it->second == wd ? byInode_.erase(it) : std::next(it);
  }
  ssize_t read(void *, size_t) override { return -EAGAIN; }
  void close() override {}
  int wdOf(const std::string &path) const { return byPath_.at(path); }

 private:
  int last_ = 0;
  std::map<ino_t, int> byInode_;
  std::map<std::string, int> byPath_;
};

// What the tree reported, as text relative to the root: "Created,IsFile a", "MustScan sub".
class Reports final : public fsevents::WatchSink {
 public:
  explicit Reports(std::string root) : root_(std::move(root)) {}
  void changed(const Change &change) override {
    lines.push_back(flags(change.flags) + " " + relative(change.path));
    inodes.push_back(change.inode);
  }
  void mustRescan(const std::string &folder) override { lines.push_back("MustScan " + relative(folder)); }
  void rootChanged(const std::string &path) override { lines.push_back("RootChanged " + relative(path)); }
  void lost(FSEventStreamEventFlags) override { lines.push_back("Lost"); }
  std::vector<std::string> lines;
  // The inode of each change, in the order of `lines`.
  std::vector<uint64_t> inodes;

 private:
  static std::string flags(FSEventStreamEventFlags flags) {
    static const std::pair<FSEventStreamEventFlags, const char *> kNames[] = {
        {kFSEventStreamEventFlagItemCreated, "Created"},     {kFSEventStreamEventFlagItemRemoved, "Removed"},
        {kFSEventStreamEventFlagItemRenamed, "Renamed"},     {kFSEventStreamEventFlagItemModified, "Modified"},
        {kFSEventStreamEventFlagItemInodeMetaMod, "Meta"},   {kFSEventStreamEventFlagItemIsFile, "IsFile"},
        {kFSEventStreamEventFlagItemIsDir, "IsDir"},         {kFSEventStreamEventFlagItemIsSymlink, "IsSymlink"}};
    std::string text;
    for (const auto &name : kNames)
      if (flags & name.first) text += (text.empty() ? "" : ",") + std::string(name.second);
    return text;
  }
  std::string relative(const std::string &path) const {
    return path == root_ ? "." : path.substr(0, root_.size() + 1) == root_ + "/" ? path.substr(root_.size() + 1) : path;
  }
  const std::string root_;
};

// A record as the test writes it: the folder (relative to the root, "." for the root, "-" for
// none, "?" for a watch never given) whose watch reports it, the mask, the cookie and the name.
struct Step {
  std::string folder;
  uint32_t mask;
  uint32_t cookie;
  std::string name;
};

struct Case {
  const char *name;
  // Made before the tree watches the root: folders end with '/', "l->t" is a symbolic link.
  std::vector<std::string> before;
  // Changes on disk made after the tree watches, before any record is handed over.
  std::function<void(const fs::path &root)> change;
  std::vector<Step> records;
  std::vector<std::string> expected;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class TreeSteps : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself"); }
};

void make(const fs::path &root, const std::string &item) {
  if (item.back() == '/') {
    fs::create_directories(root / item);
  } else if (size_t arrow = item.find("->"); arrow != std::string::npos) {
    fs::create_symlink(item.substr(arrow + 2), root / item.substr(0, arrow));
  } else {
    fs::create_directories((root / item).parent_path());
    FILE *file = fopen((root / item).c_str(), "w");
    fclose(file);
  }
}

// Listings to their end, in the service thread's turns: a folder not where its path says is tried
// again after the next drain.
void finish(InotifyTree &tree) {
  while (tree.busy()) {
    tree.work(InotifyTree::Clock::now() + std::chrono::seconds(1));
    if (tree.busy()) tree.drained(InotifyTree::Clock::now(), false);
  }
}

// Makes the case's items, watches the root, makes its change and hands over its records.
Reports runSteps(const Case &c) {
  TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root);
  for (const std::string &item : c.before) make(root, item);
  DescriptorKernel kernel;
  Reports reports(root.string());
  InotifyTree tree(kernel, reports);
  tree.addRoot({root.string(), {}, std::nullopt});
  finish(tree);
  // Descriptors are looked up before the change: a folder renamed keeps its descriptor.
  std::vector<Record> records;
  for (const Step &step : c.records) {
    const int wd = step.folder == "-"   ? -1
                   : step.folder == "?" ? 98765
                                        : kernel.wdOf(step.folder == "." ? root.string() : (root / step.folder).string());
    records.push_back({wd, step.mask, step.cookie, step.name});
  }
  if (c.change) c.change(root);
  for (const Record &record : records) {
    tree.process(record);
    finish(tree);
  }
  tree.drained(InotifyTree::Clock::now(), true);
  finish(tree);
  return reports;
}

TEST_P(TreeSteps, ReportWhatTheRecordsSay) {
  const Case &c = GetParam();
  EXPECT_EQ(runSteps(c).lines, c.expected);
}

constexpr uint32_t kDir = IN_ISDIR;

INSTANTIATE_TEST_SUITE_P(
    InotifyTree, TreeSteps,
    testing::Values(
        Case{"AFileMadeModifiedAndRemoved", {},
             [](const fs::path &r) {
               make(r, "a");
               fs::resize_file(r / "a", 1);
             },
             {{".", IN_CREATE, 0, "a"}, {".", IN_MODIFY, 0, "a"}, {".", IN_ATTRIB, 0, "a"}, {".", IN_DELETE, 0, "a"}},
             {"Created,IsFile a", "Modified,IsFile a", "Meta,IsFile a", "Removed,IsFile a"}},
        Case{"ARenamePairIsOldThenNew", {"a"}, [](const fs::path &r) { fs::rename(r / "a", r / "b"); },
             {{".", IN_MOVED_FROM, 7, "a"}, {".", IN_MOVED_TO, 7, "b"}},
             {"Renamed,IsFile a", "Renamed,IsFile b"}},
        Case{"HalvesWithOtherCookiesAreAMoveOutAndAMoveIn", {"a", "b"}, nullptr,
             {{".", IN_MOVED_FROM, 7, "a"}, {".", IN_MOVED_TO, 8, "b"}},
             {"Renamed,IsFile a", "Renamed,IsFile b"}},
        Case{"AFolderMovedWithinReportsUnderItsNewName", {"d/"},
             [](const fs::path &r) {
               fs::rename(r / "d", r / "e");
               make(r, "e/f");
             },
             {{".", IN_MOVED_FROM | kDir, 3, "d"}, {".", IN_MOVED_TO | kDir, 3, "e"}, {"d", IN_CREATE, 0, "f"}},
             {"Renamed,IsDir d", "Renamed,IsDir e", "Created,IsFile e/f"}},
        // The records of a folder's content come before its rename: they name its old path.
        Case{"RecordsBeforeARenameNameTheOldPath", {"D/gone", "D/kept"},
             [](const fs::path &r) {
               fs::remove(r / "D/gone");
               fs::rename(r / "D", r / "Dm");
             },
             {{"D", IN_DELETE, 0, "gone"}, {".", IN_MOVED_FROM | kDir, 5, "D"}, {".", IN_MOVED_TO | kDir, 5, "Dm"}},
             {"Removed,IsFile D/gone", "Renamed,IsDir D", "Renamed,IsDir Dm"}},
        Case{"AFolderMadeWithFilesIsListed", {}, [](const fs::path &r) { make(r, "n/m/y"); },
             {{".", IN_CREATE | kDir, 0, "n"}}, {"Created,IsDir n", "Created,IsDir n/m", "Created,IsFile n/m/y"}},
        Case{"ASymbolicLinkRemovedKeepsItsType", {"l->t"}, [](const fs::path &r) { fs::remove(r / "l"); },
             {{".", IN_DELETE, 0, "l"}}, {"Removed,IsSymlink l"}},
        Case{"ASymbolicLinkRenamedKeepsItsTypeOnBothHalves", {"l->t"},
             [](const fs::path &r) { fs::rename(r / "l", r / "m"); },
             {{".", IN_MOVED_FROM, 4, "l"}, {".", IN_MOVED_TO, 4, "m"}}, {"Renamed,IsSymlink l", "Renamed,IsSymlink m"}},
        Case{"ASymbolicLinkRenamedAwayKeepsItsType", {"l->t"},
             [](const fs::path &r) { fs::rename(r / "l", r.parent_path() / "away"); },
             {{".", IN_MOVED_FROM, 4, "l"}}, {"Renamed,IsSymlink l"}},
        // Made and renamed away before its record was read: what was made in it is known to nobody.
        Case{"AFolderGoneBeforeItCouldBeWatchedNamesItsParent", {"p/"},
             [](const fs::path &r) {
               make(r, "p/n/f");
               fs::rename(r / "p/n", r.parent_path() / "away");
             },
             {{"p", IN_CREATE | kDir, 0, "n"}, {"p", IN_MOVED_FROM | kDir, 6, "n"}},
             {"Created,IsDir p/n", "Renamed,IsDir p/n", "MustScan p"}},
        // Made and renamed before its record was read, within the tree: watched where it went
        // (and listed there), with nothing unknown.
        Case{"AFolderRenamedWithinBeforeItCouldBeWatchedIsWatchedWhereItWent", {"p/"},
             [](const fs::path &r) {
               make(r, "p/n/f");
               fs::rename(r / "p/n", r / "p/m");
             },
             {{"p", IN_CREATE | kDir, 0, "n"}, {"p", IN_MOVED_FROM | kDir, 6, "n"}, {"p", IN_MOVED_TO | kDir, 6, "m"}},
             {"Created,IsDir p/n", "Renamed,IsDir p/n", "Renamed,IsDir p/m", "Created,IsFile p/m/f"}},
        // The folder's own records come first; its watch is gone with it, and nothing was missed.
        Case{"ARemovedWatchedFolderAsksForNoRescan", {"d/"}, [](const fs::path &r) { fs::remove(r / "d"); },
             {{"d", IN_DELETE_SELF, 0, ""}, {"d", IN_IGNORED, 0, ""}, {".", IN_DELETE | kDir, 0, "d"}},
             {"Removed,IsDir d"}},
        Case{"ARemovedFolderIsForgottenWithItsRecords", {"d/"}, [](const fs::path &r) { fs::remove(r / "d"); },
             {{".", IN_DELETE | kDir, 0, "d"}, {"d", IN_CREATE, 0, "late"}}, {"Removed,IsDir d"}},
        // Another process's record between a folder's halves: the folder keeps its watches and
        // its place in the tree, and is not listed as new.
        Case{"AFolderRenameWithAnotherRecordBetweenItsHalvesStaysOnePair", {"d/f", "q/"},
             [](const fs::path &r) {
               fs::rename(r / "d", r / "e");
               make(r, "q/x");
               make(r, "e/g");
             },
             {{".", IN_MOVED_FROM | kDir, 5, "d"}, {"q", IN_CREATE, 0, "x"}, {".", IN_MOVED_TO | kDir, 5, "e"},
              {"d", IN_CREATE, 0, "g"}},
             {"Created,IsFile q/x", "Renamed,IsDir d", "Renamed,IsDir e", "Created,IsFile e/g"}},
        // A record from inside a folder whose first half waits: it was moved out before that.
        Case{"ARecordInsideAFolderMovedOutEndsItsWait", {"d/", "q/"},
             [](const fs::path &r) { fs::rename(r / "d", r.parent_path() / "away"); },
             {{".", IN_MOVED_FROM | kDir, 5, "d"}, {"q", IN_CREATE, 0, "x"}, {"d", IN_CREATE, 0, "late"}},
             {"Created,IsFile q/x", "Renamed,IsDir d"}},
        // The folder above one whose first half waits is removed next: that half is told first.
        Case{"AFolderAboveAWaitingFirstHalfRemovedTellsThatHalfFirst", {"p/d/"},
             [](const fs::path &r) {
               fs::rename(r / "p/d", r.parent_path() / "away");
               fs::remove(r / "p");
             },
             {{"p", IN_MOVED_FROM | kDir, 5, "d"}, {"p", IN_DELETE_SELF, 0, ""}, {"p", IN_IGNORED, 0, ""},
              {".", IN_DELETE | kDir, 0, "p"}},
             {"Renamed,IsDir p/d", "Removed,IsDir p"}},
        Case{"AnOverflowIsALossAndTheTreeIsWatchedAgain", {"d/"}, nullptr, {{"-", IN_Q_OVERFLOW, 0, ""}}, {"Lost"}},
        Case{"RecordsOfAnUnknownWatchAreDropped", {}, nullptr, {{"?", IN_CREATE, 0, "ghost"}}, {}}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// A folder renamed, then a folder above it: the first rename's records are read when its new
// name is no longer there, and both halves still carry its file id.
TEST(TreeRenames, ANewHalfReadAfterItsParentMovedKeepsTheFileId) {
  SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself");
  const Case c{"", {"a/b/"},
               [](const fs::path &r) {
                 fs::rename(r / "a/b", r / "a/bx");
                 fs::rename(r / "a", r / "ax");
               },
               {{"a", IN_MOVED_FROM | kDir, 1, "b"}, {"a", IN_MOVED_TO | kDir, 1, "bx"},
                {".", IN_MOVED_FROM | kDir, 2, "a"}, {".", IN_MOVED_TO | kDir, 2, "ax"}},
               {}};
  const Reports reports = runSteps(c);
  ASSERT_EQ(reports.lines, (std::vector<std::string>{"Renamed,IsDir a/b", "Renamed,IsDir a/bx", "Renamed,IsDir a",
                                                     "Renamed,IsDir ax"}));
  EXPECT_NE(reports.inodes[0], 0u);
  EXPECT_EQ(reports.inodes[1], reports.inodes[0]);
}

// A moved-in folder renamed on disk while it is being listed, before the rename's records are
// read: what the rest of the listing finds is never told under the old path (the files made
// after the rename never were there); once the records are read, the folder is listed under its
// new path, with no rescan.
TEST(TreeListings, AFolderRenamedWhileListedIsListedAgainUnderItsNewPath) {
  SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself");
  TempDir dir;
  const fs::path root = dir / "root", outside = dir / "out/m";
  fs::create_directories(root);
  // More than one read of the folder's entries takes, so that the listing reads on after the rename.
  for (int i = 0; i < 2000; ++i) make(outside.parent_path(), "m/an-entry-made-before-" + std::to_string(i));
  DescriptorKernel kernel;
  Reports reports(root.string());
  InotifyTree tree(kernel, reports);
  tree.addRoot({root.string(), {}, std::nullopt});
  finish(tree);
  const int rootWd = kernel.wdOf(root.string());
  fs::rename(outside, root / "m");
  tree.process({rootWd, IN_MOVED_TO | IN_ISDIR, 9, "m"});
  // One turn of the listing, then the rename, with files made after it, ahead of its records.
  tree.work(InotifyTree::Clock::now());
  fs::rename(root / "m", root / "m2");
  for (int i = 0; i < 100; ++i) make(root, "m2/new" + std::to_string(i));
  // The rest of the listing, then the next drain with the rename's records.
  tree.work(InotifyTree::Clock::now() + std::chrono::seconds(1));
  tree.process({rootWd, IN_MOVED_FROM | IN_ISDIR, 10, "m"});
  tree.process({rootWd, IN_MOVED_TO | IN_ISDIR, 10, "m2"});
  tree.drained(InotifyTree::Clock::now(), true);
  finish(tree);
  EXPECT_EQ(std::count(reports.lines.begin(), reports.lines.end(), "MustScan m"), 0);
  EXPECT_EQ(std::count(reports.lines.begin(), reports.lines.end(), "MustScan m2"), 0);
  for (int i = 0; i < 100; ++i) {
    const std::string name = "new" + std::to_string(i);
    EXPECT_EQ(std::count(reports.lines.begin(), reports.lines.end(), "Created,IsFile m/" + name), 0) << name;
    EXPECT_EQ(std::count(reports.lines.begin(), reports.lines.end(), "Created,IsFile m2/" + name), 1) << name;
  }
}

// A file seen since watching began, then renamed: both halves carry its file id, even where
// another process's record comes between them or the file is gone before they are read.
class SeenFileRenamed : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself");
    make(root, "p/");
    make(root, "q/");
    tree.addRoot({root.string(), {}, std::nullopt});
    finish(tree);
    make(root, "p/a");
    struct stat status;
    ASSERT_EQ(stat((root / "p/a").c_str(), &status), 0);
    inode = status.st_ino;
    tree.process({wd("p"), IN_CREATE, 0, "a"});
    reports.lines.clear();
    reports.inodes.clear();
    fs::rename(root / "p/a", root / "p/b");
  }
  int wd(const std::string &folder) { return kernel.wdOf((root / folder).string()); }
  uint64_t inodeOf(const std::string &line) const {
    const auto at = std::find(reports.lines.begin(), reports.lines.end(), line);
    return at == reports.lines.end() ? 0 : reports.inodes[static_cast<size_t>(at - reports.lines.begin())];
  }

  TempDir dir;
  const fs::path root = dir / "root";
  DescriptorKernel kernel;
  Reports reports{root.string()};
  InotifyTree tree{kernel, reports};
  uint64_t inode = 0;
};

TEST_F(SeenFileRenamed, ARecordBetweenTheHalvesLeavesThemInOrderWithTheFileId) {
  make(root, "q/x");
  tree.process({wd("p"), IN_MOVED_FROM, 7, "a"});
  tree.process({wd("q"), IN_CREATE, 0, "x"});
  tree.process({wd("p"), IN_MOVED_TO, 7, "b"});
  tree.drained(InotifyTree::Clock::now(), true);
  EXPECT_EQ(reports.lines,
            (std::vector<std::string>{"Renamed,IsFile p/a", "Created,IsFile q/x", "Renamed,IsFile p/b"}));
  EXPECT_EQ(inodeOf("Renamed,IsFile p/a"), inode);
  EXPECT_EQ(inodeOf("Renamed,IsFile p/b"), inode);
}

TEST_F(SeenFileRenamed, GoneBeforeItsHalvesAreReadBothStillCarryTheFileId) {
  fs::remove(root / "p/b");
  tree.process({wd("p"), IN_MOVED_FROM, 7, "a"});
  tree.process({wd("p"), IN_MOVED_TO, 7, "b"});
  tree.process({wd("p"), IN_DELETE, 0, "b"});
  tree.drained(InotifyTree::Clock::now(), true);
  EXPECT_EQ(reports.lines,
            (std::vector<std::string>{"Renamed,IsFile p/a", "Renamed,IsFile p/b", "Removed,IsFile p/b"}));
  EXPECT_EQ(reports.inodes, (std::vector<uint64_t>{inode, inode, inode}));
}

// A file seen, then renamed into a folder made a moment before, whose watch came after the
// rename: no second half comes, and the listing of the new folder finds the file; it is told as
// the rename's new half, with the file id, not as made there.
TEST(TreeRenames, AFileRenamedIntoAFolderWatchedTooLateIsTheRenamesNewHalf) {
  SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself");
  TempDir dir;
  const fs::path root = dir / "root";
  make(root, "p/");
  DescriptorKernel kernel;
  Reports reports(root.string());
  InotifyTree tree(kernel, reports);
  tree.addRoot({root.string(), {}, std::nullopt});
  finish(tree);
  make(root, "p/a");
  tree.process({kernel.wdOf((root / "p").string()), IN_CREATE, 0, "a"});
  make(root, "q/");
  fs::rename(root / "p/a", root / "q/b");
  tree.process({kernel.wdOf(root.string()), IN_CREATE | IN_ISDIR, 0, "q"});
  tree.process({kernel.wdOf((root / "p").string()), IN_MOVED_FROM, 7, "a"});
  finish(tree);
  tree.drained(InotifyTree::Clock::now(), true);
  EXPECT_EQ(reports.lines, (std::vector<std::string>{"Created,IsFile p/a", "Created,IsDir q", "Renamed,IsFile p/a",
                                                     "Renamed,IsFile q/b"}));
  ASSERT_EQ(reports.inodes.size(), 4u);
  EXPECT_NE(reports.inodes[2], 0u);
  EXPECT_EQ(reports.inodes[3], reports.inodes[2]);
}

// A first half read alone: the thread that reads it may be held up past the grace while its
// other half waits unread, so only a drain that began after the grace gives it up.
class RenameHalves : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself");
    fs::create_directories(root);
    make(root, "a");
    tree.addRoot({root.string(), {}, std::nullopt});
    finish(tree);
    struct stat status;
    ASSERT_EQ(stat((root / "a").c_str(), &status), 0);
    inode = status.st_ino;
    fs::rename(root / "a", root / "b");
    tree.process({kernel.wdOf(root.string()), IN_MOVED_FROM, 7, "a"});
    tree.drained(start, false);
  }

  TempDir dir;
  const fs::path root = dir / "root";
  DescriptorKernel kernel;
  Reports reports{root.string()};
  InotifyTree tree{kernel, reports};
  const InotifyTree::Clock::time_point start = InotifyTree::Clock::now();
  const InotifyTree::Clock::time_point late = start + std::chrono::seconds(1);
  uint64_t inode = 0;
};

TEST_F(RenameHalves, ASecondHalfReadLateIsStillItsPair) {
  tree.tick(late);
  EXPECT_TRUE(reports.lines.empty()) << "given up before the queue was read again";
  tree.process({kernel.wdOf(root.string()), IN_MOVED_TO, 7, "b"});
  tree.drained(late, false);
  EXPECT_EQ(reports.lines, (std::vector<std::string>{"Renamed,IsFile a", "Renamed,IsFile b"}));
  EXPECT_EQ(reports.inodes, (std::vector<uint64_t>{inode, inode}));
}

TEST_F(RenameHalves, ADrainAfterTheGraceWithoutTheSecondHalfIsAMoveOut) {
  tree.drained(start, false);
  EXPECT_TRUE(reports.lines.empty()) << "given up within the grace";
  tree.drained(late, false);
  EXPECT_EQ(reports.lines, (std::vector<std::string>{"Renamed,IsFile a"}));
}

}  // namespace
}  // namespace fsevents_tests
