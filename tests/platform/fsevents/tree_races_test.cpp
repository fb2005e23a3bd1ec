// The inotify back end's tree over the real kernel, with folders renamed at the moment the tree
// watches them: a listing that runs ahead of the records watches the folder it opened, wherever a
// rename above it has put it since, so nothing below is left unwatched.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backend_under_test.h"
#include "inotify_tree.h"
#include "inotify_records.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;

// The real kernel, with something done on disk just before the watch of one path is added.
class RenamingKernel final : public fsevents::InotifyKernel {
 public:
  RenamingKernel(std::string path, std::function<void()> before) : path_(std::move(path)), before_(std::move(before)) {}
  int open() override { return real_.open(); }
  int addWatch(const std::string &path, int fd, uint32_t mask) override {
    if (path == path_ && before_) std::exchange(before_, nullptr)();
    return real_.addWatch(path, fd, mask);
  }
  void removeWatch(int wd) override { real_.removeWatch(wd); }
  ssize_t read(void *buffer, size_t size) override { return real_.read(buffer, size); }
  void close() override { real_.close(); }

 private:
  fsevents::InotifyKernel &real_ = fsevents::realInotifyKernel();
  std::string path_;
  std::function<void()> before_;
};

class Paths final : public fsevents::WatchSink {
 public:
  void changed(const fsevents::Change &change) override { told.push_back(change.path); }
  void mustRescan(const std::string &folder) override { told.push_back("MustScan " + folder); }
  void rootChanged(const std::string &) override {}
  void lost(FSEventStreamEventFlags) override { told.push_back("Lost"); }
  bool has(const std::string &line) const { return std::find(told.begin(), told.end(), line) != told.end(); }
  std::string describe() const {
    std::string text;
    for (const std::string &line : told) text += "\n  " + line;
    return text;
  }
  std::vector<std::string> told;
};

// Turns of the service thread: the records queued, then the listings, until none is left.
void handleQueued(fsevents::InotifyKernel &kernel, fsevents::InotifyTree &tree) {
  std::vector<char> buffer(64 * 1024);
  do {
    for (ssize_t n; (n = kernel.read(buffer.data(), buffer.size())) > 0;)
      for (const fsevents::Record &record : fsevents::parseRecords(buffer.data(), static_cast<size_t>(n)))
        tree.process(record);
    tree.drained(fsevents::InotifyTree::Clock::now(), true);
    if (tree.busy()) tree.work(fsevents::InotifyTree::Clock::now() + std::chrono::seconds(1));
  } while (tree.busy());
}

// A chain m/l1/l2 moved in from beside the root (with a file at the bottom already when
// `fileFirst`), and m/l1 renamed to m/l1x just before the tree watches `watched` (below the root);
// `then` sees the tree once the records of the move are handled.
void moveInRenaming(const std::string &watched, bool fileFirst,
                    const std::function<void(RenamingKernel &, fsevents::InotifyTree &, const Paths &,
                                             const std::string &root)> &then) {
  testing_support::TempDir dir;
  const std::string root = (dir / "root").string(), beside = (dir / "beside").string();
  fs::create_directories(root);
  fs::create_directories(beside + "/l1/l2");
  if (fileFirst) std::ofstream{beside + "/l1/l2/made"};
  RenamingKernel kernel(root + "/" + watched, [&] { fs::rename(root + "/m/l1", root + "/m/l1x"); });
  ASSERT_GE(kernel.open(), 0);
  Paths paths;
  {
    fsevents::InotifyTree tree(kernel, paths);
    tree.addRoot({root, {}, std::nullopt});
    handleQueued(kernel, tree);
    fs::rename(beside, root + "/m");
    handleQueued(kernel, tree);
    then(kernel, tree, paths, root);
  }
  kernel.close();
}

// The first level renamed as the listing watches it.
TEST(TreeRaces, AFolderRenamedAsItIsWatchedIsWatchedWhereItIsAndWhatIsMadeBelowIsReported) {
  SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself");
  moveInRenaming("m/l1", false,
                 [](RenamingKernel &kernel, fsevents::InotifyTree &tree, const Paths &paths, const std::string &root) {
                   const std::string made = root + "/m/l1x/l2/made";
                   std::ofstream{made};
                   const bool told =
                       testing_support::waitFor([&] { return paths.has(made); }, [&] { handleQueued(kernel, tree); });
                   EXPECT_TRUE(told) << paths.describe();
                   EXPECT_FALSE(paths.has(root + "/m/l1/l2/made")) << paths.describe();
                 });
}

// The file at the bottom made first, and the first level renamed as the listing watches the
// bottom: no record will ever tell of the file, and the folder the listing found it in is no
// longer where its path says. Listed again once the rename's records are handled, the file is
// told where it is, not flagged under a path the folder has left.
TEST(TreeRaces, AFileFoundInAFolderThatMovedOnIsToldWhereTheRecordsPutTheFolder) {
  SKIP_UNLESS_OVER_INOTIFY("drives the inotify back end's tree itself");
  moveInRenaming("m/l1/l2", true,
                 [](RenamingKernel &, fsevents::InotifyTree &, const Paths &paths, const std::string &root) {
                   EXPECT_TRUE(paths.has(root + "/m/l1x/l2/made")) << paths.describe();
                   EXPECT_FALSE(paths.has("MustScan " + root + "/m/l1/l2")) << paths.describe();
                 });
}

}  // namespace
}  // namespace fsevents_tests
