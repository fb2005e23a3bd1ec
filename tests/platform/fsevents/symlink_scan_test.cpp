// The scan for symbolic links under a new fanotify root: every link found, at any depth (past the
// folders it keeps open at once too), in slices, and nothing left open when it is cleared.
#include "symlink_scan.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "temp_dir.h"

namespace fsevents {
namespace {

size_t openDescriptors() {
  size_t count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A chain of `depth` folders under `root`, a link and a file in every one of them.
std::set<ino_t> makeChain(const std::filesystem::path &root, int depth) {
  std::set<ino_t> links;
  std::filesystem::path folder = root;
  for (int level = 0; level < depth; ++level) {
    folder /= "f" + std::to_string(level);
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink("target", folder / "link");
    FILE *file = std::fopen((folder / "file").c_str(), "w");
    std::fclose(file);
    struct stat status {};
    lstat((folder / "link").c_str(), &status);
    links.insert(status.st_ino);
  }
  return links;
}

TEST(SymlinkScan, FindsEveryLinkAtAnyDepthInSlices) {
  testing_support::TempDir dir;
  const std::set<ino_t> made = makeChain(dir.path(), 80);
  const size_t before = openDescriptors();
  SymlinkScan scan;
  scan.add(dir.path().string());
  std::set<ino_t> found;
  int slices = 0;
  while (scan.busy()) {
    ++slices;
    scan.work(SymlinkScan::Clock::now(), [&](const PathHandle &link) { found.insert(link.status.st_ino); });
  }
  EXPECT_EQ(found, made);
  EXPECT_GT(slices, 1);
  EXPECT_EQ(openDescriptors(), before);
}

TEST(SymlinkScan, ClearedHalfWayItKeepsNothingOpen) {
  testing_support::TempDir dir;
  makeChain(dir.path(), 20);
  const size_t before = openDescriptors();
  SymlinkScan scan;
  scan.add(dir.path().string());
  scan.work(SymlinkScan::Clock::now(), [](const PathHandle &) {});
  ASSERT_TRUE(scan.busy());
  EXPECT_GT(openDescriptors(), before);
  scan.clear();
  EXPECT_FALSE(scan.busy());
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace fsevents
