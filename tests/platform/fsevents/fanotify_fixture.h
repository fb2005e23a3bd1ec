// The fanotify source driven directly, as the service's thread will drive it: a real group on
// real folders, a sink that records what it is told in order, and a kernel that can hold the real
// events back, hand them out a few at a time, or hand out bytes of the test's own.
#ifndef FSEVENTS_TESTS_FANOTIFY_FIXTURE_H
#define FSEVENTS_TESTS_FANOTIFY_FIXTURE_H

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fanotify_kernel.h"
#include "fanotify_source.h"
#include "interest.h"
#include "temp_dir.h"
#include "watch_sink.h"

namespace fsevents_tests {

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

// Appends to the file, making it when it is not there.
void appendTo(const std::string &path, const std::string &text = "x");
uint64_t inodeOf(const std::string &path);
dev_t deviceOf(const std::string &path);

struct Told {
  enum Kind { kChange, kMustRescan, kRootChanged, kLost };
  Kind kind;
  fsevents::Change change{};
  // The folder of kMustRescan and kRootChanged.
  std::string path;
  FSEventStreamEventFlags dropFlag = 0;
};

class RecordingSink final : public fsevents::WatchSink {
 public:
  void changed(const fsevents::Change &change) override { told_.push_back({Told::kChange, change, "", 0}); }
  void mustRescan(const std::string &folder) override { told_.push_back({Told::kMustRescan, {}, folder, 0}); }
  void rootChanged(const std::string &path) override { told_.push_back({Told::kRootChanged, {}, path, 0}); }
  void lost(FSEventStreamEventFlags dropFlag) override { told_.push_back({Told::kLost, {}, "", dropFlag}); }

  const std::vector<Told> &told() const { return told_; }
  std::vector<fsevents::Change> changesOf(const std::string &path) const;
  // A change of `path` with all of `flags`.
  bool has(const std::string &path, FSEventStreamEventFlags flags = 0) const;
  bool toldOf(Told::Kind kind, const std::string &path) const;
  bool lostWith(FSEventStreamEventFlags dropFlag) const;
  // Any change at or under `folder`.
  bool mentionsUnder(const std::string &folder) const;
  std::string describe() const;

 private:
  std::vector<Told> told_;
};

class SplicingKernel final : public fsevents::FanotifyKernel {
 public:
  SplicingKernel() : real_(fsevents::makeFanotifyKernel()) {}
  int open() override { return real_->open(); }
  int markFileSystem(const std::string &path) override;
  int unmarkFileSystem(const std::string &path) override;
  ssize_t read(void *buffer, size_t size) override;
  size_t queued() override;
  int ignoreFilesIn(int folderFd) override { return real_->ignoreFilesIn(folderFd); }
  void stopIgnoring() override { real_->stopIgnoring(); }
  void close() override { real_->close(); }

  // The next reads hand out these bytes, one string per read, before anything real.
  void inject(std::string bytes) { injected_.push_back(std::move(bytes)); }
  // The read after what is injected so far finds nothing, as at the end of a drain, though more
  // is queued behind it.
  void pause() { injected_.emplace_back(); }
  // While held, reads find nothing and the real events wait in the kernel's queue.
  void hold(bool held) { held_ = held; }
  // Every event queued in the real group now, each as its own bytes, taken out of the group;
  // only this process's own are kept.
  std::vector<std::string> takeQueued();
  const std::vector<std::string> &marked() const { return marked_; }
  const std::vector<std::string> &unmarked() const { return unmarked_; }

 private:
  std::unique_ptr<fsevents::FanotifyKernel> real_;
  std::deque<std::string> injected_;
  bool held_ = false;
  std::vector<std::string> marked_, unmarked_;
};

// A tmpfs mounted over `at` for the object's life (nothing when it cannot be mounted).
class PrivateTmpfs {
 public:
  explicit PrivateTmpfs(std::string at);
  ~PrivateTmpfs();
  PrivateTmpfs(const PrivateTmpfs &) = delete;
  PrivateTmpfs &operator=(const PrivateTmpfs &) = delete;

 private:
  std::string at_;
  bool mounted_ = false;
};

class FanotifyTest : public testing::Test {
 protected:
  void SetUp() override;

  void watch(std::vector<fsevents::WatchedRoot> roots) { source_.watch(fsevents::Interest(std::move(roots))); }
  void watchRoot(const std::string &root) { watch({{root, {}, std::nullopt}}); }
  // Drains, waiting on the group's descriptor in between, until `done` holds (generous bound).
  bool drainUntil(const std::function<bool()> &done);
  // Makes a file in `folder` and drains until its creation is reported: whatever happened
  // before it has been handled.
  testing::AssertionResult settle(const std::string &folder);
  testing::AssertionResult waitFor(const std::string &path, FSEventStreamEventFlags flags = 0);

  testing_support::TempDir dir_;
  // A file system of the test's own under the root where it may mount one: a mark sees every change
  // on its file system, and other tests' on a shared one bring their own timing.
  PrivateTmpfs privateFileSystem_{dir_.path().string()};
  std::string root_;
  SplicingKernel kernel_;
  RecordingSink sink_;
  fsevents::FanotifySource source_{kernel_, sink_};

 private:
  int settled_ = 0;
};

}  // namespace fsevents_tests

#endif
