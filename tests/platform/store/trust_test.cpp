// What the store finds on disk and refuses: folders and files another user owns, may write or
// could swap, links, counters made by someone else. A refusal is one clear line, and history
// is then not kept (replays are flagged), never read from or written to what another user holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "event_ids.h"
#include "shared_ids.h"
#include "stderr_capture.h"
#include "store_fixture.h"

namespace store_testing {
namespace {

namespace fs = std::filesystem;

// The second local user of these tests; they run as root, so they can hand a file to it.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

mode_t modeOf(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Runs a shell command as the other user; its exit status.
int asOtherUser(const std::string &command) {
  const std::string line = "setpriv --reuid=" + std::to_string(kOtherUser) + " --regid=" + std::to_string(kOtherGroup) +
                           " --clear-groups sh -c '" + command + "' 2>/dev/null";
  return std::system(line.c_str());
}

// Handing files to another user takes root, as in CI.
class Trust : public StoreTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  }
};

struct FolderCase {
  const char *name;
  std::function<std::string(const fs::path &scratch)> make;  // returns the store folder
  const char *why;
};

TEST_F(Trust, AFolderAnotherUserOwnsOrMayWriteIsRefusedWithOneLine) {
  const FolderCase cases[] = {
      {"owned by another user",
       [](const fs::path &scratch) {
         fs::create_directory(scratch / "theirs");
         chown((scratch / "theirs").c_str(), kOtherUser, kOtherGroup);
         return (scratch / "theirs").string();
       },
       "belongs to uid 65534"},
      {"writable by others",
       [](const fs::path &scratch) {
         fs::create_directory(scratch / "open");
         chmod((scratch / "open").c_str(), 0777);
         return (scratch / "open").string();
       },
       "may be written by other users"},
      {"below a folder another user owns",
       [](const fs::path &scratch) {
         fs::create_directories(scratch / "their-parent/mine");
         chown((scratch / "their-parent").c_str(), kOtherUser, kOtherGroup);
         return (scratch / "their-parent/mine").string();
       },
       "their-parent belongs to uid 65534"},
  };
  for (const FolderCase &c : cases) {
    testing_support::TempDir scratch;
    const std::string folder = c.make(scratch.path());
    testing_support::StderrCapture capture;
    EventStore store(folder);
    EXPECT_FALSE(store.on()) << c.name;
    EXPECT_NE(capture.text().find("event store off"), std::string::npos) << c.name << ": " << capture.text();
    EXPECT_NE(capture.text().find(c.why), std::string::npos) << c.name << ": " << capture.text();
    EXPECT_TRUE(fs::is_empty(folder)) << c.name << ": nothing is written there";
    store.beginRecording(tree(), {});
    EXPECT_EQ(pathsAndFlags(planOf(store, {tree()}, 1)), (Events{{tree(), kRescan}})) << c.name;
  }
}

TEST_F(Trust, EverythingTheStoreMakesIsPrivateWhateverTheUmask) {
  chmod(storeFolder().c_str(), 0755);
  const mode_t before = umask(022);
  {
    auto store = open();
    store->beginRecording(tree(), {});
    store->record(changeOf(tree(), kModified));
    store->flush();
    EXPECT_EQ(modeOf(storeFolder()), 0700u) << "a store folder others could enter is made private";
    for (const fs::directory_entry &entry : fs::directory_iterator(storeFolder()))
      EXPECT_EQ(modeOf(entry.path().string()), 0600u) << entry.path();
    EXPECT_EQ(modeOf(fsevents::SharedIds::fileFor(storeFolder())), 0600u);
    EXPECT_EQ(modeOf(storeFile() + "-wal"), 0600u);
  }
  // A store an earlier version made under the usual umask is made private when opened.
  chmod(storeFile().c_str(), 0644);
  open()->flush();
  EXPECT_EQ(modeOf(storeFile()), 0600u);
  umask(before);
  // The other user cannot so much as look inside.
  EXPECT_NE(asOtherUser("ls " + storeFolder()), 0);
}

struct FileCase {
  const char *name;
  std::function<void(const std::string &file, const fs::path &elsewhere)> make;
  const char *why;
};

// A store file another user handed over, or a link to another SQLite file of the user's: not read
// (no injected row is replayed), not written (the file a link leads to stays as it was).
TEST_F(Trust, AStoreFileThatIsNotTheUsersOwnIsNeitherReadNorWritten) {
  {
    auto store = open();
    store->beginRecording(tree(), {});
  }
  const std::string file = storeFile();
  for (const char *beside : {"-wal", "-shm"}) fs::remove(file + beside);
  const FileCase cases[] = {
      {"owned by another user", [](const std::string &f, const fs::path &) { chown(f.c_str(), kOtherUser, kOtherGroup); },
       "belongs to uid 65534"},
      {"a link to another file",
       [](const std::string &f, const fs::path &elsewhere) {
         fs::rename(f, elsewhere / "other.sqlite");
         fs::create_symlink(elsewhere / "other.sqlite", f);
       },
       "symbolic link"},
  };
  for (const FileCase &c : cases) {
    testing_support::TempDir elsewhere;
    fs::copy_file(file, elsewhere / "original", fs::copy_options::overwrite_existing);
    c.make(file, elsewhere.path());
    const std::string target = fs::is_symlink(file) ? (elsewhere / "other.sqlite").string() : file;
    const auto sizeBefore = fs::file_size(target);
    testing_support::StderrCapture capture;
    {
      auto store = open();
      store->beginRecording(tree(), {});
      store->record(changeOf(tree(), kModified));
      const fsevents::ReplayPlan plan = planOf(*store, {tree()}, 1);
      ASSERT_FALSE(plan.events.empty()) << c.name;
      EXPECT_EQ(plan.events.front().flags & kRescan, kRescan) << c.name;
    }
    EXPECT_NE(capture.text().find(c.why), std::string::npos) << c.name << ": " << capture.text();
    EXPECT_EQ(fs::file_size(target), sizeBefore) << c.name << ": not written";
    EXPECT_FALSE(fs::exists(target + "-wal")) << c.name;
    fs::remove(file);
    fs::copy_file(elsewhere / "original", file);
  }
}

// A counter another user made first (or anything else in its place) is never used, and the
// store does not fall back on ids of its own, which would interleave with the other recorders'.
TEST_F(Trust, AnIdCounterThatCannotBeSharedTurnsTheStoreOff) {
  // The other user cannot make it in the private folder at all.
  EXPECT_NE(asOtherUser("echo > " + fsevents::SharedIds::fileFor(storeFolder())), 0);
  struct CounterCase {
    const char *name;
    std::function<void(const std::string &counter)> make;
    const char *why;
  };
  const CounterCase cases[] = {
      {"owned by another user, open to all",
       [](const std::string &counter) {
         std::ofstream(counter) << std::string(8, '\0');
         chmod(counter.c_str(), 0666);
         chown(counter.c_str(), kOtherUser, kOtherGroup);
       },
       "belongs to uid 65534"},
      {"a link", [](const std::string &counter) { fs::create_symlink("/dev/zero", counter); }, "symbolic link"},
      {"a folder", [](const std::string &counter) { fs::create_directory(counter); }, "Is a directory"},
      {"holding an id no store can keep",
       [](const std::string &counter) {
         const uint64_t huge = ~0ULL - 5;
         std::ofstream(counter).write(reinterpret_cast<const char *>(&huge), sizeof huge);
         chmod(counter.c_str(), 0600);
       },
       "holds an id no store can keep"},
  };
  for (const CounterCase &c : cases) {
    testing_support::TempDir folder;
    const std::string counter = fsevents::SharedIds::fileFor(folder.path().string());
    c.make(counter);
    testing_support::StderrCapture capture;
    EventStore store(folder.path().string());
    EXPECT_FALSE(store.on()) << c.name;
    EXPECT_NE(capture.text().find("event store off"), std::string::npos) << c.name << ": " << capture.text();
    EXPECT_NE(capture.text().find(c.why), std::string::npos) << c.name << ": " << capture.text();
  }
}

}  // namespace
}  // namespace store_testing
