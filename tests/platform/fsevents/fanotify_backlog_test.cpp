// Writers that make changes faster than the source handles them: the kernel's queue, bounded,
// is emptied between every few hundred events handled, so the burst waits in the source's own
// backlog instead of overflowing it. A kernel of the test's own whose queue fills as the source
// works, as it would while writers go on.
#include <gtest/gtest.h>
#include <linux/fanotify.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "fanotify_events.h"
#include "fanotify_kernel.h"
#include "fanotify_source.h"
#include "temp_dir.h"
#include "watch_sink.h"

namespace fsevents_tests {
namespace {

// A folder's handle as the kernel gives it in events.
struct FolderHandle {
  fsevents::Fsid fsid{};
  int32_t type = 0;
  std::string bytes;
  fsevents::FileHandle view() const { return {fsid, type, bytes}; }
};

std::optional<FolderHandle> folderHandleOf(const std::string &path) {
  alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ];
  file_handle *handle = reinterpret_cast<file_handle *>(storage);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  struct statfs fileSystem {};
  if (name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mountId, 0) != 0 || statfs(path.c_str(), &fileSystem) != 0)
    return std::nullopt;
  FolderHandle folder;
  std::memcpy(folder.fsid.data(), &fileSystem.f_fsid, folder.fsid.size());
  folder.type = handle->handle_type;
  folder.bytes.assign(reinterpret_cast<const char *>(handle->f_handle), handle->handle_bytes);
  return folder;
}

// Creations of `root`/n0, n1, ... that arrive a few at a time into a queue of `capacity` events;
// a creation that finds it full is lost, and an overflow queued once in its place.
class FillingKernel final : public fsevents::FanotifyKernel {
 public:
  FillingKernel(const FolderHandle &root, size_t capacity, size_t total)
      : root_(root), capacity_(capacity), total_(total) {}

  int open() override { return fd_ = eventfd(0, EFD_CLOEXEC); }
  int markFileSystem(const std::string &) override { return 0; }
  int unmarkFileSystem(const std::string &) override { return 0; }
  int ignoreFilesIn(int) override { return -EOPNOTSUPP; }
  void stopIgnoring() override {}
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ssize_t read(void *buffer, size_t size) override {
    size_t n = 0;
    while (!queue_.empty() && n + queue_.front().size() <= size) {
      std::memcpy(static_cast<char *>(buffer) + n, queue_.front().data(), queue_.front().size());
      n += queue_.front().size();
      queue_.pop_front();
    }
    if (n > 0) overflowQueued_ = false;
    return n > 0 ? static_cast<ssize_t>(n) : -EAGAIN;
  }
  size_t queued() override {
    size_t bytes = 0;
    for (const std::string &event : queue_) bytes += event.size();
    return bytes;
  }

  // One creation of `name`, beside the writers'.
  void make(const std::string &name) { queue_.push_back(laid(FAN_CREATE, name)); }

  // `count` more creations are made.
  void arrive(size_t count) {
    for (; count > 0 && made_ < total_; --count, ++made_) {
      if (queue_.size() >= capacity_) {
        if (!overflowQueued_) queue_.push_back(laid(FAN_Q_OVERFLOW, ""));
        overflowQueued_ = true;
        continue;
      }
      queue_.push_back(laid(FAN_CREATE, "n" + std::to_string(made_)));
    }
  }

 private:
  std::string laid(uint64_t mask, const std::string &name) const {
    fsevents::FanotifyEvent event;
    event.mask = mask;
    if (!name.empty()) event.entry = fsevents::NamedEntry{root_.view(), name};
    std::string bytes;
    fsevents::appendFanotifyEvent(bytes, event);
    return bytes;
  }

  FolderHandle root_;
  const size_t capacity_, total_;
  size_t made_ = 0;
  std::deque<std::string> queue_;
  bool overflowQueued_ = false;
  int fd_ = -1;
};

// Each change it is told of lets writers make `perChange` more.
class BusySink final : public fsevents::WatchSink {
 public:
  BusySink(FillingKernel &kernel, size_t perChange) : kernel_(kernel), perChange_(perChange) {}
  void changed(const fsevents::Change &change) override {
    names.insert(change.path.substr(change.path.rfind('/') + 1));
    kernel_.arrive(perChange_);
  }
  void mustRescan(const std::string &) override {}
  void rootChanged(const std::string &) override {}
  void lost(FSEventStreamEventFlags flag) override {
    ++losses;
    lostFlags |= flag;
  }

  std::set<std::string> names;
  int losses = 0;
  FSEventStreamEventFlags lostFlags = 0;

 private:
  FillingKernel &kernel_;
  const size_t perChange_;
};

TEST(FanotifyBacklog, ABurstFasterThanTheSourceWaitsForItInsteadOfOverflowingTheKernelsQueue) {
  testing_support::TempDir dir;
  const std::optional<FolderHandle> root = folderHandleOf(dir.path());
  if (!root) GTEST_SKIP() << "the temporary folder's file system gives no file handles";
  // Two changes made for each handled: between two empties of the queue, 1024 arrive.
  constexpr size_t kCapacity = 2000, kTotal = 30000;
  FillingKernel kernel(*root, kCapacity, kTotal);
  BusySink sink(kernel, 2);
  fsevents::FanotifySource source(kernel, sink);
  ASSERT_EQ(source.open(), 0);
  source.watch(fsevents::Interest({{dir.path(), {}, std::nullopt}}));
  kernel.arrive(kCapacity);
  size_t before;
  do {
    before = sink.names.size();
    source.drain();
  } while (sink.names.size() < kTotal && (sink.names.size() != before || source.pending()));
  EXPECT_EQ(sink.names.size(), kTotal);
  EXPECT_EQ(sink.losses, 0);
}

// A kernel whose queue has no bound of its own (FAN_UNLIMITED_QUEUE): past the source's bound,
// read ahead and queued again, what waits is let go and the loss told, and watching goes on.
TEST(FanotifyBacklog, PastItsBoundTwiceOverWhatWaitsIsLetGoAndTheLossTold) {
  testing_support::TempDir dir;
  const std::optional<FolderHandle> root = folderHandleOf(dir.path());
  if (!root) GTEST_SKIP() << "the temporary folder's file system gives no file handles";
  constexpr size_t kTotal = 20000;
  FillingKernel kernel(*root, kTotal, kTotal);
  BusySink sink(kernel, 8);
  constexpr size_t kMostWaiting = 32 * 1024;
  fsevents::FanotifySource source(kernel, sink, kMostWaiting);
  ASSERT_EQ(source.open(), 0);
  source.watch(fsevents::Interest({{dir.path(), {}, std::nullopt}}));
  kernel.arrive(2000);
  size_t before;
  do {
    before = sink.names.size();
    source.drain();
  } while (sink.names.size() != before || source.pending() || kernel.queued() > 0);
  EXPECT_GE(sink.losses, 1);
  EXPECT_EQ(sink.lostFlags, kFSEventStreamEventFlagUserDropped);
  EXPECT_LT(sink.names.size(), kTotal);
  kernel.make("after");
  source.drain();
  EXPECT_TRUE(sink.names.count("after"));
}

}  // namespace
}  // namespace fsevents_tests
