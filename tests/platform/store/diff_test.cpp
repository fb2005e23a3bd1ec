// Snapshots of real folders and the differences found between a snapshot and the tree later,
// as a table: each case makes a tree, snapshots it, changes it, and names the events it must give.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "temp_dir.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::pair<std::string, FSEventStreamEventFlags>>;

// Short names for the flags. An expected value joins what happened with the kind of item, and the
// comparison is exact, so an extra or missing bit fails a case.
constexpr FSEventStreamEventFlags kFile = kFSEventStreamEventFlagItemIsFile;
constexpr FSEventStreamEventFlags kDir = kFSEventStreamEventFlagItemIsDir;
constexpr FSEventStreamEventFlags kLink = kFSEventStreamEventFlagItemIsSymlink;
constexpr FSEventStreamEventFlags kCreated = kFSEventStreamEventFlagItemCreated;
constexpr FSEventStreamEventFlags kRemoved = kFSEventStreamEventFlagItemRemoved;
constexpr FSEventStreamEventFlags kModified = kFSEventStreamEventFlagItemModified;
constexpr FSEventStreamEventFlags kMeta = kFSEventStreamEventFlagItemInodeMetaMod;
constexpr FSEventStreamEventFlags kRenamed = kFSEventStreamEventFlagItemRenamed;

// The stream is a temporary, so the file is closed by the end of the statement and its new size is
// on the tree before the next step. A file already there is truncated in place and keeps its
// inode.
void write(const fs::path &file, const std::string &text) { std::ofstream(file, std::ios::trunc) << text; }

// Both functions get the real folder on disk, while the expected events name it "/t". Events are
// compared as a list, so their order counts as well as their flags.
struct DiffCase {
  const char *name;
  std::function<void(const fs::path &)> before;
  std::function<void(const fs::path &)> change;
  Events events;
};

// Times of a write may fall in the same clock tick as the snapshot; step past it.
void nextTick() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

TEST(TreeDiff, ChangesBetweenASnapshotAndTheTreeAreEvents) {
  const DiffCase cases[] = {
      {"a file created", [](const fs::path &) {}, [](const fs::path &t) { write(t / "new", "x"); }, {{"/t/new", kCreated | kFile}}},
      {"a file removed", [](const fs::path &t) { write(t / "old", "x"); }, [](const fs::path &t) { fs::remove(t / "old"); },
       {{"/t/old", kRemoved | kFile}}},
      {"a file written", [](const fs::path &t) { write(t / "f", "x"); }, [](const fs::path &t) { write(t / "f", "longer"); },
       {{"/t/f", kModified | kFile}}},
      {"a file's mode changed", [](const fs::path &t) { write(t / "f", "x"); },
       [](const fs::path &t) { chmod((t / "f").c_str(), 0600); }, {{"/t/f", kMeta | kFile}}},
      {"a folder's mode changed", [](const fs::path &t) { fs::create_directory(t / "d"); },
       [](const fs::path &t) { chmod((t / "d").c_str(), 0700); }, {{"/t/d", kMeta | kDir}}},
      {"a file renamed", [](const fs::path &t) { write(t / "a", "x"); }, [](const fs::path &t) { fs::rename(t / "a", t / "b"); },
       {{"/t/a", kRenamed | kFile}, {"/t/b", kRenamed | kFile}}},
      {"a file renamed and written", [](const fs::path &t) { write(t / "a", "x"); },
       [](const fs::path &t) {
         // The inode goes with the rename and the write keeps it, so both changes fall on one
         // item: the old path is only renamed, and the new path carries renamed and modified in a
         // single event.
         fs::rename(t / "a", t / "b");
         write(t / "b", "more");
       },
       {{"/t/a", kRenamed | kFile}, {"/t/b", kRenamed | kModified | kFile}}},
      {"a folder moved with what is in it",
       [](const fs::path &t) {
         // Two levels deep, to show that a move is told by the two ends of the folder alone:
         // nothing is expected for "sub" or "f", though their paths changed too.
         fs::create_directories(t / "d/sub");
         write(t / "d/sub/f", "x");
       },
       [](const fs::path &t) { fs::rename(t / "d", t / "e"); }, {{"/t/d", kRenamed | kDir}, {"/t/e", kRenamed | kDir}}},
      {"a folder moved and a file in it written",
       [](const fs::path &t) {
         fs::create_directory(t / "d");
         write(t / "d/f", "x");
       },
       [](const fs::path &t) {
         // The file's own move stays silent, but its new content does not: it is matched with its
         // old self across the move and reported as modified under the new path, /t/e/f.
         fs::rename(t / "d", t / "e");
         write(t / "e/f", "changed");
       },
       {{"/t/d", kRenamed | kDir}, {"/t/e", kRenamed | kDir}, {"/t/e/f", kModified | kFile}}},
      {"a folder made with a file in it", [](const fs::path &) {},
       [](const fs::path &t) {
         fs::create_directory(t / "d");
         write(t / "d/f", "x");
       },
       {{"/t/d", kCreated | kDir}, {"/t/d/f", kCreated | kFile}}},
      {"a folder removed with a file in it",
       [](const fs::path &t) {
         // On removal the contents come before their folder, the reverse of the order when a
         // folder is made.
         fs::create_directory(t / "d");
         write(t / "d/f", "x");
       },
       [](const fs::path &t) { fs::remove_all(t / "d"); }, {{"/t/d/f", kRemoved | kFile}, {"/t/d", kRemoved | kDir}}},
      {"a file replaced by another of the same name", [](const fs::path &t) { write(t / "f", "x"); },
       [](const fs::path &t) {
         // "g" is made while "f" still exists, so the two have different inodes. It is gone again
         // before the second walk, so no event names it; "f" is seen as one item removed and
         // another created at the same path.
         write(t / "g", "y");
         fs::rename(t / "g", t / "f");
       },
       {{"/t/f", kRemoved | kFile}, {"/t/f", kCreated | kFile}}},
      {"a symbolic link made", [](const fs::path &) {}, [](const fs::path &t) { fs::create_symlink("nowhere", t / "l"); },
       {{"/t/l", kCreated | kLink}}},
      {"the root removed", [](const fs::path &t) { write(t / "f", "x"); }, [](const fs::path &t) { fs::remove_all(t); },
       {{"/t/f", kRemoved | kFile}, {"/t", kRemoved | kDir}}},
      {"nothing changed", [](const fs::path &t) { write(t / "f", "x"); }, [](const fs::path &) {}, {}},
  };
  for (const DiffCase &c : cases) {
    testing_support::TempDir dir;
    const fs::path root = dir / "t";
    fs::create_directory(root);
    c.before(root);
    // The second argument stands in for the real root in the paths, which keeps the expected
    // events free of the temporary folder's name.
    const std::vector<fsevents::TreeEntry> before = fsevents::walkTree(root.string(), "/t");
    nextTick();
    c.change(root);
    Events events;
    for (const fsevents::TreeChange &change : fsevents::diffTrees(before, fsevents::walkTree(root.string(), "/t")))
      events.emplace_back(change.path, change.flags);
    EXPECT_EQ(events, c.events) << c.name;
  }
}

// An inode number given again to an item made later: told apart by the item's birth.
TEST(TreeDiff, AnInodeNumberGivenAgainIsAnotherItem) {
  using fsevents::ItemType;
  // The last number is the birth, the third the inode. The root keeps both, so it is the same item
  // later, and its newer times alone give no event.
  const std::vector<fsevents::TreeEntry> before = {{"/r", ItemType::kFolder, 1, 0, 0, 0, 100},
                                                   {"/r/report.txt", ItemType::kFile, 7, 1, 5, 5, 200},
                                                   {"/r/same-place", ItemType::kFile, 8, 1, 5, 5, 300}};
  // Inode 7 turns up under another name and inode 8 under its old one. By inode alone they would
  // pass for a rename and a write; births 200 against 900 and 300 against 901 show new items.
  const std::vector<fsevents::TreeEntry> now = {{"/r", ItemType::kFolder, 1, 0, 9, 9, 100},
                                                {"/r/unrelated.txt", ItemType::kFile, 7, 1, 9, 9, 900},
                                                {"/r/same-place", ItemType::kFile, 8, 1, 9, 9, 901}};
  Events seen;
  for (const fsevents::TreeChange &change : fsevents::diffTrees(before, now)) seen.emplace_back(change.path, change.flags);
  // Removals come first, in reverse path order, then creations in path order.
  EXPECT_EQ(seen, (Events{{"/r/same-place", kRemoved | kFile},
                          {"/r/report.txt", kRemoved | kFile},
                          {"/r/same-place", kCreated | kFile},
                          {"/r/unrelated.txt", kCreated | kFile}}));
}

TEST(TreeDiff, ASnapshotReadsBackAsItWasWritten) {
  testing_support::TempDir dir;
  // Sizes run from 0 to 299 bytes, so an empty file is among them.
  for (int i = 0; i < 300; ++i) dir.write("d" + std::to_string(i % 7) + "/sub/file" + std::to_string(i), std::string(i, 'x'));
  fs::create_symlink("d0", dir / "link");
  const std::vector<fsevents::TreeEntry> entries = fsevents::walkTree(dir.path().string(), "/");
  std::vector<std::string> chunks;
  // Small chunks, so that entries cross chunk boundaries.
  fsevents::encodeTree(entries, 256, [&](const std::string &chunk) { chunks.push_back(chunk); });
  // Without this the test could pass on a single chunk and never try a boundary.
  ASSERT_GT(chunks.size(), 3u);
  std::vector<fsevents::TreeEntry> read;
  // Decoding appends to the same vector, so the chunks must be read in the order they were
  // written.
  for (const std::string &chunk : chunks) fsevents::decodeChunk(chunk, read);
  // The loop below indexes both vectors by one count, so a difference has to stop the test here.
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].path, entries[i].path);
    EXPECT_EQ(read[i].type, entries[i].type);
    EXPECT_EQ(read[i].inode, entries[i].inode);
    EXPECT_EQ(read[i].size, entries[i].size);
    EXPECT_EQ(read[i].modifiedNs, entries[i].modifiedNs);
    EXPECT_EQ(read[i].changedNs, entries[i].changedNs);
  }
  // Beyond equal fields, the decoded entries must serve as a snapshot: compared with the originals
  // they give no change.
  EXPECT_TRUE(fsevents::diffTrees(entries, read).empty());
}

TEST(TreeDiff, ABrokenChunkIsAnErrorNotACrash) {
  std::vector<std::string> chunks;
  testing_support::TempDir dir;
  dir.write("a/b/c");
  // The limit of 1 MiB is far above what this small tree needs, so it all lands in one chunk and
  // the cuts below fall inside its entries.
  fsevents::encodeTree(fsevents::walkTree(dir.path().string(), "/"), 1 << 20,
                       [&](const std::string &chunk) { chunks.push_back(chunk); });
  ASSERT_EQ(chunks.size(), 1u);
  // Tries every proper prefix, from one byte to all but the last. A prefix may decode or throw
  // std::runtime_error; another kind of exception fails the test.
  for (size_t cut = 1; cut < chunks[0].size(); ++cut) {
    std::vector<fsevents::TreeEntry> read;
    std::string broken = chunks[0].substr(0, cut);
    try {
      fsevents::decodeChunk(broken, read);
    } catch (const std::runtime_error &) {
    }
  }
  // Every byte has its high bit set, which in a varint says that more follows, so the first number
  // never ends. Unlike a cut chunk, this one has to be refused.
  std::string garbage(64, '\xff');
  std::vector<fsevents::TreeEntry> read;
  EXPECT_THROW(fsevents::decodeChunk(garbage, read), std::runtime_error);
}

}  // namespace
